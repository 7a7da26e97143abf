// The frame pieces of the side panels: object names for the style sheet,
// fixed heights, margins and spacing, and the panel's header toggle.
#include "ui/controls/panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tests/ui/controls/widget_test.h"

namespace bc {
namespace {

using test::WidgetTest;

// Builds the frame pieces one at a time and inspects their layouts item by item, since other code
// adds its controls to the layouts that Panel and Section hand out. Where sizes or visibility
// matter, the panel is resized and shown first, so that the layout has run. Controls are created
// without a parent and get one when they are added to a layout.
class PanelTest : public WidgetTest {};

TEST_F(PanelTest, HeaderHoldsItsLabelAndAStretch) {
    PanelHeader header("Framing");
    EXPECT_EQ(header.objectName(), "PanelHeader");
    EXPECT_EQ(header.minimumHeight(), 34);
    EXPECT_EQ(header.maximumHeight(), 34);
    EXPECT_EQ(header.label()->objectName(), "PanelHeaderLabel");
    EXPECT_EQ(header.label()->text(), "Framing");
    QLayout* row = header.layout();
    ASSERT_NE(qobject_cast<QHBoxLayout*>(row), nullptr);
    EXPECT_EQ(row->contentsMargins(), QMargins(8, 0, 8, 0));
    EXPECT_EQ(row->spacing(), 0);
    // The label and the stretch behind it, which shows up as a spacer item without a widget and
    // keeps the label at the left.
    ASSERT_EQ(row->count(), 2);
    EXPECT_EQ(row->itemAt(0)->widget(), header.label());
    EXPECT_NE(row->itemAt(1)->spacerItem(), nullptr);
}

TEST_F(PanelTest, PanelStacksHeaderAndABodyThatTakesTheSpareHeight) {
    Panel panel("Layout");
    EXPECT_EQ(panel.objectName(), "Panel");
    EXPECT_EQ(panel.header()->label()->text(), "Layout");
    EXPECT_EQ(panel.body_widget()->objectName(), "PanelBody");
    auto* outer = qobject_cast<QVBoxLayout*>(panel.layout());
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(outer->spacing(), 0);
    EXPECT_EQ(outer->itemAt(0)->widget(), panel.header());
    EXPECT_EQ(outer->itemAt(1)->widget(), panel.body_widget());
    // The second item, the body, takes the spare height, while the header stays at its fixed
    // height.
    EXPECT_EQ(outer->stretch(1), 1);
    // body() is the layout to add controls to; body_widget() is the widget that carries it.
    EXPECT_EQ(panel.body_widget()->layout(), panel.body());
    EXPECT_EQ(panel.body()->contentsMargins(), QMargins(12, 10, 12, 12));
    EXPECT_EQ(panel.body()->spacing(), 8);

    auto* button = new QPushButton("Go");
    panel.body()->addWidget(button);
    // Takes up the height below the button, so the button stays at the top of the body.
    panel.body()->addStretch(1);
    panel.resize(300, 400);
    show(panel);
    EXPECT_EQ(panel.header()->geometry(), QRect(0, 0, 300, 34));
    // The body starts right under the 34-pixel header and fills what is left: 400 - 34 = 366.
    EXPECT_EQ(panel.body_widget()->geometry(), QRect(0, 34, 300, 400 - 34));
    // Relative to the body widget, not the panel, so these are just the body's left and top
    // margins, without the header's 34 pixels.
    EXPECT_EQ(button->geometry().left(), 12);
    EXPECT_EQ(button->geometry().top(), 10);
}

TEST_F(PanelTest, TheHeaderCanBeHiddenAndShownAgain) {
    Panel panel("Crops");
    panel.resize(200, 300);
    // isVisible() is true only when the parents are shown as well, so without this the checks for
    // a visible part would fail.
    show(panel);
    panel.set_header_visible(false);
    EXPECT_FALSE(panel.header()->isVisible());
    EXPECT_TRUE(panel.body_widget()->isVisible());
    panel.set_header_visible(true);
    EXPECT_TRUE(panel.header()->isVisible());
}

TEST_F(PanelTest, DividerIsAOnePixelLine) {
    Divider divider;
    EXPECT_EQ(divider.objectName(), "Divider");
    EXPECT_EQ(divider.frameShape(), QFrame::HLine);
    EXPECT_EQ(divider.minimumHeight(), 1);
    EXPECT_EQ(divider.maximumHeight(), 1);
}

TEST_F(PanelTest, FieldLabelIsNamedForTheStyleSheet) {
    QWidget parent;
    QLabel* label = field_label("Margin", &parent);
    EXPECT_EQ(label->objectName(), "FieldLabel");
    EXPECT_EQ(label->text(), "Margin");
    // The parent owns the label and deletes it, so the caller has nothing to free.
    EXPECT_EQ(label->parent(), &parent);
}

TEST_F(PanelTest, SectionHasAHeadAndAnInnerLayoutForItsControls) {
    QWidget parent;
    Section s = section("Captions", &parent);
    ASSERT_NE(s.widget, nullptr);
    ASSERT_NE(s.inner, nullptr);
    EXPECT_EQ(s.widget->parent(), &parent);
    auto* outer = qobject_cast<QVBoxLayout*>(s.widget->layout());
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->contentsMargins(), QMargins(0, 14, 0, 0));
    EXPECT_EQ(outer->spacing(), 8);
    ASSERT_EQ(outer->count(), 2);
    auto* head = qobject_cast<QLabel*>(outer->itemAt(0)->widget());
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->objectName(), "SectionHead");
    EXPECT_EQ(head->text(), "Captions");
    // The controls sit in a nested layout, not in a widget of their own, so this item has a layout
    // and no widget.
    EXPECT_EQ(outer->itemAt(1)->layout(), s.inner);
    EXPECT_EQ(s.inner->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(s.inner->spacing(), 6);

    auto* control = new QPushButton("Size");
    s.inner->addWidget(control);
    // A nested layout hands its controls to the widget that carries the outer layout, so the
    // section widget owns them, and hiding or deleting it takes them along.
    EXPECT_EQ(control->parent(), s.widget);
}

}  // namespace
}  // namespace bc
