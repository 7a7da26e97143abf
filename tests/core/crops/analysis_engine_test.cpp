// The analysis engine: the same results on one worker as on eight, progress
// in list order, error lines and the run's summary, one detector per worker,
// stopping on request, the thread pools of OpenCV and libvips, and the
// export of several classes going on past a failing one.
#include "core/crops/analysis_engine.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/crops/crop_geometry.h"
#include "core/faces/detector_backend.h"
#include "core/imaging/image.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

const char* const MODEL = "models/face_detection_yunet_2023mar.onnx";

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A list of portraits: the real photos (when present) mixed with files that
// cannot be read and a picture without a face.
struct Portraits {
    QTemporaryDir dir;
    StableList<CropItem> items;

    CropItem& add(const QString& path) {
        CropItem& item = items.push_back(CropItem{});
        item.path = path;
        item.name = QFileInfo(path).completeBaseName();
        return item;
    }
    std::vector<CropItem*> pointers() {
        std::vector<CropItem*> out;
        for (CropItem& i : items) out.push_back(&i);
        return out;
    }
};

void fill_mixed(Portraits& p, bool with_photos) {
    if (with_photos)
        for (const char* name : {"obama.jpg", "obama2.jpg", "32bit.png", "biden.jpg", "alex-lacamoire.png",
                                 "astronaut.png", "camera.png", "two_people.jpg", "coffee.png", "chelsea.png"}) {
            const QString path = test::test_data_file(QString("photos/") + name);
            if (!path.isEmpty()) p.add(path);
        }
    write_bytes(p.dir.filePath("broken.jpg"), "\xff\xd8\xff\xe0 not really");
    p.add(p.dir.filePath("broken.jpg"));
    save_jpeg(Image::filled(300, 400, {128, 128, 128, 255}, false), p.dir.filePath("grey.jpg"));
    p.add(p.dir.filePath("grey.jpg"));
    p.add(p.dir.filePath("missing.jpg"));
}

AppSettings settings_with_model() {
    AppSettings s;
    s.crop.model_path = test::test_data_file(MODEL);  // empty: the chain falls back to Haar
    return s;
}

TEST(AnalysisEngine, OneWorkerAndEightGiveTheSameResults) {
    BC_REQUIRE_TEST_DATA(MODEL);
    const AppSettings settings = settings_with_model();
    std::vector<StableList<CropItem>> results;
    std::vector<QStringList> reports;
    std::vector<AnalysisReport> summaries;
    for (const int threads : {1, 8}) {
        Portraits p;
        fill_mixed(p, true);
        AnalysisOptions o;
        o.threads = threads;
        QStringList seen;
        o.on_progress = [&](const PortraitResult& r) {
            QString error = r.error;
            error.replace(p.dir.path(), "<dir>");
            seen << QString("%1/%2 %3 %4 %5 %6")
                        .arg(r.position)
                        .arg(r.total)
                        .arg(r.name, r.source)
                        .arg(r.score)
                        .arg(error);
        };
        const AnalysisReport report = analyse_items(p.pointers(), settings, o);
        EXPECT_EQ(report.workers, std::min<int>(threads, int(p.items.size())));
        // Paths differ between the two temporary folders; compare the rest.
        for (CropItem& i : p.items) i.path = QFileInfo(i.path).fileName();
        results.push_back(p.items);
        reports.push_back(seen);
        summaries.push_back(report);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_EQ(summaries[0].found, summaries[1].found);
    EXPECT_EQ(summaries[0].errors.size(), summaries[1].errors.size());

    // Every portrait of a person was found, nothing where there is no one
    // (the cat may pass for a face with the Haar cascades at the chain's end).
    for (const CropItem& i : results[0]) {
        SCOPED_TRACE(i.path.toStdString());
        EXPECT_TRUE(i.analysed);
        EXPECT_GE(i.rect.w, 8.0);
        if (i.path == "chelsea.png") continue;
        const bool person = !QStringList{"coffee.png", "broken.jpg", "grey.jpg", "missing.jpg"}.contains(i.path);
        EXPECT_EQ(i.found(), person);
    }
}

TEST(AnalysisEngine, ProgressInOrderErrorLinesAndSummary) {
    Portraits p;
    fill_mixed(p, false);
    for (int i = 0; i < 9; ++i) p.add(p.dir.filePath(QString("gone%1.jpg").arg(i)));
    AnalysisOptions o;
    o.threads = 4;
    std::vector<int> positions;
    std::set<std::thread::id> callers;
    o.on_progress = [&](const PortraitResult& r) {
        positions.push_back(r.position);
        EXPECT_EQ(r.total, 12);
        EXPECT_EQ(r.path, p.items[std::size_t(r.position - 1)].path);
        EXPECT_TRUE(p.items[std::size_t(r.position - 1)].analysed) << "reported before it was done";
        callers.insert(std::this_thread::get_id());
    };
    const AnalysisReport report = analyse_items(p.pointers(), AppSettings{}, o);
    std::vector<int> expected(12);
    for (int i = 0; i < 12; ++i) expected[std::size_t(i)] = i + 1;
    EXPECT_EQ(positions, expected);
    EXPECT_EQ(callers, std::set<std::thread::id>{std::this_thread::get_id()});

    EXPECT_EQ(report.total, 12);
    EXPECT_EQ(report.analysed, 12);
    EXPECT_EQ(report.found, 0);
    EXPECT_FALSE(report.cancelled);
    ASSERT_EQ(report.errors.size(), 11);  // all but the grey picture
    EXPECT_TRUE(report.errors[0].startsWith("broken.jpg: Cannot open the picture")) << report.errors[0].toStdString();
    EXPECT_TRUE(report.errors[1].startsWith("missing.jpg: ")) << report.errors[1].toStdString();
    EXPECT_TRUE(report.errors[2].startsWith("gone0.jpg: "));
    for (const CropItem& i : p.items)
        EXPECT_EQ(i.rect,
                  compute_crop(*i.head, i.img_w ? i.img_w : 1000, i.img_h ? i.img_h : 1400, AppSettings{}.crop));
}

TEST(AnalysisEngine, SummaryLines) {
    struct Case {
        int found, total;
        QStringList errors;
        QStringList lines;
    };
    const std::vector<Case> cases = {
        {7,
         10,
         {"a.jpg: bad", "b.jpg: worse", "c.jpg: worst"},
         {"7 of 10 faces found.", "3 need a quick check on the next step.",
          "3 could not be read: a.jpg: bad; b.jpg: worse"}},
        {7,
         10,
         {"a.jpg: bad", "b.jpg: worse"},
         {"7 of 10 faces found.", "3 need a quick check on the next step.",
          "2 could not be read: a.jpg: bad; b.jpg: worse"}},
        {4, 4, {}, {"4 of 4 faces found."}},
        {0,
         1,
         {"x.png: gone"},
         {"0 of 1 faces found.", "1 need a quick check on the next step.", "1 could not be read: x.png: gone"}},
        {0, 0, {}, {"0 of 0 faces found."}},
    };
    for (const Case& c : cases) EXPECT_EQ(analysis_summary_lines(c.found, c.total, c.errors), c.lines);
    EXPECT_EQ(analysis_error_line("/photos/3A/03_jane.jpg", "it broke"), "03_jane.jpg: it broke");
}

TEST(AnalysisEngine, OneDetectorPerWorkerAndThreadPoolsSharedThenRestored) {
    Portraits p;
    for (int i = 0; i < 24; ++i) {
        const QString path = p.dir.filePath(QString("p%1.jpg").arg(i));
        save_jpeg(Image::filled(200, 260, {90, 90, 90, 255}, false), path);
        p.add(path);
    }
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    set_detector_threads(3);
    set_image_threads(5);
    for (const int threads : {1, 3, 0}) {
        SCOPED_TRACE(threads);
        std::mutex m;
        std::set<std::thread::id> built_on;
        int built = 0;
        AnalysisOptions o;
        o.threads = threads;
        o.make_detector = [&](const CropSettings& s) {
            std::lock_guard lock(m);
            ++built;
            built_on.insert(std::this_thread::get_id());
            return std::make_unique<Detector>(s, BackendList{});
        };
        const int workers = worker_count(threads);
        o.on_progress = [&](const PortraitResult&) {
            EXPECT_EQ(detector_threads(), detector_threads_for(workers));
            EXPECT_EQ(image_threads(), std::max(1, cores / workers));
        };
        const AnalysisReport report = analyse_items(p.pointers(), AppSettings{}, o);
        EXPECT_EQ(report.workers, std::min(workers, 24));
        EXPECT_LE(built, report.workers);
        EXPECT_EQ(std::size_t(built), built_on.size()) << "a worker built two detectors";
        EXPECT_EQ(detector_threads(), 3);
        EXPECT_EQ(image_threads(), 5);
    }
    set_detector_threads(0);
    set_image_threads(0);
}

TEST(AnalysisEngine, StopsWhenAskedAndLeavesTheRestUntouched) {
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        Portraits p;
        for (int i = 0; i < 40; ++i) {
            const QString path = p.dir.filePath(QString("p%1.jpg").arg(i));
            save_jpeg(Image::filled(300, 400, {90, 90, 90, 255}, false), path);
            p.add(path);
        }
        std::atomic<bool> stop{false};
        AnalysisOptions o;
        o.threads = threads;
        o.cancel = &stop;
        std::vector<int> reported;
        o.on_progress = [&](const PortraitResult& r) {
            reported.push_back(r.position);
            if (r.position == 3) stop = true;
        };
        const AnalysisReport report = analyse_items(p.pointers(), AppSettings{}, o);
        EXPECT_TRUE(report.cancelled);
        EXPECT_EQ(report.analysed, int(reported.size()));
        EXPECT_GE(report.analysed, 3);
        EXPECT_LT(report.analysed, 40);
        if (threads == 1) EXPECT_EQ(report.analysed, 3);
        // Exactly the reported portraits were analysed.
        for (std::size_t i = 0; i < p.items.size(); ++i)
            EXPECT_EQ(p.items[i].analysed, std::find(reported.begin(), reported.end(), int(i) + 1) != reported.end())
                << i;
    }
}

TEST(AnalysisEngine, ExportOfClassesGoesOnPastAFailingClass) {
    test::ScopedHome home;
    QTemporaryDir out;
    Portraits p;
    StableList<ClassJob> classes;
    for (const char* name : {"3A", "3B", "3C"}) {
        ClassJob& job = classes.push_back(ClassJob{});
        job.name = name;
        for (int i = 0; i < 3; ++i) {
            const QString path = p.dir.filePath(QString("%1_%2.jpg").arg(name).arg(i));
            save_jpeg(Image::filled(300, 400, {200, 100, 50, 255}, false), path);
            CropItem& item = job.items.push_back(CropItem{});
            item.path = path;
            item.name = QString("Learner %1").arg(i);
        }
    }
    std::vector<CropItem*> all;
    for (ClassJob& job : classes)
        for (CropItem& i : job.items) all.push_back(&i);
    analyse_items(all, AppSettings{}, {});
    // A portrait of 3B disappears between face-finding and export.
    ASSERT_TRUE(QFile::remove(classes[1].items[1].path));

    std::vector<std::tuple<int, int, int>> progress;
    std::vector<QString> done;
    ClassExportOptions o;
    o.threads = 4;
    o.on_progress = [&](int c, int count, const ClassJob&, int pos, int total, const QString&) {
        EXPECT_EQ(count, 3);
        EXPECT_EQ(total, 3);
        progress.emplace_back(c, pos, total);
    };
    o.on_class_done = [&](const ClassExportResult& r) { done.push_back(r.class_name); };
    const std::vector<const ClassJob*> jobs = {&classes[0], &classes[1], &classes[2]};
    const std::vector<ClassExportResult> results = export_classes(jobs, out.path(), AppSettings{}.crop, o);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(done, (std::vector<QString>{"3A", "3B", "3C"}));
    EXPECT_TRUE(results[0].ok());
    EXPECT_EQ(results[0].paths.size(), 3);
    EXPECT_EQ(results[0].stats.rendered, 3);
    EXPECT_FALSE(results[1].ok());
    EXPECT_TRUE(results[1].error.contains("3B_1.jpg")) << results[1].error.toStdString();
    EXPECT_TRUE(results[1].paths.isEmpty());
    EXPECT_TRUE(results[2].ok());
    EXPECT_TRUE(QFileInfo::exists(out.path() + "/_crops/3C/003_Learner 2.jpg"));
    // Class 3B stopped at its second portrait.
    const std::vector<std::tuple<int, int, int>> expected = {{0, 1, 3}, {0, 2, 3}, {0, 3, 3}, {1, 1, 3},
                                                             {1, 2, 3}, {2, 1, 3}, {2, 2, 3}, {2, 3, 3}};
    EXPECT_EQ(progress, expected);

    // Stopping before a class skips it and the ones after.
    std::atomic<bool> stop{true};
    o.cancel = &stop;
    EXPECT_TRUE(export_classes(jobs, out.path(), AppSettings{}.crop, o).empty());
}

}  // namespace
}  // namespace bc
