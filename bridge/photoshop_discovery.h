#pragma once
// Finding the installed Photoshops: the versioned automation ProgIDs of the
// Windows registry and the application bundles of macOS, newest first, with
// a short release label for each. Qt-free; the registry and the file system
// come in through the interfaces of photoshop_host.h.
#include <optional>
#include <string>
#include <vector>

#include "bridge/photoshop_host.h"

namespace bc {

// One Windows install.
struct PhotoshopInstall {
    int year = 0;        // release year from the install folder's name, 0 when none
    std::string progid;  // "Photoshop.Application.<number>"
    std::string exe;     // full path of its Photoshop.exe
};

inline constexpr int PROGID_MIN = 60;
inline constexpr int PROGID_MAX = 400;

// macOS application names tried when the folder scan finds nothing.
extern const std::vector<std::string> MAC_APP_NAMES;

// The Windows installs registered in the registry, newest first.
std::vector<PhotoshopInstall> registered_photoshop_apps(const RegistryReader& registry, const FileSystem& files);

// The number of a versioned Photoshop ProgID from 60 to 400, else nothing.
std::optional<int> _progid_major(const std::string& name);
// The server command line registered for a ProgID, else nothing.
std::optional<std::string> _lookup_server_command(const RegistryReader& registry, RegistryRoot root, RegistryView view,
                                                  const std::string& progid);
// The executable path in a server command line, else nothing.
std::optional<std::string> _exe_from_local_server(const std::string& command);
// The release year in the name of an executable's folder, or 0.
int _photoshop_year(const std::string& exe);
// The short release label of an install ("2025", "CS6", "CC 2019", ...).
std::string _version_label(int year, const std::string& progid);

// macOS application names ("Adobe Photoshop 2025", ...), newest first, from
// /Applications and home/Applications.
std::vector<std::string> find_photoshop_macs(const FileSystem& files, const std::string& home);
// The sort rank of a macOS application name.
int _mac_rank(const std::string& name);

// ---- Text helpers shared by the handoff logic ----------------------------

// Comparison key of an executable path: ASCII letters in lower case and /
// taken as \, so two spellings of one Windows path compare equal.
std::string _exe_key(const std::string& path);
bool _same_exe(const std::string& a, const std::string& b);
// The folder part of a path (before the last / or \), empty when none.
std::string _parent_folder(const std::string& path);
// Text without leading and trailing white space.
std::string _trimmed(const std::string& text);

}  // namespace bc
