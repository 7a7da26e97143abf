// Number fields under a German and an English desktop: what the operator
// types, with a point or a comma, is the value kept and the value shown, and
// the field shows the same point as the readouts beside it. Typed with real
// key events into a NumberField and into a SliderRow's field. A digit past
// the field's decimals is refused as it is typed, as in any spin box.
#include "ui/controls/number_field.h"

#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

#include "tests/ui/controls/widget_test.h"
#include "ui/controls/slider_row.h"

namespace bc {
namespace {

class NumberFieldTest : public test::WidgetTest {
protected:
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Replaces the field's text with typed, then Return.
    static void type(QDoubleSpinBox* field, const QString& typed) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

struct Typed {
    QLocale::Language language;
    const char* typed;
    double value;
    const char* shown;
};

const Typed CASES[] = {
    {QLocale::German, "7.5", 7.5, "7.5 %"},     {QLocale::German, "7,5", 7.5, "7.5 %"},
    {QLocale::German, "12,25", 12.2, "12.2 %"}, {QLocale::German, "-3,5", -3.5, "-3.5 %"},
    {QLocale::German, "20", 20.0, "20.0 %"},    {QLocale::English, "7.5", 7.5, "7.5 %"},
    {QLocale::English, "7,5", 7.5, "7.5 %"},    {QLocale::English, "-3.5", -3.5, "-3.5 %"},
    {QLocale::English, "1,000", 1.0, "1.0 %"},  // no group separators: a comma is a decimal point
};

TEST_F(NumberFieldTest, APointAndACommaAreBothTheDecimalSeparatorAndThePointIsShown) {
    for (const Typed& c : CASES) {
        QLocale::setDefault(QLocale(c.language));
        SCOPED_TRACE(QLocale().name().toStdString() + " typed " + c.typed);

        NumberField field;
        field.setRange(-50, 50);
        field.setDecimals(1);
        field.setSuffix(QStringLiteral(" %"));
        field.setValue(5.5);
        show(field);
        EXPECT_EQ(field.text(), QStringLiteral("5.5 %"));
        type(&field, QString::fromLatin1(c.typed));
        EXPECT_NEAR(field.value(), c.value, 1e-9);
        EXPECT_EQ(field.text(), QString::fromLatin1(c.shown));
    }
}

TEST_F(NumberFieldTest, ASliderRowKeepsWhatWasTypedInEitherLocale) {
    for (const QLocale::Language language : {QLocale::German, QLocale::English}) {
        QLocale::setDefault(QLocale(language));
        SCOPED_TRACE(QLocale().name().toStdString());
        SliderRow row(QStringLiteral("Edge margin"), 0, 25, 6, 1, 0.5, QStringLiteral(" %"));
        QSignalSpy changed(&row, &SliderRow::valueChanged);
        show(row);
        EXPECT_EQ(row.field()->text(), QStringLiteral("6.0 %"));

        type(row.field(), QStringLiteral("7.5"));
        EXPECT_DOUBLE_EQ(row.value(), 7.5);
        EXPECT_EQ(row.slider()->value(), 75);
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_DOUBLE_EQ(changed.last().at(0).toDouble(), 7.5);
        type(row.field(), QStringLiteral("8,5"));
        EXPECT_DOUBLE_EQ(row.value(), 8.5);
        EXPECT_EQ(row.field()->text(), QStringLiteral("8.5 %"));
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_DOUBLE_EQ(changed.last().at(0).toDouble(), 8.5);

        // A step button, then the value shown with the point.
        QTest::mouseClick(row.increase_button(), Qt::LeftButton);
        EXPECT_DOUBLE_EQ(row.value(), 9.0);
        EXPECT_EQ(row.field()->text(), QStringLiteral("9.0 %"));
    }
}

}  // namespace
}  // namespace bc
