// Properties of every sheet layout over many generated sheets (seeded):
// 0 to 200 people with 0 to 6 staff at 50 to 250 %, pins in and out of
// range, captions in every position, forced columns, both sheet kinds, and
// canvases from a few pixels to very large.
#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/layout/layout.h"
#include "core/layout/layout_internal.h"  // building blocks tested on their own
#include "core/sheets/sheet_checks.h"

namespace bc {
namespace {

struct Sheet {
    SheetInputs in;
    LayoutSettings ls;
    double w = 0, h = 0, aspect = 0.8;
    QString kind;
    bool neutral_nudge = true;
    bool has_offsets = false;
    std::string describe;
};

Sheet generate(std::mt19937& rng) {
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    auto chance = [&](double p) { return uni(0, 1) < p; };

    Sheet s;
    const int canvas = pick(0, 9);
    if (canvas == 0)
        s.w = uni(1, 60), s.h = uni(1, 60);  // tiny
    else if (canvas == 1)
        s.w = uni(20000, 100000), s.h = uni(20000, 100000);  // huge
    else
        s.w = uni(400, 6000), s.h = uni(400, 6000);
    const double aspects[] = {0.8, 5.0 / 7.0, 0.75, 2.0 / 3.0, 1.0, 1.25};
    s.aspect = aspects[pick(0, 5)];
    s.kind = chance(0.5) ? QStringLiteral("team") : QStringLiteral("class");

    LayoutSettings& ls = s.ls;
    ls.margin_pct = uni(0, 15);
    ls.gutter_pct = chance(0.1) ? uni(4, 10) : uni(0, 4);
    ls.reserve_top_pct = chance(0.3) ? uni(0, 20) : 0;
    ls.reserve_bottom_pct = uni(0, 20);
    ls.max_columns = chance(0.2) ? pick(1, 12) : 0;
    ls.labels.enabled = chance(0.5);
    ls.labels.staff_enabled = chance(0.5);
    const char* positions[] = {"below", "above", "on-bottom", "on-top", "", "sideways"};
    ls.labels.position = QString::fromLatin1(positions[pick(0, 5)]);
    ls.labels.size_pct = uni(0, 4);
    ls.labels.gap_pct = uni(0, 2);
    if (chance(0.25)) {
        s.neutral_nudge = false;
        ls.grid_scale_pct = uni(0, 400);
        ls.grid_offset_x_pct = uni(-30, 30);
        ls.grid_offset_y_pct = uni(-30, 30);
    }

    const int people = pick(0, 200);
    const int staff = std::min(people, pick(0, 6));
    std::vector<int> order(std::size_t(people), 0);
    for (int k = 0; k < staff; ++k) order[std::size_t(k)] = 1;
    std::shuffle(order.begin(), order.end(), rng);
    SheetInputs& in = s.in;
    for (int o : order) in.roles << (o ? QStringLiteral("staff") : QStringLiteral("learner"));
    if (chance(0.7)) in.max_columns = chance(0.6) ? 0 : pick(1, 20);
    const char* places[] = {"above", "below", "left", "right", "middle", ""};
    in.staff_place = QString::fromLatin1(places[pick(0, 5)]);
    in.staff_scale = uni(50, 250);
    if (chance(0.6)) {
        in.staff_scales.resize(std::size_t(pick(0, people)));
        for (auto& v : in.staff_scales)
            if (chance(0.7)) v = uni(50, 250);
    }
    if (chance(0.4)) {
        in.pins.resize(std::size_t(people));
        for (Pin& p : in.pins) {
            const int what = pick(0, 9);
            if (what == 0)
                p = Slot{pick(0, 8), pick(0, 12)};  // in range, more or less
            else if (what == 1)
                p = Slot{pick(0, 60), pick(0, 60)};  // far beyond the grid
            else if (what == 2)
                p = Slot{pick(-3, -1), pick(-3, 5)};  // not a pin
        }
    }
    if (chance(0.3)) {
        s.has_offsets = true;
        in.staff_offsets.resize(std::size_t(people));
        for (StaffOffset& o : in.staff_offsets)
            if (chance(0.5)) o = Offset{uni(-500, 500), uni(-500, 500)};
    }

    std::ostringstream d;
    d << s.kind.toStdString() << " canvas " << s.w << "x" << s.h << " people " << people << " staff " << staff
      << " place '" << in.staff_place.toStdString() << "' pins " << in.pins.size() << " cols "
      << (in.max_columns ? std::to_string(*in.max_columns) : "-") << " captions " << ls.labels.enabled
      << ls.labels.staff_enabled << " '" << ls.labels.position.toStdString() << "'";
    s.describe = d.str();
    return s;
}

bool finite(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
}

// Which layout a sheet takes.
enum class Kind { PlainClass, SeatedClass, ClassWithStaff, PlainTeam, TeamWithStaff, PinnedTeam };

Kind kind_of(const Sheet& s) {
    const bool staff = s.in.roles.contains(QStringLiteral("staff"));
    const bool learners = s.in.roles.contains(QStringLiteral("learner"));
    const bool pinned = _has_pin(s.in.pins);
    if (sheet_kind(s.kind) == "team") {
        if (!(staff && learners)) return Kind::PlainTeam;
        return pinned ? Kind::PinnedTeam : Kind::TeamWithStaff;
    }
    if (pinned) return Kind::SeatedClass;
    return staff && learners ? Kind::ClassWithStaff : Kind::PlainClass;
}

// The content area has room for everybody at a printable size several times
// over (seated blocks, pyramids and staff blocks use the area less evenly
// than an even grid), with gutters and caption bands counted.
bool has_room(const Sheet& s) {
    const std::size_t n = std::size_t(s.in.roles.size());
    if (n == 0) return true;
    const Rect a = content_area(s.w, s.h, s.ls);
    const double gutter = std::max(4.0, s.ls.gutter_pct / 100.0 * s.w);
    const double band = (s.ls.labels.size_pct * 1.4 + 2 * s.ls.labels.gap_pct) / 100.0 * s.h;
    const double cell_w = MIN_PRINT_PORTRAIT_PX * 2.5 * 3 + gutter;  // the largest staff size, with slack
    const double cell_h = cell_w / s.aspect + band + gutter;
    // A team pyramid keeps up to 8 rows, each with its caption band and a
    // gutter: those must leave the rows room for their portraits.
    const bool rows_fit = 8.0 * (band + gutter) <= a.h / 2.0;
    return rows_fit && a.w * a.h >= double(n) * cell_w * cell_h && a.w >= cell_w && a.h >= cell_h;
}

TEST(LayoutProperties, GeneratedSheets) {
    for (unsigned seed = 1; seed <= 2000; ++seed) {
        std::mt19937 rng(seed);
        const Sheet s = generate(rng);
        const char* kind_names[] = {"plain class", "seated class",    "class with staff",
                                    "plain team",  "team with staff", "pinned team"};
        SCOPED_TRACE("seed " + std::to_string(seed) + " (" + kind_names[int(kind_of(s))] + "): " + s.describe);
        const Grid g = layout_sheet(s.in, s.w, s.h, s.aspect, s.ls, s.kind);
        const std::size_t n = std::size_t(s.in.roles.size());

        // Same inputs, same grid.
        ASSERT_EQ(g, layout_sheet(s.in, s.w, s.h, s.aspect, s.ls, s.kind));

        // One place per person, and only finite numbers.
        ASSERT_EQ(g.portraits.size(), n);
        ASSERT_EQ(g.slots.size(), n);
        ASSERT_LE(g.labels.size(), n);
        ASSERT_TRUE(std::isfinite(g.cell_w) && std::isfinite(g.portrait_h));
        ASSERT_TRUE(finite(g.area));
        for (const Rect& r : g.portraits) ASSERT_TRUE(finite(r));
        for (const Rect& r : g.labels) ASSERT_TRUE(finite(r));
        if (n == 0) continue;

        std::vector<Rect> placed;
        std::set<Slot> seats;
        bool any_learner_placed = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (g.portraits[i].absent()) continue;
            placed.push_back(g.portraits[i]);
            if (s.in.roles[qsizetype(i)] != "staff") any_learner_placed = true;
            // A seat is never given to two people.
            if (g.slots[i].valid()) EXPECT_TRUE(seats.insert(g.slots[i]).second) << "seat given twice, person " << i;
        }
        // Printable, or warned: without operator moves every sheet with room
        // for printable portraits prints; the operator's own moves (grid
        // nudge, staff drags) are kept and any problem they cause is warned.
        const QStringList problems = check_sheet("Class 9", g, s.in.roles, {}, s.w, s.h, s.ls);
        for (const QString& line : problems) EXPECT_TRUE(line.startsWith("Class 9: ")) << line.toStdString();
        // A pin beyond the rows and columns the sheet's people could fill
        // stretches the seat grid as asked (a pin the preview cannot make;
        // a hand-edited project file can): the operator's move too.
        const int reach = int(n);
        const bool far_pin = std::any_of(s.in.pins.begin(), s.in.pins.end(), [&](const Pin& p) {
            return p && p->valid() && (p->row > std::min(8, reach) || p->col > std::min(12, reach));
        });
        const bool operator_moved = !s.neutral_nudge || (s.has_offsets && !_has_pin(s.in.pins)) || far_pin;
        // Caption text that shrank with a crowded sheet below 5 pt is warned,
        // not fixed: the portraits themselves still print.
        QStringList placement = problems;
        placement.removeIf([](const QString& line) { return line.contains("too small to read"); });
        if (!operator_moved && has_room(s)) EXPECT_TRUE(placement.isEmpty()) << placement.join('\n').toStdString();
        bool off_sheet = false;
        for (const Rect& r : g.portraits)
            if (!r.absent() && (r.x < -0.5 || r.y < -0.5 || r.right() > s.w + 0.5 || r.bottom() > s.h + 0.5))
                off_sheet = true;
        if (off_sheet) EXPECT_TRUE(problems.join('\n').contains("off the sheet"));

        if (!s.neutral_nudge) continue;
        // A person left without a usable size shows as a grid that does not fit.
        if (placed.size() < n) EXPECT_FALSE(g.fits);

        const Kind kind = kind_of(s);
        // Pinned sheets ignore the drag offsets; elsewhere they may move a
        // teacher anywhere.
        const bool moved = s.has_offsets && !_has_pin(s.in.pins);
        if (moved) continue;
        const Rect& a = g.area;
        const double tol = 1e-6 * std::max(s.w, s.h) + 1e-6;
        if (placed.empty()) continue;
        Grid usable_grid;
        usable_grid.portraits = g.portraits;
        usable_grid.labels = g.labels;
        const Rect u = *_usable_bounds(usable_grid);  // portraits and captions
        switch (kind) {
        case Kind::PlainClass:
        case Kind::SeatedClass:
            // The even grids always lie inside the content area.
            for (const Rect& r : placed) {
                EXPECT_GE(r.x, a.x - tol);
                EXPECT_GE(r.y, a.y - tol);
                EXPECT_LE(r.right(), a.right() + tol);
                EXPECT_LE(r.bottom(), a.bottom() + tol);
            }
            break;
        case Kind::ClassWithStaff:
            if (!any_learner_placed) {
                // No learner fits at all: the staff block starts at the area's corner.
                for (const Rect& r : placed) EXPECT_TRUE(r.x >= a.x - tol && r.y >= a.y - tol);
                break;
            }
            // Learners and staff are centred together; on an axis where they
            // are larger than the area (the gutter is not shrunk with the
            // portraits) they hang from the area's start.
            if (u.w <= a.w + tol)
                EXPECT_TRUE(u.x >= a.x - tol && u.right() <= a.right() + tol);
            else
                EXPECT_NEAR(u.x, a.x, tol);
            if (u.h <= a.h + tol)
                EXPECT_TRUE(u.y >= a.y - tol && u.bottom() <= a.bottom() + tol);
            else
                EXPECT_NEAR(u.y, a.y, tol);
            break;
        case Kind::PlainTeam:
            // Rows are shrunk to the width and centred; the pyramid hangs from
            // the area's top (gutters and the 8-pixel minimum may push it past
            // the bottom).
            EXPECT_GE(u.x, a.x - tol);
            EXPECT_LE(u.right(), a.right() + tol);
            EXPECT_NEAR(u.y, a.y, tol);
            break;
        case Kind::TeamWithStaff:
            // Shrunk to the area (down to 0.2) and centred on it; what is
            // still larger hangs from the area's left or top edge.
            if (u.w <= a.w + tol)
                EXPECT_NEAR(u.cx(), a.cx(), tol);
            else
                EXPECT_NEAR(u.x, a.x, tol);
            if (u.h <= a.h + tol)
                EXPECT_NEAR(u.cy(), a.cy(), tol);
            else
                EXPECT_NEAR(u.y, a.y, tol);
            break;
        case Kind::PinnedTeam:
            // The seat block is centred but never moved left of or above the
            // area's corner; gutters that do not shrink may let it overflow
            // the far edges.
            EXPECT_GE(u.x, a.x - tol);
            EXPECT_GE(u.y, a.y - tol);
            break;
        }
        for (std::size_t i = 0; i < placed.size(); ++i)
            for (std::size_t j = i + 1; j < placed.size(); ++j)
                ASSERT_FALSE(_rects_overlap(placed[i], placed[j])) << "portraits overlap";
    }
}

}  // namespace
}  // namespace bc
