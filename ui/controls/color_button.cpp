/*
 * Keeps one colour as text and paints it through a style sheet: setColor and a confirmed dialog
 * both store color_ and then restyle, but just the dialog path emits.
 */
#include "ui/controls/color_button.h"

#include <QColorDialog>

#include "ui/theme/theme.h"

namespace bc {

QColor choose_color_with_dialog(QWidget* parent, const QColor& initial, const QString& title) {
    return QColorDialog::getColor(initial, parent, title);
}

ColorButton::ColorButton(const QString& color, QWidget* parent) : QPushButton(parent) {
    setFixedSize(46, 22);
    setColor(color);
    // When color names no colour, setColor returns before styling, so this call gives the swatch
    // its default look.
    restyle();
    connect(this, &QPushButton::clicked, this, &ColorButton::choose);
}

void ColorButton::setColor(const QString& color) {
    const QColor parsed(color.trimmed());
    if (!parsed.isValid()) return;
    // HexRgb drops any alpha and widens short forms: #ABC becomes #aabbcc.
    color_ = parsed.name(QColor::HexRgb);
    restyle();
}

void ColorButton::showEvent(QShowEvent* event) {
    // The border follows the installed skin, which may have changed since the
    // swatch was last styled.
    restyle();
    QPushButton::showEvent(event);
}

void ColorButton::choose() {
    const QColor picked = chooser_(this, QColor(color_), QStringLiteral("Choose colour"));
    if (!picked.isValid()) return;
    color_ = picked.name(QColor::HexRgb);
    restyle();
    Q_EMIT colorChanged(color_);
}

void ColorButton::restyle() {
    const QString sheet = QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 3px; }")
                              .arg(color_, theme::WELL.name(QColor::HexRgb));
    // Setting a sheet makes Qt restyle the widget, so an unchanged one is skipped.
    if (styleSheet() != sheet) setStyleSheet(sheet);
}

}  // namespace bc
