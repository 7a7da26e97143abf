/*
 * Carries out the shared steps of a batch run, from parsing the arguments to printing the closing
 * summary. The steps pass their state along in one PipelineJob: parsing fills its options, opening
 * fills its project and collects pointers to the portraits to work on, face-finding adds the
 * failures and the prepared crops, and the export reads all of these. The steps therefore depend
 * on their order, and the project's classes and items must stay in place once the pointers are
 * taken. A stop flag set by the signal handler is shared by face-finding, folder locking and the
 * export. Each step prints its own progress and errors, so its caller only needs the status it
 * returns.
 */
#include "app/batch_pipeline.h"

#include <algorithm>
#include <csignal>
#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif
#include <memory>
#include <optional>
#include <utility>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryFile>

#include "app/batch_cli.h"
#include "core/base/record_fields.h"
#include "core/crops/analysis_index.h"
#include "core/crops/crop_export.h"
#include "core/faces/detector.h"
#include "core/faces/model_files.h"
#include "core/imaging/image.h"
#include "core/project/project_file.h"
#include "core/project/scanner.h"
#include "core/project/settings.h"

namespace bc {

// Written by the signal handler and handed by address to the long-running steps, which is why it
// is an atomic and not a plain bool: handler and workers may touch it at the same moment.
std::atomic<bool> batch_stop_requested{false};

namespace {

// Runs inside a signal handler, where stdio, Qt and memory allocation are off limits because the
// interrupted code may be halfway through them. It therefore counts the length by hand and calls
// write() directly on descriptor 2, stderr. On Windows it prints nothing.
void say(const char* text) {
#ifndef _WIN32
    std::size_t n = 0;
    while (text[n]) ++n;
    // A failed or short write is ignored, as the handler could do nothing about it. The variable
    // exists only to take the result without a warning.
    [[maybe_unused]] const ssize_t written = ::write(2, text, n);
#else
    (void)text;
#endif
}

// The first Ctrl-C asks the run to stop at the next portrait or class; a
// second one, or a termination request, ends the program at once with the
// signal's own status. Every file is written under a temporary name and
// renamed in one step, so ending mid-write leaves no half-written file under
// its real name (the temporary one is removed by the next save).
extern "C" void on_interrupt(int signal_number) {
    // exchange sets the flag and gives its old value in one step: the first Ctrl-C reads false and
    // returns below, the second reads true and falls through. SIGTERM falls through whatever the
    // old value was.
    const bool again = batch_stop_requested.exchange(true);
    if (signal_number == SIGINT && !again) {
        say("\nStopping after the current step; press Ctrl-C again to stop at once.\n");
        return;
    }
    say("\nStopped at once.\n");
    // The default action has to be back before the raise, or the signal would enter this handler
    // again. Ending by the signal itself lets a shell report 128 plus its number: 130 for SIGINT
    // (2), 143 for SIGTERM (15).
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);  // delivered as soon as this handler returns
}

// Makes sure the face model is there when the chain wants it (copying the
// shipped one or downloading it on first use, as the desktop does). A model
// that cannot be prepared only leaves the rest of the chain.
void prepare_model(const CropSettings& crop) {
    // With either of these two detectors the model is not prepared, so choosing one avoids a
    // download. Other values, such as "auto" and "yunet", go on.
    if (crop.detector == "mediapipe" || crop.detector == "haar") return;
    if (yunet_ready(crop.model_path)) return;
    // A model the settings name is the operator's own choice, so it is reported and not replaced
    // by the standard one. The run still goes on: find_faces decides afterwards whether a usable
    // detector is left.
    if (!crop.model_path.isEmpty()) {
        err_line(
            QString("The face model \"%1\" named in the settings cannot be used.").arg(shown_path(crop.model_path)));
        return;
    }
    out_line(QString::fromUtf8(YUNET_PROGRESS));
    try {
        ensure_yunet(model_progress_notes());
    } catch (const BrindlecastError& e) {
        // The failure is only printed here. Without the model the detector may have fewer
        // backends, which find_faces checks next.
        err_line(e.message());
    }
}

// The error is tested first, since a portrait with an error was framed on the centred guess
// whatever its other fields say. A found face shows its source and its score to two decimals, so
// 0.874 reads 0.87.
QString describe(const PortraitResult& r) {
    if (!r.error.isEmpty())
        return r.detection_failed ? "face-finding failed, centred guess" : "could not be read, centred guess";
    if (r.found) return QString("face found (%1 %2)").arg(r.source).arg(r.score, 0, 'f', 2);
    return "no face found, centred guess";
}

}  // namespace

QString shown_path(const QString& path) { return QDir::toNativeSeparators(path); }

QString expand_home(const QString& path) {
    if (path == "~") return QDir::homePath();
    // mid(1) drops only the tilde and keeps the separator, so "~/in" becomes the home folder
    // followed by "/in". A form such as "~other/in" is returned unchanged.
    if (path.startsWith("~/") || path.startsWith("~\\")) return QDir::homePath() + path.mid(1);
    return path;
}

// The timer and the current step live in shared pointers because a std::function may be copied:
// all copies then share one step and one five-second limit. It also lets the lambda change them
// without being mutable.
std::function<void(const QString&)> model_progress_notes() {
    auto last = std::make_shared<QElapsedTimer>();
    auto step = std::make_shared<QString>();
    return [last, step](const QString& text) {
        // A step's own text starts the step; "<step> 3.2 MB of 38.7 MB" follow.
        const bool amount = !step->isEmpty() && text.startsWith(*step + " ");
        if (!amount) {
            *step = text;
            // With the timer invalid, the first amount of the new step is printed at once and does
            // not wait out the interval of the step before.
            last->invalidate();
            return;  // the caller announces the step itself
        }
        // The timer restarts only when a line is printed. Amounts arriving at 0, 2 and 6 seconds
        // print the first and the third.
        if (last->isValid() && last->elapsed() < 5000) return;
        last->start();
        err_line(text);
    };
}

void install_stop_handlers() {
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes interrupted system calls resume where they can, so the first Ctrl-C does
    // not turn a read or write under way into an error. The handler also stays installed, so a
    // second Ctrl-C reaches it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#else
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
#endif
}

// Reads the arguments in one pass, and a repeated option keeps its last value. On false the
// options may be partly filled, so the caller should not go on with them.
bool parse_pipeline_options(const QStringList& args, bool from_project, bool out_required, const QString& usage,
                            PipelineOptions& o) {
    auto fail = [&usage](const QString& why) {
        err_line(why);
        err_line(usage);
        return false;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the argument after the option and moves the loop index onto it, so the loop does
        // not read it again as an option or a source. At the end of the list it returns false and
        // leaves the target as it was.
        auto value = [&](QString& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == "--out") {
            if (!value(o.out)) return fail("--out needs a folder.");
            o.out = expand_home(o.out);
        } else if (a == "--settings") {
            if (!value(o.settings_file)) return fail("--settings needs a file.");
            o.settings_file = expand_home(o.settings_file);
        } else if (a == "--detector") {
            if (!value(o.detector)) return fail("--detector needs a name.");
            // Checked here so that a mistyped name fails before any folder is scanned. A detector
            // named in a settings file does not pass through this test.
            if (!BATCH_DETECTORS.contains(o.detector))
                return fail(
                    QString("Unknown detector \"%1\": use one of %2.").arg(o.detector, BATCH_DETECTORS.join(", ")));
        } else if (a == "--skip-unreadable") {
            o.skip_unreadable = true;
        } else if (a == "--threads") {
            QString text;
            bool ok = false;
            if (value(text)) o.threads = text.toInt(&ok);
            // A missing value, text such as "abc", and numbers below 1 all end here, because ok
            // stays false or the number is too small. The 0 that stands for every core therefore
            // comes only from leaving the option out.
            if (!ok || o.threads < 1) return fail("--threads needs a whole number of at least 1.");
        } else if (a.startsWith("--")) {
            // This test has to follow the known options and precede the source branch, or a
            // mistyped option would be taken for a source folder.
            return fail(QString("Unknown option \"%1\".").arg(a));
        } else if (o.source.isEmpty()) {
            o.source = expand_home(a);
        } else {
            return fail(QString("Only one source folder can be given (\"%1\" is a second one).").arg(a));
        }
    }
    // These checks wait until the loop is over because the options may come in any order.
    if (from_project && !o.source.isEmpty()) return fail("Give either a source folder or --project, not both.");
    if (!from_project && o.source.isEmpty()) return fail("No source folder was given.");
    if (out_required && o.out.isEmpty()) return fail("No output folder was given (--out DIR).");
    return true;
}

// Settles the settings first and collects the portraits last, because the list holds addresses
// inside project. Adding or removing classes or items after this would leave those pointers
// dangling.
int open_pipeline_job(PipelineJob& job) {
    const PipelineOptions& o = job.options;
    Project& project = job.project;

    // Settings file given: checked before anything else is done.
    // Read once (a pipe can be read only once) and applied as
    // AppSettings::load applies the user's file.
    std::optional<AppSettings> given;
    if (!o.settings_file.isEmpty()) {
        QString why;
        const std::optional<QByteArray> bytes = read_job_file(o.settings_file, &why);
        if (!bytes) {
            err_line(QString("The settings file \"%1\" cannot be read: %2").arg(shown_path(o.settings_file), why));
            return 1;
        }
        // The result is empty when the bytes are not a JSON object. That ends the run here, so a
        // broken file is not quietly replaced by the user's settings.
        given = settings_from_json(*bytes);
        if (!given) {
            err_line(QString("The settings file \"%1\" is not a settings file (a JSON object).")
                         .arg(shown_path(o.settings_file)));
            return 1;
        }
    }

    // The job: a source scanned with the user's settings (or the file
    // given), or a project file; then the preset.
    if (!job.job_options.has_project()) {
        project.settings = given ? *given : AppSettings::load();
        if (!scan_batch_source(o.source, project)) return 1;
    }
    if (!load_batch_project(job.job_options, project)) return 1;
    if (job.job_options.has_project() && given) project.settings = *given;
    // Applied after the settings from every other source, so that --detector wins over the user's,
    // the project's and the given file's choice.
    if (!o.detector.isEmpty()) project.settings.crop.detector = o.detector;
    // Paths of the settings, as a hand-written settings file may give them.
    project.settings.layout.background = expand_home(project.settings.layout.background);
    project.settings.layout.logo.path = expand_home(project.settings.layout.logo.path);
    project.settings.output.folder = expand_home(project.settings.output.folder);
    // Has to come before find_faces, which takes its share for prepared crops from this limit.
    set_picture_memory_mb(project.settings.memory_limit_mb);

    // Every portrait of the ticked classes; from a project file only those
    // still waiting for face-finding, so the operator's frames are kept.
    for (ClassJob& class_job : project.selected_classes())
        for (CropItem& item : class_job.items) {
            // A kept portrait enters neither items nor class_of. The export relies on that gap to
            // recognise portraits that this run has not opened yet. When the job is a source
            // folder, no portrait is skipped here.
            if (job.job_options.has_project() && (item.analysed || item.manual)) {
                ++job.kept;
                continue;
            }
            job.items.push_back(&item);
            job.class_of[&item] = class_job.name;
        }
    // An empty list with kept portraits is a valid job: there is nothing to find, but the crops
    // can still be exported.
    if (job.items.empty() && job.kept == 0) {
        if (job.job_options.has_project())
            err_line(QString("The project \"%1\" has no ticked class with portraits.")
                         .arg(shown_path(job.job_options.project)));
        else
            err_line(QString("No class folders with images were found in \"%1\".").arg(shown_path(o.source)));
        return 1;
    }
    return 0;
}

bool check_output_folder(const QString& out) {
    QString why;
    // mkpath also succeeds for a folder that already exists, so a folder that could not be marked
    // still goes on to the write test.
    if (!mark_output_folder(out) && !QDir().mkpath(out)) {
        why = "it cannot be created";
    } else {
        // Creating a real file shows what mere existence does not, such as a read-only disk. The
        // X's are replaced by a unique ending so that runs side by side do not collide, and the
        // file is deleted when the object goes out of scope.
        QTemporaryFile probe(QDir(out).filePath(".brindlecast-probe-XXXXXX"));
        if (probe.open()) return true;
        why = probe.errorString();
    }
    err_line(QString("The output folder \"%1\" cannot be written: %2.").arg(shown_path(out), why));
    return false;
}

bool find_faces(PipelineJob& job, AnalysisReport& report) {
    const AppSettings& settings = job.project.settings;
    if (job.kept > 0)
        out_line(QString("%1 portraits of the project were analysed or framed by hand before; their frames are kept.")
                     .arg(job.kept));
    const bool reuse = !job.job_options.has_project();
    if (!job.items.empty()) {
        // Comes before the detector is built, so that a model fetched just now can be among its
        // backends.
        prepare_model(settings.crop);
        // Built only to learn which backends can run here; the portraits themselves are handled by
        // analyse_items below.
        const Detector probe(settings.crop);
        const QStringList names = probe.backend_names();
        // The Haar finder needs OpenCV's cascades (Debian's opencv-data):
        // asked for by name it is an error, in the chain a warning.
        const QString haar_missing = QString(
            "OpenCV's Haar cascades were not found (install the opencv-data package, or set OPENCV_DATA_PATH to "
            "the folder that holds haarcascades)");
        // Tested before the general check for no backends, so that the message names the missing
        // cascades and how to get them.
        if (settings.crop.detector == "haar" && !names.contains("haar")) {
            err_line(QString("The Haar face finder cannot run: %1.").arg(haar_missing));
            return false;
        }
        if (probe.backends.empty()) {
            err_line(QString("No face detector can run with the setting \"%1\": the face model is missing and "
                             "there is no other detector to fall back on.")
                         .arg(settings.crop.detector));
            return false;
        }
        if (settings.crop.detector != "yunet" && settings.crop.detector != "mediapipe" && !names.contains("haar"))
            err_line(QString("Warning: %1; faces are found without the Haar fallback.").arg(haar_missing));
        // From a source folder, portraits unchanged since an earlier run
        // (file and detection settings) keep what that run found.
        const int unchanged = reuse ? unchanged_portraits(job.items, settings.crop, names) : 0;
        // Keeps the announced thread count between 1 and the portraits left to do. With 40
        // portraits, 38 unchanged and 8 workers, 2 threads are announced; with all 40 unchanged,
        // 1.
        const int to_find = std::max(1, int(job.items.size()) - unchanged);
        out_line(QString("Finding faces in %1 portraits of %2 classes (%3) on %4 threads")
                     .arg(job.items.size())
                     .arg(job.project.selected_classes().size())
                     .arg(names.join(", "))
                     .arg(std::min<int>(worker_count(job.options.threads), to_find)) +
                 (unchanged > 0 ? QString("; %1 unchanged since the last run").arg(unchanged) : QString()));
    }

    // Installed once the checks and the model preparation are over, just before the first step
    // here that watches the flag.
    install_stop_handlers();

    AnalysisOptions ao;
    ao.threads = job.options.threads;
    ao.cancel = &batch_stop_requested;
    ao.reuse_analysis = reuse;
    // Positions count from 1 in the order of job.items, so position - 1 leads back to the item
    // and, through class_of, to its class name.
    ao.on_progress = [&job](const PortraitResult& r) {
        const QString file = QFileInfo(r.path).fileName();
        out_line(QString("[%1/%2] %3 / %4: %5")
                     .arg(r.position)
                     .arg(r.total)
                     .arg(job.class_of.at(job.items[std::size_t(r.position - 1)]), file, describe(r)));
        if (!r.error.isEmpty()) {
            err_line(r.error_line());
            // Holds both pictures that could not be read and readable ones whose face-finding
            // failed. The export looks them up by path, so --skip-unreadable leaves out both
            // kinds.
            job.unreadable[r.path] = r.error;
        }
    };
    if (!job.items.empty()) {
        // A quarter of the memory budget holds the crops made while
        // face-finding; the rest is for the decodes themselves.
        const std::size_t share = picture_memory().limit() / 4;
        // The lease is kept in the job, so the share stays reserved until the export has used the
        // crops. A limit of 4096 MB reserves 1024 MB, and the store gets the same figure as its
        // own cap.
        job.prepared_memory = picture_memory().acquire(share);
        job.prepared = std::make_unique<PreparedCrops>(share);
        ao.prepared_crops = job.prepared.get();
    }
    report = analyse_items(job.items, settings, ao);
    if (!report.index_warning.isEmpty()) err_line("Warning: " + report.index_warning);
    // A stopped run returns false so that the command does not export a job in which some
    // portraits were not looked at.
    if (report.cancelled) {
        err_line(
            QString("Stopped after %1 of %2 portraits; nothing was exported.").arg(report.analysed).arg(report.total));
        return false;
    }
    return true;
}

// The result points into job.project for untouched classes and into its own trimmed list for
// shortened ones, so the job has to outlive it. A std::list keeps its elements at fixed addresses
// while it grows and when it is moved, which a vector would not do while growing.
PipelineExport export_pipeline_crops(const PipelineJob& job, const QString& out, bool keep_alpha, bool announce_classes,
                                     bool hold_class_folders) {
    PipelineExport result;
    // Output names over every class of the project, ticked or not, so a
    // class keeps its folder whichever classes a run takes.
    const QStringList names = class_output_names(job.project);
    // Names are listed by position among all classes, while the loop below sees only the ticked
    // ones, so each class is matched by address. With classes A, B and C and only C ticked, C
    // still gets the third name.
    std::map<const ClassJob*, QString> name_of;
    for (std::size_t i = 0; i < job.project.classes.size(); ++i) name_of[&job.project.classes[i]] = names[qsizetype(i)];
    // Runs parallel to result.jobs: each branch below adds exactly one entry to both, and the
    // export matches them by index.
    QStringList output_names;
    for (const ClassJob& class_job : job.project.selected_classes()) {
        if (!job.options.skip_unreadable) {
            result.jobs.push_back(&class_job);
            output_names << name_of[&class_job];
            continue;
        }
        // The pictures of the class that cannot be read: known from
        // face-finding, else tried now (portraits kept from a project file).
        std::vector<std::size_t> out_of_class;
        for (std::size_t i = 0; i < class_job.items.size(); ++i) {
            const CropItem& item = class_job.items[i];
            // Portraits that are not included produce no crop, so they are not worth a warning or
            // a decode.
            if (!item.included) continue;
            QString why;
            if (const auto it = job.unreadable.find(item.path); it != job.unreadable.end()) {
                why = it->second;
            } else if (!job.class_of.count(&item)) {
                // Reached only by portraits kept from a project file, which face-finding did not
                // open. The picture is thrown away, as only whether it opens matters, so a reduced
                // decode is enough.
                try {
                    (void)open_upright_reduced(item.path, 64);
                } catch (const BrindlecastError& e) {
                    why = e.message();
                }
            }
            if (why.isEmpty()) continue;
            err_line(
                QString("Warning: %1: %2 left out (%3)").arg(class_job.name, QFileInfo(item.path).fileName(), why));
            out_of_class.push_back(i);
        }
        if (out_of_class.empty()) {
            result.jobs.push_back(&class_job);
            output_names << name_of[&class_job];
            continue;
        }
        // Works on a copy because the job is const and the project has to keep its pictures. The
        // copied items have new addresses, so class_of does not know them; later steps look them
        // up by path.
        ClassJob& trimmed = result.trimmed.emplace_back(class_job);
        // Erases from the back so that the remaining indices stay right. With positions 1 and 3 of
        // five items, going forwards would remove 1, shift the rest, and then remove the item that
        // was at 4.
        for (auto i = out_of_class.rbegin(); i != out_of_class.rend(); ++i)
            trimmed.items.erase(trimmed.items.begin() + std::ptrdiff_t(*i));
        result.left_out += int(out_of_class.size());
        result.jobs.push_back(&trimmed);
        output_names << name_of[&class_job];  // the class's own output, without the left-out pictures
    }
    ClassExportOptions eo;
    eo.output_names = output_names;
    eo.keep_alpha = keep_alpha;
    eo.threads = job.options.threads;
    eo.cancel = &batch_stop_requested;
    // Lets the export use the crops made during face-finding. There is no store when every
    // portrait was kept, and the export then renders in its own way.
    if (job.prepared) eo.render = prepared_renderer(*job.prepared);
    if (hold_class_folders) {
        try {
            // The locks go into the result and not a local, so they outlast this function and the
            // caller can read the crops while still holding the folders.
            result.locks = lock_crop_folders(out, output_names, &batch_stop_requested);
        } catch (const ExportStopped&) {
            err_line("Stopped before every class was exported.");
            // Returns with the jobs filled and no results, so complete() is false although no
            // class is counted as failed.
            return result;
        }
        eo.locks = &result.locks;
    }
    if (announce_classes)
        eo.on_progress = [&eo](int class_index, int, const ClassJob& class_job, int position, int, const QString&) {
            // Only the first crop of a class prints the line. The callback refers to the local
            // options object, which lives until export_classes has returned.
            if (position == 1)
                out_line(QString("Saving crops for %1\u2026")
                             .arg(class_label(class_job.name, eo.output_names.value(class_index))));
        };
    eo.on_class_done = [](const ClassExportResult& r) {
        const QString label = class_label(r.class_name, r.output_name);
        if (r.ok()) {
            out_line(QString("%1: %2 crops (%3 made, %4 unchanged)")
                         .arg(label, QString::number(r.paths.size()), QString::number(r.stats.rendered),
                              QString::number(r.stats.reused)));
            if (!r.stats.index_warning.isEmpty())
                err_line(QString("%1: warning: %2").arg(label, r.stats.index_warning));
        } else {
            err_line(QString("%1: export stopped: %2").arg(label, r.error));
        }
    };
    result.results = export_classes(result.jobs, out, job.project.settings.crop, eo);
    // Goes by the results and not the jobs, as a stopped export gives fewer of them. Entry c of
    // both lists is the same class.
    for (std::size_t c = 0; c < result.results.size(); ++c) {
        const ClassExportResult& r = result.results[c];
        result.written += int(r.paths.size());
        if (!r.ok()) ++result.failed;
        // A readable portrait whose face-finding failed was cropped on the
        // centred guess: the run is not complete.
        if (r.ok())
            for (const CropItem& item : result.jobs[c]->included_items())
                if (job.unreadable.count(item.path)) ++result.unanalysed;
    }

    out_line(QString("%1 crops written to \"%2\"%3.")
                 .arg(QString::number(result.written), shown_path(QDir(out).filePath("_crops")),
                      result.failed ? QString("; %1 of %2 classes could not be exported")
                                          .arg(QString::number(result.failed), QString::number(result.jobs.size()))
                                    : QString()));
    // Stays zero without --skip-unreadable, since classes are then exported as they are.
    if (result.left_out)
        err_line(QString("%1 unreadable %2 left out (--skip-unreadable).")
                     .arg(result.left_out)
                     .arg(result.left_out == 1 ? "picture was" : "pictures were"));
    if (result.unanalysed)
        err_line(QString("Face-finding failed on %1 %2 named above, cropped on a centred guess for now: find faces "
                         "again, or leave %3 out with --skip-unreadable.")
                     .arg(result.unanalysed)
                     .arg(result.unanalysed == 1 ? "portrait" : "portraits", result.unanalysed == 1 ? "it" : "them"));
    // A class that failed still has its result, so a shortfall means that classes were not reached
    // because of a stop.
    if (result.results.size() < result.jobs.size()) err_line("Stopped before every class was exported.");
    return result;
}

// Goes through all results even after finding a change, so that one run names every class
// affected. The stamps come from the export's own statistics; with no results the answer is true.
bool crops_unchanged(const PipelineExport& exported) {
    bool unchanged = true;
    for (const ClassExportResult& r : exported.results) {
        const QString problem = changed_crop_files(class_label(r.class_name, r.output_name), r.paths, r.stats.stamps);
        if (problem.isEmpty()) continue;
        err_line(problem);
        unchanged = false;
    }
    return unchanged;
}

// Counts over the project and not job.items, so portraits kept from a project file are in the
// totals too. The error count comes from this run's report alone.
void print_analysis_summary(const PipelineJob& job, const AnalysisReport& report) {
    int found = 0, total = 0;
    for (const CropItem& item : job.project.all_items()) {
        ++total;
        if (item.found()) ++found;
    }
    for (const QString& line : analysis_summary_lines(found, total, report.errors)) out_line(line);
}

}  // namespace bc
