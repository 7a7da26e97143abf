// Handing the runner to Photoshop on macOS: the AppleScript text and its
// string escaping, the order of applications tried, the failure text, and a
// stand-in osascript on PATH that records exactly what it was given.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "bridge/bridge_internal.h"
#include "bridge/macos_osascript.h"
#include "bridge/photoshop_applescript.h"
#include "bridge/photoshop_messages.h"

namespace bc {
namespace {

// A path with nothing to escape, so it appears unchanged in the expected script text. Cases about
// escaping bring their own paths.
const std::string RUNNER = "/Users/ana/.larkspan/runtime/Brindlecast_run.jsx";

// The texts go inside a double-quoted AppleScript literal, so quotes and backslashes gain a
// backslash and line breaks turn into the two characters \n or \r. The case of a backslash
// followed by a quote fixes the order of the work. Escaping the quote first and doubling
// backslashes afterwards would give four backslashes and a bare quote, which ends the literal
// early. UTF-8 bytes pass through as they are.
TEST(PhotoshopMacos, AppleScriptStringEscaping) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"/Users/ana/run.jsx", "/Users/ana/run.jsx"},
        {R"(/Users/ana/"Class" 3/run.jsx)", R"(/Users/ana/\"Class\" 3/run.jsx)"},
        {R"(/Users/ana/back\slash/run.jsx)", R"(/Users/ana/back\\slash/run.jsx)"},
        {"/Users/ana/two\nlines\r/run.jsx", R"(/Users/ana/two\nlines\r/run.jsx)"},
        {R"(\")", R"(\\\")"},
        {"/Users/ana/Cl\xC3\xA9mence/run.jsx", "/Users/ana/Cl\xC3\xA9mence/run.jsx"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(_applescript_escaped(c.text), c.escaped) << c.text;
}

// The expected text is compared whole, line breaks included, and has none at the end. The 86400
// seconds are 24 hours; without the timeout block AppleScript stops waiting for a reply after its
// default two minutes, although a long script may still be running.
TEST(PhotoshopMacos, ScriptActivatesThenRunsTheFile) {
    EXPECT_EQ(_applescript_for("Adobe Photoshop 2025", RUNNER),
              "tell application \"Adobe Photoshop 2025\" to activate\n"
              "with timeout of 86400 seconds\n"
              "tell application \"Adobe Photoshop 2025\" to do javascript "
              "(POSIX file \"/Users/ana/.larkspan/runtime/Brindlecast_run.jsx\")\n"
              "end timeout");
    // A path that tries to end the string and add a command stays one string.
    EXPECT_EQ(_osascript_arguments("Adobe \"Photoshop\"", "/tmp/x\" to quit\ndo shell script \"rm -rf ~"),
              (std::vector<std::string>{"-e",
                                        "tell application \"Adobe \\\"Photoshop\\\"\" to activate\n"
                                        "with timeout of 86400 seconds\n"
                                        "tell application \"Adobe \\\"Photoshop\\\"\" to do javascript "
                                        "(POSIX file \"/tmp/x\\\" to quit\\ndo shell script \\\"rm -rf ~\")\n"
                                        "end timeout"}));
}

// Answers each osascript call with the next scripted outcome.
class ScriptedRunner : public CommandRunner {
public:
    explicit ScriptedRunner(std::vector<CommandOutcome> outcomes) : outcomes_(std::move(outcomes)) {}
    // The call is recorded before it is answered, so calls.size() - 1 is the index of this call:
    // the first call makes the size 1 and gets outcome 0. With more calls than outcomes, at()
    // throws and the test fails instead of reading past the end.
    CommandOutcome run(const std::string& program, const std::vector<std::string>& arguments) override {
        programs.push_back(program);
        calls.push_back(arguments);
        return outcomes_.at(calls.size() - 1);
    }
    // Entry i here and entry i of calls belong to the same run.
    std::vector<std::string> programs;
    std::vector<std::vector<std::string>> calls;

private:
    std::vector<CommandOutcome> outcomes_;
};

// The leading true marks a process that did start. The case where osascript cannot be found needs
// false there, so it is spelled out by hand in the table below.
CommandOutcome exited(int code, std::string out = "", std::string err = "") { return {true, code, out, err}; }

// A refusal by the first name must not end the search: exit code 1 moves on to the next name, exit
// code 0 ends the loop and puts that name into the handoff.
TEST(PhotoshopMacos, SecondApplicationThatAcceptsIsNamed) {
    ScriptedRunner runner({exited(1, "", "execution error: Can't get application. (-1728)\n"), exited(0)});
    std::vector<std::string> status;
    const HostHandoff handoff = run_script_macos({"Adobe Photoshop 2025", "Adobe Photoshop 2024"}, runner, RUNNER,
                                                 [&](const std::string& line) { status.push_back(line); });
    EXPECT_EQ(handoff.method, "Adobe Photoshop 2024 (AppleScript)");
    EXPECT_TRUE(handoff.confirmed);
    EXPECT_EQ(handoff.detail, "Photoshop accepted the script.");
    // One status line per name tried, including the one that refused. The three escaped bytes are
    // the UTF-8 ellipsis.
    EXPECT_EQ(status, (std::vector<std::string>{"Opening Adobe Photoshop 2025\xE2\x80\xA6",
                                                "Opening Adobe Photoshop 2024\xE2\x80\xA6"}));
    // The program is given by bare name, not by a full path, and this is what lets FakeOsascript
    // take its place through PATH.
    EXPECT_EQ(runner.programs, (std::vector<std::string>{"osascript", "osascript"}));
    EXPECT_EQ(runner.calls[0], _osascript_arguments("Adobe Photoshop 2025", RUNNER));
    EXPECT_EQ(runner.calls[1], _osascript_arguments("Adobe Photoshop 2024", RUNNER));
}

// The reported text is chosen per call: trimmed error output first, then trimmed normal output. A
// call with neither leaves the text from earlier calls in place, so "first" survives the silent
// exit code 2 that follows it. The general sentence appears when no call said anything.
TEST(PhotoshopMacos, LastFailureTextWhenEveryApplicationRefuses) {
    const struct {
        const char* what;
        std::vector<CommandOutcome> outcomes;
        std::string last;
    } cases[] = {
        {"error output wins", {exited(1, "out", "  err one \n")}, "err one"},
        {"normal output when there is no error output", {exited(1, " out only\n", " \n")}, "out only"},
        {"silent failures keep the earlier text", {exited(1, "", "first"), exited(2, "", "")}, "first"},
        {"nothing said at all", {exited(1), exited(1)}, "Photoshop did not accept the script."},
        {"osascript missing",
         {{false, -1, "", "osascript was not found on this computer."}},
         "osascript was not found on this computer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        // Makes one name per scripted outcome, counting down: i = 0 gives 2025, i = 1 gives 2024.
        // The subtraction is unsigned, so a case with more than six outcomes would wrap to a huge
        // number.
        for (std::size_t i = 0; i < c.outcomes.size(); ++i)
            names.push_back("Adobe Photoshop 202" + std::to_string(5 - i));
        ScriptedRunner runner(c.outcomes);
        try {
            run_script_macos(names, runner, RUNNER);
            // Unlike FAIL, this does not leave the test function, so the call count below and the
            // remaining cases are still checked.
            ADD_FAILURE() << "no error";
        } catch (const HostError& error) {
            EXPECT_EQ(error.what(), photoshop_message_applescript_failed(names, c.last));
        }
        // Each name is tried once, with no repeat and no early stop after a refusal.
        EXPECT_EQ(runner.calls.size(), c.outcomes.size());
    }
}

TEST(PhotoshopMacos, NoApplicationGivesTheMacMessage) {
    // With no outcomes scripted, a single call would already throw from at(), and that is not the
    // message expected here.
    ScriptedRunner runner({});
    try {
        run_script_macos({}, runner, RUNNER);
        ADD_FAILURE() << "no error";
    } catch (const HostError& error) {
        EXPECT_EQ(error.what(), photoshop_message_not_installed_mac());
    }
    EXPECT_TRUE(runner.calls.empty());
}

// Puts a stand-in osascript first on PATH for the life of the object. It
// writes every argument it receives, each followed by a NUL byte, to a log
// file, prints FAKE_OSASCRIPT_ERR to its error output and exits with
// FAKE_OSASCRIPT_EXIT.
class FakeOsascript {
public:
    FakeOsascript() {
        const QString script = dir_.filePath("osascript");
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The redirection truncates the log on each run, so after several calls it holds the
        // arguments of the latest one. An unset exit variable means success.
        file.write(
            "#!/bin/sh\n"
            "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$FAKE_OSASCRIPT_LOG\"\n"
            "[ -n \"$FAKE_OSASCRIPT_ERR\" ] && printf '%s\\n' \"$FAKE_OSASCRIPT_ERR\" >&2\n"
            "exit \"${FAKE_OSASCRIPT_EXIT:-0}\"\n");
        // The script must be complete on disk and no longer open for writing before it is started;
        // some systems refuse to execute a file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Saved before the change, because the destructor puts this value back.
        previous_path_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir_.path()) + ":" + previous_path_);
        qputenv("FAKE_OSASCRIPT_LOG", QFile::encodeName(log_path()));
    }
    // Also clears the two variables that tests set themselves, so a scripted failure does not leak
    // into the next test. The folder is removed after this body, when PATH no longer points to it.
    ~FakeOsascript() {
        qputenv("PATH", previous_path_);
        qunsetenv("FAKE_OSASCRIPT_LOG");
        qunsetenv("FAKE_OSASCRIPT_ERR");
        qunsetenv("FAKE_OSASCRIPT_EXIT");
    }
    QString log_path() const { return dir_.filePath("arguments.log"); }
    std::vector<std::string> received() const {
        QFile file(log_path());
        if (!file.open(QIODevice::ReadOnly)) return {};
        std::vector<std::string> arguments;
        const QByteArray all = file.readAll();
        for (const QByteArray& part : all.split('\0')) arguments.push_back(part.toStdString());
        if (!arguments.empty()) arguments.pop_back();  // after the last NUL
        return arguments;
    }

private:
    QTemporaryDir dir_;
    QByteArray previous_path_;
};

TEST(PhotoshopMacos, OsascriptReceivesExactlyTheArgumentList) {
    FakeOsascript osascript;
    ProcessCommandRunner runner;
    // Quotes, a command substitution, a backslash and a line break in one path. This test starts a
    // real process, so it covers the way from the argument list to the program as well as the
    // escaping.
    const std::string tricky = "/Users/ana/Class \"4B\" $(touch pwned)/back\\slash\nline/Brindlecast_run.jsx";
    const HostHandoff handoff = run_script_macos({"Adobe Photoshop 2025"}, runner, tricky);
    EXPECT_EQ(handoff.method, "Adobe Photoshop 2025 (AppleScript)");
    EXPECT_EQ(osascript.received(), _osascript_arguments("Adobe Photoshop 2025", tricky));
    // If a shell had interpreted the arguments on the way, the substitution would have created
    // this file in the current folder.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("pwned")));
}

TEST(PhotoshopMacos, OsascriptFailureIsReportedWithItsErrorOutput) {
    FakeOsascript osascript;
    qputenv("FAKE_OSASCRIPT_EXIT", "1");
    qputenv("FAKE_OSASCRIPT_ERR", "execution error: Adobe Photoshop 2025 got an error: General Photoshop error (8800)");
    ProcessCommandRunner runner;
    try {
        run_script_macos({"Adobe Photoshop 2025", "Adobe Photoshop CS6"}, runner, RUNNER);
        ADD_FAILURE() << "no error";
    } catch (const HostError& error) {
        EXPECT_EQ(error.what(),
                  photoshop_message_applescript_failed(
                      {"Adobe Photoshop 2025", "Adobe Photoshop CS6"},
                      "execution error: Adobe Photoshop 2025 got an error: General Photoshop error (8800)"));
    }
    // The second name was tried too; it is the last call the log holds.
    EXPECT_EQ(osascript.received(), _osascript_arguments("Adobe Photoshop CS6", RUNNER));
}

}  // namespace
}  // namespace bc
