// The preview loader of the crop canvas: previews decoded off the GUI thread
// arrive in CACHE with a loaded signal, files that cannot be read are said so
// and not stored, requests no longer wanted are dropped before they start, and
// a loader destroyed while decoding waits and signals nothing afterwards.
#include "ui/workers/preview_loader.h"

#include <memory>
#include <set>

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include "core/imaging/image.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

QApplication* application() {
    static int argc = 1;
    static char name[] = "preview_loader_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

class PreviewLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        CACHE.clear();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { CACHE.clear(); }

    // A grey JPEG of w x h.
    QString photo(const QString& name, int w, int h) {
        const QString path = dir.filePath(name);
        save_jpeg(Image::filled(w, h, {128, 128, 128, 255}, false), path);
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(PreviewLoaderTest, DecodedPreviewsArriveInTheCacheAndFailuresAreSaid) {
    PreviewLoader loader;
    QSignalSpy loaded(&loader, &PreviewLoader::loaded);
    const QString wide = photo("wide.jpg", 2400, 1200);
    const QString small = photo("small.jpg", 300, 200);
    const QString broken = dir.filePath("broken.jpg");
    ASSERT_TRUE(test::write_all(broken, QByteArray("\xff\xd8\xff\xe0 cut")));

    loader.request({wide, small, broken});
    EXPECT_TRUE(loader.busy());
    EXPECT_TRUE(loader.loading(wide));
    EXPECT_FALSE(CACHE.contains(wide));  // nothing decoded on this thread
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loader.busy(); }, 20000));
    ASSERT_EQ(loaded.count(), 3);

    const std::optional<_PreviewCache::Preview> reduced = CACHE.find(wide);
    ASSERT_TRUE(reduced.has_value());
    EXPECT_EQ(reduced->pixmap.size(), QSize(PREVIEW_MAX, 800));
    EXPECT_EQ(reduced->full_size, QSize(2400, 1200));
    EXPECT_EQ(CACHE.find(small)->pixmap.size(), QSize(300, 200));  // never enlarged
    EXPECT_FALSE(CACHE.contains(broken));
    for (const QList<QVariant>& args : loaded) {
        const QString path = args[0].toString();
        const QString error = args[1].toString();
        if (path == broken)
            EXPECT_TRUE(error.contains(QStringLiteral("broken.jpg"))) << error.toStdString();
        else
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }

    // Cached paths are not decoded again.
    loaded.clear();
    loader.request({wide, small});
    EXPECT_FALSE(loader.busy());
    QTest::qWait(20);
    EXPECT_EQ(loaded.count(), 0);
}

TEST_F(PreviewLoaderTest, RequestsNoLongerWantedAreDroppedBeforeTheyStart) {
    QStringList paths;
    for (int i = 0; i < 12; ++i) paths << photo(QString("p%1.jpg").arg(i), 4000, 3000);
    PreviewLoader loader;
    QSignalSpy loaded(&loader, &PreviewLoader::loaded);
    loader.request(paths);
    // Stepping on: only the last is wanted now; what has not started is
    // dropped at once.
    loader.request({paths.back()});
    EXPECT_TRUE(loader.loading(paths.back()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loader.busy(); }, 30000));
    EXPECT_TRUE(CACHE.contains(paths.back()));
    // Each picture decoded once at most, and those dropped never: only the
    // few already started (PREVIEW_THREADS at a time) and the last arrive.
    std::set<QString> seen;
    for (const QList<QVariant>& args : loaded) EXPECT_TRUE(seen.insert(args[0].toString()).second);
    EXPECT_LT(loaded.count(), paths.size());
    EXPECT_LT(CACHE.size(), int(paths.size()));
}

TEST_F(PreviewLoaderTest, ALoaderDestroyedWhileDecodingWaitsAndSignalsNothingMore) {
    QStringList paths;
    for (int i = 0; i < 4; ++i) paths << photo(QString("q%1.jpg").arg(i), 3000, 2000);
    int after = 0;
    bool gone = false;
    {
        auto loader = std::make_unique<PreviewLoader>();
        QObject::connect(loader.get(), &PreviewLoader::loaded, [&] {
            if (gone) ++after;
        });
        loader->request(paths);
        QThread::msleep(5);
        loader.reset();
        gone = true;
    }
    QTest::qWait(100);
    EXPECT_EQ(after, 0);
}

}  // namespace
}  // namespace bc
