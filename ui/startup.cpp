/*
 * Brings the desktop program up in a fixed order and then runs its event loop. One list of
 * resource folders is worked out first and serves both the icon search and the splash. A callback
 * bound to the splash then reports progress while the settings are read and the main window is
 * built. Once the window is shown the splash is closed, and control stays in the event loop until
 * the program quits.
 */
#include "ui/startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include "core/base/resource_paths.h"
#include "core/project/project.h"
#include "core/project/settings.h"
#include "ui/brand.h"
#include "ui/main_window.h"
#include "ui/startup_splash.h"
#include "ui/theme/theme.h"

namespace bc {

QStringList startup_resource_roots_for(const QString& executable_dir, const QString& package_data_dir) {
    QStringList roots;
    if (!package_data_dir.isEmpty()) {
        roots << QDir::cleanPath(package_data_dir + QStringLiteral("/larkspan/resources"));
        // canonicalFilePath() resolves symbolic links but returns an empty string for a path that
        // does not exist, so the folder as given is the fallback.
        const QString resolved = QFileInfo(executable_dir).canonicalFilePath();
        roots << QDir::cleanPath(resolved.isEmpty() ? executable_dir : resolved);
    }
    roots << QDir::cleanPath(executable_dir + QStringLiteral("/larkspan/resources"));
    return roots;
}

QString package_data_dir() {
    const QDir dir(application_dir());
    if (dir.dirName() == QLatin1String("MacOS") &&
        QFileInfo(dir.absoluteFilePath("..")).fileName() == QLatin1String("Contents")) {
        const QString resources = QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../Resources")));
        if (QFileInfo(resources).isDir()) return resources;
    }
    return {};
}

QStringList startup_resource_roots() { return startup_resource_roots_for(application_dir(), package_data_dir()); }

AppIcon find_app_icon(const QStringList& resource_roots) {
    // Roots form the outer loop, so the last name in the first root still wins over the first name
    // in the second.
    for (const QString& root : resource_roots) {
        for (const QString& name : ICON_NAMES) {
            const QString path = root + QLatin1Char('/') + name;
            if (!QFileInfo::exists(path)) continue;
            // A file that does not decode would still leave size placeholders
            // in the icon and hide a good file further down the list.
            if (QImage(path).isNull()) continue;
            QIcon icon;
            if (path.endsWith(QLatin1String(".ico"), Qt::CaseInsensitive)) {
                for (int side : ICO_SIZES) icon.addFile(path, QSize(side, side));
            } else {
                icon.addFile(path);
            }
            if (!icon.isNull()) return {icon, path};
        }
    }
    return {};
}

void close_bootloader_splash() {}

int run_desktop(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BRINDLECAST"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel Works"));
    QApplication::setOrganizationDomain(QStringLiteral("ostrelworks"));

    const QStringList roots = startup_resource_roots();
    const QIcon icon = find_app_icon(roots).icon;
    QApplication::setWindowIcon(icon);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The palette is set after the style because changing the style can reset the palette.
    QApplication::setPalette(theme::bench_palette());
    close_bootloader_splash();

    // The callback below keeps a raw pointer to this splash. Declared before the window, the
    // splash is destroyed after it, so a copy of the callback held by the window cannot outlive
    // its target.
    const std::unique_ptr<StartupSplash> splash = make_startup_splash(roots);
    const ProgressCallback report = splash_progress_reporter(splash.get());
    if (splash) {
        splash->show();
        report(4, QStringLiteral("Opening BRINDLECAST…"));
    }
    report(12, QStringLiteral("Reading preferences…"));

    Project project;
    project.settings = AppSettings::load(settings_path());
    // Replaces whatever shell the loaded settings named, before the window is built from the
    // project.
    project.settings.ui_shell = QStringLiteral("bench");

    report(36, QStringLiteral("Building workspace…"));
    MainWindow window(project, report);
    window.setWindowIcon(icon);

    report(90, QStringLiteral("Preparing workspace…"));
    report(96, QStringLiteral("Almost ready…"));
    window.show();
    window.refresh_window_title();

    report(100, QStringLiteral("Ready"));
    if (splash) splash->finish(&window);

    return app.exec();
}

}  // namespace bc
