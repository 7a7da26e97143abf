#pragma once
// The operator's messages of the Photoshop handoff, word for word. Qt-free,
// UTF-8.
#include <string>
#include <vector>

namespace bc {

// No automation client, both script calls failed, or any other failure on
// Windows; detail is the underlying error.
std::string photoshop_message_unreachable(const std::string& detail);  // M1
// No registered Photoshop on Windows.
std::string photoshop_message_not_installed_pc();  // M2
// The only install is hidden and does not answer.
std::string photoshop_message_not_responding();  // M3
// Every install failed otherwise; labels in the order tried.
std::string photoshop_message_no_window(const std::vector<std::string>& labels, bool one_unresponsive);  // M4
// No Photoshop application on macOS.
std::string photoshop_message_not_installed_mac();  // M5
// Every macOS application refused the script.
std::string photoshop_message_applescript_failed(const std::vector<std::string>& names,
                                                 const std::string& last_failure);  // M6
// Neither Windows nor macOS.
std::string photoshop_message_unsupported_system();  // M7

// Progress lines.
std::string photoshop_status_opening(const std::string& what);  // "Opening {what}…"
std::string photoshop_status_building(const std::string& label);

inline constexpr const char* PHOTOSHOP_ACCEPTED = "Photoshop accepted the script.";

}  // namespace bc
