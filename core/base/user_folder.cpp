#include "core/base/user_folder.h"

#include <filesystem>
#include <system_error>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bc {

QString larkspan_dir() { return QDir::homePath() + "/.larkspan"; }

QString larkspan_path(const QString& name) { return larkspan_dir() + "/" + name; }

bool write_file_fully(const QString& path, const QByteArray& bytes, QString* error, ExistingFile existing) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    QFile file(path);
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered |
                                     (existing == ExistingFile::Refuse ? QIODevice::NewOnly : QIODevice::Truncate);
    if (!file.open(mode)) return fail(file.errorString());
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            const QString why = file.errorString();
            file.close();
            QFile::remove(path);
            return fail(why.isEmpty() ? QString("The disk is full or the file could not be written.") : why);
        }
        written += n;
    }
    bool synced = file.flush();
#ifndef _WIN32
    // On disk before any rename, so a crash leaves the old or the new file.
    synced = synced && ::fsync(file.handle()) == 0;
#endif
    file.close();
    if (!synced || QFileInfo(path).size() != bytes.size()) {
        QFile::remove(path);
        return fail("The file could not be written completely.");
    }
    return true;
}

bool rename_over(const QString& from, const QString& to, QString* error) {
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            ec);
    if (ec && error) *error = QString::fromStdString(ec.message());
    return !ec;
}

namespace {

// A temporary file of an atomic write is ".<name>.<pid>-<8 hex digits>.tmp"
// beside the target (releases before this one wrote ".<name>.<8 hex>.tmp").
constexpr qint64 STALE_UNOWNED_SECONDS = 3600;

bool hex_digits(QStringView text) {
    if (text.size() != 8) return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

bool process_gone(qint64 pid) {
#ifdef _WIN32
    (void)pid;
    return false;  // no cheap check; such files go by age
#else
    if (pid <= 0 || pid == qint64(::getpid())) return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#endif
}

// Removes the temporary files that saves of this file left when they were
// killed: those of a process that no longer runs, and those without an owner
// (older naming) untouched for an hour. A save running now in another
// process keeps its file.
void remove_stale_temporaries(const QString& folder, const QString& file_name) {
    const QString prefix = "." + file_name + ".";
    QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!name.startsWith(prefix) || !name.endsWith(QLatin1String(".tmp"))) continue;
        const QStringView middle = QStringView(name).mid(prefix.size(), name.size() - prefix.size() - 4);
        bool stale = false;
        if (hex_digits(middle)) {
            const QFileInfo info(dir.filePath(name));
            stale = info.lastModified().secsTo(QDateTime::currentDateTime()) > STALE_UNOWNED_SECONDS;
        } else if (const qsizetype dash = middle.indexOf(u'-'); dash > 0 && hex_digits(middle.mid(dash + 1))) {
            bool ok = false;
            const qint64 pid = middle.left(dash).toLongLong(&ok);
            stale = ok && process_gone(pid);
        }
        if (stale) QFile::remove(dir.filePath(name));
    }
}

// The file a write of path changes: the file a link points to (so the link
// stays a link), else path itself.
QString written_file(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return path;
    const QString resolved = info.canonicalFilePath();
    if (!resolved.isEmpty()) return resolved;
    // A link to a file not there yet: follow the link's own text.
    std::error_code ec;
    const std::filesystem::path link(path.toStdU16String());
    const std::filesystem::path to = std::filesystem::read_symlink(link, ec);
    if (ec) return path;
    return QString::fromStdU16String((to.is_absolute() ? to : link.parent_path() / to).u16string());
}

}  // namespace

QString staging_path(const QString& requested, QString* error) {
    const QFileInfo info(written_file(requested));
    if (!QDir().mkpath(info.absolutePath())) {
        if (error) *error = QString("Could not create the folder %1.").arg(info.absolutePath());
        return QString();
    }
    remove_stale_temporaries(info.absolutePath(), info.fileName());
    // The temporary file sits beside the target so the final rename never
    // crosses file systems.
    return QString("%1/.%2.%3-%4.tmp")
        .arg(info.absolutePath(), info.fileName())
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
}

namespace {

// The new file keeps the mode of the one it replaces (a project kept private
// stays private), then takes its place.
bool move_into_place(const QString& temp, const QString& path, QString* error) {
#ifndef _WIN32
    struct stat existing {};
    if (::stat(QFile::encodeName(path).constData(), &existing) == 0)
        ::chmod(QFile::encodeName(temp).constData(), existing.st_mode & 07777);
#endif
    if (!rename_over(temp, path, error)) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

}  // namespace

bool commit_staged(const QString& temp, const QString& requested, QString* error) {
    QFile file(temp);
    bool synced = file.open(QIODevice::ReadWrite);
#ifndef _WIN32
    synced = synced && ::fsync(file.handle()) == 0;
#endif
    file.close();
    if (!synced) {
        if (error) *error = QString("The file could not be written completely.");
        QFile::remove(temp);
        return false;
    }
    return move_into_place(temp, written_file(requested), error);
}

bool write_file_atomically(const QString& requested, const QByteArray& bytes, QString* error) {
    const QString temp = staging_path(requested, error);
    if (temp.isEmpty()) return false;
    if (!write_file_fully(temp, bytes, error, ExistingFile::Refuse)) return false;
    return move_into_place(temp, written_file(requested), error);
}

}  // namespace bc
