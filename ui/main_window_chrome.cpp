/*
 * Builds the small widgets around the main window's pages and turns clicks on them into signals.
 * The tool palette is generated from one static table: a tool click settles which button is
 * checked and then announces it, while an action click only announces its key. The options bar is
 * a single row split by a stretch, filled for a step and emptied with clear() before the next
 * filling. The status bar keeps its warning state in the message label's object name, which also
 * selects its styling. Step links are ordinary push buttons whose object name makes an
 * accessibility factory present them as page tabs.
 */
#include "ui/main_window_chrome.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/theme/theme.h"

namespace bc {

// Order matters: ToolStrip checks the first tool entry at start and draws its one dividing rule
// before the first entry that is not a tool, so the tools must stay together ahead of the actions.
const std::vector<ToolEntry>& tool_entries() {
    static const std::vector<ToolEntry> entries = {
        {true, QStringLiteral("move"), QStringLiteral("✥"), QStringLiteral("Move crop"), QStringLiteral("V")},
        {true, QStringLiteral("scale"), QStringLiteral("⤡"), QStringLiteral("Resize crop"), QStringLiteral("C")},
        {true, QStringLiteral("zoom"), QStringLiteral("⌕"), QStringLiteral("Zoom crop"), QStringLiteral("Z")},
        {false, QStringLiteral("reset"), QStringLiteral("↺"), QStringLiteral("Reset to automatic"),
         QStringLiteral("R")},
        {false, QStringLiteral("guides"), QStringLiteral("⊞"), QStringLiteral("Show guides"), QStringLiteral("G")},
        {false, QStringLiteral("skip"), QStringLiteral("⊘"), QStringLiteral("Leave this one out"), QStringLiteral("X")},
    };
    return entries;
}

namespace {

// The line is made without a parent; the layout it is added to gives it one and with it an owner.
QFrame* hairline(QFrame::Shape shape) {
    auto* line = new QFrame();
    line->setObjectName(QStringLiteral("Hairline"));
    line->setFrameShape(shape);
    if (shape == QFrame::HLine)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

// A step link as a page tab: its text is its name, checked is selected, and
// pressing it shows its step.
class StepLinkAccessible : public QAccessibleWidget {
public:
    explicit StepLinkAccessible(QPushButton* link) : QAccessibleWidget(link, QAccessible::PageTab) {}

    QString text(QAccessible::Text t) const override {
        // Drops the mnemonic marker, so "&Photos" is read as "Photos". text() returns a copy, so
        // the button's own label keeps its marker.
        if (t == QAccessible::Name) return link()->text().remove(QLatin1Char('&'));
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.checkable = true;
        state.selected = state.checked = link()->isChecked();
        return state;
    }
    // The base class does not know that this widget can be pressed, so the press action is put
    // ahead of those it reports.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    // Pressing goes through click(), so the button's clicked signal fires just as it does for a
    // mouse press.
    void doAction(const QString& name) override {
        if (name == pressAction())
            link()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    // The cast holds because the factory below constructs this class only from a QPushButton.
    QPushButton* link() const { return static_cast<QPushButton*>(widget()); }
};

const QString STEP_LINK = QStringLiteral("StepLink");

// Qt offers every widget's class name to the installed factories; a null result passes the object
// on, so other push buttons keep their usual interface.
QAccessibleInterface* step_link_accessible(const QString& class_name, QObject* object) {
    auto* link = qobject_cast<QPushButton*>(object);
    if (class_name != QLatin1String("QPushButton") || !link || link->objectName() != STEP_LINK) return nullptr;
    return new StepLinkAccessible(link);
}

}  // namespace

QPushButton* step_link(const QString& text, QWidget* parent) {
    // The static initialiser runs once, so the factory is installed a single time however many
    // links are made.
    static const bool installed = [] {
        QAccessible::installFactory(step_link_accessible);
        return true;
    }();
    Q_UNUSED(installed);
    // Named before anything asks for its interface (setText does), so the
    // factory above makes it.
    auto* link = new QPushButton(parent);
    link->setObjectName(STEP_LINK);
    link->setText(text);
    link->setCheckable(true);
    link->setCursor(Qt::PointingHandCursor);
    return link;
}

ToolStrip::ToolStrip(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ToolStrip"));
    setFixedWidth(34);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(3, 5, 3, 5);
    column->setSpacing(2);
    bool first_tool = true;
    bool rule_added = false;
    for (const ToolEntry& entry : tool_entries()) {
        // With the present table this fires once, at "reset", after move, scale and zoom.
        if (!entry.tool && !rule_added) {
            column->addSpacing(8);
            column->addWidget(hairline(QFrame::HLine));
            column->addSpacing(8);
            rule_added = true;
        }
        auto* button = new QToolButton();
        button->setObjectName(QStringLiteral("Tool"));
        button->setFixedSize(28, 26);
        button->setText(entry.glyph);
        button->setToolTip(QStringLiteral("%1  (%2)").arg(entry.tip, entry.letter));
        button->setAccessibleName(entry.tip);
        const QString key = entry.key;
        if (entry.tool) {
            button->setCheckable(true);
            button->setChecked(first_tool);
            first_tool = false;
            buttons_.emplace_back(key, button);
            // Clicking a checkable button toggles it, so clicking the current tool would switch it
            // off; setTool() checks it again before listeners hear of it. A repeated click
            // therefore still emits toolChanged with the same key.
            connect(button, &QToolButton::clicked, this, [this, key] {
                setTool(key);
                Q_EMIT toolChanged(key);
            });
        } else {
            connect(button, &QToolButton::clicked, this, [this, key] { Q_EMIT actionTriggered(key); });
        }
        // buttons_ holds only the tools, so button() relies on this property to find the action
        // buttons too.
        button->setProperty("toolKey", key);
        column->addWidget(button);
    }
    column->addStretch(1);
}

QString ToolStrip::tool() const {
    for (const auto& [key, button] : buttons_)
        if (button->isChecked()) return key;
    return QStringLiteral("move");
}

// Blocking each button's signals keeps toggled from firing. An unknown key leaves every button
// unchecked, and tool() then answers "move".
void ToolStrip::setTool(const QString& key) {
    for (const auto& [name, button] : buttons_) {
        const QSignalBlocker quiet(button);
        button->setChecked(name == key);
    }
}

QToolButton* ToolStrip::button(const QString& key) const {
    for (QToolButton* button : findChildren<QToolButton*>())
        if (button->property("toolKey").toString() == key) return button;
    return nullptr;
}

OptionsBar::OptionsBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("OptionsBar"));
    setFixedHeight(32);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(8, 3, 10, 3);
    row_->setSpacing(8);
    mark_ = new QLabel(QStringLiteral("▣"));
    mark_->setFixedWidth(16);
    row_->addWidget(mark_);
    // The mark and this stretch are not in added_, so they survive clear().
    row_->addStretch(1);
}

void OptionsBar::add(QWidget* widget) {
    // The stretch is the last item of the left group.
    int stretch = 0;
    for (int i = 0; i < row_->count(); ++i)
        if (row_->itemAt(i)->spacerItem()) {
            stretch = i;
            break;
        }
    // Inserting at the stretch's index pushes it right and keeps call order: from mark, stretch,
    // the first widget goes in at 1 and the next at 2.
    row_->insertWidget(stretch, widget);
    added_.push_back(widget);
}

void OptionsBar::add_right(QWidget* widget) {
    row_->addWidget(widget);
    added_.push_back(widget);
}

QLabel* OptionsBar::add_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("Hint"));
    add(label);
    return label;
}

void OptionsBar::add_separator() { add(hairline(QFrame::VLine)); }

// Deletion waits for the event loop, so a widget may trigger clear() from its own signal; hiding
// it first stops it showing meanwhile. added_ holds plain pointers, so an added widget must not be
// deleted elsewhere before this runs.
void OptionsBar::clear() {
    for (QWidget* widget : added_) {
        row_->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    }
    added_.clear();
}

void OptionsBar::set_mark_visible(bool visible) { mark_->setVisible(visible); }

StatusBar::StatusBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("StatusBar"));
    setFixedHeight(24);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 2, 10, 2);
    row->setSpacing(10);
    // The message is what the operator must read (a stop, a failure, what
    // to do next): it keeps its whole width, and the job summary beside it
    // gives way on a narrow window (its whole text in its tooltip).
    document_ = new QLabel();
    document_->setObjectName(QStringLiteral("Hint"));
    document_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    message_ = new QLabel();
    message_->setObjectName(QStringLiteral("Hint"));
    message_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    message_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    credit_ = new QLabel(QStringLiteral("Ostrel Works"));
    credit_->setObjectName(QStringLiteral("Hint"));
    credit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    credit_->setStyleSheet(QStringLiteral("color: %1; letter-spacing: 0.04em;").arg(theme::BENCH.rail_dim.name()));
    // The stretch factor hands the job summary whatever width the other two labels leave.
    row->addWidget(document_, 1);
    row->addWidget(message_);
    row->addWidget(credit_);
}

void StatusBar::set_document(const QString& text) {
    document_->setText(text);
    document_->setToolTip(text);
}

void StatusBar::set_message(const QString& text, bool warn) {
    message_->setObjectName(warn ? QStringLiteral("Warn") : QStringLiteral("Hint"));
    // Qt does not reapply a style sheet when an object name changes, so the label is unpolished
    // and polished to pick up the rules for its new name.
    message_->style()->unpolish(message_);
    message_->style()->polish(message_);
    message_->setText(text);
    message_->setToolTip(text);
}

QString StatusBar::document() const { return document_->text(); }
QString StatusBar::message() const { return message_->text(); }
bool StatusBar::message_warns() const { return message_->objectName() == QStringLiteral("Warn"); }

// Sets all three properties in both directions, so the bar can be switched back and forth.
void StatusBar::set_bench(bool bench) {
    setFixedHeight(bench ? 36 : 24);
    document_->setWordWrap(!bench);
    credit_->setVisible(!bench);
}

}  // namespace bc
