/*
 * Builds the plain frames, labels and layouts that controls sit in, with fixed margins and an
 * object name for styling. The header and the panel create their children with themselves as
 * parent, so Qt deletes them together, while the free functions hand back widgets for the caller
 * to place. A panel stacks its header above a body widget with its own layout; a section nests an
 * inner layout below its head.
 */
#include "ui/controls/panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace bc {

PanelHeader::PanelHeader(const QString& text, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("PanelHeader"));
    setFixedHeight(34);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    label_ = new QLabel(text, this);
    label_->setObjectName(QStringLiteral("PanelHeaderLabel"));
    row->addWidget(label_);
    row->addStretch(1);
}

Panel::Panel(const QString& title, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Panel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    header_ = new PanelHeader(title, this);
    outer->addWidget(header_);
    body_widget_ = new QWidget(this);
    body_widget_->setObjectName(QStringLiteral("PanelBody"));
    outer->addWidget(body_widget_, 1);
    // Built on body_widget_, so controls added through body() become children of that widget and
    // not of the panel itself.
    body_ = new QVBoxLayout(body_widget_);
    body_->setContentsMargins(12, 10, 12, 12);
    body_->setSpacing(8);
}

void Panel::set_header_visible(bool visible) { header_->setVisible(visible); }

Divider::Divider(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Divider"));
    setFrameShape(QFrame::HLine);
    setFixedHeight(1);
}

QLabel* field_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("FieldLabel"));
    return label;
}

void label_control(QLabel* label, QWidget* control) {
    label->setBuddy(control);
    // text() returns a copy, so the label keeps its mnemonic: a label "&Width" stays as it is and
    // the control is named "Width".
    const QString name = label->text().remove(QLatin1Char('&'));
    control->setAccessibleName(name);
    // An editable combo box types into a field of its own.
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(name);
}

Section section(const QString& title, QWidget* parent) {
    Section result;
    result.widget = new QWidget(parent);
    auto* outer = new QVBoxLayout(result.widget);
    outer->setContentsMargins(0, 14, 0, 0);
    outer->setSpacing(8);
    auto* head = new QLabel(title, result.widget);
    head->setObjectName(QStringLiteral("SectionHead"));
    outer->addWidget(head);
    // Has no parent until addLayout below hands it to outer; from then on it lives only as long as
    // result.widget.
    result.inner = new QVBoxLayout();
    result.inner->setContentsMargins(0, 0, 0, 0);
    result.inner->setSpacing(6);
    outer->addLayout(result.inner);
    return result;
}

}  // namespace bc
