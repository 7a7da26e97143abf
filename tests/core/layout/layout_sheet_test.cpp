// The sheet inputs built from a class, and the layout chosen by sheet kind.
#include <gtest/gtest.h>

#include "core/layout/layout.h"
#include "core/project/project.h"

namespace bc {
namespace {

// The name is the file name up to its first dot, so "Mrs Smith.jpg" gives "Mrs Smith"; a second
// dot in a file name would cut the name short.
CropItem item(const char* file, const char* role) {
    CropItem it;
    it.path = QStringLiteral("/school/3A/") + QString::fromLatin1(file);
    it.name = QString::fromLatin1(file).section('.', 0, 0);
    it.role = QString::fromLatin1(role);
    return it;
}

// The order of the items matters: the expected lists are matched by position, and leaving out Bob
// moves Cem from index 3 to index 2.
ClassJob sample_class() {
    ClassJob job;
    job.name = QStringLiteral("3A");
    job.staff_place = QStringLiteral(" Left ");
    job.max_columns = 5;
    CropItem a = item("Ann.jpg", "learner");
    a.staff_dx = 7;  // offsets of learners are not passed on
    CropItem t = item("Mrs Smith.jpg", "Teacher");
    t.staff_scale = 180.0;
    // Row 0 is a real seat row, so this pin must come through as Slot{0, 2} and not be taken for
    // unset.
    t.team_row = 0;
    t.team_col = 2;
    t.staff_dx = 5;
    t.staff_dy = -3;
    CropItem gone = item("Bob.jpg", "learner");
    gone.included = false;
    CropItem half = item("Cem.jpg", "learner");
    half.team_row = 1;  // a pin needs both values
    job.items.push_back(a);
    job.items.push_back(t);
    job.items.push_back(gone);
    job.items.push_back(half);
    return job;
}

// Each list keeps one entry per included person. "Teacher" becomes "staff", and people without a
// size of their own, learners too, get the 120 from the settings.
TEST(SheetInputs, FromTheIncludedPortraitsOfAClass) {
    LayoutSettings ls;
    ls.staff_scale = 120.0;
    const SheetInputs in = sheet_inputs(sample_class(), ls);
    EXPECT_EQ(in.roles, (QStringList{"learner", "staff", "learner"}));
    EXPECT_EQ(in.names, (QStringList{"Ann", "Mrs Smith", "Cem"}));
    EXPECT_EQ(in.max_columns, 5);
    EXPECT_EQ(in.staff_place, QStringLiteral("left"));
    EXPECT_DOUBLE_EQ(in.staff_scale, 120.0);
    EXPECT_EQ(in.staff_scales, (std::vector<std::optional<double>>{120.0, 180.0, 120.0}));
    EXPECT_EQ(in.staff_offsets, (std::vector<StaffOffset>{std::nullopt, Offset{5, -3}, std::nullopt}));
    EXPECT_EQ(in.pins, (std::vector<Pin>{std::nullopt, Slot{0, 2}, std::nullopt}));
}

TEST(SheetInputs, KindChoosesTheLayout) {
    const LayoutSettings ls;
    SheetInputs in = sheet_inputs(sample_class(), ls);
    // The teacher's pin would switch the class sheet to its seated grid; clearing it compares the
    // two unpinned layouts.
    in.pins.clear();
    const double w = 3508, h = 2480, a = 0.8;
    const Grid team = layout_team(in.roles, w, h, a, ls, in.max_columns, in.staff_place, in.staff_scale,
                                  in.staff_scales, in.pins, in.staff_offsets);
    // Offsets come before pins here, the reverse of layout_team.
    const Grid cls = layout_roles(in.roles, w, h, a, ls, in.max_columns, in.staff_place, in.staff_scale,
                                  in.staff_scales, in.staff_offsets, in.pins);
    // If both layouts gave the same grid, the checks below could not tell which one was chosen.
    ASSERT_NE(team, cls);
    // Case and outer spaces are ignored; an unknown or empty kind falls back to the class layout.
    EXPECT_EQ(layout_sheet(in, w, h, a, ls, " Team "), team);
    EXPECT_EQ(layout_sheet(in, w, h, a, ls, "poster"), cls);
    EXPECT_EQ(layout_sheet(in, w, h, a, ls, ""), cls);
    EXPECT_EQ(sheet_kind("TEAM"), QStringLiteral("team"));
    EXPECT_EQ(sheet_kind("class"), QStringLiteral("class"));
}

}  // namespace
}  // namespace bc
