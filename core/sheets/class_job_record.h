#pragma once
// The class job record: everything the composing script in Photoshop needs
// to build and save one class's composite, and the input of the name-check
// proof. It is a wire format: keys, nesting, units and presence rules bind
// the program and the script alike.
//
// All lengths are canvas pixels (origin top-left, y down) unless a key says
// percent. Rectangles are [x, y, width, height]. Lengths noted "2 dp" are
// rounded to the hundredth (halves to even).
//
// Keys, in the order written:
//   "class"            the class name (the sheet name)
//   "background"       the class's own background, else the shared one; "" for none
//   "canvas"           {"w", "h", "dpi"} integers; dpi 300 when the artboard has none
//   "aspect"           crop aspect, portrait width / height
//   "portraits"        one per placed portrait, in sheet order:
//                        "file", "rect" (2 dp), "name", "role", "font", "fonts",
//                        "label_rect" (2 dp; only for a shown, usable caption),
//                        "label_size" (2 dp; with "label_rect": the caption's
//                        text size, caption_size_px of the printed name)
//   "grid"             {"cols", "rows", "gutter", "margin", "reserve_top",
//                       "reserve_bottom", "staff_place", "staff_scale"}
//   "frame"            {"enabled", "width", "radius", "color"}
//   "psd", "jpg"       full paths of the files to save; "" when that output is off
//   "layout_kind"      "class" or "team", the layout actually used
//   "include_in_proof" boolean
//   "bg_place"         only with a background: {"fit", "rect" (2 dp), "image_w",
//                      "image_h" (2 dp), "width_pct", "anchor", "offset_x_pct",
//                      "offset_y_pct", "margin_pct"}
//   "title"            only when the title is on and its pattern is not blank:
//                      {"text", "x", "y", "size" (2 dp), "font", "fonts", "color",
//                       "justification"}
//   "logo"             only when a logo is on and has a path: {"file", "rect" (2 dp),
//                      "width_pct", "aspect" (6 dp), "anchor", "offset_x_pct",
//                      "offset_y_pct", "margin_pct"}
//   "labels"           only when learner or staff captions are on: {"size" (2 dp),
//                      "font", "fonts", "staff_font", "staff_fonts", "color",
//                      "position", "align", "justification"}
// Colours are "#rrggbb".
#include <optional>

#include <QSizeF>
#include <QString>
#include <QStringList>

#include "core/base/record_fields.h"
#include "core/project/settings.h"

namespace bc {

struct ClassJob;

// One class's job record. job's included portraits are the sheet, in order;
// crop_files are their exported crops in the same order (extra files get no
// entry). canvas is the artboard size in pixels. logo_aspect is the logo
// image's width / height as it will be placed; background_size the background
// image's pixel size when known (1 x 1 otherwise). layout_kind absent means
// the layout settings' sheet_mode; output_stem absent means the class name
// made safe for a file name. The layout is layout_sheet() of sheet_inputs(),
// the very call the preview makes.
ordered_json build_class_job(const ClassJob& job, const QStringList& crop_files, const PixelSize& canvas,
                             const AppSettings& settings, double logo_aspect = 1.0,
                             std::optional<QSizeF> background_size = std::nullopt,
                             std::optional<QString> layout_kind = std::nullopt,
                             std::optional<QString> output_stem = std::nullopt, bool include_in_proof = true);

// Empty when every crop of the record still has the size the record gives it
// ("file_size", written by build_class_job; a portrait without one, or whose
// crop is missing, is left to the reader); otherwise the operator's message
// naming the sheet and the first crop that was replaced since the record was
// made (perhaps by another run's crop of another child under the same name).
QString changed_record_crops(const ordered_json& record);

}  // namespace bc
