#pragma once
// The pieces of the main window's chrome: the tool palette of the crop tools
// (ToolStrip; emits toolChanged and actionTriggered), the options bar of the
// step shown (OptionsBar) and the status bar (StatusBar). They hold no job
// state of their own apart from the current crop tool.
#include <vector>

#include <QFrame>
#include <QString>
#include <QStringList>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace bc {

// One entry of the tool palette.
struct ToolEntry {
    bool tool = true;  // a tool that stays on; otherwise a one-shot action
    QString key;
    QString glyph;
    QString tip;
    QString letter;  // shown in the tooltip only
};
const std::vector<ToolEntry>& tool_entries();

// A step link of the title bar ("Photos", "Crops", "Composite"): a checkable
// button named "StepLink" that assistive technology sees as a page tab,
// selected while its step is shown.
QPushButton* step_link(const QString& text, QWidget* parent = nullptr);

class ToolStrip : public QFrame {
    Q_OBJECT
public:
    explicit ToolStrip(QWidget* parent = nullptr);

    // The key of the tool that is on; "move" when none is.
    QString tool() const;
    // Turns the tool of that key on and the others off, without emitting.
    void setTool(const QString& key);
    QToolButton* button(const QString& key) const;

Q_SIGNALS:
    void toolChanged(const QString& key);
    void actionTriggered(const QString& key);

private:
    std::vector<std::pair<QString, QToolButton*>> buttons_;
};

class OptionsBar : public QFrame {
    Q_OBJECT
public:
    explicit OptionsBar(QWidget* parent = nullptr);

    void add(QWidget* widget);        // left group, before the stretch
    void add_right(QWidget* widget);  // right group, after the stretch
    QLabel* add_label(const QString& text);
    void add_separator();
    // Removes, hides and deletes every widget added since the last clear.
    void clear();
    void set_mark_visible(bool visible);
    const std::vector<QWidget*>& widgets() const { return added_; }

private:
    QHBoxLayout* row_ = nullptr;
    QLabel* mark_ = nullptr;
    std::vector<QWidget*> added_;
};

class StatusBar : public QFrame {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);

    void set_document(const QString& text);
    // The message; warn gives it the "Warn" look.
    void set_message(const QString& text, bool warn = false);
    QString document() const;
    QString message() const;
    bool message_warns() const;
    // Bench layout: taller, document label on one line, credit hidden.
    void set_bench(bool bench);

private:
    QLabel* document_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* credit_ = nullptr;
};

}  // namespace bc
