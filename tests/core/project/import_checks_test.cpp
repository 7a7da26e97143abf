// Checks before a build: import issue lines, camera file names, job roots and
// assets outside them.
#include "core/project/import_checks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/project/project.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

// An analysed portrait with a detected face and a good frame.
CropItem portrait(const QString& file, bool staff = false) {
    // This is the baseline from which each test spoils one field: analysed, readable and with a
    // face, so by itself it gives at most a camera-name line. It is built in memory, and no image
    // file needs to exist.
    CropItem item;
    // The folder is the same for every class. The issue lines take their class from the ClassJob
    // and their file name from the item, so this does not disturb the expected text.
    item.path = "/school/3A/" + file;
    item.name = QFileInfo(file).completeBaseName();
    item.set_role(staff);
    item.analysed = true;
    item.img_w = 4000;
    item.img_h = 6000;
    item.rect = Rect{100, 100, 1000, 1250};
    Head head;
    head.source = "yunet";
    item.head = head;
    return item;
}

TEST(CameraFilename, Stems) {
    // The stem comes without its extension. A bare number passes from three digits on (123 here,
    // 12 below), and P needs four (P1234 here, P123 below). Surrounding blanks, a space as
    // separator, lower case and a tail such as _edit do not prevent a match.
    for (const char* stem : {"IMG_0038", "IMG-1234", "DSC01234", "DSCN0001", "_DSC1234", "P1010001", "12345",
                             "img 0038", "dscf0001", "PICT0001", "IMG_0038_edit", "  IMG_0038 ", "123", "P1234"})
        EXPECT_TRUE(camera_filename(stem)) << stem;
    // Names that merely contain digits have to fail, otherwise a real name such as "Jane 12345"
    // would be reported. IMG_ without a number fails too, and so does IMGA0038, where a letter
    // stands between the prefix and the digits.
    for (const char* stem :
         {"DSC_1234", "P123", "Emma_Smith", "12", "", "   ", "IMGA0038", "Pict", "Philip 2020", "Jane 12345", "IMG_"})
        EXPECT_FALSE(camera_filename(stem)) << stem;
}

TEST(ImportIssues, EveryLineInClassOrder) {
    Project project;
    // Camera-name lines for learners depend on this switch. With captions off a missing name would
    // never be printed, so nothing is reported.
    project.settings.layout.labels.enabled = true;

    // This push_back returns the new element, which that of std::vector does not. Each reference
    // is used only until the next class is added, because growth may move the earlier elements.
    ClassJob& empty = project.classes.push_back(ClassJob{"Grade 1 1A", "/school/1A"});
    (void)empty;

    ClassJob& left_out = project.classes.push_back(ClassJob{"Grade 2 2B", "/school/2B"});
    CropItem out = portrait("IMG_0001.jpg");
    // A class with nobody included gets one line for the whole class. The camera name IMG_0001
    // then gives no line of its own.
    out.included = false;
    left_out.items.push_back(out);

    ClassJob& mixed = project.classes.push_back(ClassJob{"Grade 3 3A", "/school/3A"});
    mixed.items.push_back(portrait("01_jane_smith.jpg"));  // fine: no line
    CropItem unreadable = portrait("broken.jpg");
    // Analysed with a width of 0 is what counts as unreadable. The missing head adds no second
    // line, since a file that cannot be read has no face to look for.
    unreadable.img_w = 0;
    unreadable.head.reset();
    mixed.items.push_back(unreadable);
    CropItem faceless = portrait("IMG_0038.JPG");  // two lines: no face, camera name
    // A head object alone does not mean a face was found: the source "none" counts as no face.
    faceless.head->source = "none";
    mixed.items.push_back(faceless);
    CropItem manual = portrait("DSC01234.jpg");  // framed by hand: no face line, still a camera name
    manual.head.reset();
    manual.manual = true;
    mixed.items.push_back(manual);
    CropItem named = portrait("IMG_0040.jpg");  // a roster name: no camera line
    named.name_override = "Sipho Dlamini";
    mixed.items.push_back(named);
    CropItem excluded = portrait("IMG_0041.jpg");  // left out: nothing
    excluded.included = false;
    excluded.head.reset();
    mixed.items.push_back(excluded);
    CropItem unread = portrait("IMG_0042.jpg");  // not analysed yet: only the camera line
    unread.analysed = false;
    // The same zero width as in broken.jpg, yet no unreadable line, because analysed is false and
    // the width is simply not known yet.
    unread.img_w = 0;
    unread.head.reset();
    mixed.items.push_back(unread);

    ClassJob& unticked = project.classes.push_back(ClassJob{"Grade 4 4A", "/school/4A"});
    // An unticked class is skipped whole, so the camera name IMG_0050 must not appear below.
    unticked.selected = false;
    unticked.items.push_back(portrait("IMG_0050.jpg"));

    // The comparison is exact and ordered: classes in project order, portraits in class order, and
    // for IMG_0038 the face line before the camera line.
    const QStringList expected = {
        "Grade 1 1A: empty class",
        "Grade 2 2B: every portrait is left out",
        "Grade 3 3A: unreadable file broken.jpg",
        "Grade 3 3A: no face in IMG_0038.JPG",
        "Grade 3 3A: camera filename IMG_0038.JPG has no roster name",
        "Grade 3 3A: camera filename DSC01234.jpg has no roster name",
        "Grade 3 3A: camera filename IMG_0042.jpg has no roster name",
    };
    EXPECT_EQ(collect_import_issues(project), expected);
}

TEST(ImportIssues, SameNamedClassesAreNamedWithWhereTheirOutputGoes) {
    Project project;
    project.source = QString("/school");
    for (const char* campus : {"North", "South"}) {
        // Both folders end in Grade 3/3A, so the part that tells them apart is the campus, and
        // that part becomes the suffix "(North)" or "(South)".
        ClassJob& job = project.classes.push_back(
            ClassJob{"Grade 3 3A", QString("/school/%1/Grade 3/3A").arg(QLatin1String(campus))});
        job.items.push_back(portrait("01_jane_smith.jpg"));
    }
    // It shares the campus folder with the first class but has a name of its own, so it gets no
    // line.
    ClassJob& other = project.classes.push_back(ClassJob{"Grade 3 3B", "/school/North/Grade 3/3B"});
    other.items.push_back(portrait("01_jane_smith.jpg"));
    const QStringList expected = {
        "Grade 3 3A: another class has the same name; its crops and composites are saved as \u201cGrade 3 3A "
        "(North)\u201d (folder /school/North/Grade 3/3A)",
        "Grade 3 3A: another class has the same name; its crops and composites are saved as \u201cGrade 3 3A "
        "(South)\u201d (folder /school/South/Grade 3/3A)",
    };
    EXPECT_EQ(collect_import_issues(project), expected);
}

TEST(ImportIssues, CameraLinesFollowTheCaptionSwitchOfTheRole) {
    Project project;
    ClassJob& job = project.classes.push_back(ClassJob{"3A", "/school/3A"});
    job.items.push_back(portrait("IMG_0001.jpg"));
    job.items.push_back(portrait("IMG_0002.jpg", /*staff=*/true));
    const QString learner_line = "3A: camera filename IMG_0001.jpg has no roster name";
    const QString teacher_line = "3A: camera filename IMG_0002.jpg has no roster name";

    struct Case {
        bool learners, staff;
        QStringList expected;
    };
    // Each switch governs its own role: with learners on and staff off, IMG_0001 is reported and
    // IMG_0002 is not. With both on, the lines follow the item order.
    const Case cases[] = {
        {false, false, {}},
        {true, false, {learner_line}},
        {false, true, {teacher_line}},
        {true, true, {learner_line, teacher_line}},
    };
    for (const Case& c : cases) {
        // Both switches are set on every pass, so nothing carries over from the case before.
        project.settings.layout.labels.enabled = c.learners;
        project.settings.layout.labels.staff_enabled = c.staff;
        EXPECT_EQ(collect_import_issues(project), c.expected) << c.learners << c.staff;
    }
}

// A job folder tree on disk: school (the source), out (the output folder),
// shared (outside both), and a link inside the school pointing at shared.
class AssetPaths : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        // The temporary folder may itself be reached through a link. The code under test resolves
        // links, so the expected paths must start from the resolved root or the string comparisons
        // would fail.
        root_ = QDir(tmp_.path()).canonicalPath();
        for (const char* dir : {"school/3A", "out", "shared"}) ASSERT_TRUE(QDir().mkpath(root_ + "/" + dir));
        // The content is a single letter, as these tests depend on where the files are and not on
        // what is in them.
        for (const char* file : {"school/bg.jpg", "out/bg.jpg", "shared/bg.jpg", "shared/logo.png"})
            ASSERT_TRUE(test::write_all(root_ + "/" + file, "x"));
        project_.source = root_ + "/school";
        project_.settings.output.folder = root_ + "/out";
        project_.classes.push_back(ClassJob{"3A", root_ + "/school/3A"});
    }
    QString at(const QString& relative) const { return root_ + "/" + relative; }

    // Googletest builds a new fixture for each test, and the destructor of QTemporaryDir removes
    // the tree, so links and files made by one test do not reach the next.
    QTemporaryDir tmp_;
    QString root_;
    Project project_;
};

TEST_F(AssetPaths, JobRoots) {
    // SetUp does not create portrait.jpg, so it is the extension that marks this path as a file.
    // The roots come in the order source, output folder, last source.
    project_.settings.last_source = at("school/3A/portrait.jpg");  // a file stands for its folder
    EXPECT_EQ(job_roots(project_), (QStringList{at("school"), at("out"), at("school/3A")}));

    project_.settings.last_source = at("out");  // duplicates are dropped
    EXPECT_EQ(job_roots(project_), (QStringList{at("school"), at("out")}));

    project_.settings.last_source = at("not/yet/there");  // no extension: a folder even when missing
    EXPECT_EQ(job_roots(project_).last(), at("not/yet/there"));

    Project none;
    EXPECT_TRUE(job_roots(none).isEmpty());
}

TEST_F(AssetPaths, HomeFolderIsExpanded) {
    test::ScopedHome home;
    // Composites does not exist under the home folder, so the expected path is the resolved home
    // with the remaining text appended.
    Project project;
    project.settings.output.folder = "~/Composites";
    EXPECT_EQ(job_roots(project), QStringList{QDir(home.path()).canonicalPath() + "/Composites"});
}

TEST_F(AssetPaths, OutsideTestIsByComponents) {
    const QStringList roots = {at("school"), at("out")};
    EXPECT_FALSE(is_outside_roots(at("school/bg.jpg"), roots));
    // The ".." is worked out before comparing: out/sub/../bg.jpg becomes out/bg.jpg, although
    // out/sub does not exist.
    EXPECT_FALSE(is_outside_roots(at("out/sub/../bg.jpg"), roots));
    EXPECT_TRUE(is_outside_roots(at("shared/bg.jpg"), roots));
    // A sibling whose name starts with the root's name is not inside it.
    EXPECT_TRUE(is_outside_roots(at("school-2024/bg.jpg"), roots));
    // An empty path means no asset is set, and an empty list of roots leaves nothing to be outside
    // of. Both count as not outside.
    EXPECT_FALSE(is_outside_roots("", roots));
    EXPECT_FALSE(is_outside_roots(at("shared/bg.jpg"), {}));
}

TEST_F(AssetPaths, LinksAreResolvedBeforeTheTest) {
    // The first argument is the target and the receiver of the link is the second, so
    // school/linked leads to shared.
    ASSERT_TRUE(QFile::link(at("shared"), at("school/linked")));
    // Inside the school by its text, outside by where it really is.
    EXPECT_TRUE(is_outside_roots(at("school/linked/bg.jpg"), job_roots(project_)));
}

TEST_F(AssetPaths, Warnings) {
    LayoutSettings& ls = project_.settings.layout;
    ls.background = at("out/bg.jpg");  // inside the output folder: fine
    EXPECT_TRUE(external_asset_warnings(project_).isEmpty());

    ls.background = at("shared/bg.jpg");
    ls.logo.path = at("shared/logo.png");
    ls.logo.enabled = false;                                         // a logo that is off is not looked at
    project_.classes[0].background = at("shared/../shared/bg.jpg");  // the same file again: named once
    // The folder school/3B is not on disk, which does not matter here. Its background lies inside
    // the school, so this class adds no line.
    project_.classes.push_back(ClassJob{"3B", at("school/3B")}).background = at("school/bg.jpg");
    EXPECT_EQ(external_asset_warnings(project_),
              QStringList{"Background is outside the school/output folders:\n" + at("shared/bg.jpg")});

    ls.logo.enabled = true;
    project_.classes[0].background = at("shared/elsewhere.jpg");
    // The order is sheet background, logo, then class backgrounds. The class background now names
    // a different file, so it is no longer dropped as a repeat and gets its own line with the
    // class name.
    EXPECT_EQ(external_asset_warnings(project_),
              (QStringList{"Background is outside the school/output folders:\n" + at("shared/bg.jpg"),
                           "Logo is outside the school/output folders:\n" + at("shared/logo.png"),
                           "Background (3A) is outside the school/output folders:\n" + at("shared/elsewhere.jpg")}));

    // With no folder set at all nothing is ever outside.
    project_.source.reset();
    // All three sources of roots have to be emptied. The classes keep their folders, which shows
    // that a class folder is not a root by itself.
    project_.settings.output.folder.clear();
    project_.settings.last_source.clear();
    EXPECT_TRUE(external_asset_warnings(project_).isEmpty());
}

TEST(ExternalWarningDialog, Text) {
    // Each warning keeps its inner line break, and blank lines separate the warnings from each
    // other and from the opening and closing sentences.
    EXPECT_EQ(format_external_warning_dialog({"Background is outside the school/output folders:\n/a/bg.jpg",
                                              "Logo is outside the school/output folders:\n/a/logo.png"}),
              "This job points at a background or logo outside the school folder and the output folder you chose.\n"
              "\n"
              "Background is outside the school/output folders:\n/a/bg.jpg\n"
              "\n"
              "Logo is outside the school/output folders:\n/a/logo.png\n"
              "\n"
              "That is fine when you meant to use a shared template file. Continue only if you trust this project.");
}

}  // namespace
}  // namespace bc
