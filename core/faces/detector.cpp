#include "core/faces/detector.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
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
// A located face is measured again when its pick key is at least this share
// of the chosen face's.
constexpr double CONTENDER_KEY = 0.6;
// The finely measured face must overlap the located one at least this much
// (intersection over union) to count as the same face.
constexpr double MIN_REFINE_OVERLAP = 0.3;

const QString OUT_OF_MEMORY = QStringLiteral(
    "there was not enough free memory to look for the face, so it is not known whether the picture has one (it is "
    "framed on a centred guess for now). Close other programs and find faces again; this portrait is analysed "
    "again then.");

Detection failed(std::exception_ptr error) {
    Detection d;
    d.failure = detection_failure_text(error);
    return d;
}

BackendList drop_unavailable(BackendList chain) {
    BackendList kept;
    for (auto& b : chain)
        if (b && b->available()) kept.push_back(std::move(b));
    return kept;
}

}  // namespace

QString detection_failure_text(std::exception_ptr error) {
    const QString again = QStringLiteral(" Find faces again; if this picture fails again, report it with the picture.");
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return OUT_OF_MEMORY;
    } catch (const cv::Exception& e) {
        if (e.code == cv::Error::StsNoMem || says_out_of_memory(e.err)) return OUT_OF_MEMORY;
        return QString("face-finding failed in OpenCV (%1).").arg(QString::fromStdString(e.err).trimmed()) + again;
    } catch (const BrindlecastError& e) {
        // A model that failed mid-run, or gave outputs it should not.
        return QString("the face detector failed: %1").arg(e.message()) + again;
    } catch (const std::exception& e) {
        if (says_out_of_memory(e.what())) return OUT_OF_MEMORY;
        // The first line: libvips repeats its message once per operation.
        const QString said = QString::fromLocal8Bit(e.what()).section('\n', 0, 0).trimmed();
        return QString("face-finding failed (%1).").arg(said) + again;
    } catch (...) {
        return QStringLiteral("face-finding failed.") + again;
    }
}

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

Detection Detector::detect(const Image& image) {
    FitResult whole;
    whole.image = image;
    whole.scale = 1.0;
    whole.full_width = image.width();
    whole.full_height = image.height();
    return detect(whole);
}

double _overlap(const Rect& a, const Rect& b) {
    if (!(a.w > 0.0 && a.h > 0.0 && b.w > 0.0 && b.h > 0.0)) return 0.0;
    const double iw = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const double ih = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    if (!(iw > 0.0 && ih > 0.0)) return 0.0;
    const double inter = iw * ih;
    return inter / (a.w * a.h + b.w * b.h - inter);
}

cv::Rect _refine_window(const Rect& box, int width, int height, double margin, int min_side, int align) {
    align = std::max(1, align);
    const double grow = margin * std::max(box.w, box.h);
    // One axis: the span grown and widened, then put on the grid.
    auto span = [&](double from, double length, int limit, int* start, int* size) {
        double lo = from - grow;
        double hi = from + length + grow;
        if (hi - lo < min_side) {
            const double mid = (lo + hi) / 2.0;
            lo = mid - min_side / 2.0;
            hi = mid + min_side / 2.0;
        }
        // A window running off one edge moves back in, keeping its size.
        if (lo < 0.0) hi -= lo, lo = 0.0;
        if (hi > limit) lo -= hi - limit, hi = limit;
        const int a =
            std::clamp(static_cast<int>(std::floor(std::max(0.0, lo) / align)) * align, 0, std::max(0, limit - 1));
        const double want = std::min(static_cast<double>(limit), std::max(hi, a + 1.0)) - a;
        const int rounded = static_cast<int>(std::ceil(want / align)) * align;
        *start = a;
        *size = std::clamp(rounded, 1, limit - a);
    };
    int x = 0, y = 0, w = 0, h = 0;
    span(box.x, box.w, width, &x, &w);
    span(box.y, box.h, height, &y, &h);
    return {x, y, w, h};
}

Detection Detector::detect(const FitResult& reduced) {
    if (backends.empty() || reduced.image.empty() || !(reduced.scale > 0.0)) return {};
    auto* yunet = dynamic_cast<YuNetBackend*>(backends.front().get());
    if (!yunet) return detect_by_passes(reduced);
    try {
        // 1. Locate: YuNet on the whole picture at LOCATE_SIDE.
        const FitResult fine = fit_within(reduced.image, DETECT_MAX_SIDE);
        const FitResult coarse = fit_within(reduced.image, LOCATE_SIDE);
        const std::vector<Head> located = yunet->detect(to_bgr_mat(coarse.image));
        const std::optional<Head> chosen = _pick(located, coarse.image.width());
        if (!chosen) return detect_by_passes(reduced);
        // A picture no larger than LOCATE_SIDE: that pass was the fine one.
        if (coarse.image.width() == fine.image.width() && coarse.image.height() == fine.image.height())
            return {_rescale(*chosen, 1.0 / (reduced.scale * fine.scale))};

        // Faces whose claim to be the subject comes near the chosen one's are
        // measured too, so that the choice is made among the finely measured
        // heads as the whole-picture pass makes it.
        const double to_fine = fine.scale / coarse.scale;
        auto key = [](const Head& h, double width) {
            return h.width * h.height - std::fabs(h.cx - width / 2.0) * h.width * 0.4;
        };
        const double best_key = key(*chosen, coarse.image.width());
        std::vector<Head> contenders{*chosen};
        for (const Head& h : located)
            if (best_key > 0.0 && !(h == *chosen) && key(h, coarse.image.width()) >= CONTENDER_KEY * best_key)
                contenders.push_back(h);

        // 2. Measure each at the DETECT_MAX_SIDE scale on its neighbourhood.
        const cv::Mat bgr = to_bgr_mat(fine.image);
        std::vector<Head> measured;
        for (const Head& rough : contenders) {
            const Head on_fine = _rescale(rough, to_fine);
            if (!on_fine.box) return detect_by_passes(reduced);
            const cv::Rect window =
                _refine_window(*on_fine.box, bgr.cols, bgr.rows, refine_margin, refine_min_side, REFINE_ALIGN);
            const std::vector<Head> heads = yunet->detect(bgr(window).clone());
            std::optional<Head> best;
            double best_overlap = MIN_REFINE_OVERLAP;
            for (const Head& h : heads) {
                if (!h.box) continue;
                const Head placed = _shift(h, window.x, window.y);
                const double o = _overlap(*placed.box, *on_fine.box);
                if (o > best_overlap) {
                    best = placed;
                    best_overlap = o;
                }
            }
            if (!best) return detect_by_passes(reduced);
            measured.push_back(*best);
        }
        const std::optional<Head> head = _pick(measured, bgr.cols);
        if (!head) return detect_by_passes(reduced);
        return {_rescale(*head, 1.0 / (reduced.scale * fine.scale))};
    } catch (...) {
        // Out of memory, an OpenCV or model error, in a reduction, a
        // conversion or the network: the picture is not known to lack a face.
        return failed(std::current_exception());
    }
}

Detection Detector::detect_by_passes(const FitResult& reduced) {
    if (backends.empty() || reduced.image.empty() || !(reduced.scale > 0.0)) return {};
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
                const std::optional<Head> chosen = _pick(backend->detect(bgr), bgr.cols);
                if (!chosen) continue;
                return {_rescale(*chosen, 1.0 / (reduced.scale * pass.scale))};
            }
        }
    } catch (...) {
        // As above: a backend, a reduction or a conversion failed.
        return failed(std::current_exception());
    }
    return {};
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
