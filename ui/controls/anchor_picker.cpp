/*
 * Lays out checkable tool buttons three to a row and leaves the choice to an exclusive button
 * group, with no separate copy of it. Each button carries its anchor name as its object name,
 * which the click signal and the lookups read back.
 */
#include "ui/controls/anchor_picker.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QToolButton>

#include "core/project/settings.h"

namespace bc {

// The constructor reads this list at positions of ANCHORS, so it must have at least as many
// entries.
const QStringList ANCHOR_GLYPHS = {
    QStringLiteral("\u250C"), QStringLiteral("\u252C"), QStringLiteral("\u2510"),  // ┌ ┬ ┐
    QStringLiteral("\u251C"), QStringLiteral("\u253C"), QStringLiteral("\u2524"),  // ├ ┼ ┤
    QStringLiteral("\u2514"), QStringLiteral("\u2534"), QStringLiteral("\u2518"),  // └ ┴ ┘
};

AnchorPicker::AnchorPicker(const QString& anchor, QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (int i = 0; i < ANCHORS.size(); ++i) {
        const QString& name = ANCHORS[i];
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setFixedSize(28, 24);
        button->setText(ANCHOR_GLYPHS[i]);
        button->setToolTip(QString(name).replace(QLatin1Char('-'), QLatin1Char(' ')));
        button->setAccessibleName(button->toolTip());
        // An anchor that matches no name leaves every button unchecked.
        button->setChecked(name == anchor);
        group_->addButton(button);
        // Index 5 lands in row 1, column 2.
        grid->addWidget(button, i / 3, i % 3);
    }
    // Column 3 holds no button; it takes the spare width, so the buttons stay together at the
    // left.
    grid->setColumnStretch(3, 1);
    // buttonClicked follows clicks, not setChecked, which keeps setAnchor silent.
    connect(group_, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* button) { Q_EMIT anchorChanged(button->objectName()); });
}

QString AnchorPicker::anchor() const {
    const QAbstractButton* checked = group_->checkedButton();
    return checked ? checked->objectName() : QStringLiteral("middle-center");
}

void AnchorPicker::setAnchor(const QString& name) {
    // The exclusive group unchecks the former button itself.
    for (QAbstractButton* button : group_->buttons())
        if (button->objectName() == name) button->setChecked(true);
}

QToolButton* AnchorPicker::button(const QString& name) const {
    for (QAbstractButton* button : group_->buttons())
        if (button->objectName() == name) return static_cast<QToolButton*>(button);
    return nullptr;
}

}  // namespace bc
