// The shared controls name themselves after their labels: what a screen
// reader says for each part (Qt's accessibility interfaces, no AT needed),
// the label relation it follows, and the label's mnemonic that takes the
// keyboard to the field.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "tests/ui/controls/widget_test.h"
#include "ui/controls/color_button.h"
#include "ui/controls/font_picker.h"
#include "ui/controls/int_step_spin.h"
#include "ui/controls/panel.h"
#include "ui/controls/path_row.h"
#include "ui/controls/slider_row.h"

namespace bc {
namespace {

// Builds one window of labelled and unlabelled controls and reads back, through Qt's accessibility
// interfaces, what each part is called. The spoken helper gives a widget's own accessible name,
// while labelled_by follows the label relation and returns the name of the label found there, so
// the two are checked apart. The window is shown before anything is queried, because the closing
// key press needs an active window to move the focus.
class ControlLabelsTest : public test::WidgetTest {};

// Gives an empty string when the widget has no accessibility interface, so a missing one fails the
// name comparison instead of dereferencing null.
QString spoken(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The label a screen reader finds for widget through the label relation.
QString labelled_by(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face) return {};
    // Each relation is a pair of interface and relation kind; the caller gets the name of the
    // first label found, or an empty string when none is linked.
    const auto relations = face->relations(QAccessible::Label);
    return relations.isEmpty() ? QString() : relations.first().first->text(QAccessible::Name);
}

TEST_F(ControlLabelsTest, EveryPartOfEachControlIsNamedAfterItsLabel) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);

    auto* slider = new SliderRow(QStringLiteral("Edge margin"), 0, 25, 6, 1, 0.5, QStringLiteral(" %"));
    column->addWidget(slider);

    // The ampersand makes Alt+C the mnemonic, and it must not appear in the spoken name, which is
    // expected as "Force columns".
    QLabel* columns_label = field_label(QStringLiteral("Force &columns"));
    auto* columns = new IntStepSpin(0, 20, 0, QStringLiteral("Auto"));
    columns->set_label(columns_label);
    column->addWidget(columns_label);
    column->addWidget(columns);

    QLabel* logo_label = field_label(QStringLiteral("Logo file"));
    auto* logo = new PathRow(QStringLiteral("Choose a logo file"), QStringLiteral("file"));
    column->addWidget(logo_label);
    column->addWidget(logo);
    // With no label to take a name from, the field is expected to be called by the row's first
    // argument.
    auto* unlabelled_path = new PathRow(QStringLiteral("Choose an output folder"));
    column->addWidget(unlabelled_path);
    // Attached after both widgets are in the layout, whereas the columns label was attached
    // before, so both orders are covered.
    logo->set_label(logo_label);

    QLabel* colour_label = field_label(QStringLiteral("Colour"));
    auto* colour = new ColorButton(QStringLiteral("#112233"));
    label_control(colour_label, colour);
    column->addWidget(colour_label);
    column->addWidget(colour);

    QLabel* font_label = field_label(QStringLiteral("Learner typeface"));
    auto* font = new FontPicker(QStringLiteral("Arial"));
    label_control(font_label, font);
    column->addWidget(font_label);
    column->addWidget(font);

    // Without a label the buttons are expected to say just "Decrease" and "Increase", with nothing
    // appended.
    auto* plain = new IntStepSpin(0, 5, 1);
    column->addWidget(plain);
    show(window);

    const struct {
        QWidget* part;
        const char* name;
    } cases[] = {
        {slider->field(), "Edge margin"},
        {slider->slider(), "Edge margin"},
        {slider->decrease_button(), "Decrease Edge margin"},
        {slider->increase_button(), "Increase Edge margin"},
        {columns->field(), "Force columns"},
        {columns->decrease_button(), "Decrease Force columns"},
        {columns->increase_button(), "Increase Force columns"},
        {logo->field(), "Logo file"},
        {logo->browse_button(), "Browse\u2026"},
        {unlabelled_path->field(), "Choose an output folder"},
        {colour, "Colour"},
        {font->lineEdit(), "Learner typeface"},
        {plain->decrease_button(), "Decrease"},
        {plain->increase_button(), "Increase"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spoken(c.part), QString::fromUtf8(c.name))
            << c.name << " (" << c.part->metaObject()->className() << ")";

    // The label relation a screen reader follows, from the label's buddy.
    EXPECT_EQ(slider->label()->buddy(), slider->field());
    EXPECT_EQ(labelled_by(slider->field()), QStringLiteral("Edge margin"));
    EXPECT_EQ(columns_label->buddy(), columns->field());
    EXPECT_EQ(logo_label->buddy(), logo->field());
    EXPECT_EQ(labelled_by(colour), QStringLiteral("Colour"));
    // The relation is looked up on the picker itself, although the name in the table was read from
    // its line edit.
    EXPECT_EQ(labelled_by(font), QStringLiteral("Learner typeface"));

    // The label's mnemonic takes the keyboard into the field.
    slider->field()->setFocus();
    // Focus was first put on the slider row's field, so the next check cannot pass unless Alt+C
    // really moves it.
    QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), columns->field());
}

}  // namespace
}  // namespace bc
