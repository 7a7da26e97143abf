// Finding Photoshop installs: ProgID numbers, server command lines, years,
// labels, the registry walk with its dedupe and order, and the macOS
// application names.
#include "bridge/photoshop_discovery.h"

#include <gtest/gtest.h>

#include "bridge/bridge_internal.h"
#include "tests/bridge/photoshop_fakes.h"

namespace bc {
namespace {

using test::FakeFiles;
using test::FakeRegistry;

// The accepted numbers run from 60 to 400 inclusive, with 59 and 401 as the first rejects on
// either side. The text after the prefix must be digits to its end, so a sign, a space, a trailing
// letter or a second dot rejects the name, while a leading zero is harmless: "0150" gives 150. The
// 23-digit row checks that a number too large for an int is rejected and not wrapped into the
// range. The prefix must match from the first character, as the "XPhotoshop" row shows.
TEST(PhotoshopDiscovery, ProgidNumbers) {
    const struct {
        const char* name;
        // nullopt means the name is not usable as a versioned ProgID.
        std::optional<int> number;
    } cases[] = {
        {"Photoshop.Application.190", 190},
        {"Photoshop.Application.60", 60},
        {"Photoshop.Application.400", 400},
        {"Photoshop.Application.0150", 150},
        {"Photoshop.Application.59", std::nullopt},
        {"Photoshop.Application.401", std::nullopt},
        {"Photoshop.Application.2025", std::nullopt},
        {"Photoshop.Application.99999999999999999999999", std::nullopt},
        {"Photoshop.Application", std::nullopt},
        {"Photoshop.Application.", std::nullopt},
        {"Photoshop.Application.19a", std::nullopt},
        {"Photoshop.Application.+190", std::nullopt},
        {"Photoshop.Application. 190", std::nullopt},
        {"Photoshop.Application.190.1", std::nullopt},
        {"Photoshop.ActionDescriptor.190", std::nullopt},
        {"XPhotoshop.Application.190", std::nullopt},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed name tells which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(_progid_major(c.name), c.number) << c.name;
}

// A quoted path is taken from between its quotes. Without a usable pair of quotes the path ends
// after "Photoshop.exe", which is how the unquoted paths with spaces survive although a space also
// separates the arguments. That match ignores letter case, but the result keeps the spelling of
// the command, as the all-capitals row shows.
TEST(PhotoshopDiscovery, ExecutableFromServerCommand) {
    const struct {
        const char* command;
        std::optional<std::string> exe;
    } cases[] = {
        {R"("C:\Program Files\Adobe\Adobe Photoshop 2025\Photoshop.exe" /Automation)",
         R"(C:\Program Files\Adobe\Adobe Photoshop 2025\Photoshop.exe)"},
        {R"(C:\Program Files\Adobe\Adobe Photoshop CC 2019\Photoshop.exe /Automation)",
         R"(C:\Program Files\Adobe\Adobe Photoshop CC 2019\Photoshop.exe)"},
        {"  \t\"D:\\PS\\Photoshop.exe\"  ", "D:\\PS\\Photoshop.exe"},
        {R"(C:\ADOBE\PHOTOSHOP.EXE -Embedding)", R"(C:\ADOBE\PHOTOSHOP.EXE)"},
        // No closing quote: the path runs up to Photoshop.exe, quote dropped.
        {R"("C:\Adobe\Photoshop.exe /Automation)", R"(C:\Adobe\Photoshop.exe)"},
        // Empty quotes hold no path; the search for Photoshop.exe decides.
        {R"("" C:\Adobe\Photoshop.exe)", R"(C:\Adobe\Photoshop.exe)"},
        {R"("" /Automation)", std::nullopt},
        {R"(C:\Adobe\Illustrator.exe /Automation)", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(_exe_from_local_server(c.command), c.exe) << c.command;
}

// The year comes from the name of the folder that holds the executable, with either slash as
// separator. "2020 (2021 beta)" must give 2021, so taking the first year found would fail.
// "2015.5" counts as 2015, and 1999 is too early to count as a year.
TEST(PhotoshopDiscovery, YearOfTheInstallFolder) {
    const struct {
        const char* exe;
        // 0 stands for no year found, the value _version_label takes as its cue to use the ProgID
        // number.
        int year;
    } cases[] = {
        {R"(C:\Program Files\Adobe\Adobe Photoshop 2025\Photoshop.exe)", 2025},
        {R"(C:\Program Files\Adobe\Adobe Photoshop CC 2019\Photoshop.exe)", 2019},
        {R"(C:\Program Files\Adobe\Adobe Photoshop CC 2015.5\Photoshop.exe)", 2015},
        {R"(C:\Program Files\Adobe\Adobe Photoshop CS6 (64 Bit)\Photoshop.exe)", 0},
        {"C:/Adobe/Photoshop 2020 (2021 beta)/Photoshop.exe", 2021},
        // Only the executable's own folder counts.
        {R"(C:\2024\Adobe Photoshop CS6\Photoshop.exe)", 0},
        {R"(C:\Adobe\Photoshop 1999\Photoshop.exe)", 0},
        {"Photoshop.exe", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(_photoshop_year(c.exe), c.year) << c.exe;
}

// A plausible year wins over the number: 1990 is used as it stands even beside number 60, while
// 1989 is not accepted. With year 0 the number decides. From 140 upwards the rows fit 2020 +
// (number - 140) / 10 in whole numbers: 159 gives 2020 + 1 = 2021, and 400 gives 2020 + 26 = 2046.
// Below that the labels follow no such formula, so each number has its own row.
TEST(PhotoshopDiscovery, ReleaseLabels) {
    const struct {
        int year;
        const char* progid;
        const char* label;
    } cases[] = {
        {2025, "Photoshop.Application.190", "2025"},      {1990, "Photoshop.Application.60", "1990"},
        {0, "Photoshop.Application.60", "CS6"},           {0, "Photoshop.Application.70", "CC"},
        {0, "Photoshop.Application.80", "CC 2014"},       {0, "Photoshop.Application.90", "CC 2015"},
        {0, "Photoshop.Application.100", "CC 2015.5"},    {0, "Photoshop.Application.110", "CC 2017"},
        {0, "Photoshop.Application.120", "CC 2018"},      {0, "Photoshop.Application.130", "CC 2019"},
        {0, "Photoshop.Application.140", "2020"},         {0, "Photoshop.Application.150", "2021"},
        {0, "Photoshop.Application.159", "2021"},         {0, "Photoshop.Application.400", "2046"},
        {1989, "Photoshop.Application.135", "Photoshop"}, {0, "Photoshop.Application", "Photoshop"},
    };
    for (const auto& c : cases) EXPECT_EQ(_version_label(c.year, c.progid), c.label) << c.year << " " << c.progid;
}

// The separators of the input are kept as they are, backslash or forward slash, and no trailing
// one is left except at a drive root.
TEST(PhotoshopDiscovery, ParentFolderIsTheWorkingFolder) {
    EXPECT_EQ(_parent_folder(R"(C:\Program Files\Adobe\Adobe Photoshop 2025\Photoshop.exe)"),
              R"(C:\Program Files\Adobe\Adobe Photoshop 2025)");
    EXPECT_EQ(_parent_folder("D:/PS/Photoshop.exe"), "D:/PS");
    // The root keeps its backslash because on Windows "C:" alone means the current folder of drive
    // C, not its root.
    EXPECT_EQ(_parent_folder(R"(C:\Photoshop.exe)"), R"(C:\)");
    // A bare file name has no folder, which is reported as an empty string and not as ".".
    EXPECT_EQ(_parent_folder("Photoshop.exe"), "");
}

// Short names for the places a ProgID can be registered. The tests treat each pair of root and
// view as a registration of its own.
const RegistryRoot HKLM = RegistryRoot::local_machine;
const RegistryRoot HKCU = RegistryRoot::current_user;
const RegistryView DEFAULT_VIEW = RegistryView::default_view;
const RegistryView VIEW_64 = RegistryView::view_64;
const RegistryView VIEW_32 = RegistryView::view_32;

// Runs the whole Windows path at once: number filter, command lookup, path extraction, file check,
// dedupe and order. The results must come out by falling number: 190, 180, 170, 60.
TEST(PhotoshopDiscovery, RegistryWalkFiltersDedupesAndOrders) {
    const std::string ps2025 = R"(C:\Program Files\Adobe\Adobe Photoshop 2025\Photoshop.exe)";
    const std::string ps2024 = R"(C:\Program Files\Adobe\Adobe Photoshop 2024\Photoshop.exe)";
    const std::string cs6 = R"(C:\Program Files\Adobe\Adobe Photoshop CS6 (64 Bit)\Photoshop.exe)";
    const std::string user = R"(C:\Users\ana\Adobe Photoshop 2023\Photoshop.exe)";
    FakeRegistry registry;
    FakeFiles files;
    // An executable has to exist to be listed, so each expected path is entered here; the content
    // does not matter. The path of {J} is left out on purpose.
    for (const std::string& exe : {ps2025, ps2024, cs6, user}) files.files[exe] = "";

    // 2025 in the 64-bit and the 32-bit view, under two numbers, spelled in
    // two letter cases: listed once, with the higher number.
    registry.add_progid(HKLM, VIEW_64, "Photoshop.Application.180", "{A}", "\"" + ps2025 + "\" /Automation");
    std::string upper = ps2025;
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    files.files[upper] = "";  // the same file on a case-blind disk
    registry.add_progid(HKLM, VIEW_32, "Photoshop.Application.190", "{B}", upper + " /Automation");
    registry.add_progid(HKLM, DEFAULT_VIEW, "Photoshop.Application.185", "{C}", "\"" + ps2025 + "\"");
    // Shares number 180 with {A} but points to another executable. Both releases must be told
    // apart, so the dedupe has to go by path and not by ProgID.
    registry.add_progid(HKLM, DEFAULT_VIEW, "Photoshop.Application.180", "{D}", "\"" + ps2024 + "\" /Automation");
    registry.add_progid(HKLM, DEFAULT_VIEW, "Photoshop.Application.60", "{E}", "\"" + cs6 + "\" /Automation");
    // A per-user registration, merged into the same list and ordered by its number like the
    // machine-wide ones.
    registry.add_progid(HKCU, DEFAULT_VIEW, "Photoshop.Application.170", "{F}", "\"" + user + "\"");
    // Never used: the generic ProgID, numbers out of range, a ProgID without
    // a server command, an executable that is gone, a non-Photoshop server.
    registry.add_progid(HKLM, DEFAULT_VIEW, "Photoshop.Application", "{G}", "\"" + ps2025 + "\" /Automation");
    // This entry and the ones below it carry numbers above 190, so any of them slipping through a
    // filter would take the first place in the list as well as change its length.
    registry.add_progid(HKLM, DEFAULT_VIEW, "Photoshop.Application.2025", "{H}", "\"" + ps2025 + "\"");
    registry.add_progid(HKLM, DEFAULT_VIEW, "Photoshop.Application.195", "{I}", "");
    registry.add_progid(HKLM, DEFAULT_VIEW, "Photoshop.Application.200", "{J}",
                        R"("C:\Old\Adobe Photoshop 2026\Photoshop.exe")");
    registry.add_progid(HKLM, DEFAULT_VIEW, "Photoshop.Application.210", "{K}", R"(C:\Tools\viewer.exe /Automation)");
    registry.add_class_name(HKLM, DEFAULT_VIEW, "Photoshop.Application.220");

    const std::vector<PhotoshopInstall> installs = registered_photoshop_apps(registry, files);
    // ASSERT stops the test here on a wrong count, since the lines below would otherwise index
    // past the end of the vector.
    ASSERT_EQ(installs.size(), 4u);
    EXPECT_EQ(installs[0].progid, "Photoshop.Application.190");
    // The spelling comes from the registration that won, {B} with number 190, and not from the one
    // added first.
    EXPECT_EQ(installs[0].exe, upper);
    EXPECT_EQ(installs[0].year, 2025);
    EXPECT_EQ(installs[1].progid, "Photoshop.Application.180");
    EXPECT_EQ(installs[1].exe, ps2024);
    EXPECT_EQ(installs[1].year, 2024);
    EXPECT_EQ(installs[2].progid, "Photoshop.Application.170");
    EXPECT_EQ(installs[2].exe, user);
    EXPECT_EQ(installs[3].progid, "Photoshop.Application.60");
    // The folder name "CS6 (64 Bit)" holds no year, so the label checked next has to come from
    // number 60.
    EXPECT_EQ(installs[3].year, 0);
    EXPECT_EQ(_version_label(installs[3].year, installs[3].progid), "CS6");
}

// With both numbers at 160 the year breaks the tie, newest first. The older install is added first
// and also has the alphabetically smaller path, so neither insertion order nor path order would
// pass.
TEST(PhotoshopDiscovery, EqualNumbersAreOrderedByYear) {
    FakeRegistry registry;
    FakeFiles files;
    const std::string older = R"(C:\A\Adobe Photoshop 2022\Photoshop.exe)";
    const std::string newer = R"(C:\B\Adobe Photoshop 2023\Photoshop.exe)";
    files.files[older] = files.files[newer] = "";
    registry.add_progid(HKLM, DEFAULT_VIEW, "Photoshop.Application.160", "{1}", "\"" + older + "\"");
    registry.add_progid(HKCU, DEFAULT_VIEW, "Photoshop.Application.160", "{2}", "\"" + newer + "\"");
    const std::vector<PhotoshopInstall> installs = registered_photoshop_apps(registry, files);
    ASSERT_EQ(installs.size(), 2u);
    EXPECT_EQ(installs[0].exe, newer);
    EXPECT_EQ(installs[1].exe, older);
}

// A registry with no entries is an ordinary result, an empty list and not an error.
TEST(PhotoshopDiscovery, NoRegistryPlaceOpensGivesNothing) {
    FakeRegistry registry;
    FakeFiles files;
    EXPECT_TRUE(registered_photoshop_apps(registry, files).empty());
}

// The command comes back raw, quotes included; cutting the path out of it is the separate job of
// _exe_from_local_server.
TEST(PhotoshopDiscovery, ServerCommandLookup) {
    FakeRegistry registry;
    registry.add_progid(HKLM, VIEW_64, "Photoshop.Application.190", "{X}", "\"C:\\PS\\Photoshop.exe\"");
    registry.add_progid(HKLM, VIEW_64, "Photoshop.Application.180", "{Y}", "");
    EXPECT_EQ(_lookup_server_command(registry, HKLM, VIEW_64, "Photoshop.Application.190"),
              std::optional<std::string>("\"C:\\PS\\Photoshop.exe\""));
    // The same ProgID in another view is another registration.
    EXPECT_EQ(_lookup_server_command(registry, HKLM, VIEW_32, "Photoshop.Application.190"), std::nullopt);
    // Registered with an empty command, this gives the same nullopt as the ProgID 170 below that
    // was never added, so a caller sees no difference between the two.
    EXPECT_EQ(_lookup_server_command(registry, HKLM, VIEW_64, "Photoshop.Application.180"), std::nullopt);
    EXPECT_EQ(_lookup_server_command(registry, HKLM, VIEW_64, "Photoshop.Application.170"), std::nullopt);
}

TEST(PhotoshopDiscovery, MacRanks) {
    const struct {
        const char* name;
        int rank;
    } cases[] = {
        {"Adobe Photoshop 2025", 2025},    {"Adobe Photoshop CC 2015.5", 2015},
        {"Adobe Photoshop CC 2015", 2015}, {"Adobe Photoshop CS6", 2012},
        {"Adobe Photoshop cs6", 2012},     {"Adobe Photoshop", 2013},
        {"  Adobe Photoshop ", 2013},      {"Adobe Photoshop CC", 0},
        {"Adobe Photoshop Elements", 0},   {"Adobe Photoshop 2020 (2021 Beta)", 2021},
    };
    for (const auto& c : cases) EXPECT_EQ(_mac_rank(c.name), c.rank) << c.name;
}

// Both application folders are merged into one list of names without ".app". Adobe Photoshop 2023
// is in both and must appear once.
TEST(PhotoshopDiscovery, MacApplicationFoldersScannedNewestFirst) {
    FakeFiles files;
    files.dirs = {"/Applications", "/Users/ana/Applications"};
    // The listing is deliberately out of order. "Adobe Photoshop 2024" has no ".app" and is not
    // entered as a folder either, so it must not be reported.
    files.entries["/Applications"] = {"Adobe Photoshop CC 2015.app", "Adobe Photoshop CS6.app",
                                      "Adobe Illustrator 2025.app",  "Adobe Photoshop 2024",
                                      "Adobe Photoshop 2023.app",    "Adobe Photoshop.app"};
    files.entries["/Users/ana/Applications"] = {"Adobe Photoshop 2025.app", "Adobe Photoshop 2023.app",
                                                "Adobe Photoshop CC 2015.5.app"};
    // CC 2015.5 and CC 2015 both rank 2015, so the rank alone cannot order them; the .5 release is
    // expected first although it sits in the folder named second.
    const std::vector<std::string> expected = {"Adobe Photoshop 2025",      "Adobe Photoshop 2023",
                                               "Adobe Photoshop CC 2015.5", "Adobe Photoshop CC 2015",
                                               "Adobe Photoshop",           "Adobe Photoshop CS6"};
    EXPECT_EQ(find_photoshop_macs(files, "/Users/ana"), expected);
}

TEST(PhotoshopDiscovery, MacStandardInstallInAFolderOfItsOwn) {
    // The installer puts each release in a folder of its own, the bundle
    // inside; a folder without a bundle and other applications are passed by.
    FakeFiles files;
    files.dirs = {"/Applications",
                  "/Applications/Adobe Photoshop 2025",
                  "/Applications/Adobe Photoshop 2024",
                  "/Applications/Adobe Photoshop Lightroom Classic",
                  "/Users/ana/Applications",
                  "/Users/ana/Applications/Adobe Photoshop 2023"};
    // Mixes both layouts: 2022 lies directly in the folder as a bundle, while 2025 and 2024 are
    // folders to be looked into.
    files.entries["/Applications"] = {"Safari.app", "Adobe Photoshop 2025", "Adobe Photoshop 2024",
                                      "Adobe Photoshop Lightroom Classic", "Adobe Photoshop 2022.app"};
    // The uninstaller is also an ".app" with the product name in it, so the name has to match from
    // its start.
    files.entries["/Applications/Adobe Photoshop 2025"] = {"Adobe Photoshop 2025.app", "Plug-ins", "Presets",
                                                           "Uninstall Adobe Photoshop 2025.app"};
    // The folder name alone looks like a release, but with no bundle inside 2024 must be missing
    // from the result.
    files.entries["/Applications/Adobe Photoshop 2024"] = {"Plug-ins"};
    // Here the folder name begins like Photoshop while the bundle inside is another application.
    files.entries["/Applications/Adobe Photoshop Lightroom Classic"] = {"Adobe Lightroom Classic.app"};
    files.entries["/Users/ana/Applications"] = {"Adobe Photoshop 2023"};
    files.entries["/Users/ana/Applications/Adobe Photoshop 2023"] = {"Adobe Photoshop 2023.app"};
    EXPECT_EQ(find_photoshop_macs(files, "/Users/ana"),
              (std::vector<std::string>{"Adobe Photoshop 2025", "Adobe Photoshop 2023", "Adobe Photoshop 2022"}));

    // The known names are probed in their folders too.
    FakeFiles unlisted;
    // No folder has a listing here, so the scan finds nothing and the bundle can be reached solely
    // by asking for its full path.
    unlisted.dirs = {"/Applications/Adobe Photoshop 2024/Adobe Photoshop 2024.app"};
    EXPECT_EQ(find_photoshop_macs(unlisted, "/Users/ana"), std::vector<std::string>{"Adobe Photoshop 2024"});
}

TEST(PhotoshopDiscovery, MacFallsBackToKnownNames) {
    FakeFiles files;
    // /Applications lists nothing that matches (as when it cannot be read),
    // the home folder has no Applications folder; the known bundles are
    // probed one by one, in table order.
    files.dirs = {"/Applications", "/Applications/Adobe Photoshop CS6.app", "/Applications/Adobe Photoshop 2021.app",
                  "/Users/ana/Applications/Adobe Photoshop 2025.app"};
    // The bundle is listed and its own path exists, yet "/Users/ana/Applications" is not among the
    // folders. The missing parent must rule it out, so 2025 is absent from the expected names.
    files.entries["/Users/ana/Applications"] = {"Adobe Photoshop 2025.app"};
    EXPECT_EQ(find_photoshop_macs(files, "/Users/ana"),
              (std::vector<std::string>{"Adobe Photoshop 2021", "Adobe Photoshop CS6"}));

    // With neither listings nor known bundles the fallback ends in an empty list too.
    FakeFiles empty;
    EXPECT_TRUE(find_photoshop_macs(empty, "/Users/ana").empty());
}

}  // namespace
}  // namespace bc
