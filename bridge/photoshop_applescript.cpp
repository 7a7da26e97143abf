#include "bridge/photoshop_applescript.h"

#include "bridge/bridge_internal.h"
#include "bridge/photoshop_discovery.h"
#include "bridge/photoshop_messages.h"

namespace bc {

std::string _applescript_escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        // AppleScript reads \n and \r in a literal as the line breaks
        // themselves; written so, they keep the script on its lines.
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string _applescript_for(const std::string& app_name, const std::string& runner) {
    const std::string app = "\"" + _applescript_escaped(app_name) + "\"";
    // The runner's path is a POSIX path; a bare file "..." would be read as
    // an HFS path (colons for separators) and name no file.
    return "tell application " + app +
           " to activate\n"
           "with timeout of 86400 seconds\n"
           "tell application " +
           app + " to do javascript (POSIX file \"" + _applescript_escaped(runner) +
           "\")\n"
           "end timeout";
}

std::vector<std::string> _osascript_arguments(const std::string& app_name, const std::string& runner) {
    return {"-e", _applescript_for(app_name, runner)};
}

HostHandoff run_script_macos(const std::vector<std::string>& app_names, CommandRunner& runner_tool,
                             const std::string& runner, const StatusCallback& on_status) {
    if (app_names.empty()) throw HostError(photoshop_message_not_installed_mac());
    std::string last_failure = "Photoshop did not accept the script.";
    for (const std::string& name : app_names) {
        if (on_status) on_status(photoshop_status_opening(name));
        const CommandOutcome outcome = runner_tool.run("osascript", _osascript_arguments(name, runner));
        if (outcome.started && outcome.exit_code == 0) return {name + " (AppleScript)", true, PHOTOSHOP_ACCEPTED};
        if (!_trimmed(outcome.std_err).empty())
            last_failure = _trimmed(outcome.std_err);
        else if (!_trimmed(outcome.std_out).empty())
            last_failure = _trimmed(outcome.std_out);
    }
    throw HostError(photoshop_message_applescript_failed(app_names, last_failure));
}

}  // namespace bc
