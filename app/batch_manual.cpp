/*
 * Builds the help texts of the command-line program from two sources: the commands registered
 * through BC_BATCH_COMMAND and one table of option descriptions. run_batch passes the page made by
 * batch_manual to one formatter for --help and to another for --manual-page, so both show the same
 * content. For the help of a single command, the option names are read out of its usage string and
 * looked up in the table, so a command never lists its options separately. The exit codes, paths,
 * variables and examples are fixed text that has to be edited by hand when the commands change.
 */
#include "app/batch_manual.h"

#include <algorithm>
#include <QRegularExpression>

#include "app/batch_cli.h"

namespace bc {
namespace {

// Every option any command takes, in the order the manual lists them.
const std::vector<ManualEntry>& option_entries() {
    // The first word of each term is the key that batch_command_help compares with the names found
    // in a usage string, so it must be spelled exactly as the commands spell it. A new option
    // needs an entry here to be described in either help. The table is built on the first call and
    // shared afterwards.
    static const std::vector<ManualEntry> entries = {
        {"--project FILE", "Start from a project file instead of a source folder."},
        {"--save-project FILE", "Save the job as a project file afterwards."},
        {"--preset FILE", "Apply a preset: a preset file, or the name of one saved in ~/.larkspan/presets."},
        {"--out DIR",
         "The output folder. For build: else the settings' output folder, else the source folder. For render: "
         "write the files there instead of at the records' paths."},
        {"--threads N",
         "Use N cores: at most N workers, and OpenCV's and libvips' own thread pools get the workers' share."},
        {"--settings FILE", "Read the settings from FILE instead of ~/.larkspan/settings.json."},
        {"--detector NAME", "The face finder: auto (the default: YuNet, then Haar), yunet or haar."},
        {"--skip-unreadable",
         "Leave pictures that cannot be read out of their class, each named in a warning, instead of failing the "
         "class."},
        {"--records-json FILE", "Save the job records of every class in FILE (for render)."},
        {"--ask-background", "Choose the background inside Photoshop instead of the settings' background."},
        {"--no-handoff", "Stop once the Photoshop runner is written."},
        {"--strict", "Stop the build when a sheet would not print as laid out, instead of warning."},
        {"--render", "Render every class's composite here instead of writing the runner: a JPEG and a print PDF."},
        {"--handoff", "With --render: also hand the same records to Photoshop."},
        {"--png", "Also write a PNG beside each JPEG."},
        {"--no-jpeg", "Write no JPEG."},
        {"--no-pdf", "Write no print PDF."},
        {"--quality N", "JPEG quality on Photoshop's scale of 0 to 12 (default: the settings' jpg_quality)."},
        {"--report FILE", "Save, per sheet, the files, warnings and where every image and text was placed."},
        {"--save-preset NAME", "Save the job's settings as a preset under NAME."},
        {"--overwrite", "With --save-preset: replace a preset file that is already there."},
        {"--model FILE", "The face-matching model file to use instead of the one in ~/.larkspan/models."},
        {"--min-score X", "The least similarity (0 to 1) at which two shots count as one individual."},
        {"-h, --help", "Print the help (of the program, or of one command) and exit."},
        {"--version", "Print the program's version and exit."},
        {"--manual-page", "Print this manual as a manual page (roff) and exit."},
    };
    return entries;
}

// Sorts a copy, because batch_commands returns the registry itself in registration order. That
// order comes from static initialisers in separate source files, which the language does not fix
// between files; sorting by name gives the manual the same order whatever the link order.
std::vector<BatchCommand> sorted_commands() {
    std::vector<BatchCommand> commands = batch_commands();
    std::sort(commands.begin(), commands.end(),
              [](const BatchCommand& a, const BatchCommand& b) { return a.name < b.name; });
    return commands;
}

// Cuts the term at its first space: "--out DIR" gives "--out". "-h, --help" gives "-h,", which
// usage_options cannot produce, so that entry shows in the manual but not in a command's own help.
QString option_name(const QString& term) { return term.section(QLatin1Char(' '), 0, 0); }

}  // namespace

// Returns each long option once, in order of first appearance. From "[--render [--handoff]
// [--png]]" it takes --render, --handoff and --png: a name ends at the first character that is
// neither a lowercase letter nor a hyphen, so brackets and value words such as FILE stay out. The
// lookbehind keeps a match from starting inside a longer word or run of dashes.
QStringList usage_options(const QString& usage) {
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
    QStringList names;
    for (auto it = option.globalMatch(usage); it.hasNext();) {
        const QString name = it.next().captured(0);
        if (!names.contains(name)) names << name;
    }
    return names;
}

ManualPage batch_manual() {
    ManualPage page;
    page.name = QStringLiteral("brindlecast-batch");
    page.summary = QStringLiteral("crop school portraits and build class composites from the command line");
    page.usage = {QStringLiteral("COMMAND [ARGS]"), QStringLiteral("COMMAND --help"),
                  QStringLiteral("--help | --version")};
    // The two closing rules about "=" and "--" hold for every command because run_batch applies
    // them in normalised_arguments before it calls the command.
    page.description = QStringLiteral(
        "brindlecast-batch does what the Brindlecast window does, for labs and scripts: it scans a school's source "
        "folder into classes, finds the face in every portrait, frames every crop the same way, binds roster names, "
        "keeps one shot per child, writes the crops, the job records, Proof.pdf and the Photoshop runner, and "
        "renders the composites without Photoshop. Results go to standard output, progress and warnings to "
        "standard error. Options take their value as the next argument or after an equals sign (--out=DIR); -- "
        "ends the options.");

    ManualSection commands{QStringLiteral("Commands"), {}, {}};
    for (const BatchCommand& c : sorted_commands()) commands.entries.push_back({c.usage, c.summary});
    // Added by hand after the sorted commands, since run_batch answers "help" before it searches
    // the registry.
    commands.entries.push_back({QStringLiteral("help"), QStringLiteral("print this text")});
    page.sections.push_back(commands);

    page.sections.push_back({QStringLiteral("Options"), {}, option_entries()});

    // Nothing ties these texts to the returned values. Status 3 is run_build's
    // BUILD_NOT_HANDED_OFF, and 1 also covers run_batch replacing a command's 0 when standard
    // output could not be written.
    page.sections.push_back(
        {QStringLiteral("Exit status"),
         {},
         {{QStringLiteral("0"), QStringLiteral("Done: every class was written (build: handed to Photoshop, or the runner is "
                                               "ready with --no-handoff).")},
          {QStringLiteral("1"), QStringLiteral("Stopped or failed: a class could not be written, a sheet could not be "
                                               "rendered, a result could not be written to standard output, or the run "
                                               "was stopped with Ctrl-C.")},
          {QStringLiteral("2"), QStringLiteral("Wrong command line.")},
          {QStringLiteral("3"), QStringLiteral("build: every file is written but Photoshop built nothing (always on Linux; "
                                               "the runner stays in ~/.larkspan/runtime).")},
          {QStringLiteral("130, 143"), QStringLiteral("Ended at once by a second Ctrl-C (SIGINT) or by SIGTERM.")}}});

    page.sections.push_back(
        {QStringLiteral("Files"),
         {},
         {{QStringLiteral("~/.larkspan/settings.json"), QStringLiteral("The settings, shared with the window.")},
          {QStringLiteral("~/.larkspan/presets/"), QStringLiteral("Saved presets.")},
          {QStringLiteral("~/.larkspan/models/"), QStringLiteral("Downloaded face models.")},
          {QStringLiteral("~/.larkspan/runtime/Brindlecast_run.jsx"),
           QStringLiteral("The runner handed to Photoshop; its build log is Brindlecast_build.log beside it.")},
          {QStringLiteral("OUT/_crops/CLASS/"),
           QStringLiteral("The crops of a class, with their index and, during an export, the lock file .export.lock.")},
          {QStringLiteral("OUT/Proof.pdf"), QStringLiteral("The proof of every class.")}}});

    // The last two are set by run_batch before it creates the QGuiApplication, and a variable that
    // is present but empty counts as unset there.
    page.sections.push_back(
        {QStringLiteral("Environment"),
         {},
         {{QStringLiteral("HOME"), QStringLiteral("Where ~/.larkspan is.")},
          {QStringLiteral("OPENCV_DATA_PATH"),
           QStringLiteral("Where OpenCV's Haar cascades are, when not in /usr/share/opencv4.")},
          {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("Set to offscreen when unset: no display is needed.")},
          {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("Made in the temporary folder when unset.")}}});

    page.sections.push_back(
        {QStringLiteral("Examples"),
         {},
         {{QStringLiteral("brindlecast-batch scan ~/Schools/Northfield"),
           QStringLiteral("List the classes of a school with their image counts and names.")},
          {QStringLiteral("brindlecast-batch crop ~/Schools/Northfield --out /srv/jobs/northfield --threads 8"),
           QStringLiteral("Find the faces and write every class's crops on 8 cores.")},
          {QStringLiteral("brindlecast-batch build --project northfield.lsproj --render"),
           QStringLiteral("Crop, write the proof and render every composite here, without Photoshop.")},
          {QStringLiteral("brindlecast-batch roster roster.csv ~/Schools/Northfield --save-project northfield.lsproj"),
           QStringLiteral("Bind the roster's names and save the job.")}}});
    return page;
}

// Looks the name up exactly and returns an empty string when no command has it; run_batch calls
// this only after finding the command.
QString batch_command_help(const QString& name) {
    for (const BatchCommand& c : batch_commands()) {
        if (c.name != name) continue;
        // Both values go into one arg call, so a percent sign followed by a digit in the usage
        // text would not be taken for a placeholder.
        QString out = QStringLiteral("usage: brindlecast-batch %1\n\n%2\n").arg(c.usage, c.summary);
        const QStringList names = usage_options(c.usage);
        if (!names.isEmpty()) out += QStringLiteral("\noptions:\n");
        // Walks the table instead of the names, so options appear in the manual's order: crop's
        // usage ends with --save-project and --preset, yet its help lists them right after
        // --project. A name without a table entry prints nothing.
        for (const ManualEntry& entry : option_entries()) {
            if (!names.contains(option_name(entry.term))) continue;
            out += QStringLiteral("  %1\n      %2\n").arg(entry.term, entry.text);
        }
        return out;
    }
    return {};
}

}  // namespace bc
