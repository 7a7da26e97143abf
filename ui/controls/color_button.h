#pragma once
// A colour swatch button. A click asks the operator for a colour (the
// standard colour dialog, "Choose colour", starting at the current one); a
// confirmed colour is stored as lower-case #rrggbb, shown, and emitted with
// colorChanged. A cancelled dialog changes nothing; setColor emits nothing.
//
// The swatch shows the operator's colour, which is data; its border comes
// from the theme.
#include <functional>

#include <QColor>
#include <QPushButton>
#include <QString>

#include "core/project/settings.h"

class QWidget;

namespace bc {

// Asks for a colour starting at initial, with the dialog title given. An
// invalid QColor means the operator cancelled.
using ColorChooser = std::function<QColor(QWidget* parent, const QColor& initial, const QString& title)>;
// The standard colour dialog (QColorDialog::getColor).
QColor choose_color_with_dialog(QWidget* parent, const QColor& initial, const QString& title);

class ColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorButton(const QString& color = DEFAULT_COLOR, QWidget* parent = nullptr);

    // The current colour, #rrggbb in lower case.
    QString color() const { return color_; }
    // Shows color without emitting. Any text QColor reads is stored in its
    // #rrggbb form; text that names no colour keeps the current colour.
    void setColor(const QString& color);

    // Replaces the dialog (tests answer it themselves).
    void set_chooser(ColorChooser chooser) { chooser_ = std::move(chooser); }

Q_SIGNALS:
    void colorChanged(const QString& color);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void choose();
    void restyle();

    QString color_ = DEFAULT_COLOR;
    ColorChooser chooser_ = choose_color_with_dialog;
};

}  // namespace bc
