#pragma once
// Building blocks shared by the files of core/faces/ and read by their tests:
// choosing the main face, scoring a face for best-shot matching, checking and
// installing model files, rescaling a head. Callers outside the folder use
// the public headers only. OpenCV types may appear here; the public headers
// the desktop and the command line include stay free of them.
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <opencv2/core.hpp>

#include "core/faces/head_measure.h"
#include "core/faces/model_files.h"

namespace bc {

// The head with every length and position multiplied by factor (mapping a head
// measured on a reduced image back to full resolution). A factor of exactly 1
// returns the head unchanged; otherwise a zero eye distance becomes absent.
Head _rescale(const Head& head, double factor);

// The head moved by (dx, dy): from a window of a picture to the picture.
Head _shift(const Head& head, double dx, double dy);

// Intersection over union of two boxes; 0 when either is empty.
double _overlap(const Rect& a, const Rect& b);

// The neighbourhood of a face box (pixels of a width x height picture) that
// the two-step detection measures again: the box grown by margin x its
// longer side on every side, widened about its centre to at least min_side
// each way, its left and top edges moved down to multiples of align, its
// width and height rounded up to multiples of align, all cut to the picture.
cv::Rect _refine_window(const Rect& box, int width, int height, double margin = 1.0, int min_side = 256,
                        int align = 32);

// The primary head among several: the greatest head width x height -
// |cx - width / 2| x head width x 0.4 (the largest head, pulled towards
// the middle of a picture width pixels wide); the first of equal keys.
std::optional<Head> _pick(const std::vector<Head>& heads, double width);

// The row of the main face among detector rows (N x 15 CV_32F) of a picture
// width pixels wide: the greatest box area - |box centre x - width / 2| x
// box width x 0.4 over rows with a positive area, the first of equal keys.
// -1 when no row has a positive area.
int _main_face(const cv::Mat& rows, double width);
// The quality of the face in row `main` of rows, measured on bgr (the
// unpadded picture); the other rows decide whether it is a group photo.
double _face_quality(const cv::Mat& bgr, const cv::Mat& rows, int main);

// True when path is a regular file of at least the model_spec's minimum size and,
// with require_hash, its SHA-256 (read in 1 MiB chunks) is the model_spec's digest.
// Never throws; any file-system error gives false.
bool _file_ok(const QString& path, bool require_hash, const ModelSpec& model_spec = {});

// Checks data against the model_spec's size floor and digest (ModelIntegrityError
// when it fails), then writes it to target + ".partial" and renames that over
// target in one step. Returns target. A write failure throws BrindlecastError.
QString _install_bytes(const QByteArray& data, const QString& target, const ModelSpec& model_spec = {});

}  // namespace bc
