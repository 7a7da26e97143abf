#pragma once
// Project files (".lsproj"): a whole job in one JSON object, so that the
// operator can close the application and carry on later.
//
//   {"format": "larkspan.project", "version": 1, "source": "...",
//    "settings": {the settings file's object}, "classes": [{class}, ...]}
//
// Classes and portraits are written with the field lists of core/project/project.h
// (keys in the order of those lists, "items" last in a class, "head" last in
// a portrait); the settings with those of core/base/record_fields.h. Reading is
// tolerant: missing keys take defaults, damaged values are dropped one by one,
// and moved folders and pictures give notes for the operator instead of
// errors. Only a file that is not JSON, not an object or of another format is
// refused, with a ProjectIOError whose text is for the operator.
//
// Writing replaces the file in one step (a temporary file beside it renamed
// over it), so a failed save leaves the previous file whole.
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/base/errors.h"
#include "core/base/record_fields.h"
#include "core/project/project.h"

namespace bc {

inline const QString PROJECT_FORMAT = QStringLiteral("larkspan.project");
inline constexpr int PROJECT_VERSION = 1;
inline const QString PROJECT_EXTENSION = QStringLiteral(".lsproj");

// Files larger than this are refused by the project and preset readers
// without being read: no job comes near it, and reading a stray video or disk
// image into memory would only bring the program down.
inline constexpr qint64 MAX_JOB_FILE_BYTES = qint64(256) * 1024 * 1024;
// A project with more portraits than this is refused: far beyond any school
// (a file of real portraits reaches the size limit first), while "{}, {}, ..."
// could otherwise claim gigabytes of memory.
inline constexpr qsizetype MAX_PROJECT_PORTRAITS = 300000;

// The project as the JSON object of its file. Roles are written as "staff"
// or "learner" (CropItem::is_staff); paths in the platform's own form.
ordered_json project_to_dict(const Project& project);

// Replaces the project's settings, source and classes with those of a
// project file's object and returns the notes for the operator, in this
// order: a missing source folder, portrait files missing on disk, background
// and logo paths outside the job's folders. Throws NotAProjectFile for an
// object that is not a project ("Project file is not a JSON object.",
// "Unrecognised project format: {format}"), ProjectIOError for too many
// portraits; the project
// is then unchanged.
QStringList apply_project_dict(Project& project, const ordered_json& object);

// The file a project saved to path goes to: path itself when it ends in
// ".lsproj" (compared in lower case), else path with ".lsproj" added, so
// "Spring" and "Spring.v2" give "Spring.lsproj" and "Spring.v2.lsproj".
QString project_file_path(const QString& path);

// The bytes a project file of the project holds, as save_project writes them.
QByteArray project_file_bytes(const Project& project);

// Writes the project file and returns the path written (project_file_path).
// Missing parent folders are created. Throws ProjectIOError
// ("Could not write project file:\n{reason}") when the file cannot be
// written; the previous file at that path is then left as it was.
QString save_project(const Project& project, const QString& path);

struct LoadedProject {
    Project project;       // a new project with the file's settings, source and classes
    QStringList warnings;  // notes for the operator (apply_project_dict)
};

// A file that is not a project at all: not JSON, not an object or of another
// format. The text is the reader's detail, for a log; the operator is told
// that this is not a project file.
class NotAProjectFile : public ProjectIOError {
    using ProjectIOError::ProjectIOError;
};

// Reads a project file into a new project. Throws ProjectIOError:
// "Could not read project file:\n{error}" for a file that cannot be read,
// NotAProjectFile with that text for one that is not UTF-8 JSON, and the
// errors of apply_project_dict.
LoadedProject load_project(const QString& path);
// The same from the bytes of a file.
LoadedProject load_project_bytes(const QByteArray& bytes);

// ---------------------------------------------------------------------------
// Reading the JSON files of a job (projects and presets); their text is
// parsed with parse_json (core/base/json_reader.h).

// The whole file, or nullopt with error set to the reason (the system's text
// for an unreadable file; a file larger than MAX_JOB_FILE_BYTES is not read).
std::optional<QByteArray> read_job_file(const QString& path, QString* error);

}  // namespace bc
