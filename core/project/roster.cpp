/*
 * Reads lists of people from delimited text, or from index files inside a zip archive, and binds
 * them to the portraits of a project. people_from_path picks the route; both routes decode bytes
 * with decode_roster_text and cut them into RosterPerson records with parse_delimited.
 * apply_roster then looks for a record for each portrait, first by file name and then by person
 * name, and sets names and staff roles. Names are compared as normalise_name keys, so case, spaces
 * and punctuation do not count. Unreadable input throws RosterError, while a readable roster
 * without people gives an empty list.
 */
#include "core/project/roster.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <zip.h>

#include "core/project/project.h"
#include "core/project/scanner.h"

namespace bc {
namespace {

constexpr char16_t BOM = 0xFEFF;

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

// Rounds down to whole megabytes: 1572864 bytes give "1".
QString megabytes(qint64 bytes) { return QString::number(bytes / (1024 * 1024)); }

// Removes every mark at the start, not just one. A mark left there would join the first cell, and
// a quote after it would no longer open a quoted cell.
QString strip_boms(QString text) {
    qsizetype n = 0;
    while (n < text.size() && text.at(n) == QChar(BOM)) ++n;
    if (n) text.remove(0, n);
    return text;
}

// ---- Delimited text ---------------------------------------------------------

using Row = QStringList;

// Rows and cells by the usual CSV rules: double quotes enclose a cell (which
// may then hold the delimiter and line breaks), a doubled quote inside is one
// quote; a quote inside an unquoted cell is kept as written.
std::vector<Row> split_rows(const QString& text, QChar delimiter) {
    std::vector<Row> rows;
    Row row;
    QString cell;
    bool quoted = false;        // inside an open quote
    bool cell_started = false;  // the cell has content or an opening quote
    auto end_cell = [&] {
        row << cell;
        cell.clear();
        cell_started = false;
    };
    // Closes the pending cell first, so "a," gives two cells, the second empty. An empty line
    // gives a row with one empty cell, which parse_delimited drops as blank.
    auto end_row = [&] {
        end_cell();
        rows.push_back(row);
        row.clear();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                // Both quotes of a pair are consumed here; otherwise the second would be taken for
                // the closing quote.
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    // cell_started stays set, so text after the closing quote joins the same cell
                    // ("Ann"e gives Anne) and a further quote there is kept as text.
                    quoted = false;
                }
            } else {
                cell += c;
            }
            continue;
        }
        if (c == delimiter) {
            end_cell();
        } else if (c == u'\n' || c == u'\r') {
            // CR and LF together end one row, not two; a lone CR or a lone LF also ends one.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
            end_row();
        } else if (c == u'"' && !cell_started) {
            quoted = true;
            cell_started = true;
        } else {
            cell += c;
            cell_started = true;
        }
    }
    // Saves a last row that has no line break, also when a quote was left open. After a final line
    // break nothing is pending and no extra row appears. cell_started is what keeps a lone pair of
    // quotes, an empty cell, from being lost.
    if (cell_started || !cell.isEmpty() || !row.isEmpty()) end_row();
    return rows;
}

bool blank_row(const Row& row) {
    return std::all_of(row.begin(), row.end(), [](const QString& c) { return c.trimmed().isEmpty(); });
}

// The field names are the values of roster_header_field's table; a new one there needs a branch
// here, since unknown names are ignored.
void set_field(RosterPerson& p, const QString& field, const QString& value) {
    if (field == u"filename")
        p.filename = value;
    else if (field == u"first")
        p.first = value;
    else if (field == u"last")
        p.last = value;
    else if (field == u"preferred")
        p.preferred = value;
    else if (field == u"class_name")
        p.class_name = value;
    else if (field == u"teacher")
        p.teacher = value;
}

// A row with just a class or a teacher is dropped, since neither can lead to a portrait.
bool worth_keeping(const RosterPerson& p) { return !p.display().isEmpty() || !p.filename.isEmpty(); }

// ---- Names ------------------------------------------------------------------

// The last component of a path written with either separator.
QString last_component(const QString& path) {
    // Both separators are tried on every platform, because a roster may name files in the form of
    // another system: "photos\IMG_01.jpg" gives "IMG_01.jpg".
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString normalised_stem(const QString& path) { return normalise_name(file_stem(last_component(path))); }

QString label_of(const RosterPerson& p) {
    QString label = p.display();
    if (label.isEmpty()) label = p.filename;
    if (label.isEmpty()) label = QStringLiteral("unnamed row");
    if (!p.class_name.isEmpty()) label += " (" + p.class_name + ")";
    return label;
}

// The first person without a file name whose class fits and whose name is
// the portrait's, or -1.
int match_by_name(const CropItem& item, const QString& class_key, const std::vector<RosterPerson>& people,
                  const std::vector<QString>& display_keys) {
    QString target = normalise_name(item.name);
    if (target.isEmpty()) target = normalise_name(file_stem(item.path));
    // An empty target would equal the empty first-plus-last key of a row that has just a preferred
    // name, and so match a stranger.
    if (target.isEmpty()) return -1;
    for (std::size_t i = 0; i < people.size(); ++i) {
        const RosterPerson& p = people[i];
        // Rows with a file name are bound through by_file in apply_roster and are not open to a
        // match by name.
        if (!p.filename.isEmpty()) continue;
        // Classes fit when either key contains the other: "3B" fits "Grade 3B" as "3b" lies within
        // "grade3b". If either side has no class, the name alone decides.
        if (!p.class_name.isEmpty() && !class_key.isEmpty()) {
            const QString their = normalise_name(p.class_name);
            if (!class_key.contains(their) && !their.contains(class_key)) continue;
        }
        // With first "Robert", preferred "Bob" and last "Lee" the display key is "boblee", and a
        // portrait named "Robert Lee" still matches through "robertlee".
        if (target == display_keys[i] || target == normalise_name(p.first + p.last) ||
            target == normalise_name(p.preferred + p.last))
            return static_cast<int>(i);
    }
    return -1;
}

// ---- Archives ----------------------------------------------------------------

struct ZipCloser {
    // Discards rather than closes: the archive is opened for reading and there is nothing to write
    // back.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

QByteArray native_name(const QString& path) {
#ifdef _WIN32
    return path.toUtf8();  // libzip takes UTF-8 names on Windows
#else
    return QFile::encodeName(path);
#endif
}

QString zip_open_error(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error object, so it is copied into a QString before zip_error_fini
    // releases it.
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

bool is_index_name(const QString& base_lower) { return ROSTER_INDEX_NAMES.contains(base_lower); }

// Takes names such as "class_index.csv"; the caller must pass the name in lower case.
bool is_fallback_index(const QString& base_lower) {
    return (base_lower.endsWith(".csv") || base_lower.endsWith(".txt")) && base_lower.contains("index");
}

// The inflated bytes of one member, at most `budget` of them.
QByteArray read_member(zip_t* archive, zip_uint64_t index, const QString& member, const QString& path, qint64 budget) {
    auto too_large = [&] {
        return RosterError(QString("The index file \"%1\" in \"%2\" is larger than %3 MB, too large for a roster; "
                                   "nothing was loaded.")
                               .arg(member, shown(path), megabytes(ROSTER_MAX_BYTES)));
    };
    zip_stat_t st;
    // The declared size counts only when ZIP_STAT_SIZE says it is known. It serves to refuse a
    // large member before inflating it; the loop below enforces the limit in any case.
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        st.size > static_cast<zip_uint64_t>(budget))
        throw too_large();
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file)
        throw RosterError(QString("The index file \"%1\" in \"%2\" could not be read: %3.")
                              .arg(member, shown(path), QString::fromUtf8(zip_strerror(archive))));
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
        if (n < 0)
            throw RosterError(QString("The index file \"%1\" in \"%2\" could not be read: %3.")
                                  .arg(member, shown(path), QString::fromUtf8(zip_file_strerror(file.get()))));
        if (n == 0) break;
        // The declared size is the archive's word only: count what inflates.
        if (data.size() + n > budget) throw too_large();
        data.append(buffer, static_cast<qsizetype>(n));
    }
    return data;
}

}  // namespace

// ---- Names ------------------------------------------------------------------

QString RosterPerson::display() const {
    const QString p = preferred.trimmed();
    const QString l = last.trimmed();
    const QString f = first.trimmed();
    // Preferred "Annie" with last "Smith" gives "Annie Smith", and preferred "Annie Smith" stays
    // as it is because it already contains the last name. Without a preferred name, first and last
    // are joined, or the one that is set is used alone.
    if (!p.isEmpty() && !l.isEmpty() && p.compare(l, Qt::CaseInsensitive) != 0)
        return p.contains(l, Qt::CaseInsensitive) ? p : p + " " + l;
    if (!p.isEmpty()) return p;
    if (f.isEmpty()) return l;
    if (l.isEmpty()) return f;
    return f + " " + l;
}

QString normalise_name(const QString& text) {
    // Works on whole code points, so that letters stored as two UTF-16 units are judged as one
    // character and not dropped. "O'Brien-Smith 2" becomes "obriensmith2"; text without letters or
    // digits becomes empty, which callers must allow for.
    const QList<uint> points = text.toLower().toUcs4();
    QList<uint> kept;
    kept.reserve(points.size());
    for (const uint c : points)
        if (QChar::isLetterOrNumber(char32_t(c))) kept << c;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size());
}

QString roster_header_field(const QString& cell) {
    static const std::map<QString, QString> words = {
        {"filename", "filename"},       {"file", "filename"},       {"image", "filename"},
        {"photo", "filename"},          {"imagename", "filename"},  {"first", "first"},
        {"firstname", "first"},         {"given", "first"},         {"last", "last"},
        {"lastname", "last"},           {"surname", "last"},        {"preferred", "preferred"},
        {"preferredname", "preferred"}, {"nickname", "preferred"},  {"goesby", "preferred"},
        {"name", "preferred"},          {"class", "class_name"},    {"classname", "class_name"},
        {"homeroom", "class_name"},     {"group", "class_name"},    {"grade", "class_name"},
        {"teacher", "teacher"},         {"teachername", "teacher"},
    };
    // The table's keys must be in normalised form, as "First Name" and "first_name" are both
    // looked up as "firstname". An empty result means the cell is no known heading.
    const auto it = words.find(normalise_name(cell));
    return it == words.end() ? QString() : it->second;
}

bool looks_like_filename(const QString& cell) {
    const QString lower = cell.toLower();
    for (const char* ext : {".jpg", ".jpeg", ".png", ".tif", ".tiff", ".webp"})
        if (lower.endsWith(QLatin1String(ext))) return true;
    // Without a known extension, an underscore and no space still pass: "IMG_0042" is taken as a
    // file name, "Grade_3" and "Mary_Ann Lee" are not.
    return cell.contains(u'_') && !cell.contains(u' ') && !cell.startsWith(QLatin1String("Grade"));
}

// ---- Reading ------------------------------------------------------------------

namespace {

// The UTF-16 byte order of text saved without a byte-order mark, told by
// where the zero bytes of its ASCII characters fall; none when the bytes do
// not look like UTF-16.
std::optional<QStringConverter::Encoding> utf16_without_mark(const QByteArray& bytes) {
    // Judges by the first 8192 bytes at most and leaves out an odd last byte. Fewer than two pairs
    // are too little to tell.
    const qsizetype pairs = std::min<qsizetype>(bytes.size(), 8192) / 2;
    if (pairs < 2) return std::nullopt;
    qsizetype even = 0, odd = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        even += bytes[2 * i] == '\0' ? 1 : 0;
        odd += bytes[2 * i + 1] == '\0' ? 1 : 0;
    }
    // Names and commas are mostly ASCII: one byte of most pairs is zero,
    // and almost never the other.
    if (odd * 10 >= pairs * 6 && even * 20 <= pairs) return QStringConverter::Utf16LE;
    if (even * 10 >= pairs * 6 && odd * 20 <= pairs) return QStringConverter::Utf16BE;
    return std::nullopt;
}

QString decode_as(const QByteArray& bytes, QStringConverter::Encoding encoding) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

}  // namespace

QString decode_roster_text(const QByteArray& bytes, const QString& source) {
    QString text;
    // UTF-32 marks first: the UTF-32 LE mark begins with the UTF-16 LE one.
    if (bytes.startsWith(QByteArray("\xFF\xFE\x00\x00", 4)))
        text = decode_as(bytes.mid(4), QStringConverter::Utf32LE);
    else if (bytes.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)))
        text = decode_as(bytes.mid(4), QStringConverter::Utf32BE);
    else if (bytes.startsWith("\xFF\xFE"))
        text = decode_as(bytes.mid(2), QStringConverter::Utf16LE);
    else if (bytes.startsWith("\xFE\xFF"))
        text = decode_as(bytes.mid(2), QStringConverter::Utf16BE);
    else if (const auto utf16 = utf16_without_mark(bytes))
        text = decode_as(bytes, *utf16);
    else
        text = QString::fromUtf8(bytes);
    text = strip_boms(text);
    // A zero character is in no name: the file is a spreadsheet, a picture
    // or some other binary file, and binding its bytes would print rubbish.
    if (text.contains(QChar(u'\0')))
        throw RosterError(QString("The roster%1 is not a text table (it holds zero bytes). Save it from the "
                                  "spreadsheet as CSV (UTF-8 or UTF-16 text) and load that file.")
                              .arg(source.isEmpty() ? QString() : QString(" \"%1\"").arg(source)));
    return text;
}

std::vector<RosterPerson> parse_delimited(const QString& input) {
    const QString text = strip_boms(input);
    if (text.trimmed().isEmpty()) return {};

    qsizetype line_end = text.indexOf(u'\n');
    const qsizetype cr = text.indexOf(u'\r');
    // The first line ends at whichever break comes first, so files with CR, LF or both are cut
    // alike.
    if (cr >= 0 && (line_end < 0 || cr < line_end)) line_end = cr;
    const QString first_line = line_end < 0 ? text : text.left(line_end);
    // A tie goes to the tab: a first line with the cells "Lee, Ann" and "3B" split by a tab has
    // one of each, and the comma stays inside the name. With neither present, each line is one
    // cell.
    const QChar delimiter = first_line.count(u'\t') >= first_line.count(u',') ? QChar(u'\t') : QChar(u',');

    std::vector<Row> rows = split_rows(text, delimiter);
    std::erase_if(rows, blank_row);
    if (rows.empty()) return {};

    std::vector<RosterPerson> people;
    const Row& first = rows.front();
    QStringList fields;
    bool has_header = false;
    // One known heading is enough to make the first row a header. Unknown columns keep an empty
    // entry, so that positions in fields stay in line with the cells of later rows.
    for (const QString& cell : first) {
        fields << roster_header_field(cell);
        if (!fields.back().isEmpty()) has_header = true;
    }

    if (has_header) {
        for (std::size_t r = 1; r < rows.size(); ++r) {
            RosterPerson p;
            const Row& row = rows[r];
            // Rows may be shorter or longer than the header: missing cells leave their fields
            // empty and surplus cells are ignored. When two columns map to one field, the later
            // cell wins.
            for (qsizetype c = 0; c < fields.size() && c < row.size(); ++c)
                if (!fields[c].isEmpty()) set_field(p, fields[c], row[c].trimmed());
            if (worth_keeping(p)) people.push_back(p);
        }
        return people;
    }

    for (const Row& raw : rows) {
        // Without a header, a line with a single cell is more likely a title or a note than a
        // person.
        if (raw.size() < 2) continue;
        RosterPerson p;
        QStringList texts;
        for (const QString& cell : raw) {
            const QString value = cell.trimmed();
            // The first cell that looks like a file name is taken out wherever it stands; the rest
            // keep their order, blanks included, since their position gives their meaning.
            if (p.filename.isEmpty() && looks_like_filename(value))
                p.filename = value;
            else
                texts << value;
        }
        // "IMG_01.jpg, Lee, Ann, 3B" gives last "Lee", first "Ann" and class "3B"; a fifth cell
        // would be the teacher. A single text is taken as the full name and goes to preferred.
        if (texts.size() >= 2) {
            p.last = texts[0];
            p.first = texts[1];
            if (texts.size() > 2) p.class_name = texts[2];
            if (texts.size() > 3) p.teacher = texts[3];
        } else if (texts.size() == 1) {
            p.preferred = texts[0];
        }
        if (worth_keeping(p)) people.push_back(p);
    }
    return people;
}

std::vector<RosterPerson> people_from_path(const QString& path) {
    if (path.endsWith(".zip", Qt::CaseInsensitive)) return people_from_zip(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw RosterError(QString("The roster \"%1\" could not be opened: %2.").arg(shown(path), file.errorString()));
    if (file.size() > ROSTER_MAX_BYTES)
        throw RosterError(QString("The roster \"%1\" is larger than %2 MB, too large for a roster; nothing was loaded.")
                              .arg(shown(path), megabytes(ROSTER_MAX_BYTES)));
    // Asks for one byte more than the limit, so that a file which grew or told no size shows up as
    // too large instead of being cut off unnoticed.
    const QByteArray bytes = file.read(ROSTER_MAX_BYTES + 1);
    if (file.error() != QFileDevice::NoError)
        throw RosterError(QString("The roster \"%1\" could not be read: %2.").arg(shown(path), file.errorString()));
    if (bytes.size() > ROSTER_MAX_BYTES)
        throw RosterError(QString("The roster \"%1\" is larger than %2 MB, too large for a roster; nothing was loaded.")
                              .arg(shown(path), megabytes(ROSTER_MAX_BYTES)));
    return parse_delimited(decode_roster_text(bytes, shown(path)));
}

std::vector<RosterPerson> people_from_zip(const QString& path) {
    // Gives a plain message for a missing file or a folder before libzip is asked.
    if (!QFileInfo(path).isFile())
        throw RosterError(QString("The roster \"%1\" could not be opened: no such file.").arg(shown(path)));
    int code = 0;
    // The temporary from native_name lives until zip_open returns, so the pointer into it holds
    // for the call.
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(native_name(path).constData(), ZIP_RDONLY, &code));
    if (!archive)
        throw RosterError(
            QString("The roster \"%1\" is not a readable zip archive: %2.").arg(shown(path), zip_open_error(code)));

    struct Member {
        zip_uint64_t index;
        QString name;
        QString base_lower;
    };
    std::vector<Member> members;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // The index is kept with the name because members are later opened by index, which stays
        // exact even if two members share a name.
        const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!raw) continue;
        const QString name = QString::fromUtf8(raw);
        if (name.isEmpty() || name.endsWith(u'/') || name.endsWith(u'\\')) continue;  // a folder
        members.push_back({static_cast<zip_uint64_t>(i), name, last_component(name).toLower()});
    }

    // Holds pointers into members, which must not grow from here on.
    std::vector<const Member*> index;
    for (const Member& m : members)
        if (is_index_name(m.base_lower)) index.push_back(&m);
    // The looser names count only when no member has one of ROSTER_INDEX_NAMES. If these find
    // nothing either, the result is an empty list, not an error.
    if (index.empty())
        for (const Member& m : members)
            if (is_fallback_index(m.base_lower)) index.push_back(&m);

    std::vector<RosterPerson> people;
    // One budget for all index files together: after a first one of 3 MB, the next may inflate to
    // the limit less 3 MB. This keeps many small members from adding up past the limit.
    qint64 budget = ROSTER_MAX_BYTES;
    for (const Member* m : index) {
        const QByteArray bytes = read_member(archive.get(), m->index, m->name, path, budget);
        budget -= bytes.size();
        const std::vector<RosterPerson> more =
            parse_delimited(decode_roster_text(bytes, QString("%1 in %2").arg(m->name, shown(path))));
        people.insert(people.end(), more.begin(), more.end());
    }
    return people;
}

// ---- Binding ------------------------------------------------------------------

RosterApply apply_roster(Project& project, const std::vector<RosterPerson>& people) {
    RosterApply result;
    std::map<QString, std::size_t> by_file;
    std::vector<QString> display_keys;
    display_keys.reserve(people.size());
    for (std::size_t i = 0; i < people.size(); ++i) {
        display_keys.push_back(normalise_name(people[i].display()));
        // When two rows name the same file, the later one takes the entry, and the earlier is
        // reported as unmatched.
        if (!people[i].filename.isEmpty()) by_file[normalised_stem(people[i].filename)] = i;
    }

    std::vector<bool> used(people.size(), false);
    for (ClassJob& job : project.classes) {
        const QString class_key = normalise_name(job.name);
        for (CropItem& item : job.items) {
            int who = -1;
            // A hit by file name goes before a match by name. Records are not used up: two
            // portraits may take the same person, and each adds to matched.
            const auto hit = by_file.find(normalise_name(file_stem(item.path)));
            if (hit != by_file.end())
                who = static_cast<int>(hit->second);
            else
                who = match_by_name(item, class_key, people, display_keys);
            if (who < 0) continue;
            const RosterPerson& p = people[std::size_t(who)];
            used[std::size_t(who)] = true;
            const QString name = p.display();
            // A row with a file name but no person's name still counts as matched and leaves the
            // portrait's name alone.
            if (!name.isEmpty()) {
                item.name_override = name;
                item.name = name;
            }
            // Compared after the name is set above: a row that lists its own person as the
            // teacher, such as "Mrs. Lee" and "Mrs Lee", marks the portrait as staff.
            if (!p.teacher.isEmpty() && normalise_name(p.teacher) == normalise_name(item.printed_name()))
                item.set_role(true);
            ++result.matched;
        }
    }

    for (std::size_t i = 0; i < people.size(); ++i)
        if (!used[i]) result.unmatched << label_of(people[i]);

    // A second pass, run once all names are set. It also reaches teachers whose portrait matched
    // no row, by printed name or by file name. Roles are set to staff here but not set back.
    std::set<QString> teachers;
    for (const RosterPerson& p : people) {
        // Blank teacher cells must stay out, or portraits with an empty key would be marked as
        // staff.
        const QString key = normalise_name(p.teacher);
        if (!key.isEmpty()) teachers.insert(key);
    }
    if (!teachers.empty()) {
        for (ClassJob& job : project.classes)
            for (CropItem& item : job.items)
                if (teachers.count(normalise_name(item.printed_name())) ||
                    teachers.count(normalise_name(file_stem(item.path))))
                    item.set_role(true);
    }
    return result;
}

QString describe_roster(const RosterApply& result) {
    QString text = QString("Matched %1 portrait%2.").arg(result.matched).arg(result.matched == 1 ? "" : "s");
    if (!result.unmatched.isEmpty()) {
        text += "\n\nNo portrait for:";
        // Keeps the message short: 25 unmatched people give 20 lines and "and 5 more", while
        // exactly 20 give no closing line.
        const qsizetype shown_count = std::min<qsizetype>(20, result.unmatched.size());
        for (qsizetype i = 0; i < shown_count; ++i) text += "\n" + result.unmatched[i];
        if (result.unmatched.size() > 20) text += QString("\n\u2026 and %1 more").arg(result.unmatched.size() - 20);
    }
    return text;
}

}  // namespace bc
