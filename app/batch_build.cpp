// brindlecast-batch build: the desktop's "Build in Photoshop" from the
// command line. Everything crop does (scan or open the project, find the
// faces, write every class's crops), then one job record per class, the
// pre-handoff checks as warnings, the name-check proof "Proof.pdf", the
// runner in ~/.larkspan/runtime and the handoff to Photoshop.
//
// Exit status:
//   0  every file is written and Photoshop confirmed the build (or
//      --no-handoff was given and the runner is ready);
//   1  the build stopped before the handoff (bad input, a class that could
//      not be exported, the proof or the runner could not be written, Ctrl-C);
//   2  the command line is wrong;
//   3  every file is written but Photoshop did not take the job (no
//      Photoshop on this system, not reachable, or not confirmed): nothing
//      was built; the runner stays in the runtime folder.
//
// With --render the composites are rendered here instead (app/batch_render.h)
// and no runner is written; --render --handoff renders and hands off as well.
// A composite that could not be rendered gives exit status 1.
#include <algorithm>
#include <optional>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSizeF>

#include "app/batch_cli.h"
#include "app/batch_pipeline.h"
#include "app/batch_project.h"
#include "app/batch_render.h"
#include "bridge/photoshop_handoff.h"
#include "bridge/runner_script.h"
#include "core/base/errors.h"
#include "core/base/user_folder.h"
#include "core/imaging/image.h"
#include "core/project/import_checks.h"
#include "core/sheets/class_job_record.h"
#include "core/sheets/proof_pdf.h"
#include "core/sheets/sheet_checks.h"

namespace bc {
namespace {

const QString USAGE =
    "usage: brindlecast-batch build (SOURCE | --project FILE) [--out DIR] [--threads N] "
    "[--settings FILE] [--detector NAME] [--skip-unreadable] [--records-json FILE] [--ask-background] "
    "[--no-handoff] [--strict] [--render [--handoff] [--png]] [--save-project FILE] [--preset FILE]";

// Shown lines of the import check, as the desktop's question shows them.
constexpr int SHOWN_ISSUES = 40;

enum BuildStatus { BUILD_DONE = 0, BUILD_STOPPED = 1, BUILD_USAGE = 2, BUILD_NOT_HANDED_OFF = 3 };

struct BuildOptions {
    QString records_json;         // --records-json: where to write the job records; empty for nowhere
    bool ask_background = false;  // --ask-background: the background is chosen inside Photoshop
    bool no_handoff = false;      // --no-handoff: stop once the runner is written
    bool strict = false;          // --strict: a sheet that would print badly stops the build
    bool render = false;          // --render: render the composites here instead of handing off
    bool handoff = false;         // --handoff: with --render, hand off as well
    bool png = false;             // --png: with --render, a PNG beside each JPEG
};

// Takes the build's own options out of args, leaving the others in order.
bool take_build_options(QStringList& args, BuildOptions& b) {
    auto fail = [](const QString& why) {
        err_line(why);
        err_line(USAGE);
        return false;
    };
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--ask-background") {
            b.ask_background = true;
        } else if (a == "--no-handoff") {
            b.no_handoff = true;
        } else if (a == "--strict") {
            b.strict = true;
        } else if (a == "--render") {
            b.render = true;
        } else if (a == "--handoff") {
            b.handoff = true;
        } else if (a == "--png") {
            b.png = true;
        } else if (a == "--records-json" || a.startsWith("--records-json=")) {
            QString value;
            if (a.startsWith("--records-json="))
                value = a.mid(int(qstrlen("--records-json=")));
            else if (i + 1 < args.size())
                value = args[++i];
            if (value.isEmpty()) return fail("--records-json needs a file.");
            if (!b.records_json.isEmpty()) return fail("--records-json can be given only once.");
            b.records_json = expand_home(value);
        } else {
            rest << a;
        }
    }
    args = rest;
    if ((b.handoff || b.png) && !b.render) return fail("--handoff and --png go with --render.");
    if (b.handoff && b.no_handoff) return fail("--handoff and --no-handoff contradict each other.");
    if (b.render && b.ask_background)
        return fail(
            "--ask-background chooses the background inside Photoshop; with --render name the background in "
            "the settings instead.");
    return true;
}

QString plural(int n, const QString& one, const QString& many) { return n == 1 ? one : many; }

// The output root: --out, else the settings' output folder, else the source
// folder. Empty, after saying why, when there is none or when the default
// would put the composites among a class's portraits.
QString output_root(const PipelineJob& job) {
    const Project& project = job.project;
    if (!job.options.out.isEmpty()) return QFileInfo(expand_home(job.options.out)).absoluteFilePath();
    const QString folder = project.settings.output.folder.trimmed();
    if (!folder.isEmpty()) return QFileInfo(expand_home(folder)).absoluteFilePath();
    if (!project.source || project.source->isEmpty()) {
        err_line("No output folder: the settings name none and the project has no source folder. Give --out DIR.");
        return {};
    }
    const QString root = QFileInfo(*project.source).absoluteFilePath();
    // A source folder that holds the portraits itself is a class folder: the
    // composites saved there would be scanned as portraits next time.
    for (const ClassJob& job_class : project.classes)
        if (QFileInfo(job_class.folder).absoluteFilePath() == root) {
            err_line(QString("The source folder \"%1\" holds the portraits themselves; give --out DIR so the "
                             "composites are not saved among them.")
                         .arg(shown_path(root)));
            return {};
        }
    return root;
}

// The background must be a file unless it is chosen inside Photoshop.
bool check_background(const AppSettings& settings, bool ask_background) {
    if (ask_background) return true;
    const QString path = settings.layout.background;
    if (path.trimmed().isEmpty()) {
        err_line(
            "No background image is set. Name one as the layout's \"background\" in the settings file "
            "(--settings) or a preset, or give --ask-background to choose it inside Photoshop.");
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        err_line(QString("The background image \"%1\" does not exist. Choose another in the settings, or give "
                         "--ask-background to choose it inside Photoshop.")
                     .arg(shown_path(path)));
        return false;
    }
    return true;
}

void print_external_warnings(const Project& project) {
    for (QString note : external_asset_warnings(project)) err_line("Warning: " + note.replace('\n', ' '));
}

// The import check, as the desktop asks it before a build; here a warning.
void print_import_issues(const Project& project) {
    const QStringList issues = collect_import_issues(project);
    if (issues.isEmpty()) return;
    const bool camera_only = std::all_of(issues.begin(), issues.end(),
                                         [](const QString& line) { return line.contains("has no roster name"); });
    if (camera_only) {
        err_line(QString("Warning: %1 portraits are still named the way the camera saved them (IMG_0038 and the "
                         "like), and no roster name has been matched.")
                     .arg(issues.size()));
        err_line(
            "The name under each of those photos will be the filename. Bind a roster (brindlecast-batch "
            "roster), or name them in the project, when the sheet should show the child's name.");
    } else {
        err_line("Warning: These portraits need a look before the lab file is final.");
    }
    for (int i = 0; i < std::min<int>(SHOWN_ISSUES, int(issues.size())); ++i) err_line("  " + issues[i]);
    if (issues.size() > SHOWN_ISSUES) err_line(QString("  … and %1 more").arg(issues.size() - SHOWN_ISSUES));
}

// Sheets that would not print well: always a warning; with --strict the
// build stops before anything is handed over. Returns whether to go on.
bool print_sheet_problems(const QStringList& problems, bool strict) {
    if (problems.isEmpty()) return true;
    for (const QString& line : problems) err_line("Warning: " + line);
    if (!strict) return true;
    err_line(QString("Stopped (--strict): %1 %2 would not print as laid out. Change the layout, or build without "
                     "--strict to hand them over as they are.")
                 .arg(problems.size())
                 .arg(plural(int(problems.size()), "sheet problem", "sheet problems")));
    return false;
}

// The logo as the desktop prepares it: trimmed of its transparent margins
// and saved as _crops/_logo/logo.png under the output root, which the
// records then name; its width / height is the aspect. When that fails the
// logo as chosen is used, with the aspect of the picture as it loads.
struct PreparedLogo {
    std::optional<QString> copy;
    double aspect = 1.0;
};

PreparedLogo prepare_logo(const LogoSettings& logo, const QString& out) {
    PreparedLogo prepared;
    if (!logo.enabled || logo.path.isEmpty()) return prepared;
    if (!QFileInfo(logo.path).isFile()) {
        err_line(QString("Warning: the logo \"%1\" does not exist; Photoshop will not find it either.")
                     .arg(shown_path(logo.path)));
        return prepared;
    }
    Image image;
    try {
        image = open_logo(logo.path);
    } catch (const BrindlecastError& e) {
        const QImage direct(logo.path);
        if (!direct.isNull()) prepared.aspect = double(direct.width()) / std::max(1, direct.height());
        err_line(QString("Warning: the logo cannot be trimmed (%1); the file as chosen is used.").arg(e.message()));
        return prepared;
    }
    prepared.aspect = double(image.width()) / std::max(1, image.height());
    const QString copy = QDir(out).filePath("_crops/_logo/logo.png");
    try {
        save_png(image, copy);
        prepared.copy = copy;
    } catch (const BrindlecastError& e) {
        err_line(
            QString("Warning: the trimmed logo cannot be saved (%1); the file as chosen is used.").arg(e.message()));
    }
    return prepared;
}

// The background's pixel size for the placement of one class's background:
// its own when set, else the shared one; 1 x 1 when it cannot be read.
QSizeF background_size(const QString& path, std::map<QString, QSizeF>& known) {
    if (path.isEmpty()) return {1, 1};
    if (auto it = known.find(path); it != known.end()) return it->second;
    QSizeF size(1, 1);
    if (QFileInfo(path).isFile()) {
        try {
            const ImageSize s = read_upright_size(path);
            if (s.width > 0 && s.height > 0) size = QSizeF(s.width, s.height);
        } catch (const BrindlecastError& e) {
            err_line(
                QString("Warning: the background cannot be read (%1); it is placed as a square.").arg(e.message()));
        }
    } else {
        err_line(QString("Warning: the background \"%1\" does not exist; Photoshop will not find it either.")
                     .arg(shown_path(path)));
    }
    known.emplace(path, size);
    return size;
}

bool write_records_json(const std::vector<ordered_json>& records, const QString& path) {
    ordered_json list = ordered_json::array();
    for (const ordered_json& r : records) list.push_back(r);
    const std::string text = list.dump(2, ' ', true) + "\n";
    QString error;
    if (!write_file_atomically(path, QByteArray::fromStdString(text), &error)) {
        err_line(QString("The job records cannot be written to \"%1\": %2").arg(shown_path(path), error));
        return false;
    }
    out_line(QString("Job records written to \"%1\".").arg(shown_path(path)));
    return true;
}

void print_nothing_built(const QString& runner) {
    err_line(QString("Photoshop did not build any composite. The crops, the proof and the runner are ready; the "
                     "runner stays at \"%1\": run it in Photoshop (File > Scripts > Browse…), or build again once "
                     "Photoshop can be reached, or give --render to render the composites here.")
                 .arg(shown_path(runner)));
}

int hand_off(const QString& runner, int records, const QString& out, const QString& proof,
             const OutputSettings& output) {
    out_line(QString("Crops ready. Handing %1 %2 to Photoshop…").arg(records).arg(plural(records, "class", "classes")));
    HandoffResult result;
    try {
        result = run_script(runner, [](const QString& status) { out_line(QString(status).replace("\n\n", " — ")); });
    } catch (const PhotoshopError& e) {
        QString text = e.message();
        if (text_names_folder(text, runtime_dir()))
            text =
                "Could not reach Adobe Photoshop.\n\nInstall Photoshop (CS6 or later), open it once, then try "
                "Build again.";
        err_line(text);
        print_nothing_built(runner);
        return BUILD_NOT_HANDED_OFF;
    } catch (const std::exception& e) {
        err_line(QString("Could not start Photoshop: %1").arg(QString::fromUtf8(e.what())));
        print_nothing_built(runner);
        return BUILD_NOT_HANDED_OFF;
    }
    if (!result.confirmed) {
        err_line(QString("Could not confirm Photoshop started (%1).").arg(result.method));
        err_line(result.detail.isEmpty() ? QString("Brindlecast could not confirm that Photoshop received the job. "
                                                   "Open Photoshop, then try Build again.")
                                         : result.detail);
        err_line(QString("Output folder: %1").arg(shown_path(out)));
        err_line(QString("The runner stays at \"%1\".").arg(shown_path(runner)));
        return BUILD_NOT_HANDED_OFF;
    }
    cleanup_runtime_script(runner);
    const QString noun = plural(records, "composite", "composites");
    out_line(QString("Brindlecast handed %1 %2 to Photoshop.").arg(records).arg(noun));
    out_line(QString("Output folder: %1").arg(shown_path(out)));
    if (!proof.isEmpty() && QFileInfo(proof).isFile()) out_line(QString("Name-check proof: %1").arg(shown_path(proof)));
    out_line(output.close_after_save
                 ? "Photoshop will close each file after saving. Open the PSD/JPG files from the folder above when "
                   "you're ready."
                 : "You chose to keep files open — check Photoshop for the finished documents (and any alerts).");
    return BUILD_DONE;
}

int run_build(const QStringList& arguments) {
    QStringList args = arguments;
    PipelineJob job;
    BuildOptions b;
    if (!take_batch_project_options(args, job.job_options)) return BUILD_USAGE;
    if (!take_build_options(args, b)) return BUILD_USAGE;
    if (!parse_pipeline_options(args, job.job_options.has_project(), false, USAGE, job.options)) return BUILD_USAGE;
    if (const int status = open_pipeline_job(job)) return status;
    Project& project = job.project;
    AppSettings& settings = project.settings;

    // Where everything lands: the records' composites too.
    const QString out = output_root(job);
    if (out.isEmpty()) return BUILD_STOPPED;
    settings.output.folder = out;
    // Rendered here, a school with no background is drawn on a white sheet.
    const bool white_sheet = b.render && settings.layout.background.trimmed().isEmpty();
    if (!white_sheet && !check_background(settings, b.ask_background)) return BUILD_STOPPED;
    print_external_warnings(project);
    if (!check_output_folder(out)) return BUILD_STOPPED;

    // Faces and crops; a team sheet keeps the transparency of cut-outs.
    QString kind = settings.layout.sheet_mode.trimmed().toLower();
    if (kind.isEmpty()) kind = "class";
    AnalysisReport report;
    if (!find_faces(job, report)) return BUILD_STOPPED;
    // The class folders stay locked from before the export to the end of the
    // build (the proof, the render and the handoff read the crops), so no
    // other run's export replaces a crop meanwhile.
    const PipelineExport exported = export_pipeline_crops(job, out, kind == "team", true, true);
    print_analysis_summary(job, report);
    print_import_issues(project);
    const QStringList sheet_problems = collect_sheet_problems(project);
    if (!finish_batch_project(job.job_options, project)) return BUILD_STOPPED;
    if (!exported.complete()) {
        err_line(
            "Nothing was handed to Photoshop: every class must be exported before a build. Replace the "
            "pictures named above, leave them out in a project file or with --skip-unreadable, then build again.");
        return BUILD_STOPPED;
    }

    if (!print_sheet_problems(sheet_problems, b.strict)) return BUILD_STOPPED;
    if (!crops_unchanged(exported)) {
        err_line("Nothing was built or handed to Photoshop.");
        return BUILD_STOPPED;
    }

    // One job record per class, from the build's own copy of the settings.
    AppSettings build_settings = settings;
    const PreparedLogo logo = prepare_logo(settings.layout.logo, out);
    if (logo.copy) build_settings.layout.logo.path = *logo.copy;
    const PixelSize canvas = settings.layout.artboard.size_px();
    std::map<QString, QSizeF> sizes;
    std::vector<ordered_json> records;
    try {
        for (std::size_t i = 0; i < exported.jobs.size(); ++i) {
            const ClassJob& class_job = *exported.jobs[i];
            const QString background =
                class_job.background.isEmpty() ? settings.layout.background : class_job.background;
            records.push_back(build_class_job(class_job, exported.results[i].paths, canvas, build_settings, logo.aspect,
                                              background_size(background, sizes), kind,
                                              exported.results[i].output_name));
        }
    } catch (const std::exception& e) {
        err_line(QString("Stopped: the job records cannot be made: %1").arg(QString::fromUtf8(e.what())));
        return BUILD_STOPPED;
    }
    out_line(QString("%1 job %2 for a %3 × %4 px %5 sheet.")
                 .arg(records.size())
                 .arg(plural(int(records.size()), "record", "records"))
                 .arg(canvas.width)
                 .arg(canvas.height)
                 .arg(kind));
    if (!b.records_json.isEmpty() && !write_records_json(records, b.records_json)) return BUILD_STOPPED;

    // The name-check proof.
    QString proof;
    if (settings.output.save_proof_pdf) {
        try {
            if (const auto written =
                    write_proof_pdf(records, QDir(out).filePath("Proof.pdf"), PROOF_MAX_EDGE, job.options.threads)) {
                proof = *written;
                out_line(QString("Name-check proof written to \"%1\".").arg(shown_path(proof)));
            } else {
                err_line("Warning: no sheet could be drawn for the proof; Proof.pdf was not written.");
            }
        } catch (const BrindlecastError& e) {
            err_line(QString("Stopped: %1").arg(e.message()));
            return BUILD_STOPPED;
        }
    }

    // Rendered here, instead of or before the handoff.
    int rendered_status = BUILD_DONE;
    if (b.render) {
        SheetOutputs outputs;
        outputs.jpeg = settings.output.save_jpg;
        outputs.pdf = settings.output.save_psd;
        outputs.png = b.png;
        outputs.jpg_quality = settings.output.jpg_quality;
        if (!render_records(records, outputs, job.options.threads)) rendered_status = BUILD_STOPPED;
        if (!crops_unchanged(exported)) {
            err_line(
                "The composites were rendered while crops changed and may show another child: render again once "
                "the other run has finished.");
            return BUILD_STOPPED;
        }
        if (!b.handoff) {
            out_line(QString("Output folder: %1").arg(shown_path(out)));
            return rendered_status;
        }
    }

    // The runner and the handoff.
    if (!crops_unchanged(exported)) {
        err_line("Nothing was handed to Photoshop.");
        return BUILD_STOPPED;
    }
    QString runner;
    try {
        runner = write_runner(records, runner_options_for(settings.output, b.ask_background));
    } catch (const BrindlecastError& e) {
        err_line(QString("Could not prepare the Photoshop handoff: %1").arg(e.message()));
        return BUILD_STOPPED;
    }
    out_line(QString("Runner written to \"%1\".").arg(shown_path(runner)));
    if (batch_stop_requested.load()) {
        err_line("Stopped before the handoff; the runner stays in place.");
        return BUILD_STOPPED;
    }
    if (b.no_handoff) {
        out_line(
            "Not handed to Photoshop (--no-handoff): run the runner in Photoshop (File > Scripts > Browse…) "
            "to build the composites.");
        return BUILD_DONE;
    }
    const int handed = hand_off(runner, int(records.size()), out, proof, settings.output);
    return handed == BUILD_DONE ? rendered_status : handed;
}

}  // namespace

BC_BATCH_COMMAND(BatchCommand{
    "build",
    "build (SOURCE | --project FILE) [--out DIR] [--threads N] [--settings FILE] [--detector NAME] [--skip-unreadable] "
    "[--records-json FILE] [--ask-background] [--no-handoff] [--strict] [--render [--handoff] [--png]] "
    "[--save-project FILE] [--preset FILE]",
    "crop every class, write the job records, Proof.pdf and the Photoshop runner, and hand the build to Photoshop "
    "(exit 3: files written but Photoshop built nothing); with --render, render the composites here instead",
    run_build,
});

}  // namespace bc
