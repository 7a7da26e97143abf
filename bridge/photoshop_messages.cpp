/*
 * Builds the texts the operator reads during the Photoshop handoff, as plain functions from their
 * arguments to a finished string. Nothing changes between calls, and the caller decides whether a
 * text is thrown as an error or reported as progress. Blank lines inside the longer texts set the
 * problem apart from the steps to take and the detail.
 */
#include "bridge/photoshop_messages.h"

namespace bc {

namespace {

const std::string ELLIPSIS = "\xE2\x80\xA6";  // U+2026

// The separator goes in front of every part but the first, so a single part comes out bare and an
// empty list gives an empty string.
std::string _joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string photoshop_message_unreachable(const std::string& detail) {
    return "Could not reach Adobe Photoshop on this PC.\n\n"
           "Install Photoshop (CS6 or later), open it once, then try Build again.\n\n"
           "Detail: " +
           detail;
}

std::string photoshop_message_not_installed_pc() {
    return "Brindlecast could not find Photoshop on this PC.\n\n"
           "Install Photoshop CS6 or later, open it once from the Start menu, then click Build in Photoshop again.";
}

std::string photoshop_message_not_responding() {
    return "Photoshop is open but not responding, so its window stays hidden.\n\n"
           "Close Photoshop. If you cannot see its window, open Task Manager and end Photoshop.exe. "
           "Then open Photoshop from the Start menu and wait until its window is on screen. "
           "Click Build in Photoshop again.";
}

// Expects at least one label, which _connect_windows_photoshop ensures by throwing earlier when
// nothing is installed. Labels "A" and "B" with the flag set give "It tried A, B. One of them was
// open but not responding."
std::string photoshop_message_no_window(const std::vector<std::string>& labels, bool one_unresponsive) {
    return "Brindlecast could not open a Photoshop window.\n\n"
           "It tried " +
           _joined(labels, ", ") + "." + (one_unresponsive ? " One of them was open but not responding." : "") +
           "\n\nOpen the Photoshop you use from the Start menu and wait until its window is on screen. "
           "Then click Build in Photoshop again.";
}

std::string photoshop_message_not_installed_mac() {
    return "Brindlecast could not find Photoshop on this Mac.\n\n"
           "Install Photoshop CS6 or later in /Applications, open it once, then click Build in Photoshop again.";
}

std::string photoshop_message_applescript_failed(const std::vector<std::string>& names,
                                                 const std::string& last_failure) {
    return "Could not drive Photoshop via AppleScript.\n\nTried " + _joined(names, ", ") + ".\n\n" + last_failure;
}

std::string photoshop_message_unsupported_system() {
    return "Photoshop automation is only available on Windows and macOS.";
}

// Takes the full name, so the Windows attempt passes "Photoshop " and the label together;
// photoshop_status_building adds the name itself and takes the bare label.
std::string photoshop_status_opening(const std::string& what) { return "Opening " + what + ELLIPSIS; }

std::string photoshop_status_building(const std::string& label) {
    return "Photoshop " + label +
           " is open and building the composite.\n\n"
           "Its window should be in front. This message closes when the build finishes.";
}

}  // namespace bc
