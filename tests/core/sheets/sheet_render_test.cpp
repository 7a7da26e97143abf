// The native composite renderer, checked against the job records the
// program builds: flat-colour tiles stand in for crops, and every tile's
// edges are found in the rendered pixels and compared with its record
// rectangle; captions are compared with the script's placement rule; the
// written files are read back (JPEG and PNG tags, the PDF's page, fonts and
// image, and its pixels through poppler's pdftoppm when installed).
#include "core/sheets/sheet_render.h"

#include <cmath>
#include <csignal>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/base/memory_budget.h"
#include "core/imaging/image_vips.h"
#include "core/project/project.h"
#include "core/project/settings.h"
#include "core/sheets/class_job_record.h"
#include "core/sheets/sheet_scene.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using json = nlohmann::ordered_json;

// Painting text needs a QGuiApplication, and Qt allows one per process, so it is made at the first
// call and handed back at later ones. It is never deleted, and argc and argv are static because Qt
// goes on using them for as long as the application object lives.
QGuiApplication* application() {
    static int argc = 1;
    static char name[] = "sheet_render_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return app;
}

// The path in file doubles as the key of the fixture's map of tiles and as the portrait path in a
// record, which is how a record's portrait is traced back to its colour and visible box. w and h
// are the picture's full size, including any transparent margin.
struct Tile {
    QString file;
    QColor colour;
    QRect visible;  // the box of visible pixels inside the w x h picture
    int w = 400;
    int h = 500;
};

// A tile picture: opaque, or transparent outside visible (a cut-out). PNG
// keeps the colours exact.
Tile make_tile(const QString& path, QColor colour, QRect visible = {}, int w = 400, int h = 500) {
    // The format needs an alpha channel, because a cut-out is first filled with full transparency
    // and only then gets its coloured box.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(visible.isNull() ? colour : QColor(Qt::transparent));
    if (!visible.isNull()) {
        // The painter lives only inside this block, so it has finished with the image before the
        // save below reads it.
        QPainter p(&image);
        p.fillRect(visible, colour);
    }
    // QImage does not create folders when saving, so the path is made first. Tests can therefore
    // name tiles in folders that do not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(image.save(path));
    // A plain tile is returned with its whole area as the visible box. Later sums can then treat
    // plain tiles and cut-outs alike and never meet a null rectangle.
    return {path, colour, visible.isNull() ? QRect(0, 0, w, h) : visible, w, h};
}

// Tests fill this by position, as in {"Coach D", "staff", coach, nullopt, nullopt, 0.037}, so the
// order of the fields matters. An unset row, col or dx leaves the crop item's own default as it
// is.
struct Person {
    QString name;
    QString role = "learner";
    Tile tile;
    std::optional<int> row;
    std::optional<int> col;
    std::optional<double> dx;
};

// The inputs of one sheet, turned into a job record by record_for. The canvas and dpi here are the
// ones that count: the dpi replaces whatever ls.artboard holds. A background_w of 0 means that the
// background's size is not told to the layout.
struct Sheet {
    QString name = "Sheet";
    QString kind = "class";
    std::vector<Person> people;
    int canvas_w = 1754;
    int canvas_h = 1240;
    int dpi = 150;
    LayoutSettings ls;
    QString background;
    double background_w = 0;
    double background_h = 0;
    QString title;
    double logo_aspect = 1.0;
    QString folder;
};

// Goes through build_class_job, as the program does, so the tests compare the renderer with real
// records and not with hand-written ones. Tests that need an odd or damaged record change the
// returned JSON afterwards.
json record_for(const Sheet& sheet) {
    ClassJob job;
    job.name = sheet.name;
    job.folder = sheet.folder;
    job.background = sheet.background;
    job.title_override = sheet.title;
    // crops runs parallel to job.items: entry i is the picture of item i. Both are filled in the
    // same loop so that they cannot drift apart.
    QStringList crops;
    for (const Person& p : sheet.people) {
        CropItem item;
        item.path = p.tile.file;
        item.name = p.name;
        item.name_override = p.name;
        item.role = p.role;
        item.analysed = true;
        item.team_row = p.row;
        item.team_col = p.col;
        if (p.dx) item.staff_dx = *p.dx;
        job.items.push_back(item);
        crops << p.tile.file;
    }
    AppSettings settings;
    settings.layout = sheet.ls;
    settings.layout.artboard.dpi = sheet.dpi;
    // A sheet with an empty title gets no title line whatever its text settings say, so a test
    // asks for one simply by setting title.
    settings.layout.text.enabled = sheet.ls.text.enabled && !sheet.title.isEmpty();
    settings.output.folder = sheet.folder;
    std::optional<QSizeF> bg_size;
    // Only a positive width is passed on. Otherwise the record is laid out without knowing the
    // picture's size, a case the background test covers.
    if (sheet.background_w > 0) bg_size = QSizeF(sheet.background_w, sheet.background_h);
    return build_class_job(job, crops, PixelSize{sheet.canvas_w, sheet.canvas_h}, settings, sheet.logo_aspect, bg_size,
                           sheet.kind, sheet.name);
}

// Compares red, green and blue only; alpha is ignored. The default tolerance of 3 levels per
// channel absorbs rounding and the small changes of JPEG coding, while the test tiles differ from
// each other by far more.
bool near(const std::array<std::uint8_t, 4>& p, QColor c, int tol = 3) {
    return std::abs(p[0] - c.red()) <= tol && std::abs(p[1] - c.green()) <= tol && std::abs(p[2] - c.blue()) <= tol;
}

// right and bottom are one past the last pixel, so a run over pixels 10 to 19 is left 10, right
// 20. That makes the values coordinates of edges, directly comparable with x and x + w of a
// rectangle.
struct Found {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The run of colour along the row through y and the column through x,
// starting from (x, y): the edges of a flat tile.
std::optional<Found> find_tile(const Image& image, int x, int y, QColor colour) {
    // The bounds are tested before the pixel is read, since an expected position may lie off the
    // canvas. A start pixel of another colour gives nothing, so the caller reports a missing tile
    // rather than a run of the wrong colour.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height() || !near(image.pixel(x, y), colour))
        return std::nullopt;
    // Only one row and one column are followed, not an area. Starting from the middle of a tile,
    // rounded corners therefore do not shorten the result, but anything else drawn across that row
    // or column would.
    Found f;
    f.left = x;
    while (f.left > 0 && near(image.pixel(f.left - 1, y), colour)) --f.left;
    // The search begins one past the pixel already known to match, which keeps right exclusive
    // even for a run of a single pixel.
    f.right = x + 1;
    while (f.right < image.width() && near(image.pixel(f.right, y), colour)) ++f.right;
    f.top = y;
    while (f.top > 0 && near(image.pixel(x, f.top - 1), colour)) --f.top;
    f.bottom = y + 1;
    while (f.bottom < image.height() && near(image.pixel(x, f.bottom), colour)) ++f.bottom;
    return f;
}

// Where a tile's visible pixels must be: the record's rectangle, the
// visible box in proportion inside it, clipped to the canvas.
std::array<double, 4> expected_edges(const json& rect, const Tile& tile, int cw, int ch) {
    const double x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    // The picture is scaled separately in each direction. A 400 x 500 tile with visible box (40,
    // 30, 300, 470), placed at (100, 50) in 200 x 250, has scale 0.5, so its edges are expected at
    // left 120, top 65, right 270 and bottom 300.
    const double sx = w / tile.w, sy = h / tile.h;
    // The far edges use left() + width() because QRect::right() is one less than that. Clipping to
    // the canvas matters for pictures that hang over it: a run of pixels can only reach the canvas
    // edge.
    return {std::max(0.0, x + tile.visible.left() * sx), std::max(0.0, y + tile.visible.top() * sy),
            std::min<double>(cw, x + (tile.visible.left() + tile.visible.width()) * sx),
            std::min<double>(ch, y + (tile.visible.top() + tile.visible.height()) * sy)};
}

// The found edges are whole pixels while the expected ones may fall between two. The default of
// 0.5 is the most that rounding to the nearest pixel can cost, so a tile placed one pixel off
// fails.
void expect_edges(const Found& f, const std::array<double, 4>& e, const std::string& what, double tol = 0.5) {
    EXPECT_LE(std::abs(f.left - e[0]), tol) << what << " left " << f.left << " vs " << e[0];
    EXPECT_LE(std::abs(f.top - e[1]), tol) << what << " top " << f.top << " vs " << e[1];
    EXPECT_LE(std::abs(f.right - e[2]), tol) << what << " right " << f.right << " vs " << e[2];
    EXPECT_LE(std::abs(f.bottom - e[3]), tol) << what << " bottom " << f.bottom << " vs " << e[3];
}

// Every portrait of the record found where its rectangle says.
void expect_portraits_in_place(const json& record, const Image& image, const std::map<QString, Tile>& tiles,
                               const std::string& sheet, double tol = 0.5) {
    // Counted so that a record without portraits fails instead of passing with nothing compared.
    int checked = 0;
    for (const json& p : record["portraits"]) {
        // The lookup throws for a path that is not in the map, so a portrait must use one of the
        // fixture's own tiles or its test fails here.
        const Tile& tile = tiles.at(QString::fromStdString(p["file"].get<std::string>()));
        const auto e = expected_edges(p["rect"], tile, image.width(), image.height());
        // The start is the centre of the clipped visible box, not of the record's rectangle. For a
        // cut-out or a portrait partly off the canvas the rectangle's centre could be transparent
        // or outside the image.
        const int cx = static_cast<int>((e[0] + e[2]) / 2), cy = static_cast<int>((e[1] + e[3]) / 2);
        const auto found = find_tile(image, cx, cy, tile.colour);
        const std::string what = sheet + " / " + p["name"].get<std::string>();
        // A fatal check inside a helper leaves only the helper, so the portraits after this one go
        // unchecked but the calling test carries on with its next sheet.
        ASSERT_TRUE(found) << what << ": tile colour not at its centre";
        expect_edges(*found, e, what, tol);
        ++checked;
    }
    EXPECT_GT(checked, 0) << sheet;
}

// GoogleTest builds a new fixture for each test, so each has its own temporary folder, removed
// with all its contents when the test ends. Files written by one test cannot be seen by another.
class SheetRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Done before anything is painted, because the renderer's text needs the application's
        // fonts.
        application();
        ASSERT_TRUE(dir.isValid());
        const QColor colours[] = {
            QColor(200, 40, 40),  QColor(40, 160, 60),  QColor(40, 60, 200), QColor(220, 180, 30), QColor(150, 50, 170),
            QColor(30, 170, 170), QColor(240, 120, 20), QColor(90, 90, 90),  QColor(170, 110, 60), QColor(20, 90, 60)};
        // Learner i and player i share a colour, so a sheet should use one set or the other. Each
        // player has a different visible box: player 0 spans x 40 to 340, player 9 spans 67 to
        // 322. A box that was ignored or mixed up shows in the edges.
        for (int i = 0; i < 10; ++i) {
            learners.push_back(make_tile(dir.filePath(QString("crops/l%1.png").arg(i)), colours[i]));
            players.push_back(make_tile(dir.filePath(QString("crops/p%1.png").arg(i)), colours[i],
                                        QRect(40 + 3 * i, 30, 300 - 5 * i, 470)));
        }
        // The teacher's picture is larger than a learner's but has the same 4:5 shape. The coach
        // is a cut-out with uneven margins, 20 px on the left and 19 px on the right, which would
        // reveal a mirrored or centred placement.
        teacher = make_tile(dir.filePath("crops/t.png"), QColor(120, 20, 90), {}, 480, 600);
        coach = make_tile(dir.filePath("crops/c.png"), QColor(10, 10, 120), QRect(20, 12, 361, 488));
        for (const Tile& t : learners) tiles[t.file] = t;
        for (const Tile& t : players) tiles[t.file] = t;
        tiles[teacher.file] = teacher;
        tiles[coach.file] = coach;
    }

    QTemporaryDir dir;
    std::vector<Tile> learners, players;
    Tile teacher, coach;
    std::map<QString, Tile> tiles;
};

// ---------------------------------------------------------------------------

TEST_F(SheetRenderTest, EveryTileLiesOnItsRecordRectangleWithinHalfAPixel) {
    // The sheets are collected first and then go through one loop, so a new layout is covered by
    // adding a block and needs no new checks.
    std::vector<std::pair<std::string, Sheet>> sheets;
    {
        // A class with two teachers above, captions, rounded frames.
        Sheet s;
        s.ls.labels.enabled = true;
        s.ls.labels.staff_enabled = true;
        s.ls.labels.color = "#000000";
        s.ls.frame.enabled = true;
        s.ls.frame.width_pct = 3.0;
        s.ls.frame.radius_pct = 8.0;
        // Nearly white, and so far from the tile colours that the run of a tile's pixels ends at
        // the tile's edge and does not continue into the ring.
        s.ls.frame.color = "#fefefe";
        for (int i = 0; i < 9; ++i) s.people.push_back({QString("Learner %1").arg(i), "learner", learners[i]});
        // Put at index 3, among the learners, so that the list order and the order on the sheet
        // need not agree. The comparison goes by file and not by index, and so does not mind.
        s.people.insert(s.people.begin() + 3, Person{"Ms A", "staff", teacher});
        s.title = "Class sheet";
        sheets.emplace_back("class with staff", s);
    }
    {
        // Seated pins, staff on the left, an A4 at 300 dpi so rectangles fall
        // between pixels.
        Sheet s;
        s.canvas_w = 3508;
        s.canvas_h = 2480;
        s.dpi = 300;
        s.ls.staff_place = "left";
        s.ls.frame.enabled = true;
        s.ls.frame.width_pct = 1.7;
        s.ls.frame.color = "#101010";
        for (int i = 0; i < 7; ++i) s.people.push_back({QString("Seated %1").arg(i), "learner", learners[i]});
        // Two learners are pinned against their list order: the third goes to row 1 and the sixth
        // to row 0. The others have no pin, so the layout has to place them around the pinned
        // ones.
        s.people[2].row = 1;
        s.people[2].col = 0;
        s.people[5].row = 0;
        s.people[5].col = 2;
        s.people.push_back({"Mr B", "staff", teacher});
        sheets.emplace_back("seated pins", s);
    }
    {
        // A team pyramid of cut-outs with coaches, one moved sideways.
        Sheet s;
        s.kind = "team";
        s.ls.labels.enabled = true;
        s.ls.labels.position = "on-bottom";
        s.ls.labels.color = "#000000";
        for (int i = 0; i < 8; ++i) s.people.push_back({QString("Player %1").arg(i), "learner", players[i]});
        s.people.push_back({"Coach C", "staff", coach});
        // The two empty values skip row and col to reach dx. Both coaches use the same picture and
        // colour, so their visible boxes must not touch on the sheet, or the run found for one
        // would extend into the other.
        s.people.push_back({"Coach D", "staff", coach, std::nullopt, std::nullopt, 0.037});
        sheets.emplace_back("team pyramid", s);
    }
    for (const auto& [name, sheet] : sheets) {
        const json record = record_for(sheet);
        const RenderedSheet r = render_sheet(record);
        // Fatal, because the expected edges are clipped to the image's own size: with a wrong
        // canvas the later comparisons would mean nothing.
        ASSERT_EQ(r.image.width(), sheet.canvas_w) << name;
        ASSERT_EQ(r.image.height(), sheet.canvas_h) << name;
        EXPECT_EQ(r.dpi, sheet.dpi);
        expect_portraits_in_place(record, r.image, tiles, name);
    }
}

TEST_F(SheetRenderTest, FrameRingsSurroundTheTilesAndRoundedCornersClipThem) {
    Sheet s;
    s.ls.frame.enabled = true;
    s.ls.frame.width_pct = 4.0;
    s.ls.frame.radius_pct = 15.0;
    s.ls.frame.color = "#00ff00";
    for (int i = 0; i < 3; ++i) s.people.push_back({QString("L%1").arg(i), "learner", learners[i]});
    const json record = record_for(s);
    const double width = record["frame"]["width"], radius = record["frame"]["radius"];
    // The samples below rely on these lower bounds: one is taken two pixels out inside the ring,
    // another 3 px inside the corner radius. A thinner ring or smaller radius would make them hit
    // the wrong area.
    ASSERT_GT(width, 3.0);
    ASSERT_GT(radius, 10.0);
    const RenderedSheet r = render_sheet(record);
    const QColor green(0, 255, 0);
    for (const json& p : record["portraits"]) {
        const double x = p["rect"][0], y = p["rect"][1], w = p["rect"][2], h = p["rect"][3];
        const int cy = static_cast<int>(y + h / 2), cx = static_cast<int>(x + w / 2);
        // The ring: frame colour just outside each side, page white beyond it.
        EXPECT_TRUE(near(r.image.pixel(static_cast<int>(std::round(x)) - 2, cy), green));
        // The same distance out as on the left. For a tile from 100 to 300 the left sample is
        // pixel 98 and the right one pixel 301, each the second pixel of the ring.
        EXPECT_TRUE(near(r.image.pixel(static_cast<int>(std::round(x + w)) + 1, cy), green));
        EXPECT_TRUE(near(r.image.pixel(cx, static_cast<int>(std::round(y)) - 2), green));
        EXPECT_TRUE(near(r.image.pixel(static_cast<int>(std::round(x - width)) - 2, cy), Qt::white));
        // At the corner the tile is cut away along its radius and the ring
        // follows it: along the diagonal from the corner's centre, the tile
        // inside the radius, the ring between radius and radius + width, the
        // page beyond (so also at the tile's own square corner).
        const Tile& tile = tiles.at(QString::fromStdString(p["file"].get<std::string>()));
        // The centre of the top-left corner's arc, taken from the rounded position because the
        // tile is expected to start on a whole pixel.
        const double ccx = std::round(x) + radius, ccy = std::round(y) + radius;
        // Steps d pixels from that centre towards the corner. Going d / sqrt(2) in both directions
        // covers a distance of d: with d = 20 the sample lies about 14.1 px to the left and 14.1
        // px up.
        auto along = [&](double d) {
            return r.image.pixel(static_cast<int>(ccx - d / std::sqrt(2.0)),
                                 static_cast<int>(ccy - d / std::sqrt(2.0)));
        };
        // The samples keep 3 px from the arcs, or lie in the middle of the ring, so that softened
        // edge pixels and the cut to whole coordinates do not decide the result.
        EXPECT_TRUE(near(along(radius - 3), tile.colour));
        EXPECT_TRUE(near(along(radius + width / 2), green));
        EXPECT_TRUE(near(along(radius + width + 3), Qt::white));
        // This pixel is white only while the radius is large enough for the ring's width. With
        // radius 30 and width 8 it lies about 29 x 1.41 = 41 px from the arc's centre, beyond the
        // ring's outer edge at 38.
        EXPECT_TRUE(
            near(r.image.pixel(static_cast<int>(std::round(x)) + 1, static_cast<int>(std::round(y)) + 1), Qt::white));
    }
}

TEST_F(SheetRenderTest, BackgroundsLieWhereTheirFitPutsThem) {
    const QColor bg_colour(30, 40, 70);
    // The picture has the shape 1.6:1 and the default canvas about 1.41:1, so covering, containing
    // and stretching give three different rectangles and cannot be mistaken for each other.
    const Tile bg = make_tile(dir.filePath("bg.png"), bg_colour, {}, 1600, 1000);
    // One background setting. The fields are filled by position, and image_w and image_h are the
    // size told to the layout, which can differ from the real size of the file.
    struct Case {
        QString fit;
        double width_pct = 100;
        QString anchor = "middle-center";
        double ox = 0, oy = 0;
        double image_w = 1600, image_h = 1000;  // as laid out (0: not passed)
    };
    const std::vector<Case> cases = {
        {"cover"},
        {"contain"},
        {"stretch"},
        {"custom", 55.5, "bottom-right", -2.0, 1.5},
        {"custom", 40.0, "top-left", 3.3, 2.2},
        // Laid out for another size: placed by its real size.
        {"contain", 100, "middle-center", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Sheet s;
        s.ls.bg_fit = c.fit;
        s.ls.bg_width_pct = c.width_pct;
        s.ls.bg_anchor = c.anchor;
        s.ls.bg_offset_x_pct = c.ox;
        s.ls.bg_offset_y_pct = c.oy;
        s.background = bg.file;
        s.background_w = c.image_w;
        s.background_h = c.image_h;
        const json record = record_for(s);
        // The record must hold a placement even when it was made without the picture's size;
        // rendering then has to correct it.
        ASSERT_TRUE(record.contains("bg_place")) << c.fit.toStdString();
        const RenderedSheet r = render_sheet(record);
        // The fit the record laid out, or for the unknown size the fit of
        // the real 1600 x 1000 image.
        std::array<double, 4> e;
        if (c.image_w > 0) {
            const json& rect = record["bg_place"]["rect"];
            // The record's rectangle may reach past the canvas when the picture covers it. The
            // shared helper clips it, as the canvas clips the pixels.
            e = expected_edges(rect, bg, s.canvas_w, s.canvas_h);
        } else {
            // The smaller scale makes the whole picture fit. On 1754 x 1240 the scales are 1.09625
            // and 1.24, so the picture becomes 1754 x 1096.25, with about 71.9 px left free above
            // and below.
            const double scale = std::min(s.canvas_w / 1600.0, s.canvas_h / 1000.0);
            const double w = 1600 * scale, h = 1000 * scale;
            e = {(s.canvas_w - w) / 2, (s.canvas_h - h) / 2, (s.canvas_w + w) / 2, (s.canvas_h + h) / 2};
            // Drawing at another place than the record says must not go unnoticed, so a warning is
            // required in this case.
            EXPECT_FALSE(r.warnings.filter("as laid out").isEmpty());
        }
        // Starts two pixels inside the corner to avoid a softened edge; where the edges are
        // clipped to 0 that is pixel (2, 2). The sheet has no portraits, captions or title, so
        // nothing interrupts the runs from there to the far sides.
        const auto found = find_tile(r.image, static_cast<int>(e[0] + 2), static_cast<int>(e[1] + 2), bg_colour);
        ASSERT_TRUE(found) << c.fit.toStdString();
        // Measured from the top-left corner: the run reaches the far edges.
        expect_edges(*found, e, c.fit.toStdString() + " " + c.anchor.toStdString());
    }
}

TEST_F(SheetRenderTest, CaptionsAndTitleFollowTheScriptsPlacementRule) {
    Sheet s;
    s.canvas_w = 1754;
    s.canvas_h = 1240;
    s.ls.labels.enabled = true;
    s.ls.labels.staff_enabled = true;
    s.ls.labels.size_pct = 3.0;
    s.ls.labels.color = "#000000";
    s.ls.labels.font = "DejaVu Sans";
    // A family and a style in one name. The renderer has to split it, and the checks below look
    // for the family "DejaVu Serif" and the style "Bold" separately.
    s.ls.labels.staff_font = "DejaVu Serif Bold";
    s.ls.text.color = "#000000";
    s.ls.text.font = "DejaVu Sans";
    s.ls.text.anchor = "top-left";
    for (const QString& align : {QString("left"), QString("center"), QString("right")}) {
        s.ls.labels.align = align;
        // The teacher comes last on purpose: the staff font is expected for index 2 and the
        // learners' font for the others.
        s.people = {
            {"Ava Stone", "learner", learners[0]}, {"Liam", "learner", learners[1]}, {"Mr Byrne", "staff", teacher}};
        s.title = "Title Line";
        const json record = record_for(s);
        const RenderedSheet r = render_sheet(record);
        // A missing font would be replaced with a warning, so this also shows that the DejaVu
        // fonts are installed. Without them the ink comparisons below would measure another
        // typeface.
        EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join("; ").toStdString();
        const double size = record["labels"]["size"];
        const QString just = QString::fromStdString(record["labels"]["justification"].get<std::string>());
        const json& texts = r.placements["texts"];
        // The list holds the captions in portrait order and then the title. The loop and the title
        // check index into it, so a wrong count must end the test here.
        ASSERT_EQ(texts.size(), 4u);
        for (std::size_t i = 0; i < 3; ++i) {
            const json& label = record["portraits"][i]["label_rect"];
            const double lx = label[0], ly = label[1], lw = label[2], lh = label[3];
            // The anchor moves with the justification. For a band at x 100 that is 200 wide, it is
            // 100 for left, 300 for right and 200 for centre.
            const double x = just == "LEFT" ? lx : just == "RIGHT" ? lx + lw : lx + lw / 2;
            // A band shrunk with its sheet carries its own, smaller size.
            const double own = record["portraits"][i].value("label_size", 0.0);
            // A caption's own size counts only when it is present and smaller than the sheet's
            // size; 0 stands for a record without one.
            const double set_size = own > 0 && own < size ? own : size;
            // The band's middle plus 0.35 of the text size. A band at y 500, 40 high, with 30 px
            // text gives 500 + 20 + 10.5 = 530.5. It must use the caption's own size, or a shrunk
            // caption would be expected too low.
            const double baseline = ly + lh / 2 + 0.35 * set_size;
            const json& t = texts[i];
            EXPECT_NEAR(t["x"].get<double>(), x, 1e-9);
            EXPECT_NEAR(t["baseline"].get<double>(), baseline, 1e-9);
            EXPECT_EQ(t["family"], i == 2 ? "DejaVu Serif" : "DejaVu Sans");
            if (i == 2) EXPECT_EQ(t["style"], "Bold");

            // The ink found in the pixels (any grey pixel the black text
            // darkens by a tenth; the tiles are coloured) lies where the glyph outlines of the text set at that
            // anchor lie, within a pixel (and the quarter pixel Qt places
            // glyphs to). The outlines
            // come from the font at 1000 px, scaled: no hinting, no raster.
            QFont font(QString::fromStdString(t["family"]));
            font.setStyleName(QString::fromStdString(t["style"]));
            font.setHintingPreference(QFont::PreferNoHinting);
            font.setPixelSize(1000);
            const QString text = QString::fromStdString(t["text"]);
            const double scale = set_size / 1000.0;
            const double advance = QFontMetricsF(font).horizontalAdvance(text) * scale;
            // The glyphs begin at start, which is found from the advance width and not from the
            // ink. The ink can begin slightly beside it, which b.left() adds below.
            const double start = just == "LEFT" ? x : just == "RIGHT" ? x - advance : x - advance / 2;
            QPainterPath outline;
            outline.addText(QPointF(0, 0), font, text);
            const QRectF b = outline.boundingRect();
            // The outline was made with its origin on the baseline, so its top is negative and
            // adding it moves upwards from the baseline.
            const QRectF ink(start + b.left() * scale, baseline + b.top() * scale, b.width() * scale,
                             b.height() * scale);
            // Starts as an inside-out box. If no ink is found it stays that way and the
            // comparisons fail by a wide margin. right and bottom become one past the last inked
            // pixel, like the edges of a rectangle.
            int left = r.image.width(), top = r.image.height(), right = 0, bottom = 0;
            // Only the expected ink and 3 px around it are searched, so dark grey pixels of other
            // texts are not counted as part of this caption.
            const QRect search = ink.toAlignedRect().adjusted(-3, -3, 3, 3);
            for (int yy = std::max(0, search.top()); yy <= std::min(r.image.height() - 1, search.bottom()); ++yy)
                for (int xx = std::max(0, search.left()); xx <= std::min(r.image.width() - 1, search.right()); ++xx)
                    if (const auto px = r.image.pixel(xx, yy);
                        px[0] < 230 && std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]}) < 8) {
                        left = std::min(left, xx);
                        right = std::max(right, xx + 1);
                        top = std::min(top, yy);
                        bottom = std::max(bottom, yy + 1);
                    }
            const std::string what = text.toStdString() + " " + align.toStdString();
            // Along the line, glyph advances rounded at small text sizes add
            // up: up to 2 % of the text's width on top of the pixel.
            const double along = 1.25 + 0.02 * advance;
            EXPECT_LE(std::abs(left - ink.left()), along) << what;
            EXPECT_LE(std::abs(right - ink.right()), along) << what;
            EXPECT_LE(std::abs(top - ink.top()), 1.25) << what;
            EXPECT_LE(std::abs(bottom - ink.bottom()), 1.25) << what;
        }
        const json& title = texts[3];
        EXPECT_EQ(title["what"], "Title");
        // Unlike a caption, the title has no band to be centred in: the record's x and y are used
        // as they stand, y being the baseline.
        EXPECT_NEAR(title["x"].get<double>(), record["title"]["x"].get<double>(), 1e-9);
        EXPECT_NEAR(title["baseline"].get<double>(), record["title"]["y"].get<double>(), 1e-9);
    }
}

// The first and last columns (one past) where rows top..bottom hold dark
// grey ink, or nothing.
std::optional<std::pair<int, int>> ink_columns(const Image& image, int top, int bottom) {
    // Starting right at -1 marks that no ink was found, since a hit sets it to 1 or more. A pixel
    // counts as ink only when it is at least about half dark, so the faint rims of the glyphs do
    // not widen the result.
    int left = image.width(), right = -1;
    for (int y = std::max(0, top); y <= std::min(image.height() - 1, bottom); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const auto px = image.pixel(x, y);
                px[0] < 128 && std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]}) < 8) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
            }
    if (right < 0) return std::nullopt;
    return std::make_pair(left, right);
}

// The pages of a PDF drawn by poppler at dpi, or nothing when it is not installed.
std::optional<Image> pdf_page(const QString& pdf, int dpi, const QString& out) {
    // An empty result means that the tool is not on the search path. Callers decide what that
    // means for them: one reports a failure, another skips the rest.
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty()) return std::nullopt;
    QProcess run;
    // With -singlefile the tool draws one page and adds no page number, so the picture is exactly
    // out plus ".png".
    run.start(pdftoppm, {"-r", QString::number(dpi), "-png", "-singlefile", pdf, out});
    EXPECT_TRUE(run.waitForFinished(60000));
    return open_for_crop(out + ".png");
}

TEST_F(SheetRenderTest, TypeIsSetAtTheRecordsExactSizeInTheRasterAndThePdf) {
    Sheet s;
    s.canvas_w = 1754;
    s.canvas_h = 1240;
    s.dpi = 150;
    s.ls.labels.enabled = true;
    s.ls.labels.color = "#000000";
    s.ls.labels.font = "DejaVu Sans";
    // A long name makes an error in type size add up along the line until it is much larger than
    // the pixel it is measured with.
    const QString name = "Wolfgang Amadeus Featherstonehaugh-Smith";
    s.people = {{name, "learner", learners[0]}};
    QFont font("DejaVu Sans");
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setPixelSize(1000);
    QPainterPath outline;
    outline.addText(QPointF(0, 0), font, name);
    const QRectF ink_at_1000 = outline.boundingRect();
    // Sizes Qt would otherwise round to whole pixels both ways, by up to 7 %.
    for (const double size : {6.3, 7.5, 10.58, 12.4, 17.5}) {
        // Each size has its own folder, so a page picture or PDF left by the previous size cannot
        // be measured by mistake.
        s.folder = dir.filePath(QString("size %1").arg(size));
        json record = record_for(s);
        record["labels"]["size"] = size;
        // The portrait's own size would win over the sheet's if it were smaller, so it has to go
        // for the size set above to take effect.
        record["portraits"][0].erase("label_size");
        const json& band = record["portraits"][0]["label_rect"];
        const double baseline = band[1].get<double>() + band[3].get<double>() / 2 + 0.35 * size;
        // Rows from 1.1 sizes above the baseline to 0.4 below take in the tall letters and the
        // descenders. Whole rows are scanned, which works because the red tile is not grey and
        // does not count as ink.
        const int top = static_cast<int>(std::floor(baseline - 1.1 * size));
        const int bottom = static_cast<int>(std::ceil(baseline + 0.4 * size));
        const double expected = ink_at_1000.width() * size / 1000;
        // Tight enough to catch rounding. For a line of 200 px the tolerance is 3.5 px, while
        // setting 7.5 px type at 8 px would make it about 13 px wider.
        const double tolerance = 1.5 + 0.01 * expected;

        const RenderedSheet r = render_sheet(record);
        const auto raster = ink_columns(r.image, top, bottom);
        ASSERT_TRUE(raster) << size;
        EXPECT_NEAR(raster->second - raster->first, expected, tolerance) << "raster, caption size " << size;

        SheetOutputs outputs;
        // With the JPEG off, the PDF is the one file written and can be taken as files[0].
        outputs.jpeg = false;
        const SheetRenderResult written = render_sheet_files(record, outputs);
        ASSERT_TRUE(written.ok) << written.error.toStdString();
        ASSERT_EQ(written.files.size(), 1);
        const auto page = pdf_page(written.files[0], s.dpi, QDir(s.folder).filePath("page"));
        if (!page) {
            // Counted as a failure but not as the end: the remaining sizes still have their raster
            // text measured.
            ADD_FAILURE() << "pdftoppm (poppler-utils) is needed to measure the PDF's text";
            continue;
        }
        // Drawn at the sheet's own dpi, a PDF page pixel matches a canvas pixel, so the same rows,
        // expected width and tolerance serve both outputs.
        const auto vector = ink_columns(*page, top, bottom);
        ASSERT_TRUE(vector) << size;
        EXPECT_NEAR(vector->second - vector->first, expected, tolerance) << "pdf, caption size " << size;
    }
}

TEST_F(SheetRenderTest, FontsThatAreNotInstalledFallBackWithAWarning) {
    Sheet s;
    s.ls.labels.enabled = true;
    s.ls.labels.font = "Nowhere Grotesk Semibold";
    s.ls.text.font = "DejaVu Sans Oblique";
    s.ls.text.color = "#zzzzzz";
    s.people = {{"Ava", "learner", learners[0]}, {"Ben", "learner", learners[1]}};
    s.title = "Title";
    json record = record_for(s);
    record["title"]["color"] = "#zzzzzz";  // the program writes only good colours
    const RenderedSheet r = render_sheet(record);
    const QString all = r.warnings.join("\n");
    // Two captions share the missing font, yet one message is expected. It lists the names that
    // were tried, so the operator can see what to install.
    EXPECT_EQ(r.warnings.filter("none of the fonts Nowhere Grotesk Semibold, Nowhere Grotesk-SemiBold").size(), 1)
        << all.toStdString();  // once per sheet, not per caption
    EXPECT_TRUE(all.contains("the captions are set in")) << all.toStdString();
    EXPECT_TRUE(all.contains("the title colour \"#zzzzzz\" is not #rrggbb; black is used")) << all.toStdString();
    EXPECT_FALSE(all.contains("DejaVu Sans Oblique")) << all.toStdString();  // found with its style
    // Two captions and then the title, so index 2 below is the title. Its style "Oblique" shows
    // that the font name was split and found.
    ASSERT_EQ(r.placements["texts"].size(), 3u);
    EXPECT_EQ(r.placements["texts"][2]["style"], "Oblique");
}

// ---------------------------------------------------------------------------
// Files

QString vips_field(const QString& path, const char* field) {
    vips::VImage v = vips::VImage::new_from_file(QFile::encodeName(path).constData());
    // Type 0 means that the picture has no such field. It is tested first because reading a
    // missing field throws.
    if (vips_image_get_typeof(v.get_image(), field) == 0) return {};
    // A colour profile is a block of bytes and cannot be read as a number, so only its presence is
    // reported.
    if (std::string(field) == "icc-profile-data") return "present";
    return QString::number(v.get_double(field));
}

TEST_F(SheetRenderTest, WritesTaggedJpegPngAndAPrintPdf) {
    Sheet s;
    s.canvas_w = 1754;
    s.canvas_h = 1240;
    s.dpi = 150;
    // Neither of these folders exists yet, so the renderer has to create the whole path before it
    // can write.
    s.folder = dir.filePath("out/deeper");
    s.name = "Grade 9";
    s.ls.labels.enabled = true;
    s.ls.labels.color = "#000000";
    s.ls.labels.font = "DejaVu Sans";
    s.ls.text.color = "#000000";
    s.ls.text.font = "DejaVu Sans";
    for (int i = 0; i < 4; ++i) s.people.push_back({QString("Pupil %1").arg(i), "learner", learners[i]});
    s.title = "Grade 9";
    const json record = record_for(s);
    SheetOutputs outputs;
    outputs.png = true;
    outputs.jpg_quality = 12;
    const SheetRenderResult result = render_sheet_files(record, outputs);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const QString stem = QDir(s.folder).filePath("Grade 9");
    // The comparison also fixes the order of the list, which is JPEG, PNG, PDF.
    EXPECT_EQ(result.files, (QStringList{stem + ".jpg", stem + ".png", stem + ".pdf"}));

    for (const QString& file : {stem + ".jpg", stem + ".png"}) {
        EXPECT_EQ(vips_field(file, "icc-profile-data"), "present") << file.toStdString();
        // libvips keeps resolution in pixels per millimetre, so 150 dpi reads as 150 / 25.4, about
        // 5.906.
        EXPECT_NEAR(vips_field(file, "xres").toDouble(), 150 / 25.4, 0.01) << file.toStdString();
    }
    // The PNG is the very raster; the JPEG at quality 12 (100) is close to it.
    const Image png = open_for_crop(stem + ".png");
    const Image jpg = open_for_crop(stem + ".jpg");
    ASSERT_EQ(png.width(), 1754);
    ASSERT_EQ(jpg.height(), 1240);
    const RenderedSheet again = render_sheet(record);
    // PNG loses nothing, so the file must match a second rendering byte for byte. This also
    // requires that rendering the same record twice gives the same pixels.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.byte_size())),
              QByteArray(reinterpret_cast<const char*>(again.image.data()), qsizetype(again.image.byte_size())));
    expect_portraits_in_place(record, jpg, tiles, "jpeg");

    // The PDF: one page at the canvas's physical size (1754 px at 150 dpi =
    // 841.92 pt), PDF/A with the sRGB intent, the
    // fonts embedded for vector text and the picture at full resolution.
    const QByteArray pdf = test::read_all(stem + ".pdf");
    // The checks below look for plain text in the raw bytes of the file. They depend on the PDF's
    // dictionaries being written uncompressed, and a change in that would break them though the
    // page looked the same.
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_TRUE(pdf.contains("/MediaBox [0 0 841.92")) << "page size";
    EXPECT_TRUE(pdf.contains("/OutputIntents"));
    EXPECT_TRUE(pdf.contains("sRGB"));
    EXPECT_TRUE(pdf.contains("/FontFile2"));
    EXPECT_TRUE(pdf.contains("/Width 1754"));
    // Matches only a reference to a mask object, as in "/SMask 12 0 R". The entry "/SMask /None"
    // says that there is no mask and is allowed.
    EXPECT_FALSE(QString::fromLatin1(pdf).contains(QRegularExpression("/SMask \\d+ 0 R")))
        << "no soft masks in a PDF/A-1b file";

    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed; the PDF's pixels are not checked";
    QProcess run;
    run.start(pdftoppm, {"-r", "150", "-png", "-singlefile", stem + ".pdf", dir.filePath("page")});
    ASSERT_TRUE(run.waitForFinished(60000));
    const Image page = open_for_crop(dir.filePath("page.png"));
    EXPECT_NEAR(page.width(), 1754, 1);
    EXPECT_NEAR(page.height(), 1240, 1);
    // Poppler resamples the page picture, which softens each edge by a pixel.
    expect_portraits_in_place(record, page, tiles, "pdf page", 1.5);
}

// The resolutions a JPEG declares, as whole-number fractions of inches:
// the JFIF density (when it is in inches) and the EXIF XResolution and
// YResolution.
struct Density {
    // Kept as a fraction and not divided, so that the test can tell an exact value from one that
    // is merely close. JFIF values are whole numbers and use the denominator 1.
    std::string where;
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;
};

// Walks the segments of a JPEG's header by hand, so that what the file declares is read directly
// and not through a library that might round it. It expects well-formed input and does not check
// offsets inside a segment.
std::vector<Density> jpeg_densities(const QByteArray& jpeg) {
    std::vector<Density> found;
    // JPEG's own fields have the high byte first, while EXIF data may use either order. The bytes
    // 01 2C read high byte first and 2C 01 read low byte first both give 300.
    auto u16 = [&](qsizetype at, bool little) {
        const auto a = std::uint8_t(jpeg[at]), b = std::uint8_t(jpeg[at + 1]);
        return little ? std::uint32_t(a | b << 8) : std::uint32_t(a << 8 | b);
    };
    auto u32 = [&](qsizetype at, bool little) {
        return little ? u16(at, true) | u16(at + 2, true) << 16 : u16(at, false) << 16 | u16(at + 2, false);
    };
    qsizetype i = 2;
    // Starts after the two-byte start marker and stops at the start of scan (DA), because
    // compressed picture data follows there and no longer consists of segments with a length.
    while (i + 4 <= jpeg.size() && std::uint8_t(jpeg[i]) == 0xFF && std::uint8_t(jpeg[i + 1]) != 0xDA) {
        const std::uint8_t marker = jpeg[i + 1];
        const qsizetype length = u16(i + 2, false);
        const qsizetype seg = i + 4;
        // After the five-byte name come two version bytes and then the unit, hence seg + 7. Only
        // unit 1, dots per inch, is used; the two densities follow at offsets 8 and 10.
        if (marker == 0xE0 && jpeg.mid(seg, 5) == QByteArray("JFIF\0", 5) && jpeg[seg + 7] == 1) {
            found.push_back({"JFIF x", u16(seg + 8, false), 1});
            found.push_back({"JFIF y", u16(seg + 10, false), 1});
        }
        if (marker == 0xE1 && jpeg.mid(seg, 6) == QByteArray("Exif\0\0", 6)) {
            // Offsets inside EXIF data count from this TIFF header and not from the start of the
            // file, so tiff is added to each one.
            const qsizetype tiff = seg + 6;
            const bool little = jpeg.mid(tiff, 2) == "II";
            const qsizetype ifd = tiff + u32(tiff + 4, little);
            const std::uint32_t entries = u16(ifd, little);
            for (std::uint32_t k = 0; k < entries; ++k) {
                // A directory is a two-byte count followed by entries of 12 bytes each, so entry k
                // begins at 2 + 12 * k.
                const qsizetype entry = ifd + 2 + 12 * k;
                const std::uint32_t tag = u16(entry, little);
                if (tag != 0x011A && tag != 0x011B) continue;
                // A fraction takes 8 bytes and does not fit into the entry's 4-byte value field,
                // so that field holds the offset of the numerator and denominator instead.
                const qsizetype value = tiff + u32(entry + 8, little);
                found.push_back({tag == 0x011A ? "EXIF x" : "EXIF y", u32(value, little), u32(value + 4, little)});
            }
        }
        // The length counts its own two bytes but not the marker's two. A segment at 2 with length
        // 16 is therefore followed by the next marker at 20.
        i += 2 + length;
    }
    return found;
}

TEST_F(SheetRenderTest, JpegsDeclareTheirResolutionExactly) {
    // Apart from 254, which is 10 pixels per millimetre, these values have no whole metric
    // equivalent, so a resolution passed through rounded metric units would show up as wrong.
    for (const int dpi : {72, 96, 103, 150, 200, 206, 208, 240, 254, 300, 350, 600, 1200}) {
        Sheet s;
        s.canvas_w = 300;
        s.canvas_h = 200;
        s.dpi = dpi;
        s.folder = dir.filePath(QString("dpi%1").arg(dpi));
        s.name = "Sheet";
        s.people = {{"Ava", "learner", learners[0]}};
        SheetOutputs outputs;
        outputs.pdf = false;
        const SheetRenderResult result = render_sheet_files(record_for(s), outputs);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        ASSERT_EQ(result.files.size(), 1);
        const std::vector<Density> densities = jpeg_densities(test::read_all(result.files[0]));
        // Without this a JPEG that declares nothing would pass, as the loop below would have
        // nothing to compare.
        ASSERT_FALSE(densities.empty()) << dpi << " dpi: no resolution in the JPEG";
        for (const Density& d : densities) {
            // A fraction of 0/0 would satisfy the product below, so a zero denominator is ruled
            // out first.
            ASSERT_GT(d.denominator, 0u) << dpi << " " << d.where;
            // Multiplied out instead of divided, so the comparison is exact: 300/1 and 3000/10
            // both pass for 300 dpi, 2999/10 does not. The product is taken in 64 bits so that it
            // cannot overflow.
            EXPECT_EQ(d.numerator, std::uint64_t(dpi) * d.denominator)
                << dpi << " dpi written as " << d.numerator << "/" << d.denominator << " (" << d.where << ")";
        }
        const vips::VImage read = vips::VImage::new_from_file(QFile::encodeName(result.files[0]).constData());
        EXPECT_NEAR(read.xres() * 25.4, dpi, 1e-9) << dpi;
        EXPECT_NEAR(read.yres() * 25.4, dpi, 1e-9) << dpi;
    }
}

TEST_F(SheetRenderTest, ThePdfPageIsTheCanvasExactly) {
    const struct {
        // The sizes include a resolution that gives an endless fraction, 2400 px at 208 dpi or
        // 830.769 pt, and very long narrow pages in both directions.
        int w, h, dpi;
    } canvases[] = {{3508, 2480, 300}, {1754, 1240, 150}, {2400, 3000, 208}, {4165, 1000, 300}, {301, 4165, 300}};
    static const QRegularExpression media_box(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])");
    for (const auto& c : canvases) {
        Sheet s;
        s.canvas_w = c.w;
        s.canvas_h = c.h;
        s.dpi = c.dpi;
        s.folder = dir.filePath(QString("page %1x%2").arg(c.w).arg(c.h));
        s.people = {{"Ava", "learner", learners[0]}};
        SheetOutputs outputs;
        outputs.jpeg = false;
        const json record = record_for(s);
        const SheetRenderResult result = render_sheet_files(record, outputs);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        const std::string what = std::to_string(c.w) + " x " + std::to_string(c.h) + " px";
        const auto match = media_box.match(QString::fromLatin1(test::read_all(result.files[0])));
        ASSERT_TRUE(match.hasMatch()) << what;
        // A ten-thousandth of a point is far below a pixel, so a page size rounded to whole points
        // or to hundredths would fail for the 208 dpi canvas.
        EXPECT_NEAR(match.captured(1).toDouble(), c.w * 72.0 / c.dpi, 1e-4) << what;
        EXPECT_NEAR(match.captured(2).toDouble(), c.h * 72.0 / c.dpi, 1e-4) << what;
        const auto page = pdf_page(result.files[0], c.dpi, QDir(s.folder).filePath("page"));
        if (!page) {
            ADD_FAILURE() << "pdftoppm (poppler-utils) is needed to draw the PDF";
            continue;
        }
        // Poppler rounds the page up to whole pixels after its own arithmetic
        // (72.24 pt at 300 dpi comes out as 302 px), hence the pixel.
        EXPECT_NEAR(page->width(), c.w, 1) << what;
        EXPECT_NEAR(page->height(), c.h, 1) << what;
        expect_portraits_in_place(record, *page, tiles, what, 1.5);
    }
}

TEST_F(SheetRenderTest, ASheetThatCannotBeDrawnFailsAloneAndWritesNothing) {
    Sheet good;
    good.folder = dir.filePath("runs");
    good.name = "Good";
    good.people = {{"A", "learner", learners[0]}};
    Sheet missing = good;
    missing.name = "Missing";
    // The tile is described but never made, so the record names a picture that is not there.
    missing.people.push_back({"Lost Child", "learner", Tile{dir.filePath("crops/none.png"), Qt::red}});
    json bad_canvas = record_for(good);
    bad_canvas["class"] = "Bad canvas";
    // A width of 0 and a height that is not a number. The message is expected to report both as 0
    // instead of failing on the type.
    bad_canvas["canvas"] = {{"w", 0}, {"h", "x"}};
    // The record is a copy of the good sheet's, so its outputs must be given other names.
    // Otherwise it would clash with the good sheet, and the test would meet that refusal instead
    // of the one it is after.
    bad_canvas["jpg"] = dir.filePath("runs/Bad canvas.jpg").toStdString();
    bad_canvas["psd"] = dir.filePath("runs/Bad canvas.psd").toStdString();
    json damaged = record_for(good);
    damaged["class"] = "Damaged";
    QFile notes(dir.filePath("crops/notes.png"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture\n");
    notes.close();
    // This file exists and has a picture's name, so the failure can only come when its contents
    // are read, later than for the missing crop.
    damaged["portraits"][0]["file"] = notes.fileName().toStdString();
    damaged["jpg"] = dir.filePath("runs/Damaged.jpg").toStdString();
    damaged["psd"] = dir.filePath("runs/Damaged.psd").toStdString();

    const std::vector<json> records = {record_for(good), record_for(missing), bad_canvas, damaged};
    // Filled from the progress callback without a lock. The test relies on the callback being
    // called for one sheet at a time, with done going up by one, even though three sheets may be
    // in work.
    std::vector<int> seen;
    const std::vector<SheetRenderResult> results =
        render_sheets(records, SheetOutputs{}, 3, [&](const SheetRenderResult&, int done, int total) {
            EXPECT_EQ(total, 4);
            seen.push_back(done);
        });
    ASSERT_EQ(results.size(), 4u);
    // The counts reach 4 although three sheets fail: done counts finished sheets, whether they
    // succeeded or not.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(results[0].ok) << results[0].error.toStdString();
    EXPECT_EQ(results[0].files.size(), 2);  // JPEG and PDF
    EXPECT_FALSE(results[1].ok);
    EXPECT_TRUE(results[1].error.startsWith("Missing: the file ")) << results[1].error.toStdString();
    EXPECT_TRUE(results[1].error.contains("(Lost Child); nothing was rendered for this class."));
    EXPECT_FALSE(results[2].ok);
    EXPECT_TRUE(results[2].error.contains("the canvas size 0 x 0 px is not usable")) << results[2].error.toStdString();
    EXPECT_FALSE(results[3].ok);
    EXPECT_TRUE(results[3].error.contains("notes.png")) << results[3].error.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("runs/Missing.jpg")));
    EXPECT_FALSE(QFile::exists(dir.filePath("runs/Missing.pdf")));
    EXPECT_FALSE(QFile::exists(dir.filePath("runs/Damaged.jpg")));
    EXPECT_TRUE(QFile::exists(dir.filePath("runs/Good.jpg")));

    // Stopped before the first sheet: nothing drawn.
    const std::atomic<bool> stop{true};
    // A run stopped from the beginning returns no results at all, so a sheet that was never
    // started is not reported as failed.
    EXPECT_TRUE(render_sheets(records, SheetOutputs{}, 2, {}, &stop).empty());
}

// ---------------------------------------------------------------------------
// Limits, outputs and stops

QByteArray pixels_of(const Image& image) {
    // The bytes are copied, so the result remains valid after the image is gone. Callers pass
    // temporary images and rely on that.
    return QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.byte_size()));
}

// The files of a folder, temporaries included.
QStringList files_in(const QString& folder) {
    // Names starting with a dot and special files are listed too, so leftovers of an interrupted
    // write cannot hide. Sorting by name lets callers compare with a fixed list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TEST_F(SheetRenderTest, HostileRecordsGetAMessageAndTheGoodSheetStillRenders) {
    Sheet good;
    good.folder = dir.filePath("limits");
    good.name = "Good";
    good.people = {{"A", "learner", learners[0]}, {"B", "learner", learners[1]}};
    const json base = record_for(good);
    QDir().mkpath(dir.filePath("inputs/folder.png"));
    // Opening a pipe that nobody writes to would block, so a renderer that simply opened this crop
    // would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("inputs/pipe.png")).constData(), 0600), 0);

    struct Case {
        std::string name;
        // Changes one copy of the good record in place, after it has been given its own name and
        // output paths.
        std::function<void(json&)> spoil;
        QString words;  // what the message must say
    };
    const std::vector<Case> cases = {
        {"side beyond the canvas limit", [](json& r) { r["canvas"]["w"] = 60001; }, "the canvas size 60001 x"},
        {"page beyond the PDF limit",
         [](json& r) {
             // The width is 50000 / 200 = 250 in, above the 200 in limit, while its number of
             // pixels stays below the one refused in the case before.
             r["canvas"] = {{"w", 50000}, {"h", 200}, {"dpi", 200}};
         },
         "larger than a PDF page can be (200 in a side)"},
        {"resolution of 1e308", [](json& r) { r["canvas"]["dpi"] = 1e308; },
         "dpi is not usable (it must be 1 to 10000"},
        {"negative resolution", [](json& r) { r["canvas"]["dpi"] = -72; }, "the resolution -72 dpi is not usable"},
        {"resolution that is no number", [](json& r) { r["canvas"]["dpi"] = "high"; },
         "the resolution \"high\" is not a number"},
        {"page beyond the memory limit",
         [](json& r) {
             // At 4 bytes a pixel the page alone takes 576,000,000 bytes, about 549 MB, so it is
             // over the limit before a picture is opened.
             r["canvas"] = {{"w", 12000}, {"h", 12000}, {"dpi", 300}};
         },
         "more than the memory limit of 448 MB (memory_limit_mb in the settings)"},
        {"crop that is a folder",
         [&](json& r) { r["portraits"][0]["file"] = dir.filePath("inputs/folder.png").toStdString(); },
         "this is a folder, not a picture file. (A)"},
        {"crop that is a pipe",
         [&](json& r) { r["portraits"][0]["file"] = dir.filePath("inputs/pipe.png").toStdString(); },
         "this is a named pipe (FIFO), not a picture file. (A)"},
        {"crop that is /dev/zero", [](json& r) { r["portraits"][1]["file"] = "/dev/zero"; },
         "this is a device (such as /dev/zero), not a picture file. (B)"},
        {"class name holding a NUL",
         [&](json& r) {
             // The length is given because the text would otherwise end at the NUL: 9 characters
             // here and 20 in the expected message. The missing crop is there to provoke a message
             // that must repeat the whole name.
             r["class"] = std::string("Class\0 3B", 9);
             r["portraits"][0]["file"] = dir.filePath("inputs/gone.png").toStdString();
         },
         QString::fromUtf8("Class\0 3B: the file ", 20)},
    };
    std::vector<json> records = {base};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        json r = base;
        r["class"] = "Hostile " + std::to_string(i);
        r["jpg"] = dir.filePath(QString("limits/H%1.jpg").arg(i)).toStdString();
        r["psd"] = dir.filePath(QString("limits/H%1.psd").arg(i)).toStdString();
        // Runs last so that a case can replace the values set above, as the one with the NUL does
        // with the class name.
        cases[i].spoil(r);
        records.push_back(r);
    }
    // The expected message names 448 MB, and the page in that case is chosen to exceed it. A limit
    // left changed by another test is reported here rather than as a puzzling message further
    // down.
    ASSERT_EQ(picture_memory().limit(), std::size_t(448) << 20);
    const std::vector<SheetRenderResult> results = render_sheets(records, SheetOutputs{}, 3);
    ASSERT_EQ(results.size(), records.size());
    EXPECT_TRUE(results[0].ok) << results[0].error.toStdString();
    EXPECT_EQ(files_in(good.folder).filter(QRegularExpression("^Good\\.")), (QStringList{"Good.jpg", "Good.pdf"}));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Record 0 is the good sheet, so the result of case i is at i + 1.
        const SheetRenderResult& r = results[i + 1];
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(cases[i].words)) << r.error.toStdString();
        EXPECT_TRUE(r.error.endsWith("nothing was rendered for this class.")) << r.error.toStdString();
        // The dot after the number keeps the files of H10 from being taken for those of H1.
        EXPECT_TRUE(files_in(good.folder).filter(QString("H%1.").arg(i)).isEmpty());
    }
}

TEST_F(SheetRenderTest, TargetsThatClashAreRefusedBeforeAnythingIsWritten) {
    Sheet s;
    s.folder = dir.filePath("clash");
    s.ls.logo.enabled = true;
    // The logo lies in the folder that the sheets are written to, and each sheet made by the
    // lambda below places it.
    s.ls.logo.path = make_tile(dir.filePath("clash/logo.png"), QColor(0, 90, 200)).file;
    s.people = {{"A", "learner", learners[0]}};
    auto sheet = [&](const QString& name) {
        s.name = name;
        return record_for(s);
    };
    const QString folder = dir.filePath("clash");
    struct Case {
        std::string name;
        std::vector<json> records;
        // One entry per record, in the same order. An empty entry means that the sheet must render
        // despite the refusals beside it.
        std::vector<QString> words;  // per record; empty: renders
    };
    json school_a = sheet("Class 3A"), school_b = sheet("Class 3A");
    // The two records have the same name and folder but different pictures. Both must be refused:
    // if either were written, one class's composite would pass for the other's.
    school_b["portraits"][0]["file"] = learners[1].file.toStdString();
    json bad_jpg = sheet("Bad");
    bad_jpg["jpg"] = (folder + "/Bad.pdf").toStdString();
    json over_crop_jpeg = sheet("Over crop jpeg");
    const QString crop_jpeg = dir.filePath("crops/plain.jpg");
    QImage plain(40, 50, QImage::Format_RGB32);
    plain.fill(Qt::gray);
    ASSERT_TRUE(plain.save(crop_jpeg));
    json reads_jpeg = sheet("Reads jpeg");
    reads_jpeg["portraits"][0]["file"] = crop_jpeg.toStdString();
    // One sheet reads this JPEG and another would write to it. Only the writer is refused, and the
    // file must still hold its old bytes afterwards.
    over_crop_jpeg["jpg"] = crop_jpeg.toStdString();
    json over_logo = sheet("logo");  // its PNG would be logo.png, the logo every sheet places
    json relative_out = sheet("Relative");
    relative_out["jpg"] = "clash/Relative.jpg";
    json relative_in = sheet("Relative crop");
    relative_in["portraits"][0]["file"] = "crops/l0.png";
    json good = sheet("Fine");
    json folder_in_way = sheet("Folder");
    // A folder takes the name the PDF needs. The JPEG could still be written, so its absence below
    // shows that a sheet's targets are checked together first.
    QDir().mkpath(folder + "/Folder.pdf");

    SheetOutputs with_png;
    // Needed for the logo case, where it is the PNG of the sheet named "logo" that would land on
    // the logo itself.
    with_png.png = true;
    const std::vector<Case> cases = {
        {"two sheets, one file name",
         {school_a, school_b, good},
         {"\u201c" + folder + "/Class 3A.jpg\u201d is also written by the class Class 3A of this run",
          "\u201c" + folder + "/Class 3A.jpg\u201d is also written by the class Class 3A of this run", ""}},
        {"a JPEG named .pdf",
         {bad_jpg, good},
         {"\u201c" + folder + "/Bad.pdf\u201d, which is not a .jpg or .jpeg name", ""}},
        {"a JPEG over another sheet's crop",
         {reads_jpeg, over_crop_jpeg, good},
         {"", "would replace a picture that the class Reads jpeg of this run places", ""}},
        {"a PNG over the logo", {over_logo, good}, {"/logo.png\u201d would replace a picture that this class", ""}},
        {"a relative composite path",
         {relative_out, good},
         {"\u201cclash/Relative.jpg\u201d is not named by its full path", ""}},
        {"a relative crop path", {relative_in, good}, {"\u201ccrops/l0.png\u201d is not named by its full path", ""}},
        {"a folder where the PDF goes",
         {folder_in_way, good},
         {"a folder named \u201c" + folder + "/Folder.pdf\u201d", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again for each case, because the comparison after the run is with the state just
        // before it.
        const QByteArray crop_before = test::read_all(crop_jpeg);
        const QByteArray logo_before = test::read_all(s.ls.logo.path);
        const std::vector<SheetRenderResult> results = render_sheets(c.records, with_png, 2);
        ASSERT_EQ(results.size(), c.records.size());
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (c.words[i].isEmpty()) {
                EXPECT_TRUE(results[i].ok) << results[i].error.toStdString();
                continue;
            }
            EXPECT_FALSE(results[i].ok) << i;
            EXPECT_TRUE(results[i].error.contains(c.words[i])) << results[i].error.toStdString();
            EXPECT_TRUE(results[i].files.isEmpty());
        }
        EXPECT_EQ(test::read_all(crop_jpeg), crop_before);
        EXPECT_EQ(test::read_all(s.ls.logo.path), logo_before);
        EXPECT_FALSE(QFile::exists(folder + "/Class 3A.jpg"));
        EXPECT_FALSE(QFile::exists(folder + "/Bad.pdf"));
        EXPECT_FALSE(QFile::exists(folder + "/Folder.jpg"));
        // A relative path would be resolved against the working directory, so that is where a
        // wrongly accepted file would appear.
        EXPECT_FALSE(QFile::exists(QDir::current().filePath("clash/Relative.jpg")));
    }
}

TEST_F(SheetRenderTest, ASheetWhoseFileCannotBeWrittenLeavesItsOldFilesWhole) {
    // A noisy background makes the lossless PDF far larger than the JPEG; a
    // file-size limit between the two makes the PDF fail as a full disk does.
    QImage noise(900, 640, QImage::Format_RGB32);
    // A fixed start value gives the same noise on each run, and with it the same file sizes.
    std::uint32_t seed = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            // The product wraps at 32 bits, which is well defined for unsigned numbers. The shift
            // then drops the low 8 bits, the least random ones of such a generator, and leaves 24
            // bits for red, green and blue.
            seed = seed * 1664525u + 1013904223u;
            noise.setPixel(x, y, seed >> 8);
        }
    ASSERT_TRUE(noise.save(dir.filePath("noise.png")));
    Sheet s;
    s.folder = dir.filePath("full");
    s.name = "Full";
    s.background = dir.filePath("noise.png");
    s.background_w = 900;
    s.background_h = 640;
    s.people = {{"A", "learner", learners[0]}};
    const json record = record_for(s);
    SheetOutputs outputs;
    outputs.jpg_quality = 0;
    // A first run without a limit, made to learn how large the two files are.
    ASSERT_TRUE(render_sheet_files(record, outputs).ok);
    const QString jpg = s.folder + "/Full.jpg", pdf = s.folder + "/Full.pdf";
    const qint64 jpg_size = QFileInfo(jpg).size(), pdf_size = QFileInfo(pdf).size();
    // The limit is set halfway between the sizes, so they must be well apart. With 200 kB and 1000
    // kB it would be 600 kB, which the JPEG fits under and the PDF does not.
    ASSERT_LT(jpg_size * 2, pdf_size);
    // The old files: something else, to see that they stay.
    test::write_all(jpg, "old jpeg");
    test::write_all(pdf, "old pdf");

    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the renderer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit is lowered. The hard one stays as it was, so the old value can be
    // restored without special rights.
    rlimit limited = before;
    limited.rlim_cur = static_cast<rlim_t>((jpg_size + pdf_size) / 2);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // No fatal check may stand between here and the restored limit: it would leave the test early
    // and keep the limit for everything that runs after it. The result is therefore stored and
    // examined later.
    const SheetRenderResult failed = render_sheet_files(record, outputs);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, SIG_DFL);

    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.error.contains("Full.pdf")) << failed.error.toStdString();
    EXPECT_TRUE(failed.files.isEmpty());
    // The JPEG alone would have fitted, yet its old contents must remain as well: a class's files
    // are replaced together or not at all.
    EXPECT_EQ(test::read_all(jpg), "old jpeg");
    EXPECT_EQ(test::read_all(pdf), "old pdf");
    EXPECT_EQ(files_in(s.folder), (QStringList{"Full.jpg", "Full.pdf"}));  // no temporary left
}

TEST_F(SheetRenderTest, AStopIsHeardBetweenThePicturesOfASheet) {
    Sheet s;
    s.folder = dir.filePath("stop");
    s.name = "Stopped";
    s.background = learners[9].file;
    for (int i = 0; i < 8; ++i) s.people.push_back({QString("P%1").arg(i), "learner", learners[i]});
    const json record = record_for(s);
    // Asked before each picture: the background, then the portraits; a stop
    // after the third picture places no fourth and writes nothing.
    int asked = 0;
    // The counter goes up before the comparison, so the fourth question is the first one answered
    // with a stop.
    const auto stopped = render_sheet_files(record, SheetOutputs{}, 0, [&] { return ++asked > 3; });
    // A stop gives no result at all, which sets it apart from a sheet that was tried and failed.
    EXPECT_FALSE(stopped.has_value());
    EXPECT_EQ(asked, 4);
    EXPECT_TRUE(files_in(s.folder).isEmpty());
    // Never stopped: asked once per picture, and written.
    asked = 0;
    const auto whole = render_sheet_files(record, SheetOutputs{}, 0, [&] { return ++asked > 100; });
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(whole->ok) << whole->error.toStdString();
    // One background and eight portraits make nine questions.
    EXPECT_EQ(asked, 9);
    EXPECT_EQ(files_in(s.folder), (QStringList{"Stopped.jpg", "Stopped.pdf"}));
}

TEST_F(SheetRenderTest, TheSameRecordsGiveTheSamePixelsOnEveryRunAndThread) {
    Sheet s;
    s.folder = dir.filePath("same");
    s.ls.labels.enabled = true;
    s.ls.labels.staff_enabled = true;
    s.ls.labels.color = "#000000";
    s.ls.labels.font = "DejaVu Sans";
    s.ls.text.color = "#202020";
    s.ls.text.font = "DejaVu Serif Bold";
    s.ls.frame.enabled = true;
    s.ls.frame.radius_pct = 9;
    for (int i = 0; i < 6; ++i) s.people.push_back({QString("Learner %1 Ávila").arg(i), "learner", learners[i]});
    std::vector<json> records;
    // Sheets 0, 2 and 4 have the same title, with other titles in between. If text drawn for one
    // sheet affected the next, those three would no longer be alike.
    for (const QString& title : {"Class 3A \u2014 2025", "Wolves \u2014 2025", "Class 3A \u2014 2025",
                                 "Zebra Room \u2014 2025", "Class 3A \u2014 2025"}) {
        s.title = title;
        // The names differ so that each sheet gets its own file. They must not influence the
        // picture, since the files are compared with each other.
        s.name = QString("Sheet %1").arg(records.size());
        records.push_back(record_for(s));
    }
    // Alone on a fresh thread, then in a run of several on four threads, in
    // whatever order the threads take them, and once more after the others.
    QByteArray alone;
    // Joined at once, so alone is complete before it is read. A new thread starts without anything
    // that earlier drawing may have left behind on the main one.
    std::thread([&] { alone = pixels_of(render_sheet(records[0]).image); }).join();
    SheetOutputs png;
    png.png = true;
    // PNG is the only output because it keeps the pixels exactly, and as the single file it is the
    // first in the list.
    png.jpeg = false;
    png.pdf = false;
    // Repeated because the threads may share out the sheets differently each time.
    for (int run = 0; run < 3; ++run) {
        const auto results = render_sheets(records, png, 4);
        ASSERT_EQ(results.size(), records.size());
        for (std::size_t i : {std::size_t(0), std::size_t(2), std::size_t(4)}) {
            ASSERT_TRUE(results[i].ok) << results[i].error.toStdString();
            EXPECT_EQ(pixels_of(open_for_crop(results[i].files.value(0))), alone) << "run " << run << " sheet " << i;
        }
    }
    EXPECT_EQ(pixels_of(render_sheet(records[0]).image), alone);
}

TEST_F(SheetRenderTest, SheetsLargerThanTheBudgetRunAloneBesideALeaseTheCallerHolds) {
    set_picture_memory_mb(MIN_MEMORY_LIMIT_MB);
    Sheet s;
    s.canvas_w = 3508;
    s.canvas_h = 2480;
    s.dpi = 300;
    s.folder = dir.filePath("budget");
    for (int i = 0; i < 4; ++i) s.people.push_back({QString("P%1").arg(i), "learner", learners[i]});
    std::vector<json> records;
    for (int i = 0; i < 3; ++i) {
        s.name = QString("Big %1").arg(i);
        records.push_back(record_for(s));
    }
    // The page, the PDF's copy of it and a picture: more than 64 MB a sheet.
    const SheetScene scene = build_sheet_scene(records[0], 0);
    // Guards the premise: 3508 x 2480 x 4 bytes is about 33.2 MB, so a page together with its copy
    // for the PDF passes 64 MB. With a smaller canvas the test would no longer reach the budget.
    ASSERT_GT(std::size_t(scene.width) * scene.height * 4, std::size_t(32) << 20);
    {
        // Held for the whole run, as by a caller with a picture of its own open. Waiting until the
        // budget is entirely free would hang here. The block ends the lease before the limit is
        // changed back.
        const MemoryBudget::Lease held = picture_memory().acquire(std::size_t(16) << 20);
        // Reset after the lease is taken, so the peak read below belongs to this run and not to
        // earlier tests.
        picture_memory().reset_peak();
        const auto results = render_sheets(records, SheetOutputs{}, 3);
        ASSERT_EQ(results.size(), 3u);
        for (const auto& r : results) EXPECT_TRUE(r.ok) << r.error.toStdString();
        // One sheet at a time beside the caller's lease.
        EXPECT_LE(picture_memory().peak(), std::size_t(MIN_MEMORY_LIMIT_MB) << 20);
    }
    // The budget is shared by the whole process, and the test of hostile records expects the
    // default limit, so it has to be put back.
    set_picture_memory_mb(DEFAULT_MEMORY_LIMIT_MB);
}

TEST(SheetRenderQuality, PhotoshopScaleMapsOntoTheEncoders) {
    EXPECT_EQ(jpeg_quality_from_photoshop(12), 100);
    // Matches a straight line from 50 at 0 to 100 at 12: 50 + 8 x 50 / 12 is 83.3, which becomes
    // 83.
    EXPECT_EQ(jpeg_quality_from_photoshop(8), 83);
    EXPECT_EQ(jpeg_quality_from_photoshop(0), 50);
    // Values outside 0 to 12 are brought to the nearer end, so 40 counts as 12 and -3 as 0.
    EXPECT_EQ(jpeg_quality_from_photoshop(40), 100);
    EXPECT_EQ(jpeg_quality_from_photoshop(-3), 50);
}

}  // namespace
}  // namespace bc
