#pragma once
// The analysis engine: face-finding over a list of portraits on a pool of
// worker threads, and crop export of several classes, shared by the command
// line and the desktop's face-finding run and build.
//
// Analysis. Each worker builds one Detector for the whole run (one model
// load per worker) and takes the next portrait of the list until none is
// left; CropItem::analyse writes its results into that item only, so the
// results do not depend on the number of workers. Progress is reported on
// the calling thread, in the order of the list, as each portrait's turn
// comes (a slow portrait holds back the reports after it, not the work).
// With reuse_analysis, portraits unchanged since an earlier run take what
// the analysis index remembers instead (no decode, no detector), and the
// index is written once the run is over.
//
// Threads. A run is given a number of cores (AnalysisOptions::threads,
// ClassExportOptions::threads; the command line's --threads N): N cores, or
// every core for 0 or less. It runs min(N, portraits) workers, and OpenCV's
// and libvips' own pools are lowered for the run to each worker's share of
// those N cores (ScopedThreadShare), so --threads 1 keeps the run on about
// one core and --threads 0 keeps the machine busy but not oversubscribed;
// the settings are restored afterwards.
//
// Export. Every class has its own folder and crop index; the crops of all
// classes that need rendering are rendered on one pool of render threads
// (export_crops_of_classes), while progress and each class's end are
// reported in class order, so the files, the index and the first error of
// each class are those of a one-thread export. A class that fails is
// reported and the other classes are exported.
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/crops/crop_export.h"
#include "core/crops/prepared_crops.h"
#include "core/faces/detector.h"
#include "core/project/project.h"
#include "core/project/settings.h"

namespace bc {

// Workers for a request: the request when above 0, else every core.
int worker_count(int requested);

// For the life of the object, OpenCV's and libvips' own thread pools are set
// to the share of one of `workers` workers of `cores` cores (0 or less: the
// machine's): cores / workers threads each, at least 1, and at most 4 for
// OpenCV. The previous settings come back when the last such object ends.
// Process-wide: nested or overlapping objects keep the setting of the first
// until the last ends.
class ScopedThreadShare {
public:
    explicit ScopedThreadShare(int workers, int cores = 0);
    ~ScopedThreadShare();
    ScopedThreadShare(const ScopedThreadShare&) = delete;
    ScopedThreadShare& operator=(const ScopedThreadShare&) = delete;
};

// What the analysis of one portrait gave.
struct PortraitResult {
    int position = 0;  // 1-based, in the run's list
    int total = 0;
    QString path;
    QString name;
    bool found = false;  // a face was detected
    QString source;      // who measured the head: "yunet", "haar-frontal", ... or "none"
    double score = 0.0;
    QString error;  // empty, or the operator's text of the failure
    // The picture was read but face-finding failed on it (out of memory, a
    // detector error): its centred guess is not "no face", and it is not
    // remembered.
    bool detection_failed = false;
    // "{file name}: {message}" for a failure, else empty.
    QString error_line() const;
};

using AnalysisProgress = std::function<void(const PortraitResult& result)>;
using DetectorFactory = std::function<std::unique_ptr<Detector>(const CropSettings& settings)>;

struct AnalysisOptions {
    int threads = 0;  // cores (workers, and their share of OpenCV's and libvips' threads); 0 or less: every core
    // Checked before each portrait; once set, no further portrait is started
    // and the run returns when the ones under way are done.
    const std::atomic<bool>* cancel = nullptr;
    // On the calling thread, in list order, once per analysed portrait.
    AnalysisProgress on_progress;
    // Builds each worker's detector; the default is Detector(settings.crop).
    DetectorFactory make_detector;
    // Reuse what an earlier run found in a portrait whose file and detection
    // are unchanged (core/crops/analysis_index.h), framed again with the
    // run's crop settings, and remember what this run finds. A reused
    // portrait is reported like an analysed one and is neither decoded nor
    // detected again. The detection is that of a detector make_detector
    // builds on the calling thread before the run (handed on to the first
    // worker); when it cannot be built, nothing is reused.
    bool reuse_analysis = false;
    // When set, each portrait's crop is rendered from the pixels decoded to
    // find its face, where their scale is the one the export would use, and
    // kept here for the export (prepared_renderer), so the portrait is not
    // decoded again.
    PreparedCrops* prepared_crops = nullptr;
};

struct AnalysisReport {
    int total = 0;       // portraits in the list
    int analysed = 0;    // portraits analysed (all of them unless cancelled)
    int found = 0;       // of those, with a detected face
    QStringList errors;  // "{file name}: {message}", in list order
    bool cancelled = false;
    int workers = 0;  // worker threads used
    int reused = 0;   // of analysed, taken from the analysis index
    // Set when the analysis index (a cache) could not be written; the
    // results stand, the next run finds those faces again.
    QString index_warning;
};

// Analyses every item of the list (CropItem::analyse with the settings and
// the worker's detector). Never throws for a portrait: a failure is an error
// line, and the portrait keeps the fallback crop analyse gives it. Items must
// be distinct and must not be touched by anyone else meanwhile.
AnalysisReport analyse_items(const std::vector<CropItem*>& items, const AppSettings& settings,
                             const AnalysisOptions& options = {});
AnalysisReport analyse_items(const RefList<CropItem>& items, const AppSettings& settings,
                             const AnalysisOptions& options = {});

// "{file name}: {message}", file name being the last part of the path.
QString analysis_error_line(const QString& path, const QString& message);

// The result lines of a face-finding run: "{found} of {total} faces found.";
// when some were not found, "{missing} need a quick check on the next step.";
// when there were errors, "{count} could not be read: " and the first two
// errors joined with "; ".
QStringList analysis_summary_lines(int found, int total, const QStringList& errors);

// Export of several classes.
struct ClassExportResult {
    QString class_name;
    QString output_name;  // the class's crop folder and composite stem
    QStringList paths;    // as export_crops returns them; empty on failure
    ExportStats stats;
    QString error;  // empty, or the operator's text of why the class stopped
    bool ok() const { return error.isEmpty(); }
};

struct ClassExportOptions {
    bool keep_alpha = false;
    int threads = 0;  // cores, and render threads shared by all classes; 0 or less: every core
    // Checked before each class is reported and before each render; once
    // set, the classes not yet reported are skipped (and not in the result;
    // crops already rendered for them stay, their index is unchanged), and
    // a class stopped in the middle is reported as failed.
    const std::atomic<bool>* cancel = nullptr;
    // Per portrait, on the calling thread: the class (index of count, 0-based)
    // and the portrait's position in it.
    std::function<void(int class_index, int class_count, const ClassJob& job, int position, int total,
                       const QString& name)>
        on_progress;
    // After each class, on the calling thread.
    std::function<void(const ClassExportResult& result)> on_class_done;
    // Replaces the renderer (tests); see ExportOptions::render.
    decltype(ExportOptions::render) render;
    // The output name of each job (class_output_names), in the order of
    // jobs; missing or empty: the class name made safe.
    QStringList output_names;
    // Class folders the caller has locked; see ExportOptions::locks.
    const CropFolderLocks* locks = nullptr;
};

// export_crops of each class in order, into out_root, the renders of all
// classes on one pool (export_crops_of_classes, which says how class folders
// are locked and waited for); a class that fails is reported in its result
// and the others are still exported.
std::vector<ClassExportResult> export_classes(const std::vector<const ClassJob*>& jobs, const QString& out_root,
                                              const CropSettings& crop_settings,
                                              const ClassExportOptions& options = {});

}  // namespace bc
