#include "core/user_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace bc {

QString larkspan_dir() { return QDir::homePath() + "/.larkspan"; }

QString larkspan_path(const QString& name) { return larkspan_dir() + "/" + name; }

bool write_file_atomically(const QString& path, const QByteArray& bytes, QString* error) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        if (error) *error = QString("Could not create the folder %1.").arg(info.absolutePath());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace bc
