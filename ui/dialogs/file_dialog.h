#pragma once
// Qt's file dialog as the program shows it: the detail view's columns wide
// enough for their headings and entries (name, size, type, date), and a
// save dialog adding the default suffix to a bare name. GUI thread only.
#include <QString>

class QFileDialog;
class QWidget;

namespace bc {

// The dialog, not yet shown. save: a save dialog (any name) adding
// default_suffix (without its dot) to a name without one; otherwise an open
// dialog for an existing file.
QFileDialog* make_file_dialog(QWidget* parent, const QString& title, const QString& start, const QString& filter,
                              bool save, const QString& default_suffix = QString());

// Shows that dialog modally; the file chosen, or empty when cancelled.
QString run_file_dialog(QWidget* parent, const QString& title, const QString& start, const QString& filter, bool save,
                        const QString& default_suffix = QString());

}  // namespace bc
