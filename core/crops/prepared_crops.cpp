/*
 * Keeps finished JPEG crops in memory so that an export can write them out instead of decoding and
 * rendering again. prepare_crop renders from a picture that is already decoded and stores the
 * bytes through keep, under the item's path and with a fingerprint. The function from
 * prepared_renderer later asks take for them and falls back to render_crop_file when there is no
 * match. One mutex guards the map and its byte total, and an entry is handed out at most once.
 */
#include "core/crops/prepared_crops.h"

#include <algorithm>
#include <utility>

#include "core/imaging/crop_render.h"
#include "core/imaging/decoded_picture.h"
#include "core/imaging/image.h"

namespace bc {

PreparedCrops::PreparedCrops(std::size_t max_bytes) : max_bytes_(max_bytes) {}

// A replaced entry's size is given back before the limit is tested: with a limit of 100, 90 in use
// and an old entry of 30, a new one of 35 fits at 95. A refusal leaves the old entry and the total
// untouched.
bool PreparedCrops::keep(const QString& path, const ordered_json& fingerprint, QByteArray bytes) {
    std::lock_guard lock(mutex_);
    const auto old = kept_.find(path);
    const std::size_t replaced = old == kept_.end() ? 0 : std::size_t(old->second.bytes.size());
    const std::size_t after = bytes_ - replaced + std::size_t(bytes.size());
    if (after > max_bytes_) return false;
    bytes_ = after;
    kept_[path] = Kept{fingerprint, std::move(bytes)};
    return true;
}

std::optional<QByteArray> PreparedCrops::take(const QString& path, const ordered_json& fingerprint) {
    std::lock_guard lock(mutex_);
    const auto found = kept_.find(path);
    if (found == kept_.end()) return std::nullopt;
    Kept kept = std::move(found->second);
    // Erased before the fingerprint is compared, so an outdated entry also frees its share of the
    // limit. The contents are moved out first because erasing invalidates the iterator.
    kept_.erase(found);
    bytes_ -= std::size_t(kept.bytes.size());
    if (kept.fingerprint != fingerprint) return std::nullopt;
    return std::move(kept.bytes);
}

std::size_t PreparedCrops::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t PreparedCrops::count() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
}

// Returning false only means that nothing was stored; the export then renders this item itself.
bool prepare_crop(PreparedCrops& prepared, const CropItem& item, const DecodedPicture& picture,
                  const CropSettings& settings, const ordered_json& before) {
    if (!picture.jpeg || picture.stored.empty() || !item.analysed || item.manual) return false;
    // The decode must be the one the export would make for this frame; the
    // export also maps the frame onto the file's own size, so both must agree.
    const ImageSize upright = picture.upright();
    if (item.img_w != upright.width || item.img_h != upright.height) return false;
    const int out_w = settings.out_width();
    const int out_h = settings.out_height;
    // A decode at another shrink would give different pixels from those the export makes for this
    // frame.
    if (picture.shrink != crop_decode_shrink(item.rect, out_w, out_h)) return false;
    // A frame far beyond the picture is built at a reduced scale from a full
    // decode (render_crop's bound): leave it to the export.
    if (item.rect.w > 1.5 * std::max(out_w, upright.width) || item.rect.h > 1.5 * std::max(out_h, upright.height))
        return false;
    // For example, a width of 4001 at shrink 2 can never match, since twice a whole number is
    // even.
    if (picture.stored.width() * picture.shrink != picture.stored_width ||
        picture.stored.height() * picture.shrink != picture.stored_height)
        return false;  // an odd size: the shrunk grid does not tile the picture exactly
    try {
        const ordered_json fingerprint = crop_fingerprint(item, settings, false);
        // A changed modification time means the file was altered after `before` was taken, so the
        // decoded pixels may not belong to the new fingerprint.
        if (fingerprint.value("mtime_ns", ordered_json()) != before.value("mtime_ns", ordered_json())) return false;
        const Image crop =
            render_crop_stored(picture.stored, picture.shrink, picture.orientation, item.rect, out_w, out_h, false);
        return prepared.keep(item.path, fingerprint, encode_jpeg(crop, settings.jpeg_quality));
    } catch (...) {
        // Failures in fingerprinting, rendering or encoding end here and count as not prepared.
        return false;
    }
}

std::function<RenderedCrop(const CropItem&, const QString&, const CropSettings&, bool)> prepared_renderer(
    PreparedCrops& prepared) {
    // The store is captured by reference and must outlive the returned function.
    return [&prepared](const CropItem& item, const QString& stem_path, const CropSettings& settings, bool keep_alpha) {
        // The fingerprint is built with the same arguments as in prepare_crop; otherwise equal
        // crops would not match.
        if (std::optional<QByteArray> bytes = prepared.take(item.path, crop_fingerprint(item, settings, false))) {
            RenderedCrop out;
            out.path = stem_path + ".jpg";
            save_encoded(*bytes, out.path);
            return out;
        }
        return render_crop_file(item, stem_path, settings, keep_alpha);
    };
}

}  // namespace bc
