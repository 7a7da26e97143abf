// The job options shared by the batch commands (--project, --save-project,
// --preset), and the command
//
//   brindlecast-batch project FILE [--preset FILE] [--save-project FILE] [--save-preset NAME [--overwrite]]
//
// which prints what a project file holds: source, settings in brief, every
// class with its portraits counted by state, and the notes of the loader.
// With --preset and --save-project it also moves a job to another preset;
// --save-preset saves the job's settings as a preset under a name; a preset
// file already there (the same name, or one that gives the same file name)
// is replaced only with --overwrite.
#include "app/batch_project.h"

#include <QDir>
#include <QFileInfo>

#include "app/batch_cli.h"
#include "app/batch_pipeline.h"
#include "core/base/errors.h"
#include "core/project/output_names.h"
#include "core/project/presets.h"
#include "core/project/project_file.h"
#include "core/project/scanner.h"

namespace bc {

// Unknown arguments are passed through in their order for the command's own parser. args is
// replaced only on success, so after a mistake it still holds everything.
bool take_batch_project_options(QStringList& args, BatchProjectOptions& options) {
    struct Option {
        QString name;
        QString* value;
    };
    const Option known[] = {
        {QStringLiteral("--project"), &options.project},
        {QStringLiteral("--save-project"), &options.save_project},
        {QStringLiteral("--preset"), &options.preset},
    };
    QStringList rest;
    // Both "--preset FILE" and "--preset=FILE" are understood. In the first form the inner step of
    // i skips the value, so it does not land in rest as a source or file.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const Option* option = nullptr;
        QString value;
        bool has_value = false;
        for (const Option& o : known) {
            if (a == o.name) {
                option = &o;
                if (i + 1 < args.size()) {
                    value = args[++i];
                    has_value = true;
                }
            } else if (a.startsWith(o.name + "=")) {
                option = &o;
                // Cut after the first "=", so "--preset=a=b" gives "a=b". Because the "=" is part
                // of the prefix test, an option that merely begins with a known name is not taken.
                value = a.mid(o.name.size() + 1);
                has_value = true;
            }
            if (option) break;
        }
        if (!option) {
            rest << a;
            continue;
        }
        // "--project=" has a value, but an empty one, and is refused like a missing one: an empty
        // string in the options stands for an option that was not given.
        if (!has_value || value.isEmpty()) {
            err_line(QString("%1 needs a file.").arg(option->name));
            return false;
        }
        // A second use is recognised by the field being filled already, so options must come in
        // empty.
        if (!option->value->isEmpty()) {
            err_line(QString("%1 is given more than once.").arg(option->name));
            return false;
        }
        *option->value = expand_home(value);
    }
    args = rest;
    return true;
}

// Looks for a file first, then a saved preset's name, then a saved preset's file name, ignoring
// case in the last two. A file in the working folder thus wins over a saved preset called the
// same.
QString find_batch_preset(const QString& value) {
    if (QFileInfo(value).isFile()) return value;
    const QString wanted = value.trimmed().toLower();
    for (const PresetEntry& entry : list_presets()) {
        if (entry.name.trimmed().toLower() == wanted) return entry.path;
    }
    // A separate pass, so a preset whose name matches wins over an earlier entry that only matches
    // by file name. The value goes through _safe_name first, so that "A B" also finds the file of
    // "A_B".
    for (const PresetEntry& entry : list_presets()) {
        if (QFileInfo(entry.path).completeBaseName().toLower() == _safe_name(value).toLower()) return entry.path;
    }
    // An empty path tells the caller that nothing matched.
    return {};
}

// Without a project file the project is left as the caller filled it, so the same function serves
// scanned sources, where only the preset applies.
bool load_batch_project(const BatchProjectOptions& options, Project& project) {
    if (options.has_project()) {
        try {
            LoadedProject loaded = load_project(options.project);
            for (const QString& note : loaded.warnings) err_line("Note: " + note);
            // Reached only when loading succeeded; if load_project throws, the caller's project is
            // unchanged.
            project = std::move(loaded.project);
        } catch (const ProjectIOError& e) {
            err_line(e.message());
            return false;
        }
    }
    // Comes after the project is loaded, since loading replaces the project's settings along with
    // everything else.
    if (!options.preset.isEmpty()) {
        const QString path = find_batch_preset(options.preset);
        if (path.isEmpty()) {
            err_line(QString("No preset file or saved preset is called \"%1\".").arg(options.preset));
            return false;
        }
        try {
            const QString name = load_preset_into_project(project, path);
            out_line(QString::fromUtf8("Loaded preset “%1” — applied to all classes").arg(name));
        } catch (const PresetError& e) {
            err_line(e.message());
            return false;
        }
    }
    return true;
}

bool finish_batch_project(const BatchProjectOptions& options, const Project& project) {
    // Nothing to save counts as success, so commands can call this at the end without checking the
    // option.
    if (options.save_project.isEmpty()) return true;
    try {
        // The path reported is the one save_project returns, not the one typed.
        const QString written = save_project(project, options.save_project);
        out_line(QString("Saved project to %1").arg(QDir::toNativeSeparators(written)));
        return true;
    } catch (const ProjectIOError& e) {
        err_line(e.message());
        return false;
    }
}

// ---------------------------------------------------------------------------
// brindlecast-batch project

namespace {

const QString PROJECT_USAGE =
    QStringLiteral("project FILE [--preset FILE] [--save-project FILE] [--save-preset NAME [--overwrite]]");

// Only exactly 1 takes the singular: "1 image", but "0 images" and "2 images".
QString counted(qsizetype n, const char* one, const char* many) {
    return QString("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// An item's crop can be exported and laid out.
bool usable_crop(const CropItem& item) {
    // Needs a frame from face-finding or by hand, and at least 8 on both sides: 8 x 8 passes, 7 x
    // 200 does not.
    return (item.analysed || item.manual) && item.rect.w >= 8 && item.rect.h >= 8;
}

// Works from the project in memory, so a preset applied beforehand shows in the settings lines.
// Apart from the source folder and the portrait files, which are looked up on disk, nothing is
// read again.
void print_summary(const QString& file, const Project& project) {
    const AppSettings& s = project.settings;
    out_line(QString("Project %1").arg(QDir::toNativeSeparators(file)));
    // A project may have no source at all, which is told apart from a source folder that no longer
    // exists.
    if (project.source) {
        const bool there = QFileInfo(*project.source).isDir();
        out_line(QString("Source: %1%2").arg(QDir::toNativeSeparators(*project.source), there ? "" : "  (missing)"));
    } else {
        out_line("Source: none");
    }
    out_line(QString("Crops: %1, %2, %3 x %4 px")
                 .arg(s.crop.mode_key(), s.crop.aspect_name.simplified())
                 .arg(s.crop.out_width())
                 .arg(s.crop.out_height));
    const PixelSize canvas = s.layout.artboard.size_px();
    out_line(
        QString("Sheets: %1, %2 (%3 x %4 px), staff %5")
            .arg(s.layout.sheet_mode == QLatin1String("team") ? "team pyramid" : "class grid", s.layout.artboard.preset)
            .arg(canvas.width)
            .arg(canvas.height)
            .arg(s.layout.staff_place));
    out_line(QString("Output: %1")
                 .arg(s.output.folder.isEmpty() ? QString("(no folder chosen)")
                                                : QDir::toNativeSeparators(s.output.folder)));

    qsizetype selected = 0;
    qsizetype images = 0;
    for (const ClassJob& job : project.classes) {
        // Images are counted in every class, ticked or not; only the number in brackets depends on
        // the ticks.
        selected += job.selected ? 1 : 0;
        images += qsizetype(job.items.size());
    }
    out_line(QString("%1 (%2 ticked), %3")
                 .arg(counted(qsizetype(project.classes.size()), "class", "classes"))
                 .arg(selected)
                 .arg(counted(images, "image", "images")));
    // In the order of project.classes and covering all of them, so the index c below fits both
    // lists.
    const QStringList output_names = class_output_names(project);
    for (std::size_t c = 0; c < project.classes.size(); ++c) {
        const ClassJob& job = project.classes[c];
        qsizetype analysed = 0, manual = 0, attention = 0, left_out = 0, staff = 0, missing = 0, unusable = 0;
        // The counts overlap: a staff portrait can be analysed, hand-set and missing at once, so
        // they need not add up to the size of the class.
        for (const CropItem& item : job.items) {
            analysed += item.analysed ? 1 : 0;
            manual += item.manual ? 1 : 0;
            attention += item.needs_attention() ? 1 : 0;
            left_out += item.included ? 0 : 1;
            staff += item.is_staff() ? 1 : 0;
            // Asks the file system once per portrait, so a large project on a slow drive takes a
            // while here.
            missing += QFileInfo::exists(item.path) ? 0 : 1;
            unusable += usable_crop(item) ? 0 : 1;
        }
        out_line(
            QString("  [%1] %2: %3")
                .arg(job.selected ? "x" : " ", class_label(job.name, output_names[qsizetype(c)]), job.sheet_phrase()));
        QStringList parts;
        parts << QString("%1 analysed").arg(analysed) << QString("%1 hand-set").arg(manual)
              << QString("%1 staff").arg(staff) << QString("%1 left out").arg(left_out);
        // The first four counts are printed even at 0, while these three appear only when there is
        // something to look at.
        if (attention) parts << QString("%1 need a look").arg(attention);
        if (unusable) parts << QString("%1 without a usable crop").arg(unusable);
        if (missing) parts << QString("%1 missing on disk").arg(missing);
        out_line("      " + parts.join(", "));
    }
}

// Returns 2 for a mistake in the command line, 1 when loading or saving fails and 0 otherwise.
// Options are removed from args step by step, so that what remains at the end can only be the
// project file or a mistake.
int run_project(const QStringList& arguments) {
    QStringList args = arguments;
    BatchProjectOptions options;
    if (!take_batch_project_options(args, options)) return 2;
    QString preset_name;
    if (const qsizetype at = args.indexOf("--save-preset"); at >= 0) {
        // A name of blanks alone is refused like a missing one.
        if (at + 1 >= args.size() || args[at + 1].trimmed().isEmpty()) {
            err_line("--save-preset needs a name.");
            return 2;
        }
        preset_name = args[at + 1];
        // Takes out the option and its name together, or the name would be counted as the project
        // file below. A second --save-preset stays in args and leads to the usage message.
        args.remove(at, 2);
    }
    // Names that differ may share one file ("A B" and "A_B"): a preset file
    // already there is replaced only when asked, as the desktop asks.
    const bool overwrite = args.removeAll("--overwrite") > 0;
    if (overwrite && preset_name.isEmpty()) {
        err_line("--overwrite goes with --save-preset.");
        return 2;
    }
    // The plain FILE is a short form of --project. When --project is given as well, FILE stays in
    // args and the next test refuses it.
    if (!options.has_project() && args.size() == 1) options.project = args.takeFirst();
    if (!options.has_project() || !args.isEmpty()) {
        err_line("usage: brindlecast-batch " + PROJECT_USAGE);
        return 2;
    }
    Project project;
    if (!load_batch_project(options, project)) return 1;
    // Printed before anything is saved, so the summary is there even if a save then fails.
    print_summary(options.project, project);
    // The preset is saved before the project: if it fails, the command returns without writing the
    // --save-project file.
    if (!preset_name.isEmpty()) {
        try {
            const AppSettings& s = project.settings;
            const QString path = save_preset(preset_name, s.crop, s.layout, s.output, QString(), overwrite);
            out_line(QString::fromUtf8("Saved preset “%1” as %2")
                         .arg(preset_name.trimmed(), QDir::toNativeSeparators(path)));
        } catch (const PresetError& e) {
            err_line(e.message());
            // A PresetError can have other causes than a name clash, so the hint about --overwrite
            // is given only when the target file really exists. Its path is rebuilt from the name
            // to check that.
            if (!overwrite) {
                const QString name = preset_name.trimmed().isEmpty() ? QString("Untitled") : preset_name.trimmed();
                const QString file = QDir(presets_dir()).filePath(_safe_name(name) + ".json");
                if (QFileInfo::exists(file))
                    err_line(QString("Nothing was saved: \"%1\" would replace the preset file %2; add --overwrite "
                                     "to replace it.")
                                 .arg(name, QDir::toNativeSeparators(file)));
            }
            return 1;
        }
    }
    // A failed project save gives 1 even though the summary, and perhaps a preset, went through.
    return finish_batch_project(options, project) ? 0 : 1;
}

}  // namespace

BC_BATCH_COMMAND(BatchCommand{
    "project",
    PROJECT_USAGE,
    "summarise a project file: source, settings, classes and portraits; optionally apply a preset and save it",
    run_project,
});

// Fills only the source and the classes and leaves the settings alone. Classes are appended, so
// the project should come in without any.
bool scan_batch_source(const QString& source, Project& project) {
    // isDir is false for a path that does not exist as well as for a file, so one message covers
    // both.
    if (!QFileInfo(source).isDir()) {
        err_line(QString("The source \"%1\" is not a folder.").arg(QDir::toNativeSeparators(source)));
        return false;
    }
    // Made absolute so that the source stored in the project still points to the same folder when
    // the program is later run from another one.
    project.source = QFileInfo(source).absoluteFilePath();
    try {
        for (const ClassFolder& folder : scan_source(*project.source))
            project.classes.push_back(ClassJob::from_folder(folder));
    } catch (const BrindlecastError& e) {
        err_line(e.message());
        return false;
    }
    // A folder without any classes also gives true; open_pipeline_job reports that case when it
    // finds no portraits.
    return true;
}

}  // namespace bc
