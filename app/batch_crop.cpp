// brindlecast-batch crop SOURCE --out DIR: scans a source folder, finds the
// face in every portrait and writes the crops of every class, as "Find faces
// and crop" and "Export crops only…" do on the desktop, with the same engine.
// With --project FILE instead of SOURCE the job comes from a project file:
// only its portraits not yet analysed (nor framed by hand) are face-found,
// and the crops of its ticked classes are written.
#include <atomic>
#include <csignal>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "app/batch_cli.h"
#include "app/batch_project.h"
#include "core/analysis_engine.h"
#include "core/crop_export.h"
#include "core/detector.h"
#include "core/model_files.h"
#include "core/project.h"
#include "core/scanner.h"
#include "core/settings.h"

namespace bc {
namespace {

const QString USAGE = "usage: brindlecast-batch crop (SOURCE | --project FILE) --out DIR [--threads N] "
                      "[--settings FILE] [--detector NAME] [--save-project FILE] [--preset FILE]";
const QStringList DETECTORS = {"auto", "yunet", "mediapipe", "haar"};

std::atomic<bool> stop_requested{false};

extern "C" void on_interrupt(int) { stop_requested.store(true); }

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

struct Options {
    QString source;
    QString out;
    int threads = 0;
    QString settings_file;
    QString detector;
};

// Parses the arguments; on a mistake prints it with the usage and returns
// false.
bool parse(const QStringList& args, bool from_project, Options& o) {
    auto fail = [](const QString& why) {
        err_line(why);
        err_line(USAGE);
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
            if (!DETECTORS.contains(o.detector))
                return fail(QString("Unknown detector \"%1\": use one of %2.").arg(o.detector, DETECTORS.join(", ")));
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
    if (from_project && !o.source.isEmpty())
        return fail("Give either a source folder or --project, not both.");
    if (!from_project && o.source.isEmpty()) return fail("No source folder was given.");
    if (o.out.isEmpty()) return fail("No output folder was given (--out DIR).");
    return true;
}

// True when a file can be created in the folder (made when missing).
bool writable_folder(const QString& dir, QString& why) {
    if (!QDir().mkpath(dir)) {
        why = "it cannot be created";
        return false;
    }
    QTemporaryFile probe(QDir(dir).filePath(".brindlecast-probe-XXXXXX"));
    if (!probe.open()) {
        why = probe.errorString();
        return false;
    }
    return true;
}

// Makes sure the face model is there when the chain wants it (copying the
// shipped one or downloading it on first use, as the desktop does). A model
// that cannot be prepared only leaves the rest of the chain.
void prepare_model(const CropSettings& crop) {
    if (crop.detector == "mediapipe" || crop.detector == "haar") return;
    if (yunet_ready(crop.model_path)) return;
    if (!crop.model_path.isEmpty()) {
        err_line(QString("The face model \"%1\" named in the settings cannot be used.").arg(shown(crop.model_path)));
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

int run_crop(const QStringList& arguments) {
    QStringList args = arguments;
    BatchProjectOptions job_options;
    if (!take_batch_project_options(args, job_options)) return 2;
    Options o;
    if (!parse(args, job_options.has_project(), o)) return 2;

    // Settings file given: checked before anything else is done.
    std::optional<AppSettings> given;
    if (!o.settings_file.isEmpty()) {
        QFile file(o.settings_file);
        if (!file.open(QIODevice::ReadOnly)) {
            err_line(QString("The settings file \"%1\" cannot be read: %2").arg(shown(o.settings_file), file.errorString()));
            return 1;
        }
        const QByteArray bytes = file.readAll();
        if (!ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false).is_object()) {
            err_line(QString("The settings file \"%1\" is not a settings file (a JSON object).").arg(shown(o.settings_file)));
            return 1;
        }
        given = AppSettings::load(o.settings_file);
    }

    // The job: a source scanned with the user's settings (or the file
    // given), or a project file; then the preset.
    Project project;
    if (!job_options.has_project()) {
        if (!QFileInfo(o.source).isDir()) {
            err_line(QString("The source \"%1\" is not a folder.").arg(shown(o.source)));
            return 1;
        }
        project.settings = given ? *given : AppSettings::load();
        project.source = QFileInfo(o.source).absoluteFilePath();
        try {
            for (const ClassFolder& folder : scan_source(o.source))
                project.classes.push_back(ClassJob::from_folder(folder));
        } catch (const BrindlecastError& e) {
            err_line(e.message());
            return 1;
        }
    }
    if (!load_batch_project(job_options, project)) return 1;
    if (job_options.has_project() && given) project.settings = *given;
    if (!o.detector.isEmpty()) project.settings.crop.detector = o.detector;
    const AppSettings& settings = project.settings;

    // Every portrait of the ticked classes; from a project file only those
    // still waiting for face-finding, so the operator's frames are kept.
    std::vector<CropItem*> items;
    std::map<const CropItem*, QString> class_of;
    int kept = 0;
    for (ClassJob& job : project.selected_classes())
        for (CropItem& item : job.items) {
            if (job_options.has_project() && (item.analysed || item.manual)) {
                ++kept;
                continue;
            }
            items.push_back(&item);
            class_of[&item] = job.name;
        }
    if (items.empty() && kept == 0) {
        if (job_options.has_project())
            err_line(QString("The project \"%1\" has no ticked class with portraits.").arg(shown(job_options.project)));
        else
            err_line(QString("No class folders with images were found in \"%1\".").arg(shown(o.source)));
        return 1;
    }

    // The output folder.
    QString why;
    if (!writable_folder(o.out, why)) {
        err_line(QString("The output folder \"%1\" cannot be written: %2.").arg(shown(o.out), why));
        return 1;
    }

    // The detector chain.
    if (kept > 0) out_line(QString("%1 portraits of the project were analysed or framed by hand before; their frames are kept.").arg(kept));
    if (!items.empty()) prepare_model(settings.crop);
    if (!items.empty()) {
        const Detector probe(settings.crop);
        if (probe.backends.empty()) {
            err_line(QString("No face detector can run with the setting \"%1\": the face model is missing and "
                             "there is no other detector to fall back on.")
                         .arg(settings.crop.detector));
            return 1;
        }
        QStringList names;
        for (const auto& b : probe.backends) names << b->name();
        out_line(QString("Finding faces in %1 portraits of %2 classes (%3) on %4 threads")
                     .arg(items.size())
                     .arg(project.selected_classes().size())
                     .arg(names.join(", "))
                     .arg(std::min<int>(worker_count(o.threads), int(items.size()))));
    }

    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);

    // Face-finding.
    AnalysisOptions ao;
    ao.threads = o.threads;
    ao.cancel = &stop_requested;
    ao.on_progress = [&](const PortraitResult& r) {
        const QString file = QFileInfo(r.path).fileName();
        out_line(QString("[%1/%2] %3 / %4: %5").arg(r.position).arg(r.total).arg(class_of.at(items[std::size_t(r.position - 1)]), file, describe(r)));
        if (!r.error.isEmpty()) err_line(r.error_line());
    };
    const AnalysisReport report = analyse_items(items, settings, ao);
    if (report.cancelled) {
        err_line(QString("Stopped after %1 of %2 portraits; nothing was exported.").arg(report.analysed).arg(report.total));
        return 1;
    }

    // Export, class by class.
    std::vector<const ClassJob*> jobs;
    for (const ClassJob& job : std::as_const(project).selected_classes()) jobs.push_back(&job);
    ClassExportOptions eo;
    eo.threads = o.threads;
    eo.cancel = &stop_requested;
    eo.on_class_done = [&](const ClassExportResult& r) {
        if (r.ok())
            out_line(QString("%1: %2 crops (%3 made, %4 unchanged)")
                         .arg(r.class_name)
                         .arg(r.paths.size())
                         .arg(r.stats.rendered)
                         .arg(r.stats.reused));
        else
            err_line(QString("%1: export stopped: %2").arg(r.class_name, r.error));
    };
    const std::vector<ClassExportResult> exported = export_classes(jobs, o.out, settings.crop, eo);
    int written = 0, failed = 0;
    for (const ClassExportResult& r : exported) {
        written += int(r.paths.size());
        if (!r.ok()) ++failed;
    }

    out_line(QString("%1 crops written to \"%2\"%3.")
                 .arg(written)
                 .arg(shown(QDir(o.out).filePath("_crops")))
                 .arg(failed ? QString("; %1 of %2 classes could not be exported").arg(failed).arg(jobs.size())
                             : QString()));
    if (exported.size() < jobs.size()) err_line("Stopped before every class was exported.");
    // The run's summary over every portrait of the ticked classes, as the
    // desktop gives it.
    int found = 0, total = 0;
    for (const CropItem& item : std::as_const(project).all_items()) {
        ++total;
        if (item.found()) ++found;
    }
    for (const QString& line : analysis_summary_lines(found, total, report.errors)) out_line(line);
    if (!finish_batch_project(job_options, project)) return 1;
    return written > 0 ? 0 : 1;
}

}  // namespace

BC_BATCH_COMMAND(BatchCommand{
    "crop",
    "crop (SOURCE | --project FILE) --out DIR [--threads N] [--settings FILE] [--detector NAME] "
    "[--save-project FILE] [--preset FILE]",
    "find the faces in every portrait of a source folder and write the crops of every class",
    run_crop,
});

}  // namespace bc
