#include "core/faces/detector.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include <QFile>
#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "core/crops/crop_geometry.h"
#include "core/faces/detector_haar.h"
#include "core/faces/detector_mediapipe.h"
#include "core/faces/detector_yunet.h"
#include "core/faces/faces_internal.h"
#include "core/imaging/image.h"
#include "core/imaging/image_cv.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

const char* const MODEL = "models/face_detection_yunet_2023mar.onnx";

Image photo(const char* name) { return open_upright(test::test_data_file(QString("photos/") + name)); }

CropSettings yunet_only() {
    CropSettings s;
    s.detector = "yunet";
    s.model_path = test::test_data_file(MODEL);
    return s;
}

Head box_head(double cx, double w, double h) {
    Head head;
    head.cx = cx;
    head.width = w;
    head.height = h;
    head.source = "yunet";
    return head;
}

// A backend that answers from a script, to see the order the chain asks in.
class ScriptedBackend : public DetectorBackend {
public:
    ScriptedBackend(QString name, std::vector<std::vector<Head>> answers, bool throws = false)
        : name_(std::move(name)), answers_(std::move(answers)), throws_(throws) {}
    QString name() const override { return name_; }
    bool available() const override { return true; }
    std::vector<Head> detect(const cv::Mat& bgr) override {
        sizes.push_back(bgr.size());
        if (throws_) throw std::runtime_error("backend broke");
        const size_t i = sizes.size() - 1;
        return i < answers_.size() ? answers_[i] : std::vector<Head>{};
    }
    std::vector<cv::Size> sizes;

private:
    QString name_;
    std::vector<std::vector<Head>> answers_;
    bool throws_;
};

TEST(DetectorPick, LargestHeadPulledTowardsTheMiddle) {
    const double width = 1000;
    struct Case {
        const char* what;
        std::vector<Head> heads;
        double expected_cx;
    };
    const Case cases[] = {
        // A: 100 x 120 in the middle, key 12000; B: 110 x 130, 60 px off: 11660.
        {"centred smaller head wins", {box_head(500, 100, 120), box_head(560, 110, 130)}, 500},
        // B 40 px off: 14300 - 40 x 110 x 0.4 = 12540.
        {"larger head close to the middle wins", {box_head(500, 100, 120), box_head(460, 110, 130)}, 460},
        // Equal keys: mirror images either side of the middle.
        {"first of equal keys", {box_head(400, 100, 100), box_head(600, 100, 100)}, 400},
        {"single head", {box_head(900, 10, 10)}, 900},
    };
    for (const Case& c : cases) {
        const auto picked = _pick(c.heads, width);
        ASSERT_TRUE(picked) << c.what;
        EXPECT_EQ(picked->cx, c.expected_cx) << c.what;
    }
    EXPECT_FALSE(_pick({}, width));
}

TEST(DetectorChain, ChainFollowsTheSetting) {
    BC_REQUIRE_TEST_DATA(MODEL);
    struct Case {
        const char* detector;
        QStringList names;
    };
    // MediaPipe is not in this build: it is dropped wherever it appears.
    const Case cases[] = {
        {"auto", {"yunet", "haar"}}, {"yunet", {"yunet"}},        {"mediapipe", {}},
        {"haar", {"haar"}},          {"Haar", {"yunet", "haar"}}, {"", {"yunet", "haar"}},
    };
    for (const Case& c : cases) {
        CropSettings s;
        s.detector = c.detector;
        s.model_path = test::test_data_file(MODEL);
        QStringList names;
        for (const auto& b : build_backends(s)) names << b->name();
        EXPECT_EQ(names, c.names) << "detector setting '" << c.detector << "'";
    }
    EXPECT_FALSE(MediaPipeBackend().available());
    EXPECT_THROW(MediaPipeBackend().detect(cv::Mat(8, 8, CV_8UC3)), BrindlecastError);
}

TEST(DetectorChain, PassesRunLargestFirstAndEveryBackendBeforeASmallerSize) {
    // A 3000 x 2000 picture: passes of 1400 x 933, 960 x 640 and 640 x 426.
    const Image picture = Image::filled(3000, 2000, {90, 90, 90, 255}, false);
    Head late = box_head(300, 60, 80);
    late.top = 30;
    auto* first = new ScriptedBackend("first", {{}, {}, {late}});
    auto* middle = new ScriptedBackend("middle", {{}, {}, {}});
    auto* last = new ScriptedBackend("last", {{}, {}, {}});
    BackendList chain;
    chain.emplace_back(first);
    chain.emplace_back(middle);
    chain.emplace_back(last);
    Detector detector(CropSettings{}, std::move(chain));

    const Detection found = detector.detect(picture);
    EXPECT_FALSE(found.failed());
    const auto head = found.head;
    ASSERT_TRUE(head);
    const std::vector<cv::Size> passes = {{1400, 933}, {960, 640}, {640, 426}};
    EXPECT_EQ(first->sizes, passes);
    EXPECT_EQ(middle->sizes, std::vector<cv::Size>(passes.begin(), passes.begin() + 2));
    EXPECT_EQ(last->sizes, middle->sizes);
    // Found at 640 on the 3000 side: scaled by 3000 / 640 back to full size.
    EXPECT_NEAR(head->cx, 300 * 3000.0 / 640, 1e-9);
    EXPECT_NEAR(head->width, 60 * 3000.0 / 640, 1e-9);
    EXPECT_NEAR(head->top, 30 * 3000.0 / 640, 1e-9);

    // A picture already small enough is asked about once, not three times.
    auto* once = new ScriptedBackend("once", {});
    BackendList small_chain;
    small_chain.emplace_back(once);
    Detector small(CropSettings{}, std::move(small_chain));
    EXPECT_FALSE(small.detect(Image::filled(500, 300, {90, 90, 90, 255}, false)).head);
    EXPECT_EQ(once->sizes, std::vector<cv::Size>{cv::Size(500, 300)});
    EXPECT_FALSE(small.detect(Image()).head);
    // Every pass ran and found nothing: no face, and no failure.
    EXPECT_FALSE(small.detect(Image::filled(500, 300, {90, 90, 90, 255}, false)).failed());
}

// A backend that fails in a given pass (0-based) the way the machine can
// make it fail, and answers nothing before.
class FailingBackend : public DetectorBackend {
public:
    FailingBackend(std::function<void()> fail, int in_pass) : fail_(std::move(fail)), in_pass_(in_pass) {}
    QString name() const override { return QStringLiteral("failing"); }
    bool available() const override { return true; }
    std::vector<Head> detect(const cv::Mat&) override {
        if (calls++ == in_pass_) fail_();
        return {};
    }
    int calls = 0;

private:
    std::function<void()> fail_;
    int in_pass_;
};

// Out of memory, an OpenCV error or a model that fails is the detection's
// failure, with the operator's text: never "no face", and never the face a
// later backend or a smaller pass would find without the failing one (the
// whole chain did not run). Memory is named only for memory.
TEST(DetectorChain, AFailingBackendFailsTheDetectionInsteadOfFindingNoFace) {
    const Image picture = Image::filled(3000, 2000, {90, 90, 90, 255}, false);
    Head face = box_head(300, 60, 80);
    struct Case {
        const char* what;
        std::function<void()> fail;
        const char* text;  // part of the failure
        bool memory;
    };
    const std::vector<Case> cases = {
        {"allocation", [] { throw std::bad_alloc(); }, "not enough free memory", true},
        {"OpenCV out of memory",
         [] {
             throw cv::Exception(cv::Error::StsNoMem, "Failed to allocate 812 bytes", "fastMalloc", "alloc.cpp", 73);
         },
         "not enough free memory", true},
        {"OpenCV error",
         [] { throw cv::Exception(cv::Error::StsBadArg, "Input size mismatch", "forward", "net.cpp", 120); },
         "OpenCV (Input size mismatch)", false},
        {"model", [] { throw BrindlecastError(QStringLiteral("The face model gave unexpected outputs.")); },
         "The face model gave unexpected outputs.", false},
        {"a thread that could not start",
         [] { throw std::runtime_error("glib: Error creating thread: Resource temporarily unavailable\n\n"); },
         "not enough free memory", true},
        {"anything else", [] { throw std::runtime_error("backend broke\nbackend broke\n"); }, "(backend broke).",
         false},
    };
    for (const Case& c : cases)
        for (const int pass : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.what << ", pass " << pass);
            auto* failing = new FailingBackend(c.fail, pass);
            // Would find the face from the failing pass on.
            std::vector<std::vector<Head>> answers(3);
            for (int i = pass; i < 3; ++i) answers[std::size_t(i)] = {face};
            auto* after = new ScriptedBackend("after", answers);
            BackendList chain;
            chain.emplace_back(failing);
            chain.emplace_back(after);
            Detector detector(CropSettings{}, std::move(chain));
            const Detection d = detector.detect(picture);
            EXPECT_TRUE(d.failed());
            EXPECT_FALSE(d.head);
            EXPECT_TRUE(d.failure.contains(c.text)) << d.failure.toStdString();
            EXPECT_EQ(d.failure.contains("memory"), c.memory) << d.failure.toStdString();
            EXPECT_TRUE(d.failure.contains("find faces again", Qt::CaseInsensitive)) << d.failure.toStdString();
            // The chain stopped at the failure: the backend after it was
            // asked only in the passes before.
            EXPECT_EQ(failing->calls, pass + 1);
            EXPECT_EQ(after->sizes.size(), std::size_t(pass));
        }
}

TEST(DetectorPhotos, YuNetFindsTheOneFaceOfEveryPortrait) {
    BC_REQUIRE_TEST_DATA(MODEL);
    Detector detector(yunet_only());
    ASSERT_EQ(detector.backends.size(), 1u);
    YuNetBackend backend(test::test_data_file(MODEL), 0.45);
    const char* portraits[] = {"obama.jpg", "obama2.jpg",         "32bit.png",     "obama_small.jpg",
                               "biden.jpg", "alex-lacamoire.png", "astronaut.png", "camera.png"};
    for (const char* name : portraits) {
        SCOPED_TRACE(name);
        if (test::test_data_file(QString("photos/") + name).isEmpty()) continue;
        const Image image = photo(name);
        EXPECT_EQ(backend.detect(to_bgr_mat(fit_within(image, DETECT_MAX_SIDE).image)).size(), 1u)
            << "faces at the largest pass";

        const auto head = detector.detect(image).head;
        ASSERT_TRUE(head);
        EXPECT_EQ(head->source, "yunet");
        EXPECT_GT(head->score, 0.8);
        ASSERT_TRUE(head->has_eyes());
        ASSERT_TRUE(head->box);
        // In full-resolution pixels: the eyes inside the face box, the box
        // inside the picture (give or take the model's margin).
        const Rect& box = *head->box;
        EXPECT_GT(head->cx, box.x);
        EXPECT_LT(head->cx, box.right());
        EXPECT_GT(*head->eye_y, box.y);
        EXPECT_LT(*head->eye_y, box.bottom());
        EXPECT_GT(box.x, -0.1 * box.w);
        EXPECT_LT(box.right(), image.width() + 0.1 * box.w);
        EXPECT_LT(box.bottom(), image.height() + 0.1 * box.h);
        EXPECT_LT(std::fabs(head->roll), 20.0);
    }
}

TEST(DetectorPhotos, NoFaceInPicturesWithoutPeople) {
    BC_REQUIRE_TEST_DATA(MODEL);
    Detector detector(yunet_only());
    for (const char* name : {"coffee.png", "chelsea.png"}) {
        if (test::test_data_file(QString("photos/") + name).isEmpty()) continue;
        EXPECT_FALSE(detector.detect(photo(name)).head) << name;
    }
}

TEST(DetectorPhotos, MainFaceOfGroupPictures) {
    BC_REQUIRE_TEST_DATA(MODEL);
    BC_REQUIRE_TEST_DATA("photos/two_people.jpg");
    BC_REQUIRE_TEST_DATA("photos/2008_002506.jpg");
    Detector detector(yunet_only());

    // Two people of about the same size: the one nearer the middle (person A,
    // on the left) is the portrait's subject.
    const auto pair = detector.detect(photo("two_people.jpg")).head;
    ASSERT_TRUE(pair);
    EXPECT_GT(pair->cx, 230);
    EXPECT_LT(pair->cx, 400);

    // Three young men: the man on the right has the largest head, but the
    // middle face's nearness to the middle of the picture outweighs it.
    YuNetBackend backend(test::test_data_file(MODEL), 0.45);
    const Image three = photo("2008_002506.jpg");
    std::vector<Head> heads = backend.detect(to_bgr_mat(three));
    ASSERT_EQ(heads.size(), 3u);
    std::sort(heads.begin(), heads.end(), [](const Head& a, const Head& b) { return a.cx < b.cx; });
    ASSERT_GT(heads[2].width * heads[2].height, heads[1].width * heads[1].height);
    ASSERT_GT(heads[2].width * heads[2].height, heads[0].width * heads[0].height);
    const auto main = detector.detect(three).head;
    ASSERT_TRUE(main);
    EXPECT_DOUBLE_EQ(main->cx, heads[1].cx);
}

TEST(DetectorPhotos, LargePortraitMeasuredOnTheReductionAndScaledBack) {
    BC_REQUIRE_TEST_DATA(MODEL);
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    Detector detector(yunet_only());
    const Image small = photo("obama.jpg");  // 910 x 1137: detected as it is
    const Image large = resample(small, 2730, 3411);
    const auto a = detector.detect(small).head;
    const auto b = detector.detect(large).head;
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(b->cx, 3 * a->cx, 0.03 * b->width);
    EXPECT_NEAR(*b->eye_y, 3 * *a->eye_y, 0.03 * b->width);
    EXPECT_NEAR(b->width, 3 * a->width, 0.05 * b->width);

    // The same for a picture handed over already reduced.
    const auto c = detector.detect(fit_within(large, DETECT_MAX_SIDE)).head;
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->cx, b->cx, 1e-6);
    EXPECT_NEAR(c->width, b->width, 1e-6);
}

TEST(DetectorPhotos, HaarFindsTheFrontalFace) {
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    const QString dir = haar_cascade_dir();
    ASSERT_FALSE(dir.isEmpty()) << "OpenCV's Haar cascades are missing (Debian package opencv-data)";
    for (const char* f : {"haarcascade_frontalface_default.xml", "haarcascade_frontalface_alt2.xml",
                          "haarcascade_profileface.xml", "haarcascade_eye.xml"})
        EXPECT_TRUE(QFile::exists(dir + "/" + f)) << f;

    CropSettings s;
    s.detector = "haar";
    Detector detector(s);
    const Image image = photo("obama.jpg");
    const auto head = detector.detect(image).head;
    ASSERT_TRUE(head);
    EXPECT_EQ(head->source, "haar-frontal");
    EXPECT_EQ(head->score, 0.5);
    EXPECT_TRUE(head->has_eyes());
    // The face is in the upper middle of the official portrait: the eye line
    // between the reference model's eyes at about (436..553, 205).
    EXPECT_GT(head->cx, 436);
    EXPECT_LT(head->cx, 553);
    EXPECT_NEAR(*head->eye_y, 205, 25);

    // Nothing in a plain picture after all three passes.
    EXPECT_FALSE(detector.detect(Image::filled(1600, 1200, {200, 180, 160, 255}, false)).head);
}

TEST(DetectorHaar, Parameters) {
    const std::pair<double, int> neighbours[] = {{0.65, 4}, {0.5, 4}, {0.3, 6}, {0.9, 2}, {0.0, 7}, {1.0, 2}};
    for (auto [sensitivity, n] : neighbours) EXPECT_EQ(haar_min_neighbours(sensitivity), n) << sensitivity;
    EXPECT_EQ(haar_smallest_face(640, 480), 28);
    EXPECT_EQ(haar_smallest_face(300, 200), 24);
    EXPECT_EQ(haar_smallest_face(1400, 933), 55);
}

// Without OpenCV's cascades the Haar finder is not available, so a chain
// never claims a fallback that would find no face.
TEST(DetectorHaar, UnavailableWithoutItsCascades) {
    const test::ScopedHome home;
    EXPECT_FALSE(HaarBackend(0.5, home.path()).available());
    if (haar_cascade_dir().isEmpty()) GTEST_SKIP() << "OpenCV's Haar cascades are not installed (opencv-data)";
    EXPECT_TRUE(HaarBackend(0.5).available());
    BackendList chain;
    chain.push_back(std::make_unique<HaarBackend>(0.5, home.path()));
    chain.push_back(std::make_unique<HaarBackend>(0.5));
    CropSettings settings;
    const Detector detector(settings, std::move(chain));
    EXPECT_EQ(detector.backend_names(), QStringList{"haar"});
}

TEST(DetectorChain, FallsBackWhenTheModelCannotBeLoaded) {
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    test::ScopedHome home;
    // A custom "model" big enough to pass the size check but not a model: it
    // does not load, so YuNet is left out of the chain from the start (and out
    // of the detection's name), and Haar answers; no picture fails for it.
    const QString junk = home.path() + "/not_a_model.onnx";
    ASSERT_TRUE(test::write_all(junk, QByteArray(250000, 'x')));
    CropSettings s;
    s.model_path = junk;
    EXPECT_FALSE(YuNetBackend(junk).available());
    Detector detector(s);
    EXPECT_EQ(detector.backend_names(), QStringList{"haar"});
    const Detection found = detector.detect(photo("obama.jpg"));
    EXPECT_FALSE(found.failed()) << found.failure.toStdString();
    const auto head = found.head;
    ASSERT_TRUE(head);
    EXPECT_EQ(head->source, "haar-frontal");

    // A model path that does not exist: YuNet is not available at all.
    s.model_path = home.path() + "/missing.onnx";
    Detector without(s);
    ASSERT_EQ(without.backends.size(), 1u);
    EXPECT_EQ(without.backends[0]->name(), "haar");

    // Only YuNet asked for and it cannot load: an empty answer, no error.
    s.model_path = junk;
    s.detector = "yunet";
    EXPECT_FALSE(Detector(s).detect(photo("obama.jpg")).head);
    s.detector = "mediapipe";
    Detector none(s);
    EXPECT_TRUE(none.backends.empty());
    EXPECT_FALSE(none.detect(photo("obama.jpg")).head);
}

TEST(DetectorChain, DetectorsOnSeveralThreadsAgreeWithOne) {
    BC_REQUIRE_TEST_DATA(MODEL);
    const char* names[] = {"obama.jpg", "biden.jpg", "two_people.jpg", "astronaut.png", "camera.png", "coffee.png"};
    std::vector<Image> images;
    for (const char* n : names)
        if (!test::test_data_file(QString("photos/") + n).isEmpty()) images.push_back(photo(n));
    CropSettings s = yunet_only();
    s.detector = "auto";
    std::vector<std::optional<Head>> expected;
    {
        Detector one(s);
        for (const Image& im : images) expected.push_back(one.detect(im).head);
    }
    set_detector_threads(detector_threads_for(4));
    std::vector<std::vector<std::optional<Head>>> got(4);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            Detector mine(s);
            for (int round = 0; round < 2; ++round)
                for (const Image& im : images) got[t].push_back(mine.detect(im).head);
        });
    for (auto& w : workers) w.join();
    set_detector_threads(0);
    for (int t = 0; t < 4; ++t)
        for (size_t i = 0; i < got[t].size(); ++i) EXPECT_EQ(got[t][i], expected[i % images.size()]) << t << " " << i;
}

}  // namespace
}  // namespace bc
