#pragma once
// Crop files made ahead of the export, while the portrait was still decoded
// for face-finding, so a portrait is decoded once for both steps.
//
// The analysis engine renders a portrait's crop from the pixels it decoded
// to find the face (when their scale is enough for the frame) and keeps the
// encoded file here with the crop fingerprint it was made for; the export's
// renderer takes it instead of decoding the portrait again, if the
// fingerprint of the item as exported is still the same, and writes the
// bytes in one step. Anything else (another frame, another output size, a
// changed file, a crop that was not kept) is rendered as usual.
//
// Bounded: a crop that would take the kept bytes past the bound is not
// kept, and its portrait is decoded again at export. Thread-safe.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QString>

#include "core/base/record_fields.h"
#include "core/crops/crop_export.h"
#include "core/project/project.h"
#include "core/project/settings.h"

namespace bc {

struct DecodedPicture;

class PreparedCrops {
public:
    explicit PreparedCrops(std::size_t max_bytes);

    // Keeps the encoded file made for the portrait at `path` with this
    // fingerprint (crop_fingerprint); false, and nothing kept, when it does
    // not fit within the bound.
    bool keep(const QString& path, const ordered_json& fingerprint, QByteArray bytes);
    // The bytes kept for this portrait if they were made for this very
    // fingerprint; they are given up either way.
    std::optional<QByteArray> take(const QString& path, const ordered_json& fingerprint);

    std::size_t bytes() const;
    std::size_t count() const;

private:
    struct Kept {
        ordered_json fingerprint;
        QByteArray bytes;
    };
    mutable std::mutex mutex_;
    std::map<QString, Kept> kept_;
    std::size_t max_bytes_;
    std::size_t bytes_ = 0;
};

// Renders and keeps the crop of `item`, just analysed from `picture`, when
// the export would render it from pixels at the same scale (a JPEG whose
// frame allows the half-size decode, or one decoded whole) and the file has
// not changed since `before` (crop_fingerprint taken before the decode).
// False when nothing was kept; never throws (the export then renders the
// crop itself and reports any failure).
bool prepare_crop(PreparedCrops& prepared, const CropItem& item, const DecodedPicture& picture,
                  const CropSettings& settings, const ordered_json& before);

// A renderer for ExportOptions::render: writes the crop kept for the item
// as exported, when there is one, else render_crop_file.
std::function<RenderedCrop(const CropItem&, const QString& stem_path, const CropSettings&, bool keep_alpha)>
prepared_renderer(PreparedCrops& prepared);

}  // namespace bc
