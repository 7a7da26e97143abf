#pragma once
// Starting or attaching to Photoshop on Windows and handing it the runner.
//
// The logic is plain C++ over the interfaces of photoshop_host.h: the Win32
// layer (bridge/windows/) supplies the real registry, windows, processes and
// COM, the tests supply fakes. Photoshop is started the way a double-click
// starts it, so it always has a visible main window; the bridge attaches only
// once that window is on screen and answering, prefers a Photoshop that is
// already open and healthy, tells a hung one from a slow one, and keeps the
// window on screen while the build runs.
#include <memory>
#include <string>
#include <vector>

#include "bridge/photoshop_discovery.h"
#include "bridge/photoshop_host.h"

namespace bc {

inline constexpr double PHOTOSHOP_ATTACH_DEADLINE_S = 25.0;  // one install's time to show a window and attach
inline constexpr double PHOTOSHOP_POLL_INTERVAL_S = 0.4;     // window checks while attaching, and the watch
inline constexpr int PHOTOSHOP_SILENT_LIMIT = 6;             // hidden, unanswering checks before "unresponsive"
inline constexpr int PHOTOSHOP_ANSWER_TIMEOUT_MS = 800;      // a window's time to answer a null message

inline constexpr const char* PHOTOSHOP_WINDOW_CLASS = "Photoshop";

// The result of one attempt: the application object, or the outcome
// "unresponsive", or neither (the attempt failed otherwise).
struct PhotoshopAttempt {
    std::unique_ptr<PhotoshopApp> app;
    bool unresponsive = false;
};

// An attached Photoshop.
struct PhotoshopConnection {
    std::unique_ptr<PhotoshopApp> app;
    std::string progid;
    std::string exe;
};

// Hands the runner (its full path) to Photoshop on Windows. Throws HostError
// with the operator's message when Photoshop cannot be found, started,
// attached or driven.
HostHandoff run_script_windows(WindowsHost& host, const std::string& runner, const StatusCallback& on_status = {});

}  // namespace bc
