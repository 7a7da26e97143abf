#pragma once
// A decimal number field that reads a point and a comma alike ("7.5" and
// "7,5" are both 7.5, whatever the desktop's locale) and always shows the
// point, without group separators: the same way the readouts, the proof, the
// project file and the command line write numbers, so one screen never shows
// two separators. Otherwise a QDoubleSpinBox.
#include <QDoubleSpinBox>

namespace bc {

class NumberField : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit NumberField(QWidget* parent = nullptr);

    QValidator::State validate(QString& text, int& pos) const override;
    double valueFromText(const QString& text) const override;
    void fixup(QString& text) const override;
};

}  // namespace bc
