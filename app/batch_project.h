#pragma once
// Options every brindlecast-batch command that works on a job can take, and
// the functions that carry them out:
//
//   --project FILE       start from a project file instead of a source folder
//   --save-project FILE  save the job as a project file after the command
//   --preset FILE        apply a preset to the job (a preset file, or the name
//                        of a preset saved in ~/.larkspan/presets)
//
// Each may be written "--name VALUE" or "--name=VALUE". A command calls
//
//   BatchProjectOptions job;
//   if (!take_batch_project_options(args, job)) return 2;   // usage error
//   Project project;
//   if (!job.has_project()) { ...scan SOURCE into project... }
//   if (!load_batch_project(job, project)) return 1;         // open + preset
//   ...work on project...
//   if (!finish_batch_project(job, project)) return 1;       // save
//
// Every function reports what it did or what went wrong itself (stdout for
// results, stderr for notes and errors), so the command only passes on the
// exit status.
#include <QString>
#include <QStringList>

#include "core/project/project.h"

namespace bc {

struct BatchProjectOptions {
    QString project;       // --project: the project file to open; empty for none
    QString save_project;  // --save-project: where to save the job afterwards; empty for nowhere
    QString preset;        // --preset: the preset to apply; empty for none

    bool has_project() const { return !project.isEmpty(); }
};

// The options as a usage line shows them.
inline const QString BATCH_PROJECT_USAGE = QStringLiteral("[--project FILE] [--save-project FILE] [--preset FILE]");

// Takes the three options out of args, leaving every other argument in its
// order. Returns false, after saying why on stderr, when one has no value,
// an empty value, or is given twice.
bool take_batch_project_options(QStringList& args, BatchProjectOptions& options);

// Opens the job: with --project the project file replaces project (its
// notes, such as moved pictures, go to stderr); then with --preset the
// preset is applied to project, whether it came from the file or was
// scanned by the caller, and a line names it. Returns false after reporting
// the error; project is then left as it was before the failing step.
bool load_batch_project(const BatchProjectOptions& options, Project& project);

// With --save-project, saves project there (extension ".lsproj") and says
// where. Returns false after reporting a write error; true when there was
// nothing to do.
bool finish_batch_project(const BatchProjectOptions& options, const Project& project);

// Scans SOURCE into project.classes (after the classes already there) and
// sets project.source, both by the folder's absolute path so a project saved
// afterwards reopens from any working folder. Returns false after reporting
// on stderr when SOURCE is not a folder or cannot be listed.
bool scan_batch_source(const QString& source, Project& project);

// The file of a --preset value: the path when it names a file, otherwise the
// saved preset whose display name (or file name) it is, compared without
// case; empty when there is none.
QString find_batch_preset(const QString& value);

}  // namespace bc
