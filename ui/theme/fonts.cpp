/*
 * Registers the program's font files with Qt and maps each font key to the family name Qt reports
 * for it. The work is done on the first family() lookup made while an application object exists,
 * and the results stay in FAMILIES until forget_fonts() clears them. An override folder, when set,
 * replaces both normal sources.
 */
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>

#include "core/base/resource_paths.h"
#include "ui/startup.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_internal.h"

namespace bc::theme {

namespace {

bool fonts_loaded = false;
QString resources_override;

}  // namespace

namespace detail {

QString resources_dir() {
    if (!resources_override.isEmpty()) return resources_override;
    return QDir::cleanPath(application_dir() + QStringLiteral("/larkspan/resources"));
}

QString package_dir() { return resources_override.isEmpty() ? package_data_dir() : QString(); }

// Fonts already registered are not touched. For the new folder to count, forget_fonts() must run
// before the next family() call.
void set_resources_override(const QString& dir) {
    resources_override = dir.isEmpty() ? QString() : QDir::cleanPath(dir);
}

void register_fonts() {
    if (fonts_loaded) return;
    // The font database lives with the application object; without one
    // nothing can be registered, and a later call tries again.
    if (!QGuiApplication::instance()) return;
    const QString folder = font_folder();
    for (auto it = FONT_FILES.cbegin(); it != FONT_FILES.cend(); ++it) {
        QString found;
        for (const QString& name : it.value()) {
            const QString path = folder + QLatin1Char('/') + name;
            if (!QFileInfo(path).isFile()) continue;
            const int id = QFontDatabase::addApplicationFont(path);
            if (id < 0) continue;  // not a font the database takes
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (families.isEmpty()) continue;
            found = families.front();
            break;
        }
        FAMILIES.insert(it.key(), found.isEmpty() ? FALLBACK_FAMILY : found);
    }
    // Set even when some keys got the fallback, so missing files are not looked for again on each
    // lookup.
    fonts_loaded = true;
}

void forget_fonts() {
    if (QGuiApplication::instance()) QFontDatabase::removeAllApplicationFonts();
    FAMILIES.clear();
    fonts_loaded = false;
}

}  // namespace detail

QStringList font_folder_candidates_for(const QString& resources_dir, const QString& package_data_dir) {
    QStringList candidates;
    if (!package_data_dir.isEmpty())
        candidates << QDir::cleanPath(package_data_dir + QStringLiteral("/larkspan/resources/fonts"));
    candidates << QDir::cleanPath(resources_dir + QStringLiteral("/fonts"));
    return candidates;
}

// The first folder that exists serves every font; a file missing there is not sought in the next
// one. With no folder present the last candidate is returned, and the file checks in
// register_fonts() then fail.
QString font_folder() {
    const QStringList candidates = font_folder_candidates_for(detail::resources_dir(), detail::package_dir());
    for (const QString& folder : candidates)
        if (QFileInfo(folder).isDir()) return folder;
    return candidates.back();
}

QString family(const QString& key) {
    detail::register_fonts();
    return FAMILIES.value(key, FALLBACK_FAMILY);
}

}  // namespace bc::theme
