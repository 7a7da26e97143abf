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
// A path that is a link writes the file it points to (the link stays); the
// new file keeps the mode of the one it replaces. Temporary files of this
// path left by saves that were killed are removed first.
bool write_file_atomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The steps of an atomic write, for callers with their own staging name.

// What write_file_fully does with a file already at the path.
enum class ExistingFile {
    Refuse,   // fail without touching it (a fresh temporary name)
    Replace,  // truncate it and write anew (a stale staging file)
};

// Writes bytes to path completely and on disk: unbuffered, so a short write
// (full disk, quota) is seen at once, then flushed and synced. The parent
// folder must exist. On failure the partly written file is removed and false
// is returned with error (if given) set to the reason.
bool write_file_fully(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                      ExistingFile existing = ExistingFile::Replace);
// Renames from over to in one step (to is replaced if present). On failure
// false, with error (if given) set to the reason; from is left where it is.
bool rename_over(const QString& from, const QString& to, QString* error = nullptr);

// For a caller whose encoder writes the temporary file itself, or that moves
// several files into place together only once all of them are written:
// staging_path gives a fresh temporary name beside the file a write of path
// changes (the file a link points to), with its folder created and the
// temporaries of killed saves removed; empty, with error set, when the folder
// cannot be created. commit_staged syncs the finished temporary to disk, gives
// it the mode of the file it replaces and renames it over that file; on
// failure the temporary is removed and false returned with error set.
QString staging_path(const QString& path, QString* error = nullptr);
bool commit_staged(const QString& temp, const QString& path, QString* error = nullptr);

}  // namespace bc
