#pragma once
// The Windows side of the Photoshop handoff: registry, windows, processes,
// COM automation and the window-watch thread, behind the interfaces of
// photoshop_host.h. Plain Win32 and C++; this header does not pull in
// <windows.h>, so it can be included next to Qt.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/photoshop_host.h"

namespace bc {

// UTF-8 <-> UTF-16 at the API boundary.
std::wstring _wide(const std::string& text);
std::string _utf8(const std::wstring& text);

// The executable a process runs (OpenProcess with limited query rights,
// QueryFullProcessImageNameW); empty on failure.
std::string _process_exe(std::uint32_t process_id);
// Shows a window with asynchronous calls only (a synchronous show can block
// while Photoshop's window thread is busy) and returns whether it is visible.
bool _reveal_window(WindowHandle window, bool foreground);
// Whether the window answers WM_NULL within the answer timeout.
bool _window_responds(WindowHandle window);

class Win32Registry : public RegistryReader {
public:
    std::optional<std::vector<std::string>> subkey_names(RegistryRoot root, RegistryView view,
                                                         const std::string& key) const override;
    std::optional<std::string> default_value(RegistryRoot root, RegistryView view,
                                             const std::string& key) const override;
};

class Win32WindowSystem : public WindowSystem {
public:
    std::vector<TopLevelWindow> top_level_windows() const override;
    std::string process_exe(std::uint32_t process_id) const override;
    bool is_visible(WindowHandle window) const override;
    bool responds(WindowHandle window) const override;
    bool reveal(WindowHandle window, bool foreground) override;
};

class ShellLauncher : public ProcessLauncher {
public:
    bool shell_open(const std::string& exe, const std::string& working_dir) override;
};

// COM on the calling thread, and Photoshop's application object through
// IDispatch. While COM is initialised a message filter is registered that
// retries the calls Photoshop turns away as busy (SERVERCALL_RETRYLATER)
// until the deadline set with retry_busy_calls_until.
class ComAutomation : public Automation {
public:
    ComAutomation();
    ~ComAutomation() override;
    ComAutomation(const ComAutomation&) = delete;
    ComAutomation& operator=(const ComAutomation&) = delete;

    void initialise() override;
    void uninitialise() override;
    std::unique_ptr<PhotoshopApp> attach(const std::string& progid) override;
    void retry_busy_calls_until(double deadline) override;

private:
    struct Filter;
    std::unique_ptr<Filter> filter_;
    bool must_uninitialise_ = false;
};

// Runs the window watch on a detached thread.
class ThreadWatchStarter : public WindowWatchStarter {
public:
    void start(const std::string& exe, std::shared_ptr<StopFlag> stop) override;
};

// The real machine, for one handoff.
class Win32Host {
public:
    WindowsHost host() { return {registry_, files_, windows_, launcher_, clock_, automation_, watch_}; }

private:
    Win32Registry registry_;
    LocalFileSystem files_;
    Win32WindowSystem windows_;
    ShellLauncher launcher_;
    SteadyClock clock_;
    ComAutomation automation_;
    ThreadWatchStarter watch_;
};

}  // namespace bc
