/*
 * Takes the desktop program from its command line to the running event loop. run_desktop first
 * lets answer_without_window print help, version or manual, and goes on to create the application
 * object only when nothing was asked for. It then looks up the icon and splash in the same list of
 * resource folders, loads the settings, builds the main window while reporting progress, and opens
 * a project file if one was named. The manual text is built in one place and serves both the help
 * and the manual page.
 */
#include "ui/startup.h"

#include <cstdio>
#include <optional>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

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
        // canonicalFilePath follows symbolic links and is empty for a path that does not exist;
        // the folder is then used as it was given.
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

// The folder counts before the name: a usable bc_device.png in the first root wins over a
// bc_device.ico in the second. When nothing fits, both members come back empty.
AppIcon find_app_icon(const QStringList& resource_roots) {
    for (const QString& root : resource_roots) {
        for (const QString& name : ICON_NAMES) {
            const QString path = root + QLatin1Char('/') + name;
            if (!QFileInfo::exists(path)) continue;
            // A file that does not decode would still leave size placeholders
            // in the icon and hide a good file further down the list.
            if (QImage(path).isNull()) continue;
            QIcon icon;
            if (path.endsWith(QLatin1String(".ico"), Qt::CaseInsensitive)) {
                // The same file is registered once for each entry of ICO_SIZES, from 16 to 256
                // pixels.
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

// This only builds data and needs no application object, so it can be called before one exists.
ManualPage desktop_manual() {
    ManualPage page;
    page.name = QStringLiteral("brindlecast");
    page.summary = QStringLiteral("evenly framed school portraits and class composites");
    page.usage = {QStringLiteral("[PROJECT.lsproj]"), QStringLiteral("--help | --version")};
    page.description = QStringLiteral(
        "Opens the Brindlecast window, or with a project file that project. Choose a school's folder of class "
        "photos on Photos and find the faces: every crop of the school is framed the same way from the eye "
        "distance. Fix crops and keep one shot per child on Crops, lay out each class on Composite and build the "
        "composites in Adobe Photoshop or render them here. Help, Operator guide explains every step. The "
        "command line for labs is brindlecast-batch(1).");
    // These are the options answer_without_window compares against; one added there needs its line
    // here.
    page.sections.push_back(
        {QStringLiteral("Options"),
         {},
         {{QStringLiteral("-h, --help"), QStringLiteral("Print this text and exit.")},
          {QStringLiteral("--version"), QStringLiteral("Print the program's version and exit.")},
          {QStringLiteral("--manual-page"), QStringLiteral("Print this manual as a manual page (roff) and exit.")}}});
    // The codes match what the print step of answer_without_window returns: 0 when written, 1 when
    // not.
    page.sections.push_back(
        {QStringLiteral("Exit status"),
         {},
         {{QStringLiteral("0"), QStringLiteral("The window was closed, or the help or version was printed.")},
          {QStringLiteral("1"), QStringLiteral("The help or version could not be written.")}}});
    page.sections.push_back(
        {QStringLiteral("Files"),
         {},
         {{QStringLiteral("~/.larkspan/settings.json"), QStringLiteral("The settings, shared with brindlecast-batch.")},
          {QStringLiteral("~/.larkspan/presets/"), QStringLiteral("Saved presets (File, Presets).")},
          {QStringLiteral("~/.larkspan/models/"), QStringLiteral("Downloaded face models.")},
          {QStringLiteral("~/.larkspan/runtime/"), QStringLiteral("The Photoshop runner and its build log.")},
          {QStringLiteral("*.lsproj"), QStringLiteral("Project files: the school, its settings and every decision.")}}});
    page.sections.push_back(
        {QStringLiteral("Environment"),
         {},
         {{QStringLiteral("HOME"), QStringLiteral("Where ~/.larkspan is.")},
          {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("Qt's display platform (xcb, wayland).")}}});
    page.sections.push_back(
        {QStringLiteral("Examples"),
         {},
         {{QStringLiteral("brindlecast"), QStringLiteral("Open the window on an empty job.")},
          {QStringLiteral("brindlecast ~/Jobs/northfield.lsproj"), QStringLiteral("Open a saved project.")}}});
    return page;
}

std::optional<QString> project_argument(const QStringList& arguments) {
    bool options = true;
    // The first argument is the program itself and is skipped. Given "--style a.lsproj", the
    // option is passed over and a.lsproj is returned; given "-- -x.lsproj", the file is -x.lsproj.
    // The first file ends the search, so later ones are ignored.
    for (const QString& arg : arguments.mid(1)) {
        if (options && arg == QLatin1String("--")) {
            options = false;
        } else if (!options || !arg.startsWith(QLatin1Char('-'))) {
            // The local form of a file URL has its percent codes resolved, so %20 becomes a space.
            // A relative path is completed from the current folder.
            const QUrl url(arg);
            return QFileInfo(url.isLocalFile() ? url.toLocalFile() : arg).absoluteFilePath();
        }
    }
    return std::nullopt;
}

std::optional<int> answer_without_window(int argc, char** argv) {
    const auto print = [](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        // A short write counts as failure, and so does a failed flush: with output going to a full
        // disk, the error may show only when the buffer is written out. The flush is always tried,
        // even after a short write.
        const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) == std::size_t(bytes.size());
        return std::fflush(stdout) == 0 && written ? 0 : 1;
    };
    // The first known option decides, so "--version --help" prints the version. Unknown arguments
    // are passed over, and after "--" everything is a file name, even "--help".
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") return print(manual_help_text(desktop_manual()));
        if (arg == "--version") return print(QStringLiteral("brindlecast %1\n").arg(QStringLiteral(BRINDLECAST_VERSION)));
        if (arg == "--manual-page")
            return print(manual_roff(desktop_manual(), QStringLiteral(BRINDLECAST_VERSION), QStringLiteral(BRINDLECAST_DATE)));
    }
    return std::nullopt;
}

int run_desktop(int argc, char** argv) {
    // This comes before QApplication, which needs a display, so help and version also work in a
    // plain terminal session.
    if (const std::optional<int> status = answer_without_window(argc, argv)) return *status;
    // Qt takes out the options it knows, such as "-platform xcb", together with their values.
    // project_argument reads the arguments after that and does not mistake "xcb" for a file.
    QApplication app(argc, argv);
    // Wayland compositors match the window to brindlecast.desktop by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("brindlecast"));
    QApplication::setApplicationName(QStringLiteral("BRINDLECAST"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel Works"));
    QApplication::setOrganizationDomain(QStringLiteral("ostrelworks"));

    const QStringList roots = startup_resource_roots();
    const QIcon icon = find_app_icon(roots).icon;
    QApplication::setWindowIcon(icon);
    // Style and palette are set before the first widget is made, so the splash and the main window
    // have them from the start.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(theme::bench_palette());
    close_bootloader_splash();

    const std::unique_ptr<StartupSplash> splash = make_startup_splash(roots);
    // The splash may be null, yet report is called below in either case, so the reporter has to be
    // callable without one. The splash is declared before the window and therefore outlives it,
    // along with the callback.
    const ProgressCallback report = splash_progress_reporter(splash.get());
    if (splash) {
        splash->show();
        report(4, QStringLiteral("Opening BRINDLECAST…"));
    }
    report(12, QStringLiteral("Reading preferences…"));

    Project project;
    project.settings = AppSettings::load(settings_path());
    // This replaces whatever shell the loaded settings name.
    project.settings.ui_shell = QStringLiteral("bench");

    report(36, QStringLiteral("Building workspace…"));
    // The window is handed the same callback, so its own steps belong between 36 and 90 if the bar
    // is not to run backwards. The project is declared first and so is destroyed after the window.
    MainWindow window(project, report);
    window.setWindowIcon(icon);

    report(90, QStringLiteral("Preparing workspace…"));
    report(96, QStringLiteral("Almost ready…"));
    window.show();
    window.refresh_window_title();
    // A project file given on the command line (or by the file manager,
    // Exec=brindlecast %f) opens once the window is up.
    if (const std::optional<QString> file = project_argument(QCoreApplication::arguments()))
        window.open_project_file(*file);

    report(100, QStringLiteral("Ready"));
    if (splash) splash->finish(&window);

    return app.exec();
}

}  // namespace bc
