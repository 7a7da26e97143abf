#pragma once
// Portrait analysis: how a CropItem gets its head and its automatic crop.
// CropItem::analyse, recompute and reset (declared in core/project/project.h) are
// defined in portrait_analysis.cpp.
//
// analyse decodes the portrait once (JPEGs shrink on load, so a 24-megapixel
// file is never decoded whole; the decode can be handed to the caller, who
// cuts the crop from it), reduces it to the detection size, records the upright
// size of the full picture from the file, detects on the reduced pixels and
// frames the head (mapped back to full-resolution pixels) with compute_crop.
// It always leaves a usable crop: after a read failure the item is framed on
// a notional 1000 x 1400 picture, after a detection failure on its real size,
// and the failure is then rethrown to the caller. A detection that could not
// be completed (memory, OpenCV, the model) is such a failure
// (DetectionError), never "no face found": the caller reports it and does not
// remember the guess.
//
// Workers on copies. A worker analyses its own copy of an item and hands back
// what analyse wrote, an AnalysedFrame; take_frame applies it to the live
// item on the thread that owns the project, leaving every other field (the
// operator's decisions, made meanwhile or before) as it is there.
#include <optional>

#include "core/base/rect.h"
#include "core/faces/detector.h"
#include "core/project/project.h"
#include "core/project/settings.h"

namespace bc {

// The notional picture a portrait that could not be read is framed on.
inline constexpr int UNREAD_IMAGE_W = 1000;
inline constexpr int UNREAD_IMAGE_H = 1400;

// The picture size an item's head and frame belong to: the stored upright
// size, or the notional 1000 x 1400 of an unread portrait (img_w / img_h 0).
struct FrameSize {
    double width = 0.0;
    double height = 0.0;
};
FrameSize frame_size_of(const CropItem& item);

// Exactly the fields CropItem::analyse writes, whether it succeeds or throws.
struct AnalysedFrame {
    int img_w = 0;
    int img_h = 0;
    Rect rect;
    std::optional<Head> head;
    bool analysed = false;

    friend bool operator==(const AnalysedFrame&, const AnalysedFrame&) = default;
};

// The head of a completed detection, or none when it found no face; throws
// DetectionError with the detection's text when it failed. What a
// CropItem::HeadFinder built on a Detector returns.
std::optional<Head> found_head(const Detection& detection);

// What analyse wrote into `analysed` (a worker's copy).
AnalysedFrame analysed_frame(const CropItem& analysed);
// Writes the frame's fields into item (the live one, on the thread that owns
// it) and nothing else.
void take_frame(CropItem& item, const AnalysedFrame& frame);

}  // namespace bc
