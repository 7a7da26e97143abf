#pragma once
// Handing the runner script to Adobe Photoshop: the entry point of the build
// flow and the command line. Picks the platform's way (COM on Windows,
// AppleScript on macOS); other systems get an error for the operator.
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "bridge/photoshop_discovery.h"

namespace bc {

struct HandoffResult {
    QString method;          // "Photoshop (<ProgID>)" on Windows, "<app name> (AppleScript)" on macOS
    bool confirmed = false;  // Photoshop is known to have taken the script; true in every returned result
    QString detail;          // a line for the operator, "Photoshop accepted the script." on success
};

using HandoffStatusCallback = std::function<void(const QString&)>;

// Hands the runner at the given path to Photoshop and returns when Photoshop
// has run it (the whole build happens inside this call, so never call it on
// the GUI thread). on_status, when given, receives each progress line on the
// calling thread. Throws PhotoshopError with the operator's message.
HandoffResult run_script(const QString& runner, const HandoffStatusCallback& on_status = {});

// The Windows installs of this machine, newest first; empty on other systems.
std::vector<PhotoshopInstall> registered_photoshop_apps();
// The macOS Photoshop application names of this machine, newest first.
std::vector<std::string> find_photoshop_macs();

}  // namespace bc
