#pragma once
// Handing the runner to Photoshop on macOS: AppleScript run by the system's
// osascript tool, one application name after another, newest first. Qt-free;
// the program runner and the file system come in through photoshop_host.h.
#include <string>
#include <vector>

#include "bridge/photoshop_host.h"

namespace bc {

// A backslash, double quote or line break made safe inside an AppleScript
// string literal; the result goes between double quotes.
std::string _applescript_escaped(const std::string& text);

// The script osascript runs for one application: activate it, then run the
// runner file inside it. The wait for the build is lifted from AppleScript's
// two-minute default to a day, so a long build is not reported as failed
// while Photoshop is still working on it.
std::string _applescript_for(const std::string& app_name, const std::string& runner);

// The arguments of osascript for one application ("-e", script).
std::vector<std::string> _osascript_arguments(const std::string& app_name, const std::string& runner);

// Tries each application name in order and returns when one accepts the
// script. Throws HostError when there is no Photoshop or every one refused.
HostHandoff run_script_macos(const std::vector<std::string>& app_names, CommandRunner& runner_tool,
                             const std::string& runner, const StatusCallback& on_status = {});

}  // namespace bc
