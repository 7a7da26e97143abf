#pragma once
// The name-check proof: one PDF page per sheet, drawn by the program itself
// from the same class job records that go to Photoshop, so every portrait
// sits where Photoshop will put it, with the person's name under it. A quick
// raster proof for the school office, not a copy of the composite: no
// background, logo, frame or caption styling.
//
// Reads of each record only "canvas" ("w", "h"), "title" ("text"), "class",
// "include_in_proof" and, of each portrait, "rect", "file" and "name".
// Drawing text needs a QGuiApplication (the desktop program and the command
// line both have one).
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "core/imaging/image.h"

namespace bc {

inline constexpr int PROOF_MAX_EDGE = 1400;   // pages are reduced to this, never enlarged
inline constexpr int PROOF_RESOLUTION = 120;  // pixels per inch stored in the PDF
inline constexpr int PROOF_MIN_CANVAS = 8;    // a narrower or lower canvas gives no page
inline constexpr int PROOF_TITLE_CHARS = 80;
inline constexpr int PROOF_NAME_CHARS = 32;
inline constexpr std::array<std::uint8_t, 4> PROOF_PAGE_COLOUR{26, 26, 26, 255};
inline constexpr std::array<std::uint8_t, 4> PROOF_PLACEHOLDER_COLOUR{70, 70, 70, 255};
inline constexpr std::array<std::uint8_t, 4> PROOF_TEXT_COLOUR{255, 255, 255, 255};

// One page as an RGB raster, or none when the record has no usable canvas
// (missing, not numbers, or a side below 8). The page is the canvas reduced
// so that neither side exceeds max_edge; portraits are pasted from their crop
// files (a grey box when the file is missing or unreadable) with the name
// under each and the title at the top left.
std::optional<Image> render_proof_page(const nlohmann::ordered_json& job, int max_edge = PROOF_MAX_EDGE);

// Writes one page per record whose "include_in_proof" is true or missing, in
// order, each the page raster at 120 pixels per inch, and returns path. When
// no page could be drawn nothing is written (an existing file stays) and none
// is returned. Creates the folder of path. The file is replaced in one step.
// Throws BrindlecastError with the operator's text when the folder cannot be
// made or the file cannot be written, or when no QGuiApplication exists.
// The crops are decoded and reduced on `threads` threads (0 or less: every
// core) a few pages ahead of the page being drawn; the pages are painted and
// written on the calling thread, the same whatever the number of threads.
std::optional<QString> write_proof_pdf(const std::vector<nlohmann::ordered_json>& jobs, const QString& path,
                                       int max_edge = PROOF_MAX_EDGE, int threads = 0);

}  // namespace bc
