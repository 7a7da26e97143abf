/*
 * Joins the Qt side of the program to the Qt-free handoff logic. run_script builds the platform's
 * objects, converts the path and the status callback, runs the platform's handoff and converts its
 * result back, turning a HostError into a PhotoshopError with the same text. The branch is chosen
 * when compiling, and the platform objects live only for the one call.
 */
#include "bridge/photoshop_handoff.h"

#include <QDir>
#include <QFileInfo>

#include "bridge/photoshop_host.h"
#include "bridge/photoshop_messages.h"
#include "core/base/errors.h"

// The platform's way of handing over. The build may name a branch itself, so
// that every branch is compiled on every system.
#if !defined(BRINDLECAST_HANDOFF_WINDOWS) && !defined(BRINDLECAST_HANDOFF_MACOS)
#if defined(_WIN32)
#define BRINDLECAST_HANDOFF_WINDOWS
#elif defined(__APPLE__)
#define BRINDLECAST_HANDOFF_MACOS
#endif
#endif

#if defined(BRINDLECAST_HANDOFF_WINDOWS)
#include "bridge/photoshop_launch.h"
#include "bridge/windows/photoshop_win32.h"
#elif defined(BRINDLECAST_HANDOFF_MACOS)
#include "bridge/macos_osascript.h"
#include "bridge/photoshop_applescript.h"
#endif

namespace bc {

namespace {

// An empty callback must stay empty: wrapped in the lambda it would pass the callers' "if
// (on_status)" test and then throw std::bad_function_call.
[[maybe_unused]] StatusCallback _relay(const HandoffStatusCallback& on_status) {
    if (!on_status) return {};
    return [on_status](const std::string& line) { on_status(QString::fromStdString(line)); };
}

// Made absolute because Photoshop is another process, with a working folder of its own.
[[maybe_unused]] std::string _full_native_path(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdString();
}

[[maybe_unused]] HandoffResult _to_result(const HostHandoff& handoff) {
    return {QString::fromStdString(handoff.method), handoff.confirmed, QString::fromStdString(handoff.detail)};
}

}  // namespace

HandoffResult run_script(const QString& runner, const HandoffStatusCallback& on_status) {
#if defined(BRINDLECAST_HANDOFF_WINDOWS)
    try {
        Win32Host platform;
        // host holds only references, so platform must be declared first and outlive it.
        WindowsHost host = platform.host();
        return _to_result(run_script_windows(host, _full_native_path(runner), _relay(on_status)));
    } catch (const HostError& error) {
        throw PhotoshopError(std::string(error.what()));
    }
#elif defined(BRINDLECAST_HANDOFF_MACOS)
    try {
        ProcessCommandRunner osascript;
        return _to_result(
            run_script_macos(find_photoshop_macs(), osascript, _full_native_path(runner), _relay(on_status)));
    } catch (const HostError& error) {
        throw PhotoshopError(std::string(error.what()));
    }
#else
    (void)runner;
    (void)on_status;
    throw PhotoshopError(photoshop_message_unsupported_system());
#endif
}

std::vector<PhotoshopInstall> registered_photoshop_apps() {
#if defined(BRINDLECAST_HANDOFF_WINDOWS)
    Win32Host platform;
    WindowsHost host = platform.host();
    return registered_photoshop_apps(host.registry, host.files);
#else
    return {};
#endif
}

// Supplies the real disk and the user's home folder to the overload with two parameters, which
// does the search.
std::vector<std::string> find_photoshop_macs() {
    const LocalFileSystem files;
    return find_photoshop_macs(files, QDir::homePath().toStdString());
}

}  // namespace bc
