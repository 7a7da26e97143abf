/*
 * Checks how a class list is read and bound to portraits. Text goes through parse_delimited, and
 * files, plain or zipped, through people_from_path; both yield RosterPerson rows, and a file that
 * can't be read ends in a RosterError. apply_roster then matches the rows to a project's
 * portraits, by file or by name within the class, writes names and staff roles into them, and
 * returns the counts that describe_roster puts into words. The projects exist in memory only,
 * while the tables and archives are written to temporary folders.
 */
#include "core/project/roster.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

#include "core/project/project.h"
#include "core/project/scanner.h"
#include "tests/support/test_support.h"

namespace bc {

// GoogleTest finds this through the namespace of its argument, so it has to stand in bc itself;
// inside the unnamed namespace that lookup would miss it and failures would not print the fields.
void PrintTo(const RosterPerson& p, std::ostream* os) {
    *os << "{first=" << p.first.toStdString() << " last=" << p.last.toStdString()
        << " preferred=" << p.preferred.toStdString() << " class=" << p.class_name.toStdString()
        << " file=" << p.filename.toStdString() << " teacher=" << p.teacher.toStdString() << "}";
}

namespace {

using test::read_all;
using test::write_all;

// The order matters when cases are written: class comes before file and teacher comes last, so a
// row with only a file name needs empty strings for the fields between.
RosterPerson person(QString first, QString last, QString preferred = {}, QString class_name = {}, QString filename = {},
                    QString teacher = {}) {
    RosterPerson p;
    p.first = first;
    p.last = last;
    p.preferred = preferred;
    p.class_name = class_name;
    p.filename = filename;
    p.teacher = teacher;
    return p;
}

// Writes a zip archive with the given members (a name ending in "/" is a
// folder entry), deflated.
void write_zip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& members) {
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // ASSERT macros leave only the function they stand in, which must return void. After a failure
    // here the calling test carries on, with the failure recorded.
    ASSERT_NE(z, nullptr) << code;
    std::vector<QByteArray> keep;  // zip_source_buffer does not copy
    keep.reserve(members.size());
    for (const auto& [name, data] : members) {
        if (name.endsWith('/')) {
            ASSERT_GE(zip_dir_add(z, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        keep.push_back(data);
        zip_source_t* src = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        ASSERT_NE(src, nullptr);
        const zip_int64_t idx = zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(idx, 0);
        zip_set_file_compression(z, zip_uint64_t(idx), ZIP_CM_DEFLATE, 9);
    }
    // libzip reads and compresses the sources only in this call, so the byte arrays in keep must
    // live until it returns.
    ASSERT_EQ(zip_close(z), 0);
}

// Project with classes of portraits named from their files as the scanner does.
Project project_of(const std::vector<std::pair<QString, QStringList>>& classes) {
    Project project;
    for (const auto& [name, files] : classes) {
        ClassJob& job = project.classes.emplace_back();
        job.name = name;
        // The folder is made up and never created. Binding works on the text of the paths, so no
        // image has to exist.
        job.folder = "/school/" + name;
        for (const QString& file : files) {
            CropItem& item = job.items.emplace_back();
            item.path = job.folder + "/" + file;
            item.name = learner_name(item.path);
        }
    }
    return project;
}

const CropItem& item_of(const Project& project, int cls, int item) { return project.classes[cls].items[item]; }

// ---- Names ------------------------------------------------------------------

TEST(Roster, DisplayName) {
    struct Case {
        RosterPerson p;
        const char* display;
    };
    // The preferred name gets the last name added unless it already holds it: "Jon" gives "Jon
    // Smith", while "Jon Smith" stays as it is. Without a preferred name, first and last are
    // joined. Parts are trimmed, and an empty part leaves no stray space.
    const Case cases[] = {
        {person("Jonathan", "Smith", "Jon Smith"), "Jon Smith"},
        {person("Jonathan", "Smith", "Smith"), "Smith"},
        {person("Jonathan", "Smith", "smith"), "smith"},
        {person("Jonathan", "Smith"), "Jonathan Smith"},
        {person("Jonathan", "Smith", "Jon"), "Jon Smith"},
        {person("Jonathan", "Smith", "JON SMITHERS"), "JON SMITHERS"},  // holds last, ignoring case
        {person("", "Smith", "Jon"), "Jon Smith"},
        {person("Jonathan", "", "Jon"), "Jon"},
        {person("  Jonathan ", " Smith "), "Jonathan Smith"},
        {person("Jonathan", ""), "Jonathan"},
        {person("", "Smith"), "Smith"},
        {person("", ""), ""},
        {person(" ", " ", " "), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.p.display(), c.display) << ::testing::PrintToString(c.p);
}

TEST(Roster, NormalisedTextAndHeaderWords) {
    // The key keeps letters and digits of any script, in lower case, and drops spaces and
    // punctuation. Accents stay, so "Zoë" and "Zoe" have different keys. Text made of separators
    // alone gives an empty key.
    EXPECT_EQ(normalise_name("Jane O'Neil-Smith"), "janeoneilsmith");
    EXPECT_EQ(normalise_name("Jane O'Neil-Smith"), normalise_name("janeoneilsmith"));
    EXPECT_EQ(normalise_name("Zo\u00eb \u00c5ngstr\u00f6m"), "zo\u00eb\u00e5ngstr\u00f6m");
    EXPECT_EQ(normalise_name("\u0418\u0432\u0430\u043d-\u041f\u0435\u0442\u0440\u043e\u0432"),
              "\u0438\u0432\u0430\u043d\u043f\u0435\u0442\u0440\u043e\u0432");
    EXPECT_EQ(normalise_name("\u738b \u5c0f\u660e"), "\u738b\u5c0f\u660e");
    EXPECT_EQ(normalise_name("Class 3A!"), "class3a");
    EXPECT_EQ(normalise_name(" -_. "), "");

    struct Case {
        const char* cell;
        const char* field;
    };
    // Case and separators do not count, so "first_name" and "FIRST-NAME" are the same word, but
    // the whole cell has to match: "First Names" is no header. A plain "Name" fills preferred, not
    // first, because it may hold a full name. An empty result means the column is unknown.
    const Case cases[] = {
        {"Filename", "filename"},
        {"Image Name", "filename"},
        {"PHOTO", "filename"},
        {"First Name", "first"},
        {"first_name", "first"},
        {"FIRST-NAME", "first"},
        {"Given", "first"},
        {"Surname", "last"},
        {"Last Name", "last"},
        {"Nickname", "preferred"},
        {"Goes By", "preferred"},
        {"Name", "preferred"},
        {"Home Room", "class_name"},
        {"Grade", "class_name"},
        {"Group", "class_name"},
        {"Teacher Name", "teacher"},
        {"Notes", ""},
        {"First Names", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(roster_header_field(c.cell), c.field) << c.cell;
}

TEST(Roster, FileLikeCells) {
    struct Case {
        const char* cell;
        bool file;
    };
    // A known picture extension is enough, even with spaces as in "a b.png"; "x.bmp" shows that
    // not every image type is known. Without an extension, an underscore makes a cell file-like
    // unless it also holds a space. Case counts for one word: "grade_3" is a file and "Grade_3" is
    // a class.
    const Case cases[] = {
        {"IMG_0038.JPG", true},  {"portrait.jpeg", true}, {"a b.png", true},    {"x.TIFF", true},   {"x.tif", true},
        {"x.webp", true},        {"x.bmp", false},        {"jane_smith", true}, {"Grade_3", false}, {"grade_3", true},
        {"jane smith_1", false}, {"Jane Smith", false},   {"3A", false},        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(looks_like_filename(c.cell), c.file) << c.cell;
}

// ---- Tables -----------------------------------------------------------------

TEST(Roster, ParseDelimited) {
    // The first line decides the delimiter, and commas win only when they outnumber tabs. "Smith,
    // Jr", a tab and "Jane" hold one of each, so the tab splits and the comma stays in the last
    // name. "Smith,Jane,3A", a tab and "B" hold two commas to one tab, so the tab stays inside the
    // class.
    struct Case {
        const char* what;
        QString text;
        std::vector<RosterPerson> people;
    };
    // Without a header the cells go by position: last, first, class, teacher. A file-like first
    // cell is taken out as the file name, and a single text beside it becomes the preferred name.
    // Empty cells hold their place, so "Lee,,5C" keeps 5C as the class. With a header, a later
    // column for the same field wins even when its cell is empty: "Jon,,x" ends with no name and
    // is dropped.
    const Case cases[] = {
        {"header row with a nickname",
         "Filename,First Name,Last Name,Nickname\nIMG_0038.JPG,Jonathan,Smith,Jon\n",
         {person("Jonathan", "Smith", "Jon", "", "IMG_0038.JPG")}},
        {"header-less tab-separated",
         "Smith\tJane\t3A\tMrs Brown",
         {person("Jane", "Smith", "", "3A", "", "Mrs Brown")}},
        {"header-less with a file and one text",
         "jane_smith_01.jpg,Jane Smith",
         {person("", "", "Jane Smith", "", "jane_smith_01.jpg")}},
        // The first line holds neither: tabs. Split on commas the second row
        // would be one cell and skipped.
        {"first line without tabs or commas", "Jane Smith\nSmith\tJane\n", {person("Jane", "Smith")}},
        {"more tabs than commas", "Smith, Jr\tJane\n", {person("Jane", "Smith, Jr")}},
        {"more commas than tabs", "Smith,Jane,3A\tB\n", {person("Jane", "Smith", "", "3A\tB")}},
        {"quotes, doubled quotes, delimiters and line breaks inside cells",
         "filename,name,teacher\n\"a_1.jpg\",\"Smith, Jane \"\"JJ\"\"\",\"Mrs\nBrown\"\n",
         {person("", "", "Smith, Jane \"JJ\"", "", "a_1.jpg", "Mrs\nBrown")}},
        {"byte-order marks, CRLF, blank rows and cells trimmed",
         QString(QChar(0xFEFF)) + QChar(0xFEFF) + "First,Last,Class\r\n\r\n , ,\r\n  Amy , Lee ,5C\r\n",
         {person("Amy", "Lee", "", "5C")}},
        {"rows without a name or a file are dropped",
         "first,last,class,filename\n,,3A,\n,,3A,b_2.jpg\nAmy,,,\n",
         {person("", "", "", "3A", "b_2.jpg"), person("Amy", "")}},
        {"the later of two columns for one field wins",
         "name,preferred,notes\nJon,Jonny,tall\nJon,,x\n",
         {person("", "", "Jonny")}},
        {"columns without a header word and cells beyond the header are ignored",
         "first,notes,last\nAmy,tall,Lee,extra,cells\nBen\n",
         {person("Amy", "Lee"), person("Ben", "")}},
        {"header-less: rows of one cell skipped, later file-like cells are text, empty cells count",
         "a_1.jpg,b_2.jpg,Jane\nalone\nLee,,5C\n",
         {person("Jane", "b_2.jpg", "", "", "a_1.jpg"), person("", "Lee", "", "5C")}},
        {"header-less: a class starting with Grade is text",
         "Smith,Jane,Grade_3\n",
         {person("Jane", "Smith", "", "Grade_3")}},
        {"empty text", "", {}},
        {"blank text", " \n\t\n", {}},
    };
    // The whole lists are compared, so the order of the rows and the number of dropped ones are
    // checked along with the fields.
    for (const Case& c : cases) {
        EXPECT_EQ(parse_delimited(c.text), c.people) << c.what;
    }
}

TEST(Roster, TextFilesAreDecodedLeniently) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/roster.csv";
    // The leading mark must not keep "first" from being known as a header word. The byte FF can't
    // occur in UTF-8, so it turns into the replacement character, and the rest of that name and
    // the row survive.
    write_all(path, QByteArray("\xEF\xBB\xBF") + "first,last\nZo\xC3\xAB,Ny\xFFgaard\n");
    const std::vector<RosterPerson> people = people_from_path(path);
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0].first, QString("Zo\u00eb"));
    EXPECT_EQ(people[0].last, QString("Ny\uFFFDgaard"));

    // A catch block is used instead of EXPECT_THROW because the message is checked too: it has to
    // name the file. ADD_FAILURE covers the case where nothing is thrown.
    try {
        people_from_path(dir.path() + "/missing.csv");
        ADD_FAILURE() << "a missing roster must throw";
    } catch (const RosterError& e) {
        EXPECT_TRUE(e.message().contains("missing.csv")) << e.what();
    }
}

// Spreadsheet programs save "Unicode text" as UTF-16, with or without a
// byte-order mark; read as UTF-8 every name would be laced with NULs.
TEST(Roster, Utf16TablesAreDecoded) {
    QTemporaryDir dir;
    const QString text = QString::fromUtf8("first\tlast\tfilename\nZo\u00eb\tNyg\u00e5rd\tIMG_0001.jpg\n");
    auto utf16 = [&](bool big_endian, bool bom) {
        QByteArray bytes;
        if (bom) bytes += big_endian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
        for (const QChar c : text) {
            const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
            // The bytes are placed by hand, so the result does not depend on the byte order of the
            // machine: "Z" is 5A 00 in little-endian and 00 5A in big-endian. The length of 1 is
            // needed because one of the two is often zero, and a plain C string would end there.
            bytes += big_endian ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
        }
        return bytes;
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-16 LE with mark", utf16(false, true)},
        {"UTF-16 BE with mark", utf16(true, true)},
        {"UTF-16 LE without mark", utf16(false, false)},
        {"UTF-16 BE without mark", utf16(true, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + "/roster.txt";
        ASSERT_TRUE(write_all(path, c.bytes));
        const std::vector<RosterPerson> people = people_from_path(path);
        ASSERT_EQ(people.size(), 1u);
        EXPECT_EQ(people[0], person("Zo\u00eb", "Nyg\u00e5rd", {}, {}, "IMG_0001.jpg"));
    }

    // Bytes that are no text table at all are refused with the file named,
    // never bound as names full of NULs.
    const QString binary = dir.path() + "/roster.csv";
    // The length is given because the text would otherwise stop at its first NUL, after 19 bytes
    // of sound table. Those two good lines must not save the file: the whole of it is refused.
    ASSERT_TRUE(write_all(binary, QByteArray("first,last\nAnn,Lee\n\0\0\0\x01\x02\0\0\0,\0x\n", 29)));
    try {
        people_from_path(binary);
        ADD_FAILURE() << "a table with NUL bytes was read";
    } catch (const RosterError& e) {
        EXPECT_TRUE(e.message().contains("roster.csv")) << e.what();
        EXPECT_TRUE(e.message().contains("not a text table")) << e.what();
    }
}

// ---- Archives -----------------------------------------------------------------

TEST(Roster, ArchivesReadOnlyTheirIndexMembers) {
    QTemporaryDir dir;
    // The text after the first bytes looks like a table row, so if a photo were read as a table,
    // "Ann Lee" could turn up among the names.
    const QByteArray photo("\xFF\xD8\xFF\xE0 not really a photo, ann_lee.jpg,Ann Lee\n");
    struct Case {
        const char* what;
        std::vector<std::pair<QString, QByteArray>> members;
        QStringList preferred;  // preferred names read, in order
    };
    // Members named index, master or roster come first, in any folder and any case;
    // "notes_index.csv" is then passed over. Only when there is none does a csv or txt whose name
    // merely contains "index" count. Several are read in the order of the archive, not of the
    // alphabet: b/master.csv comes before a/roster.csv. An archive with no such member gives an
    // empty list, not an error.
    const Case cases[] = {
        {"a member named as an index, in a folder and in capitals",
         {{"Export/", {}},
          {"Export/photos/a_1.jpg", photo},
          {"Export/INDEX.TXT", "filename\tname\na_1.jpg\tAmy Lee\n"},
          {"Export/notes_index.csv", "filename,name\nb_2.jpg,Not Read\n"}},
         {"Amy Lee"}},
        {"no index name: csv or txt members whose name holds index",
         {{"class_index_2024.csv", "filename,name\nb_2.jpg,Ben Ray\n"},
          {"photos/b_2.jpg", photo},
          {"readme.txt", "filename,name\nc.jpg,Not Read\n"},
          {"INDEX.jpg", photo}},
         {"Ben Ray"}},
        {"several index members, one after the other",
         {{"b/master.csv", "filename,name\nb_2.jpg,Ben Ray\n"}, {"a/roster.csv", "name\nCy Doe\n"}},
         {"Ben Ray", "Cy Doe"}},
        {"nothing that looks like an index", {{"photos/a_1.jpg", photo}, {"list.csv", "name\nX Y\n"}}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The extension is in capitals on purpose: it must still lead to the archive reader and
        // not to the text reader.
        const QString path = dir.path() + QString("/export%1.ZIP").arg(n++);
        write_zip(path, c.members);
        QStringList got;
        for (const RosterPerson& p : people_from_path(path)) got << p.preferred;
        EXPECT_EQ(got, c.preferred) << c.what;
    }
}

TEST(Roster, StreamedArchives) {
    // Written to a pipe, as online services stream their exports: the sizes
    // and checksum follow the data (a data descriptor), the local header
    // holds zeros.
    static const char streamed[] =
        "\x50\x4b\x03\x04\x14\x00\x08\x00\x08\x00\x00\x00\x21\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x10\x00\x00\x00\x45\x78\x70\x6f\x72\x74\x2f\x49\x4e\x44\x45\x58\x2e\x54\x58\x54\x4b\xcb"
        "\xcc\x49\xcd\x4b\xcc\x4d\xe5\x04\x11\x5c\x89\xf1\x86\x7a\x59\x05\xe9\x9c\x8e\xb9\x95\x0a\x3e\xa9"
        "\xa9\x5c\x00\x50\x4b\x07\x08\xb7\x7d\x77\x80\x1d\x00\x00\x00\x1e\x00\x00\x00\x50\x4b\x01\x02\x14"
        "\x03\x14\x00\x08\x00\x08\x00\x00\x00\x21\x00\xb7\x7d\x77\x80\x1d\x00\x00\x00\x1e\x00\x00\x00\x10"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00\x00\x45\x78\x70\x6f\x72\x74\x2f"
        "\x49\x4e\x44\x45\x58\x2e\x54\x58\x54\x50\x4b\x05\x06\x00\x00\x00\x00\x01\x00\x01\x00\x3e\x00\x00"
        "\x00\x5b\x00\x00\x00\x00\x00";
    QTemporaryDir dir;
    const QString path = dir.path() + "/gotphoto.zip";
    // The size is passed because the data holds zero bytes, and the 1 is taken off for the
    // terminating NUL the compiler adds to the literal.
    write_all(path, QByteArray(streamed, sizeof streamed - 1));
    const std::vector<RosterPerson> people = people_from_path(path);
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0], person("", "", "Amy Lee", "", "a_1.jpg"));
}

TEST(Roster, BadArchivesAreReadErrors) {
    QTemporaryDir dir;
    const QString not_zip = dir.path() + "/names.zip";
    // The content would be a sound table under another name. The extension decides, and there is
    // no falling back to reading it as text.
    write_all(not_zip, "filename,name\na_1.jpg,Amy Lee\n");
    try {
        people_from_path(not_zip);
        ADD_FAILURE() << "a file that is not a zip archive must throw";
    } catch (const RosterError& e) {
        EXPECT_TRUE(e.message().contains("names.zip") && e.message().contains("not a readable zip archive"))
            << e.what();
    }

    // A damaged index member: its bytes altered after writing, so the
    // checksum (or the inflater) refuses it.
    const QString damaged = dir.path() + "/damaged.zip";
    // The text is long so that its compressed data fills nearly the whole archive. A byte one
    // third of the way in then lies in that data, not in a header or in the directory at the end.
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += QByteArray("a_") + QByteArray::number(i) + ".jpg,Person " + QByteArray::number(i) + "\n";
    write_zip(damaged, {{"index.csv", text}});
    QByteArray bytes = read_all(damaged);
    // An XOR with a value other than zero always changes the byte, so the damage does not depend
    // on what stood there.
    bytes[bytes.size() / 3] = char(bytes[bytes.size() / 3] ^ 0x5A);
    write_all(damaged, bytes);
    EXPECT_THROW(people_from_path(damaged), RosterError);
}

// Sets the uncompressed size of every member, in the local and in the
// central headers, to `size`: an archive that lies about what it inflates to.
void declare_size(QByteArray& zip, quint32 size) {
    auto put32 = [&](qsizetype at) {
        // Zip headers store numbers with the lowest byte first: 100 is written as 64 00 00 00.
        for (int i = 0; i < 4; ++i) zip[at + i] = char((size >> (8 * i)) & 0xFF);
    };
    for (qsizetype i = 0; i + 4 <= zip.size(); ++i) {
        // In the zip format the uncompressed size stands 22 bytes into a local header and 24 bytes
        // into a central one. Both are changed, so a reader sees the same false size whichever it
        // asks.
        if (zip.mid(i, 4) == QByteArray("PK\x03\x04", 4)) put32(i + 22);
        if (zip.mid(i, 4) == QByteArray("PK\x01\x02", 4)) put32(i + 24);
    }
}

TEST(Roster, ZipBombsAreRefused) {
    QTemporaryDir dir;
    // The text is 1 MiB and a little over the cap, yet spaces compress so well that the archive
    // stays small. The sound row in front matters: a reader that merely stopped at the cap would
    // return Amy Lee and look successful.
    QByteArray huge(int(ROSTER_MAX_BYTES + 1024 * 1024), ' ');
    huge.prepend("filename,name\na_1.jpg,Amy Lee\n");

    // Declared honestly: refused from the header, before inflating.
    const QString honest = dir.path() + "/honest.zip";
    write_zip(honest, {{"index.csv", huge}});
    // Declared as 100 bytes: refused while inflating, once the cap is passed.
    const QString liar = dir.path() + "/liar.zip";
    QByteArray bytes = read_all(honest);
    // Only the declared size changes. The compressed data is the same, so it still inflates past
    // the cap.
    declare_size(bytes, 100);
    write_all(liar, bytes);

    // Both ways of refusing must give the same kind of message, with the member named and the
    // reason stated.
    for (const QString& path : {honest, liar}) {
        try {
            people_from_path(path);
            ADD_FAILURE() << "an oversized index must be refused: " << path.toStdString();
        } catch (const RosterError& e) {
            EXPECT_TRUE(e.message().contains("index.csv") && e.message().contains("too large")) << e.what();
        }
    }

    // Together the members may not pass the cap either.
    const QString many = dir.path() + "/many.zip";
    // One part is about half the cap and passes alone, but two together are already over it, by
    // roughly 2 KB. The cap has to be counted across the members and not afresh for each.
    const QByteArray part = QByteArray("name\nAmy Lee\n") + QByteArray(int(ROSTER_MAX_BYTES / 2 + 1024), ' ');
    write_zip(many, {{"a/index.csv", part}, {"b/index.csv", part}, {"c/index.csv", part}});
    EXPECT_THROW(people_from_path(many), RosterError);
}

// ---- Binding ------------------------------------------------------------------

TEST(Roster, BindsByFileThenByNameWithinTheClass) {
    Project project = project_of({
        {"Class 3A", {"IMG_0038.jpg", "03_jane-smith.jpg", "04_tom_ray.jpg"}},
        {"Class 4B", {"03_jane-smith.jpg", "IMG_0040.jpg"}},
    });
    // The rows cover each way to bind: a file name that differs only in case, a name within a
    // class, a preferred name with the last name, and two rows for one file. "IMG_0040.jpg" and
    // "img-0040.png" share a key because case, punctuation and extension do not count.
    const std::vector<RosterPerson> people = parse_delimited(
        "Filename,First Name,Last Name,Nickname,Class\n"
        "IMG_0038.JPG,Jonathan,Smith,Jon,\n"
        ",Jane,Smith,,3A\n"
        ",Thomas,Ray,Tom,3A\n"
        "IMG_0040.jpg,Old,Entry,,\n"
        "img-0040.png,Ann,Lee,,\n"  // same file key: replaces the row above
        "missing_99.jpg,Cy,Doe,,5C\n"
        ",Zed,Zero,,\n");
    const RosterApply result = apply_roster(project, people);

    // Both name_override and name are written. The override is what gets printed, and the new name
    // is what a later load can match on when the row has no file.
    EXPECT_EQ(item_of(project, 0, 0).name_override, "Jon Smith");
    EXPECT_EQ(item_of(project, 0, 0).name, "Jon Smith");
    EXPECT_EQ(item_of(project, 0, 1).name_override, "Jane Smith");  // by name, class 3A in "Class 3A"
    EXPECT_EQ(item_of(project, 0, 2).name_override, "Tom Ray");     // preferred + last
    EXPECT_EQ(item_of(project, 1, 0).name_override, "");            // 3A does not fit "Class 4B"
    EXPECT_EQ(item_of(project, 1, 0).name, "Jane Smith");
    EXPECT_EQ(item_of(project, 1, 1).name_override, "Ann Lee");
    // The seven rows split into four matched and three left over. "Old Entry" is reported because
    // a later row took its file, and a class is added in brackets when the row has one.
    EXPECT_EQ(result.matched, 4);
    EXPECT_EQ(result.unmatched, (QStringList{"Old Entry", "Cy Doe (5C)", "Zed Zero"}));
    // No row names a teacher, so binding names alone must leave the roles as they are.
    for (const ClassJob& job : project.classes)
        for (const CropItem& item : job.items) EXPECT_FALSE(item.is_staff()) << item.path.toStdString();

    // Loading it again matches the same portraits: by file, or by the name
    // written the first time.
    const Project once = project;
    const RosterApply again = apply_roster(project, people);
    EXPECT_EQ(again.matched, result.matched);
    EXPECT_EQ(again.unmatched, result.unmatched);
    EXPECT_EQ(project, once);
}

TEST(Roster, NameMatchingRules) {
    struct Case {
        const char* what;
        QString class_name;
        QString file;
        RosterPerson row;
        bool matches;
    };
    // Classes fit when one key lies inside the other, in either direction: "grade3" is in
    // "grade3blue", and "3a" is in "class3a". A row with a file name never falls back to its
    // person's name. Otherwise the portrait's name may equal the display name or first plus last,
    // so "Jonathan Smith" is matched although the row displays as "Jon Smith".
    const Case cases[] = {
        {"class key inside the row's class", "Grade 3 Blue", "jane_smith.jpg", person("Jane", "Smith", "", "Grade 3"),
         true},
        {"row's class inside the class key", "3A", "jane_smith.jpg", person("Jane", "Smith", "", "Class 3A"), true},
        {"other class", "Class 4B", "jane_smith.jpg", person("Jane", "Smith", "", "3A"), false},
        {"a row without a class fits every class", "Class 4B", "jane_smith.jpg", person("Jane", "Smith"), true},
        {"a row with a file name matches by file only", "3A", "jane_smith.jpg",
         person("Jane", "Smith", "", "", "other_file.jpg"), false},
        {"display name", "3A", "jon_smith.jpg", person("Jonathan", "Smith", "Jon"), true},
        {"first + last behind a different display", "3A", "jonathan_smith.jpg", person("Jonathan", "Smith", "Jon"),
         true},
        {"punctuation and case ignored", "3A", "MARY-KATE_O'NEIL.jpg", person("Mary Kate", "ONeil"), true},
        {"first name alone is not enough", "3A", "jane.jpg", person("Jane", "Smith"), false},
    };
    for (const Case& c : cases) {
        Project project = project_of({{c.class_name, {c.file}}});
        const RosterApply result = apply_roster(project, {c.row});
        EXPECT_EQ(result.matched, c.matches ? 1 : 0) << c.what;
        EXPECT_EQ(item_of(project, 0, 0).name_override.isEmpty(), !c.matches) << c.what;
    }

    // A portrait without a name is matched on its file stem; the first
    // fitting row wins; one row may name several shots.
    Project project = project_of({{"3A", {"jane_smith_1.jpg", "jane_smith_2.jpg"}}});
    // With the name gone, the stem is compared instead: "jane_smith_1" gives "janesmith1", which
    // is not "janesmith".
    project.classes[0].items[0].name.clear();
    const RosterApply result =
        apply_roster(project, {person("Jane", "Smith", "", "3A"), person("Jane", "Smith", "Janie", "3A")});
    EXPECT_EQ(result.matched, 0);  // stems carry the shot number: no name match
    // Now the second portrait fits both rows, since Janie's row also has Jane as its first name.
    // The earlier row takes it, and the later one is reported as unmatched. The first portrait
    // still has no name and stays out of the count.
    project.classes[0].items[1].name = "Jane Smith";
    const RosterApply second =
        apply_roster(project, {person("Jane", "Smith", "", "3A"), person("Jane", "Smith", "Janie", "3A")});
    EXPECT_EQ(second.matched, 1);
    EXPECT_EQ(item_of(project, 0, 1).name_override, "Jane Smith");
    EXPECT_EQ(second.unmatched, QStringList{"Janie Smith (3A)"});
}

TEST(Roster, TeachersBecomeStaff) {
    Project project = project_of({
        {"Class 3A", {"Mrs Brown.jpg", "01_amy_lee.jpg", "05_cy_doe.jpg"}},
        {"Class 4B", {"mrs_brown.jpg", "02_ben_ray.jpg"}},
    });
    project.classes[0].items[2].team_row = 1;  // a learner stays a learner, pins and all
    project.classes[0].items[2].team_col = 2;
    // There is no header, so the fourth cell of each row is the teacher.
    const std::vector<RosterPerson> people = parse_delimited("Lee\tAmy\t3A\tMrs Brown\nRay\tBen\t4B\tMr Green\n");
    const RosterApply result = apply_roster(project, people);
    // Only the two learners count as matched. A portrait that becomes staff through a teacher cell
    // is not added to the number.
    EXPECT_EQ(result.matched, 2);
    EXPECT_TRUE(item_of(project, 0, 0).is_staff());  // printed "Mrs Brown"
    // Teacher names hold for the whole project: Mrs Brown is named only in the 3A row, and her
    // portrait in Class 4B becomes staff too. Mr Green has no portrait, and nothing changes for
    // him.
    EXPECT_TRUE(item_of(project, 1, 0).is_staff());  // file stem mrs_brown
    EXPECT_FALSE(item_of(project, 0, 1).is_staff());
    EXPECT_FALSE(item_of(project, 1, 1).is_staff());
    // This learner must be left alone altogether. Calling set_role(false) on it would keep the
    // role but clear the pins set above.
    EXPECT_FALSE(item_of(project, 0, 2).is_staff());
    EXPECT_EQ(item_of(project, 0, 2).team_row, 1);

    // A row whose own teacher is its name makes its matched portrait staff.
    Project second = project_of({{"3A", {"IMG_7.jpg", "IMG_8.jpg"}}});
    // The row is bound by its file first, which gives the portrait its name; the teacher cell then
    // matches that name, with case ignored.
    apply_roster(second, {person("", "", "Ms Stone", "", "IMG_7.jpg", "ms stone")});
    EXPECT_TRUE(item_of(second, 0, 0).is_staff());
    // Staff normally print their file stem, which would be "IMG_7" here, but the override written
    // by the roster goes first.
    EXPECT_EQ(item_of(second, 0, 0).printed_name(), "Ms Stone");
    EXPECT_FALSE(item_of(second, 0, 1).is_staff());
}

TEST(Roster, ResultText) {
    RosterApply one;
    one.matched = 1;
    EXPECT_EQ(describe_roster(one), "Matched 1 portrait.");
    RosterApply many;
    many.matched = 0;
    // There are 22 rows against a limit of 20 listed names, so the last line has to account for
    // the other 2.
    for (int i = 1; i <= 22; ++i) many.unmatched << QString("Row %1").arg(i);
    const QStringList lines = describe_roster(many).split('\n');
    // That makes 24 lines: the count, a blank line, the heading, 20 names at indexes 3 to 22, and
    // the closing line at index 23.
    ASSERT_EQ(lines.size(), 1 + 1 + 1 + 20 + 1);
    EXPECT_EQ(lines[0], "Matched 0 portraits.");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "No portrait for:");
    EXPECT_EQ(lines[3], "Row 1");
    EXPECT_EQ(lines[22], "Row 20");
    EXPECT_EQ(lines[23], QString("\u2026 and 2 more"));
    // Exactly 20 names still fit, so the closing line must not appear with a count of 0.
    many.unmatched = many.unmatched.mid(0, 20);
    EXPECT_FALSE(describe_roster(many).contains("more"));
}

}  // namespace
}  // namespace bc
