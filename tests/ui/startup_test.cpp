// Start-up pieces: the splash's layout and animation, the resource roots, the
// icon search, the wordmark, the product mark and the About box.
#include "ui/startup.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include "tests/support/test_support.h"
#include "ui/brand.h"
#include "ui/startup_splash.h"

namespace bc {
namespace {

// Qt keeps references to argc and argv while the application lives, so both are static. The object
// is not deleted and outlasts the tests.
QApplication* application() {
    static int argc = 1;
    static char name[] = "startup_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override { application(); }
};

QPixmap plain_pixmap(int w, int h) {
    QPixmap pixmap(w, h);
    pixmap.fill(QColor("#202833"));
    return pixmap;
}

// ASSERT_TRUE leaves just the function it stands in, so a failed save is recorded but the calling
// test goes on. The default red is opaque, which the product mark test needs to tell a drawn image
// from a clear one.
void write_png(const QString& path, int w, int h, QColor colour = Qt::red) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

void write_ico(const QString& path, int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QImageWriter writer(path, "ico");
    ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
}

// Ticks until the display value stops moving (at most 2000 ticks).
void settle(StartupSplash& splash) {
    // Steps by hand instead of waiting for the timer. The loop ends at a gap of 0.05 or less,
    // which does not by itself promise an exact landing, so tests that need one compare display()
    // afterwards. The tick limit turns a stuck animation into a failed check instead of a hang.
    for (int i = 0; i < 2000 && std::abs(splash.target() - splash.display()) > 0.05; ++i) splash.step();
}

// --- layout ---------------------------------------------------------------

TEST_F(Startup, LayoutFollowsThePixmapSize) {
    struct Case {
        int w, h;
        QRect status, bar, percent;
    };
    // The rectangles in a row hang together. The bar is centred: (720 - 302) / 2 = 209. The status
    // line starts 20 px further left and 28 px higher and is 40 px wider, giving 189, 333 and 342.
    // The percent line starts 4 px under the bar: 361 + 6 + 4 = 371.
    const Case cases[] = {
        // the shipped splash size
        {720, 420, QRect(189, 333, 342, 22), QRect(209, 361, 302, 6), QRect(209, 371, 302, 18)},
        // tiny: the bar stays 5 px high and the labels run off the image
        {10, 10, QRect(-17, -20, 44, 22), QRect(3, 8, 4, 5), QRect(3, 17, 4, 18)},
        // odd leftover width rounds x down
        {1001, 333, QRect(270, 258, 460, 22), QRect(290, 286, 420, 5), QRect(290, 295, 420, 18)},
        // an empty size counts as 1 x 1
        {0, 0, QRect(-20, -28, 40, 22), QRect(0, 0, 0, 5), QRect(0, 9, 0, 18)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const SplashLayout layout = splash_layout(c.w, c.h);
        EXPECT_EQ(layout.status, c.status);
        EXPECT_EQ(layout.bar, c.bar);
        EXPECT_EQ(layout.percent, c.percent);
    }

    StartupSplash tiny(plain_pixmap(10, 10));
    EXPECT_EQ(tiny.status_label()->geometry(), QRect(-17, -20, 44, 22));
    EXPECT_EQ(tiny.progress_bar()->geometry(), QRect(3, 8, 4, 5));
    EXPECT_EQ(tiny.percent_label()->geometry(), QRect(3, 17, 4, 18));
}

TEST_F(Startup, SplashStartsEmptyWithItsTimerRunning) {
    StartupSplash splash(plain_pixmap(300, 200));
    EXPECT_EQ(splash.status_text(), QStringLiteral("Starting…"));
    EXPECT_EQ(splash.percent_text(), QStringLiteral("0%"));
    EXPECT_EQ(splash.progress_bar()->minimum(), 0);
    // One unit is a tenth of a percent, so a display of 40 % stands at 400 and a shimmer of about
    // one percent is still visible.
    EXPECT_EQ(splash.progress_bar()->maximum(), 1000);
    EXPECT_FALSE(splash.progress_bar()->isTextVisible());
    EXPECT_TRUE(splash.progress_bar()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // At 16 ms the timer makes about 60 ticks a second. They arrive through the event loop, so a
    // test that calls step() without processing events decides alone how far the animation gets.
    EXPECT_TRUE(splash.timer()->isActive());
    EXPECT_EQ(splash.timer()->interval(), 16);
}

// --- animation ------------------------------------------------------------

TEST_F(Startup, ClimbsToAHundredThenHoldsAt990UntilFinish) {
    StartupSplash splash(plain_pixmap(300, 200));
    splash.set_progress(12);
    settle(splash);
    ASSERT_EQ(splash.display(), 12.0);

    splash.set_progress(100, QStringLiteral("Ready"));
    int ticks = 0;
    while (splash.display() != 100.0) {
        // From 12 the gap is 88, so the first tick moves 0.12 * 88 = 10.56, to 22.56. Once the gap
        // is under about 2.92 the fixed 0.35 is the larger step. That makes roughly 35 ticks, well
        // inside the limit.
        ASSERT_LT(++ticks, 200) << "never arrived";
        const double before = splash.display();
        const double gap = 100.0 - before;
        splash.step();
        const double moved = splash.display() - before;
        // The arriving tick is left out, because it is cut short to stop at 100 and may move less
        // than 0.35.
        if (splash.display() < 100.0) {
            // at least 0.35 and at least 12 % of the gap, and exactly the larger of them
            EXPECT_GE(moved, 0.35 - 1e-12);
            EXPECT_GE(moved, 0.12 * gap - 1e-12);
            EXPECT_NEAR(moved, std::max(0.35, 0.12 * gap), 1e-9);
        }
        EXPECT_LE(splash.display(), 100.0);
        // The percentage is truncated, not rounded: at 99.9 it still reads 99%, so 100% appears on
        // arrival and not before.
        EXPECT_EQ(splash.percent_text(), QString::number(int(splash.display())) + "%");
    }
    EXPECT_EQ(splash.display(), 100.0);  // lands exactly, never passes

    for (int i = 0; i < 100; ++i) {
        splash.step();
        ASSERT_EQ(splash.display(), 100.0);
        ASSERT_EQ(splash.bar_value(), 990) << "tick " << i;  // no shimmer at 100; capped below full
        ASSERT_EQ(splash.percent_text(), QStringLiteral("100%"));
    }

    // Both windows are shown first, so the last check sees finish() hide a splash that was
    // visible.
    QWidget window;
    window.show();
    splash.show();
    splash.finish(&window);
    EXPECT_FALSE(splash.timer()->isActive());
    EXPECT_EQ(splash.bar_value(), 1000);
    EXPECT_EQ(splash.percent_text(), QStringLiteral("100%"));
    EXPECT_EQ(splash.display(), 100.0);
    EXPECT_EQ(splash.target(), 100.0);
    EXPECT_FALSE(splash.isVisible());
}

TEST_F(Startup, FallsBackDownTowardALowerTarget) {
    StartupSplash splash(plain_pixmap(300, 200));
    splash.set_progress(90);
    settle(splash);
    splash.set_progress(30);
    // A lower target is followed down with the same easing: the gap is 60, so one tick takes off
    // 7.2 and leaves 82.8.
    splash.step();
    EXPECT_NEAR(splash.display(), 90.0 - 0.12 * 60.0, 1e-9);
    settle(splash);
    EXPECT_EQ(splash.display(), 30.0);
}

TEST_F(Startup, ShimmerStaysWithinTheDisplayAndTheCap) {
    struct Case {
        int target;
        int low, high;  // bar value bounds while settled
    };
    // A settled bar stands at ten times the target plus a shimmer of up to 12 units, with 990 as
    // the ceiling. Target 40 gives 400 to 412; 98 would reach 992 and is cut to 990; 99 starts at
    // the ceiling and has no room to move.
    const Case cases[] = {{0, 0, 12}, {40, 400, 412}, {98, 980, 990}, {99, 990, 990}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target);
        StartupSplash splash(plain_pixmap(300, 200));
        splash.set_progress(c.target);
        settle(splash);
        ASSERT_EQ(splash.display(), double(c.target));
        int seen_low = 1000, seen_high = -1;
        double last_pulse = splash.pulse();
        // A full turn is 2 * pi / 0.08, about 79 ticks, so 200 ticks cover both ends of the swing.
        for (int i = 0; i < 200; ++i) {  // more than one full turn of the pulse
            splash.step();
            seen_low = std::min(seen_low, splash.bar_value());
            seen_high = std::max(seen_high, splash.bar_value());
            ASSERT_GE(splash.pulse(), 0.0);
            ASSERT_LT(splash.pulse(), 2.0 * M_PI);
            ASSERT_NE(splash.pulse(), last_pulse);
            last_pulse = splash.pulse();
            // The shimmer belongs to the bar alone; the number comes from the display and must not
            // flicker.
            ASSERT_EQ(splash.percent_text(), QString::number(c.target) + "%");
        }
        EXPECT_GE(seen_low, c.low);
        EXPECT_LE(seen_high, c.high);
        // it really moves where there is room to (1.2 % swing, sampled every 0.08 rad)
        if (c.high - c.low >= 10) {
            // One unit of slack, because the samples can miss the exact ends of the swing and the
            // bar holds whole numbers.
            EXPECT_LE(seen_low, c.low + 1);
            EXPECT_GE(seen_high, c.high - 1);
        }
    }
}

TEST_F(Startup, ProgressClampsAndAnEmptyStatusKeepsTheLine) {
    StartupSplash splash(plain_pixmap(300, 200));
    splash.set_progress(12, QStringLiteral("Reading preferences…"));
    EXPECT_EQ(splash.target(), 12.0);
    EXPECT_EQ(splash.status_text(), QStringLiteral("Reading preferences…"));
    // A null status and an omitted one both leave the text alone, so progress can be reported
    // without wiping the last message.
    splash.set_progress(20, QString());
    EXPECT_EQ(splash.status_text(), QStringLiteral("Reading preferences…"));
    splash.set_progress(30);
    EXPECT_EQ(splash.status_text(), QStringLiteral("Reading preferences…"));
    EXPECT_EQ(splash.target(), 30.0);
    splash.set_progress(150, QStringLiteral("Ready"));
    EXPECT_EQ(splash.target(), 100.0);
    EXPECT_EQ(splash.status_text(), QStringLiteral("Ready"));
    splash.set_progress(-5);
    EXPECT_EQ(splash.target(), 0.0);
}

TEST_F(Startup, ReporterSetsTheSplashAndPumpsEventsOnce) {
    StartupSplash splash(plain_pixmap(300, 200));
    const auto report = splash_progress_reporter(&splash);
    bool delivered = false;
    // A zero timer fires when events are next processed, so the flag shows that report() ran the
    // event loop itself. Start-up work that holds the main thread would otherwise keep the splash
    // from repainting.
    QTimer::singleShot(0, [&] { delivered = true; });
    report(36, QStringLiteral("Building workspace…"));
    EXPECT_TRUE(delivered);
    EXPECT_EQ(splash.target(), 36.0);
    EXPECT_EQ(splash.status_text(), QStringLiteral("Building workspace…"));

    // Without a splash a report does nothing, not even pump events.
    bool pumped = false;
    QTimer::singleShot(0, [&] { pumped = true; });
    splash_progress_reporter(nullptr)(50, QStringLiteral("Loading Photos…"));
    EXPECT_FALSE(pumped);
    // Draining the queue shows that the timer was pending all along. It must happen before the
    // test returns, since the lambda holds a reference to the local flag.
    QCoreApplication::processEvents();
    EXPECT_TRUE(pumped);
}

// --- splash image, roots and icon -----------------------------------------

TEST_F(Startup, SplashComesFromTheFirstRootThatHoldsOne) {
    QTemporaryDir first, second;
    EXPECT_EQ(make_startup_splash({}), nullptr);
    EXPECT_EQ(make_startup_splash({first.path(), second.path()}), nullptr);

    write_png(second.path() + "/splash.png", 30, 20);
    auto splash = make_startup_splash({first.path(), second.path()});
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->pixmap().size(), QSize(30, 20));

    write_png(first.path() + "/splash.png", 64, 48);
    splash = make_startup_splash({first.path(), second.path()});
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->pixmap().size(), QSize(64, 48));

    // The first one found is the splash: when it does not load there is none.
    test::write_all(first.path() + "/splash.png", "not an image");
    // The good file in the second root does not step in, unlike the icon search, which passes over
    // a broken file and goes on.
    EXPECT_EQ(make_startup_splash({first.path(), second.path()}), nullptr);
}

TEST_F(Startup, ShippedArtworkIsInPlace) {
    const QStringList roots = {QStringLiteral(BRINDLECAST_RESOURCE_DIR)};
    auto splash = make_startup_splash(roots);
    ASSERT_NE(splash, nullptr) << "splash.png missing from " << BRINDLECAST_RESOURCE_DIR;
    EXPECT_EQ(splash->pixmap().size(), QSize(720, 420));
    const AppIcon icon = find_app_icon(roots);
    EXPECT_EQ(QFileInfo(icon.path).fileName(), QStringLiteral("bc_device.ico"));
    for (int side : ICO_SIZES) {
        const QImage drawn = icon.icon.pixmap(QSize(side, side)).toImage();
        EXPECT_EQ(drawn.size(), QSize(side, side));
        EXPECT_EQ(qAlpha(drawn.pixel(side / 2, side / 2)), 255) << side;  // the tile is opaque
    }
    // every size of the icon is a real image in the file, with its alpha
    QImageReader reader(icon.path);
    QList<QSize> sizes;
    QImage image;
    // The file is read directly because QIcon can scale one image to fit a request. The loop stops
    // at the first entry that cannot be reached or decoded, which leaves the list short and fails
    // the comparison after it. That comparison also fixes the order in the file.
    for (int i = 0; i < reader.imageCount() && reader.jumpToImage(i) && reader.read(&image); ++i) {
        sizes << image.size();
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << image.width();  // rounded corner is clear
    }
    EXPECT_EQ(sizes, (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
}

TEST_F(Startup, ResourceRootsInSearchOrder) {
    EXPECT_EQ(startup_resource_roots_for("/opt/bc/bin", QString()), QStringList{"/opt/bc/bin/larkspan/resources"});

    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("real/bin"));
    ASSERT_TRUE(QFile::link(tmp.path() + "/real/bin", tmp.path() + "/linked"));
    // The expected path is resolved too, because the temporary folder may itself lie behind a
    // link. The order is the bundle's resources, the executable's folder with links followed and
    // nothing added, then the folder as given with larkspan/resources added.
    const QString resolved = QFileInfo(tmp.path() + "/real/bin").canonicalFilePath();
    EXPECT_EQ(startup_resource_roots_for(tmp.path() + "/linked", "/Apps/BC.app/Contents/Resources"),
              (QStringList{"/Apps/BC.app/Contents/Resources/larkspan/resources", resolved,
                           tmp.path() + "/linked/larkspan/resources"}));

    // This test program is not packaged: one root, beside the executable.
    EXPECT_EQ(startup_resource_roots(), QStringList{QCoreApplication::applicationDirPath() + "/larkspan/resources"});
}

TEST_F(Startup, IconSearchOrder) {
    struct Case {
        const char* name;
        QStringList first, second;  // files in each root ("!" prefix: a broken file)
        QString expected;           // "<root index>/<name>", or empty for none
    };
    // A root counts before a name, so a PNG in the first beats an ICO in the second. Within one
    // root the rows give bc_device.ico, bc_device.png, then BC_device.ico ahead of BC_device.png.
    const Case cases[] = {
        {"png in the first root beats ico in the second", {"bc_device.png"}, {"bc_device.ico"}, "0/bc_device.png"},
        {"ico beats png in the same root", {"bc_device.png", "bc_device.ico"}, {}, "0/bc_device.ico"},
        {"lower-case png beats capitalised ico", {"BC_device.ico", "bc_device.png"}, {}, "0/bc_device.png"},
        {"capitalised names are tried last", {"BC_device.png", "BC_device.ico"}, {}, "0/BC_device.ico"},
        {"only the second root has one", {}, {"BC_device.png"}, "1/BC_device.png"},
        {"a broken file is passed over", {"!bc_device.ico", "bc_device.png"}, {}, "0/bc_device.png"},
        {"nothing anywhere", {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir roots[2];
        const QStringList* files[2] = {&c.first, &c.second};
        for (int r = 0; r < 2; ++r) {
            for (QString file : *files[r]) {
                const bool broken = file.startsWith('!');
                if (broken) file.remove(0, 1);
                const QString path = roots[r].path() + "/" + file;
                // The broken file exists and is not empty, so a search that merely tested for
                // existence would pick it.
                if (broken)
                    test::write_all(path, QByteArray(64, '\x01'));
                else if (file.endsWith(".ico", Qt::CaseInsensitive))
                    write_ico(path, 32);
                else
                    write_png(path, 40, 40);
            }
        }
        const AppIcon found = find_app_icon({roots[0].path(), roots[1].path()});
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(found.icon.isNull());
            EXPECT_TRUE(found.path.isEmpty());
        } else {
            // The first character is the root's index and the rest keeps its slash, so
            // "1/BC_device.png" becomes the second root's path plus "/BC_device.png".
            const int r = c.expected.left(1).toInt();
            EXPECT_EQ(found.path, roots[r].path() + c.expected.mid(1));
            EXPECT_FALSE(found.icon.isNull());
        }
    }
}

TEST_F(Startup, IcoIsAddedInTheSevenSizesAndPngOnce) {
    QTemporaryDir ico_root, png_root;
    write_ico(ico_root.path() + "/bc_device.ico", 32);
    write_png(png_root.path() + "/bc_device.png", 40, 40);

    // The file holds a single 32 px image, yet the icon offers seven sizes. The PNG below
    // contributes its own 40 x 40 and nothing else.
    QList<QSize> sizes = find_app_icon({ico_root.path()}).icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    EXPECT_EQ(sizes, (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));

    EXPECT_EQ(find_app_icon({png_root.path()}).icon.availableSizes(), QList<QSize>{QSize(40, 40)});
}

// --- wordmark, mark, About --------------------------------------------------

TEST_F(Startup, WordmarkHtml) {
    struct Case {
        int size;
        QString spacing;
        QString html;
    };
    const QString family = "font-family:'Host Grotesk', 'Segoe UI', 'Helvetica Neue', sans-serif;";
    const Case cases[] = {
        {22, "0.12em",
         "<span style=\"font-size:22px; font-weight:600; color:#EDE8DF; letter-spacing:0.12em; " + family +
             "\">BRINDLECAST</span>"},
        {13, "0.08em",
         "<span style=\"font-size:13px; font-weight:600; color:#EDE8DF; letter-spacing:0.08em; " + family +
             "\">BRINDLECAST</span>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(wordmark_html(c.size, c.spacing), c.html);
        QTextDocument doc;
        doc.setHtml(wordmark_html(c.size, c.spacing));
        EXPECT_EQ(doc.toPlainText(), QStringLiteral("BRINDLECAST"));
    }
    EXPECT_EQ(wordmark_html(), cases[0].html);
}

TEST_F(Startup, DevicePixmapScalesOrFallsBackToATransparentSquare) {
    QTemporaryDir empty, with_mark;
    write_png(with_mark.path() + "/bc_device.png", 100, 50);

    struct Case {
        QString root;
        int height;
        QSize size;
        bool transparent;
    };
    // The height rules and the width follows: the 100 x 50 mark becomes 56 x 28 at 28 and is
    // enlarged to 104 x 52 at 52. Without a file the result is a clear square of that side, and a
    // height of 0 still gives 1 x 1.
    const Case cases[] = {
        {empty.path(), 28, {28, 28}, true},       {empty.path(), 48, {48, 48}, true},
        {empty.path(), 0, {1, 1}, true},          {with_mark.path(), 28, {56, 28}, false},
        {with_mark.path(), 52, {104, 52}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.root.toStdString() << " @" << c.height);
        const QPixmap pixmap = device_pixmap_from({c.root}, c.height);
        EXPECT_EQ(pixmap.size(), c.size);
        const QImage image = pixmap.toImage();
        bool all_clear = true;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) all_clear = all_clear && qAlpha(image.pixel(x, y)) == 0;
        EXPECT_EQ(all_clear, c.transparent);
    }

    test::write_all(with_mark.path() + "/bc_device.png", "broken");
    EXPECT_EQ(device_pixmap_from({with_mark.path()}, 28).size(), QSize(28, 28));
}

TEST_F(Startup, AboutBoxNamesVersionAndYear) {
    // Version and year come in as arguments, so the expected text does not depend on the build or
    // the clock. The dialog has no parent to delete it, hence the unique_ptr.
    std::unique_ptr<QDialog> about(make_about_dialog(nullptr, "1.3.0", 2031));
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About BRINDLECAST"));
    EXPECT_GE(about->minimumWidth(), 400);
    const auto* version = about->findChild<QLabel*>("AboutVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Version 1.3.0"));
    const auto* rights = about->findChild<QLabel*>("AboutRights");
    ASSERT_NE(rights, nullptr);
    EXPECT_TRUE(rights->text().contains("2031"));
    const auto* word = about->findChild<QLabel*>("AboutWordmark");
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->text(), wordmark_html(24));
}

}  // namespace
}  // namespace bc
