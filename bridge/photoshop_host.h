#pragma once
// The small platform interfaces the Photoshop handoff is written against.
//
// Everything in this header and in the logic that uses it is plain C++ with
// no Qt, so the same code is compiled for Windows (with the Win32 layer in
// bridge/windows/), for macOS and for Linux, where the tests drive it with
// fakes. Text and paths here are UTF-8 std::string; the Windows layer
// converts at the API boundary.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bc {

// Photoshop could not be found, started or driven. what() is the operator's
// text. The Qt front of the bridge (photoshop_handoff.h) rethrows it as
// PhotoshopError with the same text.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Progress lines for the operator, called on the thread doing the handoff.
using StatusCallback = std::function<void(const std::string&)>;

// What one delivery produced; the Qt front turns it into HandoffResult.
struct HostHandoff {
    std::string method;
    bool confirmed = false;
    std::string detail;
};

// ---- Files ----------------------------------------------------------------

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual bool is_file(const std::string& path) const = 0;
    virtual bool is_dir(const std::string& path) const = 0;
    // Names of the entries directly inside a folder; empty when unreadable.
    virtual std::vector<std::string> entry_names(const std::string& dir) const = 0;
    // The whole file as bytes; throws std::runtime_error naming the file when
    // it cannot be read.
    virtual std::string read_file(const std::string& path) const = 0;
};

// The machine's own files, through std::filesystem (UTF-8 paths).
class LocalFileSystem : public FileSystem {
public:
    bool is_file(const std::string& path) const override;
    bool is_dir(const std::string& path) const override;
    std::vector<std::string> entry_names(const std::string& dir) const override;
    std::string read_file(const std::string& path) const override;
};

// ---- Windows registry -----------------------------------------------------

enum class RegistryRoot { local_machine, current_user };
// The default view, or the 64-bit (KEY_WOW64_64KEY) or 32-bit
// (KEY_WOW64_32KEY) view of the registry.
enum class RegistryView { default_view, view_64, view_32 };

class RegistryReader {
public:
    virtual ~RegistryReader() = default;
    // Names of the subkeys of key, or nothing when the key does not open for
    // reading. Names that cannot be read are left out.
    virtual std::optional<std::vector<std::string>> subkey_names(RegistryRoot root, RegistryView view,
                                                                 const std::string& key) const = 0;
    // The default (unnamed) text value of key, or nothing.
    virtual std::optional<std::string> default_value(RegistryRoot root, RegistryView view,
                                                     const std::string& key) const = 0;
};

// ---- Windows windows and processes ----------------------------------------

using WindowHandle = std::uintptr_t;  // 0 is no window

struct TopLevelWindow {
    WindowHandle handle = 0;
    std::string class_name;
    std::uint32_t process_id = 0;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Every top-level window, hidden ones included, in enumeration order.
    virtual std::vector<TopLevelWindow> top_level_windows() const = 0;
    // The executable a process runs; empty on failure.
    virtual std::string process_exe(std::uint32_t process_id) const = 0;
    virtual bool is_visible(WindowHandle window) const = 0;
    // Whether the window answers a null message within the answer timeout.
    virtual bool responds(WindowHandle window) const = 0;
    // Shows the window without blocking on its thread, in the foreground or
    // without activating it, and returns whether it is visible.
    virtual bool reveal(WindowHandle window, bool foreground) = 0;
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts a program the way a double-click does, with the given working
    // folder; false when it did not start.
    virtual bool shell_open(const std::string& exe, const std::string& working_dir) = 0;
};

// ---- Time and stopping ----------------------------------------------------

class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;  // seconds on a monotonic scale
    virtual void sleep(double seconds) = 0;
};

class SteadyClock : public Clock {
public:
    double now() const override;
    void sleep(double seconds) override;
};

class StopSignal {
public:
    virtual ~StopSignal() = default;
    // Waits up to the given time; true as soon as the signal is set.
    virtual bool wait(double seconds) = 0;
};

// A thread-safe event: set once from any thread, waited on by another.
class StopFlag : public StopSignal {
public:
    StopFlag();
    ~StopFlag() override;
    void set();
    bool is_set() const;
    bool wait(double seconds) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs the window watch for an executable on a thread of its own until the
// flag is set. Nothing waits for that thread, and it must not keep the
// program from exiting.
class WindowWatchStarter {
public:
    virtual ~WindowWatchStarter() = default;
    virtual void start(const std::string& exe, std::shared_ptr<StopFlag> stop) = 0;
};

// ---- Photoshop automation (COM on Windows) --------------------------------

// A call that never reached Photoshop's script engine: Photoshop turned it
// away (busy, no such member, arguments refused) or could not be called.
// A script that ran and failed inside Photoshop is a plain
// std::runtime_error instead.
class CallRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Photoshop's application object. Every call throws CallRefused when the
// call was refused, std::runtime_error with a description of any other
// failure.
class PhotoshopApp {
public:
    virtual ~PhotoshopApp() = default;
    virtual void set_visible(bool visible) = 0;
    virtual void bring_to_front() = 0;
    // Both return when the script has finished running inside Photoshop.
    virtual void do_javascript_file(const std::string& path) = 0;
    virtual void do_javascript(const std::string& script) = 0;
};

// What becomes of a call Photoshop turns away while it is still loading or
// busy ("retry later"): it is tried again every RETRY_DELAY_MS until the
// deadline, then given up. A call turned away for good is given up at once.
class BusyRetryPolicy {
public:
    static constexpr int RETRY_DELAY_MS = 250;
    // Deadline on the scale of Clock::now().
    void retry_until(double deadline) { deadline_ = deadline; }
    double deadline() const { return deadline_; }
    // Milliseconds to wait before the call is tried again, or -1 to give it
    // up.
    int retry_delay_ms(double now, bool retry_later) const;

private:
    double deadline_ = -1.0e300;  // until told otherwise, nothing is retried
};

class Automation {
public:
    virtual ~Automation() = default;
    // Prepares the calling thread for automation; throws std::runtime_error
    // with the reason when no automation client is available.
    virtual void initialise() = 0;
    virtual void uninitialise() = 0;
    // The running instance registered under a ProgID, or nullptr.
    virtual std::unique_ptr<PhotoshopApp> attach(const std::string& progid) = 0;
    // Calls Photoshop turns away as busy are retried until this deadline (on
    // the scale of Clock::now()).
    virtual void retry_busy_calls_until(double deadline) = 0;
};

// Everything a Windows handoff uses, borrowed for the call.
struct WindowsHost {
    RegistryReader& registry;
    FileSystem& files;
    WindowSystem& windows;
    ProcessLauncher& launcher;
    Clock& clock;
    Automation& automation;
    WindowWatchStarter& watch;
};

// ---- Running a program (osascript on macOS) -------------------------------

struct CommandOutcome {
    bool started = false;  // false when the program could not be run at all
    int exit_code = -1;
    std::string std_out;
    std::string std_err;
};

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Runs program with exactly these arguments, no shell in between, and
    // waits for it to finish.
    virtual CommandOutcome run(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

}  // namespace bc
