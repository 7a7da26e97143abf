#include "core/faces/detector.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <opencv2/core/utility.hpp>

#include "core/faces/detector_backend.h"
#include "core/faces/detector_haar.h"
#include "core/faces/detector_mediapipe.h"
#include "core/faces/detector_yunet.h"
#include "core/faces/faces_internal.h"
#include "core/faces/head_measure.h"
#include "core/imaging/image_cv.h"

namespace bc {
namespace {

constexpr int MAX_DETECTOR_THREADS = 4;

BackendList drop_unavailable(BackendList chain) {
    BackendList kept;
    for (auto& b : chain)
        if (b && b->available()) kept.push_back(std::move(b));
    return kept;
}

}  // namespace

BackendList build_backends(const CropSettings& settings) {
    const QString which = settings.detector;
    const bool all = which != "yunet" && which != "mediapipe" && which != "haar";
    BackendList chain;
    if (all || which == "yunet")
        chain.push_back(std::make_unique<YuNetBackend>(settings.model_path, settings.min_score));
    if (all || which == "mediapipe") chain.push_back(std::make_unique<MediaPipeBackend>(settings.min_score));
    if (all || which == "haar") chain.push_back(std::make_unique<HaarBackend>(settings.sensitivity));
    return drop_unavailable(std::move(chain));
}

Detector::Detector(const CropSettings& s) : settings(s), backends(build_backends(s)) {}

Detector::Detector(const CropSettings& s, BackendList chain)
    : settings(s), backends(drop_unavailable(std::move(chain))) {}

Detector::~Detector() = default;
Detector::Detector(Detector&&) noexcept = default;
Detector& Detector::operator=(Detector&&) noexcept = default;

QStringList Detector::backend_names() const {
    QStringList names;
    for (const auto& b : backends) names << b->name();
    return names;
}

std::optional<Head> _pick(const std::vector<Head>& heads, double width) {
    std::optional<Head> best;
    double best_key = 0.0;
    for (const Head& h : heads) {
        const double key = h.width * h.height - std::fabs(h.cx - width / 2.0) * h.width * 0.4;
        if (!best || key > best_key) {
            best = h;
            best_key = key;
        }
    }
    return best;
}

std::optional<Head> Detector::detect(const Image& image) {
    FitResult whole;
    whole.image = image;
    whole.scale = 1.0;
    whole.full_width = image.width();
    whole.full_height = image.height();
    return detect(whole);
}

std::optional<Head> Detector::detect(const FitResult& reduced) {
    if (backends.empty() || reduced.image.empty() || !(reduced.scale > 0.0)) return std::nullopt;
    try {
        int last_w = -1, last_h = -1;
        for (const int side : DETECT_PASSES) {
            const FitResult pass = fit_within(reduced.image, side);
            // A picture already small enough gives the same pixels again, and
            // every backend the same answer: no need to ask twice.
            if (pass.image.width() == last_w && pass.image.height() == last_h) continue;
            last_w = pass.image.width();
            last_h = pass.image.height();
            const cv::Mat bgr = to_bgr_mat(pass.image);
            for (auto& backend : backends) {
                std::vector<Head> heads;
                try {
                    heads = backend->detect(bgr);
                } catch (...) {
                    continue;  // a failing backend is skipped for this pass
                }
                if (heads.empty()) continue;
                const std::optional<Head> chosen = _pick(heads, bgr.cols);
                if (!chosen) continue;
                return _rescale(*chosen, 1.0 / (reduced.scale * pass.scale));
            }
        }
    } catch (...) {
        // Reduction or conversion failed (out of memory, a broken picture):
        // no face rather than an error.
    }
    return std::nullopt;
}

void set_detector_threads(int threads) { cv::setNumThreads(threads > 0 ? threads : -1); }

int detector_threads() { return cv::getNumThreads(); }

int detector_threads_for(int workers) {
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // YuNet is a small network: past about four threads one picture gains
    // nothing, and OpenCV's default (every core) is slower than four.
    return std::clamp(cores / std::max(1, workers), 1, MAX_DETECTOR_THREADS);
}

}  // namespace bc
