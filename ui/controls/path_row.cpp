#include "ui/controls/path_row.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace bc {

QString choose_path_with_dialog(QWidget* parent, const PathRequest& request) {
    if (request.folder) return QFileDialog::getExistingDirectory(parent, request.title, request.start);
    return QFileDialog::getOpenFileName(parent, request.title, request.start, request.filter);
}

PathRow::PathRow(const QString& placeholder, const QString& mode, const QString& filters, QWidget* parent)
    : QWidget(parent), mode_(mode), filters_(filters) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(placeholder);
    row->addWidget(field_, 1);
    browse_ = new QPushButton(QStringLiteral("Browse\u2026"), this);
    browse_->setFixedWidth(84);
    row->addWidget(browse_);
    set_name(placeholder);
    setFocusProxy(field_);

    // QLineEdit reports a finished edit on Return and again on every focus
    // loss, edited or not; only a text that differs from the one last set or
    // reported leaves the row, so setPath is never echoed and Return followed
    // by a click elsewhere reports once.
    connect(field_, &QLineEdit::editingFinished, this, [this] {
        if (field_->text() == reported_) return;
        reported_ = field_->text();
        Q_EMIT pathChanged(reported_);
    });
    connect(browse_, &QPushButton::clicked, this, &PathRow::browse);
}

void PathRow::set_name(const QString& name) {
    field_->setAccessibleName(name);
    browse_->setAccessibleDescription(name);
}

void PathRow::set_label(QLabel* label) {
    label->setBuddy(field_);
    set_name(label->text().remove(QLatin1Char('&')));
}

QString PathRow::path() const { return field_->text(); }

void PathRow::setPath(const QString& path) {
    field_->setText(path);
    reported_ = path;
}

void PathRow::browse() {
    PathRequest request;
    request.folder = mode_ == QStringLiteral("folder");
    request.title = request.folder ? QStringLiteral("Choose folder") : QStringLiteral("Choose file");
    request.start = field_->text();
    if (!request.folder) request.filter = filters_;
    const QString chosen = chooser_(this, request);
    if (chosen.isEmpty()) return;
    field_->setText(chosen);
    reported_ = chosen;
    Q_EMIT pathChanged(chosen);
}

}  // namespace bc
