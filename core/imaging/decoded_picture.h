#pragma once
// A picture file decoded once, in the orientation it is stored in, for the
// steps that all want its pixels: face-finding takes a reduced upright copy
// of it (reduced_whole), and the crop can be cut from the same pixels later,
// so a portrait is read from disk and decoded only one time.
//
// Nothing here edits files or emits signals; every function is free of state
// and safe on any thread. Read failures throw ImageReadError exactly as
// open_upright and open_upright_reduced do (core/imaging/image.h).
#include <QString>

#include "core/imaging/image.h"

namespace bc {

struct DecodedPicture {
    QString path;
    // The file's pixels as stored (before the EXIF orientation is applied),
    // 8-bit sRGB RGB, decoded at 1 / shrink of the stored size: a JPEG of
    // stored_width x stored_height comes out stored_width / shrink x
    // stored_height / shrink, rounded down.
    Image stored;
    int shrink = 1;       // 1, 2, 4 or 8; more than 1 only for a JPEG
    int orientation = 1;  // EXIF orientation 1..8
    // The stored size of the full-resolution picture (the file's own size).
    int stored_width = 0;
    int stored_height = 0;
    bool jpeg = false;

    // The full-resolution size after the orientation (what img_w / img_h of
    // a crop item hold).
    ImageSize upright() const;
};

// Decodes the file for a reduction to max_side on the longer side: a JPEG
// at the largest DCT scale (1/2, 1/4 or 1/8) that still leaves at least
// twice the wanted pixels on each side, any other file, and any file that
// is no larger than max_side already, whole.
DecodedPicture decode_picture(const QString& path, int max_side);

// The decoded picture upright and at most max_side on its longer side, with
// the scale from the full-resolution upright picture: what
// open_upright_reduced(path, max_side) gives, which is
// reduced_whole(decode_picture(path, max_side), max_side). A picture no
// larger than max_side, decoded whole, comes back upright at scale 1.
FitResult reduced_whole(const DecodedPicture& picture, int max_side);

}  // namespace bc
