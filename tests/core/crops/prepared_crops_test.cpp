// Crops made while face-finding had the portrait decoded are the very files
// the export would have made, and are used only for the item as it was.
#include "core/crops/prepared_crops.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/crops/analysis_engine.h"
#include "core/crops/crop_export.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using vips::VImage;

TEST(PreparedCrops, KeepsWithinTheBoundAndGivesBackOnlyForTheSameFingerprint) {
    PreparedCrops prepared(100);
    const ordered_json a = {{"rect", {1, 2, 3, 4}}};
    const ordered_json b = {{"rect", {1, 2, 3, 5}}};
    EXPECT_TRUE(prepared.keep("one.jpg", a, QByteArray(60, 'x')));
    EXPECT_FALSE(prepared.keep("two.jpg", a, QByteArray(50, 'y'))) << "would pass the bound";
    EXPECT_TRUE(prepared.keep("one.jpg", a, QByteArray(90, 'z'))) << "replacing frees the old bytes";
    EXPECT_EQ(prepared.bytes(), 90u);
    EXPECT_FALSE(prepared.take("one.jpg", b)) << "another frame";
    EXPECT_EQ(prepared.count(), 0u) << "a mismatch gives the bytes up";
    ASSERT_TRUE(prepared.keep("two.jpg", b, QByteArray(10, 'y')));
    const std::optional<QByteArray> got = prepared.take("two.jpg", b);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, QByteArray(10, 'y'));
    EXPECT_FALSE(prepared.take("two.jpg", b)) << "taken once";
    EXPECT_EQ(prepared.bytes(), 0u);
}

// A class of 24 MP JPEGs (upright and turned, frames that allow the half-size
// decode and frames that do not): the export with the crops made during
// face-finding writes the same bytes as an export that decodes every
// portrait again, and takes every crop it was given.
TEST(PreparedCrops, ExportWithPreparedCropsWritesTheSameFiles) {
    test::ScopedHome home;
    QTemporaryDir dir;
    ClassJob job;
    job.name = "3A";
    const struct {
        const char* name;
        int w, h, orientation;
    } files[] = {
        {"upright.jpg", 4000, 6000, 1},
        {"turned6.jpg", 6000, 4000, 6},
        {"turned8.jpg", 6000, 4000, 8},
        {"small.jpg", 3000, 4000, 1},
    };
    for (const auto& f : files) {
        const QString path = dir.filePath(f.name);
        test::with_orientation(test::detail_picture(f.w, f.h), f.orientation)
            .jpegsave(test::native(path).c_str(), VImage::option()->set("Q", 90));
        CropItem item;
        item.path = path;
        item.name = QString(f.name).section('.', 0, 0);
        job.items.push_back(item);
    }
    AppSettings settings;
    settings.crop.detector = "haar";
    settings.crop.out_height = 400;  // frames of a 4000-px picture are far more than 3x this

    PreparedCrops prepared(64 << 20);
    AnalysisOptions options;
    options.threads = 2;
    options.prepared_crops = &prepared;
    const AnalysisReport report = analyse_items(job.included_items().pointers(), settings, options);
    ASSERT_TRUE(report.errors.isEmpty()) << report.errors.join("; ").toStdString();
    EXPECT_EQ(prepared.count(), 3u) << "the three 24 MP ones; the 12 MP one was decoded whole for face-finding, its crop is made from a half-size decode at export";

    ExportOptions fresh;
    const QStringList plain = export_crops(job, dir.filePath("plain"), settings.crop, fresh);
    ExportOptions with;
    with.render = prepared_renderer(prepared);
    const QStringList made = export_crops(job, dir.filePath("prepared"), settings.crop, with);
    ASSERT_EQ(plain.size(), made.size());
    for (qsizetype i = 0; i < plain.size(); ++i)
        EXPECT_EQ(test::read_all(plain[i]), test::read_all(made[i])) << made[i].toStdString();
    EXPECT_EQ(prepared.count(), 0u) << "every prepared crop was used";

    // A crop kept for a frame that has since moved is not used.
    ASSERT_TRUE(prepared.keep(job.items[0].path, crop_fingerprint(job.items[0], settings.crop, false), "stale"));
    job.items[0].rect.x += 10;
    const QStringList moved = export_crops(job, dir.filePath("moved"), settings.crop, with);
    EXPECT_NE(test::read_all(moved[0]), QByteArray("stale"));
    EXPECT_NE(test::read_all(moved[0]), test::read_all(plain[0]));
}

}  // namespace
}  // namespace bc
