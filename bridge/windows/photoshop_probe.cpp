// photoshop_probe: a small Windows tool for the support desk. Without
// arguments it lists the registered Photoshop installs, newest first, with
// their labels and whether each is open and answering. With a runner path it
// hands that script to Photoshop exactly as a build does and prints the
// progress lines.
#include <cstdio>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>

#include <shellapi.h>
// clang-format on

#include "bridge/bridge_internal.h"
#include "bridge/photoshop_discovery.h"
#include "bridge/photoshop_launch.h"
#include "bridge/windows/photoshop_win32.h"

namespace {

void _print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int _list(bc::WindowsHost& host) {
    const std::vector<bc::PhotoshopInstall> installs = bc::registered_photoshop_apps(host.registry, host.files);
    if (installs.empty()) _print("No registered Photoshop.");
    for (const bc::PhotoshopInstall& install : installs) {
        const bc::WindowHandle window = bc::_main_window_for_exe(host.windows, install.exe);
        const char* state = !window                            ? "closed"
                            : !host.windows.is_visible(window) ? "hidden"
                            : host.windows.responds(window)    ? "open"
                                                               : "not responding";
        _print(bc::_version_label(install.year, install.progid) + "\t" + install.progid + "\t" + state + "\t" +
               install.exe);
    }
    return 0;
}

}  // namespace

int main() {
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string runner;
    if (arguments && count > 1) runner = bc::_utf8(arguments[1]);
    if (arguments) LocalFree(arguments);

    bc::Win32Host platform;
    bc::WindowsHost host = platform.host();
    if (runner.empty()) return _list(host);
    try {
        const bc::HostHandoff handoff = bc::run_script_windows(host, runner, _print);
        _print(handoff.method + ": " + handoff.detail);
        return 0;
    } catch (const std::exception& error) {
        _print(error.what());
        return 1;
    }
}
