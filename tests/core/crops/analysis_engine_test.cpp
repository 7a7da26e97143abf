// The analysis engine: the same results on one worker as on eight, progress
// in list order, error lines and the run's summary, one detector per worker,
// stopping on request, the thread pools of OpenCV and libvips, and the
// export of several classes on one render pool: going on past a failing
// class, reporting in class order, stopping, and waiting for a class folder
// another export holds.
#include "core/crops/analysis_engine.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/base/memory_budget.h"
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

std::vector<CropItem*> pointers(StableList<CropItem>& items) {
    std::vector<CropItem*> out;
    for (CropItem& i : items) out.push_back(&i);
    return out;
}

// A backend that counts the pictures it is given, around a real one.
class CountingBackend : public DetectorBackend {
public:
    CountingBackend(std::unique_ptr<DetectorBackend> inner, std::atomic<int>* calls)
        : inner_(std::move(inner)), calls_(calls) {}
    QString name() const override { return inner_->name(); }
    bool available() const override { return inner_->available(); }
    std::vector<Head> detect(const cv::Mat& bgr) override {
        ++*calls_;
        return inner_->detect(bgr);
    }

private:
    std::unique_ptr<DetectorBackend> inner_;
    std::atomic<int>* calls_;
};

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
        EXPECT_FALSE(r.detection_failed);  // pictures that cannot be read, and one without a face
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

// A real backend that fails, as the machine can make it fail, on every
// picture of one shape (the aspect of one of the portraits, so the other
// portraits are detected as usual).
class FailingOnOneShape : public DetectorBackend {
public:
    FailingOnOneShape(std::unique_ptr<DetectorBackend> inner, double aspect, std::function<void()> fail)
        : inner_(std::move(inner)), aspect_(aspect), fail_(std::move(fail)) {}
    QString name() const override { return inner_->name(); }
    bool available() const override { return inner_->available(); }
    std::vector<Head> detect(const cv::Mat& bgr) override {
        if (std::abs(double(bgr.cols) / bgr.rows - aspect_) < 0.005) fail_();
        return inner_->detect(bgr);
    }

private:
    std::unique_ptr<DetectorBackend> inner_;
    double aspect_;
    std::function<void()> fail_;
};

// Face-finding that fails for lack of memory (or in OpenCV) is that
// portrait's error, not "no face": it is reported, framed on the centred
// guess for now, and not remembered; the next run analyses it again and
// finds the face, while the other portraits come from the index; the run
// after that reuses all of them.
TEST(AnalysisEngine, AFailedDetectionIsAnErrorAndIsAnalysedAgainByTheNextRun) {
    BC_REQUIRE_TEST_DATA(MODEL);
    BC_REQUIRE_TEST_DATA("photos/obama2.jpg");
    struct Case {
        const char* what;
        std::function<void()> fail;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"allocation", [] { throw std::bad_alloc(); }, "not enough free memory"},
        {"OpenCV", [] { throw cv::Exception(cv::Error::StsError, "Unknown layer", "forward", "net.cpp", 1); },
         "face-finding failed in OpenCV (Unknown layer)"},
    };
    const AppSettings settings = settings_with_model();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScopedHome home;  // the analysis index lives there
        Portraits p;
        QStringList names;
        for (const char* name : {"obama.jpg", "obama2.jpg", "biden.jpg"}) {
            const QString from = test::test_data_file(QString("photos/") + name);
            if (from.isEmpty()) continue;
            ASSERT_TRUE(QFile::copy(from, p.dir.filePath(name)));
            names << name;
        }
        const int n = int(names.size());
        std::atomic<int> detections{0};
        auto run = [&](bool failing, QStringList* errors) {
            StableList<CropItem> items;
            for (const QString& name : names)
                items.push_back(CropItem{.path = p.dir.filePath(name), .name = QFileInfo(name).completeBaseName()});
            AnalysisOptions o;
            o.threads = 2;
            o.reuse_analysis = true;
            o.make_detector = [&](const CropSettings& s) {
                BackendList chain;
                for (auto& b : build_backends(s)) {
                    auto inner = std::make_unique<CountingBackend>(std::move(b), &detections);
                    if (failing)
                        chain.push_back(std::make_unique<FailingOnOneShape>(std::move(inner), 626.0 / 1200, c.fail));
                    else
                        chain.push_back(std::move(inner));
                }
                return std::make_unique<Detector>(s, std::move(chain));
            };
            o.on_progress = [&](const PortraitResult& r) {
                if (!r.error.isEmpty()) *errors << r.error_line();
                EXPECT_EQ(r.detection_failed, !r.error.isEmpty()) << r.error_line().toStdString();
            };
            const AnalysisReport report = analyse_items(pointers(items), settings, o);
            EXPECT_EQ(report.errors, *errors);
            return std::pair{report, std::vector<CropItem>(items.begin(), items.end())};
        };

        // 1. Under the failure: obama2 is an error with the failure's text.
        QStringList errors;
        const auto [first, first_items] = run(true, &errors);
        ASSERT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
        EXPECT_TRUE(errors[0].startsWith("obama2.jpg: ")) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(c.text)) << errors[0].toStdString();
        EXPECT_EQ(first.found, n - 1);
        for (const CropItem& item : first_items) {
            SCOPED_TRACE(item.path.toStdString());
            EXPECT_TRUE(item.analysed);
            EXPECT_EQ(item.found(), !item.path.endsWith("obama2.jpg"));
            EXPECT_GE(item.rect.w, 8.0);  // a usable frame all the same
        }

        // 2. Without it: obama2 is detected again and found; the rest reused.
        errors.clear();
        const int before = detections.load();
        const auto [second, second_items] = run(false, &errors);
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        EXPECT_EQ(second.reused, n - 1);
        EXPECT_GT(detections.load(), before);
        EXPECT_EQ(second.found, n);
        for (const CropItem& item : second_items) EXPECT_TRUE(item.found()) << item.path.toStdString();

        // 3. Now every portrait is remembered, obama2 with its face.
        const int again = detections.load();
        const auto [third, third_items] = run(false, &errors);
        EXPECT_EQ(third.reused, n);
        EXPECT_EQ(detections.load(), again);
        EXPECT_EQ(third.found, n);
        EXPECT_EQ(third_items, second_items);
    }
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

// Workers borrow detectors for the detection step: as many as the memory
// budget allows, never more than the workers; OpenCV's and libvips' pools
// get their share of the cores asked for during the run and come back after.
TEST(AnalysisEngine, DetectorsWithinTheMemoryBudgetAndThreadPoolsSharedThenRestored) {
    Portraits p;
    for (int i = 0; i < 24; ++i) {
        const QString path = p.dir.filePath(QString("p%1.jpg").arg(i));
        save_jpeg(Image::filled(200, 260, {90, 90, 90, 255}, false), path);
        p.add(path);
    }
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    const std::size_t limit = picture_memory().limit();
    set_detector_threads(3);
    set_image_threads(5);
    struct Case {
        int threads;
        int memory_mb;
        int most_detectors;  // 0: one per worker
    };
    for (const Case c : {Case{1, 640, 0}, Case{3, 640, 0}, Case{0, 640, 5}, Case{0, 64, 1}, Case{4, 64, 1}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.memory_mb << " MiB");
        set_picture_memory_mb(c.memory_mb);
        std::mutex m;
        int built = 0;
        AnalysisOptions o;
        o.threads = c.threads;
        o.make_detector = [&](const CropSettings& s) {
            std::lock_guard lock(m);
            ++built;
            return std::make_unique<Detector>(s, BackendList{});
        };
        // --threads N means N cores: min(N, portraits) workers, each with
        // its share of the N cores (1 and 1 for N = 1); detection gets the
        // share of a detector when there are fewer detectors than workers.
        const int asked = c.threads > 0 ? c.threads : cores;
        const int workers = std::min(asked, 24);
        const int detectors = c.most_detectors > 0 ? std::min(c.most_detectors, workers) : workers;
        const int share = std::max(1, asked / workers);
        const int detection_share = std::clamp(asked / detectors, 1, 4);
        o.on_progress = [&](const PortraitResult&) {
            EXPECT_EQ(detector_threads(), detectors < workers ? detection_share : std::min(share, 4));
            EXPECT_EQ(image_threads(), share);
        };
        const AnalysisReport report = analyse_items(p.pointers(), AppSettings{}, o);
        EXPECT_EQ(report.workers, workers);
        EXPECT_GE(built, 1);
        EXPECT_LE(built, detectors);
        EXPECT_EQ(detector_threads(), 3);
        EXPECT_EQ(image_threads(), 5);
    }
    picture_memory().set_limit(limit);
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

// Classes of small portraits on disk with their frames set, as after
// face-finding, and a home of their own for the crop index.
struct School {
    test::ScopedHome home;
    QTemporaryDir src;
    StableList<ClassJob> classes;

    School(int class_count, int per_class) {
        for (int c = 0; c < class_count; ++c) {
            ClassJob& job = classes.push_back(ClassJob{});
            job.name = QString("3%1").arg(QChar('A' + c));
            for (int i = 0; i < per_class; ++i) {
                const QString path = src.filePath(QString("%1_%2.jpg").arg(c).arg(i));
                const std::uint8_t shade = std::uint8_t(40 * c + 10 * i);
                save_jpeg(Image::filled(240, 300, {shade, 120, 60, 255}, false), path);
                CropItem& item = job.items.push_back(CropItem{});
                item.path = path;
                item.name = QString("Learner %1").arg(i);
                item.img_w = 240;
                item.img_h = 300;
                item.rect = {10.0, 20.0, 160.0, 200.0};
                item.analysed = true;
            }
        }
    }
    std::vector<const ClassJob*> jobs() const {
        std::vector<const ClassJob*> out;
        for (const ClassJob& job : classes) out.push_back(&job);
        return out;
    }
    // The class (0-based) and position (1-based) of a portrait, from its file name.
    static std::pair<int, int> where(const CropItem& item) {
        const QStringList parts = QFileInfo(item.path).completeBaseName().split('_');
        return {parts[0].toInt(), parts[1].toInt() + 1};
    }
};

// Waits up to `limit` for `ready`; true when it came.
template <typename Ready>
bool wait_for(Ready ready, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The crop index of a class, with the modification times of the crop files
// (which differ from one export to the next) left out.
ordered_json index_without_times(const QString& out_root, const QString& class_name) {
    QFile f(crop_index_path(out_root, class_name));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    ordered_json index = ordered_json::parse(f.readAll().toStdString());
    for (auto& entry : index) entry["file"][1] = 0;
    return index;
}

// What the caller sees of an export of classes: progress (class, position)
// and each class's end (class, 0), all on the calling thread.
using Events = std::vector<std::pair<int, int>>;

TEST(AnalysisEngine, ClassesShareOneRenderPoolAndReportAsOneThreadDoes) {
    // With and without a portrait that cannot be read (the first class's
    // third): four render threads give what one gives.
    for (const bool spoiled : {false, true}) {
        SCOPED_TRACE(spoiled);
        School s(3, 5);
        if (spoiled) ASSERT_TRUE(QFile::remove(s.classes[0].items[2].path));
        set_detector_threads(3);
        set_image_threads(5);
        std::map<int, QTemporaryDir> out;
        std::map<int, Events> events;
        std::map<int, std::vector<ClassExportResult>> results;
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            struct Render {
                int c, position;
                std::thread::id thread;
                std::chrono::steady_clock::time_point start, end;
            };
            std::mutex m;
            std::vector<Render> renders;
            std::atomic<bool> second_class_started{false};
            const std::thread::id caller = std::this_thread::get_id();
            ClassExportOptions o;
            o.threads = threads;
            o.render = [&](const CropItem& item, const QString& stem, const CropSettings& cs, bool alpha) {
                const auto [c, position] = School::where(item);
                Render r{c, position, std::this_thread::get_id(), std::chrono::steady_clock::now(), {}};
                // --threads N means N cores: here each render thread has one
                // libvips and one OpenCV thread.
                EXPECT_EQ(image_threads(), 1);
                EXPECT_EQ(detector_threads(), 1);
                if (c == 1) second_class_started = true;
                // On one pool the second class starts while the first
                // class's last portrait is being made; class by class it
                // cannot, and this wait runs out.
                if (threads > 1 && c == 0 && position == 5)
                    wait_for([&] { return second_class_started.load(); }, std::chrono::seconds(5));
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
                const RenderedCrop made = render_crop_file(item, stem, cs, alpha);
                r.end = std::chrono::steady_clock::now();
                std::lock_guard lock(m);
                renders.push_back(r);
                return made;
            };
            o.on_progress = [&](int c, int count, const ClassJob&, int position, int total, const QString&) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                EXPECT_EQ(count, 3);
                EXPECT_EQ(total, 5);
                events[threads].emplace_back(c, position);
            };
            o.on_class_done = [&](const ClassExportResult& r) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                events[threads].emplace_back(r.class_name.back().unicode() - 'A', 0);
            };
            results[threads] = export_classes(s.jobs(), out[threads].path(), AppSettings{}.crop, o);
            EXPECT_EQ(detector_threads(), 3);  // restored
            EXPECT_EQ(image_threads(), 5);

            std::set<std::thread::id> render_threads;
            for (const Render& r : renders) render_threads.insert(r.thread);
            if (threads == 1) {
                EXPECT_EQ(render_threads, std::set<std::thread::id>{caller});
                continue;
            }
            EXPECT_FALSE(render_threads.count(caller));
            EXPECT_GT(render_threads.size(), 1u);
            EXPECT_LE(render_threads.size(), 4u);
            auto last_of_first = std::find_if(renders.begin(), renders.end(),
                                              [](const Render& r) { return r.c == 0 && r.position == 5; });
            if (!spoiled || last_of_first != renders.end()) {
                ASSERT_NE(last_of_first, renders.end());
                const bool overlapped = std::any_of(renders.begin(), renders.end(), [&](const Render& r) {
                    return r.c == 1 && r.start < last_of_first->end;
                });
                EXPECT_TRUE(overlapped) << "the second class waited for the first one's last render";
            }
        }

        Events expected;
        for (int c = 0; c < 3; ++c) {
            const int last = spoiled && c == 0 ? 3 : 5;  // the first class stops at its third portrait
            for (int position = 1; position <= last; ++position) expected.emplace_back(c, position);
            expected.emplace_back(c, 0);
        }
        EXPECT_EQ(events[1], expected);
        EXPECT_EQ(events[4], expected);
        ASSERT_EQ(results[1].size(), 3u);
        ASSERT_EQ(results[4].size(), 3u);
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(c);
            const ClassExportResult &one = results[1][std::size_t(c)], &four = results[4][std::size_t(c)];
            EXPECT_EQ(four.error, one.error);
            EXPECT_EQ(four.ok(), !(spoiled && c == 0));
            EXPECT_EQ(four.stats.rendered, one.stats.rendered);
            EXPECT_EQ(four.stats.reused, one.stats.reused);
            ASSERT_EQ(four.paths.size(), one.paths.size());
            for (qsizetype i = 0; i < one.paths.size(); ++i) {
                EXPECT_EQ(QDir(out[4].path()).relativeFilePath(four.paths[i]),
                          QDir(out[1].path()).relativeFilePath(one.paths[i]));
                QFile a(one.paths[i]), b(four.paths[i]);
                ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
                EXPECT_EQ(a.readAll(), b.readAll());
            }
            const QString name = s.classes[std::size_t(c)].name;
            EXPECT_EQ(index_without_times(out[4].path(), name), index_without_times(out[1].path(), name));
            // Only complete classes have an index.
            EXPECT_EQ(index_without_times(out[4].path(), name).is_null(), !four.ok());
        }
        if (spoiled) EXPECT_TRUE(results[4][0].error.contains("0_2.jpg")) << results[4][0].error.toStdString();
        set_detector_threads(0);
        set_image_threads(0);
    }

    // The share of the cores asked for: 8 cores over 3 portraits give each
    // of 3 render threads 2 of each.
    School small(1, 3);
    QTemporaryDir out;
    ClassExportOptions o;
    o.threads = 8;
    std::atomic<int> checked{0};
    o.render = [&](const CropItem& item, const QString& stem, const CropSettings& cs, bool alpha) {
        EXPECT_EQ(image_threads(), 2);
        EXPECT_EQ(detector_threads(), 2);
        ++checked;
        return render_crop_file(item, stem, cs, alpha);
    };
    EXPECT_TRUE(export_classes(small.jobs(), out.path(), AppSettings{}.crop, o)[0].ok());
    EXPECT_EQ(checked.load(), 3);
}

TEST(AnalysisEngine, StoppingAnExportOfClassesOnOnePool) {
    School s(3, 5);
    QTemporaryDir out;
    std::atomic<bool> stop{false}, first_done{false};
    ClassExportOptions o;
    o.threads = 4;
    o.cancel = &stop;
    o.render = [&](const CropItem& item, const QString& stem, const CropSettings& cs, bool alpha) {
        // Stop once the first class is complete, while the second class's
        // first portrait is made; its other renders already begun wait for
        // the stop (at most four at once: its fifth begins after the stop
        // and is not made).
        const auto [c, position] = School::where(item);
        if (c == 1 && position == 1) {
            EXPECT_TRUE(wait_for([&] { return first_done.load(); }, std::chrono::seconds(10)));
            stop = true;
        } else if (c == 1) {
            EXPECT_TRUE(wait_for([&] { return stop.load(); }, std::chrono::seconds(10)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return render_crop_file(item, stem, cs, alpha);
    };
    o.on_class_done = [&](const ClassExportResult& r) {
        if (r.class_name == "3A") first_done = true;
    };
    const std::vector<ClassExportResult> results = export_classes(s.jobs(), out.path(), AppSettings{}.crop, o);
    // The first class is exported, the second stopped in the middle, the
    // third not reported; only the first has an index.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].ok());
    EXPECT_EQ(results[1].error, "3B: stopped before every crop was written.");
    EXPECT_FALSE(index_without_times(out.path(), "3A").is_null());
    EXPECT_TRUE(index_without_times(out.path(), "3B").is_null());
    EXPECT_TRUE(index_without_times(out.path(), "3C").is_null());
    for (const char* name : {"3A", "3B", "3C"})
        EXPECT_FALSE(QFileInfo::exists(crop_lock_path(crop_class_dir(out.path(), name)))) << name;
}

TEST(AnalysisEngine, ClassFolderHeldElsewhereIsWaitedForInClassOrder) {
    School s(3, 4);
    QTemporaryDir out;
    const QString held_dir = crop_class_dir(out.path(), "3B");
    ASSERT_TRUE(QDir().mkpath(held_dir));
    QLockFile other(crop_lock_path(held_dir));
    ASSERT_TRUE(other.tryLock(0));

    std::mutex m;
    std::vector<int> rendered_classes;
    std::atomic<bool> first_done{false};
    ClassExportOptions o;
    o.threads = 4;
    o.render = [&](const CropItem& item, const QString& stem, const CropSettings& cs, bool alpha) {
        {
            std::lock_guard lock(m);
            rendered_classes.push_back(School::where(item).first);
        }
        return render_crop_file(item, stem, cs, alpha);
    };
    o.on_class_done = [&](const ClassExportResult& r) {
        if (r.class_name == "3A") first_done = true;
    };
    std::vector<ClassExportResult> results;
    std::thread exporting([&] { results = export_classes(s.jobs(), out.path(), AppSettings{}.crop, o); });
    // The class before the held folder is exported and finished; the held
    // class and the one after it wait (this run holds no other lock
    // meanwhile, so it cannot wait on a run that waits on it).
    EXPECT_TRUE(wait_for([&] { return first_done.load(); }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(rendered_classes, std::vector<int>(4, 0));
    }
    EXPECT_FALSE(QFileInfo::exists(crop_lock_path(crop_class_dir(out.path(), "3A"))));
    EXPECT_FALSE(QFileInfo::exists(crop_lock_path(crop_class_dir(out.path(), "3C"))));
    other.unlock();
    exporting.join();
    ASSERT_EQ(results.size(), 3u);
    for (const ClassExportResult& r : results) {
        EXPECT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.stats.rendered, 4);
    }

    // Two classes of one run given the same folder take it in turn instead
    // of waiting on each other.
    ClassExportOptions same;
    same.threads = 4;
    same.output_names = {"Shared", "Shared"};
    const std::vector<ClassExportResult> shared =
        export_classes({&s.classes[0], &s.classes[1]}, out.path(), AppSettings{}.crop, same);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_TRUE(shared[0].ok() && shared[1].ok());
}

}  // namespace
}  // namespace bc
