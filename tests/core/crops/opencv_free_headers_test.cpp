// The headers the desktop and the command line include for face-finding,
// crop export and best-shot matching bring no OpenCV with them: this file
// does not compile when one of them does. What they declare still works
// without it.
#include "core/crops/analysis_engine.h"
#include "core/faces/best_shot.h"
#include "core/faces/detector.h"

// Every OpenCV header defines these (opencv2/core/cvdef.h, hal/interface.h).
#if defined(CV_VERSION_MAJOR) || defined(CV_8U) || defined(OPENCV_CORE_HPP)
#error "an OpenCV header came with detector.h, analysis_engine.h or best_shot.h"
#endif

#include <utility>

#include <gtest/gtest.h>

#include "core/faces/model_files.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

const char* const MODEL = "models/face_detection_yunet_2023mar.onnx";

TEST(OpenCvFreeHeaders, DetectorNamesItsBackendsInChainOrder) {
    test::ScopedHome home;
    // Default settings: YuNet when its model is ready here, then Haar, which
    // needs no model; MediaPipe is not in this build.
    const Detector defaults;
    const QStringList expected = yunet_ready() ? QStringList{"yunet", "haar"} : QStringList{"haar"};
    EXPECT_EQ(defaults.backend_names(), expected);

    struct Case {
        const char* detector;
        QStringList names;
    };
    const Case cases[] = {{"haar", {"haar"}}, {"mediapipe", {}}};
    for (const Case& c : cases) {
        CropSettings s;
        s.detector = c.detector;
        EXPECT_EQ(Detector(s).backend_names(), c.names) << c.detector;
    }

    // A detector moved into another keeps its chain.
    CropSettings haar_only;
    haar_only.detector = "haar";
    Detector haar(haar_only);
    Detector moved = std::move(haar);
    EXPECT_EQ(moved.backend_names(), QStringList{"haar"});
    CropSettings mediapipe_only;
    mediapipe_only.detector = "mediapipe";
    Detector assigned(mediapipe_only);
    ASSERT_TRUE(assigned.backend_names().isEmpty());
    assigned = std::move(moved);
    EXPECT_EQ(assigned.backend_names(), QStringList{"haar"});
}

TEST(OpenCvFreeHeaders, DetectorWithTheTestModelRunsTheWholeChain) {
    BC_REQUIRE_TEST_DATA(MODEL);
    CropSettings s;
    s.model_path = test::test_data_file(MODEL);
    EXPECT_EQ(Detector(s).backend_names(), (QStringList{"yunet", "haar"}));
    s.detector = "yunet";
    EXPECT_EQ(Detector(s).backend_names(), QStringList{"yunet"});
}

}  // namespace
}  // namespace bc
