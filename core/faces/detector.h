#pragma once
// Finding the one face a portrait is about. A Detector holds the chain of
// backends built from the crop settings (yunet, mediapipe, haar, the ones
// available on this machine) and tries them on reductions of the picture,
// 1400, then 960, then 640 pixels on the longer side, until one finds a face.
//
// Built once per worker thread for a whole run, so each model loads once per
// thread; a Detector and its backends are used by one thread at a time.
// Detection never throws: a failing backend is skipped, and a picture in
// which nothing finds a face gives no head.
//
// Free of OpenCV: the backends (core/faces/detector_backend.h) are only
// declared here, so the desktop and the command line that include this header
// (or core/crops/analysis_engine.h) need no OpenCV headers.
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <QStringList>

#include "core/imaging/image.h"
#include "core/project/project.h"
#include "core/project/settings.h"

namespace bc {

class DetectorBackend;

inline constexpr int DETECT_MAX_SIDE = 1400;
// The longer side of each detection pass, in order.
inline constexpr std::array<int, 3> DETECT_PASSES{DETECT_MAX_SIDE, 960, 640};

using BackendList = std::vector<std::unique_ptr<DetectorBackend>>;

// The chain for settings.detector ("auto" or an unknown value: yunet,
// mediapipe, haar; "yunet", "mediapipe" or "haar": that one alone), with the
// backends that are not available dropped. YuNet gets model_path and
// min_score, MediaPipe min_score, Haar sensitivity.
BackendList build_backends(const CropSettings& settings);

class Detector {
public:
    explicit Detector(const CropSettings& settings = {});
    // A detector over a given chain (unavailable backends are dropped).
    Detector(const CropSettings& settings, BackendList chain);
    ~Detector();
    Detector(Detector&&) noexcept;
    Detector& operator=(Detector&&) noexcept;

    // The names of the available backends, in chain order ("yunet", "haar").
    QStringList backend_names() const;

    // The chosen head in pixels of image (the full-resolution upright
    // picture), or none.
    std::optional<Head> detect(const Image& image);
    // The same for a picture already reduced from the full-resolution one
    // (fit_within or open_upright_reduced): the head comes back in pixels of
    // the full picture, by dividing by reduced.scale.
    std::optional<Head> detect(const FitResult& reduced);

    CropSettings settings;
    BackendList backends;  // available, in chain order
};

// OpenCV's own worker threads (cv::setNumThreads), one setting for the whole
// process, shared by every detector. The analysis engine calls it before a
// run with detector_threads_for(workers), so that workers x threads stays
// near the number of cores instead of every worker fanning out over all of
// them (OpenCV's default, measurably slower: bench_detector). 0 or less
// restores OpenCV's default.
void set_detector_threads(int threads);
int detector_threads();
// cores / workers, at least 1 and at most 4.
int detector_threads_for(int workers);

}  // namespace bc
