#pragma once
// The desktop program's entry: application object, icon, splash, settings,
// main window, event loop.
#include <optional>

#include <QIcon>
#include <QString>
#include <QStringList>

#include "core/base/manual_page.h"

namespace bc {

// The desktop program's start-up sequence; returns the event loop's exit code.
int run_desktop(int argc, char** argv);

// The desktop program's manual: `brindlecast --help` prints it, the build
// makes the manual page from it.
ManualPage desktop_manual();
// --help and --version are answered on standard output before any window or
// application object exists: the exit status, or nothing when the window is
// to open.
std::optional<int> answer_without_window(int argc, char** argv);
// The project file named on the command line (arguments as
// QCoreApplication::arguments() gives them: the program first), made
// absolute; a file:// address is taken as its file. Options are passed over;
// after "--" every argument is a file.
std::optional<QString> project_argument(const QStringList& arguments);

// The folders searched for the icon and the splash image, in order. For a
// packaged program (package_data_dir not empty): package_data_dir +
// "/larkspan/resources", then executable_dir; always last: "larkspan/resources"
// beside the program (executable_dir).
QStringList startup_resource_roots_for(const QString& executable_dir, const QString& package_data_dir);
// The same for the running program. It counts as packaged when it runs from
// an application bundle (".../Contents/MacOS"), whose data files are in
// ".../Contents/Resources".
QStringList startup_resource_roots();
// The folder where a packaged program keeps its data files (an application
// bundle's ".../Contents/Resources"); empty when the program is not packaged.
QString package_data_dir();

// Icon file names, in the order they are tried within each root.
inline const QStringList ICON_NAMES = {
    QStringLiteral("bc_device.ico"),
    QStringLiteral("bc_device.png"),
    QStringLiteral("BC_device.ico"),
    QStringLiteral("BC_device.png"),
};
// The sizes an .ico file is added in.
inline constexpr int ICO_SIZES[] = {16, 24, 32, 48, 64, 128, 256};

struct AppIcon {
    QIcon icon;    // null when nothing usable was found
    QString path;  // the file it came from; empty when none
};
// For each root in order, and each of ICON_NAMES in order, the first file that
// exists and yields a non-null icon.
AppIcon find_app_icon(const QStringList& resource_roots);

// Closes a boot-time splash put up by a packager before the program started.
// This build has none, so there is nothing to close.
void close_bootloader_splash();

}  // namespace bc
