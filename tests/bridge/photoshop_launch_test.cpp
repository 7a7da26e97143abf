// Starting, attaching to and driving Photoshop on Windows, against a scripted
// machine: the order of installs, the attach polling with its silent-poll
// count and deadline, the messages, the script delivery and the window watch.
#include "bridge/photoshop_launch.h"

#include <thread>

#include <gtest/gtest.h>

#include "bridge/bridge_internal.h"
#include "bridge/photoshop_messages.h"
#include "tests/bridge/photoshop_fakes.h"

namespace bc {
namespace {

using test::FakeMachine;
using test::FakeWindow;
using test::StatusLog;

// The paths are raw strings, so each backslash stands for itself. The tests pass the same
// constants as registry commands, window executables and expected results, so spelling differences
// are introduced only where a test is about them.
const std::string PS2025 = R"(C:\Program Files\Adobe\Adobe Photoshop 2025\Photoshop.exe)";
const std::string PS2024 = R"(C:\Program Files\Adobe\Adobe Photoshop 2024\Photoshop.exe)";
const std::string CS6 = R"(C:\Program Files\Adobe\Adobe Photoshop CS6 (64 Bit)\Photoshop.exe)";
const std::string P190 = "Photoshop.Application.190";
const std::string P180 = "Photoshop.Application.180";
const std::string P60 = "Photoshop.Application.60";
// Written as escaped UTF-8 bytes, so the comparison with the status line does not depend on the
// encoding the compiler assumes for the source.
const std::string ELLIPSIS = "\xE2\x80\xA6";

// Gives a window script that answers false at any time. Used for visible it makes a window stay
// hidden, and used for responds it makes it silent.
auto never() {
    return [](double) { return false; };
}

// The expected texts are spelled out as literals rather than built from the code under test, so a
// changed word or line break fails here. Other tests may then call the message functions for their
// expectations. The opening status takes the full name ("Photoshop 2025"), while the building
// status takes the bare label ("CS6") and adds "Photoshop" itself.
TEST(PhotoshopLaunch, MessagesWordForWord) {
    const struct {
        std::string actual;
        std::string expected;
    } cases[] = {
        {photoshop_message_unreachable("Class not registered"),
         "Could not reach Adobe Photoshop on this PC.\n\nInstall Photoshop (CS6 or later), open it once, then try "
         "Build again.\n\nDetail: Class not registered"},
        {photoshop_message_not_installed_pc(),
         "Brindlecast could not find Photoshop on this PC.\n\nInstall Photoshop CS6 or later, open it once from the "
         "Start menu, then click Build in Photoshop again."},
        {photoshop_message_not_responding(),
         "Photoshop is open but not responding, so its window stays hidden.\n\nClose Photoshop. If you cannot see "
         "its window, open Task Manager and end Photoshop.exe. Then open Photoshop from the Start menu and wait until "
         "its window is on screen. Click Build in Photoshop again."},
        {photoshop_message_no_window({"2025", "CS6"}, true),
         "Brindlecast could not open a Photoshop window.\n\nIt tried 2025, CS6. One of them was open but not "
         "responding.\n\nOpen the Photoshop you use from the Start menu and wait until its window is on screen. "
         "Then click Build in Photoshop again."},
        {photoshop_message_no_window({"2024"}, false),
         "Brindlecast could not open a Photoshop window.\n\nIt tried 2024.\n\nOpen the Photoshop you use from the "
         "Start menu and wait until its window is on screen. Then click Build in Photoshop again."},
        {photoshop_message_not_installed_mac(),
         "Brindlecast could not find Photoshop on this Mac.\n\nInstall Photoshop CS6 or later in /Applications, open "
         "it once, then click Build in Photoshop again."},
        {photoshop_message_applescript_failed({"Adobe Photoshop 2025", "Adobe Photoshop 2024"}, "boom"),
         "Could not drive Photoshop via AppleScript.\n\nTried Adobe Photoshop 2025, Adobe Photoshop 2024.\n\nboom"},
        {photoshop_message_unsupported_system(), "Photoshop automation is only available on Windows and macOS."},
        {photoshop_status_opening("Photoshop 2025"), "Opening Photoshop 2025" + ELLIPSIS},
        {photoshop_status_building("CS6"),
         "Photoshop CS6 is open and building the composite.\n\nIts window should be in front. This message closes "
         "when the build finishes."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// The function moves open installs ahead of closed ones without sorting either group, so the
// caller's order decides within a group. With CS6 and 2024 open, listed in that order, the result
// is 180, 60, 190: the order of the open list has no influence.
TEST(PhotoshopLaunch, PreferOpenPutsOpenInstallsFirst) {
    // The list is already newest first, as the function expects to receive it. CS6 carries 0 as
    // its year and therefore stands last.
    const std::vector<PhotoshopInstall> installs = {{2025, P190, PS2025}, {2024, P180, PS2024}, {0, P60, CS6}};
    const struct {
        std::vector<std::string> open;
        std::vector<std::string> order;
    } cases[] = {
        {{}, {P190, P180, P60}},
        {{PS2024}, {P180, P190, P60}},
        // Compared without regard to case, / and \ the same.
        {{"c:/program files/adobe/adobe photoshop cs6 (64 bit)/PHOTOSHOP.EXE"}, {P60, P190, P180}},
        // Each group keeps the newest-first order.
        {{CS6, PS2024}, {P180, P60, P190}},
        {{R"(C:\Elsewhere\Photoshop.exe)"}, {P190, P180, P60}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> order;
        for (const PhotoshopInstall& install : _prefer_open(installs, c.open)) order.push_back(install.progid);
        EXPECT_EQ(order, c.order);
    }
}

// Two comparisons with different strictness meet here: the class name must match exactly, so
// "photoshop" is passed over, while the executable path matches across case and slash direction.
// Visibility plays no part in the choice, because the attempt and the watch both need to find a
// hidden window.
TEST(PhotoshopLaunch, MainWindowIsTheFirstPhotoshopClassWindowOfTheExecutable) {
    FakeMachine m;
    m.window(PS2025).class_name = "PhotoshopSplash";
    m.window(PS2025).class_name = "photoshop";
    m.window(PS2024);  // another install's window
    // This is the fourth window added, with handle 0x103. It must win over the visible fifth one,
    // which shows that the first match is taken even when it is hidden.
    FakeWindow& hidden = m.window("c:/program files/adobe/adobe photoshop 2025/PHOTOSHOP.EXE");
    hidden.visible = never();
    m.window(PS2025);
    EXPECT_EQ(_main_window_for_exe(m.windows, PS2025), hidden.handle);
    EXPECT_EQ(_main_window_for_exe(m.windows, CS6), 0u);

    FakeMachine unknown_process;
    // An empty executable means the owner is unknown. Two empty paths must not count as equal, or
    // an unreadable process would pass for the wanted install.
    unknown_process.window("");  // the process's executable cannot be read
    EXPECT_EQ(_main_window_for_exe(unknown_process.windows, ""), 0u);
}

// The three conditions become true one after the other: the window exists after 3 seconds, is
// visible after 4 and can be attached after 5. The attempt has to keep polling through each stage,
// and may succeed only after the last.
TEST(PhotoshopLaunch, ClosedInstallIsStartedAndAttachedOnceItsWindowIsUp) {
    FakeMachine m;
    m.install(P190, PS2025);
    const double start = m.clock.time;
    // The window is added from inside the launch call, so none exists when the attempt looks first
    // and it has to start the program. The inner lambda copies start because it is stored in the
    // window and called later, during polling.
    m.launcher.on_launch = [&](const std::string& exe) {
        FakeWindow& w = m.window(exe);
        w.appears_at = start + 3.0;
        w.visible = [start](double t) { return t >= start + 4.0; };
    };
    m.automation.ready_from[P190] = start + 5.0;
    StatusLog status;
    WindowsHost host = m.host();
    const PhotoshopAttempt attempt = _attempt_photoshop(host, P190, PS2025, "2025", status.callback());

    ASSERT_NE(attempt.app, nullptr);
    EXPECT_FALSE(attempt.unresponsive);
    ASSERT_EQ(m.launcher.launches.size(), 1u);
    EXPECT_EQ(m.launcher.launches[0].exe, PS2025);
    EXPECT_EQ(m.launcher.launches[0].working_dir, R"(C:\Program Files\Adobe\Adobe Photoshop 2025)");
    EXPECT_GE(m.clock.time - start, 5.0);
    // Readiness is noticed at the next poll, so success may come up to one interval late. The
    // small extra term absorbs rounding from the repeated additions to the clock.
    EXPECT_LT(m.clock.time - start, 5.0 + PHOTOSHOP_POLL_INTERVAL_S + 1e-9);
    // Both calls appear once, although the attempt polled many times: the application is shown and
    // brought to the front after attaching, not during the wait.
    EXPECT_EQ(m.automation.log->calls, (std::vector<std::string>{"Visible=true", "BringToFront"}));
    EXPECT_EQ(status.lines, (std::vector<std::string>{photoshop_status_opening("Photoshop 2025"),
                                                      photoshop_status_building("2025")}));
    ASSERT_FALSE(m.windows.reveals.empty());
    EXPECT_TRUE(m.windows.reveals.back().foreground);
}

// A refused start ends the attempt before any polling: the clock has not moved and no attachment
// was tried. It is not reported as unresponsive, since that result is for a window that exists and
// stays silent. The empty status callback must be accepted too.
TEST(PhotoshopLaunch, InstallThatDoesNotStartFailsAtOnce) {
    FakeMachine m;
    m.launcher.starts = false;
    const double start = m.clock.time;
    WindowsHost host = m.host();
    const PhotoshopAttempt attempt = _attempt_photoshop(host, P190, PS2025, "2025", {});
    EXPECT_EQ(attempt.app, nullptr);
    EXPECT_FALSE(attempt.unresponsive);
    EXPECT_EQ(m.clock.time, start);
    EXPECT_TRUE(m.automation.attaches.empty());
}

// How an attempt on an install with a window that already exists ends, and
// when, by the way that window behaves.
TEST(PhotoshopLaunch, AttemptOutcomesByWindowBehaviour) {
    // A poll counts as silent when the window is both hidden and not answering. Polls fall at 0,
    // I, 2I and so on, so six silent ones in a row end at 5 * I. When only the odd polls are
    // silent they fall at 1, 3, 5, 7, 9 and 11, which gives 11 * I; a count that restarted after a
    // visible poll would run on to the deadline instead.
    const double I = PHOTOSHOP_POLL_INTERVAL_S;
    const struct {
        const char* what;
        std::function<bool(double)> visible;
        std::function<bool(double)> responds;
        // In the first and third case attaching would work, yet the attempt must fail, because a
        // hidden window is not accepted however ready the application object is.
        bool can_attach;
        bool attached;
        bool unresponsive;
        // A value of -1 marks the cases that end at the attach deadline, which are checked against
        // a range instead of an exact time.
        double elapsed;  // seconds on the fake clock
    } cases[] = {
        {"hung from the start: given up at the 6th silent poll", never(), never(), true, false, true, 5 * I},
        // Hidden-and-silent every other poll, visible but refusing the
        // attachment in between: the silent polls add up over the attempt.
        {"silent every other poll", [I](double t) { return static_cast<long>(std::lround(t / I)) % 2 == 0; }, never(),
         false, false, true, 11 * I},
        {"hidden but answering (still starting) until the deadline", never(), [](double) { return true; }, true, false,
         false, -1},
        {"visible but never attachable until the deadline", [](double) { return true; }, never(), false, false, false,
         -1},
        {"visible and attachable at once", [](double) { return true; }, never(), true, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine m;
        // Starting at zero makes the time divided by the interval equal to the poll number, which
        // the alternating case relies on. Its rounding removes the small errors that repeated
        // sleeping adds.
        m.clock.time = 0;
        FakeWindow& w = m.window(PS2025);
        w.visible = c.visible;
        w.responds = c.responds;
        // Without an entry for the ProgID the fake returns no application at any time, so the
        // attachment is refused for the whole attempt.
        if (c.can_attach) m.automation.ready_from[P190] = 0;
        WindowsHost host = m.host();
        const PhotoshopAttempt attempt = _attempt_photoshop(host, P190, PS2025, "2025", {});
        EXPECT_EQ(attempt.app != nullptr, c.attached);
        EXPECT_EQ(attempt.unresponsive, c.unresponsive);
        // An existing window, even a hung one, means the program is running, so it must not be
        // started a second time.
        EXPECT_TRUE(m.launcher.launches.empty());
        if (c.elapsed >= 0) {
            EXPECT_NEAR(m.clock.time, c.elapsed, 1e-9);
        } else {
            EXPECT_GE(m.clock.time, PHOTOSHOP_ATTACH_DEADLINE_S);
            EXPECT_LT(m.clock.time, PHOTOSHOP_ATTACH_DEADLINE_S + I + 1e-9);
        }
    }
}

// The launcher reports success but no window is ever added. The program is started once and not
// again while polling, and a missing window does not count as a silent one, so unresponsive stays
// false.
TEST(PhotoshopLaunch, StartedInstallThatNeverShowsAWindowFailsAtTheDeadline) {
    FakeMachine m;
    const double start = m.clock.time;
    WindowsHost host = m.host();
    const PhotoshopAttempt attempt = _attempt_photoshop(host, P190, PS2025, "2025", {});
    EXPECT_EQ(attempt.app, nullptr);
    EXPECT_FALSE(attempt.unresponsive);
    EXPECT_EQ(m.launcher.launches.size(), 1u);
    EXPECT_GE(m.clock.time - start, PHOTOSHOP_ATTACH_DEADLINE_S);
}

TEST(PhotoshopLaunch, AttachFailuresAndRefusedFrontCallsAreTolerated) {
    FakeMachine m;
    m.window(PS2025);
    // Until the ready time the fake throws instead of returning null. The attempt has to treat
    // both as "not yet" and poll again, which the attach count above one confirms.
    m.automation.attach_throws = true;
    m.automation.ready_from[P190] = m.clock.time + 1.0;
    m.automation.log->fail_visible = true;
    m.automation.log->fail_front = true;
    WindowsHost host = m.host();
    const PhotoshopAttempt attempt = _attempt_photoshop(host, P190, PS2025, "2025", {});
    ASSERT_NE(attempt.app, nullptr);
    EXPECT_GT(m.automation.attaches.size(), 1u);
    // The fake logs a call before it throws, so this list shows that a refused Visible does not
    // skip BringToFront. Neither refusal costs the attempt its application object.
    EXPECT_EQ(m.automation.log->calls, (std::vector<std::string>{"Visible=true", "BringToFront"}));
}

// The window is looked up once more after the front calls. If it has gone, the attempt gives up
// the application object it already holds, and the building status is never reported.
TEST(PhotoshopLaunch, WindowLostAfterAttachingFailsTheAttempt) {
    FakeMachine m;
    FakeWindow& w = m.window(PS2025);
    m.automation.ready_from[P190] = 0;
    // A window exists only while the time is below gone_at, so setting it to the current time
    // removes the window at once, with no sleep needed. The reference w is still valid here
    // because the windows are kept in a deque.
    m.automation.log->after_front = [&] { w.gone_at = m.clock.time; };
    StatusLog status;
    WindowsHost host = m.host();
    const PhotoshopAttempt attempt = _attempt_photoshop(host, P190, PS2025, "2025", status.callback());
    EXPECT_EQ(attempt.app, nullptr);
    EXPECT_FALSE(attempt.unresponsive);
    EXPECT_EQ(status.lines, (std::vector<std::string>{photoshop_status_opening("Photoshop 2025")}));
}

// Both installs could be attached, so only the visible 2024 window decides. The newer 2025 would
// have to be started first, and the empty launch list proves that it was not touched.
TEST(PhotoshopLaunch, OpenAnsweringInstallIsUsedBeforeANewerClosedOne) {
    FakeMachine m;
    m.install(P190, PS2025);
    m.install(P180, PS2024);
    m.window(PS2024);
    m.automation.ready_from[P180] = 0;
    m.automation.ready_from[P190] = 0;
    StatusLog status;
    WindowsHost host = m.host();
    const PhotoshopConnection connection = _connect_windows_photoshop(host, status.callback());
    EXPECT_EQ(connection.progid, P180);
    EXPECT_EQ(connection.exe, PS2024);
    EXPECT_TRUE(m.launcher.launches.empty());
    EXPECT_EQ(status.lines, (std::vector<std::string>{photoshop_status_opening("Photoshop 2024"),
                                                      photoshop_status_building("2024")}));
}

TEST(PhotoshopLaunch, NextInstallIsTriedAfterAFailedAttempt) {
    FakeMachine m;
    m.install(P190, PS2025);  // does not start
    m.install(P60, CS6);      // open, but hidden while it answers: not open, still usable later
    FakeWindow& w = m.window(CS6);
    const double start = m.clock.time;
    // CS6 is hidden when the order is decided, so 2025 keeps its place in front. When its turn
    // comes it is waited for until 2 seconds have passed, as in any other attempt.
    w.visible = [start](double t) { return t >= start + 2.0; };
    m.automation.ready_from[P60] = 0;
    m.launcher.starts = false;
    StatusLog status;
    WindowsHost host = m.host();
    const PhotoshopConnection connection = _connect_windows_photoshop(host, status.callback());
    EXPECT_EQ(connection.progid, P60);
    // Only 2025 was started. The launcher refuses every start, so CS6 could succeed only by way of
    // the window it already had.
    ASSERT_EQ(m.launcher.launches.size(), 1u);
    EXPECT_EQ(m.launcher.launches[0].exe, PS2025);
    EXPECT_EQ(status.lines,
              (std::vector<std::string>{photoshop_status_opening("Photoshop 2025"),
                                        photoshop_status_opening("Photoshop CS6"), photoshop_status_building("CS6")}));
}

// The "not responding" text is expected when the sole install hangs. With several installs the
// message lists their labels in the order they were tried, and one hung install among them is
// enough to add the sentence about it.
TEST(PhotoshopLaunch, ConnectFailureMessages) {
    const struct {
        const char* what;
        std::function<void(FakeMachine&)> setup;
        std::string message;
    } cases[] = {
        {"nothing registered", [](FakeMachine&) {}, photoshop_message_not_installed_pc()},
        {"the only install hung",
         [](FakeMachine& m) {
             m.install(P190, PS2025);
             FakeWindow& w = m.window(PS2025);
             w.visible = never();
             w.responds = never();
         },
         photoshop_message_not_responding()},
        {"the only install never shows a window", [](FakeMachine& m) { m.install(P60, CS6); },
         photoshop_message_no_window({"CS6"}, false)},
        {"one hung, one that never shows a window",
         [](FakeMachine& m) {
             m.install(P190, PS2025);
             m.install(P180, PS2024);
             // This window is hidden and silent, so 2024 does not count as open and is tried
             // second. That is why the message names 2025 before 2024.
             FakeWindow& w = m.window(PS2024);
             w.visible = never();
             w.responds = never();
         },
         photoshop_message_no_window({"2025", "2024"}, true)},
        {"two that do not start",
         [](FakeMachine& m) {
             m.install(P190, PS2025);
             m.install(P60, CS6);
             m.launcher.starts = false;
         },
         photoshop_message_no_window({"2025", "CS6"}, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine m;
        c.setup(m);
        WindowsHost host = m.host();
        try {
            _connect_windows_photoshop(host, {});
            ADD_FAILURE() << "no error";
        } catch (const HostError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// A machine with Photoshop 2024 open and answering, and a runner file.
FakeMachine& ready_machine(FakeMachine& m) {
    // Two independent entries are needed: the registration lets the install be found, and the
    // window makes it count as open. With attaching possible from time 0 and the clock starting at
    // 100, a connection needs no wait.
    m.install(P180, PS2024);
    m.window(PS2024);
    m.automation.ready_from[P180] = 0;
    // This path must stay identical to RUNNER, declared below: one case erases the file by that
    // name, and the fallback reads its content from there.
    m.files.files[R"(C:\Users\ana\.larkspan\runtime\Brindlecast_run.jsx)"] = "#target photoshop\nvar JOB = {};\n";
    return m;
}
const std::string RUNNER = R"(C:\Users\ana\.larkspan\runtime\Brindlecast_run.jsx)";

// Follows one handoff from start to end: COM is opened, the install connected, the window watch
// started, the script file delivered, and then the watch stopped and COM closed.
TEST(PhotoshopLaunch, RunScriptDeliversTheFileAndWatchesTheWindow) {
    FakeMachine m;
    ready_machine(m);
    StatusLog status;
    WindowsHost host = m.host();
    const HostHandoff handoff = run_script_windows(host, RUNNER, status.callback());
    EXPECT_EQ(handoff.method, "Photoshop (Photoshop.Application.180)");
    EXPECT_TRUE(handoff.confirmed);
    EXPECT_EQ(handoff.detail, "Photoshop accepted the script.");
    EXPECT_EQ(m.automation.log->calls,
              (std::vector<std::string>{"Visible=true", "BringToFront", "DoJavaScriptFile:" + RUNNER}));
    EXPECT_EQ(m.watch.exes, std::vector<std::string>{PS2024});
    ASSERT_NE(m.watch.flag, nullptr);
    // The fake watch runs no thread and merely keeps the shared flag, so the test can see after
    // the return that the handoff told the watch to stop.
    EXPECT_TRUE(m.watch.flag->is_set());
    EXPECT_EQ(m.automation.initialised, 1);
    EXPECT_EQ(m.automation.uninitialised, 1);
    EXPECT_EQ(status.lines.size(), 2u);
}

// A refused file call never reached the script engine, so sending the script again as text cannot
// run it twice. The text is the content of the runner file, and the result is reported as
// confirmed in the same way.
TEST(PhotoshopLaunch, RunScriptFallsBackToTheScriptText) {
    FakeMachine m;
    ready_machine(m);
    m.automation.log->fail_file = true;
    WindowsHost host = m.host();
    const HostHandoff handoff = run_script_windows(host, RUNNER, {});
    EXPECT_TRUE(handoff.confirmed);
    EXPECT_EQ(handoff.method, "Photoshop (Photoshop.Application.180)");
    EXPECT_EQ(m.automation.log->calls.back(), "DoJavaScript:#target photoshop\nvar JOB = {};\n");
}

TEST(PhotoshopLaunch, BusyCallsAreRetriedUntilTheDeadlineOnly) {
    BusyRetryPolicy policy;
    EXPECT_EQ(policy.retry_delay_ms(100.0, true), -1) << "nothing is retried before a deadline is set";
    policy.retry_until(110.0);
    // At 109.9 about 100 ms remain, but the nearest double lies slightly above 109.9, so the
    // difference falls just short of 100 ms and is cut to 99. The deadline itself is already too
    // late: at 110.0 the answer is -1.
    const struct {
        double now;
        bool retry_later;
        int delay;
    } cases[] = {
        {100.0, true, BusyRetryPolicy::RETRY_DELAY_MS},
        {109.9, true, 99},  // never waits past the deadline
        {110.0, true, -1},
        {120.0, true, -1},
        {100.0, false, -1},  // turned away for good: given up at once
    };
    for (const auto& c : cases)
        EXPECT_EQ(policy.retry_delay_ms(c.now, c.retry_later), c.delay) << c.now << " " << c.retry_later;
}

TEST(PhotoshopLaunch, APhotoshopStillLoadingIsWaitedForWithinTheAttempt) {
    // Open and attachable, but turning every call away as busy for the
    // first 8 seconds of the attempt.
    FakeMachine m;
    ready_machine(m);
    const double start = m.clock.time;
    // The first call, Visible, absorbs the whole wait, since the fake application sleeps for as
    // long as the policy allows a retry. The later calls then go through at once.
    m.automation.log->busy_until = start + 8.0;
    WindowsHost host = m.host();
    const HostHandoff handoff = run_script_windows(host, RUNNER, {});
    EXPECT_TRUE(handoff.confirmed);
    // One deadline is set, counted from the start of the attempt. Retried calls therefore share
    // the time of the attach polling and do not get a fresh allowance each.
    EXPECT_EQ(m.automation.busy_deadlines, std::vector<double>{start + PHOTOSHOP_ATTACH_DEADLINE_S});
    EXPECT_EQ(m.automation.log->calls,
              (std::vector<std::string>{"Visible=true", "BringToFront", "DoJavaScriptFile:" + RUNNER}));
    EXPECT_GE(m.clock.time, start + 8.0);

    // Still busy when the attempt's time is up: the call is given up, and
    // the text call after it too.
    FakeMachine late;
    ready_machine(late);
    const double late_start = late.clock.time;
    // The busy period has to outlast the attach deadline, or the calls would succeed in the end as
    // in the first half.
    late.automation.log->busy_until = late_start + 60.0;
    WindowsHost late_host = late.host();
    try {
        run_script_windows(late_host, RUNNER, {});
        ADD_FAILURE() << "no error";
    } catch (const HostError& error) {
        // The error of the last call is reported. The refused file call only led to the text call,
        // so its own message is dropped.
        EXPECT_EQ(error.what(),
                  photoshop_message_unreachable("DoJavaScript failed: Call was rejected by callee. (0x80010001)"));
    }
    // Visible uses up the time until the deadline, and the following calls are rejected at their
    // first try. The two front calls are tolerated failures, which is why the script calls are
    // still attempted.
    EXPECT_EQ(late.automation.log->calls,
              (std::vector<std::string>{"Visible rejected", "BringToFront rejected", "DoJavaScriptFile rejected",
                                        "DoJavaScript rejected"}));
    EXPECT_LE(late.clock.time, late_start + PHOTOSHOP_ATTACH_DEADLINE_S + 0.5);
}

// This error is not a CallRefused, which means the script had started and may have changed
// something already. Falling back to the text would run it a second time, so the log must end with
// the file call.
TEST(PhotoshopLaunch, AScriptThatFailsInsidePhotoshopIsNotRunAgain) {
    FakeMachine m;
    ready_machine(m);
    m.automation.log->file_script_throws = true;
    WindowsHost host = m.host();
    try {
        run_script_windows(host, RUNNER, {});
        ADD_FAILURE() << "no error";
    } catch (const HostError& error) {
        EXPECT_EQ(error.what(), photoshop_message_unreachable(
                                    "DoJavaScriptFile failed: Error 8800: General Photoshop error occurred."));
    }
    EXPECT_EQ(m.automation.log->calls,
              (std::vector<std::string>{"Visible=true", "BringToFront", "DoJavaScriptFile:" + RUNNER}));
}

TEST(PhotoshopLaunch, RunScriptFailures) {
    const struct {
        const char* what;
        std::function<void(FakeMachine&)> setup;
        std::string message;
        // Tells whether the failure comes after the connection was made. Failures of COM, of the
        // registry or of finding an install happen earlier, when no watch has been started.
        bool watched;
    } cases[] = {
        {"no automation client", [](FakeMachine& m) { m.automation.init_error = "CoInitializeEx failed (0x80004005)"; },
         photoshop_message_unreachable("CoInitializeEx failed (0x80004005)"), false},
        {"both script calls fail",
         [](FakeMachine& m) {
             m.automation.log->fail_file = true;
             m.automation.log->fail_text = true;
         },
         photoshop_message_unreachable("DoJavaScript failed: Illegal argument"), true},
        {"file call fails and the runner cannot be read",
         [](FakeMachine& m) {
             m.automation.log->fail_file = true;
             // The missing file does not disturb the file call, which the fake refuses on its own
             // account. It is noticed when the fallback reads the text, so the read error becomes
             // the detail.
             m.files.files.erase(RUNNER);
         },
         photoshop_message_unreachable("Could not read " + RUNNER), true},
        {"a handoff message passes through unchanged", [](FakeMachine& m) { m.registry = test::FakeRegistry(); },
         photoshop_message_not_installed_pc(), false},
        {"any other failure",
         [](FakeMachine& m) {
             m.registry.throw_on_list = true;
             m.registry.throw_on_list_text = "registry unavailable";
         },
         photoshop_message_unreachable("registry unavailable"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine m;
        ready_machine(m);
        // The setup runs after the working machine is built, so each case breaks one part of a
        // handoff that would otherwise succeed.
        c.setup(m);
        WindowsHost host = m.host();
        try {
            run_script_windows(host, RUNNER, {});
            ADD_FAILURE() << "no error";
        } catch (const HostError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        // COM is closed again whenever it was opened, and a started watch
        // is always told to stop.
        EXPECT_EQ(m.automation.uninitialised, m.automation.init_error.empty() ? 1 : 0);
        EXPECT_EQ(m.watch.flag != nullptr, c.watched);
        if (m.watch.flag) EXPECT_TRUE(m.watch.flag->is_set());
    }
}

// Stops after a given number of waits, recording each wait's length.
class CountedStop : public StopSignal {
public:
    explicit CountedStop(int polls) : polls_(polls) {}
    bool wait(double seconds) override {
        waits.push_back(seconds);
        // The current wait is recorded before the comparison, so with 5 polls the first five waits
        // return false and the sixth returns true.
        return static_cast<int>(waits.size()) > polls_;
    }
    std::vector<double> waits;

private:
    int polls_;
};

TEST(PhotoshopLaunch, WindowWatchRevealsAHiddenWindowInFrontOnlyTheFirstTime) {
    FakeMachine m;
    m.clock.time = 0;
    FakeWindow& w = m.window(PS2025);
    // Hidden at the first, third and fourth check, visible at the second;
    // the fifth finds no window.
    int check = 0;
    w.visible = [&check](double) { return check == 2; };
    // The clock equals the check number in this test, so the window still exists at check 4 and is
    // missing from check 5 on.
    w.gone_at = 5;
    m.window(PS2024).visible = never();  // another install's window is left alone
    class TickingStop : public CountedStop {
    public:
        TickingStop(int polls, int& check, test::FakeClock& clock) : CountedStop(polls), check_(check), clock_(clock) {}
        bool wait(double seconds) override {
            // The number is raised before the watch looks at the window, so the visibility script
            // sees the check that is about to happen. This fits a watch that waits first and
            // checks afterwards.
            ++check_;
            clock_.time = check_;
            return CountedStop::wait(seconds);
        }

    private:
        int& check_;
        test::FakeClock& clock_;
    } stop(5, check, m.clock);
    _window_watch(m.windows, PS2025, stop);

    // Checks 1, 3 and 4 find the window hidden and reveal it, 2 finds it visible and 5 finds
    // nothing. The fake reveal does not make it visible, so the first try alone uses up the move
    // to the foreground; later ones must not take the focus from the user again.
    ASSERT_EQ(m.windows.reveals.size(), 3u);
    for (const test::RevealCall& call : m.windows.reveals) EXPECT_EQ(call.window, w.handle);
    EXPECT_TRUE(m.windows.reveals[0].foreground);
    EXPECT_FALSE(m.windows.reveals[1].foreground);
    EXPECT_FALSE(m.windows.reveals[2].foreground);
    // Five waits lead to a check and the sixth ends the loop. A missing window at check 5 does not
    // end the watch.
    EXPECT_EQ(stop.waits, std::vector<double>(6, PHOTOSHOP_POLL_INTERVAL_S));
}

TEST(PhotoshopLaunch, StopFlagWakesAWaitingThread) {
    StopFlag flag;
    EXPECT_FALSE(flag.wait(0.01));
    bool woke = false;
    // The flag may be set before or after the thread begins to wait, and both orders must give
    // true. The long limit separates being woken from timing out. The plain bool is read only
    // after join, which orders it after the thread's write.
    std::thread waiter([&] { woke = flag.wait(120.0); });
    flag.set();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_TRUE(flag.is_set());
    // The flag stays set after it has woken a thread, so a later wait returns true even with no
    // time to wait.
    EXPECT_TRUE(flag.wait(0));
}

}  // namespace
}  // namespace bc
