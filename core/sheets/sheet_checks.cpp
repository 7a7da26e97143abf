/*
 * Turns a laid-out sheet into short messages for the operator, one for each kind of problem found.
 * A project's classes are filtered, each is laid out from its settings, and the resulting grid is
 * measured against the canvas, the smallest printable portrait width and the legible caption size.
 * Roles, names, portrait rectangles and caption rectangles are parallel lists joined by index, so
 * they must stay in the same order. Portraits are checked first and captions second; the messages
 * are built only after both passes, from a count and a first example per kind.
 */
#include "core/sheets/sheet_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/layout/layout.h"
#include "core/project/project.h"
#include "core/sheets/caption_size.h"

namespace bc {

namespace {

// Half a pixel of slack on every comparison: the sheet is drawn in whole
// pixels, and rounding noise is not a problem.
constexpr double SLACK = 0.5;

// An index past the end of the roles counts as a learner.
bool is_staff(const QStringList& roles, std::size_t i) {
    return i < std::size_t(roles.size()) && roles[qsizetype(i)] == QLatin1String("staff");
}

// The fallback number is the place on the whole sheet, not within the role: an unnamed staff entry
// at index 2 becomes "teacher 3".
QString who(const QStringList& roles, const QStringList& names, std::size_t i) {
    if (i < std::size_t(names.size()) && !names[qsizetype(i)].trimmed().isEmpty()) return names[qsizetype(i)].trimmed();
    return (is_staff(roles, i) ? QStringLiteral("teacher %1") : QStringLiteral("portrait %1")).arg(i + 1);
}

// Whole values print without decimals and others with one: 40 gives "40", 40.26 gives "40.3".
QString px(double v) { return QString::number(v, 'f', v == std::round(v) ? 0 : 1); }

// The shared width and height must both exceed SLACK. Edges that touch share 0 and separate
// rectangles share a negative length, so neither counts; a right edge at 100 against a left edge
// at 99 shares 1 px and counts if the heights overlap too.
bool overlaps(const Rect& a, const Rect& b) {
    if (a.absent() || b.absent()) return false;
    const double ox = std::min(a.right(), b.right()) - std::max(a.x, b.x);
    const double oy = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
    return ox > SLACK && oy > SLACK;
}

// One kind of problem: how many, and the first person it was seen on.
struct Finding {
    int count = 0;
    QString first;
    void add(const QString& example) {
        // Tests the count before it is raised, so only the first call stores its example.
        if (count++ == 0) first = example;
    }
};

QString people(int n) { return n == 1 ? QStringLiteral("1 portrait") : QStringLiteral("%1 portraits").arg(n); }
QString captions(int n) { return n == 1 ? QStringLiteral("1 caption") : QStringLiteral("%1 captions").arg(n); }

}  // namespace

QStringList check_sheet(const QString& class_name, const Grid& grid, const QStringList& roles, const QStringList& names,
                        double canvas_w, double canvas_h, const LayoutSettings& ls) {
    // The roles set the number of people; the names and both grid lists may be shorter, hence the
    // bounds tests below.
    const std::size_t n = std::size_t(roles.size());
    Finding unplaced, small, outside, covered, caption_over, caption_short, caption_small, caption_wide;
    const double legible = legible_caption_px(ls);
    for (std::size_t i = 0; i < n; ++i) {
        const Rect r = i < grid.portraits.size() ? grid.portraits[i] : Rect{};
        const QString name = who(roles, names, i);
        if (r.absent()) {
            unplaced.add(name);
            continue;
        }
        // Forgives only floating-point noise, not SLACK: a portrait 0.4 px under the minimum is
        // reported.
        if (r.w < MIN_PRINT_PORTRAIT_PX - 1e-9) small.add(QStringLiteral("%1 at %2 px").arg(name, px(r.w)));
        if (r.x < -SLACK || r.y < -SLACK || r.right() > canvas_w + SLACK || r.bottom() > canvas_h + SLACK)
            outside.add(QStringLiteral("%1 at x %2, y %3, %4 × %5 px").arg(name, px(r.x), px(r.y), px(r.w), px(r.h)));
        // Starting at i + 1 counts each pair once; three portraits that all overlap one another
        // give 3 pairs. An unplaced partner never counts, since overlaps() rejects absent
        // rectangles.
        for (std::size_t j = i + 1; j < n && j < grid.portraits.size(); ++j)
            if (overlaps(r, grid.portraits[j]))
                covered.add(QStringLiteral("%1 and %2").arg(name, who(roles, names, j)));
    }
    for (std::size_t i = 0; i < n && i < grid.labels.size(); ++i) {
        const Rect& label = grid.labels[i];
        // Staff and learner captions have separate switches, and a hidden caption is not measured
        // at all.
        const bool shown = is_staff(roles, i) ? ls.labels.staff_enabled : ls.labels.enabled;
        if (!shown || label.absent()) continue;
        const QString name = who(roles, names, i);
        // Stops at the first portrait hit, so the total counts captions and not collisions. A
        // caption may touch its own portrait.
        for (std::size_t j = 0; j < n && j < grid.portraits.size(); ++j) {
            if (j == i || !overlaps(label, grid.portraits[j])) continue;
            caption_over.add(QStringLiteral("%1 over %2").arg(name, who(roles, names, j)));
            break;
        }
        // Measures the name as given, not the "portrait 3" fallback of who(), which appears only
        // in messages.
        const QString printed = i < std::size_t(names.size()) ? names[qsizetype(i)] : QString();
        const QString font = ls.labels.font_for(is_staff(roles, i) ? QStringLiteral("staff") : QStringLiteral("learner"));
        const CaptionSize size = caption_size_px(label, printed, font, ls, canvas_h);
        const double text = size.px;
        if (text > label.h + 1e-9)
            caption_short.add(QStringLiteral("%1: %2 px band for %3 px text").arg(name, px(label.h), px(text)));
        // A text size of zero is not reported as too small. These tests are independent, so one
        // caption can count under several kinds.
        if (text > 0.0 && text < legible - 1e-9) caption_small.add(QStringLiteral("%1 at %2 px").arg(name, px(text)));
        if (!size.fits_width)
            caption_wide.add(QStringLiteral("%1 in a %2 px wide caption").arg(name, px(label.w)));
    }

    QStringList out;
    auto line = [&](const QString& text) { out << class_name + QStringLiteral(": ") + text; };
    if (unplaced.count)
        line(QStringLiteral("%1 found no place on the sheet (first: %2)").arg(people(unplaced.count), unplaced.first));
    if (small.count)
        line(QStringLiteral("%1 narrower than %2 px, too small to print (first: %3)")
                 .arg(small.count == 1 ? QStringLiteral("1 portrait is") : people(small.count) + QStringLiteral(" are"),
                      px(MIN_PRINT_PORTRAIT_PX), small.first));
    if (outside.count)
        line(QStringLiteral("%1 off the sheet (first: %2)")
                 .arg(outside.count == 1 ? QStringLiteral("1 portrait runs")
                                         : people(outside.count) + QStringLiteral(" run"),
                      outside.first));
    if (covered.count)
        line(QStringLiteral("%1 of portraits lie over each other (first: %2)")
                 .arg(covered.count == 1 ? QStringLiteral("1 pair") : QStringLiteral("%1 pairs").arg(covered.count),
                      covered.first));
    if (caption_over.count)
        line(QStringLiteral("%1 over a portrait (first: %2)")
                 .arg(caption_over.count == 1 ? QStringLiteral("1 caption lies")
                                              : captions(caption_over.count) + QStringLiteral(" lie"),
                      caption_over.first));
    if (caption_short.count)
        line(QStringLiteral("%1 shorter than the caption text (first: %2)")
                 .arg(caption_short.count == 1 ? QStringLiteral("1 caption band is")
                                               : captions(caption_short.count) + QStringLiteral(" bands are"),
                      caption_short.first));
    if (caption_small.count)
        line(QStringLiteral("%1 smaller than %2 pt at %3 dpi (%4 px), too small to read (first: %5)")
                 .arg(caption_small.count == 1 ? QStringLiteral("1 caption is set")
                                               : captions(caption_small.count) + QStringLiteral(" are set"),
                      px(LEGIBLE_CAPTION_PT), QString::number(sheet_dpi(ls)),
                      px(legible), caption_small.first));
    if (caption_wide.count)
        line(QStringLiteral("%1 wider than the portrait even at %2 pt (first: %3)")
                 .arg(caption_wide.count == 1 ? QStringLiteral("1 name is") : QStringLiteral("%1 names are").arg(caption_wide.count),
                      px(LEGIBLE_CAPTION_PT), caption_wide.first));
    // Left out when unplaced portraits were already reported, as that line tells the operator the
    // same with a name.
    if (!grid.fits && !unplaced.count) line(QStringLiteral("the layout could not give every portrait a usable size"));
    return out;
}

// An empty kind means the sheet_mode of the layout settings.
QStringList check_class_sheet(const ClassJob& job, const AppSettings& settings, const QString& kind) {
    const LayoutSettings& ls = settings.layout;
    const PixelSize canvas = ls.artboard.size_px();
    // The same inputs feed the layout and the check, which keeps roles and names aligned with the
    // grid's indices.
    const SheetInputs in = sheet_inputs(job, ls);
    const Grid grid = layout_sheet(in, canvas.width, canvas.height, settings.crop.aspect, ls,
                                   sheet_kind(kind.isEmpty() ? ls.sheet_mode : kind));
    return check_sheet(job.name, grid, in.roles, in.names, canvas.width, canvas.height, ls);
}

QStringList collect_sheet_problems(const Project& project) {
    QStringList out;
    for (const ClassJob& job : project.classes) {
        // Unselected classes and those without included portraits have no sheet to check.
        if (!job.selected || job.included_items().empty()) continue;
        out << check_class_sheet(job, project.settings);
    }
    return out;
}

}  // namespace bc
