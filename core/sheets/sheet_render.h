#pragma once
// The native composite renderer: one class job record becomes the finished
// composite the composing script builds in Photoshop, from the same record
// and by the same rules, so a job can be finished on any computer.
//
// What a sheet holds, bottom to top, as the script stacks its layers: a white
// document of the record's canvas at its resolution; the background placed
// by its fit rules; per portrait its frame ring (corner radius, colour) and
// the crop, resampled (Lanczos) onto the record's rectangle and clipped to
// the corner radius; the captions; the logo; the title. Every image's
// visible pixels go to the rectangle with each edge on the whole pixel
// nearest the record's edge, exactly as the script snaps them (so no edge is
// more than half a pixel off and none is rounded twice). Text goes through
// Qt's font engine with the record's typeface found by family and style; a
// family that is not installed falls back to the system's font with a
// warning, as the script falls back to Photoshop's.
//
// Outputs of one sheet: the JPEG at the record's "jpg" path (Photoshop's
// quality scale 0 to 12), a PNG beside it when asked, and a print PDF at the
// "psd" path's stem (the pictures as one lossless image at the canvas's
// resolution, vector text, the page at the canvas's exact physical size,
// PDF/A-1b with an sRGB output intent; see sheet_pdf.cpp). JPEG and PNG
// carry an sRGB ICC profile and the record's resolution.
//
// A sheet fails as a whole, like a class in the script: a crop, background or
// logo that cannot be read, or an unusable canvas, throws BrindlecastError
// with the operator's text and nothing of that sheet is written (its files are
// written under temporary names and take their places only once all of them
// are). Everything here is safe on any thread and reads no settings; drawing
// text needs a QGuiApplication (the desktop program and the command line have
// one).
//
// Memory: a sheet holds its page and one picture at a time (opened,
// resampled a band of rows at a time, drawn, let go), under a lease on the
// picture memory budget (core/base/memory_budget.h) for the page, its largest
// picture and its outputs; sheets wait for each other's leases, and one that
// needs more than the whole budget runs alone. A canvas whose page alone
// needs more than the budget, or whose page is larger than a PDF page can be,
// is refused.
//
// The desktop's build flow ("Render here" beside "Build in Photoshop") calls
// render_sheets from its export worker with the records it has built,
// reporting through progress and stopping through stop; the command line
// (brindlecast-batch build --render, brindlecast-batch render) does the same.
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "core/imaging/image.h"

namespace bc {

// The canvases and resolutions a sheet may have: a side of at most
// MAX_CANVAS_SIDE pixels, MIN_DPI to MAX_DPI dots per inch, and a page of at
// most MAX_PAGE_POINTS (200 inches) a side, the largest page a PDF can hold.
inline constexpr double MAX_CANVAS_SIDE = 60000;
inline constexpr double MIN_DPI = 1;
inline constexpr double MAX_DPI = 10000;
inline constexpr double MAX_PAGE_POINTS = 14400;

// A Photoshop JPEG quality (0 to 12) as the encoder's 1 to 100: 12 is 100,
// each step down 4 to 5 less, 0 is 50.
int jpeg_quality_from_photoshop(int quality);

// One sheet drawn in memory.
struct RenderedSheet {
    QString sheet;  // the record's "class", or "Class N"
    Image image;    // 8-bit RGB at the canvas size
    int dpi = 300;
    QStringList warnings;  // fonts that fell back, colours that were not #rrggbb, ...
    // Where everything went, in canvas pixels: "images" [{"what", "edges":
    // [left, top, right, bottom]}] (background, portraits, logo, as placed),
    // "texts" [{"what", "text", "x", "baseline", "size", "justification",
    // "family", "style"}].
    nlohmann::ordered_json placements;
};

// The raster of one record. index numbers the sheet when it has no name.
// Throws BrindlecastError (the sheet named) when it cannot be drawn.
RenderedSheet render_sheet(const nlohmann::ordered_json& record, int index = 0);

struct SheetOutputs {
    bool jpeg = true;      // at "jpg" when it is not empty
    bool png = false;      // at the stem of "jpg" (else of "psd") + ".png"
    bool pdf = true;       // at the stem of "psd" + ".pdf" when "psd" is not empty
    int jpg_quality = 12;  // Photoshop's scale, 0 to 12
};

struct SheetRenderResult {
    QString sheet;
    bool ok = false;
    QString error;  // the operator's text when not ok
    QStringList warnings;
    QStringList files;  // written, in order
    nlohmann::ordered_json placements;
};

// Draws one record and writes its files (folders created, all of them
// replaced together once all are written). Never throws: a failure is in the
// result, and a sheet that fails writes nothing. A record that names no
// output path gives a warning.
SheetRenderResult render_sheet_files(const nlohmann::ordered_json& record, const SheetOutputs& outputs, int index = 0);
// The same, asking stopped before each picture is placed: nullopt, and
// nothing written, once it answers true.
std::optional<SheetRenderResult> render_sheet_files(const nlohmann::ordered_json& record, const SheetOutputs& outputs,
                                                    int index, const std::function<bool()>& stopped);

// Every record, threads workers at once (0: every core), each drawing one
// sheet at a time. Sheets that may not be written as their records stand
// (refused_targets, core/sheets/sheet_targets.h) fail with that message.
// progress, when given, is called once per sheet as it finishes, from the
// worker that drew it (done counts finished sheets). stop, when set, ends the
// run before the next picture is placed; sheets not finished are left out of
// the results and write nothing. Results are in record order.
std::vector<SheetRenderResult> render_sheets(
    const std::vector<nlohmann::ordered_json>& records, const SheetOutputs& outputs, int threads = 0,
    const std::function<void(const SheetRenderResult& result, int done, int total)>& progress = {},
    const std::atomic<bool>* stop = nullptr);

}  // namespace bc
