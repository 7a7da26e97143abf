/*
 * Gets a working Photoshop on Windows and hands it the runner. run_script_windows initialises
 * automation, asks _connect_windows_photoshop for an attached application, starts the window watch
 * and then makes the script call. The connection step tries the registered installs one after
 * another through _attempt_photoshop, healthy open ones first, until one yields an application. If
 * none does, it turns the collected outcomes into a HostError. A StopFlag shared with the watch is
 * set when the handoff ends.
 */
#include "bridge/photoshop_launch.h"

#include <algorithm>

#include "bridge/bridge_internal.h"
#include "bridge/photoshop_messages.h"

namespace bc {

namespace {

void report(const StatusCallback& on_status, const std::string& line) {
    if (on_status) on_status(line);
}

// Attaching may fail while Photoshop is still registering itself; that
// leaves the attempt unattached for now.
std::unique_ptr<PhotoshopApp> attach(Automation& automation, const std::string& progid) {
    try {
        return automation.attach(progid);
    } catch (...) {
        return nullptr;
    }
}

// Tears down what run_script_windows set up, whatever way it ends.
class HandoffCleanup {
public:
    HandoffCleanup(Automation& automation, std::shared_ptr<StopFlag> stop)
        : automation_(automation), stop_(std::move(stop)) {}
    ~HandoffCleanup() {
        stop_->set();
        try {
            automation_.uninitialise();
        } catch (...) {
            // A destructor must not throw, and the handoff's own outcome is what the operator needs to hear.
        }
    }
    // A copy would run the destructor a second time and uninitialise automation twice for one
    // initialise.
    HandoffCleanup(const HandoffCleanup&) = delete;
    HandoffCleanup& operator=(const HandoffCleanup&) = delete;

private:
    Automation& automation_;
    std::shared_ptr<StopFlag> stop_;
};

}  // namespace

bool _launch_photoshop(ProcessLauncher& launcher, const std::string& exe) {
    return launcher.shell_open(exe, _parent_folder(exe));
}

// Installed versions share a window class, so the owning process's executable tells them apart. A
// process whose path comes back empty is skipped, and 0 means no match.
WindowHandle _main_window_for_exe(const WindowSystem& windows, const std::string& exe) {
    const std::string wanted = _exe_key(exe);
    for (const TopLevelWindow& window : windows.top_level_windows()) {
        if (window.class_name != PHOTOSHOP_WINDOW_CLASS || !window.handle) continue;
        const std::string running = windows.process_exe(window.process_id);
        if (!running.empty() && _exe_key(running) == wanted) return window.handle;
    }
    return 0;
}

// Order is kept within the open and the closed group: installs A, B, C with B open come out as B,
// A, C.
std::vector<PhotoshopInstall> _prefer_open(const std::vector<PhotoshopInstall>& installs,
                                           const std::vector<std::string>& open_exes) {
    std::vector<PhotoshopInstall> ordered = installs;
    std::stable_partition(ordered.begin(), ordered.end(), [&](const PhotoshopInstall& install) {
        return std::any_of(open_exes.begin(), open_exes.end(),
                           [&](const std::string& exe) { return _same_exe(exe, install.exe); });
    });
    return ordered;
}

PhotoshopAttempt _attempt_photoshop(WindowsHost& host, const std::string& progid, const std::string& exe,
                                    const std::string& label, const StatusCallback& on_status) {
    report(on_status, photoshop_status_opening("Photoshop " + label));
    // An existing window, even a hidden one, means no second launch. If the launch fails, the
    // empty result lets the caller go on to the next install.
    if (!_main_window_for_exe(host.windows, exe) && !_launch_photoshop(host.launcher, exe)) return {};

    const double deadline = host.clock.now() + PHOTOSHOP_ATTACH_DEADLINE_S;
    // A Photoshop still loading turns calls away as busy; they are retried
    // within this attempt's time.
    host.automation.retry_busy_calls_until(deadline);
    int silent_polls = 0;  // over the whole attempt, not only in a row
    std::unique_ptr<PhotoshopApp> app;
    bool ready = false;
    while (host.clock.now() < deadline) {
        const WindowHandle window = _main_window_for_exe(host.windows, exe);
        const bool visible = window && host.windows.reveal(window, true);
        // A poll counts against the install when its window exists, could not be revealed and does
        // not answer. With a limit of 6 and 0.4 s between polls, a Photoshop hung from the start
        // is given up after about 2 s of sleeping plus the time the checks take, instead of using
        // up the 25 s. A hidden window that answers is simply polled again.
        if (window && !visible && !host.windows.responds(window)) {
            if (++silent_polls >= PHOTOSHOP_SILENT_LIMIT) return {nullptr, true};
        } else if (visible && !app) {
            app = attach(host.automation, progid);
        }
        if (app && visible) {
            ready = true;
            break;
        }
        host.clock.sleep(PHOTOSHOP_POLL_INTERVAL_S);
    }
    if (!ready) return {};

    try {
        app->set_visible(true);
    } catch (...) {
        // Showing the window is a courtesy: the window is revealed below all the same.
    }
    try {
        app->bring_to_front();
    } catch (...) {
        // As above: a Photoshop that will not come forward can still run the build.
    }
    // The handle is fetched again because the window may have closed or changed during the calls
    // above. Failing here releases the application object and counts as an ordinary failure, not
    // as unresponsive.
    const WindowHandle window = _main_window_for_exe(host.windows, exe);
    if (!window || !host.windows.reveal(window, true)) return {};
    report(on_status, photoshop_status_building(label));
    return {std::move(app), false};
}

PhotoshopConnection _connect_windows_photoshop(WindowsHost& host, const StatusCallback& on_status) {
    const std::vector<PhotoshopInstall> installs = registered_photoshop_apps(host.registry, host.files);
    if (installs.empty()) throw HostError(photoshop_message_not_installed_pc());

    std::vector<std::string> open_exes;
    for (const PhotoshopInstall& install : installs) {
        const WindowHandle window = _main_window_for_exe(host.windows, install.exe);
        // A hidden or hung Photoshop does not count as open, so it is not moved ahead of the
        // others.
        if (window && host.windows.is_visible(window) && host.windows.responds(window))
            open_exes.push_back(install.exe);
    }

    std::vector<std::string> labels;
    bool unresponsive = false;
    for (const PhotoshopInstall& install : _prefer_open(installs, open_exes)) {
        const std::string label = _version_label(install.year, install.progid);
        labels.push_back(label);
        PhotoshopAttempt attempt = _attempt_photoshop(host, install.progid, install.exe, label, on_status);
        if (attempt.app) return {std::move(attempt.app), install.progid, install.exe};
        unresponsive = unresponsive || attempt.unresponsive;
    }
    // The hung-Photoshop message fits when there is no other install to name. With two installs of
    // which one hung, both labels are listed and the flag adds a sentence about it.
    if (unresponsive && installs.size() == 1) throw HostError(photoshop_message_not_responding());
    throw HostError(photoshop_message_no_window(labels, unresponsive));
}

HostHandoff run_script_windows(WindowsHost& host, const std::string& runner, const StatusCallback& on_status) {
    try {
        host.automation.initialise();
    } catch (const std::exception& error) {
        throw HostError(photoshop_message_unreachable(error.what()));
    } catch (...) {
        throw HostError(photoshop_message_unreachable("the automation client could not be initialised"));
    }
    auto stop = std::make_shared<StopFlag>();
    // Declared after initialise has succeeded, so a failed initialise is not undone, and outside
    // the try block, so the connection and its application object are gone before uninitialise
    // runs.
    const HandoffCleanup cleanup(host.automation, stop);
    try {
        PhotoshopConnection connection = _connect_windows_photoshop(host, on_status);
        host.watch.start(connection.exe, stop);
        try {
            connection.app->do_javascript_file(runner);
        } catch (const CallRefused&) {
            // Some installs refuse the file call; the same script as text
            // runs the same build. A script that ran and failed is not run
            // a second time.
            connection.app->do_javascript(host.files.read_file(runner));
        }
        return {"Photoshop (" + connection.progid + ")", true, PHOTOSHOP_ACCEPTED};
    } catch (const HostError&) {
        // These already carry the operator's full text; the next handler would bury it under the
        // Detail line of another message.
        throw;
    } catch (const std::exception& error) {
        throw HostError(photoshop_message_unreachable(error.what()));
    } catch (...) {
        throw HostError(photoshop_message_unreachable("unexpected failure"));
    }
}

void _window_watch(WindowSystem& windows, const std::string& exe, StopSignal& stop) {
    bool first = true;
    // The wait comes first, so the first check falls one interval after the start, and a stop ends
    // the loop without another look at the window.
    while (!stop.wait(PHOTOSHOP_POLL_INTERVAL_S)) {
        const WindowHandle window = _main_window_for_exe(windows, exe);
        if (window && !windows.is_visible(window)) {
            windows.reveal(window, first);
            first = false;
        }
    }
}

}  // namespace bc
