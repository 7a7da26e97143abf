/*
 * Sets up a QFileDialog for opening or saving one file and, if asked, runs it to a single path.
 * The builder only configures the dialog and leaves it to its parent or caller; the runner builds
 * one, blocks in exec() and destroys it before returning.
 */
#include "ui/dialogs/file_dialog.h"

#include <algorithm>
#include <memory>

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

namespace bc {

QFileDialog* make_file_dialog(QWidget* parent, const QString& title, const QString& start, const QString& filter,
                              bool save, const QString& default_suffix) {
    auto* dialog = new QFileDialog(parent, title, start, filter);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile accepts a name that does not exist yet, which saving needs; both modes select a
    // single file.
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!default_suffix.isEmpty()) dialog->setDefaultSuffix(default_suffix);
    dialog->resize(std::max(dialog->width(), 860), std::max(dialog->height(), 520));
    // Qt's own dialog: its detail view's columns fit their headings and
    // entries (the platform's native dialog has none of these widgets).
    for (QTreeView* view : dialog->findChildren<QTreeView*>()) {
        QHeaderView* header = view->header();
        // Turned off so that the spare width goes to column 0, not to the last column.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    return dialog;
}

QString run_file_dialog(QWidget* parent, const QString& title, const QString& start, const QString& filter, bool save,
                        const QString& default_suffix) {
    // Deleted on return, cancelled or not, rather than piling up under parent until that is
    // destroyed.
    const std::unique_ptr<QFileDialog> dialog(make_file_dialog(parent, title, start, filter, save, default_suffix));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().front();
}

}  // namespace bc
