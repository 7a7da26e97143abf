/*
 * Finds faces by trying face cascades in a fixed order on one equalised grey picture; the first
 * cascade that reports boxes supplies the whole result. Each box becomes a head, measured from two
 * eyes where the eye cascade finds them in its upper part, or from the box alone. The constructor
 * locates the folder and loads the cascades once. A cascade that did not load stays empty, and
 * that emptiness is what the later calls test.
 */
#include "core/faces/detector_haar.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "core/base/rounding.h"
#include "core/faces/head_measure.h"

namespace bc {
namespace {

// This one file marks a folder as the cascade folder; the other cascades are not looked for there.
constexpr char FRONTAL_DEFAULT[] = "haarcascade_frontalface_default.xml";
// The detectMultiScale calls here return boxes without a confidence, so each head gets the same
// score.
constexpr double HAAR_SCORE = 0.5;

// The empty case is refused first: "" + "/" + name would look in the root of the file system.
QString folder_holding(const QString& dir) {
    if (dir.isEmpty()) return {};
    return QFileInfo::exists(dir + "/" + FRONTAL_DEFAULT) ? QDir::cleanPath(QDir(dir).absolutePath()) : QString();
}

}  // namespace

QString haar_cascade_dir() {
    // OpenCV's own sample-data lookup, silent when it finds nothing.
    for (const char* name : {"haarcascades/haarcascade_frontalface_default.xml", FRONTAL_DEFAULT}) {
        try {
            const std::string found = cv::samples::findFile(name, false, true);
            if (!found.empty()) {
                // Only the folder is kept, because the other cascades are loaded from it too.
                const QString dir = folder_holding(QFileInfo(QString::fromStdString(found)).absolutePath());
                if (!dir.isEmpty()) return dir;
            }
        } catch (const cv::Exception&) {
        }
    }
    QStringList candidates;
    const QString data = qEnvironmentVariable("OPENCV_DATA_PATH");
    // The variable may name the parent of the cascade folder or that folder itself, so both are
    // tried.
    if (!data.isEmpty()) candidates << data + "/haarcascades" << data;
    candidates << "/usr/share/opencv4/haarcascades"
               << "/usr/local/share/opencv4/haarcascades"
               << "/usr/share/opencv/haarcascades"
               << "/opt/homebrew/share/opencv4/haarcascades";
    for (const QString& c : candidates) {
        const QString dir = folder_holding(c);
        if (!dir.isEmpty()) return dir;
    }
    return {};
}

// A higher sensitivity asks for fewer overlapping hits per face and so accepts more boxes. The
// floor acts above 1: 1.2 gives round(1.0) = 1, raised to 2.
int haar_min_neighbours(double sensitivity) { return std::max(2, round_half_even_int(7.0 - sensitivity * 5.0)); }

// A 640 x 480 picture gives 28 (28.8 truncated); 400 x 300 gives 18, raised to 24.
int haar_smallest_face(int width, int height) { return std::max(24, static_cast<int>(std::min(width, height) * 0.06)); }

HaarBackend::HaarBackend(double sens, const QString& cascade_dir) : sensitivity(sens) {
    const QString dir = cascade_dir.isEmpty() ? haar_cascade_dir() : cascade_dir;
    // The order here is the order in which detect() tries them. Both frontal files share a tag, so
    // a head does not tell which of the two found it.
    const std::pair<const char*, const char*> files[] = {
        {"haarcascade_frontalface_default.xml", "haar-frontal"},
        {"haarcascade_frontalface_alt2.xml", "haar-frontal"},
        {"haarcascade_profileface.xml", "haar-profile"},
    };
    auto load = [&](cv::CascadeClassifier& c, const char* file) {
        if (dir.isEmpty()) return;
        try {
            c.load((dir + "/" + file).toStdString());
        } catch (const cv::Exception&) {
            // A fresh classifier makes empty() true after a load that threw, so the cascade is
            // skipped.
            c = cv::CascadeClassifier();
        }
    };
    for (const auto& [file, tag] : files) {
        Cascade c;
        c.tag = QString::fromLatin1(tag);
        load(c.classifier, file);
        faces_.push_back(std::move(c));
    }
    load(eyes_, "haarcascade_eye.xml");
}

bool HaarBackend::available() const {
    // The eye cascade does not count: without it heads are still made from the boxes.
    return std::any_of(faces_.begin(), faces_.end(), [](const Cascade& c) { return !c.classifier.empty(); });
}

Head HaarBackend::upgrade_with_eyes(const cv::Mat& grey, const cv::Rect& box, const QString& tag) {
    const Rect face{double(box.x), double(box.y), double(box.width), double(box.height)};
    try {
        if (eyes_.empty()) return head_from_box(face, tag, HAAR_SCORE);
        // Rows y .. y + 0.6 h and columns x .. x + w, clipped to the picture.
        const int y0 = std::clamp(box.y, 0, grey.rows);
        // Using y0 as the lower bound keeps the clamp's limits in order and turns a box outside
        // the picture into an empty range, caught below. A box at y 100 with height 200 gives rows
        // 100 to 220.
        const int y1 = std::clamp(static_cast<int>(box.y + 0.6 * box.height), y0, grey.rows);
        const int x0 = std::clamp(box.x, 0, grey.cols);
        const int x1 = std::clamp(box.x + box.width, x0, grey.cols);
        if (y1 <= y0 || x1 <= x0) return head_from_box(face, tag, HAAR_SCORE);
        const cv::Mat roi = grey(cv::Range(y0, y1), cv::Range(x0, x1));
        std::vector<cv::Rect> eyes;
        eyes_.detectMultiScale(roi, eyes, 1.08, 6);
        if (eyes.size() < 2) return head_from_box(face, tag, HAAR_SCORE);
        std::stable_sort(eyes.begin(), eyes.end(),
                         [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
        eyes.resize(2);
        // After the two largest are chosen, they are put in left-to-right order, since the image's
        // left eye is passed first to head_from_eyes.
        std::stable_sort(eyes.begin(), eyes.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
        auto centre = [&](const cv::Rect& e) {
            // Eye boxes are relative to the searched region, so the face box's corner is added.
            // Box x 100, eye x 20 and width 25 give 132.5; dividing by 2.0 keeps the half pixel.
            return EyePoint{box.x + e.x + e.width / 2.0, box.y + e.y + e.height / 2.0};
        };
        return head_from_eyes(centre(eyes[0]), centre(eyes[1]), tag, HAAR_SCORE, face);
    } catch (const EyesTooClose&) {
        // Anything else (memory, OpenCV) is the detection's failure.
        return head_from_box(face, tag, HAAR_SCORE);
    }
}

std::vector<Head> HaarBackend::detect(const cv::Mat& bgr) {
    cv::Mat grey;
    cv::cvtColor(bgr, grey, bgr.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    cv::equalizeHist(grey, grey);
    const int neighbours = haar_min_neighbours(sensitivity);
    const int smallest = haar_smallest_face(grey.cols, grey.rows);
    // Stopping at the first cascade with boxes keeps one face from being reported again by a later
    // cascade.
    for (Cascade& c : faces_) {
        if (c.classifier.empty()) continue;
        std::vector<cv::Rect> boxes;
        c.classifier.detectMultiScale(grey, boxes, 1.06, neighbours, cv::CASCADE_SCALE_IMAGE,
                                      cv::Size(smallest, smallest));
        if (boxes.empty()) continue;
        std::vector<Head> heads;
        heads.reserve(boxes.size());
        for (const cv::Rect& b : boxes) heads.push_back(upgrade_with_eyes(grey, b, c.tag));
        return heads;
    }
    return {};
}

}  // namespace bc
