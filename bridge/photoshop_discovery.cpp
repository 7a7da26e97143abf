/*
 * Turns registry entries on Windows and bundle names on macOS into sorted lists of Photoshop
 * installs, with the path and text helpers this takes. On Windows a ProgID leads to a CLSID, that
 * to a server command line and that to an executable, which must exist on disk; a link that fails
 * drops the entry without an error. On macOS the bundle names themselves are the result, ranked
 * mainly by the year in them. Nothing found is kept between calls.
 */
#include "bridge/photoshop_discovery.h"

#include <algorithm>
#include <map>
#include <set>

#include "bridge/bridge_internal.h"

namespace bc {

// Keep this newest first: the fallback in find_photoshop_macs returns the names in this order
// without sorting them.
const std::vector<std::string> MAC_APP_NAMES = {
    "Adobe Photoshop 2026",    "Adobe Photoshop 2025",    "Adobe Photoshop 2024",      "Adobe Photoshop 2023",
    "Adobe Photoshop 2022",    "Adobe Photoshop 2021",    "Adobe Photoshop 2020",      "Adobe Photoshop CC 2019",
    "Adobe Photoshop CC 2018", "Adobe Photoshop CC 2017", "Adobe Photoshop CC 2015.5", "Adobe Photoshop CC 2015",
    "Adobe Photoshop CC 2014", "Adobe Photoshop CC",      "Adobe Photoshop CS6",       "Adobe Photoshop",
};

namespace {

const std::string PROGID_PREFIX = "Photoshop.Application.";
const std::string CLASSES_KEY = "SOFTWARE\\Classes";

// Compares directly because std::isdigit is undefined for negative char values, which the bytes of
// UTF-8 text can be.
bool _is_digit(char c) { return c >= '0' && c <= '9'; }

char _ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string _ascii_lowered(const std::string& text) {
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(), _ascii_lower);
    return out;
}

bool _is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The value of the last "20dd" group in text (groups taken left to right
// without overlap), or 0.
int _last_20xx(const std::string& text) {
    int found = 0;
    for (std::size_t i = 0; i + 4 <= text.size();) {
        if (text[i] == '2' && text[i + 1] == '0' && _is_digit(text[i + 2]) && _is_digit(text[i + 3])) {
            found = 2000 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
            // Skips the whole group, so "202024" gives 2020 and the "24" left over is too short to
            // match; stepping by one would also find 2024.
            i += 4;
        } else {
            ++i;
        }
    }
    return found;
}

// "C:\Apps\Adobe Photoshop 2025\Photoshop.exe" gives "Adobe Photoshop 2025". An executable
// directly in a drive root gives an empty name, and so the year 0.
std::string _folder_name(const std::string& path) {
    const std::string folder = _parent_folder(path);
    const std::size_t cut = folder.find_last_of("/\\");
    return cut == std::string::npos ? folder : folder.substr(cut + 1);
}

struct RegistryPlace {
    RegistryRoot root;
    RegistryView view;
};

// The views can show the same registration more than once; registered_photoshop_apps merges the
// repeats by executable. The order matters on a tie: with equal ProgID numbers the place listed
// first keeps its entry, so the machine's comes before the user's.
constexpr RegistryPlace REGISTRY_PLACES[] = {
    {RegistryRoot::local_machine, RegistryView::default_view},
    {RegistryRoot::local_machine, RegistryView::view_64},
    {RegistryRoot::local_machine, RegistryView::view_32},
    {RegistryRoot::current_user, RegistryView::default_view},
};

}  // namespace

std::string _trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && _is_space(text[begin])) ++begin;
    while (end > begin && _is_space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Only ASCII letters are folded, so the bytes of other UTF-8 characters stay as they are and two
// paths that differ in the case of an accented letter count as different.
std::string _exe_key(const std::string& path) {
    std::string key = _ascii_lowered(path);
    std::replace(key.begin(), key.end(), '/', '\\');
    return key;
}

bool _same_exe(const std::string& a, const std::string& b) { return _exe_key(a) == _exe_key(b); }

// "C:\Photoshop.exe" gives "C:\" and "/tool" gives "/", each root keeping the separator that was
// found; a bare "Photoshop.exe" gives an empty string.
std::string _parent_folder(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return {};
    std::string folder = path.substr(0, cut);
    // "C:" alone names the drive's current folder; its root is meant.
    if (folder.empty() || folder.back() == ':') folder += path[cut];
    return folder;
}

// The prefix must match in exact case and at least one digit must follow, so the unversioned
// "Photoshop.Application" is rejected, as is "Photoshop.Application.190.1" for its second dot.
std::optional<int> _progid_major(const std::string& name) {
    if (name.size() <= PROGID_PREFIX.size() || name.compare(0, PROGID_PREFIX.size(), PROGID_PREFIX) != 0)
        return std::nullopt;
    int value = 0;
    for (std::size_t i = PROGID_PREFIX.size(); i < name.size(); ++i) {
        if (!_is_digit(name[i])) return std::nullopt;
        value = value * 10 + (name[i] - '0');
        if (value > PROGID_MAX) {
            // Keep scanning so a later non-digit still rejects the name, but
            // stop the value from growing.
            value = PROGID_MAX + 1;
        }
    }
    if (value < PROGID_MIN || value > PROGID_MAX) return std::nullopt;
    return value;
}

// Two steps: the ProgID's CLSID key names the class, and the LocalServer32 key of that class holds
// the command. Both are read from the same root and view, so registrations from different places
// are never mixed. A blank value counts as missing; the command is returned untrimmed.
std::optional<std::string> _lookup_server_command(const RegistryReader& registry, RegistryRoot root, RegistryView view,
                                                  const std::string& progid) {
    const std::optional<std::string> clsid =
        registry.default_value(root, view, CLASSES_KEY + "\\" + progid + "\\CLSID");
    if (!clsid || _trimmed(*clsid).empty()) return std::nullopt;
    const std::optional<std::string> command =
        registry.default_value(root, view, CLASSES_KEY + "\\CLSID\\" + _trimmed(*clsid) + "\\LocalServer32");
    if (!command || _trimmed(*command).empty()) return std::nullopt;
    return command;
}

std::optional<std::string> _exe_from_local_server(const std::string& command) {
    const std::string text = _trimmed(command);
    if (text.empty()) return std::nullopt;
    // A quoted command such as "C:\PS\Photoshop.exe" /Automation yields what stands between the
    // quotes, whatever the file is called. An empty pair or a missing closing quote falls through
    // to the search below.
    if (text.front() == '"') {
        const std::size_t close = text.find('"', 1);
        if (close != std::string::npos && close > 1) return text.substr(1, close - 1);
    }
    const std::string needle = "photoshop.exe";
    // An unquoted path may hold spaces, so a space cannot mark its end; the executable's name
    // does. Lowering ASCII letters keeps the length, so the position found also fits the original
    // text, whose case is preserved.
    const std::size_t at = _ascii_lowered(text).find(needle);
    if (at == std::string::npos) return std::nullopt;
    std::string path = text.substr(0, at + needle.size());
    const auto strip = [](char c) { return c == ' ' || c == '"'; };
    while (!path.empty() && strip(path.front())) path.erase(path.begin());
    while (!path.empty() && strip(path.back())) path.pop_back();
    if (path.empty()) return std::nullopt;
    return path;
}

int _photoshop_year(const std::string& exe) { return _last_20xx(_folder_name(exe)); }

// A year from the folder wins over the number: a folder year of 2019 gives "2019", while 130
// without a year gives "CC 2019". From 140 on, each step of ten is one year, so 190 gives 2020 +
// 50 / 10 = "2025".
std::string _version_label(int year, const std::string& progid) {
    if (year >= 1990) return std::to_string(year);
    static const std::map<int, std::string> names = {
        {60, "CS6"},        {70, "CC"},       {80, "CC 2014"},  {90, "CC 2015"},
        {100, "CC 2015.5"}, {110, "CC 2017"}, {120, "CC 2018"}, {130, "CC 2019"},
    };
    const std::optional<int> number = _progid_major(progid);
    if (!number) return "Photoshop";
    if (const auto it = names.find(*number); it != names.end()) return it->second;
    if (*number >= 140) return std::to_string(2020 + (*number - 140) / 10);
    return "Photoshop";
}

std::vector<PhotoshopInstall> registered_photoshop_apps(const RegistryReader& registry, const FileSystem& files) {
    std::vector<PhotoshopInstall> installs;
    std::map<std::string, std::size_t> by_exe;  // executable key -> index in installs
    for (const RegistryPlace& place : REGISTRY_PLACES) {
        const std::optional<std::vector<std::string>> names =
            registry.subkey_names(place.root, place.view, CLASSES_KEY);
        if (!names) continue;
        for (const std::string& name : *names) {
            const std::optional<int> number = _progid_major(name);
            if (!number) continue;
            const std::optional<std::string> command = _lookup_server_command(registry, place.root, place.view, name);
            if (!command) continue;
            const std::optional<std::string> exe = _exe_from_local_server(*command);
            // A registration can outlive its program; without this test a removed install would be
            // offered for launching.
            if (!exe || !files.is_file(*exe)) continue;
            PhotoshopInstall install{_photoshop_year(*exe), name, *exe};
            const std::string key = _exe_key(*exe);
            const auto kept = by_exe.find(key);
            if (kept == by_exe.end()) {
                // Holds an index, not a pointer, because push_back may move the elements of
                // installs.
                by_exe.emplace(key, installs.size());
                installs.push_back(std::move(install));
            } else if (*number > _progid_major(installs[kept->second].progid).value_or(0)) {
                // One executable can be registered under several ProgIDs; the highest number
                // stays, in the slot of the entry it replaces. With 180 and then 190 for one path,
                // the result has a single install, with 190.
                installs[kept->second] = std::move(install);
            }
        }
    }
    // The ProgID number decides and the folder year only breaks ties. Being stable, the sort
    // leaves full ties in the order of REGISTRY_PLACES.
    std::stable_sort(installs.begin(), installs.end(), [](const PhotoshopInstall& a, const PhotoshopInstall& b) {
        const int na = _progid_major(a.progid).value_or(0), nb = _progid_major(b.progid).value_or(0);
        if (na != nb) return na > nb;
        return a.year > b.year;
    });
    return installs;
}

// A year in the name is its own rank. The fixed ranks place names without one on the same scale:
// CS6 at 2012, below the plain name at 2013; a name that fits no rule gets 0 and sorts last.
int _mac_rank(const std::string& name) {
    if (const int year = _last_20xx(name)) return year;
    if (_ascii_lowered(name).find("cs6") != std::string::npos) return 2012;
    if (_trimmed(name) == "Adobe Photoshop") return 2013;
    return 0;
}

std::vector<std::string> find_photoshop_macs(const FileSystem& files, const std::string& home) {
    const std::string prefix = "Adobe Photoshop", suffix = ".app";
    const auto named_photoshop = [&](const std::string& entry) {
        return entry.size() >= prefix.size() && entry.compare(0, prefix.size(), prefix) == 0;
    };
    // The length test comes first: it keeps the suffix comparison from starting before the string
    // does, and leaves add at least the full prefix once ".app" is cut off.
    const auto is_bundle = [&](const std::string& entry) {
        return entry.size() >= prefix.size() + suffix.size() && named_photoshop(entry) &&
               entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    std::vector<std::string> folders = {"/Applications"};
    if (!home.empty()) folders.push_back(home + (home.back() == '/' ? "" : "/") + "Applications");
    std::vector<std::string> found;
    std::set<std::string> seen;
    // The same name in both Applications folders, or both directly and in a subfolder, is listed
    // once. Only the name is kept, not the location, since the AppleScript addresses the
    // application by name.
    const auto add = [&](const std::string& bundle) {
        std::string name = bundle.substr(0, bundle.size() - suffix.size());
        if (seen.insert(name).second) found.push_back(std::move(name));
    };
    for (const std::string& folder : folders) {
        if (!files.is_dir(folder)) continue;
        for (const std::string& entry : files.entry_names(folder)) {
            if (is_bundle(entry)) {
                add(entry);
            } else if (named_photoshop(entry) && files.is_dir(folder + "/" + entry)) {
                // A standard install keeps the application in a folder of
                // its own: /Applications/Adobe Photoshop 2025/Adobe
                // Photoshop 2025.app.
                for (const std::string& inner : files.entry_names(folder + "/" + entry))
                    if (is_bundle(inner)) add(inner);
            }
        }
    }
    if (!found.empty()) {
        // Equal ranks have no set order; the name, descending, makes it
        // repeatable and puts "CC 2015.5" before "CC 2015".
        std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
            const int ra = _mac_rank(a), rb = _mac_rank(b);
            return ra != rb ? ra > rb : a > b;
        });
        return found;
    }
    // Reached only when the scan found nothing, for instance because /Applications could not be
    // listed; a known path can still be tested then. The home folder is not tried here.
    for (const std::string& name : MAC_APP_NAMES)
        if (files.is_dir("/Applications/" + name + ".app") ||
            files.is_dir("/Applications/" + name + "/" + name + ".app"))
            found.push_back(name);
    return found;
}

}  // namespace bc
