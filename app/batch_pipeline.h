#pragma once
// The steps brindlecast-batch crop and build share: their common options,
// opening the job (a source folder or a project file, with the settings file,
// the preset and the detector), preparing the face model, the face-finding
// run with its per-portrait lines, the export of every ticked class and the
// run's summary. Each step reports what it did or what went wrong itself, so
// a command strings them together and passes on the exit status:
//
//   PipelineJob job;
//   if (!take_batch_project_options(args, job.job_options)) return 2;
//   if (!parse_pipeline_options(args, job.job_options.has_project(), true, USAGE, job.options)) return 2;
//   if (const int status = open_pipeline_job(job)) return status;
//   if (!check_output_folder(job.options.out)) return 1;
//   AnalysisReport report;
//   if (!find_faces(job, report)) return 1;
//   const PipelineExport exported = export_pipeline_crops(job, job.options.out);
//   print_analysis_summary(job, report);
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/batch_project.h"
#include "core/base/memory_budget.h"
#include "core/crops/analysis_engine.h"
#include "core/project/project.h"

namespace bc {

// The names --detector takes.
inline const QStringList BATCH_DETECTORS = {QStringLiteral("auto"), QStringLiteral("yunet"),
                                            QStringLiteral("mediapipe"), QStringLiteral("haar")};

// A path as the operator's system writes it.
QString shown_path(const QString& path);

// A path option as a shell would expand it: a leading ~ (alone, or before a
// separator) is the home folder. Every path the commands take goes through
// it, and so do the background, logo and output folder of the settings.
QString expand_home(const QString& path);

struct PipelineOptions {
    QString source;         // the source folder; empty with --project
    QString out;            // --out: the output folder; may be empty when not required
    int threads = 0;        // --threads: workers; 0 for every core
    QString settings_file;  // --settings: a settings file instead of the user's
    QString detector;       // --detector: overrides the settings' detector; empty for none
    // --skip-unreadable: pictures that cannot be read are left out of their
    // class (each named in a warning) so the rest of the class is exported.
    bool skip_unreadable = false;
};

// Parses SOURCE, --out DIR, --threads N, --settings FILE, --detector NAME and
// --skip-unreadable
// (the shared job options of batch_project.h already taken out). A mistake
// (an unknown option, a missing value, two sources, a source beside
// --project, no source, and no --out when out_required) is printed with the
// usage line on stderr and gives false.
bool parse_pipeline_options(const QStringList& args, bool from_project, bool out_required, const QString& usage,
                            PipelineOptions& options);

// One command's job while it runs. Not copyable or movable: items point
// into project.
struct PipelineJob {
    BatchProjectOptions job_options;
    PipelineOptions options;
    Project project;
    // The portraits to face-find: every one of the ticked classes, or from a
    // project file only those not analysed and not framed by hand.
    std::vector<CropItem*> items;
    std::map<const CropItem*, QString> class_of;  // the class name of each of items
    int kept = 0;                                 // portraits of a project file whose frames are kept
    // Pictures face-finding could not read or failed on, with the reason.
    std::map<QString, QString> unreadable;
    // Crops made while face-finding had the portraits decoded, for the
    // export, and the share of the memory budget they may hold.
    std::unique_ptr<PreparedCrops> prepared;
    MemoryBudget::Lease prepared_memory;

    PipelineJob() = default;
    PipelineJob(const PipelineJob&) = delete;
    PipelineJob& operator=(const PipelineJob&) = delete;
};

// Reads the settings file (when given; checked before anything else), scans
// the source with the user's settings or the file's, or opens the project
// file (the settings file then replaces its settings), applies the preset and
// the detector, and collects the portraits to face-find. Returns 0, or the
// exit status after reporting why the job cannot be opened, or that it has no
// portraits.
int open_pipeline_job(PipelineJob& job);

// True when files can be written in the folder (created when missing);
// otherwise says why on stderr.
bool check_output_folder(const QString& out);

// Progress of a model preparation on stderr: each step's text, and how much
// of a download has arrived at most every five seconds.
std::function<void(const QString&)> model_progress_notes();

// Set by the first Ctrl-C once install_stop_handlers ran; face-finding and
// export stop at the next portrait or class. A second Ctrl-C or a
// termination request ends the program at once (status 130 or 143).
extern std::atomic<bool> batch_stop_requested;
void install_stop_handlers();

// Notes the kept frames, makes sure the face model is there, checks that a
// detector can run and announces the run, then face-finds job.items with a
// line per portrait (and an error line for each that cannot be read). From a
// source folder, portraits unchanged since an earlier run keep what it found
// (the analysis index); the announcement says how many.
// Returns false after reporting when no detector can run or the run was
// stopped; report is filled in either way.
bool find_faces(PipelineJob& job, AnalysisReport& report);

struct PipelineExport {
    // With --skip-unreadable, the copies of the classes that lost a picture.
    std::list<ClassJob> trimmed;
    std::vector<const ClassJob*> jobs;       // the ticked classes with portraits, in order
    std::vector<ClassExportResult> results;  // one per class exported, in order
    int written = 0;                         // crop files of every class exported
    int failed = 0;                          // classes that stopped
    int left_out = 0;                        // unreadable pictures left out (--skip-unreadable)
    // Portraits exported on the centred guess because face-finding failed
    // on them (out of memory, a detector error).
    int unanalysed = 0;
    // With hold_class_folders: the class folders, locked from before the
    // export until this is released or ends.
    CropFolderLocks locks;
    // Every class was exported without error, every portrait analysed.
    bool complete() const { return failed == 0 && unanalysed == 0 && results.size() == jobs.size(); }
};

// Writes the crops of every ticked class into out (transparent PNGs for
// transparent sources when keep_alpha is set), a line per class with its
// counts, and the closing line with the number of crops. announce_classes
// adds "Saving crops for {class}…" before each class. With --skip-unreadable
// a picture face-finding could not read, or (kept from a project file) that
// cannot be read now, is left out of its class with a warning line, and
// jobs then points at the class without it. With hold_class_folders the
// class folders are locked before the export and stay locked in the result
// (PipelineExport::locks), for the steps that read the crops.
PipelineExport export_pipeline_crops(const PipelineJob& job, const QString& out, bool keep_alpha = false,
                                     bool announce_classes = false, bool hold_class_folders = false);

// changed_crop_files for every class exported: true when each crop is still
// the file the export wrote; otherwise each changed class is named on stderr.
bool crops_unchanged(const PipelineExport& exported);

// The run's summary over every portrait of the ticked classes, as the
// desktop gives it.
void print_analysis_summary(const PipelineJob& job, const AnalysisReport& report);

}  // namespace bc
