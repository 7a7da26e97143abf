#pragma once
// The per-user folder ".larkspan" in the home folder, and atomic file writes
// for the files kept there and beside the operator's work.
#include <QByteArray>
#include <QString>

namespace bc {

// "<home>/.larkspan". Home is QDir::homePath(), i.e. $HOME on Linux and macOS,
// so tests point it elsewhere by setting HOME.
QString larkspan_dir();
// larkspan_dir() + "/" + name.
QString larkspan_path(const QString& name);

// Writes bytes to a temporary file beside path and renames it over path in one
// step, creating missing parent folders. On any failure the previous file is
// left whole and false is returned with error (if given) set to the reason.
bool write_file_atomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

}  // namespace bc
