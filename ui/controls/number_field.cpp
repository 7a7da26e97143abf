#include "ui/controls/number_field.h"

#include <QLocale>

namespace bc {

namespace {

// The typed text with every decimal comma (and the desktop locale's own
// decimal separator) as a point. The field's locale is C, whose group
// separator is a comma; groups are never shown, so a typed comma is always
// meant as the decimal separator.
QString with_point(QString text) {
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    const QString own = QLocale().decimalPoint();
    if (own != QStringLiteral(".")) text.replace(own, QStringLiteral("."));
    return text;
}

}  // namespace

NumberField::NumberField(QWidget* parent) : QDoubleSpinBox(parent) {
    QLocale point = QLocale::c();
    point.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    setLocale(point);
}

QValidator::State NumberField::validate(QString& text, int& pos) const {
    // Same length: the cursor stays where it is.
    if (QString pointed = with_point(text); pointed.size() == text.size()) text = pointed;
    return QDoubleSpinBox::validate(text, pos);
}

double NumberField::valueFromText(const QString& text) const { return QDoubleSpinBox::valueFromText(with_point(text)); }

void NumberField::fixup(QString& text) const {
    text = with_point(text);
    QDoubleSpinBox::fixup(text);
}

}  // namespace bc
