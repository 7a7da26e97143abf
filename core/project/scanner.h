#pragma once
// Turning a source folder on disk into class folders of portrait files, and
// the display name of a learner from the name of their file.
//
// Layout of a source: one folder per class at any depth (school / grade /
// class). A source that holds images itself is a single class. Folders whose
// own name begins with "." or "_" (thumbnails, earlier crops, logos) are
// passed over, but the folders inside them are still looked at, except below
// a folder named "_crops": that is this program's own output (crop files of
// every class), and no folder inside it is a class. A folder holding the
// output marker (mark_output_folder) is the program's output wherever it
// lies: its own pictures (composites, proofs) are never a class, while the
// folders inside it are looked at as usual.
#include <QString>
#include <QStringList>

#include "core/base/errors.h"

namespace bc {

// A folder of the source could not be listed. The text names the folder.
class ScanError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};

// One class as found on disk.
struct ClassFolder {
    QString name;        // class name, from class_name_for
    QString path;        // the class folder
    QStringList images;  // its image files, sorted as images_in sorts them

    qsizetype size() const { return images.size(); }
};

// Image file extensions, compared lower-cased.
inline const QStringList IMAGE_EXTS = {".jpg", ".jpeg", ".png", ".tif", ".tiff", ".bmp", ".webp"};

// The marker file the program leaves in every folder it writes into.
inline const QString OUTPUT_MARKER = QStringLiteral(".brindlecast-output");

// Marks folder (created when missing) as the program's output, before its
// files are written there. A folder that already holds pictures and no marker
// is not the program's (a class folder chosen as the output folder) and is
// left unmarked, so its portraits stay a class. Returns whether the folder is
// marked afterwards; a marker that cannot be written only costs the next
// scan its guard.
bool mark_output_folder(const QString& folder);
// True when folder holds the output marker.
bool is_output_folder(const QString& folder);

// Every class below root, ordered by path. A root that is not an existing
// folder gives an empty list; a folder that cannot be listed throws ScanError.
// A link to a folder outside the source is followed (each real folder once);
// a link to a folder inside it is passed over, so no class appears twice and
// no loop runs forever.
QList<ClassFolder> scan_source(const QString& root);

// The image files directly in folder, sorted by file name lower-cased.
// Throws ScanError when the folder cannot be listed.
QStringList images_in(const QString& folder);

// True when the lower-cased last extension is an image extension and the file
// name does not begin with ".". Looks at the name only.
bool is_image(const QString& path);

// The class name of folder below root: the last two parts of the relative
// path joined with a space ("Grade 3" and "3A" give "Grade 3 3A"), the only
// part when there is one, and the folder's own name otherwise.
QString class_name_for(const QString& folder, const QString& root);

// The display name of a learner, from the file name: a leading index is
// removed, underscores and hyphens become spaces, and text written all in one
// case is put in title case (mixed case is the photographer's and stays).
QString learner_name(const QString& path);

// File name without its last extension ("a.b.jpg" gives "a.b"; a name that
// begins with its only dot, or ends in a dot, has no extension).
QString file_stem(const QString& path);
// The last extension with its dot, as written ("a.JPG" gives ".JPG"); empty
// when there is none.
QString file_suffix(const QString& path);

// Title case for any script: a letter that follows a character that is not a
// letter (or starts the text) takes its title-case form, every other letter
// its lower-case form. Combining marks belong to the letter before them.
QString title_case(const QString& text);

}  // namespace bc
