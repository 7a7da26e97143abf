#include "core/base/user_folder.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifndef _WIN32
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

bool write_file_atomically(const QString& path, const QByteArray& bytes, QString* error) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        if (error) *error = QString("Could not create the folder %1.").arg(info.absolutePath());
        return false;
    }
    // The temporary file sits beside the target so the final rename never
    // crosses file systems.
    const QString temp = QString("%1/.%2.%3.tmp")
                             .arg(info.absolutePath(), info.fileName())
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
    if (!write_file_fully(temp, bytes, error, ExistingFile::Refuse)) return false;
    if (!rename_over(temp, path, error)) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

}  // namespace bc
