// brindlecast-batch roster and keep-one: binding names from a roster file, and
// keeping one image per individual, on a source folder or a project file, as
// the Photos page does.
//
//   roster FILE (SOURCE | --project FILE) [--save-project FILE] [--preset FILE]
//   keep-one (SOURCE | --project FILE) [--save-project FILE] [--preset FILE] [--model FILE] [--min-score X]
#include <QDir>
#include <QFileInfo>

#include "app/batch_cli.h"
#include "app/batch_pipeline.h"
#include "app/batch_project.h"
#include "core/base/errors.h"
#include "core/faces/best_shot.h"
#include "core/faces/face_recognizer.h"
#include "core/faces/model_files.h"
#include "core/project/project.h"
#include "core/project/roster.h"
#include "core/project/scanner.h"
#include "core/project/settings.h"

namespace bc {
namespace {

// Two commands that change a project's portraits and then list them class by class: one applies
// the rows of a name table, the other compares the pictures within a class and marks the surplus
// ones. Both run in the same order: the shared project options are taken out, split_args sorts
// what remains, open_job fills a local Project, the command changes it in place, and
// finish_batch_project receives it last. Results go to standard output, progress and errors to
// standard error. A wrong command line returns 2, a failed run 1.
const QString SETUP_FAILED =
    "Could not prepare\n"
    "Brindlecast could not finish first-time setup.\n\nCheck your internet connection and try again.\n\n";

// Arguments left after the shared job options: --model and --min-score
// values (when the command takes them) and the positional ones.
struct MatchArgs {
    QStringList positional;
    QString model;
    // Kept as text so that empty can mean "not given" and the error message can quote what was
    // typed.
    QString min_score;
};

// Must run after take_batch_project_options: with model_options false, whatever still starts with
// "--" is refused here as unknown. A repeated option keeps its last value. Returns false once the
// reason has been printed.
bool split_args(QStringList args, bool model_options, MatchArgs* out, const QString& usage) {
    while (!args.isEmpty()) {
        QString a = args.takeFirst();
        QString value;
        bool has_value = false;
        if (model_options && a.startsWith("--") && a.contains('=')) {
            // Only the first "=" separates, so "--model=a=b.onnx" gives the value "a=b.onnx". An
            // empty value, as in "--model=", counts as given here, but run_keep_one then treats it
            // as not set.
            value = a.section('=', 1);
            a = a.section('=', 0, 0);
            has_value = true;
        }
        if (model_options && (a == "--model" || a == "--min-score")) {
            if (!has_value) {
                if (args.isEmpty()) {
                    err_line(QString("%1 needs a value.").arg(a));
                    return false;
                }
                value = args.takeFirst();
            }
            (a == "--model" ? out->model : out->min_score) = value;
        } else if (a.startsWith("--")) {
            err_line(QString("Unknown option \"%1\".").arg(a));
            err_line("usage: brindlecast-batch " + usage);
            return false;
        } else {
            out->positional << a;
        }
    }
    return true;
}

// The job: the project file of --project, or SOURCE scanned into a new
// project with the operator's settings; then --preset. Exactly one of SOURCE
// and --project. Returns 0 when the job is open, else the exit status.
int open_job(const BatchProjectOptions& options, const QStringList& sources, const QString& usage, Project* project) {
    // The equality holds when both or neither are given: --project with a SOURCE is true == true,
    // nothing at all is false == false. The size test then refuses a second SOURCE.
    if (options.has_project() == !sources.isEmpty() || sources.size() > 1) {
        err_line("usage: brindlecast-batch " + usage);
        return 2;
    }
    if (!options.has_project()) {
        project->settings = AppSettings::load();
        if (!scan_batch_source(sources.first(), *project)) return 1;
    }
    // Runs for a scanned SOURCE too, not just for a project file.
    return load_batch_project(options, *project) ? 0 : 1;
}

// ---- roster ---------------------------------------------------------------------

const QString ROSTER_USAGE = "roster FILE (SOURCE | --project FILE) [--save-project FILE] [--preset FILE]";

int run_roster(QStringList args) {
    BatchProjectOptions options;
    if (!take_batch_project_options(args, options)) return 2;
    MatchArgs rest;
    if (!split_args(args, false, &rest, ROSTER_USAGE)) return 2;
    if (rest.positional.isEmpty()) {
        err_line("usage: brindlecast-batch " + ROSTER_USAGE);
        return 2;
    }
    // The first positional argument is the roster; taking it out leaves only SOURCE, or nothing
    // with --project, for open_job to check.
    const QString roster = rest.positional.takeFirst();

    Project project;
    if (const int status = open_job(options, rest.positional, ROSTER_USAGE, &project)) return status;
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
    // Lists every class, ticked or not, with the names as they stand after the roster was applied.
    for (const ClassJob& job : project.classes) {
        out_line(job.name + ":");
        for (const CropItem& item : job.items)
            out_line(
                QString("    %1%2  (%3)")
                    .arg(item.printed_name(), item.is_staff() ? "  [teacher]" : "", QFileInfo(item.path).fileName()));
    }
    return finish_batch_project(options, project) ? 0 : 1;
}

// ---- keep-one ---------------------------------------------------------------------

const QString KEEP_ONE_USAGE =
    "keep-one (SOURCE | --project FILE) [--save-project FILE] [--preset FILE] [--model FILE] [--min-score X]";

int run_keep_one(QStringList args) {
    BatchProjectOptions options;
    if (!take_batch_project_options(args, options)) return 2;
    MatchArgs rest;
    if (!split_args(args, true, &rest, KEEP_ONE_USAGE)) return 2;

    Project project;
    if (const int status = open_job(options, rest.positional, KEEP_ONE_USAGE, &project)) return status;
    // A reference, so --model and --min-score change the project's own settings, and these are
    // what finish_batch_project receives at the end.
    CropSettings& crop = project.settings.crop;
    if (!rest.model.isEmpty()) crop.model_path = rest.model;
    if (!rest.min_score.isEmpty()) {
        bool ok = false;
        const double v = rest.min_score.toDouble(&ok);
        if (!ok || !(v > 0.0 && v < 1.0)) {
            err_line(QString("--min-score must be a number between 0 and 1, not \"%1\".").arg(rest.min_score));
            return 2;
        }
        crop.min_score = v;
    }

    // These must be the project's own classes, not copies: the plans are applied through this
    // list, but the project is what gets finished.
    RefList<ClassJob> classes;
    for (ClassJob& job : project.classes)
        if (job.selected) classes.push_back(job);
    if (classes.empty()) {
        err_line("Tick at least one class on Photos first.");
        return 1;
    }

    // Both models before the run: the detector's and the recogniser's.
    const auto amounts = model_progress_notes();
    // The two fixed messages are printed as they stand; every text, those included, also goes on
    // to amounts.
    auto note = [amounts](const QString& text) {
        if (text == QString::fromUtf8(YUNET_PROGRESS) || text == QString::fromUtf8(SFACE_PROGRESS)) err_line(text);
        amounts(text);
    };
    try {
        // A model file named in the settings or by --model is never replaced by the standard one:
        // if it is not ready, the throw lands in the catch below and ends the run. ensure_yunet is
        // reached only when no path is set.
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
        // The count runs on across classes: after a class of 3 pictures reported once each, a
        // following class of 2 starts at "4 of 5".
        const BestShotPlan plan = match_class(matcher, job, [&](const CropItem& item) {
            ++done;
            err_line(QString("Matching %1  (%2 of %3)").arg(item.name, QString::number(done), QString::number(total)));
        });
        apply_class_plan(job, plan);
        report += plan.report;
    }
    // Matching errors are printed but do not change the exit status; the plans are already applied
    // and the project is still finished.
    for (const QString& error : report.errors) err_line(error);

    for (const ClassJob& job : classes) {
        out_line(QString("%1: %2").arg(job.name, job.sheet_phrase()));
        for (const CropItem& item : job.items) {
            // The order decides when several flags are set: a teacher is shown as such even if
            // marked extra, and an extra even if included.
            QString mark = item.is_staff()   ? "teacher"
                           : item.extra_shot ? "extra"
                           : item.included   ? "kept"
                                             : "left out";
            if (item.group_id) mark += QString(", group %1").arg(item.group_id);
            out_line(QString("    %1  (%2)").arg(QFileInfo(item.path).fileName(), mark));
        }
    }
    out_line(describe_result(report));
    return finish_batch_project(options, project) ? 0 : 1;
}

}  // namespace

// Registration happens during static initialisation, so ROSTER_USAGE has to be defined above it in
// this same file. The macro builds its variable's name from the line number, which lets two
// commands register side by side.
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
