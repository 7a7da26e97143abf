#pragma once
// Finding the one face a portrait is about. A Detector holds the chain of
// backends built from the crop settings (yunet, mediapipe, haar, the ones
// available on this machine) and tries them on reductions of the picture,
// 1400, then 960, then 640 pixels on the longer side, until one finds a face.
//
// When YuNet leads the chain it first finds the face on the 640-pixel
// reduction only, then measures it again at the 1400-pixel scale on the
// face's neighbourhood alone (a window whose origin sits on YuNet's 32-pixel
// grid, so the network sees those pixels as in a pass over the whole
// picture): the same head as the 1400 pass at a fraction of its time and
// memory. Whenever either step finds nothing, the whole chain above runs, so
// no face is lost.
//
// Built once per worker thread for a whole run, so each model loads once per
// thread; a Detector and its backends are used by one thread at a time.
// Detection never throws. It says which of three things happened: a face was
// found; every pass ran and found none ("no face", the centred guess); or a
// step failed (memory ran out, OpenCV or the model failed), so nothing is
// known about the picture. A failure ends the detection at once: a face
// another backend or a smaller pass might then find is not the answer of
// the whole chain, and must not be remembered as if it were.
//
// Free of OpenCV: the backends (core/faces/detector_backend.h) are only
// declared here, so the desktop and the command line that include this header
// (or core/crops/analysis_engine.h) need no OpenCV headers.
#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include <QStringList>

#include "core/base/errors.h"
#include "core/imaging/image.h"
#include "core/project/project.h"
#include "core/project/settings.h"

namespace bc {

class DetectorBackend;

inline constexpr int DETECT_MAX_SIDE = 1400;
// The longer side of each detection pass, in order.
inline constexpr std::array<int, 3> DETECT_PASSES{DETECT_MAX_SIDE, 960, 640};
// The two-step YuNet detection: the locating pass's longer side; the
// neighbourhood measured at DETECT_MAX_SIDE, the located face box grown by
// REFINE_MARGIN face sizes (its longer side) on every side, at least
// REFINE_MIN_SIDE pixels each way, its origin a multiple of REFINE_ALIGN
// pixels of the DETECT_MAX_SIDE picture (YuNet's coarsest stride).
inline constexpr int LOCATE_SIDE = 640;
inline constexpr double REFINE_MARGIN = 0.35;
inline constexpr int REFINE_MIN_SIDE = 512;
inline constexpr int REFINE_ALIGN = 32;

using BackendList = std::vector<std::unique_ptr<DetectorBackend>>;

// What one detection gave: the chosen head, or none; failure is set (the
// operator's text, a clause after the portrait's name) when the detection
// could not be completed, and then no head is given.
struct Detection {
    std::optional<Head> head;
    QString failure;
    bool failed() const { return !failure.isEmpty(); }
};

// A detection that failed, thrown by portrait analysis so that the portrait
// is reported with this text and is not remembered as having no face.
class DetectionError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};

// The operator's text of a failure during detection: out of memory
// (std::bad_alloc, OpenCV's "insufficient memory"), an OpenCV error, or a
// model or backend error, each with what to do.
QString detection_failure_text(std::exception_ptr error);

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
    // picture), or none, or the failure.
    Detection detect(const Image& image);
    // The same for a picture already reduced from the full-resolution one
    // (fit_within or open_upright_reduced): the head comes back in pixels of
    // the full picture, by dividing by reduced.scale. Two steps when YuNet
    // leads the chain (see above), else detect_by_passes.
    Detection detect(const FitResult& reduced);
    // Every backend on the whole picture at each size of DETECT_PASSES in
    // turn, until one finds a face: what detect falls back on.
    Detection detect_by_passes(const FitResult& reduced);

    CropSettings settings;
    BackendList backends;  // available, in chain order
    // Growth of the neighbourhood measured again, in face sizes per side.
    double refine_margin = REFINE_MARGIN;
    // The least side of that neighbourhood, pixels of the 1400-pixel picture.
    int refine_min_side = REFINE_MIN_SIDE;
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
