#pragma once
// A scripted stand-in for the machine a Photoshop handoff talks to: registry,
// files, top-level windows, program start, clock and COM. Windows are scripted
// against the fake clock, so the attach polling runs in no real time.
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bridge/photoshop_host.h"

namespace bc::test {

class FakeRegistry : public RegistryReader {
public:
    // Registers a ProgID in SOFTWARE\Classes of one place, leading through
    // class id to a LocalServer32 command line. An empty command leaves the
    // LocalServer32 value out.
    void add_progid(RegistryRoot root, RegistryView view, const std::string& progid, const std::string& clsid,
                    const std::string& command) {
        subkeys_[{root, view, "SOFTWARE\\Classes"}].push_back(progid);
        values_[{root, view, "SOFTWARE\\Classes\\" + progid + "\\CLSID"}] = clsid;
        if (!command.empty()) values_[{root, view, "SOFTWARE\\Classes\\CLSID\\" + clsid + "\\LocalServer32"}] = command;
    }
    // A name under SOFTWARE\Classes with nothing behind it.
    void add_class_name(RegistryRoot root, RegistryView view, const std::string& name) {
        subkeys_[{root, view, "SOFTWARE\\Classes"}].push_back(name);
    }

    std::optional<std::vector<std::string>> subkey_names(RegistryRoot root, RegistryView view,
                                                         const std::string& key) const override {
        if (throw_on_list) throw std::runtime_error(throw_on_list_text);
        const auto it = subkeys_.find({root, view, key});
        if (it == subkeys_.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> default_value(RegistryRoot root, RegistryView view,
                                             const std::string& key) const override {
        const auto it = values_.find({root, view, key});
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }

    bool throw_on_list = false;
    std::string throw_on_list_text;

private:
    using Place = std::tuple<RegistryRoot, RegistryView, std::string>;
    std::map<Place, std::vector<std::string>> subkeys_;
    std::map<Place, std::string> values_;
};

class FakeFiles : public FileSystem {
public:
    bool is_file(const std::string& path) const override { return files.count(path) > 0; }
    bool is_dir(const std::string& path) const override { return dirs.count(path) > 0; }
    std::vector<std::string> entry_names(const std::string& dir) const override {
        const auto it = entries.find(dir);
        return it == entries.end() ? std::vector<std::string>{} : it->second;
    }
    std::string read_file(const std::string& path) const override {
        const auto it = files.find(path);
        if (it == files.end()) throw std::runtime_error("Could not read " + path);
        return it->second;
    }

    std::map<std::string, std::string> files;  // path -> content
    std::set<std::string> dirs;
    std::map<std::string, std::vector<std::string>> entries;
};

class FakeClock : public Clock {
public:
    double now() const override { return time; }
    void sleep(double seconds) override {
        time += seconds;
        ++sleeps;
    }
    double time = 100.0;
    int sleeps = 0;
};

constexpr double NEVER = std::numeric_limits<double>::infinity();

// A top-level window whose life is scripted against the clock.
struct FakeWindow {
    WindowHandle handle = 0;
    std::string class_name = "Photoshop";
    std::uint32_t process_id = 0;
    std::string exe;
    double appears_at = -NEVER;
    double gone_at = NEVER;
    std::function<bool(double)> visible = [](double) { return true; };
    std::function<bool(double)> responds = [](double) { return true; };
};

struct RevealCall {
    WindowHandle window = 0;
    bool foreground = false;
};

class FakeWindows : public WindowSystem {
public:
    explicit FakeWindows(const Clock& clock) : clock_(clock) {}

    std::vector<TopLevelWindow> top_level_windows() const override {
        std::vector<TopLevelWindow> out;
        for (const FakeWindow& w : windows)
            if (exists(w)) out.push_back({w.handle, w.class_name, w.process_id});
        return out;
    }
    std::string process_exe(std::uint32_t process_id) const override {
        for (const FakeWindow& w : windows)
            if (w.process_id == process_id) return w.exe;
        return {};
    }
    bool is_visible(WindowHandle window) const override {
        const FakeWindow* w = find(window);
        return w && w->visible(clock_.now());
    }
    bool responds(WindowHandle window) const override {
        const FakeWindow* w = find(window);
        return w && w->responds(clock_.now());
    }
    bool reveal(WindowHandle window, bool foreground) override {
        reveals.push_back({window, foreground});
        return is_visible(window);
    }

    std::deque<FakeWindow> windows;  // references stay valid as windows are added
    std::vector<RevealCall> reveals;

private:
    bool exists(const FakeWindow& w) const { return clock_.now() >= w.appears_at && clock_.now() < w.gone_at; }
    const FakeWindow* find(WindowHandle window) const {
        for (const FakeWindow& w : windows)
            if (w.handle == window && exists(w)) return &w;
        return nullptr;
    }
    const Clock& clock_;
};

struct LaunchCall {
    std::string exe;
    std::string working_dir;
};

class FakeLauncher : public ProcessLauncher {
public:
    bool shell_open(const std::string& exe, const std::string& working_dir) override {
        launches.push_back({exe, working_dir});
        if (on_launch) on_launch(exe);
        return starts;
    }
    bool starts = true;
    std::function<void(const std::string&)> on_launch;
    std::vector<LaunchCall> launches;
};

// Every call made on any application object, in order.
struct AppLog {
    std::vector<std::string> calls;
    bool fail_visible = false;
    bool fail_front = false;
    bool fail_file = false;           // the file call is refused (it never reaches the script engine)
    bool file_script_throws = false;  // the script runs and throws inside Photoshop
    bool fail_text = false;
    // Until this time Photoshop turns every call away as busy ("retry
    // later"), as one that is still loading does.
    double busy_until = -NEVER;
    std::function<void()> after_front;
};

// Photoshop's application object as COM delivers its calls: a call turned
// away as busy is retried as the registered retry policy says, on the fake
// clock, and given up as refused when the policy says so.
class FakeApp : public PhotoshopApp {
public:
    FakeApp(std::shared_ptr<AppLog> log, Clock& clock, const BusyRetryPolicy& policy)
        : log_(std::move(log)), clock_(clock), policy_(policy) {}
    void set_visible(bool visible) override {
        reach("Visible");
        log_->calls.push_back(std::string("Visible=") + (visible ? "true" : "false"));
        if (log_->fail_visible) throw std::runtime_error("Visible refused");
    }
    void bring_to_front() override {
        reach("BringToFront");
        log_->calls.push_back("BringToFront");
        if (log_->after_front) log_->after_front();
        if (log_->fail_front) throw std::runtime_error("BringToFront refused");
    }
    void do_javascript_file(const std::string& path) override {
        reach("DoJavaScriptFile");
        log_->calls.push_back("DoJavaScriptFile:" + path);
        if (log_->fail_file) throw CallRefused("DoJavaScriptFile failed: Type mismatch. (0x80020005)");
        if (log_->file_script_throws)
            throw std::runtime_error("DoJavaScriptFile failed: Error 8800: General Photoshop error occurred.");
    }
    void do_javascript(const std::string& script) override {
        reach("DoJavaScript");
        log_->calls.push_back("DoJavaScript:" + script);
        if (log_->fail_text) throw std::runtime_error("DoJavaScript failed: Illegal argument");
    }

private:
    void reach(const std::string& member) {
        while (clock_.now() < log_->busy_until) {
            const int delay = policy_.retry_delay_ms(clock_.now(), true);
            if (delay < 0) {
                log_->calls.push_back(member + " rejected");
                throw CallRefused(member + " failed: Call was rejected by callee. (0x80010001)");
            }
            clock_.sleep(delay / 1000.0);
        }
    }
    std::shared_ptr<AppLog> log_;
    Clock& clock_;
    const BusyRetryPolicy& policy_;
};

class FakeAutomation : public Automation {
public:
    explicit FakeAutomation(Clock& clock) : clock_(clock) {}
    void initialise() override {
        ++initialised;
        if (!init_error.empty()) throw std::runtime_error(init_error);
    }
    void uninitialise() override { ++uninitialised; }
    std::unique_ptr<PhotoshopApp> attach(const std::string& progid) override {
        attaches.push_back(progid);
        const auto it = ready_from.find(progid);
        if (it == ready_from.end() || clock_.now() < it->second) {
            if (attach_throws) throw std::runtime_error("Operation unavailable");
            return nullptr;
        }
        return std::make_unique<FakeApp>(log, clock_, policy);
    }
    void retry_busy_calls_until(double deadline) override {
        policy.retry_until(deadline);
        busy_deadlines.push_back(deadline);
    }

    std::map<std::string, double> ready_from;  // ProgID -> time from which attaching works
    bool attach_throws = false;
    std::string init_error;
    int initialised = 0;
    int uninitialised = 0;
    std::vector<std::string> attaches;
    std::shared_ptr<AppLog> log = std::make_shared<AppLog>();
    BusyRetryPolicy policy;
    std::vector<double> busy_deadlines;

private:
    Clock& clock_;
};

class FakeWatch : public WindowWatchStarter {
public:
    void start(const std::string& exe, std::shared_ptr<StopFlag> stop) override {
        exes.push_back(exe);
        flag = std::move(stop);
    }
    std::vector<std::string> exes;
    std::shared_ptr<StopFlag> flag;
};

struct FakeMachine {
    FakeRegistry registry;
    FakeFiles files;
    FakeClock clock;
    FakeWindows windows{clock};
    FakeLauncher launcher;
    FakeAutomation automation{clock};
    FakeWatch watch;

    WindowsHost host() { return {registry, files, windows, launcher, clock, automation, watch}; }

    // A registered install whose executable exists.
    void install(const std::string& progid, const std::string& exe) {
        const std::string clsid = "{" + progid + "}";
        registry.add_progid(RegistryRoot::local_machine, RegistryView::default_view, progid, clsid,
                            "\"" + exe + "\" /Automation");
        files.files[exe] = "";
    }
    // A Photoshop main window of exe, in a process of its own.
    FakeWindow& window(const std::string& exe) {
        FakeWindow w;
        w.handle = 0x100 + windows.windows.size();
        w.process_id = 4000 + static_cast<std::uint32_t>(windows.windows.size());
        w.exe = exe;
        windows.windows.push_back(w);
        return windows.windows.back();
    }
};

// Status lines as they were reported.
struct StatusLog {
    std::vector<std::string> lines;
    StatusCallback callback() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

}  // namespace bc::test
