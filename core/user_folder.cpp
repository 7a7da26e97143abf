#include "core/user_folder.h"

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

bool write_file_atomically(const QString& path, const QByteArray& bytes, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QString("Could not create the folder %1.").arg(info.absolutePath()));

    // The temporary file sits beside the target so the final rename never
    // crosses file systems. Unbuffered, so a short write (full disk, quota)
    // is seen here and not lost in a later flush.
    const QString temp = QString("%1/.%2.%3.tmp")
                             .arg(info.absolutePath(), info.fileName())
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            const QString why = file.errorString();
            file.close();
            QFile::remove(temp);
            return fail(why.isEmpty() ? QString("The disk is full or the file could not be written.") : why);
        }
        written += n;
    }
    bool synced = file.flush();
#ifndef _WIN32
    // On disk before the rename, so a crash leaves the old or the new file.
    synced = synced && ::fsync(file.handle()) == 0;
#endif
    file.close();
    if (!synced || QFileInfo(temp).size() != bytes.size()) {
        QFile::remove(temp);
        return fail("The file could not be written completely.");
    }
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(temp.toStdU16String()),
                            std::filesystem::path(path.toStdU16String()), ec);
    if (ec) {
        QFile::remove(temp);
        return fail(QString::fromStdString(ec.message()));
    }
    return true;
}

}  // namespace bc
