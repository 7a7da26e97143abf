// Crop export: file names, the crop index that spares unchanged portraits,
// transparent crops for team sheets, and the errors that stop a class.
#include "core/crops/crop_export.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/base/user_folder.h"
#include "core/crops/crops_internal.h"
#include "core/imaging/image.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using Px = std::array<std::uint8_t, 4>;

// A file that cannot be opened reads as empty, the same as an empty file. The tests that compare
// an index before and after a failed export first run a good export, so that there are real bytes
// to compare.
QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A picture whose top-left quadrant is red, the rest blue.
Image red_corner(int w, int h, bool alpha = false) {
    // The cast comes first so that the whole product is worked out in size_t rather than int.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are stored one after another without padding, four bytes to a pixel. At width
            // 240, pixel (1, 2) starts at byte (2 * 240 + 1) * 4 = 1924.
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            const bool red = x < w / 2 && y < h / 2;
            p[0] = red ? 255 : 0;
            p[1] = 0;
            p[2] = red ? 0 : 255;
            p[3] = alpha && !red ? 0 : 255;  // a cut-out: only the corner is opaque
        }
    return Image::from_pixels(w, h, 4, px.data());
}

// Builds an item that is ready to export: analysed is set, and without it (or manual) the export
// refuses the portrait. The stored size is passed separately from the file, so a test can make the
// two disagree.
CropItem portrait(const QString& path, const QString& name, int w, int h) {
    CropItem item;
    item.path = path;
    item.name = name;
    item.img_w = w;
    item.img_h = h;
    // 160 x 200 has the same 4:5 shape as the 200 x 250 output, so the crop is enlarged by 1.25.
    // The frame spans x 10.25 to 170.25 and y 20.5 to 220.5, inside a 240 x 300 picture and across
    // both the red corner and the blue.
    item.rect = {10.25, 20.5, 160.0, 200.0};
    item.analysed = true;
    return item;
}

// A class of three portraits on disk, an output folder and a home of its own,
// and an export that counts what it renders.
class CropExport : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            const QString path = src.filePath(QString("p%1.jpg").arg(i));
            save_jpeg(red_corner(240, 300), path, 90);
            job.items.push_back(portrait(path, QString("Learner %1").arg(i), 240, 300));
        }
        job.name = "Grade 3 3A";
        settings.out_height = 250;  // 200 x 250
    }

    // Exports the class with the test's thread count and returns the crop paths. Afterwards
    // `rendered` describes this run alone, so an empty list means that every crop was reused.
    QStringList run(const QString& root, bool keep_alpha = false) {
        ExportOptions o;
        o.keep_alpha = keep_alpha;
        o.threads = GetParam();
        o.render = [this](const CropItem& item, const QString& stem, const CropSettings& s, bool alpha) {
            {
                std::lock_guard lock(rendered_mutex);  // called from the render threads
                rendered.push_back(QFileInfo(item.path).fileName());
            }
            // The real rendering happens after the lock is released, so the hook does not force
            // the threads to take turns.
            return render_crop_file(item, stem, s, alpha);
        };
        // Cleared before the export rather than after it, so that when the export throws, the list
        // still shows what was rendered up to that point.
        rendered.clear();
        return export_crops(job, root, settings, o);
    }
    // A new modification time for every source, so each is rendered again.
    void touch_sources() {
        for (const CropItem& item : job.items) {
            const std::filesystem::path p(item.path.toStdString());
            // The step is taken from the file's own time, not from the clock, so the new time
            // differs from the old one however soon after saving this is called.
            std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(2));
        }
    }
    QString out_root() const { return out.path(); }
    // The class name serves as the key here because run() sets no output name. Classes that share
    // a name need the key from crop_index_key instead.
    QString index_file(const QString& root) const { return crop_index_path(root, job.name); }

    // The crop indexes live under larkspan_dir(), not in the output folder. Being declared first,
    // this member is also destroyed last, after the temporary folders and the job.
    test::ScopedHome home;
    QTemporaryDir src, out;
    ClassJob job;
    CropSettings settings;
    // With four threads the order can differ from run to run, so tests compare the count, look
    // names up, or expect a single entry.
    std::vector<QString> rendered;  // source file names, in the order rendered
    std::mutex rendered_mutex;
};

TEST_P(CropExport, SecondExportRendersNothingAndIndexNamesEveryFile) {
    const QStringList first = run(out_root());
    const QString dir = out_root() + "/_crops/Grade 3 3A/";
    // File numbers start at 1 and follow the position in the class, so "Learner 0" gets 001.
    EXPECT_EQ(first, (QStringList{dir + "001_Learner 0.jpg", dir + "002_Learner 1.jpg", dir + "003_Learner 2.jpg"}));
    EXPECT_EQ(rendered.size(), 3u);
    const Image crop = open_upright(first[1]);
    EXPECT_EQ(crop.width(), 200);
    EXPECT_EQ(crop.height(), 250);

    // The index: one compact line, one entry per file, in order.
    const QByteArray bytes = read_bytes(index_file(out_root()));
    EXPECT_FALSE(bytes.contains('\n'));
    const ordered_json index = ordered_json::parse(bytes.toStdString());
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index.begin().key(), "001_Learner 0.jpg");
    // Each entry: the fingerprint, then the crop file as written (size, mtime).
    ordered_json entry = index["002_Learner 1.jpg"];
    ASSERT_TRUE(entry.contains("file"));
    EXPECT_EQ(entry["file"][0].get<qint64>(), QFileInfo(first[1]).size());
    // What remains without the file record must equal a fingerprint computed afresh. That
    // comparison is what decides on reuse, so a field written differently from how it is computed
    // would make every export render everything.
    entry.erase("file");
    EXPECT_EQ(entry, crop_fingerprint(job.items[1], settings, false));

    // Reused crops are returned in the same places as rendered ones, so callers get the full list
    // either way.
    EXPECT_EQ(run(out_root()), first);
    EXPECT_TRUE(rendered.empty());
}

// The changes build up: each step starts from the job, settings and index the previous step left.
// A step therefore also proves that the one before it was recorded, and moving or removing a step
// can alter what the later ones expect.
TEST_P(CropExport, ReRendersExactlyWhatChanged) {
    const QStringList first = run(out_root());
    struct Change {
        const char* what;
        std::function<void()> apply;
        std::vector<QString> rerendered;
    };
    const std::vector<Change> changes = {
        {"touched source",
         [&] {
             // Setting a file time needs an open file, and ReadWrite opens it without emptying it,
             // so the picture itself stays as it was.
             QFile f(job.items[1].path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
         },
         {"p1.jpg"}},
        {"frame moved at 2 decimals", [&] { job.items[2].rect.x += 0.01; }, {"p2.jpg"}},
        {"frame moved below 2 decimals", [&] { job.items[2].rect.x += 0.001; }, {}},
        {"stored size",
         [&] {
             // The frame is measured in the stored size, so doubling that size makes the same
             // numbers cover a different part of the file, although neither the file nor the frame
             // has changed.
             job.items[0].img_w = 480;
             job.items[0].img_h = 600;
         },
         {"p0.jpg"}},
        {"crop file deleted", [&] { QFile::remove(first[0]); }, {"p0.jpg"}},
        {"crop file emptied",
         [&] {
             QFile f(first[0]);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
         },
         {"p0.jpg"}},
        {"printed name", [&] { job.items[1].name_override = "Zoë O'Neil"; }, {"p1.jpg"}},
        {"out height 1500", [&] { settings.out_height = 1500; }, {"p0.jpg", "p1.jpg", "p2.jpg"}},
        {"jpeg quality", [&] { settings.jpeg_quality = 80; }, {"p0.jpg", "p1.jpg", "p2.jpg"}},
        {"nothing", [] {}, {}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply();
        run(out_root());
        // The count and the lookups below work together: the lookups find each expected name, and
        // the count rules out extra ones, without relying on the order in which the threads
        // finish.
        EXPECT_EQ(rendered.size(), c.rerendered.size());
        for (const QString& name : c.rerendered)
            EXPECT_NE(std::find(rendered.begin(), rendered.end(), name), rendered.end()) << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(out_root() + "/_crops/Grade 3 3A/002_Zoë ONeil.jpg"));
}

TEST_P(CropExport, SecondOutputFolderRendersAllAndLeavesTheFirstIndexAlone) {
    run(out_root());
    const QByteArray first_index = read_bytes(index_file(out_root()));
    QTemporaryDir other;
    run(other.path());
    EXPECT_EQ(rendered.size(), 3u);
    // The index path depends on the output folder as well as on the class. With one shared index,
    // exporting to a second folder would overwrite the entries for the first.
    EXPECT_NE(index_file(other.path()), index_file(out_root()));
    EXPECT_EQ(read_bytes(index_file(out_root())), first_index);
    run(out_root());
    EXPECT_TRUE(rendered.empty());
}

TEST_P(CropExport, BrokenIndexCountsAsEmpty) {
    // Four ways to be unusable: text that does not parse, valid JSON of the wrong kind (a list,
    // then a string), and an empty file. None of them may stop the export.
    for (const QByteArray& junk :
         {QByteArray("{not json"), QByteArray("[1, 2]"), QByteArray("\"text\""), QByteArray()}) {
        SCOPED_TRACE(junk.toStdString());
        // Puts a valid index and all the crops in place before each damage, so the three renders
        // that follow are due to the index alone.
        run(out_root());
        ASSERT_TRUE(write_file_atomically(index_file(out_root()), junk));
        run(out_root());
        EXPECT_EQ(rendered.size(), 3u);
    }
}

TEST_P(CropExport, KeepAlphaMakesCutOutsPngAndReusesJpegsOfOpaqueSources) {
    // Opaque source, keep_alpha: a JPEG, reused by the next keep_alpha export
    // through the second candidate.
    QStringList paths = run(out_root(), true);
    // The format follows the source as well as the option: a picture without transparency becomes
    // a JPEG even when alpha is to be kept.
    EXPECT_TRUE(paths[0].endsWith(".jpg"));
    run(out_root(), true);
    EXPECT_TRUE(rendered.empty());
    // The plain export reuses the same JPEGs.
    run(out_root(), false);
    EXPECT_TRUE(rendered.empty());

    // A cut-out: PNG with its transparency with keep_alpha, JPEG without.
    const QString cutout = src.filePath("cutout.png");
    save_png(red_corner(240, 300, true), cutout);
    job.items[2].path = cutout;
    paths = run(out_root(), false);
    ASSERT_TRUE(paths[2].endsWith("003_Learner 2.jpg"));
    // A JPEG made without keep_alpha is not good enough for a team sheet.
    paths = run(out_root(), true);
    // Only the cut-out is rendered again. The two opaque portraits keep their JPEGs although the
    // option has changed.
    EXPECT_EQ(rendered, std::vector<QString>{"cutout.png"});
    ASSERT_TRUE(paths[2].endsWith("003_Learner 2.png"));
    const Image png = open_for_crop(paths[2], true);
    ASSERT_TRUE(png.has_alpha());
    // Crop pixel (199, 249) comes from about (169, 220) in the source, outside the opaque corner
    // that ends at x 120 and y 150. Pixel (20, 20) comes from about (26, 37), well inside it.
    EXPECT_EQ(png.pixel(199, 249)[3], 0);  // transparent where the source was
    EXPECT_EQ(png.pixel(20, 20)[3], 255);
    run(out_root(), true);
    EXPECT_TRUE(rendered.empty());
}

TEST_P(CropExport, StoredFrameIsMappedOntoTheFileAsItIsNow) {
    // Analysed on a half-size copy: the frame of its top-left quadrant lands
    // on the top-left quadrant of the full file.
    job.items[0].img_w = 120;
    job.items[0].img_h = 150;
    // The file is twice the stored size in each direction, so this frame becomes 120 x 150 on the
    // file, which is exactly the red part.
    job.items[0].rect = {0, 0, 60, 75};
    const Image crop = open_upright(run(out_root())[0]);
    // Four points just inside the corners and one in the centre. A frame that reached past the
    // quadrant would show blue at the right or bottom points, and the margin below 255 allows for
    // JPEG and scaling losses.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 2}, {197, 2}, {2, 247}, {197, 247}, {100, 125}})
        EXPECT_GT(crop.pixel(x, y)[0], 230) << x << "," << y;
}

// An error in one portrait must leave the index byte for byte as it was, even when an earlier
// portrait in the same run has already been rendered.
TEST_P(CropExport, PortraitNotReadyStopsTheClassAndKeepsTheIndex) {
    run(out_root());
    const QByteArray index = read_bytes(index_file(out_root()));
    struct Case {
        std::function<void(CropItem&)> spoil;
        QString message;
    };
    const std::vector<Case> cases = {
        {[](CropItem& i) { i.analysed = false; },
         "Grade 3 3A: \u201cLearner 1\u201d has not been analysed yet. On Photos, press Find faces and crop first."},
        {[](CropItem& i) { i.rect.h = 7.99; },
         "Grade 3 3A: \u201cLearner 1\u201d has an empty crop frame. On Photos, press Find faces and crop (or fix the "
         "frame on Crops)."},
        {[](CropItem& i) { i.rect.w = std::nan(""); },
         "Grade 3 3A: \u201cLearner 1\u201d has an empty crop frame. On Photos, press Find faces and crop (or fix the "
         "frame on Crops)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The whole job is copied because both the spoiled portrait and the shifted first frame
        // have to be undone before the next case.
        ClassJob saved = job;
        c.spoil(job.items[1]);
        job.items[0].rect.x += 1;  // the first portrait needs rendering again
        try {
            run(out_root());
            ADD_FAILURE() << "no error";
        } catch (const CropExportError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        // This holds with four threads too: portraits ahead of the bad one are finished, and those
        // behind it are not started.
        EXPECT_EQ(rendered, std::vector<QString>{"p0.jpg"});  // the one before it, none after
        EXPECT_EQ(read_bytes(index_file(out_root())), index);
        job = saved;
    }
    // Manual frames need no analysis.
    job.items[1].analysed = false;
    job.items[1].manual = true;
    EXPECT_NO_THROW(run(out_root()));
}

TEST_P(CropExport, DeletedPortraitStopsWithTheImageError) {
    run(out_root());
    const QByteArray index = read_bytes(index_file(out_root()));
    // The fingerprint of a missing file has zero for size and times, so the crop from the first
    // run no longer matches and cannot hide that the source is gone.
    ASSERT_TRUE(QFile::remove(job.items[1].path));
    try {
        run(out_root());
        ADD_FAILURE() << "no error";
    } catch (const ImageReadError& e) {
        EXPECT_TRUE(e.message().contains("p1.jpg")) << e.what();
    }
    EXPECT_EQ(read_bytes(index_file(out_root())), index);
}

TEST_P(CropExport, FullDiskStopsWithTheWriteError) {
    // The crop has to outgrow the limit set on the next line, hence the large output height.
    settings.out_height = 1400;
    const test::ScopedFileSizeLimit limit(2000);
    EXPECT_THROW(run(out_root()), ImageWriteError);
    // No earlier export ran in this test, so a missing index means that the failed one did not
    // write any.
    EXPECT_FALSE(QFileInfo::exists(index_file(out_root())));
}

TEST_P(CropExport, ProgressNamesEveryPortraitInOrderReusedOrNot) {
    // Numbering closes the gap: "Learner 2" is third in the job but becomes portrait 2 of 2, and
    // its file starts with 002.
    job.items[1].included = false;  // left out: not exported, not counted
    std::vector<std::tuple<int, int, QString>> seen;
    ExportOptions o;
    o.threads = GetParam();
    // This appends without a lock, unlike the render hook in run(), so it depends on progress
    // calls not overlapping when there are four threads.
    o.on_progress = [&](int pos, int total, const QString& name) { seen.emplace_back(pos, total, name); };
    ExportStats stats;
    o.stats = &stats;
    for (int round = 0; round < 2; ++round) {
        seen.clear();
        const QStringList paths = export_crops(job, out_root(), settings, o);
        EXPECT_TRUE(paths[1].endsWith("002_Learner 2.jpg"));
        EXPECT_EQ(seen, (std::vector<std::tuple<int, int, QString>>{{1, 2, "Learner 0"}, {2, 2, "Learner 2"}}));
        // The same stats object serves both rounds, so the zero in the second round also shows
        // that an export sets the counts afresh instead of adding to them.
        EXPECT_EQ(stats.rendered, round == 0 ? 2 : 0);
        EXPECT_EQ(stats.reused, round == 0 ? 0 : 2);
    }
    // A class with nothing included: an empty result, progress never called,
    // and an empty index.
    for (CropItem& i : job.items) i.included = false;
    seen.clear();
    EXPECT_TRUE(export_crops(job, out_root(), settings, o).isEmpty());
    EXPECT_TRUE(seen.empty());
    // The two entries of the earlier rounds are gone: the index describes the latest export rather
    // than collecting old names.
    EXPECT_EQ(read_bytes(index_file(out_root())), "{}");
}

TEST_P(CropExport, ReplacedCropFileIsRenderedAgain) {
    const QStringList first = run(out_root());
    // Another run (of another size) wrote the file after this index entry:
    // the fingerprint still matches, the file does not.
    save_jpeg(Image::filled(100, 125, {0, 255, 0, 255}, false), first[1], 90);
    QFile f(first[1]);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Moves the time clearly away from the recorded one, so the difference does not depend on how
    // finely the file system keeps time.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    f.close();
    run(out_root());
    EXPECT_EQ(rendered, std::vector<QString>{"p1.jpg"});
    EXPECT_EQ(open_upright(first[1]).height(), 250);
    run(out_root());
    EXPECT_TRUE(rendered.empty());

    // An index written before crop files were recorded is still used as it
    // is (an existing school is not rendered again) and gains the record.
    ordered_json index = ordered_json::parse(read_bytes(index_file(out_root())).toStdString());
    // Iterating over the object yields its values, so this strips the record from each entry and
    // leaves the fingerprint as it was.
    for (auto& entry : index) entry.erase("file");
    ASSERT_TRUE(write_file_atomically(index_file(out_root()), QByteArray::fromStdString(index.dump())));
    run(out_root());
    EXPECT_TRUE(rendered.empty());
    // Nothing was rendered, yet the record is back, so the index is also written when every crop
    // is reused.
    EXPECT_TRUE(
        ordered_json::parse(read_bytes(index_file(out_root())).toStdString())["001_Learner 0.jpg"].contains("file"));
}

TEST_P(CropExport, AnExportWaitsWhileAnotherHoldsTheClassFolder) {
    const QString dir = crop_class_dir(out_root(), job.name);
    // No export has run yet, so the class folder has to be made by hand before its lock is taken.
    ASSERT_TRUE(QDir().mkpath(dir));
    // The lock is a file, so this object competes with the export's own lock although both are in
    // one process.
    QLockFile other(crop_lock_path(dir));
    ASSERT_TRUE(other.tryLock(0));
    std::atomic<bool> finished{false};
    std::thread exporting([&] {
        run(out_root());
        finished = true;
    });
    // Gives the export time to reach the lock. On a slow machine the checks below could pass too
    // early, but the delay cannot make them fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    {
        std::lock_guard lock(rendered_mutex);
        EXPECT_TRUE(rendered.empty()) << "rendered while another export held the folder";
    }
    EXPECT_FALSE(finished.load());
    other.unlock();
    // After the join no other thread touches `rendered`, so it is read below without the mutex.
    exporting.join();
    EXPECT_EQ(rendered.size(), 3u);
    EXPECT_FALSE(QFileInfo::exists(crop_lock_path(dir)));  // released when done

    // A stop request ends the wait.
    ASSERT_TRUE(other.tryLock(0));
    // Set before the call, because this thread holds the lock itself and cannot release it while
    // it is inside the export.
    std::atomic<bool> stop{true};
    ExportOptions o;
    o.threads = GetParam();
    o.cancel = &stop;
    EXPECT_THROW(export_crops(job, out_root(), settings, o), ExportStopped);
}

// Waits until a file written now gets a status change time after `path`'s
// (the system's clock for file times is coarse), so that a change made next
// cannot share its status change time.
void wait_for_newer_ctime(const QString& path) {
    // The probe sits next to the file so that both get their times from the same file system.
    const QString probe = path + ".probe";
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(test::write_all(probe, "x"));
        // The comparison is strict: with equal times, a change made next could leave the file with
        // the same status change time as before. The probe is removed before returning.
        if (_ctime_ns(probe) > _ctime_ns(path)) return (void)QFile::remove(probe);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the status change time never moved on";
}

// Replaces the file by the picture, padded after its end to the file's byte
// size, with the file's modification time to the nanosecond.
void replace_keeping_size_and_mtime(const QString& path, const Image& picture) {
    const std::filesystem::path p(path.toStdString());
    const auto mtime = std::filesystem::last_write_time(p);
    const QByteArray before = read_bytes(path);
    const QString other = path + ".other.jpg";
    // Saved under another name first, so that its size is known before the target is touched.
    save_jpeg(picture, other, 90);
    QByteArray bytes = read_bytes(other);
    QFile::remove(other);
    // Padding can only add bytes, so the new picture must not be the larger one. A plain
    // one-colour picture compresses well enough for that.
    ASSERT_LE(bytes.size(), before.size());
    bytes.append(QByteArray(before.size() - bytes.size(), '\0'));  // after the end of the picture
    // Comes directly before the write, because the status change time is the one thing left that
    // can give the replacement away.
    wait_for_newer_ctime(path);
    ASSERT_TRUE(test::write_all(path, bytes));
    // Putting the modification time back does not restore the status change time: the system sets
    // that itself whenever the contents or the times change.
    std::filesystem::last_write_time(p, mtime);
    ASSERT_EQ(QFileInfo(path).size(), before.size());
    ASSERT_EQ(std::filesystem::last_write_time(p), mtime);
}

TEST_P(CropExport, ASourceReplacedKeepingItsSizeAndModificationTimeIsRenderedAgain) {
    const QStringList first = run(out_root());
    // Path, size and mtime_ns stay equal, so ctime_ns is the only field of the fingerprint that
    // can differ.
    replace_keeping_size_and_mtime(job.items[1].path, Image::filled(240, 300, {0, 200, 0, 255}, false));
    const QStringList again = run(out_root());
    EXPECT_EQ(again, first);
    EXPECT_EQ(rendered, std::vector<QString>{"p1.jpg"});
    const Image crop = open_upright(first[1]);
    const auto px = crop.pixel(crop.width() / 2, crop.height() / 2);
    // The crop's centre comes from about (90, 120) in the source, which was pure red with no green
    // at all, so this much green has to come from the new picture.
    EXPECT_GT(px[1], 150) << "the crop still shows the old picture";
    EXPECT_LT(px[2], 60);
    run(out_root());
    EXPECT_TRUE(rendered.empty());
}

// The stamps an export hands back tell whether each crop is still the file
// it wrote, whatever replaced it meanwhile.
TEST_P(CropExport, StampsTellWhetherEachCropIsStillTheFileTheExportWrote) {
    ExportStats stats;
    ExportOptions o;
    o.threads = GetParam();
    o.stats = &stats;
    const QStringList files = export_crops(job, out_root(), settings, o);
    ASSERT_EQ(stats.stamps.size(), 3u);
    // An empty string means that no file has changed. Otherwise the result is a message that names
    // the class and the file.
    EXPECT_EQ(changed_crop_files(job.name, files, stats.stamps), QString());
    // A reused crop is stamped too.
    ExportStats reused;
    o.stats = &reused;
    EXPECT_EQ(export_crops(job, out_root(), settings, o), files);
    EXPECT_EQ(reused.reused, 3);
    EXPECT_EQ(reused.stamps, stats.stamps);

    const QByteArray original = read_bytes(files[1]);
    const QByteArray other_crop = read_bytes(files[0]);  // the same size: another child's crop in the test
    struct Case {
        const char* what;
        std::function<void(const QString&)> change;
    };
    const std::vector<Case> cases = {
        {"written again with the same bytes", [&](const QString& f) { ASSERT_TRUE(test::write_all(f, original)); }},
        {"another crop of the same size and time",
         [&](const QString& f) {
             const std::filesystem::path p(f.toStdString());
             const auto mtime = std::filesystem::last_write_time(p);
             QByteArray bytes = other_crop;
             bytes.resize(original.size());
             // The test portraits show the same picture, so their crops may be identical. Flipping
             // bits in one byte makes sure that the contents differ while the size stays the same.
             bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
             ASSERT_TRUE(test::write_all(f, bytes));
             std::filesystem::last_write_time(p, mtime);
         }},
        {"removed", [](const QString& f) { ASSERT_TRUE(QFile::remove(f)); }},
        {"replaced by a folder", [](const QString& f) { ASSERT_TRUE(QFile::remove(f) && QDir().mkpath(f)); }},
        {"cut short", [&](const QString& f) { ASSERT_TRUE(test::write_all(f, original.left(100))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExportStats now;
        o.stats = &now;
        // Clears away the folder that the "replaced by a folder" case leaves where the crop
        // belongs, so the next export can write its file there. Where the path is a file or is
        // missing, this does nothing.
        QDir(files[1]).removeRecursively();
        const QStringList written = export_crops(job, out_root(), settings, o);
        ASSERT_EQ(changed_crop_files(job.name, written, now.stamps), QString());
        // Without the wait, a change that keeps size and modification time could fall into the
        // same clock step as the export's own write and go unnoticed.
        wait_for_newer_ctime(written[1]);
        c.change(written[1]);
        const QString problem = changed_crop_files(job.name, written, now.stamps);
        EXPECT_TRUE(problem.startsWith(job.name + ": ")) << problem.toStdString();
        EXPECT_TRUE(problem.contains("002_Learner 1.jpg")) << problem.toStdString();
        EXPECT_TRUE(problem.contains("another child")) << problem.toStdString();
    }
    // With no stamps to compare against, the files are reported as a problem rather than accepted.
    EXPECT_FALSE(changed_crop_files(job.name, files, {}).isEmpty());
    // A stamp of a file that could not be read at export time vouches for nothing.
    EXPECT_FALSE(changed_crop_files(job.name, {out_root() + "/gone.jpg"}, {CropFileStamp{}}).isEmpty());
}

// A build locks its class folders before the export and holds them through
// everything that reads the crops: its own export goes ahead, other exports
// and other builds wait, and a stop request ends their wait.
TEST_P(CropExport, FoldersLockedForABuildAreItsOwnUntilReleased) {
    CropFolderLocks held = lock_crop_folders(out_root(), {job.name, "Grade 3 3B"}, nullptr);
    EXPECT_EQ(held.size(), 2u);
    EXPECT_TRUE(held.holds(crop_class_dir(out_root(), job.name)));
    // The folder is recognised however its path is spelled: here with a doubled slash inside and a
    // slash at the end.
    EXPECT_TRUE(held.holds(crop_class_dir(out_root() + "/", job.name) + "/"));
    EXPECT_FALSE(held.holds(crop_class_dir(out_root(), "Grade 3 3C")));
    ExportOptions own;
    own.threads = GetParam();
    // Passing the held locks tells the export that its folder is already taken on its behalf.
    // Without them it would wait for a lock that this same thread holds.
    own.locks = &held;
    EXPECT_EQ(export_crops(job, out_root(), settings, own).size(), 3);  // does not wait for itself

    std::atomic<bool> finished{false};
    std::thread other_run([&] {
        ExportOptions o;
        o.threads = GetParam();
        o.render = [this](const CropItem& item, const QString& stem, const CropSettings& s, bool alpha) {
            {
                std::lock_guard lock(rendered_mutex);
                rendered.push_back(QFileInfo(item.path).fileName());
            }
            return render_crop_file(item, stem, s, alpha);
        };
        // The build's own export has just brought all the crops up to date. Without new times the
        // other export would reuse them, and an empty `rendered` would prove nothing about
        // waiting.
        touch_sources();
        export_crops(job, out_root(), settings, o);
        finished = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard lock(rendered_mutex);
        EXPECT_TRUE(rendered.empty()) << "another export wrote while the build held the folder";
    }
    EXPECT_FALSE(finished.load());
    // Another build waits as well, and hears a stop request.
    std::atomic<bool> stop{true};
    EXPECT_THROW(lock_crop_folders(out_root(), {job.name}, &stop), ExportStopped);
    // Has to come before the join, since the other export cannot finish while the folder is held.
    held.release();
    other_run.join();
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(rendered.size(), 3u);

    // A folder that cannot be made is left to its export to report.
    ASSERT_TRUE(test::write_all(out_root() + "/_crops/Blocked", "a file in the way"));
    // One name has a file in the way and the other is longer than common file systems allow. Both
    // are skipped without an error, and the count of zero is how a caller can tell.
    EXPECT_EQ(lock_crop_folders(out_root(), {"Blocked", QString(300, 'x')}, nullptr).size(), 0u);
}

TEST_P(CropExport, StopRequestIsHeardInsideAClass) {
    // Brings the class to twelve portraits, all from the same source file, so there is plenty left
    // to do when the stop arrives.
    for (int i = 3; i < 12; ++i)
        job.items.push_back(portrait(job.items[0].path, QString("Learner %1").arg(i), 240, 300));
    std::atomic<bool> stop{false};
    std::atomic<int> renders{0};
    ExportOptions o;
    o.threads = GetParam();
    o.cancel = &stop;
    // Several threads may run this at once, which is why both the counter and the flag are atomic.
    o.render = [&](const CropItem& item, const QString& stem, const CropSettings& s, bool alpha) {
        ++renders;
        stop = true;  // Ctrl-C while the first crop is made
        return render_crop_file(item, stem, s, alpha);
    };
    EXPECT_THROW(export_crops(job, out_root(), settings, o), ExportStopped);
    if (GetParam() == 1) EXPECT_EQ(renders.load(), 1);
    EXPECT_LT(renders.load(), 12);  // with threads, at most those already under way
    // The crops already finished are not recorded either: a stopped export leaves no index behind.
    EXPECT_FALSE(QFileInfo::exists(index_file(out_root())));
}

TEST_P(CropExport, UnwritableIndexIsAWarningAndTheCropsCount) {
    // The index folder cannot be made (a file is in its way; permissions
    // would not stop a test run as root).
    ASSERT_TRUE(test::write_all(larkspan_path("runtime/crop_index"), "in the way"));
    ExportOptions o;
    o.threads = GetParam();
    ExportStats stats;
    o.stats = &stats;
    QStringList paths;
    // The list is declared outside because the macro runs its statement in a block of its own. The
    // assertion ends the test on a throw, since the checks below need the paths.
    ASSERT_NO_THROW(paths = export_crops(job, out_root(), settings, o));
    EXPECT_EQ(paths.size(), 3);
    for (const QString& path : paths) EXPECT_TRUE(QFileInfo(path).size() > 0) << path.toStdString();
    EXPECT_EQ(stats.rendered, 3);
    EXPECT_TRUE(stats.index_warning.contains("crop index")) << stats.index_warning.toStdString();
    EXPECT_TRUE(stats.index_warning.contains("the crops were written")) << stats.index_warning.toStdString();
}

TEST_P(CropExport, AbsurdCropSettingsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        std::function<void(CropSettings&)> set;
        QString says;
    };
    const std::vector<Case> cases = {
        {[](CropSettings& s) { s.out_height = -5; }, "crop height -5 px"},
        {[](CropSettings& s) { s.out_height = 0; }, "crop height 0 px"},
        {[](CropSettings& s) { s.out_height = 20000; }, "crop height 20000 px"},
        {[](CropSettings& s) { s.aspect = 0; }, "crop aspect 0"},
        {[](CropSettings& s) { s.aspect = -1; }, "crop aspect -1"},
        {[](CropSettings& s) { s.aspect = std::nan(""); }, "crop aspect"},
        {[](CropSettings& s) { s.aspect = 40; }, "crop aspect 40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says.toStdString());
        CropSettings saved = settings;
        c.set(settings);
        // error_of hands back the message of the expected error, so the class name and the
        // offending value can be checked separately.
        const QString message = test::error_of<CropExportError>([&] { run(out_root()); });
        EXPECT_TRUE(message.startsWith("Grade 3 3A: ")) << message.toStdString();
        EXPECT_TRUE(message.contains(c.says)) << message.toStdString();
        EXPECT_TRUE(rendered.empty());
        settings = saved;
    }
    // Checked once after all the cases: not one of them got as far as making the crops folder.
    EXPECT_FALSE(QFileInfo::exists(out_root() + "/_crops"));
    EXPECT_TRUE(crop_settings_problem(CropSettings{}).isEmpty());
}

TEST_P(CropExport, NamesTooLongForTheFileSystemSaySo) {
    // 250 characters would fit a limit of 255, but such limits usually count bytes on Linux, and
    // each é takes two.
    job.items[1].name_override = QString(250, QChar(u'é'));  // 500 bytes in UTF-8
    QString message = test::error_of<CropExportError>([&] { run(out_root()); });
    EXPECT_TRUE(message.contains("too long")) << message.toStdString();
    EXPECT_TRUE(message.contains("shorter name")) << message.toStdString();
    EXPECT_FALSE(message.contains("Check that the output folder exists")) << message.toStdString();
    // The portrait's name is made usable again, so the next error can only come from the class
    // name.
    job.items[1].name_override.clear();

    job.name = QString(300, QChar('k'));
    message = test::error_of<CropExportError>([&] { run(out_root()); });
    EXPECT_TRUE(message.contains("class name is too long")) << message.toStdString();
    EXPECT_FALSE(message.contains("Check that the output folder exists")) << message.toStdString();
}

// Two campuses with a "Grade 3 3A" each: their own folders, indexes and
// crops, and nothing rendered again on the next export.
TEST_P(CropExport, SameNamedClassesKeepTheirCropsApart) {
    Project project;
    project.source = src.path();
    ClassJob north = job, south = job;
    // The last two folders are the same for both classes. The nearest part that differs is the
    // campus, and that is what ends up in brackets.
    north.folder = src.path() + "/School/North/Grade 3/3A";
    south.folder = src.path() + "/School/South/Grade 3/3A";
    const QString green = src.filePath("south.jpg");
    save_jpeg(Image::filled(240, 300, {0, 200, 0, 255}, false), green, 90);
    // All of South's portraits use the green picture, so one pixel is enough to tell whose crop a
    // file holds.
    for (CropItem& item : south.items) item.path = green;
    project.classes.push_back(north);
    project.classes.push_back(south);
    const QStringList names = class_output_names(project);
    ASSERT_EQ(names, (QStringList{"Grade 3 3A (North)", "Grade 3 3A (South)"}));

    auto export_both = [&] {
        std::vector<QStringList> out;
        for (std::size_t i = 0; i < 2; ++i) {
            ExportOptions o;
            o.threads = GetParam();
            // The output name replaces the class name in both the folder and the index key. With
            // the class name alone, the two exports would write to the same files.
            o.output_name = names[qsizetype(i)];
            ExportStats stats;
            o.stats = &stats;
            out.push_back(export_crops(project.classes[i], out_root(), settings, o));
            EXPECT_EQ(stats.rendered + stats.reused, 3);
        }
        return out;
    };
    const std::vector<QStringList> first = export_both();
    EXPECT_TRUE(first[0][0].contains("/_crops/Grade 3 3A (North)/001_Learner 0.jpg")) << first[0][0].toStdString();
    EXPECT_TRUE(first[1][0].contains("/_crops/Grade 3 3A (South)/001_Learner 0.jpg")) << first[1][0].toStdString();
    // Crop pixel (5, 5) comes from about (14, 25) in the source, inside North's red corner.
    EXPECT_GT(open_upright(first[0][0]).pixel(5, 5)[0], 200);  // North's red corner
    EXPECT_GT(open_upright(first[1][0]).pixel(5, 5)[1], 150);  // South's green
    EXPECT_NE(crop_index_path(out_root(), crop_index_key(project.classes[0], names[0])),
              crop_index_path(out_root(), crop_index_key(project.classes[1], names[1])));

    // The second export reuses every file of both classes.
    ExportStats a, b;
    for (std::size_t i = 0; i < 2; ++i) {
        ExportOptions o;
        o.threads = GetParam();
        o.output_name = names[qsizetype(i)];
        o.stats = i == 0 ? &a : &b;
        export_crops(project.classes[i], out_root(), settings, o);
    }
    EXPECT_EQ(a.rendered + b.rendered, 0);
    EXPECT_EQ(a.reused + b.reused, 6);
}

// Each CropExport test runs twice, with one thread and with four. The label uses an underscore
// because test names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Threads, CropExport, testing::Values(1, 4), [](const testing::TestParamInfo<int>& info) {
    return "threads_" + std::to_string(info.param);
});

TEST(SafeName, KeepsLettersDigitsAndAFewMarks) {
    // Unwanted characters are dropped, not replaced, so "3/3A" becomes "33A" and different names
    // can end up equal. A name with nothing left becomes "untitled", and so do "." and "..", which
    // would otherwise mean the folder itself or its parent.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Jane Smith", "Jane Smith"},
        {"Mr_Khumalo", "Mr_Khumalo"},
        {"Zoë O'Neil", "Zoë ONeil"},
        {"Grade 3/3A: Blue", "Grade 33A Blue"},
        {"a\\b*c?d\"e<f>g|h", "abcdefgh"},
        {"  (Team) 1-2.final  ", "(Team) 1-2.final"},
        {" / : ", "untitled"},
        {"", "untitled"},
        {"..", "untitled"},
        {".", "untitled"},
        {"...a", "...a"},
        {"Ωμέγα", "Ωμέγα"},
        {"Лена Ким", "Лена Ким"},
        {"学校 ٣", "学校 ٣"},            // any script's letters and digits
        {"\U00020000x", "\U00020000x"},  // a letter outside the Basic Multilingual Plane
        {"Ann 😀", "Ann"},
        {"tab\there", "tabhere"},
        // Decomposed names, as macOS writes them, keep their accents and
        // stay apart from the plain letter.
        {"Zoe\u0308 Adams", "Zo\u00eb Adams"},
        {"Klasse 3A\u0308", "Klasse 3\u00c4"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(_safe(in), want) << in.toStdString();
}

TEST(SafeName, StemsAndClassFolders) {
    EXPECT_EQ(crop_stem(12, "Zoë O'Neil"), "012_Zoë ONeil");
    EXPECT_EQ(crop_stem(1, "Jane Smith"), "001_Jane Smith");
    // Three digits is a minimum width, not a limit: number 1000 keeps all four.
    EXPECT_EQ(crop_stem(1000, "Zoe Adams"), "1000_Zoe Adams");
    EXPECT_EQ(crop_stem(7, "?"), "007_untitled");
    // The class name is cleaned as one folder name, so a slash in it does not create a level, and
    // ".." below cannot lead out of the crops folder.
    EXPECT_EQ(crop_class_dir("/out", "a/b:c"), "/out/_crops/abc");
    EXPECT_EQ(crop_class_dir("/out", "/:"), "/out/_crops/untitled");
    EXPECT_EQ(crop_class_dir("/out", ".."), "/out/_crops/untitled");
}

TEST(ClassOutputNames, OnlyClassesThatMeetGetAnAdditionAndItIsStable) {
    struct Class {
        QString name, folder;
    };
    // Each group meets for a different reason: the same name, the same name after cleaning, the
    // same name apart from case, and both name and folder the same. "Grade 3 3B" meets no other
    // class.
    const std::vector<Class> classes = {
        {"Grade 3 3A", "/s/School/North/Grade 3/3A"},
        {"Grade 3 3B", "/s/School/North/Grade 3/3B"},
        {"Grade 3 3A", "/s/School/South/Grade 3/3A"},
        {"Class 3/A", "/s/Old/Class 3/A"},  // equal once made safe
        {"Class 3A", "/s/Old/Class 3A"},
        {"grade 4", "/s/x/grade 4"},  // equal ignoring case (Windows, macOS)
        {"Grade 4", "/s/y/Grade 4"},
        {"Team", "/elsewhere/Team"},  // the same folders above: a code
        {"Team", "/elsewhere/Team"},
    };
    auto names_of = [](const std::vector<Class>& list) {
        Project project;
        project.source = QString("/s");
        for (const Class& c : list) {
            ClassJob job;
            job.name = c.name;
            job.folder = c.folder;
            project.classes.push_back(job);
        }
        return class_output_names(project);
    };
    const QStringList names = names_of(classes);
    ASSERT_EQ(names.size(), 9);
    EXPECT_EQ(names[0], "Grade 3 3A (North)");
    EXPECT_EQ(names[1], "Grade 3 3B");  // unique: its folder, index and stem as always
    EXPECT_EQ(names[2], "Grade 3 3A (South)");
    EXPECT_EQ(names[3], "Class 3A (Class 3)");
    // Its folder has nothing above it that the other class lacks, so it gets a six-digit code. The
    // test fixes the form of the code and not its value.
    EXPECT_TRUE(QRegularExpression("^Class 3A \\([0-9a-f]{6}\\)$").match(names[4]).hasMatch())
        << names[4].toStdString();
    EXPECT_EQ(names[5], "grade 4 (x)");
    EXPECT_EQ(names[6], "Grade 4 (y)");
    EXPECT_NE(names[7], names[8]);
    EXPECT_TRUE(names[7].startsWith("Team (")) << names[7].toStdString();
    // Compares the names without regard to case, as some file systems do. Nine different entries
    // mean that no two classes would share a folder there.
    QSet<QString> folded;
    for (const QString& n : names) folded.insert(n.toCaseFolded());
    EXPECT_EQ(folded.size(), 9);

    // The same names whatever the order of the classes.
    std::vector<Class> reversed(classes.rbegin(), classes.rend());
    const QStringList again = names_of(reversed);
    // Class i stands at place 8 - i in the reversed list. The loop stops before the two "Team"
    // classes, which are identical apart from their position.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(again[8 - i], names[i]) << i;

    // The index key of a unique class stays its name, so its earlier crops
    // are found again.
    ClassJob unique;
    unique.name = "Grade 3 3B";
    EXPECT_EQ(crop_index_key(unique, names[1]), "Grade 3 3B");
    EXPECT_EQ(crop_index_key(unique, QString()), "Grade 3 3B");
    ClassJob north;
    north.name = "Grade 3 3A";
    EXPECT_EQ(crop_index_key(north, names[0]), "Grade 3 3A (North)");
}

TEST(CropIndex, OneFilePerResolvedFolderAndClass) {
    test::ScopedHome home;
    QTemporaryDir dir;
    const QString real = dir.filePath("real");
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QFile::link(real, dir.filePath("link")));
    const QString path = crop_index_path(real, "3A");
    EXPECT_TRUE(path.startsWith(larkspan_dir() + "/runtime/crop_index/"));
    // The length does not depend on the class name, so a long name cannot make the index path too
    // long.
    EXPECT_EQ(QFileInfo(path).fileName().size(), 25);  // 20 hexadecimal characters + ".json"
    // A link, or a slash at the end, leads to the same index, so an export through another
    // spelling of the folder still finds its crops.
    EXPECT_EQ(crop_index_path(dir.filePath("link"), "3A"), path);
    EXPECT_EQ(crop_index_path(real + "/", "3A"), path);
    EXPECT_NE(crop_index_path(real, "3B"), path);
}

TEST(CropIndex, FingerprintFields) {
    QTemporaryDir dir;
    const QString file = dir.filePath("a.jpg");
    save_jpeg(Image::filled(10, 10, {1, 2, 3, 255}, false), file);
    ASSERT_TRUE(QFile::link(file, dir.filePath("b.jpg")));
    CropItem item = portrait(dir.filePath("b.jpg"), "A", 0, 1400);
    // Chosen for the rounding: 1.005 is held as slightly less than that and so becomes 1.0,
    // -2.3449 becomes -2.34, and a third of a million becomes 333333.33.
    item.rect = {1.005, -2.3449, 100.0, 1e6 / 3};
    CropSettings s;
    const ordered_json fp = crop_fingerprint(item, s, true);
    std::vector<std::string> keys;
    for (auto it = fp.begin(); it != fp.end(); ++it) keys.push_back(it.key());
    // The order is checked as well as the names, because ordered_json keeps the order in which
    // fields are added and compares it too.
    EXPECT_EQ(keys, (std::vector<std::string>{"source", "mtime_ns", "size", "ctime_ns", "rect", "img", "out", "quality",
                                              "alpha"}));
    EXPECT_EQ(fp["source"], QFileInfo(file).canonicalFilePath().toStdString());  // link resolved
    const qint64 ms = QFileInfo(file).lastModified().toMSecsSinceEpoch();
    // Qt reports whole milliseconds, so the nanoseconds are divided down before the two are
    // compared.
    EXPECT_EQ(fp["mtime_ns"].get<qint64>() / 1000000, ms);
    EXPECT_EQ(fp["size"].get<qint64>(), QFileInfo(file).size());
    EXPECT_EQ(fp["ctime_ns"].get<qint64>() / 1000000, QFileInfo(file).metadataChangeTime().toMSecsSinceEpoch());
    EXPECT_EQ(fp["rect"], ordered_json::parse("[1.0, -2.34, 100.0, 333333.33]"));
    EXPECT_EQ(fp["img"], ordered_json::parse("[0, 1400]"));
    // The default height is 1400 and the width follows from the shape: 1400 * 0.8 = 1120.
    EXPECT_EQ(fp["out"], ordered_json::parse("[1120, 1400]"));
    EXPECT_EQ(fp["quality"], 95);
    EXPECT_EQ(fp["alpha"], true);

    item.path = dir.filePath("gone.jpg");
    const ordered_json missing = crop_fingerprint(item, s, false);
    // A missing file has no resolved path, so the path is kept as it was given. The zeros below
    // stand in for its size and times, and no error is raised at this stage.
    EXPECT_EQ(missing["source"], item.path.toStdString());
    EXPECT_EQ(missing["mtime_ns"], 0);
    EXPECT_EQ(missing["size"], 0);
    EXPECT_EQ(missing["ctime_ns"], 0);
}

}  // namespace
}  // namespace bc
