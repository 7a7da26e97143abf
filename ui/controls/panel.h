#pragma once
// The frame pieces every side panel is built from: the panel with its header
// bar, a divider line, field labels and section heads. They hold no data and
// emit no signals; their look comes from the style sheet through the object
// names "Panel", "PanelHeader", "PanelHeaderLabel", "PanelBody", "Divider",
// "FieldLabel" and "SectionHead".
#include <QFrame>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace bc {

// A header bar, 34 pixels high: its label on the left, a stretch after it.
class PanelHeader : public QFrame {
    Q_OBJECT
public:
    explicit PanelHeader(const QString& text, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

private:
    QLabel* label_ = nullptr;
};

// A panel: the header bar above a body that takes all spare height. Callers
// add their controls to body().
class Panel : public QFrame {
    Q_OBJECT
public:
    explicit Panel(const QString& title, QWidget* parent = nullptr);

    // The body's vertical layout (margins 12, 10, 12, 12; spacing 8).
    QVBoxLayout* body() const { return body_; }
    QWidget* body_widget() const { return body_widget_; }
    PanelHeader* header() const { return header_; }
    // Shows or hides the header bar; hidden where the workspace shows its
    // own headings.
    void set_header_visible(bool visible);

private:
    PanelHeader* header_ = nullptr;
    QWidget* body_widget_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};

// A horizontal line one pixel high.
class Divider : public QFrame {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent = nullptr);
};

// The name of a control, underlined in the accent colour by the style sheet.
QLabel* field_label(const QString& text, QWidget* parent = nullptr);
// Makes label the label of control: its buddy (the label relation screen
// readers follow, and the focus target of a mnemonic) and, without the
// mnemonic's "&", control's accessible name. For a one-widget control
// (combos, colour buttons, font pickers, text fields); the composite rows
// name their parts themselves (IntStepSpin::set_label, PathRow::set_label).
void label_control(QLabel* label, QWidget* control);

// A section: its head label, then an inner layout for the section's controls.
struct Section {
    QWidget* widget = nullptr;
    QVBoxLayout* inner = nullptr;  // margins 0, spacing 6
};
Section section(const QString& title, QWidget* parent = nullptr);

}  // namespace bc
