#include "ui/controls/path_row.h"

#include <QFileDialog>
#include <QHBoxLayout>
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

    connect(field_, &QLineEdit::editingFinished, this, [this] { Q_EMIT pathChanged(field_->text()); });
    connect(browse_, &QPushButton::clicked, this, &PathRow::browse);
}

QString PathRow::path() const { return field_->text(); }

void PathRow::setPath(const QString& path) { field_->setText(path); }

void PathRow::browse() {
    PathRequest request;
    request.folder = mode_ == QStringLiteral("folder");
    request.title = request.folder ? QStringLiteral("Choose folder") : QStringLiteral("Choose file");
    request.start = field_->text();
    if (!request.folder) request.filter = filters_;
    const QString chosen = chooser_(this, request);
    if (chosen.isEmpty()) return;
    field_->setText(chosen);
    Q_EMIT pathChanged(chosen);
}

}  // namespace bc
