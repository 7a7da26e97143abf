#include "core/project/scanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/test_support.h"

namespace bc {
namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

TEST(LearnerName, FileNamesGiveDisplayNames) {
    const TextCase cases[] = {
        {"03_jane-smith.jpg", "Jane Smith"},
        {"12 - JOHN_DOE.png", "John Doe"},
        {"o'brien_sean.jpg", "O'Brien Sean"},
        {"Anna van Wyk.jpg", "Anna van Wyk"},
        {"IMG_0042.JPG", "Img 0042"},
        {"2023.jpg", "2023"},
        {"007_.png", "007_"},
        {"McDonald_ruth.jpg", "McDonald ruth"},  // mixed case is the photographer's
        {" _-12.thandi.jpg", "Thandi"},          // separators before the index go with it
        {"01_02_lee.jpg", "02 Lee"},             // only one index is removed
        {"12abc.jpg", "12Abc"},                  // no separator after the digits: no index
        {"__mary__ann--le-roux__.png", "Mary Ann Le Roux"},
        {"---.jpg", "---"},  // nothing left: the stem
        {"a.b.jpg", "A.B"},  // only the last extension is dropped
        {"photos/3A/05 - PIETER.tif", "Pieter"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(learner_name(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

TEST(LearnerName, TitleCaseWorksForEveryScript) {
    const TextCase cases[] = {
        {"γιώργος_παπαδόπουλος.jpg", "Γιώργος Παπαδόπουλος"},
        {"ΟΔΥΣΣΕΑΣ_ΑΛΕΞΙΟΥ.jpg", "Οδυσσεας Αλεξιου"},  // final sigma at the end of a word
        {"иван-петров.jpg", "Иван Петров"},
        {"ЁЛКИНА_ОЛЬГА.png", "Ёлкина Ольга"},
        {"ǆemal.jpg", "ǅemal"},    // a digraph takes its title form
        {"გიორგი.jpg", "გიორგი"},  // Georgian has no capital at the start of a name
        {"王小明.jpg", "王小明"},  // no cased letters: unchanged
        {"𐐨𐐯𐑊𐐬.jpg", "𐐀𐐯𐑊𐐬"},      // letters outside the basic plane
        // A decomposed accent (as macOS writes file names) stays within its word.
        {"je\xcc\x81ro\xcc\x82me_dupont.jpg", "Je\xcc\x81ro\xcc\x82me Dupont"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(learner_name(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

TEST(Scanner, IsImageLooksAtTheLastExtensionAndTheLeadingDot) {
    const std::pair<const char*, bool> cases[] = {
        {"PHOTO.JPEG", true}, {"a.jpg", true},  {"b.png", true},     {"c.Tif", true},        {"d.tiff", true},
        {"e.bmp", true},      {"f.webp", true}, {"dir/x.JPG", true}, {".hidden.jpg", false}, {"g.gif", false},
        {"h.jpg.txt", false}, {"jpg", false},   {"i.", false},       {".jpg", false},        {"dir/.thumb.png", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(is_image(name), expected) << name;
}

TEST(Scanner, ClassNameForUsesTheLastTwoParts) {
    struct Case {
        const char* folder;
        const char* root;
        const char* expected;
    };
    const Case cases[] = {
        {"/s/Grade 3/3A", "/s", "Grade 3 3A"},
        {"/s/Campus/Grade 3/3A", "/s", "Grade 3 3A"},
        {"/s/3A", "/s", "3A"},
        {"/s/3A", "/s/", "3A"},
        {"/s/a/../3B", "/s", "3B"},
        {"/s", "/s", "s"},       // no parts: the folder's own name
        {"/s2/4C", "/s", "4C"},  // not below root (a sibling sharing the prefix)
        {"/other/x/5D", "/s", "5D"},
    };
    for (const auto& c : cases) EXPECT_EQ(class_name_for(c.folder, c.root), c.expected) << c.folder;
}

// A school folder written into a temporary folder.
class SchoolTree : public ::testing::Test {
protected:
    QString root() const { return dir_.path() + "/School"; }
    void file(const QString& relative) { ASSERT_TRUE(test::write_all(root() + "/" + relative, "x")); }
    void folder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(root() + "/" + relative)); }

    // Class names and, per class, the file names of its images.
    static QStringList summary(const QList<ClassFolder>& classes) {
        QStringList out;
        for (const auto& c : classes) {
            QStringList names;
            for (const auto& p : c.images) names << QFileInfo(p).fileName();
            out << c.name + ": " + names.join(",");
        }
        return out;
    }

    QTemporaryDir dir_;
};

TEST_F(SchoolTree, NestedClassesAreFoundAtAnyDepthInPathOrder) {
    file("Grade 3/3A/bongani.jpg");
    file("Grade 3/3A/anna.jpg");
    file("Grade 3/3A/Carla.PNG");
    file("Grade 3/3A/.hidden.jpg");
    file("Grade 3/3A/notes.txt");
    file("Grade 3/3A/.thumbs/t1.jpg");
    file("Grade 3/3B/x.jpeg");
    file("Campus/Grade 4/4A/y.webp");
    // This program's own output, as an export with the source as output
    // folder leaves it: nothing below _crops is a class.
    file("_crops/z.jpg");
    file("_crops/3A/q.jpg");
    file("_crops/Grade 3 3A/001_Anna.jpg");
    file("_crops/_logo/logo.png");
    file("_CROPS/Grade 3 3B/001_X.jpg");
    // Another folder with a leading underscore is passed over itself only.
    file("_old/3C/c.jpg");
    file("Zulu/z1.jpg");
    file("alpha/a1.jpg");
    file("Κλάση Β/μαρία_νικολάου.jpg");
    folder("Empty");
    folder("Grade 5/5A");

    const QList<ClassFolder> classes = scan_source(root());
    EXPECT_EQ(summary(classes), (QStringList{
                                    "_old 3C: c.jpg",
                                    "alpha: a1.jpg",
                                    "Grade 4 4A: y.webp",
                                    "Grade 3 3A: anna.jpg,bongani.jpg,Carla.PNG",
                                    "Grade 3 3B: x.jpeg",
                                    "Zulu: z1.jpg",
                                    "Κλάση Β: μαρία_νικολάου.jpg",
                                }));
    ASSERT_EQ(classes.size(), 7);
    EXPECT_EQ(classes[3].path, root() + "/Grade 3/3A");
    EXPECT_EQ(classes[3].images.first(), root() + "/Grade 3/3A/anna.jpg");
    EXPECT_EQ(classes[3].size(), 3);
}

// Folders the program wrote into carry its marker: their own pictures
// (composites, proofs) are never a class, wherever they lie, while classes
// inside them still are. A folder that already held portraits is not marked.
TEST_F(SchoolTree, MarkedOutputFoldersArePassedOverWhereverTheyLie) {
    file("3A/anna.jpg");
    file("3B/ben.jpg");
    struct Case {
        const char* output;   // relative to the school; "" is the school itself
        const char* written;  // a composite written there after marking
        QStringList classes;
    };
    const Case cases[] = {
        {"Composites", "Composites/3A.jpg", {"3A: anna.jpg", "3B: ben.jpg"}},
        {"Out/2025", "Out/2025/3A.jpg", {"3A: anna.jpg", "3B: ben.jpg"}},
        {"", "3A.jpg", {"3A: anna.jpg", "3B: ben.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const QString out = QString(c.output).isEmpty() ? root() : root() + "/" + c.output;
        EXPECT_TRUE(mark_output_folder(out));
        EXPECT_TRUE(is_output_folder(out));
        file(c.written);
        EXPECT_EQ(summary(scan_source(root())), c.classes);
        // Marking again keeps the mark, though the folder now holds pictures.
        EXPECT_TRUE(mark_output_folder(out));
        QFile::remove(root() + "/" + c.written);
        QFile::remove(out + "/" + OUTPUT_MARKER);
    }

    // An output folder outside the school, scanned on its own: no class.
    const QString elsewhere = dir_.path() + "/Elsewhere";
    EXPECT_TRUE(mark_output_folder(elsewhere));
    ASSERT_TRUE(test::write_all(elsewhere + "/3A.jpg", "x"));
    EXPECT_TRUE(scan_source(elsewhere).isEmpty());

    // A class folder chosen as the output folder stays a class.
    EXPECT_FALSE(mark_output_folder(root() + "/3A"));
    EXPECT_FALSE(is_output_folder(root() + "/3A"));
    EXPECT_EQ(summary(scan_source(root())), (QStringList{"3A: anna.jpg", "3B: ben.jpg"}));
}

TEST_F(SchoolTree, ImagesInTheRootMakeOneClassAndSubfoldersAreIgnored) {
    file("b.jpg");
    file("A.png");
    file("Grade 3/3A/anna.jpg");
    const QList<ClassFolder> classes = scan_source(root() + "/");
    EXPECT_EQ(summary(classes), QStringList{"School: A.png,b.jpg"});
    ASSERT_EQ(classes.size(), 1);
    EXPECT_EQ(classes[0].path, root());
    EXPECT_EQ(images_in(root()), classes[0].images);
}

TEST_F(SchoolTree, WhatIsNotAFolderScansToNothing) {
    file("photo.jpg");
    EXPECT_TRUE(scan_source(root() + "/photo.jpg").isEmpty());
    EXPECT_TRUE(scan_source(root() + "/missing").isEmpty());
    EXPECT_TRUE(scan_source(QString()).isEmpty());
    folder("Only/Folders/Here");
    EXPECT_TRUE(scan_source(root() + "/Only").isEmpty());
}

TEST_F(SchoolTree, LinksBringInOutsideFoldersOnceAndNeverLoop) {
    file("Grade 3/3A/anna.jpg");
    file("Grade 3/3B/ben.jpg");
    auto link = [](const QString& target, const QString& at) {
        ASSERT_EQ(symlink(target.toLocal8Bit().constData(), at.toLocal8Bit().constData()), 0) << at.toStdString();
    };
    link("../..", root() + "/Grade 3/3A/back");          // a loop back up
    link(root() + "/Grade 3/3B", root() + "/Alias 3B");  // an alias inside the source
    ASSERT_TRUE(test::write_all(dir_.path() + "/Elsewhere/cara.jpg", {}));
    link(dir_.path() + "/Elsewhere", root() + "/Linked");
    link(dir_.path() + "/Elsewhere", root() + "/Linked again");
    EXPECT_EQ(summary(scan_source(root())),
              (QStringList{"Grade 3 3A: anna.jpg", "Grade 3 3B: ben.jpg", "Linked: cara.jpg"}));
}

// Makes a folder unreadable for the scan: as root, by dropping to another
// user for the life of the object.
class Unreadable {
public:
    Unreadable(const QString& top, const QString& folder) : folder_(folder) {
        chmod(folder.toLocal8Bit().constData(), 0);
        if (geteuid() == 0) {
            // Let the other user reach everything down to the folder.
            for (QString p = QFileInfo(folder).absolutePath(); p.startsWith(top); p = QFileInfo(p).absolutePath())
                chmod(p.toLocal8Bit().constData(), 0755);
            chmod(top.toLocal8Bit().constData(), 0755);
            dropped_ = seteuid(65534) == 0;
        }
    }
    ~Unreadable() {
        if (dropped_) (void)seteuid(0);
        chmod(folder_.toLocal8Bit().constData(), 0755);
    }
    bool effective() const { return geteuid() != 0; }

private:
    QString folder_;
    bool dropped_ = false;
};

TEST_F(SchoolTree, AFolderThatCannotBeListedIsReportedByName) {
    file("Grade 3/3A/anna.jpg");
    file("Grade 3/Locked/ben.jpg");
    Unreadable locked(dir_.path(), root() + "/Grade 3/Locked");
    if (!locked.effective()) GTEST_SKIP() << "cannot make a folder unreadable here";
    try {
        scan_source(root());
        ADD_FAILURE() << "an unreadable folder was passed over silently";
    } catch (const ScanError& e) {
        EXPECT_TRUE(e.message().contains(root() + "/Grade 3/Locked")) << e.what();
    }
    EXPECT_THROW(images_in(root() + "/Grade 3/Locked"), ScanError);
}

}  // namespace
}  // namespace bc
