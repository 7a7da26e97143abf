#pragma once
// Handing the runner to Photoshop on macOS: AppleScript run by the system's
// osascript tool, one application name after another, newest first. Qt-free;
// the program runner and the file system come in through photoshop_host.h.
#include <string>
#include <vector>

#include "bridge/photoshop_host.h"

namespace bc {

// Tries each application name in order and returns when one accepts the
// script. Throws HostError when there is no Photoshop or every one refused.
HostHandoff run_script_macos(const std::vector<std::string>& app_names, CommandRunner& runner_tool,
                             const std::string& runner, const StatusCallback& on_status = {});

}  // namespace bc
