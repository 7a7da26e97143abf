#pragma once
// The names a class's output is saved under: _safe, the file-name cleaner for
// class folders, crop files and composite stems, and the output name of each
// class of a project, which tells apart classes whose names are the same once
// made safe (two campuses with a "Grade 3 3A" each). Crop export, the job
// record and the pre-handoff checks use them. Edits nothing.
#include <QString>
#include <QStringList>

namespace bc {

struct ClassJob;
struct Project;

// The file-name cleaner for class folders, crop files and output file stems:
// keeps letters and digits of any script and - _ . space ( ), drops every
// other character, trims white space at both ends; "untitled" when nothing is
// left. A result made of full stops only ("." or "..") would name the folder
// itself or its parent, so it also gives "untitled".
QString _safe(const QString& text);

// The output name of every class of the project, in project order: _safe of
// the class name, or, when that equals (ignoring letter case) the safe name of
// another class of the project, that name followed by what tells the classes
// apart: the folders above the class (below the source) that those classes do
// not share, so School/North/Grade 3/3A and School/South/Grade 3/3A give
// "Grade 3 3A (North)" and "Grade 3 3A (South)"; or a six-character code made
// from the class folder and name when the folders do not tell them apart.
// Depends only on the classes' names and folders and the source, so it is the
// same on every run; ticked or not, every class counts. A class whose safe
// name is unique keeps it.
QStringList class_output_names(const Project& project);
// The output name of one class of the project (job must be one of its
// classes, compared by address); _safe(job.name) for a class not in it.
QString class_output_name(const Project& project, const ClassJob& job);

// The class as lists show it: its name, followed by " [saved as “{output
// name}”]" when the output name is not just the name made safe.
QString class_label(const QString& class_name, const QString& output_name);

}  // namespace bc
