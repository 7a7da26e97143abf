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

// macOS application names ("Adobe Photoshop 2025", ...), newest first, from
// /Applications and home/Applications.
std::vector<std::string> find_photoshop_macs(const FileSystem& files, const std::string& home);

}  // namespace bc
