// brindlecast-batch roster and keep-one: binding names from a roster file, and
// keeping one image per individual, on a source folder or a project file, as
// the Photos page does.
//
//   roster FILE (SOURCE | --project FILE) [--save-project FILE]
//   keep-one (SOURCE | --project FILE) [--save-project FILE] [--model FILE] [--min-score X]
#include <QDir>
#include <QFileInfo>

#include "app/batch_cli.h"
#include "core/best_shot.h"
#include "core/errors.h"
#include "core/face_recognizer.h"
#include "core/model_files.h"
#include "core/project.h"
#include "core/project_file.h"
#include "core/roster.h"
#include "core/scanner.h"
#include "core/settings.h"

namespace bc {
namespace {

const QString SETUP_FAILED =
    "Could not prepare\n"
    "Brindlecast could not finish first-time setup.\n\nCheck your internet connection and try again.\n\n";

// The job a command works on, from the shared options.
struct JobOptions {
    QString source;        // a source folder to scan
    QString project_file;  // or a project file to open
    QString save_to;       // where to write the project afterwards
    QStringList rest;      // other arguments, in order
};

// Splits --project and --save-project from the other arguments. Returns
// false (after saying why) on a malformed command line.
bool parse_job_options(QStringList args, const QStringList& value_options, JobOptions* out, QStringList* values,
                       const QString& usage) {
    QStringList positional;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        auto value = [&](QString* into) {
            if (args.isEmpty()) {
                err_line(QString("%1 needs a value.").arg(a));
                return false;
            }
            *into = args.takeFirst();
            return true;
        };
        if (a == "--project") {
            if (!value(&out->project_file)) return false;
        } else if (a == "--save-project") {
            if (!value(&out->save_to)) return false;
        } else if (value_options.contains(a)) {
            QString v;
            if (!value(&v)) return false;
            *values << a << v;
        } else if (a.startsWith("--")) {
            err_line(QString("Unknown option \"%1\".").arg(a));
            err_line("usage: brindlecast-batch " + usage);
            return false;
        } else {
            positional << a;
        }
    }
    out->rest = positional;
    return true;
}

// Opens the project file, or scans the source folder into a new project with
// the operator's settings. Returns false after reporting an error.
bool open_job(const JobOptions& options, Project* project) {
    if (!options.project_file.isEmpty()) {
        try {
            LoadedProject loaded = load_project(options.project_file);
            for (const QString& note : loaded.warnings) err_line(note);
            *project = std::move(loaded.project);
        } catch (const BrindlecastError& e) {
            err_line(e.message());
            return false;
        }
        return true;
    }
    const QString shown = QDir::toNativeSeparators(options.source);
    if (!QFileInfo(options.source).isDir()) {
        err_line(QString("The source \"%1\" is not a folder.").arg(shown));
        return false;
    }
    project->settings = AppSettings::load();
    project->source = QFileInfo(options.source).absoluteFilePath();
    try {
        for (const ClassFolder& folder : scan_source(options.source))
            project->classes.push_back(ClassJob::from_folder(folder));
    } catch (const BrindlecastError& e) {
        err_line(e.message());
        return false;
    }
    return true;
}

bool save_job(const JobOptions& options, const Project& project) {
    if (options.save_to.isEmpty()) return true;
    try {
        const QString written = save_project(project, options.save_to);
        out_line(QString("Project saved to \"%1\".").arg(QDir::toNativeSeparators(written)));
        return true;
    } catch (const BrindlecastError& e) {
        err_line(e.message());
        return false;
    }
}

// Exactly one of SOURCE and --project.
bool one_job(const JobOptions& options, int positional_before, const QString& usage) {
    const int sources = int(options.rest.size()) - positional_before;
    const bool has_project = !options.project_file.isEmpty();
    if ((has_project && sources != 0) || (!has_project && sources != 1)) {
        err_line("usage: brindlecast-batch " + usage);
        return false;
    }
    return true;
}

// ---- roster ---------------------------------------------------------------------

const QString ROSTER_USAGE = "roster FILE (SOURCE | --project FILE) [--save-project FILE]";

int run_roster(const QStringList& args) {
    JobOptions options;
    QStringList values;
    if (!parse_job_options(args, {}, &options, &values, ROSTER_USAGE)) return 2;
    if (options.rest.isEmpty()) {
        err_line("usage: brindlecast-batch " + ROSTER_USAGE);
        return 2;
    }
    if (!one_job(options, 1, ROSTER_USAGE)) return 2;
    const QString roster = options.rest[0];
    if (options.project_file.isEmpty()) options.source = options.rest[1];

    Project project;
    if (!open_job(options, &project)) return 1;
    if (project.classes.empty()) {
        err_line("Choose the school folder and find faces before loading names.");
        return 1;
    }
    std::vector<RosterPerson> people;
    try {
        people = people_from_path(roster);
    } catch (const std::exception& e) {
        err_line(QString::fromUtf8(e.what()));
        return 1;
    }
    if (people.empty()) {
        err_line("That file has no name rows. Use a header such as filename, first, last, preferred, class, teacher.");
        return 1;
    }
    const RosterApply result = apply_roster(project, people);
    out_line(describe_roster(result));
    out_line("");
    for (const ClassJob& job : project.classes) {
        out_line(job.name + ":");
        for (const CropItem& item : job.items)
            out_line(QString("    %1%2  (%3)")
                         .arg(item.printed_name(), item.is_staff() ? "  [teacher]" : "", QFileInfo(item.path).fileName()));
    }
    return save_job(options, project) ? 0 : 1;
}

// ---- keep-one ---------------------------------------------------------------------

const QString KEEP_ONE_USAGE =
    "keep-one (SOURCE | --project FILE) [--save-project FILE] [--model FILE] [--min-score X]";

int run_keep_one(const QStringList& args) {
    JobOptions options;
    QStringList values;
    if (!parse_job_options(args, {"--model", "--min-score"}, &options, &values, KEEP_ONE_USAGE)) return 2;
    if (!one_job(options, 0, KEEP_ONE_USAGE)) return 2;
    if (options.project_file.isEmpty()) options.source = options.rest[0];

    Project project;
    if (!open_job(options, &project)) return 1;
    CropSettings& crop = project.settings.crop;
    for (qsizetype i = 0; i + 1 < values.size(); i += 2) {
        if (values[i] == "--model") crop.model_path = values[i + 1];
        if (values[i] == "--min-score") {
            bool ok = false;
            const double v = values[i + 1].toDouble(&ok);
            if (!ok || !(v > 0.0 && v < 1.0)) {
                err_line(QString("--min-score must be a number between 0 and 1, not \"%1\".").arg(values[i + 1]));
                return 2;
            }
            crop.min_score = v;
        }
    }

    RefList<ClassJob> classes;
    for (ClassJob& job : project.classes)
        if (job.selected) classes.push_back(job);
    if (classes.empty()) {
        err_line("Tick at least one class on Photos first.");
        return 1;
    }

    // Both models before the run: the detector's and the recogniser's.
    auto note = [](const QString& text) { err_line(text); };
    try {
        if (!yunet_ready(crop.model_path)) {
            if (!crop.model_path.isEmpty())
                throw ModelMissing(QString("The face model \"%1\" is missing or too small.")
                                       .arg(QDir::toNativeSeparators(crop.model_path)));
            ensure_yunet(note);
        }
        if (!sface_ready()) ensure_sface(note);
    } catch (const std::exception& e) {
        err_line(SETUP_FAILED + QString::fromUtf8(e.what()));
        return 1;
    }

    int total = 0;
    for (const ClassJob& job : classes) total += int(job.items.size());
    total = std::max(total, 1);
    int done = 0;
    BestShotReport report;
    BestShotMatcher matcher(crop.min_score, crop.model_path);
    for (ClassJob& job : classes) {
        const BestShotPlan plan = match_class(matcher, job, [&](const CropItem& item) {
            ++done;
            err_line(QString("Matching %1  (%2 of %3)").arg(item.name).arg(done).arg(total));
        });
        apply_class_plan(job, plan);
        report += plan.report;
    }
    for (const QString& error : report.errors) err_line(error);

    for (const ClassJob& job : classes) {
        out_line(QString("%1: %2").arg(job.name, job.sheet_phrase()));
        for (const CropItem& item : job.items) {
            QString mark = item.is_staff() ? "teacher" : item.extra_shot ? "extra" : item.included ? "kept" : "left out";
            if (item.group_id) mark += QString(", group %1").arg(item.group_id);
            out_line(QString("    %1  (%2)").arg(QFileInfo(item.path).fileName(), mark));
        }
    }
    out_line(describe_result(report));
    return save_job(options, project) ? 0 : 1;
}

}  // namespace

BC_BATCH_COMMAND(BatchCommand{
    "roster",
    ROSTER_USAGE,
    "bind printed names and teachers from a roster table, index file or zip export",
    run_roster,
});

BC_BATCH_COMMAND(BatchCommand{
    "keep-one",
    KEEP_ONE_USAGE,
    "keep one image per individual in every ticked class; the other shots are set aside as extras",
    run_keep_one,
});

}  // namespace bc
