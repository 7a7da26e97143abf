// The analysis index through the analysis engine: a run over unchanged real
// photos reuses every earlier analysis and gives the frames a fresh analysis
// gives, field for field, without detecting; a touched file, another score
// threshold, detector or face model is analysed again; new crop settings
// reuse the analysis with the frame made again; a damaged or unwritable
// index costs only the reuse; the index keeps other portraits of the folder
// and drops the ones whose files are gone.
#include "core/crops/analysis_index.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/base/user_folder.h"
#include "core/crops/analysis_engine.h"
#include "core/crops/portrait_analysis.h"
#include "core/faces/detector_backend.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

const char* const MODEL = "models/face_detection_yunet_2023mar.onnx";
// Faces, a picture without one (the centred guess) and an RGBA PNG.
const char* const PHOTOS[] = {"obama.jpg", "biden.jpg", "astronaut.png", "32bit.png", "coffee.png"};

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

struct School {
    test::ScopedHome home;  // the index lives in ~/.larkspan
    QTemporaryDir dir;
    QStringList paths;
    std::atomic<int> detections{0};

    School() {
        for (const char* name : PHOTOS) {
            const QString from = test::test_data_file(QString("photos/") + name);
            if (from.isEmpty()) continue;
            const QString to = dir.filePath(name);
            EXPECT_TRUE(QFile::copy(from, to));
            paths << to;
        }
        // Cannot be read: analysed (and reported) on every run.
        test::write_all(dir.filePath("broken.jpg"), "\xff\xd8\xff\xe0 not a picture");
        paths << dir.filePath("broken.jpg");
    }

    AnalysisOptions options(int threads, bool reuse = true) {
        AnalysisOptions o;
        o.threads = threads;
        o.reuse_analysis = reuse;
        o.make_detector = [this](const CropSettings& s) {
            BackendList chain;
            for (auto& b : build_backends(s))
                chain.push_back(std::make_unique<CountingBackend>(std::move(b), &detections));
            return std::make_unique<Detector>(s, std::move(chain));
        };
        return o;
    }

    struct Run {
        std::vector<AnalysedFrame> frames;
        QStringList progress;  // position, found, source, score, error of each portrait
        AnalysisReport report;
        int detections = 0;
    };

    // One run over fresh items of every path (or of `only`).
    Run run(const AppSettings& settings, const AnalysisOptions& o, QStringList only = {}) {
        if (only.isEmpty()) only = paths;
        StableList<CropItem> items;
        for (const QString& p : only) items.push_back(CropItem{.path = p, .name = QFileInfo(p).completeBaseName()});
        Run r;
        AnalysisOptions with = o;
        with.on_progress = [&r](const PortraitResult& p) {
            r.progress
                << QString("%1 %2 %3 %4 %5").arg(p.position).arg(p.found).arg(p.source).arg(p.score).arg(p.error);
        };
        const int before = detections.load();
        r.report = analyse_items(pointers(items), settings, with);
        r.detections = detections.load() - before;
        for (const CropItem& item : items) r.frames.push_back(analysed_frame(item));
        return r;
    }
};

AppSettings settings_with_model() {
    AppSettings s;
    s.crop.model_path = test::test_data_file(MODEL);
    return s;
}

void touch(const QString& path) {
    const std::filesystem::path p(path.toStdString());
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(3));
}

int readable(const School& s) { return int(s.paths.size()) - 1; }

TEST(AnalysisIndex, AnUnchangedFolderIsReusedWithTheFramesOfAFreshAnalysisAndNoDetection) {
    BC_REQUIRE_TEST_DATA(MODEL);
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    School s;
    const AppSettings settings = settings_with_model();
    const School::Run fresh = s.run(settings, s.options(4, false));
    const School::Run first = s.run(settings, s.options(4));
    EXPECT_EQ(first.report.reused, 0);
    EXPECT_GT(first.detections, 0);
    EXPECT_EQ(first.frames, fresh.frames);
    EXPECT_TRUE(first.report.index_warning.isEmpty()) << first.report.index_warning.toStdString();

    // What the command line announces before a run.
    StableList<CropItem> items;
    for (const QString& p : s.paths) items.push_back(CropItem{.path = p});
    const QStringList names = Detector(settings.crop).backend_names();
    EXPECT_EQ(unchanged_portraits(pointers(items), settings.crop, names), readable(s));
    EXPECT_EQ(unchanged_portraits(pointers(items), settings.crop, {"haar"}), 0);

    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const School::Run again = s.run(settings, s.options(threads));
        EXPECT_EQ(again.report.reused, readable(s));
        EXPECT_EQ(again.detections, 0);
        EXPECT_EQ(again.report.analysed, int(s.paths.size()));
        // Field for field what a fresh analysis gives, the picture without a
        // face (the centred guess) included; reported as analysed portraits
        // are, and the unreadable file reported again.
        ASSERT_EQ(again.frames.size(), fresh.frames.size());
        for (std::size_t i = 0; i < fresh.frames.size(); ++i) {
            SCOPED_TRACE(s.paths[qsizetype(i)].toStdString());
            EXPECT_EQ(again.frames[i], fresh.frames[i]);
        }
        EXPECT_EQ(again.progress, fresh.progress);
        EXPECT_EQ(again.report.found, fresh.report.found);
        EXPECT_EQ(again.report.errors.size(), 1);
    }
}

TEST(AnalysisIndex, WhatChangesDetectionIsAnalysedAgainAndCropSettingsOnlyReframe) {
    BC_REQUIRE_TEST_DATA(MODEL);
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    School s;
    const AppSettings base = settings_with_model();
    s.run(base, s.options(4));

    QTemporaryDir models;
    const QString model_copy = models.filePath("yunet.onnx");
    ASSERT_TRUE(QFile::copy(base.crop.model_path, model_copy));

    struct Case {
        const char* what;
        std::function<void(AppSettings&)> change;
        std::function<int(const School&)> reused;
    };
    const auto none = [](const School&) { return 0; };
    const auto all = [](const School& sc) { return readable(sc); };
    const std::vector<Case> cases = {
        {"touched file", [&](AppSettings&) { touch(s.paths[0]); }, [](const School& sc) { return readable(sc) - 1; }},
        {"min_score", [](AppSettings& a) { a.crop.min_score = 0.6; }, none},
        {"sensitivity", [](AppSettings& a) { a.crop.sensitivity = 0.4; }, none},
        {"detector", [](AppSettings& a) { a.crop.detector = "haar"; }, none},
        {"another model file", [&](AppSettings& a) { a.crop.model_path = model_copy; }, none},
        {"crop height and aspect",
         [](AppSettings& a) {
             a.crop.out_height = 900;
             a.crop.aspect = 0.75;
         },
         all},
        {"crop mode", [](AppSettings& a) { a.crop.apply_crop_mode("head"); }, all},
        {"eye line", [](AppSettings& a) { a.crop.eye_line_pct = 42.0; }, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an index made with the base settings.
        s.run(base, s.options(4));
        AppSettings changed = base;
        c.change(changed);
        const School::Run fresh = s.run(changed, s.options(4, false));
        const School::Run run = s.run(changed, s.options(4));
        EXPECT_EQ(run.report.reused, c.reused(s));
        EXPECT_EQ(run.frames, fresh.frames);
        // What was analysed again is remembered: the next run reuses it all.
        const School::Run next = s.run(changed, s.options(4));
        EXPECT_EQ(next.report.reused, readable(s));
        EXPECT_EQ(next.detections, 0);
        EXPECT_EQ(next.frames, fresh.frames);
    }
}

TEST(AnalysisIndex, ADamagedOrUnwritableIndexCostsOnlyTheReuse) {
    BC_REQUIRE_TEST_DATA(MODEL);
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    School s;
    const AppSettings settings = settings_with_model();
    const School::Run fresh = s.run(settings, s.options(2, false));
    s.run(settings, s.options(2));
    const QString index = analysis_index_path(s.dir.path());
    ASSERT_TRUE(QFileInfo(index).isFile());
    const QByteArray good = test::read_all(index);

    const QByteArray damaged[] = {
        good.left(good.size() / 2),
        "[1, 2, 3]",
        QByteArray(good).replace("\"img\":[", "\"img\":[-"),
        QByteArray(good).replace("\"cx\":", "\"cx\":\"x\",\"was\":"),
        test::random_bytes(4096, 7),
    };
    for (const QByteArray& bytes : damaged) {
        SCOPED_TRACE(bytes.left(60).toStdString());
        ASSERT_TRUE(test::write_all(index, bytes));
        const School::Run run = s.run(settings, s.options(2));
        EXPECT_LT(run.report.reused, readable(s));
        EXPECT_EQ(run.frames, fresh.frames);
        EXPECT_TRUE(run.report.index_warning.isEmpty());
    }

    // The index folder cannot be written: a warning, the same results.
    QDir(larkspan_path("runtime/analysis_index")).removeRecursively();
    ASSERT_TRUE(test::write_all(larkspan_path("runtime/analysis_index"), "a file in the way"));
    const School::Run blocked = s.run(settings, s.options(2));
    EXPECT_EQ(blocked.report.reused, 0);
    EXPECT_EQ(blocked.frames, fresh.frames);
    EXPECT_TRUE(blocked.report.index_warning.contains("analysis index")) << blocked.report.index_warning.toStdString();
}

// The index's entry of each portrait, by file name, and back.
ordered_json read_index(const School& s) {
    return ordered_json::parse(test::read_all(analysis_index_path(s.dir.path())).toStdString());
}
ordered_json& entry_of(ordered_json& index, const School& s, const char* name) {
    return index["portraits"][QFileInfo(s.dir.filePath(name)).canonicalFilePath().toStdString()];
}

// An entry is used only for the very file it was made from and only while it
// agrees with the picture: entries swapped or edited by hand, a picture
// replaced by another of the same byte size and modification time, and an
// entry of an older index that cannot tell are analysed again, giving the
// frames a fresh analysis gives.
TEST(AnalysisIndex, EntriesThatDoNotFitThePictureAreAnalysedAgain) {
    BC_REQUIRE_TEST_DATA(MODEL);
    BC_REQUIRE_TEST_DATA("photos/obama2.jpg");
    School s;
    ASSERT_TRUE(s.paths.contains(s.dir.filePath("biden.jpg")));
    const AppSettings settings = settings_with_model();

    struct Case {
        const char* what;
        std::function<void()> change;
        int analysed_again;
    };
    const auto edit = [&](const std::function<void(ordered_json&)>& change) {
        return [&s, change] {
            ordered_json index = read_index(s);
            change(index);
            ASSERT_TRUE(test::write_all(analysis_index_path(s.dir.path()), QByteArray::fromStdString(index.dump())));
        };
    };
    const std::vector<Case> cases = {
        {"the pictures of two entries swapped", edit([&](ordered_json& index) {
             ordered_json& a = entry_of(index, s, "obama.jpg");
             ordered_json& b = entry_of(index, s, "biden.jpg");
             for (const char* key : {"img", "head"}) std::swap(a[key], b[key]);
         }),
         2},
        {"a picture size edited", edit([&](ordered_json& index) { entry_of(index, s, "obama.jpg")["img"][0] = 911; }),
         1},
        {"a picture size turned", edit([&](ordered_json& index) {
             ordered_json& img = entry_of(index, s, "biden.jpg")["img"];
             std::swap(img[0], img[1]);
         }),
         1},
        {"an entry of an older index, without the status change time",
         edit([&](ordered_json& index) { entry_of(index, s, "obama.jpg").erase("ctime_ns"); }), 1},
        {"another picture of the same byte size and modification time",
         [&] {
             const QString path = s.dir.filePath("obama.jpg");
             const std::filesystem::path p(path.toStdString());
             const auto mtime = std::filesystem::last_write_time(p);
             const qint64 size = QFileInfo(path).size();
             QByteArray other = test::read_all(test::test_data_file("photos/obama2.jpg"));
             ASSERT_LT(other.size(), size);
             other.append(QByteArray(size - other.size(), '\0'));  // after the end of the picture
             ASSERT_TRUE(test::write_all(path, other));
             std::filesystem::last_write_time(p, mtime);
             ASSERT_EQ(QFileInfo(path).size(), size);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.run(settings, s.options(4));  // an index that fits every picture
        ASSERT_EQ(s.run(settings, s.options(4)).report.reused, readable(s));
        c.change();
        const School::Run fresh = s.run(settings, s.options(4, false));
        const School::Run run = s.run(settings, s.options(4));
        EXPECT_EQ(run.report.reused, readable(s) - c.analysed_again);
        ASSERT_EQ(run.frames.size(), fresh.frames.size());
        for (std::size_t i = 0; i < fresh.frames.size(); ++i) {
            SCOPED_TRACE(s.paths[qsizetype(i)].toStdString());
            EXPECT_EQ(run.frames[i], fresh.frames[i]);
        }
    }
}

TEST(AnalysisIndex, OtherPortraitsOfTheFolderAreKeptAndVanishedOnesDropped) {
    BC_REQUIRE_TEST_DATA(MODEL);
    BC_REQUIRE_TEST_DATA("photos/biden.jpg");
    School s;
    ASSERT_GE(s.paths.size(), 4);
    const AppSettings settings = settings_with_model();
    s.run(settings, s.options(2));
    const QString gone = s.paths[1];
    const QString kept = s.paths[2];
    ASSERT_TRUE(QFile::remove(gone));
    touch(s.paths[0]);
    // A run over the first portrait only: it is analysed again and the index
    // written, keeping the others of the folder but not the vanished one.
    const School::Run one = s.run(settings, s.options(2), {s.paths[0]});
    EXPECT_EQ(one.report.reused, 0);
    const QByteArray text = test::read_all(analysis_index_path(s.dir.path()));
    EXPECT_FALSE(text.contains(QFileInfo(gone).fileName().toUtf8()));
    EXPECT_TRUE(text.contains(QFileInfo(kept).fileName().toUtf8()));
    const School::Run rest = s.run(settings, s.options(2), {s.paths[0], kept});
    EXPECT_EQ(rest.report.reused, 2);
    EXPECT_EQ(rest.detections, 0);
}

}  // namespace
}  // namespace bc
