#include "app/batch_pipeline.h"

#include <csignal>
#include <optional>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include "app/batch_cli.h"
#include "core/base/record_fields.h"
#include "core/crops/crop_export.h"
#include "core/faces/detector.h"
#include "core/faces/model_files.h"
#include "core/project/project_file.h"
#include "core/project/scanner.h"
#include "core/project/settings.h"

namespace bc {

std::atomic<bool> batch_stop_requested{false};

namespace {

extern "C" void on_interrupt(int) { batch_stop_requested.store(true); }

// Makes sure the face model is there when the chain wants it (copying the
// shipped one or downloading it on first use, as the desktop does). A model
// that cannot be prepared only leaves the rest of the chain.
void prepare_model(const CropSettings& crop) {
    if (crop.detector == "mediapipe" || crop.detector == "haar") return;
    if (yunet_ready(crop.model_path)) return;
    if (!crop.model_path.isEmpty()) {
        err_line(
            QString("The face model \"%1\" named in the settings cannot be used.").arg(shown_path(crop.model_path)));
        return;
    }
    out_line(QString::fromUtf8(YUNET_PROGRESS));
    try {
        ensure_yunet();
    } catch (const BrindlecastError& e) {
        err_line(e.message());
    }
}

QString describe(const PortraitResult& r) {
    if (!r.error.isEmpty()) return "could not be read, centred guess";
    if (r.found) return QString("face found (%1 %2)").arg(r.source).arg(r.score, 0, 'f', 2);
    return "no face found, centred guess";
}

}  // namespace

QString shown_path(const QString& path) { return QDir::toNativeSeparators(path); }

void install_stop_handlers() {
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
}

bool parse_pipeline_options(const QStringList& args, bool from_project, bool out_required, const QString& usage,
                            PipelineOptions& o) {
    auto fail = [&usage](const QString& why) {
        err_line(why);
        err_line(usage);
        return false;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == "--out") {
            if (!value(o.out)) return fail("--out needs a folder.");
        } else if (a == "--settings") {
            if (!value(o.settings_file)) return fail("--settings needs a file.");
        } else if (a == "--detector") {
            if (!value(o.detector)) return fail("--detector needs a name.");
            if (!BATCH_DETECTORS.contains(o.detector))
                return fail(
                    QString("Unknown detector \"%1\": use one of %2.").arg(o.detector, BATCH_DETECTORS.join(", ")));
        } else if (a == "--threads") {
            QString text;
            bool ok = false;
            if (value(text)) o.threads = text.toInt(&ok);
            if (!ok || o.threads < 1) return fail("--threads needs a whole number of at least 1.");
        } else if (a.startsWith("--")) {
            return fail(QString("Unknown option \"%1\".").arg(a));
        } else if (o.source.isEmpty()) {
            o.source = a;
        } else {
            return fail(QString("Only one source folder can be given (\"%1\" is a second one).").arg(a));
        }
    }
    if (from_project && !o.source.isEmpty()) return fail("Give either a source folder or --project, not both.");
    if (!from_project && o.source.isEmpty()) return fail("No source folder was given.");
    if (out_required && o.out.isEmpty()) return fail("No output folder was given (--out DIR).");
    return true;
}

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
    if (!o.detector.isEmpty()) project.settings.crop.detector = o.detector;

    // Every portrait of the ticked classes; from a project file only those
    // still waiting for face-finding, so the operator's frames are kept.
    for (ClassJob& class_job : project.selected_classes())
        for (CropItem& item : class_job.items) {
            if (job.job_options.has_project() && (item.analysed || item.manual)) {
                ++job.kept;
                continue;
            }
            job.items.push_back(&item);
            job.class_of[&item] = class_job.name;
        }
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
    if (!QDir().mkpath(out)) {
        why = "it cannot be created";
    } else {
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
    if (!job.items.empty()) {
        prepare_model(settings.crop);
        const Detector probe(settings.crop);
        if (probe.backends.empty()) {
            err_line(QString("No face detector can run with the setting \"%1\": the face model is missing and "
                             "there is no other detector to fall back on.")
                         .arg(settings.crop.detector));
            return false;
        }
        const QStringList names = probe.backend_names();
        out_line(QString("Finding faces in %1 portraits of %2 classes (%3) on %4 threads")
                     .arg(job.items.size())
                     .arg(job.project.selected_classes().size())
                     .arg(names.join(", "))
                     .arg(std::min<int>(worker_count(job.options.threads), int(job.items.size()))));
    }

    install_stop_handlers();

    AnalysisOptions ao;
    ao.threads = job.options.threads;
    ao.cancel = &batch_stop_requested;
    ao.on_progress = [&job](const PortraitResult& r) {
        const QString file = QFileInfo(r.path).fileName();
        out_line(QString("[%1/%2] %3 / %4: %5")
                     .arg(r.position)
                     .arg(r.total)
                     .arg(job.class_of.at(job.items[std::size_t(r.position - 1)]), file, describe(r)));
        if (!r.error.isEmpty()) err_line(r.error_line());
    };
    report = analyse_items(job.items, settings, ao);
    if (report.cancelled) {
        err_line(
            QString("Stopped after %1 of %2 portraits; nothing was exported.").arg(report.analysed).arg(report.total));
        return false;
    }
    return true;
}

PipelineExport export_pipeline_crops(const PipelineJob& job, const QString& out, bool keep_alpha,
                                     bool announce_classes) {
    PipelineExport result;
    ClassExportOptions eo;
    // Output names over every class of the project, ticked or not, so a
    // class keeps its folder whichever classes a run takes.
    const QStringList names = class_output_names(job.project);
    std::map<const ClassJob*, QString> name_of;
    for (std::size_t i = 0; i < job.project.classes.size(); ++i) name_of[&job.project.classes[i]] = names[qsizetype(i)];
    for (const ClassJob& class_job : job.project.selected_classes()) {
        result.jobs.push_back(&class_job);
        eo.output_names << name_of[&class_job];
    }
    eo.keep_alpha = keep_alpha;
    eo.threads = job.options.threads;
    eo.cancel = &batch_stop_requested;
    if (announce_classes)
        eo.on_progress = [&eo](int class_index, int, const ClassJob& class_job, int position, int, const QString&) {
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
    for (const ClassExportResult& r : result.results) {
        result.written += int(r.paths.size());
        if (!r.ok()) ++result.failed;
    }

    out_line(QString("%1 crops written to \"%2\"%3.")
                 .arg(QString::number(result.written), shown_path(QDir(out).filePath("_crops")),
                      result.failed ? QString("; %1 of %2 classes could not be exported")
                                          .arg(QString::number(result.failed), QString::number(result.jobs.size()))
                                    : QString()));
    if (result.results.size() < result.jobs.size()) err_line("Stopped before every class was exported.");
    return result;
}

void print_analysis_summary(const PipelineJob& job, const AnalysisReport& report) {
    int found = 0, total = 0;
    for (const CropItem& item : job.project.all_items()) {
        ++total;
        if (item.found()) ++found;
    }
    for (const QString& line : analysis_summary_lines(found, total, report.errors)) out_line(line);
}

}  // namespace bc
