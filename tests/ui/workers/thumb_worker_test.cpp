// The thumbnail worker on real photos: one thumbnail per readable portrait
// at the crop's size, the crop it shows, empty crops letterboxed, damaged
// files reported and skipped, the stop flag, and the copy it works on.
#include "ui/workers/thumb_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "core/imaging/image.h"
#include "core/project/scanner.h"
#include "tests/support/test_support.h"
#include "ui/theme/theme.h"

namespace bc {
namespace {

QCoreApplication* application() {
    static int argc = 1;
    static char name[] = "thumb_worker_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

CropItem item_for(const QString& path, const Rect& rect = {}) {
    CropItem item;
    item.path = path;
    item.name = learner_name(path);
    const ImageSize size = read_upright_size(path);
    item.img_w = size.width;
    item.img_h = size.height;
    item.rect = rect;
    item.analysed = true;
    return item;
}

QString photo(const char* name) { return test::test_data_file(QStringLiteral("photos/") + QLatin1String(name)); }

class ThumbWorkerTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }
    QTemporaryDir dir;
};

TEST_F(ThumbWorkerTest, EveryReadablePortraitArrivesOnceAtTheCropSizeAndDamagedOnesAreReported) {
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    const QString damaged = dir.filePath(QStringLiteral("Dan.jpg"));
    ASSERT_TRUE(test::write_all(damaged, QByteArray("\xff\xd8\xff\xe0 cut short", 14)));
    std::vector<CropItem> items = {
        item_for(photo("obama.jpg"), {200, 150, 400, 500}),
        item_for(photo("astronaut.png"), {100, 50, 240, 300}),
        item_for(photo("biden.jpg"), {300, 100, 320, 400}),
    };
    CropItem broken;
    broken.path = damaged;
    broken.rect = {0, 0, 80, 100};
    items.insert(items.begin() + 1, broken);

    ThumbWorker worker(items, 0.8);
    worker.set_threads(3);
    QSignalSpy ready(&worker, &ThumbWorker::ready);
    QSignalSpy failed(&worker, &ThumbWorker::failed);
    worker.start();
    ASSERT_TRUE(worker.wait(20000));
    QCoreApplication::processEvents();

    ASSERT_EQ(ready.count(), 3);
    std::vector<int> rows;
    for (const QList<QVariant>& args : ready) {
        rows.push_back(args[0].toInt());
        const QImage image = args[1].value<QImage>();
        EXPECT_EQ(image.size(), QSize(105, THUMB_H));  // int(132 x 0.8)
        EXPECT_EQ(image.format(), QImage::Format_RGB888);
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<int>{0, 2, 3}));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toInt(), 1);
    EXPECT_TRUE(failed[0][1].toString().contains(QStringLiteral("Dan.jpg"))) << failed[0][1].toString().toStdString();
}

TEST_F(ThumbWorkerTest, ThumbnailShowsTheCropAndAnEmptyCropShowsTheWholePictureLetterboxed) {
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    // A 400 x 500 picture: left half black, right half white.
    const QString path = dir.filePath(QStringLiteral("half.png"));
    std::vector<std::uint8_t> pixels(400 * 500 * 3, 0);
    for (int y = 0; y < 500; ++y)
        for (int x = 200; x < 400; ++x)
            for (int b = 0; b < 3; ++b) pixels[size_t((y * 400 + x) * 3 + b)] = 255;
    save_png(Image::from_pixels(400, 500, 3, pixels.data()), path);

    CropItem left = item_for(path, {0, 0, 160, 200});
    CropItem right = item_for(path, {240, 300, 160, 200});
    const QImage dark = render_thumbnail(left, 0.8);
    const QImage light = render_thumbnail(right, 0.8);
    EXPECT_LT(qGray(dark.pixel(50, 66)), 10);
    EXPECT_GT(qGray(light.pixel(50, 66)), 245);

    // Stored for a picture twice the size: mapped onto the file as it is.
    CropItem scaled = item_for(path, {480, 600, 320, 400});
    scaled.img_w = 800;
    scaled.img_h = 1000;
    EXPECT_GT(qGray(render_thumbnail(scaled, 0.8).pixel(50, 66)), 245);

    // Empty crop: 4 : 5 picture shrunk into 105 x 132 (105 x 131), centred
    // on the base colour.
    CropItem empty = item_for(path);
    const QImage whole = render_thumbnail(empty, 1.0);
    ASSERT_EQ(whole.size(), QSize(132, 132));
    EXPECT_EQ(whole.pixelColor(2, 66).rgb(), theme::BENCH.base.rgb());
    EXPECT_LT(qGray(whole.pixel(30, 66)), 10);
    EXPECT_GT(qGray(whole.pixel(100, 66)), 245);
}

TEST_F(ThumbWorkerTest, StopEndsTheRunAndNothingIsSignalledAfterIt) {
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    std::vector<CropItem> items(60, item_for(photo("obama.jpg"), {200, 150, 400, 500}));

    // Stopped before it starts: ends without a thumbnail.
    {
        ThumbWorker worker(items, 0.8);
        QSignalSpy ready(&worker, &ThumbWorker::ready);
        worker.stop();
        worker.start();
        ASSERT_TRUE(worker.wait(5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(ready.count(), 0);
    }
    // Stopped after its first thumbnail: ends early, and nothing follows.
    {
        ThumbWorker worker(items, 0.8);
        worker.set_threads(2);
        int seen = 0;
        QObject::connect(
            &worker, &ThumbWorker::ready, &worker,
            [&](int, const QImage&) {
                ++seen;
                worker.stop();
            },
            Qt::DirectConnection);
        worker.start();
        ASSERT_TRUE(worker.wait(20000));
        EXPECT_GE(seen, 1);
        EXPECT_LE(seen, 2);  // at most the one each render thread had under way
    }
}

TEST_F(ThumbWorkerTest, WorksOnItsOwnCopyOfTheItems) {
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    StableList<CropItem> live;
    live.push_back(item_for(photo("obama.jpg"), {200, 150, 400, 500}));
    RefList<CropItem> refs;
    refs.push_back(live[0]);
    ThumbWorker worker(refs, 0.8);
    const QImage expected = render_thumbnail(live[0], 0.8);
    // The operator edits and the file moves away before the worker runs.
    live[0].rect = {0, 0, 10, 10};
    live[0].path = dir.filePath(QStringLiteral("gone.jpg"));
    QSignalSpy ready(&worker, &ThumbWorker::ready);
    worker.start();
    ASSERT_TRUE(worker.wait(20000));
    QCoreApplication::processEvents();
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready[0][1].value<QImage>(), expected);
}

}  // namespace
}  // namespace bc
