#pragma once
// Checks run before a job goes to Photoshop, while things can still be fixed.
//
// The import check lists, per class, empty classes, unreadable files,
// portraits without a face and portraits that would print a camera file name
// (IMG_0038 and the like) because no roster name was bound. The path check
// warns when the background or the logo lies outside the folders the job
// points at; it never blocks the job. Both return plain lines of text for the
// build flow, the project loader and the preset loader to show.
#include <QString>
#include <QStringList>

namespace bc {

struct CropItem;
struct Project;

// Issue lines of the selected classes, in project order, each beginning with
// the class name and a colon:
//   "{class}: empty class"
//   "{class}: another class has the same name; its crops and composites are
//    saved as “{output name}” (folder {class folder})"
//   "{class}: every portrait is left out"
//   "{class}: unreadable file {file name}"
//   "{class}: no face in {file name}"
//   "{class}: camera filename {file name} has no roster name"
QStringList collect_import_issues(const Project& project);

// The file stem (trimmed) looks like a camera's name: a prefix img, dsc, dscn,
// dscf, pict, _dsc, img_ or p and three digits, then any characters that are
// not letters, digits or underscores, then a digit; or three or more digits
// only. Letter case is ignored.
bool camera_filename(const QString& stem);

// The folders the job points at: the source folder, the output folder and the
// last source folder, each expanded (~), made absolute with links resolved; a
// path with a file extension that is not a folder stands for its parent.
// Duplicates dropped.
QStringList job_roots(const Project& project);

// True when the resolved path lies under none of the roots (compared by path
// components). False for an empty path and when there are no roots.
bool is_outside_roots(const QString& path, const QStringList& roots);

// "{label} is outside the school/output folders:\n{path}" for the shared
// background, the logo (when on) and each class's own background that lies
// outside the job roots; a file is named once.
QStringList external_asset_warnings(const Project& project);

// The question asked before building with such assets.
QString format_external_warning_dialog(const QStringList& notes);

}  // namespace bc
