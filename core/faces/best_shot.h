#pragma once
// Keeping one image per individual: the portraits of one class are grouped
// by face, the best frame of each child stays included and the other frames
// are set aside as extras. Nothing is deleted; an extra stays in the class,
// left out of the composite, and can be included again.
//
// Teachers and coaches, crowded pictures (three or more faces, none
// dominant) and pictures without a clear face are left alone; a picture with
// a second large face takes part but rarely wins.
//
// Threads. A BestShotMatcher and its OpenCV objects belong to the one worker
// thread that measures with it. Measuring and grouping (match_class,
// plan_best_shot) only read the items; the writes (apply_plan,
// apply_class_plan) are a separate step made where the project lives, on the
// thread that owns it. Face features never leave the run.
//
// Free of OpenCV headers: pictures are only named (cv::Mat is declared, not
// defined), so the desktop and the command line need no OpenCV to include it.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/faces/face_recognizer.h"
#include "core/project/project.h"

namespace cv {
class Mat;
}

namespace bc {

class YuNetModel;

// Smallest cosine similarity at which two face features count as the same
// child. Stricter than SFace's usual 0.363: an uncertain pair stays two
// individuals, both selected, rather than one child losing every photo.
inline constexpr double SAME_CHILD_COSINE = 0.58;
// Longest side, in pixels, of the picture measured.
inline constexpr int MATCH_MAX_SIDE = 1200;
// Another face at least this share of the main face's area: a group photo.
inline constexpr double GROUP_FACE_RATIO = 0.35;
// With three or more faces, a main face below this share of all faces' area:
// a crowd, not measured.
inline constexpr double CROWD_PRIMARY_SHARE = 0.45;
// A main face narrower or lower than this, in pixels, is not measured.
inline constexpr int MATCH_MIN_FACE_SIDE = 24;

// The face of one picture: its feature and how good a portrait it is.
struct Measured {
    std::vector<double> feature;
    double quality = 0.0;  // higher is better
};

struct BestShotReport {
    int kept = 0;
    int extras = 0;
    int left_alone = 0;
    QStringList errors;  // "{file name}: {message}"

    BestShotReport& operator+=(const BestShotReport& other);
};

// A portrait score from 0 to 1: sharpness (variance of the Laplacian), level
// eyes, detector confidence, face size and exposure; a group photo scores
// 0.35 of that.
double portrait_quality(double sharpness, double roll_deg, double detect_score, double face_frac, double mean_luma,
                        bool grouped);

class BestShotMatcher {
public:
    // min_score and model_path are the crop settings' (detector threshold and
    // custom detector model). The recogniser is made by `recognizer` on the
    // first face that gets that far.
    explicit BestShotMatcher(double min_score = 0.45, const QString& model_path = {},
                             RecognizerFactory recognizer = sface_factory());
    ~BestShotMatcher();
    BestShotMatcher(const BestShotMatcher&) = delete;
    BestShotMatcher& operator=(const BestShotMatcher&) = delete;

    // Opens the file upright, reduced to MATCH_MAX_SIDE, and measures it.
    // Throws ImageReadError when it cannot be opened, and the error of the
    // models when they cannot be obtained or loaded.
    std::optional<Measured> measure_path(const QString& path);
    // Measures an 8-bit BGR picture: nothing when there is no face, the main
    // face is tiny, the picture is a crowd, OpenCV fails or the feature is
    // unusable. Throws when a model cannot be obtained or loaded.
    std::optional<Measured> measure_bgr(const cv::Mat& bgr);

    double min_score = 0.45;
    QString model_path;

private:
    YuNetModel& detector();
    FaceRecognizer& recognizer();

    RecognizerFactory make_recognizer_;
    std::unique_ptr<YuNetModel> detector_;
    std::unique_ptr<FaceRecognizer> recognizer_;
    // A model that failed to load fails every later picture the same way,
    // without another load (or download) attempt.
    QString detector_error_;
    QString recognizer_error_;
    bool recognizer_missing_ = false;
};

// Complete-linkage grouping of feature rows: a row joins a group only when
// its cosine similarity to every member is at least threshold. Groups come
// in order of their first (smallest) row.
std::vector<std::vector<int>> cluster_indices(const std::vector<std::vector<double>>& features,
                                              double threshold = SAME_CHILD_COSINE);

// What grouping decided for one item: a new group number, and whether it is
// kept (included, not extra) or set aside (left out, extra). Nothing set:
// the item is left as it is.
struct ShotChange {
    std::optional<int> group_id;
    std::optional<bool> kept;
};

// The decisions for the items of one class, in item order, with the paths
// they were made for.
struct BestShotPlan {
    std::vector<QString> paths;
    std::vector<ShotChange> changes;
    BestShotReport report;
    bool stopped = false;  // the run was stopped before the class was measured
};

// Groups the items from their measurements (parallel to items; a missing
// entry counts as none). Reads is_staff only.
BestShotPlan plan_best_shot(const StableList<CropItem>& items, const std::vector<std::optional<Measured>>& measurements,
                            double threshold = SAME_CHILD_COSINE);
// Writes group_id, included and extra_shot of the items the plan was made
// for; an item at a position whose path is no longer the plan's is skipped.
void apply_plan(StableList<CropItem>& items, const BestShotPlan& plan);
// plan_best_shot then apply_plan.
BestShotReport apply_measurements(StableList<CropItem>& items, const std::vector<std::optional<Measured>>& measurements,
                                  double threshold = SAME_CHILD_COSINE);

// Called after each item of a class is measured (or passed over).
using MatchProgress = std::function<void(const CropItem& item)>;
// Tested before each item; true stops the run.
using MatchStop = std::function<bool()>;

// Measures every learner of the class (teachers and coaches get nothing; an
// error is recorded as "{file name}: {message}" and the item gets nothing)
// and groups them. Only reads the class.
BestShotPlan match_class(BestShotMatcher& matcher, const ClassJob& job, const MatchProgress& progress = {},
                         const MatchStop& stop = {});
// apply_plan on the class's items, then marks the class as checked and
// keeping one image per individual. A stopped plan changes nothing.
void apply_class_plan(ClassJob& job, const BestShotPlan& plan);

// The sentence shown to the operator after a run.
QString describe_result(const BestShotReport& report);

}  // namespace bc
