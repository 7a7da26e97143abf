// The name-check proof: page rasters from job records, and the PDF itself
// (read back with poppler's pdfinfo when it is installed).
#include "core/sheets/proof_pdf.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/base/errors.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using json = nlohmann::ordered_json;

// The application object is made on the first call and shared by the later ones. QGuiApplication
// keeps references to argc and argv, so both are static and outlive the call; a second application
// object in the same process is not allowed.
QGuiApplication* application() {
    static int argc = 1;
    static char name[] = "proof_pdf_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return app;
}

using Rgb = std::array<std::uint8_t, 3>;
// The tests compare with this background exactly, so a change of the proof's page colour must be
// repeated here. Both greys lie well below the 150 that has_text takes as the start of drawn text.
constexpr Rgb PAGE{26, 26, 26};
constexpr Rgb PLACEHOLDER{70, 70, 70};

// Drops the fourth channel of the pixel, so that one EXPECT_EQ compares a whole colour with PAGE
// or PLACEHOLDER.
Rgb rgb(const Image& image, int x, int y) {
    const auto p = image.pixel(x, y);
    return {p[0], p[1], p[2]};
}

// Any pixel of the region brighter than the placeholder: drawn text.
bool has_text(const Image& image, int x0, int y0, int w, int h) {
    // The region is clamped to the image, so one that hangs over an edge is allowed, and one
    // wholly outside gives false. Just the first channel is read: the red crop, with 220 there,
    // would count as text, so a probed region must lie clear of it.
    for (int y = std::max(0, y0); y < std::min(image.height(), y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width(), x0 + w); ++x)
            if (image.at(x, y, 0) > 150) return true;
    return false;
}

// The sizes are compared first, since the byte comparison runs over the length of a and would
// otherwise read past the end of a smaller b. Both pictures need the same number of bands for the
// same reason.
bool same_pixels(const Image& a, const Image& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::equal(a.data(), a.data() + a.byte_size(), b.data());
}

// Builds the smallest record the proof can draw: a class for the title, a canvas in pixels and the
// portraits. Tests start from this valid record and then damage or extend one key, so a rejection
// can be traced to that key.
json record(int w, int h, json portraits = json::array(), const QString& cls = "3A") {
    json r;
    r["class"] = cls.toStdString();
    r["canvas"] = {{"w", w}, {"h", h}, {"dpi", 300}};
    r["portraits"] = std::move(portraits);
    return r;
}

// The rect is x, y, width, height in canvas pixels, before the page is reduced. Each inner pair
// starts with a string, which makes nlohmann's initializer list an object instead of an array.
json portrait(std::vector<double> rect, const QString& file, const QString& name) {
    return {{"file", file.toStdString()}, {"rect", rect}, {"name", name.toStdString()}};
}

class Proof : public ::testing::Test {
protected:
    // The application must exist before a test draws text. The crop is 280 x 350, the same 4:5
    // shape as the 309.14 x 386.43 rectangles below. It is stored as a JPEG, so the tests check
    // its red by thresholds and not by exact values.
    void SetUp() override {
        application();
        ASSERT_TRUE(tmp_.isValid());
        red_ = tmp_.filePath("001_Red.jpg");
        save_jpeg(Image::filled(280, 350, {220, 30, 30, 255}, false), red_, 95);
    }
    QTemporaryDir tmp_;
    QString red_;
};

// The longer edge is brought to 1400 pixels, a factor of 1400 / 3508 = 0.3991. The height 2480
// becomes 989.7 and is cut to 989, and the second portrait's x of 1000 becomes 399.
TEST_F(Proof, A4CanvasIsReducedAndPortraitsPlaced) {
    json r = record(3508, 2480,
                    json::array({portrait({210.48, 423.86, 309.14, 386.43}, red_, "Jane Smith"),
                                 portrait({1000, 423.86, 309.14, 386.43}, tmp_.filePath("missing.jpg"), "")}));
    const auto page = render_proof_page(r);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->width(), 1400);
    EXPECT_EQ(page->height(), 989);
    EXPECT_EQ(page->bands(), 3);

    // The first box is (84, 169, 123, 154): the crop fills exactly that box.
    for (auto [x, y] : {std::pair{84, 169}, {206, 169}, {84, 322}, {206, 322}, {145, 245}}) {
        // The probes are the box's four corner pixels and one in its middle. The last column is 84
        // + 123 - 1 = 206 and the last row 169 + 154 - 1 = 322, so a crop one pixel too small in
        // either direction fails.
        const Rgb p = rgb(*page, x, y);
        EXPECT_GT(p[0], 180) << x << "," << y;
        EXPECT_LT(p[1], 80) << x << "," << y;
    }
    // These three lie one pixel outside the left, right and top edges: 84 - 1, 84 + 123 and 169 -
    // 1. They must be the exact page colour, so a blended or oversized crop edge fails.
    for (auto [x, y] : {std::pair{83, 245}, {207, 245}, {145, 168}}) EXPECT_EQ(rgb(*page, x, y), PAGE) << x << "," << y;
    // The name sits 2 pixels under the box.
    EXPECT_TRUE(has_text(*page, 84, 169 + 154 + 2, 123, 14));

    // The missing crop is a grey box at (399, 169, 123, 154), with no name.
    EXPECT_EQ(rgb(*page, 399, 169), PLACEHOLDER);
    EXPECT_EQ(rgb(*page, 521, 322), PLACEHOLDER);
    // Column 521 is the placeholder's last and 522 = 399 + 123 is already page, which pins the
    // right edge as exclusive.
    EXPECT_EQ(rgb(*page, 522, 322), PAGE);
    EXPECT_FALSE(has_text(*page, 399, 325, 123, 14));

    // The title ("3A", from the class) at the top left.
    EXPECT_TRUE(has_text(*page, 12, 8, 40, 14));
    // Nothing bright may lie in the top left 12 x 8 pixels, so together with the check before it
    // this fixes the title's margin.
    EXPECT_FALSE(has_text(*page, 0, 0, 12, 8));
}

// The limit of 1400 pixels works on the longer edge and in one direction: 1200 x 800 keeps its
// size, while 2480 x 3508 shrinks to 989 x 1400.
TEST_F(Proof, SmallCanvasIsNotEnlarged) {
    const auto page = render_proof_page(record(1200, 800));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->width(), 1200);
    EXPECT_EQ(page->height(), 800);
    EXPECT_EQ(rgb(*page, 600, 400), PAGE);
    // A tall canvas is reduced by its height.
    const auto tall = render_proof_page(record(2480, 3508));
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->width(), 989);
    EXPECT_EQ(tall->height(), 1400);
}

// Such a record gives an empty result and no exception, so the other sheets of a proof can go on.
// A number written as text is refused, not converted. The smallest usable edge is 8 pixels: 7 x
// 800 is refused and 8 x 8 is drawn.
TEST_F(Proof, UnusableCanvasGivesNoPage) {
    json missing = record(1200, 800);
    missing.erase("canvas");
    json text = record(1200, 800);
    text["canvas"]["w"] = "1200";
    json narrow = record(7, 800);
    json fractional = record(1200, 800);
    fractional["canvas"]["h"] = 7.9;  // truncated to 7
    for (const json& r : {missing, text, narrow, fractional, json::array(), json("x")})
        EXPECT_FALSE(render_proof_page(r)) << r.dump();
    EXPECT_TRUE(render_proof_page(record(8, 8)));
}

TEST_F(Proof, PortraitsThatCannotBeDrawnAreSkipped) {
    const json r = record(1200, 800,
                          json::array({
                              json{{"rect", {100, 100, 1.9, 300}}, {"name", "Thin"}},    // under 2 pixels wide
                              json{{"rect", {100, 100, 300}}, {"name", "Three"}},        // three numbers
                              json{{"rect", {100, "100", 300, 300}}, {"name", "Text"}},  // not a number
                              json{{"name", "No rect"}},
                          }));
    // The page with four bad portraits is compared with one that has none. Equal pixels show that
    // a bad rectangle leaves neither a placeholder nor a name behind, and that the title is still
    // drawn as before.
    const auto page = render_proof_page(r);
    const auto blank = render_proof_page(record(1200, 800));
    ASSERT_TRUE(page && blank);
    EXPECT_TRUE(same_pixels(*page, *blank));
}

TEST_F(Proof, NamesAndTitlesAreCut) {
    const QString long_name = "Anna-Marie van der Westhuizen-Smith Junior";  // 42 characters
    const QString long_title = QString(100, QLatin1Char('W'));
    // Draws one page with the given name and title, so the calls below differ in nothing else. The
    // result is dereferenced unchecked, which relies on 3000 x 1000 being a usable canvas.
    const auto sheet = [&](const QString& name, const QString& title) {
        json r = record(3000, 1000, json::array({portrait({100, 100, 200, 250}, red_, name)}));
        r["title"] = {{"text", title.toStdString()}};
        return *render_proof_page(r);
    };
    // The limits are 32 characters for a name and 80 for a title. The full texts must look the
    // same as these cuts, and a text one character shorter must look different, which rules out a
    // lower limit. The 80th W therefore has to be visible on the page.
    const Image cut = sheet(long_name.left(32), long_title.left(80));
    EXPECT_TRUE(same_pixels(sheet(long_name, long_title), cut));
    EXPECT_FALSE(same_pixels(sheet(long_name.left(31), long_title.left(80)), cut));
    EXPECT_FALSE(same_pixels(sheet(long_name.left(32), long_title.left(79)), cut));
    // A blank title text falls back to the class name.
    EXPECT_TRUE(same_pixels(sheet(long_name.left(32), "  "),
                            *render_proof_page(record(
                                3000, 1000, json::array({portrait({100, 100, 200, 250}, red_, long_name.left(32))})))));
}

TEST_F(Proof, NameAtTheBottomIsLiftedOntoThePage) {
    // The box ends 2 pixels above the bottom; its name goes 14 pixels above
    // the bottom, over the box (a grey placeholder here, so text shows).
    const QString none = tmp_.filePath("missing.jpg");
    // The canvas is under 1400 pixels, so nothing is scaled. The box ends at 500 + 298 = 798 and
    // the usual gap of 2 would start the name at 800, off the page; it is lifted to 800 - 14 =
    // 786.
    const auto page = render_proof_page(record(1200, 800, json::array({portrait({100, 500, 200, 298}, none, "Jane")})));
    ASSERT_TRUE(page);
    EXPECT_TRUE(has_text(*page, 100, 786, 200, 14));
    EXPECT_FALSE(has_text(*page, 100, 500, 200, 286));
    // The same box without a name is the counter-check: it shows that the bright pixels from row
    // 786 on came from the name and not from the placeholder.
    const auto nameless = render_proof_page(record(1200, 800, json::array({portrait({100, 500, 200, 298}, none, "")})));
    EXPECT_FALSE(has_text(*nameless, 100, 786, 200, 14));
}

// pdfinfo's page sizes in points, one per page; empty when pdfinfo is absent.
std::vector<std::pair<double, double>> pdf_page_sizes(const QString& pdf) {
    const QString tool = QStandardPaths::findExecutable("pdfinfo");
    if (tool.isEmpty()) return {};
    QProcess p;
    // Given a page range, pdfinfo prints a numbered size line per page instead of a single one for
    // the document. The high last page stands for the end of the file.
    p.start(tool, {"-f", "1", "-l", "9999", pdf});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        // ADD_FAILURE is used because the ASSERT macros need a function that returns void. The
        // empty list then also fails the caller's count.
        ADD_FAILURE() << "pdfinfo failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    std::vector<std::pair<double, double>> sizes;
    static const QRegularExpression line(R"(Page\s+\d+\s+size:\s+([\d.]+)\s+x\s+([\d.]+)\s+pts)");
    auto it = line.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
    while (it.hasNext()) {
        const auto m = it.next();
        sizes.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return sizes;
}

TEST_F(Proof, PdfHasOnePagePerIncludedSheetAt120PixelsPerInch) {
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty()) GTEST_SKIP() << "pdfinfo (poppler-utils) not installed";
    json excluded = record(1200, 800, json::array(), "3C");
    excluded["include_in_proof"] = false;
    json included = record(1200, 800, json::array(), "3D");
    included["include_in_proof"] = true;
    // Five jobs give three pages: one is excluded by its flag and one has a 2 x 2 canvas. The
    // first and last have no include_in_proof key, which shows that a missing key counts as
    // included.
    const std::vector<json> jobs = {
        record(3508, 2480, json::array({portrait({210.48, 423.86, 309.14, 386.43}, red_, "Jane Smith")}), "3A"),
        excluded,
        record(2, 2, json::array(), "bad canvas"),
        included,
        record(2480, 3508, json::array(), "3E"),
    };
    const QString path = tmp_.filePath("out/nested/Proof.pdf");  // the folder is made
    const auto written = write_proof_pdf(jobs, path);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, path);

    // 1400 x 989, 1200 x 800 and 989 x 1400 pixels at 120 per inch, in whole
    // points (593.4 is written 593).
    const auto sizes = pdf_page_sizes(path);
    ASSERT_EQ(sizes.size(), 3u);
    const std::pair<double, double> expected[] = {{840, 593}, {720, 480}, {593, 840}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sizes[i].first, expected[i].first) << "page " << i + 1;
        EXPECT_EQ(sizes[i].second, expected[i].second) << "page " << i + 1;
    }
    // The page pictures are sRGB and the document says so: an output intent
    // with an ICC profile (PDF/A-1b).
    const QByteArray pdf = test::read_all(path);
    EXPECT_TRUE(pdf.contains("/OutputIntents")) << "the proof does not name its colour space";
    EXPECT_TRUE(pdf.contains("/DestOutputProfile"));
}

// With no page to draw the result is empty and the disk is left as it was: an existing proof keeps
// its contents and the target folder is not made. The inner scope closes the old file before the
// writer is called.
TEST_F(Proof, NothingToDrawWritesNothing) {
    const QString path = tmp_.filePath("Proof.pdf");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier proof");
    }
    json excluded = record(1200, 800);
    excluded["include_in_proof"] = false;
    EXPECT_FALSE(write_proof_pdf({excluded, record(0, 0)}, path));
    EXPECT_FALSE(write_proof_pdf({}, tmp_.filePath("none/Proof.pdf")));
    EXPECT_FALSE(QFileInfo::exists(tmp_.filePath("none")));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "earlier proof");
}

TEST_F(Proof, FailedWriteIsReportedAndKeepsTheEarlierFile) {
    const QString path = tmp_.filePath("Proof.pdf");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier proof");
    }
    const std::vector<json> jobs = {record(3508, 2480, json::array({portrait({210, 420, 300, 380}, red_, "Jane")}))};
    {
        // The limit holds until this inner scope ends. A page with a picture needs more than 1024
        // bytes, so the write breaks off midway and must leave the earlier proof whole.
        test::ScopedFileSizeLimit limit(1024);
        EXPECT_THROW(write_proof_pdf(jobs, path), BrindlecastError);
    }
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "earlier proof");

    // A folder that cannot be made: a file stands in its place.
    EXPECT_THROW(write_proof_pdf(jobs, path + "/Proof.pdf"), BrindlecastError);
}

// The pages of a PDF rasterised by poppler's pdftoppm, one PNG file's bytes
// per page.
std::vector<QByteArray> pdf_page_pixels(const QString& pdf, const QString& folder) {
    QDir().mkpath(folder);
    QProcess p;
    // The resolution is the proof's own 120 pixels per inch, so the raster has about the size of
    // the page that was drawn.
    p.start(QStandardPaths::findExecutable("pdftoppm"), {"-r", "120", "-png", pdf, folder + "/page"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftoppm failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    std::vector<QByteArray> pages;
    const QDir dir(folder);
    // Sorting by name gives page order, because pdftoppm pads the page numbers to equal width.
    for (const QString& name : dir.entryList({"page*.png"}, QDir::Files, QDir::Name))
        pages.push_back(test::read_all(dir.filePath(name)));
    return pages;
}

// Writes the same seven jobs with one thread and with eight, then compares the rasterised pages.
// The pictures are compared, not the PDF files, whose bytes may differ without a visible change.
TEST_F(Proof, TheCropsDecodedOnAPoolGiveTheSamePagesAsOneThread) {
    if (QStandardPaths::findExecutable("pdftoppm").isEmpty()) GTEST_SKIP() << "pdftoppm (poppler-utils) not installed";
    // Crops of their own colours, a missing one, a box off the page and a
    // sheet without portraits, over more pages than are decoded ahead.
    QStringList crops;
    for (int i = 0; i < 6; ++i) {
        crops << tmp_.filePath(QString("crop%1.jpg").arg(i));
        save_jpeg(Image::filled(560 + 40 * i, 700, {std::uint8_t(40 * i), 120, std::uint8_t(200 - 30 * i), 255}, false),
                  crops.back(), 95);
    }
    std::vector<json> jobs;
    for (int page = 0; page < 7; ++page) {
        json portraits = json::array();
        for (int i = 0; i < 10; ++i) {
            // The crop is shifted by the page number, so neighbouring pages hold different
            // pictures in the same places and a crop delivered to the wrong page shows. On page 2,
            // portrait 5 uses crop 7 % 6 = 1.
            const QString file = i == 3 ? tmp_.filePath("missing.jpg") : crops[(page + i) % crops.size()];
            portraits.push_back(
                portrait({100.0 + 320 * (i % 5), 300.0 + 900 * (i / 5), 280, 350}, file, QString("Learner %1").arg(i)));
        }
        portraits.push_back(portrait({5000, 5000, 280, 350}, crops[0], "Off the page"));
        jobs.push_back(record(3508, 2480, page == 4 ? json::array() : portraits, QString("Class %1").arg(page)));
    }
    const QString one = tmp_.filePath("one/Proof.pdf");
    const QString pool = tmp_.filePath("pool/Proof.pdf");
    ASSERT_TRUE(write_proof_pdf(jobs, one, PROOF_MAX_EDGE, 1));
    ASSERT_TRUE(write_proof_pdf(jobs, pool, PROOF_MAX_EDGE, 8));
    const std::vector<QByteArray> a = pdf_page_pixels(one, tmp_.filePath("one/pages"));
    const std::vector<QByteArray> b = pdf_page_pixels(pool, tmp_.filePath("pool/pages"));
    // The counts are asserted before the loop indexes both lists. Seven are expected, since the
    // sheet without portraits still gets its page.
    ASSERT_EQ(a.size(), jobs.size());
    ASSERT_EQ(b.size(), jobs.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i]) << "page " << i + 1;
    // The pages differ from one another: equal lists are not a blank match.
    EXPECT_FALSE(a[0] == a[1]);
}

}  // namespace
}  // namespace bc
