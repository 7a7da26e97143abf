#pragma once
// Binding printed names to portraits from a roster: a CSV or tab-separated
// table, a school-photo index file, or a zip archive of an online photo
// service's export holding such an index. Rows are matched to portraits by
// file name first and by name within the class second; a matched portrait
// takes the roster's preferred form of the name, and portraits of the people
// named as teachers become staff portraits.
//
// Archives are outside input: only their index members are read, into memory,
// each capped in size (declared and actually inflated), and member names are
// compared, never used as paths.
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/base/errors.h"

namespace bc {

struct Project;

// A roster file could not be read; the text says which file and why.
class RosterError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};

// Largest text table, or index member of an archive once inflated, that is
// read (and the most read from one archive altogether). Real rosters are a
// few hundred kilobytes.
inline constexpr qint64 ROSTER_MAX_BYTES = 64LL * 1024 * 1024;

// Base names of the index member of an archive, lower case.
inline const QStringList ROSTER_INDEX_NAMES = {"index.csv", "index.txt", "master.csv", "master.txt", "roster.csv"};

// One roster row.
struct RosterPerson {
    QString first;
    QString last;
    QString preferred;
    QString class_name;
    QString filename;
    QString teacher;

    // The printed form of the name: preferred and last when both are set and
    // differ (preferred alone when it already holds last), else preferred,
    // else first and last.
    QString display() const;

    friend bool operator==(const RosterPerson&, const RosterPerson&) = default;
};

struct RosterApply {
    int matched = 0;        // portraits matched
    QStringList unmatched;  // a label per row that matched no portrait
};

// Lower case with everything but letters and digits (of any script) removed:
// "Jane O'Neil-Smith" gives "janeoneilsmith".
QString normalise_name(const QString& text);

// The field a header cell names ("filename", "first", "last", "preferred",
// "class_name", "teacher"), or empty when it names none.
QString roster_header_field(const QString& cell);

// True when a cell of a header-less row names a photo file: it ends (in lower
// case) with an image extension, or it holds an underscore, no space and does
// not begin with "Grade".
bool looks_like_filename(const QString& cell);

// A ".zip" file (any case) is read as an archive, anything else as a text
// table. Throws RosterError when the file cannot be read.
std::vector<RosterPerson> people_from_path(const QString& path);
// The people of the index members of an archive, member after member.
// Throws RosterError for a file that is not a readable zip archive, a damaged
// or encrypted index member, or one too large to be a roster.
std::vector<RosterPerson> people_from_zip(const QString& path);
// The people of a delimited table (comma or tab, chosen from the first line),
// with or without a header row.
std::vector<RosterPerson> parse_delimited(const QString& text);
// The text of a roster's bytes: UTF-32 or UTF-16 when a byte-order mark says
// so, UTF-16 when the zero bytes of its characters show it (saved without a
// mark), else UTF-8; byte-order marks dropped, undecodable bytes replaced.
// Throws RosterError, naming source, when the text holds a zero character
// (not a text table).
QString decode_roster_text(const QByteArray& bytes, const QString& source = {});

// Names the project's portraits from the roster and marks its teachers.
RosterApply apply_roster(Project& project, const std::vector<RosterPerson>& people);

// The text shown after binding: "Matched 3 portraits." and, when rows stayed
// unmatched, an empty line, "No portrait for:" and the first 20 labels, with
// "… and N more" after them.
QString describe_roster(const RosterApply& result);

}  // namespace bc
