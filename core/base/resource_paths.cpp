/*
 * Locates shipped files by testing fixed folders relative to the executable; each call looks at
 * the disk again, so nothing is cached.
 */
#include "core/base/resource_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace bc {

QString application_dir() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    // Tests and command-line tools may ask before an application object exists.
    const QFileInfo self("/proc/self/exe");
    // Resolving the link matters: the plain path of /proc/self/exe would give /proc/self as the
    // folder.
    if (self.exists()) return QFileInfo(self.canonicalFilePath()).absolutePath();
    return QDir::currentPath();
}

QStringList resource_roots() {
    const QDir app(application_dir());
    // cleanPath folds the "..", so /A/Contents/MacOS gives
    // /A/Contents/Resources/larkspan/resources.
    return {
        QDir::cleanPath(app.absoluteFilePath("larkspan/resources")),
        QDir::cleanPath(app.absoluteFilePath("../Resources/larkspan/resources")),
    };
}

QString resource_path(const QString& relative) {
    const QStringList roots = resource_roots();
    for (const QString& root : roots) {
        const QString candidate = root + "/" + relative;
        if (QFileInfo::exists(candidate)) return candidate;
    }
    return roots.front() + "/" + relative;
}

}  // namespace bc
