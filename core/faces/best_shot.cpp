/*
 * Measures the learners' portraits of a class, groups them by face similarity and marks the best
 * of each group as kept. match_class drives this: it measures item by item, then plan_best_shot
 * clusters the features and returns a plan without touching the items. apply_class_plan writes
 * that plan afterwards. A measurement runs from detection through the choice of a main face to its
 * feature and quality score. The matcher loads each model on first use and holds on to it, or to
 * the error, for later pictures.
 */
#include "core/faces/best_shot.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QFileInfo>
#include <opencv2/imgproc.hpp>

#include "core/base/errors.h"
#include "core/faces/detector_yunet.h"
#include "core/faces/faces_internal.h"
#include "core/faces/model_files.h"
#include "core/imaging/image.h"
#include "core/imaging/image_cv.h"

namespace bc {
namespace {

// A detector row begins with x, y, width and height.
double box_area(const float* r) { return double(r[2]) * double(r[3]); }

QString file_name_of(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

BestShotReport& BestShotReport::operator+=(const BestShotReport& other) {
    kept += other.kept;
    extras += other.extras;
    left_alone += other.left_alone;
    errors += other.errors;
    return *this;
}

// ---- Quality ------------------------------------------------------------------

double portrait_quality(double sharpness, double roll_deg, double detect_score, double face_frac, double mean_luma,
                        bool grouped) {
    // Logarithmic, so gains flatten out: a variance of 100 gives about 0.69, and 800 or more gives
    // 1.
    const double sharp = std::min(std::log1p(std::max(0.0, sharpness)) / std::log1p(800.0), 1.0);
    // A tilt of 5 degrees gives 0.75; from 20 degrees on the term is 0.
    const double level = std::max(0.0, 1.0 - std::fabs(roll_deg) / 20.0);
    // A face 9% of the picture's width gives 0.5; from 18% on the term is 1.
    const double size = std::min(1.0, std::max(0.0, face_frac) / 0.18);
    // Best at a mean of 140: a mean of 70 gives 0.5, and pure white at 255 about 0.18.
    const double light = std::max(0.0, 1.0 - std::fabs(mean_luma - 140.0) / 140.0);
    const double confidence = std::clamp(detect_score, 0.0, 1.0);
    // The weights add up to 1 and each term lies between 0 and 1, so the score does too. Terms of
    // 0.69, 0.75, 0.9, 0.5 and 1 (in the order written) give about 0.73, or 0.26 when grouped.
    double score = 0.46 * sharp + 0.22 * level + 0.12 * confidence + 0.12 * size + 0.08 * light;
    if (grouped) score *= GROUP_FACE_RATIO;
    return score;
}

// Returns the row with the largest area after a penalty for lying off centre, or -1 when no row
// has a usable box. In a picture 1000 wide, a centred 200 x 250 face scores 50000, while a 220 x
// 260 face centred at 100 scores 57200 - 35200 = 22000 and loses.
int _main_face(const cv::Mat& rows, double width) {
    int best = -1;
    double best_key = 0.0;
    for (int i = 0; i < rows.rows; ++i) {
        const float* r = rows.ptr<float>(i);
        const double area = box_area(r);
        // The negated test also drops a NaN area. The width is tested as well because two negative
        // sides multiply to a positive area.
        if (!(area > 0.0) || r[2] <= 0.0f) continue;
        const double cx = double(r[0]) + double(r[2]) / 2.0;
        const double key = area - std::fabs(cx - width / 2.0) * double(r[2]) * 0.4;
        // Keys can be negative, so the first usable row is taken whatever its key. On equal keys
        // the earlier row stays.
        if (best < 0 || key > best_key) {
            best = i;
            best_key = key;
        }
    }
    return best;
}

// Needs a valid row index in main, as _main_face returns when it finds a face.
double _face_quality(const cv::Mat& bgr, const cv::Mat& rows, int main) {
    const float* r = rows.ptr<float>(main);
    const int width = bgr.cols;
    const int height = bgr.rows;
    // Ties to even, as the default rounding mode does.
    const int x = int(std::nearbyint(r[0]));
    const int y = int(std::nearbyint(r[1]));
    const int w = int(std::nearbyint(r[2]));
    const int h = int(std::nearbyint(r[3]));
    const int x0 = std::max(0, x);
    const int y0 = std::max(0, y);
    // A box that rounds to nothing still gets one pixel, and clipping keeps the patch inside the
    // picture, as OpenCV requires: x = -10 with w = 100 becomes 0 to 90.
    const int x1 = std::min(width, x + std::max(w, 1));
    const int y1 = std::min(height, y + std::max(h, 1));

    double sharpness = 0.0;
    double luma = 0.0;
    // A box wholly outside the picture leaves sharpness and luma at 0, which also makes both of
    // their quality terms 0.
    if (x1 > x0 && y1 > y0) {
        // A patch of its own: the Laplacian sees nothing outside the box.
        cv::Mat grey;
        cv::cvtColor(bgr(cv::Rect(x0, y0, x1 - x0, y1 - y0)), grey, cv::COLOR_BGR2GRAY);
        cv::Mat lap;
        // A floating-point result keeps the negative responses, which an 8-bit one would cut to 0.
        cv::Laplacian(grey, lap, CV_64F);
        cv::Scalar mean, dev;
        cv::meanStdDev(lap, mean, dev);
        sharpness = dev[0] * dev[0];
        luma = cv::mean(grey)[0];
    }

    double roll = 0.0;
    // Columns 4 to 7 hold the two eye points.
    if (rows.cols >= 8) {
        const double dx = double(r[6]) - double(r[4]);
        const double dy = double(r[7]) - double(r[5]);
        // Eyes less than 4 pixels apart give no dependable angle, so the roll stays 0. With dx =
        // 40 and dy = 7 the roll is about 10 degrees, which halves the level term.
        if (std::hypot(dx, dy) >= 4.0) roll = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
    }

    const double face_frac = width > 0 ? double(r[2]) / width : 0.0;
    const double main_area = box_area(r);
    // Beside a main face of 10000 square pixels, another of 3500 is enough to make this a group
    // photo.
    bool grouped = false;
    if (main_area > 0.0)
        for (int i = 0; i < rows.rows; ++i)
            if (i != main && box_area(rows.ptr<float>(i)) >= GROUP_FACE_RATIO * main_area) grouped = true;
    const double score = rows.cols >= 15 ? double(r[14]) : 0.0;
    return portrait_quality(sharpness, roll, score, face_frac, luma, grouped);
}

// ---- Measuring ------------------------------------------------------------------

BestShotMatcher::BestShotMatcher(double score, const QString& path, RecognizerFactory recognizer)
    : min_score(score), model_path(path), make_recognizer_(std::move(recognizer)) {}

BestShotMatcher::~BestShotMatcher() = default;

// model_path is read only while loading, so changing it once the detector exists has no effect.
YuNetModel& BestShotMatcher::detector() {
    if (!detector_) {
        if (!detector_error_.isEmpty()) throw BrindlecastError(detector_error_);
        try {
            detector_ = std::make_unique<YuNetModel>(yunet_model_path(model_path), float(min_score),
                                                     YUNET_NMS_THRESHOLD, YUNET_TOP_K);
        } catch (const std::exception& e) {
            detector_error_ = QString::fromUtf8(e.what());
            throw BrindlecastError(detector_error_);
        }
    }
    return *detector_;
}

FaceRecognizer& BestShotMatcher::recognizer() {
    if (!recognizer_) {
        // Repeats the failure with its original type, so a caller can still tell a missing model
        // from one that failed to load.
        if (recognizer_missing_) throw ModelMissing(recognizer_error_);
        if (!recognizer_error_.isEmpty()) throw BrindlecastError(recognizer_error_);
        try {
            if (!make_recognizer_) throw BrindlecastError(QStringLiteral("No face-matching model is set up."));
            recognizer_ = make_recognizer_();
            if (!recognizer_) throw BrindlecastError(QStringLiteral("The face-matching model could not be loaded."));
        } catch (const ModelMissing& e) {
            recognizer_missing_ = true;
            recognizer_error_ = e.message();
            throw;
        } catch (const std::exception& e) {
            recognizer_error_ = QString::fromUtf8(e.what());
            throw BrindlecastError(recognizer_error_);
        }
    }
    return *recognizer_;
}

std::optional<Measured> BestShotMatcher::measure_path(const QString& path) {
    // Box sizes are in pixels of the reduced picture: a file 4800 pixels on its longest side
    // shrinks by four, so its face must be about 96 pixels wide to reach the limit of 24.
    const FitResult reduced = open_upright_reduced(path, MATCH_MAX_SIDE);
    return measure_bgr(to_bgr_mat(reduced.image));
}

std::optional<Measured> BestShotMatcher::measure_bgr(const cv::Mat& input) {
    if (input.empty() || input.depth() != CV_8U) return std::nullopt;
    cv::Mat bgr;
    if (input.channels() == 3)
        bgr = input;
    else if (input.channels() == 4)
        cv::cvtColor(input, bgr, cv::COLOR_BGRA2BGR);
    else if (input.channels() == 1)
        cv::cvtColor(input, bgr, cv::COLOR_GRAY2BGR);
    else
        return std::nullopt;
    // Taken before padding, so added columns do not shift the centre used to choose the main face.
    const int width = bgr.cols;

    const cv::Mat padded = pad_to_even(bgr);
    // Outside the try block, so a detector that cannot be loaded reaches the caller as an error
    // and is not mistaken for a picture without a face.
    YuNetModel& yunet = detector();
    cv::Mat rows;
    try {
        // min_score is public and may change between pictures, so it is set again for each one.
        yunet.set_score_threshold(float(min_score));
        rows = yunet.detect(padded);
    } catch (const cv::Exception&) {
        return std::nullopt;
    } catch (const BrindlecastError&) {
        return std::nullopt;  // outputs the decoder does not understand
    }
    // A full row has 15 columns: four for the box, ten for five landmarks and one for the score.
    if (rows.empty() || rows.cols < 15) return std::nullopt;

    const int main = _main_face(rows, width);
    if (main < 0) return std::nullopt;
    const float* m = rows.ptr<float>(main);
    if (m[2] < MATCH_MIN_FACE_SIDE || m[3] < MATCH_MIN_FACE_SIDE) return std::nullopt;

    int faces = 0;
    double all_area = 0.0;
    for (int i = 0; i < rows.rows; ++i) {
        const double a = box_area(rows.ptr<float>(i));
        if (a > 0.0) {
            ++faces;
            all_area += a;
        }
    }
    // Areas of 4000, 3500 and 3000 give the main face a share of 0.38, so the picture is dropped.
    // With two faces this test does not apply; a large second face only lowers the quality.
    if (faces >= 3 && box_area(m) < CROWD_PRIMARY_SHARE * all_area) return std::nullopt;

    // Asked for after the cheaper tests, so pictures they reject never cause a model download.
    // Like the detector, it stays outside the try block so that load errors get through.
    FaceRecognizer& sface = recognizer();
    cv::Mat flat;
    try {
        const cv::Mat row = rows.row(main).clone();
        // The row's coordinates belong to the padded picture, so alignment must use that one.
        const cv::Mat aligned = sface.align_crop(padded, row);
        const cv::Mat feature = sface.feature(aligned);
        if (feature.empty()) return std::nullopt;
        // Flattened to one row with one channel, so the pointer range copied below covers every
        // value.
        feature.clone().reshape(1, 1).convertTo(flat, CV_64F);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    Measured out;
    out.feature.assign(flat.ptr<double>(0), flat.ptr<double>(0) + flat.cols);
    if (out.feature.size() < 8) return std::nullopt;
    // A NaN or infinite value would spoil every similarity computed with this feature.
    for (const double v : out.feature)
        if (!std::isfinite(v)) return std::nullopt;
    out.quality = _face_quality(bgr, rows, main);
    return out;
}

// ---- Grouping ---------------------------------------------------------------------

std::vector<std::vector<int>> cluster_indices(const std::vector<std::vector<double>>& features, double threshold) {
    const int n = int(features.size());
    if (n == 0) return {};
    if (n == 1) return {{0}};

    // A copy scaled to unit length, so that a plain dot product is the cosine similarity.
    std::vector<std::vector<double>> unit(features);
    for (auto& row : unit) {
        double len = 0.0;
        for (const double v : row) len += v * v;
        // The floor avoids dividing by zero. A row of zeros then has similarity 0 to every other
        // and joins no group at a positive threshold.
        len = std::max(std::sqrt(len), 1e-12);
        for (double& v : row) v /= len;
    }
    // Complete linkage: the link of two groups is their least similar pair,
    // and the link of a merged group to any other is the smaller of the two
    // links it came from, so the matrix is kept per group.
    std::vector<std::vector<double>> link(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const std::size_t len = std::min(unit[i].size(), unit[j].size());
            double dot = 0.0;
            for (std::size_t k = 0; k < len; ++k) dot += unit[i][k] * unit[j][k];
            link[i][j] = link[j][i] = dot;
        }

    std::vector<std::vector<int>> groups;
    for (int i = 0; i < n; ++i) groups.push_back({i});
    // Each pass merges the most similar pair that reaches the threshold. With A-B 0.80, B-C 0.70,
    // A-C 0.40 and a threshold of 0.58, A and B merge; their link to C becomes 0.40, so C stays
    // alone.
    while (groups.size() > 1) {
        int bi = -1, bj = -1;
        double best = 0.0;
        const int g = int(groups.size());
        for (int i = 0; i < g; ++i)
            for (int j = i + 1; j < g; ++j)
                if (link[i][j] >= threshold && (bi < 0 || link[i][j] > best)) {
                    bi = i;
                    bj = j;
                    best = link[i][j];
                }
        if (bi < 0) break;
        groups[bi].insert(groups[bi].end(), groups[bj].begin(), groups[bj].end());
        // bj is greater than bi, so erasing it leaves bi pointing at the merged group and keeps
        // the groups in order of their first row.
        groups.erase(groups.begin() + bj);
        // Must run before row bj is erased. Both halves are written to keep the matrix symmetric.
        for (int k = 0; k < g; ++k) link[bi][k] = link[k][bi] = std::min(link[bi][k], link[bj][k]);
        // Row and column go together with the group, so that an index means the same group in both
        // containers.
        link.erase(link.begin() + bj);
        for (auto& row : link) row.erase(row.begin() + bj);
    }
    return groups;
}

BestShotPlan plan_best_shot(const StableList<CropItem>& items, const std::vector<std::optional<Measured>>& measurements,
                            double threshold) {
    BestShotPlan plan;
    plan.paths.reserve(items.size());
    plan.changes.resize(items.size());
    std::vector<int> measured;  // item positions
    std::vector<std::vector<double>> features;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CropItem& item = items[i];
        plan.paths.push_back(item.path);
        if (!item.is_staff()) plan.changes[i].group_id = 0;  // every learner is regrouped from scratch
        // A measurement list shorter than the items counts as having no entry for the rest.
        const bool has = i < measurements.size() && measurements[i].has_value();
        if (item.is_staff() || !has) {
            // Such an item gets no kept decision, so its selection survives; a learner still loses
            // any old group number.
            ++plan.report.left_alone;
            continue;
        }
        // Pushed in step with features, so feature row r belongs to item measured[r]. If item 1
        // was skipped, row 1 is item 2.
        measured.push_back(int(i));
        features.push_back(measurements[i]->feature);
    }
    if (measured.empty()) return plan;

    int number = 0;
    for (const std::vector<int>& group : cluster_indices(features, threshold)) {
        // Numbers start at 1 and go only to groups of two or more; a lone picture gets 0.
        const int id = group.size() >= 2 ? ++number : 0;
        // The highest quality wins; of equal ones the earliest in the class.
        int winner = -1;
        for (const int row : group) {
            const int at = measured[row];
            if (winner < 0) {
                winner = at;
                continue;
            }
            const double q = measurements[at]->quality;
            const double wq = measurements[winner]->quality;
            if (q > wq || (q == wq && at < winner)) winner = at;
        }
        for (const int row : group) {
            const int at = measured[row];
            plan.changes[at].group_id = id;
            // A lone picture wins its own group, so one set aside in an earlier run is included
            // again.
            plan.changes[at].kept = at == winner;
            if (at == winner)
                ++plan.report.kept;
            else
                ++plan.report.extras;
        }
    }
    return plan;
}

void apply_plan(StableList<CropItem>& items, const BestShotPlan& plan) {
    // The shortest length is the limit, so a list that has grown or shrunk since planning is not
    // overrun.
    const std::size_t n = std::min({items.size(), plan.changes.size(), plan.paths.size()});
    for (std::size_t i = 0; i < n; ++i) {
        CropItem& item = items[i];
        if (item.path != plan.paths[i]) continue;  // not the item the plan was made for
        const ShotChange& change = plan.changes[i];
        if (change.group_id) item.group_id = *change.group_id;
        if (change.kept) {
            item.included = *change.kept;
            item.extra_shot = !*change.kept;
        }
    }
}

BestShotReport apply_measurements(StableList<CropItem>& items, const std::vector<std::optional<Measured>>& measurements,
                                  double threshold) {
    const BestShotPlan plan = plan_best_shot(items, measurements, threshold);
    apply_plan(items, plan);
    return plan.report;
}

BestShotPlan match_class(BestShotMatcher& matcher, const ClassJob& job, const MatchProgress& progress,
                         const MatchStop& stop) {
    std::vector<std::optional<Measured>> measurements(job.items.size());
    QStringList errors;
    for (std::size_t i = 0; i < job.items.size(); ++i) {
        // The picture being measured is always finished first. A stopped plan carries the errors
        // so far but no changes.
        if (stop && stop()) {
            BestShotPlan stopped;
            stopped.stopped = true;
            stopped.report.errors = errors;
            return stopped;
        }
        const CropItem& item = job.items[i];
        if (!item.is_staff()) {
            try {
                measurements[i] = matcher.measure_path(item.path);
            } catch (const std::exception& e) {
                // One failing picture does not end the class. A model that cannot be loaded is
                // recorded for each learner whose picture gets as far as needing it.
                errors << file_name_of(item.path) + ": " + QString::fromUtf8(e.what());
            } catch (...) {
                errors << file_name_of(item.path) + ": an unexpected error occurred.";
            }
        }
        if (progress) progress(item);
    }
    BestShotPlan plan = plan_best_shot(job.items, measurements);
    plan.report.errors = errors;
    return plan;
}

void apply_class_plan(ClassJob& job, const BestShotPlan& plan) {
    if (plan.stopped) return;
    apply_plan(job.items, plan);
    // Set even when no face was matched, since the class has been gone through to its end.
    job.duplicates_checked = true;
    job.keep_one = true;
}

// ---- Text ---------------------------------------------------------------------------

QString describe_result(const BestShotReport& report) {
    if (report.kept == 0 && report.extras == 0)
        return QStringLiteral(
            "No faces could be matched, so the selection is unchanged. Find faces and crop, then try again.");
    // kept counts one picture per group, lone ones included, so it serves as the number of
    // individuals.
    QString text;
    if (report.extras == 0) {
        text = QString("No extra images of the same individual. %1 %2 stay selected.")
                   .arg(report.kept)
                   .arg(report.kept == 1 ? "individual" : "individuals");
    } else {
        text = QString(
                   "Kept %1 individuals and set aside %2 extra %3 of the same individuals. Extra images stay in "
                   "the list, marked extra, so you can put one back. Nothing is deleted. Twins can be grouped "
                   "\u2014 check anyone who looks alike.")
                   .arg(report.kept)
                   .arg(report.extras)
                   .arg(report.extras == 1 ? "image" : "images");
    }
    // Pictures that failed with an error have no measurement, so they count here as well as among
    // the errors.
    if (report.left_alone != 0)
        text += QString(" %1 left as they are (teacher, group photo, or no clear face).").arg(report.left_alone);
    if (!report.errors.isEmpty()) text += QString(" %1 could not be read.").arg(report.errors.size());
    return text;
}

}  // namespace bc
