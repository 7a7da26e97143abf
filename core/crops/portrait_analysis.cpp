#include "core/crops/portrait_analysis.h"

#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "core/base/errors.h"
#include "core/crops/crop_geometry.h"
#include "core/faces/detector.h"
#include "core/imaging/decoded_picture.h"
#include "core/imaging/image.h"

namespace bc {
namespace {

// A head compute_crop can frame: finite, with a width and height above 0.
bool usable(const Head& head) {
    return std::isfinite(head.cx) && std::isfinite(head.top) && std::isfinite(head.width) &&
           std::isfinite(head.height) && head.width > 0.0 && head.height > 0.0;
}

}  // namespace

std::optional<Head> found_head(const Detection& detection) {
    if (detection.failed()) throw DetectionError(detection.failure);
    return detection.head;
}

FrameSize frame_size_of(const CropItem& item) {
    if (item.img_w > 0 && item.img_h > 0) return {double(item.img_w), double(item.img_h)};
    return {double(UNREAD_IMAGE_W), double(UNREAD_IMAGE_H)};
}

AnalysedFrame analysed_frame(const CropItem& analysed) {
    AnalysedFrame frame;
    frame.img_w = analysed.img_w;
    frame.img_h = analysed.img_h;
    frame.rect = analysed.rect;
    frame.head = analysed.head;
    frame.analysed = analysed.analysed;
    return frame;
}

void take_frame(CropItem& item, const AnalysedFrame& frame) {
    item.img_w = frame.img_w;
    item.img_h = frame.img_h;
    item.rect = frame.rect;
    item.head = frame.head;
    item.analysed = frame.analysed;
}

void CropItem::analyse(const AppSettings& settings, Detector* detector) { analyse(settings, detector, nullptr); }

void CropItem::analyse(const AppSettings& settings, Detector* detector, DecodedPicture* keep) {
    analyse(
        settings,
        [&](const FitResult& reduced) {
            std::unique_ptr<Detector> own;
            if (!detector) {
                own = std::make_unique<Detector>(settings.crop);
                detector = own.get();
            }
            return found_head(detector->detect(reduced));
        },
        keep);
}

void CropItem::analyse(const AppSettings& settings, const HeadFinder& find_head, DecodedPicture* keep) {
    const CropSettings& crop = settings.crop;
    if (keep) *keep = DecodedPicture{};

    // 1. Open: decoded once, reduced to the first detection size, with the
    // full upright size.
    FitResult reduced;
    try {
        DecodedPicture decoded = decode_picture(path, DETECT_MAX_SIDE);
        reduced = reduced_whole(decoded, DETECT_MAX_SIDE);
        if (keep) *keep = std::move(decoded);
    } catch (...) {
        img_w = 0;
        img_h = 0;
        head = fallback_head(UNREAD_IMAGE_W, UNREAD_IMAGE_H);
        rect = compute_crop(*head, UNREAD_IMAGE_W, UNREAD_IMAGE_H, crop);
        analysed = true;
        throw;
    }

    // 2. The upright size of the full picture, which the frame belongs to.
    img_w = reduced.full_width;
    img_h = reduced.full_height;

    // 3. Detect on the reduced pixels; the head comes back in full-size pixels.
    std::optional<Head> detected;
    try {
        detected = find_head(reduced);
    } catch (...) {
        head = fallback_head(img_w, img_h);
        rect = compute_crop(*head, img_w, img_h, crop);
        analysed = true;
        throw;
    }

    // 4. The detected head, or the centred guess when no face was found.
    head = detected && usable(*detected) ? *detected : fallback_head(img_w, img_h);
    rect = compute_crop(*head, img_w, img_h, crop);
    analysed = true;
}

void CropItem::recompute(const AppSettings& settings) {
    if (!analysed || !head) return;
    // An unread portrait (0 x 0) keeps being framed on the notional picture
    // its guessed head belongs to, not on an empty one.
    const FrameSize size = frame_size_of(*this);
    rect = compute_crop(*head, size.width, size.height, settings.crop);
}

void CropItem::reset(const AppSettings& settings) {
    manual = false;
    recompute(settings);
}

}  // namespace bc
