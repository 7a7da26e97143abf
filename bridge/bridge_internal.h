#pragma once
// Building blocks shared by the files of bridge/ (the Windows layer in
// bridge/windows/ included) and read by their tests. Callers outside the
// folder use the public headers only. Free of Qt, like the logic it belongs to.
#include <optional>
#include <string>
#include <vector>

#include "bridge/photoshop_applescript.h"
#include "bridge/photoshop_discovery.h"
#include "bridge/photoshop_launch.h"

namespace bc {

// ---------------------------------------------------------------------------
// Defined in photoshop_applescript.cpp

// A backslash, double quote or line break made safe inside an AppleScript
// string literal; the result goes between double quotes.
std::string _applescript_escaped(const std::string& text);

// The script osascript runs for one application: activate it, then run the
// runner file inside it, named by its POSIX path. The wait for the build is lifted from AppleScript's
// two-minute default to a day, so a long build is not reported as failed
// while Photoshop is still working on it.
std::string _applescript_for(const std::string& app_name, const std::string& runner);

// The arguments of osascript for one application ("-e", script).
std::vector<std::string> _osascript_arguments(const std::string& app_name, const std::string& runner);

// ---------------------------------------------------------------------------
// Defined in photoshop_discovery.cpp

// The number of a versioned Photoshop ProgID from 60 to 400, else nothing.
std::optional<int> _progid_major(const std::string& name);

// The server command line registered for a ProgID, else nothing.
std::optional<std::string> _lookup_server_command(const RegistryReader& registry, RegistryRoot root, RegistryView view,
                                                  const std::string& progid);

// The executable path in a server command line, else nothing.
std::optional<std::string> _exe_from_local_server(const std::string& command);

// The release year in the name of an executable's folder, or 0.
int _photoshop_year(const std::string& exe);

// The short release label of an install ("2025", "CS6", "CC 2019", ...).
std::string _version_label(int year, const std::string& progid);

// The sort rank of a macOS application name.
int _mac_rank(const std::string& name);

// Comparison key of an executable path: ASCII letters in lower case and /
// taken as \, so two spellings of one Windows path compare equal.
std::string _exe_key(const std::string& path);

bool _same_exe(const std::string& a, const std::string& b);

// The folder part of a path (before the last / or \), empty when none.
std::string _parent_folder(const std::string& path);

// Text without leading and trailing white space.
std::string _trimmed(const std::string& text);

// ---------------------------------------------------------------------------
// Defined in photoshop_launch.cpp

// The installs of the registry tried in order until one is attached; throws
// HostError (no install, the only one hung, all failed).
PhotoshopConnection _connect_windows_photoshop(WindowsHost& host, const StatusCallback& on_status);

// One install's attempt: start it when it has no main window, wait for the
// window, attach.
PhotoshopAttempt _attempt_photoshop(WindowsHost& host, const std::string& progid, const std::string& exe,
                                    const std::string& label, const StatusCallback& on_status);

// Starts an executable with its own folder as working folder; false when it
// did not start.
bool _launch_photoshop(ProcessLauncher& launcher, const std::string& exe);

// The first top-level window of class "Photoshop" whose process runs exe
// (hidden windows included), or 0.
WindowHandle _main_window_for_exe(const WindowSystem& windows, const std::string& exe);

// The installs whose executable is among the open ones first, then the
// others; each group keeps its order.
std::vector<PhotoshopInstall> _prefer_open(const std::vector<PhotoshopInstall>& installs,
                                           const std::vector<std::string>& open_exes);

// The body of the window-watch thread: every poll interval until stop is set,
// a hidden main window of exe is revealed, in the foreground the first time
// and without activating it afterwards.
void _window_watch(WindowSystem& windows, const std::string& exe, StopSignal& stop);

}  // namespace bc
