// Portrait analysis: every portrait ends up with a usable crop, whatever the
// file; detection sees the reduced picture and the head comes back in
// full-resolution pixels; re-framing and reset agree with compute_crop.
#include "core/crops/portrait_analysis.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/crops/crop_export.h"
#include "core/crops/crop_geometry.h"
#include "core/faces/detector.h"
#include "core/faces/detector_yunet.h"
#include "core/faces/faces_internal.h"
#include "core/imaging/image.h"
#include "core/imaging/image_cv.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using vips::VImage;

const char* const MODEL = "models/face_detection_yunet_2023mar.onnx";

// Paints a w by h picture in one colour, with one band for each number in colour: {120, 130, 140}
// gives three bands, {90} a single grey one. ensure_vips comes first because libvips must be
// initialised before its first operation. The constant image is cast to 8 bits and labelled sRGB;
// a caller that wants another kind of file converts or relabels the result.
VImage flat(int w, int h, std::vector<double> colour) {
    ensure_vips();
    return VImage::black(w, h)
        .new_from_image(colour)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// A backend that reports one fixed head (in the pixels it is shown) and
// remembers the size of every picture it saw.
class FixedBackend : public DetectorBackend {
public:
    // With std::nullopt the backend runs but finds nothing, which sends analysis down its fallback
    // path.
    explicit FixedBackend(std::optional<Head> head) : head_(std::move(head)) {}
    QString name() const override { return "fixed"; }
    bool available() const override { return true; }
    std::vector<Head> detect(const cv::Mat& bgr) override {
        // Recorded on every call, hit or miss, so the number of entries also tells how many passes
        // detection made.
        sizes.push_back(bgr.size());
        return head_ ? std::vector<Head>{*head_} : std::vector<Head>{};
    }
    std::vector<cv::Size> sizes;

private:
    std::optional<Head> head_;
};

// Builds a detector whose chain holds just one FixedBackend. The chain owns that backend, so the
// pointer handed out through backend is only for looking at sizes and must not be used after the
// detector is gone.
Detector fixed_detector(std::optional<Head> head, FixedBackend** backend = nullptr) {
    BackendList chain;
    auto b = std::make_unique<FixedBackend>(std::move(head));
    // Taken before the move below, which leaves b null; the object itself stays at the same
    // address.
    if (backend) *backend = b.get();
    chain.push_back(std::move(b));
    return Detector(CropSettings{}, std::move(chain));
}

// An item that has been through the operator's hands.
CropItem touched_item(const QString& path) {
    CropItem item;
    item.path = path;
    item.name = "Jane Smith";
    item.manual = true;
    item.included = false;
    item.role = ROLE_STAFF;
    item.name_override = "Mrs J. Smith";
    // A frame no analysis would give, so a test can tell that analyse replaced it. It does so even
    // though manual is true.
    item.rect = {1, 2, 3, 4};
    return item;
}

// The values must match those in touched_item. The tests call this after analyse to show that it
// writes the frame but leaves the operator's choices alone.
void expect_operator_fields_kept(const CropItem& item) {
    EXPECT_TRUE(item.manual);
    EXPECT_FALSE(item.included);
    EXPECT_EQ(item.role, ROLE_STAFF);
    EXPECT_EQ(item.name, "Jane Smith");
    EXPECT_EQ(item.name_override, "Mrs J. Smith");
}

// A file that cannot be read still leaves a complete item behind: analyse stores the fallback head
// and its crop for a 1000 x 1400 picture and then lets ImageReadError out, so the caller can
// report the error and still show a frame.
TEST(Analyse, UnreadableFilesGetTheGuessOnANotionalPictureAndPassTheErrorOn) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.jpg");
    flat(300, 400, {120, 130, 140}).jpegsave(test::native(good).c_str());
    const QByteArray jpeg = test::read_all(good);

    struct Case {
        const char* what;
        std::function<QString()> make;
    };
    // Each file is made only when its case runs. The lambdas refer to dir and jpeg, which outlive
    // the loop.
    const std::vector<Case> cases = {
        {"missing", [&] { return dir.filePath("missing.jpg"); }},
        {"empty",
         [&] {
             const QString p = dir.filePath("empty.jpg");
             test::write_all(p, {});
             return p;
         }},
        {"cut short",
         [&] {
             const QString p = dir.filePath("short.jpg");
             // The first half is genuine JPEG data, so this file starts like a good one. Missing
             // the rest must count as unreadable, not as a picture with a blank lower part.
             test::write_all(p, jpeg.left(jpeg.size() / 2));
             return p;
         }},
        {"text with an image extension",
         [&] {
             const QString p = dir.filePath("notes.png");
             test::write_all(p, "not a picture at all\n");
             return p;
         }},
        {"header only",
         [&] {
             const QString p = dir.filePath("head.jpg");
             test::write_all(p, jpeg.left(200));
             return p;
         }},
        {"a folder",
         [&] {
             const QString p = dir.filePath("folder.jpg");
             // The path exists and has an image extension, so a test for existence alone would let
             // it through.
             QDir().mkpath(p);
             return p;
         }},
    };
    AppSettings settings;
    const Head guess = fallback_head(1000, 1400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CropItem item = touched_item(c.make());
        item.img_w = 77;  // from an earlier analysis
        item.img_h = 88;
        Detector detector = fixed_detector(std::nullopt);
        // EXPECT rather than ASSERT, because the state left behind after the throw is what the
        // rest of the loop checks.
        EXPECT_THROW(item.analyse(settings, &detector), ImageReadError);
        // The size goes to zero although the crop is framed on 1000 x 1400: the notional size is
        // never passed off as the size of the file.
        EXPECT_EQ(item.img_w, 0);
        EXPECT_EQ(item.img_h, 0);
        ASSERT_TRUE(item.head);
        EXPECT_EQ(*item.head, guess);
        EXPECT_EQ(item.rect, compute_crop(guess, 1000, 1400, settings.crop));
        EXPECT_TRUE(item.analysed);
        // A guessed head fills item.head but does not count as found, so head being set is not
        // enough to tell that a face was detected.
        EXPECT_FALSE(item.found());
        expect_operator_fields_kept(item);
    }
}

// Unusual formats, depths and sizes must open without an error, and the fallback frame must then
// use the real upright size, not the notional 1000 x 1400 kept for unreadable files.
TEST(Analyse, OddButReadablePicturesAreFramedOnTheirRealSize) {
    QTemporaryDir dir;
    struct Case {
        const char* file;
        std::function<void(const std::string&)> write;
        int w, h;
    };
    const std::vector<Case> cases = {
        {"cmyk.jpg",
         [](const std::string& p) {
             flat(320, 400, {200, 150, 100}).colourspace(VIPS_INTERPRETATION_CMYK).jpegsave(p.c_str());
         },
         320, 400},
        {"deep.png",
         [](const std::string& p) {
             // Multiplying by 257 stretches 8 bits over the full 16-bit range: 255 becomes 65535
             // and 150 becomes 38550. linear returns floating point, hence the second cast before
             // the picture is labelled RGB16 and saved.
             flat(300, 420, {200, 150, 100})
                 .cast(VIPS_FORMAT_USHORT)
                 .linear(257, 0)
                 .cast(VIPS_FORMAT_USHORT)
                 .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
                 .pngsave(p.c_str(), VImage::option()->set("bitdepth", 16));
         },
         300, 420},
        {"palette.png",
         [](const std::string& p) {
             flat(240, 300, {10, 200, 30}).pngsave(p.c_str(), VImage::option()->set("palette", true));
         },
         240, 300},
        {"grey.tif",
         [](const std::string& p) {
             flat(200, 260, {90})
                 .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W))
                 .tiffsave(p.c_str());
         },
         200, 260},
        {"one colour.jpg",
         [](const std::string& p) {
             flat(600, 800, {128, 128, 128}).jpegsave(p.c_str());
         },
         600, 800},
        {"tiny.png",
         [](const std::string& p) {
             flat(1, 1, {0, 0, 0}).pngsave(p.c_str());
         },
         1, 1},
        {"on its side.jpg",
         [](const std::string& p) {
             // Orientation 6 means a quarter turn on display, so the stored 500 x 300 must be
             // reported and framed as 300 x 500.
             test::with_orientation(flat(500, 300, {50, 60, 70}), 6).jpegsave(p.c_str());
         },
         300, 500},
        {"huge.jpg",
         [](const std::string& p) {
             flat(12000, 9000, {180, 170, 160}).jpegsave(p.c_str(), VImage::option()->set("Q", 50));
         },
         12000, 9000},
    };
    AppSettings settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(c.file);
        c.write(test::native(path));
        CropItem item = touched_item(path);
        FixedBackend* backend = nullptr;
        Detector detector = fixed_detector(std::nullopt, &backend);
        ASSERT_NO_THROW(item.analyse(settings, &detector));
        EXPECT_EQ(item.img_w, c.w);
        EXPECT_EQ(item.img_h, c.h);
        const Head guess = fallback_head(c.w, c.h);
        // Comparing the optional directly also fails when it is empty, so no separate check is
        // needed before this line.
        EXPECT_EQ(item.head, guess);
        EXPECT_EQ(item.rect, compute_crop(guess, c.w, c.h, settings.crop));
        EXPECT_TRUE(item.analysed);
        EXPECT_FALSE(item.found());
        expect_operator_fields_kept(item);
        // Detection only ever saw reduced pictures.
        ASSERT_FALSE(backend->sizes.empty());
        // A detector that finds nothing may look more than once, so the limit is checked for each
        // recorded picture.
        for (const cv::Size& s : backend->sizes) EXPECT_LE(std::max(s.width, s.height), DETECT_MAX_SIDE);
    }
}

TEST(Analyse, HeadFoundOnTheReductionIsScaledToTheFullPicture) {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.jpg");
    // Stored 6000 x 4000 on its side (orientation 6): upright 4000 x 6000.
    test::with_orientation(test::detail_picture(6000, 4000), 6).jpegsave(test::native(path).c_str());
    const Head on_reduced = head_from_eyes({440, 500}, {490, 502}, "fixed", 0.9);

    FixedBackend* backend = nullptr;
    Detector detector = fixed_detector(on_reduced, &backend);
    AppSettings settings;
    CropItem item;
    item.path = path;
    item.analyse(settings, &detector);

    EXPECT_EQ(item.img_w, 4000);
    EXPECT_EQ(item.img_h, 6000);
    // Checks two things at once: the backend saw the picture upright, taller than wide, and one
    // pass was enough because the first one found a head.
    ASSERT_EQ(backend->sizes, std::vector<cv::Size>{cv::Size(933, 1400)});
    // The factor comes from the long side, which was not rounded. Using 4000 / 933 instead would
    // turn 100 into 428.72, far outside the 1e-6 tolerance.
    const Head expected = _rescale(on_reduced, 6000.0 / 1400.0);
    ASSERT_TRUE(item.head);
    EXPECT_NEAR(item.head->cx, expected.cx, 1e-6);
    EXPECT_NEAR(*item.head->eye_y, *expected.eye_y, 1e-6);
    EXPECT_NEAR(item.head->width, expected.width, 1e-6);
    EXPECT_TRUE(item.found());
    EXPECT_EQ(item.rect, compute_crop(*item.head, 4000, 6000, settings.crop));
}

// recompute needs both analysed and a head. Without either one it must leave the whole item as it
// was, and reset must keep the rectangle too.
TEST(Recompute, OnlyAnalysedItemsWithAHeadAreReframed) {
    AppSettings settings;
    const Head head = head_from_eyes({1480, 1300}, {1620, 1300}, "yunet", 0.9);
    CropItem never;
    never.img_w = 3000;
    never.img_h = 4000;
    never.head = head;
    never.rect = {5, 6, 7, 8};
    // Copied before analysed is switched on, so each of the two items lacks exactly one of the
    // conditions.
    CropItem headless = never;
    headless.analysed = true;
    headless.head.reset();
    for (CropItem* item : {&never, &headless}) {
        const CropItem before = *item;
        item->recompute(settings);
        EXPECT_EQ(*item, before);
        item->reset(settings);
        EXPECT_FALSE(item->manual);
        EXPECT_EQ(item->rect, before.rect);
    }

    // The worked default torso frame, then another crop type.
    CropItem item = never;
    item.analysed = true;
    item.recompute(settings);
    // The numbers can be checked by hand. The frame's centre is 616.592 + 1866.816 / 2 = 1550,
    // midway between the eyes at 1480 and 1620. The eye line lies (1300 - 413.2624) / 2333.52 =
    // 0.38 down the frame, and width to height is 0.8.
    EXPECT_NEAR(item.rect.x, 616.592, 1e-6);
    EXPECT_NEAR(item.rect.y, 413.2624, 1e-6);
    EXPECT_NEAR(item.rect.w, 1866.816, 1e-6);
    EXPECT_NEAR(item.rect.h, 2333.52, 1e-6);
    // Only the settings change here: recompute frames the stored head again, with no file and no
    // detector involved.
    settings.crop.apply_crop_mode("full");
    item.recompute(settings);
    EXPECT_EQ(item.rect, compute_crop(head, 3000, 4000, settings.crop));
}

TEST(Recompute, ResetOfAHandSetFrameGivesWhatRecomputeGives) {
    AppSettings settings;
    // Differs from the default 38, so a reset that ignored the settings passed to it would give
    // another rectangle and fail.
    settings.crop.eye_line_pct = 42;
    CropItem automatic;
    automatic.img_w = 3000;
    automatic.img_h = 4000;
    automatic.analysed = true;
    automatic.head = head_from_eyes({1480, 1300}, {1620, 1300}, "yunet", 0.9);
    automatic.recompute(settings);

    CropItem hand = automatic;
    hand.manual = true;
    hand.rect = {100, 100, 800, 1000};
    hand.reset(settings);
    EXPECT_FALSE(hand.manual);
    EXPECT_EQ(hand.rect, automatic.rect);
    // Compares the whole item, so reset may leave no trace of the hand-set frame in any field.
    EXPECT_EQ(hand, automatic);
}

// After a failed read the item is analysed and has a head, but its size is 0 x 0. recompute must
// therefore go back to 1000 x 1400 as analyse did; framing on the stored zeros would give no
// usable rectangle.
TEST(Recompute, UnreadPortraitStaysFramedOnTheNotionalPicture) {
    QTemporaryDir dir;
    AppSettings settings;
    CropItem item;
    item.path = dir.filePath("gone.jpg");
    EXPECT_THROW(item.analyse(settings), ImageReadError);
    settings.crop.apply_crop_mode("full");
    item.recompute(settings);
    EXPECT_EQ(item.rect, compute_crop(fallback_head(1000, 1400), 1000, 1400, settings.crop));
    EXPECT_GE(item.rect.w, 8.0);
    EXPECT_GE(item.rect.h, 8.0);
}

// What fn threw, as text ("" when it returned), so that two runs can be
// compared whatever they throw.
std::string thrown_by(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        // The prefix keeps an exception with an empty message apart from a normal return, which
        // gives "".
        return std::string("threw: ") + e.what();
    } catch (...) {
        return "threw something that is not an exception";
    }
    return {};
}

// A worker that analyses a copy and hands back analysed_frame, applied with
// take_frame, leaves the live item field for field as analysing it in place
// would: a field analyse starts writing that AnalysedFrame does not carry
// fails here by name, and so does take_frame touching the operator's fields.
TEST(AnalysedFrame, TakingTheFrameOfAnAnalysedCopyEqualsAnalysingInPlace) {
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.jpg");
    flat(240, 320, {120, 130, 140}).jpegsave(test::native(plain).c_str());
    const QString broken = dir.filePath("broken.jpg");
    test::write_all(broken, "not a picture at all\n");
    const QString model = test::test_data_file(MODEL);
    const QString face = test::test_data_file("photos/obama.jpg");

    AppSettings settings;
    settings.crop.model_path = model;
    // One detector serves all runs, so differences between them cannot come from different chains.
    Detector detector(settings.crop);

    // Where the item starts: as the scanner makes it; with every operator
    // field and a stale earlier analysis away from the defaults; framed by hand.
    CropItem fresh;
    fresh.name = "Jane Smith";
    CropItem touched = touched_item({});
    // Switched off so that by_hand, copied from this item below, adds the manual case.
    touched.manual = false;
    touched.img_w = 77;
    touched.img_h = 88;
    // The stale head, like the stale size, must be gone after analysis, even when the file cannot
    // be read.
    touched.head = head_from_box(10, 20, 30, 40, "haar-frontal", 0.5);
    touched.staff_scale = 120.0;
    touched.extra_shot = true;
    touched.group_id = 3;
    touched.team_row = 1;
    touched.team_col = 2;
    touched.staff_dx = 5.5;
    touched.staff_dy = -6.5;
    CropItem by_hand = touched;
    by_hand.manual = true;
    by_hand.analysed = true;
    const std::pair<const char*, CropItem> starts[] = {{"fresh", fresh}, {"touched", touched}, {"by hand", by_hand}};

    struct Row {
        const char* what;
        QString path;  // empty: not in the test data
        bool found;
        bool throws;
    };
    // The face row needs both the model and the photo. Its path is left empty when either is
    // absent, and the loop then skips that row while the other two still run.
    const Row rows[] = {
        {"a portrait with a face", model.isEmpty() ? QString() : face, true, false},
        {"a plain picture without a face", plain, false, false},
        {"an unreadable file", broken, false, true},
    };
    for (const Row& row : rows) {
        if (row.path.isEmpty()) {
            std::printf("skipped \"%s\": %s or photos/obama.jpg is not in the test data\n", row.what, MODEL);
            continue;
        }
        for (const auto& [start_name, start] : starts) {
            SCOPED_TRACE(std::string(row.what) + ", " + start_name);
            // Three equal starts: first is analysed in place, second plays the worker's copy, and
            // third is the live item, which is never analysed and only receives the frame.
            CropItem first = start;
            first.path = row.path;
            CropItem second = first;
            CropItem third = first;

            // Errors are caught as text so that the comparison goes on after a throw: an
            // unreadable file also leaves a frame, and that frame has to be carried over like any
            // other.
            const std::string in_place = thrown_by([&] { first.analyse(settings, &detector); });
            const std::string on_copy = thrown_by([&] { second.analyse(settings, &detector); });
            EXPECT_EQ(in_place, on_copy);
            EXPECT_EQ(!in_place.empty(), row.throws) << in_place;
            EXPECT_EQ(first.found(), row.found);
            take_frame(third, analysed_frame(second));

            std::string first_difference;
            EXPECT_TRUE(fields_equal(first, third, &first_difference)) << "differs in " << first_difference;
            EXPECT_EQ(analysed_frame(third), analysed_frame(first));

            // The live item the operator changed while the worker ran keeps
            // those changes and gets the frame.
            CropItem live = start;
            live.path = row.path;
            live.name_override = "Changed meanwhile";
            live.included = !start.included;
            // Flipped rather than set, so the value differs from the worker's copy for every
            // start.
            live.manual = !start.manual;
            // Expected is the in-place result with the three live changes laid over it. Its
            // rectangle is the analysed one, so take_frame replaces the live rectangle even when
            // the operator has meanwhile set manual.
            CropItem expected = first;
            expected.name_override = live.name_override;
            expected.included = live.included;
            expected.manual = live.manual;
            take_frame(live, analysed_frame(second));
            EXPECT_TRUE(fields_equal(live, expected, &first_difference)) << "differs in " << first_difference;
        }
    }
}

// The real photos, the chain the operator gets ("auto"), and the exported
// crop: the eye line lands on the crop setting's line.
TEST(AnalysePhotos, EverySingleFacePortraitIsFoundAndItsEyesLandOnTheLine) {
    BC_REQUIRE_TEST_DATA(MODEL);
    test::ScopedHome home;
    QTemporaryDir out;
    AppSettings settings;
    settings.crop.model_path = test::test_data_file(MODEL);
    Detector detector(settings.crop);
    // A separate backend for looking at the exported files, so that check does not go through the
    // detector that framed them.
    YuNetBackend again(test::test_data_file(MODEL), 0.45);

    ClassJob job;
    job.name = "Real";
    for (const char* name : {"obama.jpg", "obama2.jpg", "32bit.png", "obama_small.jpg", "biden.jpg",
                             "alex-lacamoire.png", "astronaut.png", "camera.png"}) {
        const QString path = test::test_data_file(QString("photos/") + name);
        if (path.isEmpty()) continue;
        // Refers to the item inside the job, so analyse fills the very item that export_crops
        // reads afterwards.
        CropItem& item = job.items.push_back(CropItem{});
        item.path = path;
        item.name = name;
        item.analyse(settings, &detector);
        SCOPED_TRACE(name);
        EXPECT_TRUE(item.found());
        // Must stop the test on failure, since the second loop dereferences both head and eye_y.
        ASSERT_TRUE(item.head && item.head->has_eyes());
        const ImageSize size = read_upright_size(path);
        EXPECT_EQ(item.img_w, size.width);
        EXPECT_EQ(item.img_h, size.height);
    }
    // Photos that are absent are skipped above; this keeps the test from passing without having
    // looked at a single one.
    ASSERT_FALSE(job.items.empty());

    const QStringList files = export_crops(job, out.path(), settings.crop);
    // The loop below pairs files[i] with job.items[i], so it needs one file for each item, in the
    // same order.
    ASSERT_EQ(files.size(), qsizetype(job.items.size()));
    const int out_h = settings.crop.out_height;
    for (std::size_t i = 0; i < job.items.size(); ++i) {
        const CropItem& item = job.items[i];
        SCOPED_TRACE(item.name.toStdString());
        // The frame puts the eye line at 38 % of its height...
        EXPECT_NEAR((*item.head->eye_y - item.rect.y) / item.rect.h * out_h, 0.38 * out_h, 2.0);
        // ...and so does the crop file itself, detected again.
        const Image crop = open_upright(files[qsizetype(i)]);
        EXPECT_EQ(crop.height(), out_h);
        // Heads come back in the pixels of the picture passed in, and the checks below compare
        // them with the crop's own size without rescaling. That holds only while the crop fits
        // within DETECT_MAX_SIDE; a larger out_height would need the heads scaled back first.
        std::vector<Head> heads = again.detect(to_bgr_mat(fit_within(crop, DETECT_MAX_SIDE).image));
        ASSERT_FALSE(heads.empty());
        const auto main = _pick(heads, crop.width());
        ASSERT_TRUE(main && main->has_eyes());
        // (YuNet places eyes to within a few percent of the frame at another scale.)
        EXPECT_NEAR(*main->eye_y, 0.38 * out_h, 0.025 * out_h);
        // (6 %: alex-lacamoire.png carries a monitor profile and opens
        // converted to sRGB, which moves the second detection a little.)
        EXPECT_NEAR(main->cx, crop.width() / 2.0, 0.06 * crop.width());
    }
}

}  // namespace
}  // namespace bc
