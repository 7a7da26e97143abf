/*
 * Checks how a project is written to disk and read back: the exact bytes, the round trip, the
 * rules for odd or damaged values, and the messages for input that is refused. Tests either go
 * through the disk with save_project and load_project, or skip it by handing bytes to
 * load_project_bytes or a JSON object to apply_project_dict. School builds a filled-in job in a
 * temporary folder, and expect_same_classes compares its classes field by field with what comes
 * back. The tests share no state, so each can run alone. The last group builds very large inputs
 * in memory to pin the limits on reading.
 */
#include "core/project/project_file.h"

#include <functional>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/project/scanner.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using test::read_all;
using test::write_all;

// The text of the ProjectIOError that fn throws, or "(no error)".
constexpr auto error_of = test::error_of<ProjectIOError>;

// The settings object as it sits in a project file: the settings file's own
// text indented one level.
QByteArray settings_block(const AppSettings& settings) {
    // Trimming drops the newline at the end of the settings text, because a comma follows the
    // block in the project file.
    QByteArray text = dump_json_file_text(to_json(settings)).trimmed();
    // Two spaces go after each newline, so a line indented by two ends up at four. The first line
    // gets none, since it sits right after the "settings" key.
    text.replace("\n", "\n  ");
    return text;
}

// A head with every optional part present. The byte test spells these numbers out and
// EveryFieldToleratesValuesOfTheWrongKind expects the width of 220, so a change here must be made
// there too. The negative top and roll check that signs survive.
Head measured_head() {
    Head head;
    head.cx = 455.25;
    head.top = -12.0;
    head.width = 220.0;
    head.height = 290.5;
    head.source = "yunet";
    head.score = 0.93;
    head.eye_y = 402.0;
    head.eye_dist = 96.5;
    head.roll = -2.5;
    head.box = Rect{340, 280, 230, 240};
    return head;
}

// A school on disk: two classes of empty image files (the scanner looks at
// names only), scanned, then given everything an operator and a detection
// run leave behind.
struct School {
    // The folder and its files are deleted with this member, so a School has to stay alive for as
    // long as a test loads or checks paths inside it.
    QTemporaryDir dir;
    Project project;

    // The order matters: the files must exist before scan_source runs, and the classes must be
    // filled before they are edited by index. Most edits move a field away from its default, so a
    // field that the writer or the reader forgets shows up as a difference in the round trip.
    School() {
        const QString root = dir.path() + "/Sunridge";
        for (const char* file : {"Grade 3/3A/01_jane-smith.jpg", "Grade 3/3A/02_ZOË_NKOSI.jpg",
                                 "Grade 3/3A/Mr_Khumalo.jpg", "Grade 3/3B/thabo.png", "Grade 3/3B/IMG_0042.JPG"})
            write_all(root + "/" + QString::fromUtf8(file), {});
        // Source and last_source get the same value because loading copies a project's source into
        // last_source. With two different values the settings would not compare equal after a
        // round trip.
        project.source = root;
        project.settings.last_source = root;
        project.settings.crop.apply_crop_mode("face");
        project.settings.layout.text.year = "2024";
        project.settings.layout.labels.enabled = true;
        for (const ClassFolder& folder : scan_source(root)) project.classes.push_back(ClassJob::from_folder(folder));

        // Index 0 has to be 3A: the edits below reach items[2], and only 3A has three files. A
        // change in the scanner's order would break this fixture first.
        ClassJob& a = project.classes[0];
        a.max_columns = 6;
        // These values are already in their normal form: the place is lower case and the scales,
        // 160 here and 180 below, lie between 50 and 250. Reading leaves them alone, so the saved
        // and loaded classes can be compared directly.
        a.staff_place = "left";
        a.staff_scale = 160.0;
        // The long dash and the curly apostrophe lie outside ASCII, so they are escaped in the
        // file and must be restored on reading.
        a.title_override = QString::fromUtf8("Grade 3 — Ms Dube’s class");
        a.duplicates_checked = true;
        a.keep_one = true;
        for (CropItem& item : a.items) {
            item.analysed = true;
            item.img_w = 4000;
            item.img_h = 6000;
            item.rect = Rect{812.5, 1024.0, 2400.0, 3000.0};
            item.head = measured_head();
        }
        a.items[1].name_override = QString::fromUtf8("Zoë Nkosi-Dlamini");
        a.items[1].group_id = 3;
        a.items[1].extra_shot = true;
        // An item is included unless the file says otherwise, so only false proves that the flag
        // is really stored.
        a.items[1].included = false;
        CropItem& teacher = a.items[2];
        teacher.set_role(true);
        teacher.staff_scale = 180.0;
        // Row 0 is a real seat, not a missing one. A reader that took zero for "no value" would
        // lose it, and the round trip would show that.
        teacher.team_row = 0;
        teacher.team_col = 2;
        teacher.staff_dx = -14.5;
        teacher.staff_dy = 3.0;
        teacher.manual = true;
        // The teacher's head loses its optional parts so that one school covers both forms:
        // numbers for the other two portraits of the class, null here. The loop above must have
        // set the head first, or these lines would reach into an empty optional.
        teacher.head->eye_y.reset();
        teacher.head->eye_dist.reset();
        teacher.head->box.reset();

        ClassJob& b = project.classes[1];
        b.selected = false;
        b.background = root + "/Grade 3/3B/_bg.png";
        // A default Head is still a head and has to come back as one, whereas an empty "head"
        // object in a file is read as no head at all.
        b.items[0].head = Head{};  // a guess: no face found
        b.items[0].analysed = true;
    }
};

// Compares classes in order and names the class and the field that differ. It reports through the
// test framework and returns nothing, so a caller carries on after a failure.
void expect_same_classes(const Project& back, const Project& original) {
    // A mismatch ends this helper at once, which keeps the loop from indexing past the end of the
    // shorter list.
    ASSERT_EQ(back.classes.size(), original.classes.size());
    for (std::size_t i = 0; i < original.classes.size(); ++i) {
        std::string diff;
        EXPECT_TRUE(fields_equal(back.classes[i], original.classes[i], &diff)) << "class " << i << ": " << diff;
    }
}

// ---------------------------------------------------------------------------

// A name that does not end in the extension gets it added, whatever dots it
// holds, so "Spring.v2" never lands on Spring.lsproj.
TEST(SaveProject, TheExtensionIsAddedUnlessPresent) {
    // The test for the extension ignores case and keeps the spelling given, so JOB.LSPROJ stays as
    // it is. Another ending is kept as part of the name: spring.2025.json becomes
    // spring.2025.json.lsproj. The last case names folders that do not exist yet, which saving has
    // to create.
    const QTemporaryDir dir;
    const std::pair<const char*, const char*> cases[] = {
        {"job.old", "job.old.lsproj"},
        {"job", "job.lsproj"},
        {"Spring.v2", "Spring.v2.lsproj"},
        {"JOB.LSPROJ", "JOB.LSPROJ"},
        {"Job.LsProj", "Job.LsProj"},
        {"spring.2025.json", "spring.2025.json.lsproj"},
        {"new/folders/job", "new/folders/job.lsproj"},
    };
    Project project;
    for (const auto& [given, written] : cases) {
        const QString path = save_project(project, dir.path() + "/" + given);
        EXPECT_EQ(path, dir.path() + "/" + written) << given;
        // project_file_path must foretell the very path that save_project returns, so that a
        // caller can learn the final name before anything is written.
        EXPECT_EQ(project_file_path(dir.path() + "/" + given), path) << given;
        EXPECT_TRUE(QFileInfo(path).isFile()) << given;
    }
}

// Pins the written form itself: key order, indentation, escapes and number style. A round trip
// alone would not notice a change made to the writer and the reader together, yet such a change
// could shut out files already saved.
TEST(ProjectFile, BytesOfASmallProject) {
    const QTemporaryDir dir;
    Project project;
    project.source = "/photos/Sunridge";
    project.settings.layout.text.year = "2025";
    ClassJob& job = project.classes.push_back({});
    job.name = QString::fromUtf8("Grade 3 3A");
    job.folder = "/photos/Sunridge/Grade 3/3A";
    job.max_columns = 5;
    job.staff_scale = 150.0;
    CropItem& zoe = job.items.emplace_back();
    zoe.path = QString::fromUtf8("/photos/Sunridge/Grade 3/3A/zoë.jpg");
    zoe.name = QString::fromUtf8("Zoë");
    zoe.img_w = 4000;
    zoe.img_h = 6000;
    // Whole numbers given to a double field are written with a decimal part, 1024 as 1024.0, while
    // integer fields such as img_w stay 4000.
    zoe.rect = Rect{812.5, 1024, 2400, 3000};
    zoe.analysed = true;
    zoe.group_id = 2;
    zoe.head = measured_head();
    CropItem& coach = job.items.emplace_back();
    coach.path = "/photos/Sunridge/Grade 3/3A/Coach_Dlamini.jpg";
    coach.name = "Coach Dlamini";
    coach.role = "Coach";  // written as the role it stands for
    // Row 0 must be written as 0 and not as null. What this item leaves unset, its staff_scale and
    // its head, must appear as null rather than be left out.
    coach.team_row = 0;
    coach.team_col = 1;
    coach.staff_dx = 4.0;

    const QString path = save_project(project, dir.path() + "/small.lsproj");
    const QByteArray expected = R"json({
  "format": "larkspan.project",
  "version": 1,
  "source": "/photos/Sunridge",
  "settings": SETTINGS,
  "classes": [
    {
      "name": "Grade 3 3A",
      "folder": "/photos/Sunridge/Grade 3/3A",
      "background": "",
      "selected": true,
      "title_override": "",
      "max_columns": 5,
      "staff_place": null,
      "staff_scale": 150.0,
      "duplicates_checked": false,
      "keep_one": false,
      "items": [
        {
          "path": "/photos/Sunridge/Grade 3/3A/zo\u00eb.jpg",
          "name": "Zo\u00eb",
          "img_w": 4000,
          "img_h": 6000,
          "rect": [
            812.5,
            1024.0,
            2400.0,
            3000.0
          ],
          "manual": false,
          "included": true,
          "analysed": true,
          "role": "learner",
          "staff_scale": null,
          "name_override": "",
          "extra_shot": false,
          "group_id": 2,
          "team_row": null,
          "team_col": null,
          "staff_dx": 0.0,
          "staff_dy": 0.0,
          "head": {
            "cx": 455.25,
            "top": -12.0,
            "width": 220.0,
            "height": 290.5,
            "source": "yunet",
            "score": 0.93,
            "eye_y": 402.0,
            "eye_dist": 96.5,
            "roll": -2.5,
            "box": [
              340.0,
              280.0,
              230.0,
              240.0
            ]
          }
        },
        {
          "path": "/photos/Sunridge/Grade 3/3A/Coach_Dlamini.jpg",
          "name": "Coach Dlamini",
          "img_w": 0,
          "img_h": 0,
          "rect": [
            0.0,
            0.0,
            0.0,
            0.0
          ],
          "manual": false,
          "included": true,
          "analysed": false,
          "role": "staff",
          "staff_scale": null,
          "name_override": "",
          "extra_shot": false,
          "group_id": 0,
          "team_row": 0,
          "team_col": 1,
          "staff_dx": 4.0,
          "staff_dy": 0.0,
          "head": null
        }
      ]
    }
  ]
}
)json";
    QByteArray want = expected;
    // The marker is matched by case, so the lower-case "settings" key is untouched. The block
    // comes from the settings' own writer, so this test pins where the settings sit and how they
    // are indented, not which fields they hold.
    want.replace("SETTINGS", settings_block(project.settings));
    // Both sides become std::string so that a failure prints readable text with the differing
    // lines.
    EXPECT_EQ(read_all(path).toStdString(), want.toStdString());
    // The object form is checked as well, so it cannot drift from the text that is written.
    EXPECT_EQ(project_to_dict(project), parse_json(want).value());
}

TEST(ProjectFile, ASchoolReadsBackAsItWasSaved) {
    School school;
    const QString path = save_project(school.project, school.dir.path() + "/Sunridge.lsproj");
    const LoadedProject loaded = load_project(path);

    // No notes are expected because every portrait is still on disk and the class background lies
    // inside the source folder. That background file is never created, and its absence gives no
    // note.
    EXPECT_EQ(loaded.warnings, QStringList());
    EXPECT_EQ(loaded.project.source, school.project.source);
    std::string diff;
    EXPECT_TRUE(fields_equal(loaded.project.settings, school.project.settings, &diff)) << diff;
    expect_same_classes(loaded.project, school.project);
    // Saving again gives the same bytes.
    const QString again = save_project(loaded.project, school.dir.path() + "/again.lsproj");
    // Equal bytes show that loading loses nothing the writer puts out, even a field the comparison
    // above might not cover.
    EXPECT_EQ(read_all(again), read_all(path));
}

// Saves values in loose forms, then rewrites the same School to the forms expected and compares.
// Scales are held between 50 and 250, so 400 becomes 250 and 20 becomes 50. Any role that does not
// stand for staff, such as "pupil", becomes learner.
TEST(ProjectFile, ReadingNormalisesRolesPlacesAndScales) {
    School school;
    ClassJob& job = school.project.classes[0];
    job.staff_place = " Below ";
    job.staff_scale = 400.0;
    job.items[0].role = "Teacher";
    job.items[1].role = "pupil";
    job.items[2].staff_scale = 20.0;
    const QString path = save_project(school.project, school.dir.path() + "/n.lsproj");

    // From here the School in memory is the expected result. The file was written before these
    // edits, so they cannot leak into what is loaded.
    job.staff_place = "below";
    job.staff_scale = 250.0;
    job.items[0].role = "staff";
    job.items[1].role = "learner";
    job.items[2].staff_scale = 50.0;
    expect_same_classes(load_project(path).project, school.project);
}

TEST(ProjectFile, ClassValuesFollowTheReadingRules) {
    struct Case {
        const char* json;  // one class object
        std::function<void(const ClassJob&)> check;
    };
    // A scale of zero or less means no own size, while a positive one is held within the limits.
    // Numbers given as text are accepted, but a count in text must be whole: the number 2.7 is cut
    // to 2, while the text "3.5" gives no value. Unknown places are dropped, not replaced by a
    // default place.
    const Case cases[] = {
        {R"({"staff_scale": 0})", [](const ClassJob& c) { EXPECT_FALSE(c.staff_scale); }},
        {R"({"staff_scale": -5})", [](const ClassJob& c) { EXPECT_FALSE(c.staff_scale); }},
        {R"({"staff_scale": 400})", [](const ClassJob& c) { EXPECT_EQ(c.staff_scale, 250.0); }},
        {R"({"staff_scale": "120"})", [](const ClassJob& c) { EXPECT_EQ(c.staff_scale, 120.0); }},
        {R"({"staff_scale": "big"})", [](const ClassJob& c) { EXPECT_FALSE(c.staff_scale); }},
        {R"({"max_columns": 2.7})", [](const ClassJob& c) { EXPECT_EQ(c.max_columns, 2); }},
        {R"({"max_columns": "3"})", [](const ClassJob& c) { EXPECT_EQ(c.max_columns, 3); }},
        {R"({"max_columns": "3.5"})", [](const ClassJob& c) { EXPECT_FALSE(c.max_columns); }},
        {R"({"max_columns": ""})", [](const ClassJob& c) { EXPECT_FALSE(c.max_columns); }},
        {R"({"staff_place": " RIGHT "})", [](const ClassJob& c) { EXPECT_EQ(c.staff_place, QString("right")); }},
        {R"({"staff_place": "middle"})", [](const ClassJob& c) { EXPECT_FALSE(c.staff_place); }},
        {R"({"staff_place": 3})", [](const ClassJob& c) { EXPECT_FALSE(c.staff_place); }},
        {R"({})",
         [](const ClassJob& c) {
             EXPECT_EQ(c.name, "Class");
             EXPECT_EQ(c.folder, "");
             EXPECT_TRUE(c.selected);
             EXPECT_FALSE(c.duplicates_checked);
             EXPECT_FALSE(c.keep_one);
             EXPECT_TRUE(c.items.empty());
         }},
        {R"({"name": null, "title_override": null, "selected": "", "keep_one": [1]})",
         [](const ClassJob& c) {
             // Null acts like a missing key for text. Flags go by whether a value is empty: ""
             // counts as false and [1] as true.
             EXPECT_EQ(c.name, "Class");
             EXPECT_EQ(c.title_override, "");
             EXPECT_FALSE(c.selected);
             EXPECT_TRUE(c.keep_one);
         }},
        {R"({"name": 2025})", [](const ClassJob& c) { EXPECT_EQ(c.name, "2025"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Project project;
        // The three leading elements are not objects. They must vanish without leaving an empty
        // class behind, so the class under test ends up at index 0.
        ordered_json file = ordered_json::parse(R"({"classes": [0, "x", null]})");
        file["classes"].push_back(ordered_json::parse(c.json));
        apply_project_dict(project, file);
        // A wrong count ends the test here, before classes[0] could be read from an empty list.
        ASSERT_EQ(project.classes.size(), 1u);  // elements that are not objects are skipped
        c.check(project.classes[0]);
    }
}

TEST(ProjectFile, PortraitValuesFollowTheReadingRules) {
    struct Case {
        const char* json;  // one item object
        std::function<void(const CropItem&)> check;
    };
    // A rect is taken whole or not at all: one bad number among four gives the empty rect, never a
    // half-filled one. A scale of 10 is raised to 50, but 0 means none is set.
    const Case cases[] = {
        {R"({})",
         [](const CropItem& i) {
             EXPECT_EQ(i.path, "");
             EXPECT_EQ(i.rect, Rect{});  // must be framed again before the later steps
             EXPECT_FALSE(i.head);
             EXPECT_FALSE(i.manual);
             EXPECT_TRUE(i.included);
             EXPECT_FALSE(i.analysed);
             EXPECT_EQ(i.role, "learner");
         }},
        {R"({"role": "Coach"})", [](const CropItem& i) { EXPECT_EQ(i.role, "staff"); }},
        {R"({"role": "TEACHER"})", [](const CropItem& i) { EXPECT_EQ(i.role, "staff"); }},
        {R"({"role": "parent"})", [](const CropItem& i) { EXPECT_EQ(i.role, "learner"); }},
        {R"({"img_w": null, "img_h": 0, "group_id": null, "staff_dx": null})",
         [](const CropItem& i) {
             EXPECT_EQ(i.img_w, 0);
             EXPECT_EQ(i.group_id, 0);
             EXPECT_EQ(i.staff_dx, 0.0);
         }},
        {R"({"rect": []})", [](const CropItem& i) { EXPECT_EQ(i.rect, Rect{}); }},
        {R"({"rect": [1, 2, 3, 4]})",
         [](const CropItem& i) {
             EXPECT_EQ(i.rect, (Rect{1, 2, 3, 4}));
         }},
        {R"({"rect": [1, 2, "three", 4]})", [](const CropItem& i) { EXPECT_EQ(i.rect, Rect{}); }},
        {R"({"staff_scale": 0, "team_row": "2", "team_col": 1.9})",
         [](const CropItem& i) {
             EXPECT_FALSE(i.staff_scale);
             EXPECT_EQ(i.team_row, 2);
             EXPECT_EQ(i.team_col, 1);
         }},
        {R"({"staff_scale": 10, "name_override": null})",
         [](const CropItem& i) {
             EXPECT_EQ(i.staff_scale, 50.0);
             EXPECT_EQ(i.name_override, "");
         }},
        {R"({"manual": "yes", "included": 0, "analysed": {}, "extra_shot": [0]})",
         [](const CropItem& i) {
             // Only emptiness or zero makes a flag false, so "yes" is true, {} is false, and [0]
             // is true because the list has one element.
             EXPECT_TRUE(i.manual);
             EXPECT_FALSE(i.included);
             EXPECT_FALSE(i.analysed);
             EXPECT_TRUE(i.extra_shot);
         }},
        {R"({"head": {}})", [](const CropItem& i) { EXPECT_FALSE(i.head); }},
        {R"({"head": "yunet"})", [](const CropItem& i) { EXPECT_FALSE(i.head); }},
        {R"({"head": {"cx": 10}})",
         [](const CropItem& i) {
             // The assertion leaves only this lambda, but that is enough to keep the lines below
             // from reading an empty optional.
             ASSERT_TRUE(i.head);
             EXPECT_EQ(i.head->cx, 10.0);
             EXPECT_EQ(i.head->source, "none");
             EXPECT_FALSE(i.head->eye_y);
             EXPECT_FALSE(i.head->box);
         }},
        {R"({"head": {"source": "haar-frontal", "eye_y": null, "eye_dist": 40, "box": []}})",
         [](const CropItem& i) {
             ASSERT_TRUE(i.head);
             // A source that names a detector counts as a face found, even with the eye height and
             // the box missing.
             EXPECT_TRUE(i.found());
             EXPECT_FALSE(i.head->eye_y);
             EXPECT_EQ(i.head->eye_dist, 40.0);
             EXPECT_FALSE(i.head->box);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Project project;
        // The number and the empty list are dropped, so the item under test is the only one left.
        // The class around them has no name, which is no obstacle.
        ordered_json file = ordered_json::parse(R"({"classes": [{"items": [7, []]}]})");
        file["classes"][0]["items"].push_back(ordered_json::parse(c.json));
        apply_project_dict(project, file);
        ASSERT_EQ(project.classes.size(), 1u);
        ASSERT_EQ(project.classes[0].items.size(), 1u);
        c.check(project.classes[0].items[0]);
    }
}

TEST(ProjectFile, RefusedFilesGiveTheirMessages) {
    const QTemporaryDir dir;
    School school;
    const QByteArray good = read_all(save_project(school.project, dir.path() + "/good.lsproj"));
    QString truncated_reason;
    // Makes sure that half a file really is broken JSON and keeps the parser's reason, which the
    // last case expects word for word.
    ASSERT_FALSE(parse_json(good.left(good.size() / 2), &truncated_reason));

    // A format that is not text is shown as JSON in the message: 7 as 7, a list with its brackets
    // and quotes. A list that holds the right name is still refused.
    const std::pair<QByteArray, QString> cases[] = {
        {"[1, 2]", "Project file is not a JSON object."},
        {"\"larkspan.project\"", "Project file is not a JSON object."},
        {"null", "Project file is not a JSON object."},
        {R"({"format": "larkspan.preset"})", "Unrecognised project format: larkspan.preset"},
        {R"({"format": 7, "classes": []})", "Unrecognised project format: 7"},
        {R"({"format": ["larkspan.project"]})", R"(Unrecognised project format: ["larkspan.project"])"},
        {good.left(good.size() / 2), "Could not read project file:\n" + truncated_reason},
    };
    for (const auto& [bytes, message] : cases) {
        const QString path = dir.path() + "/bad.lsproj";
        ASSERT_TRUE(write_all(path, bytes));
        EXPECT_EQ(error_of([&] { load_project(path); }), message) << bytes.left(80).toStdString();
        // Each is a file that is not a project, which the window says in its own words.
        EXPECT_THROW(load_project(path), NotAProjectFile) << bytes.left(80).toStdString();
    }

    // A refused object leaves the project as it was.
    Project project = school.project;
    // The refused object also carries an empty class list. Had any of it been applied before the
    // format was checked, the school's classes would be gone.
    EXPECT_EQ(error_of([&] { apply_project_dict(project, ordered_json::parse(R"({"format": "x", "classes": []})")); }),
              "Unrecognised project format: x");
    EXPECT_EQ(project, school.project);

    // A device without end is read no further than a job file can be long.
    if (QFileInfo::exists("/dev/zero"))
        EXPECT_EQ(error_of([&] { load_project("/dev/zero"); }),
                  QString("Could not read project file:\nThe file is larger than %1 MB, too large for a job file.")
                      .arg(MAX_JOB_FILE_BYTES / (1024 * 1024)));

    // Files that are not there or not files.
    for (const QString& path : {dir.path() + "/none.lsproj", dir.path()}) {
        // Only the opening is fixed here, because the reason after it may come from the system.
        // The length check makes sure that there is a reason.
        const QString message = error_of([&] { load_project(path); });
        EXPECT_TRUE(message.startsWith("Could not read project file:\n")) << message.toStdString();
        EXPECT_GT(message.size(), QString("Could not read project file:\n").size());
        // Not there is not the same as not a project.
        try {
            // The narrower type has to be caught first: NotAProjectFile is also a ProjectIOError,
            // so the general handler would otherwise swallow it and the test could not fail.
            load_project(path);
        } catch (const NotAProjectFile&) {
            ADD_FAILURE() << path.toStdString();
        } catch (const ProjectIOError&) {
        }
    }
}

TEST(ProjectFile, DamagedTextIsReportedAsTheParserSaysIt) {
    const QByteArray cases[] = {
        "",
        "{",
        "{\"source\": \"\xff\xfe\"}",    // not UTF-8
        "{\"source\": \"a\"} trailing",  // more after the object
        "{\"a\": 1e999}",                // number out of range
        "{\"a\": [1, 2,]}",
        QByteArray(100000, '['),                                                    // nested far too deep
        QByteArray(JSON_MAX_DEPTH + 1, '[') + QByteArray(JSON_MAX_DEPTH + 1, ']'),  // one level too deep
        "\xef\xbb\xbf"
        "{\"format\": 1,}",  // byte-order mark, then damage
    };
    for (const QByteArray& bytes : cases) {
        // The expected reason is taken from the parser itself, so its wording may change freely.
        // What is pinned is that loading passes the reason on unaltered, even for nesting one
        // level past the limit.
        QString expected;
        ASSERT_FALSE(parse_json(bytes, &expected)) << bytes.left(40).toStdString();
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(error_of([&] { load_project_bytes(bytes); }), "Could not read project file:\n" + expected);
    }
}

// A format that is missing, null or empty is let through, and so are a newer version number and
// unknown keys. Classes given as a single object instead of a list count as none.
TEST(ProjectFile, ToleratedFilesLoadWithDefaults) {
    const QByteArray cases[] = {
        "{}",
        R"({"format": "", "version": "two"})",
        R"({"format": null, "classes": null, "settings": null, "source": null})",
        R"({"classes": {"name": "3A"}, "settings": [], "source": 12})",
        R"({"format": "larkspan.project", "version": 99, "unknown": {"deep": [1, 2, 3]}})",
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        LoadedProject loaded;
        ASSERT_NO_THROW(loaded = load_project_bytes(bytes));
        EXPECT_TRUE(loaded.project.classes.empty());
        // Only the layout is compared, not all settings, because a source in the file can change
        // last_source.
        EXPECT_TRUE(fields_equal(loaded.project.settings.layout, AppSettings{}.layout));
    }
}

TEST(ProjectFile, EveryFieldToleratesValuesOfTheWrongKind) {
    // The list mixes empty and non-empty values of each kind, since flags and the format check
    // treat the two differently. 1e300 is a valid double that fits no integer field, so it tries
    // the conversion to whole numbers.
    const ordered_json wrong[] = {
        nullptr,
        true,
        -1,
        2.5,
        1e300,
        "",
        "text",
        ordered_json::array(),
        ordered_json::parse("[1, [2], {}]"),
        ordered_json::object(),
        ordered_json::parse(R"({"x": {"y": []}})"),
    };
    School school;
    const ordered_json base = project_to_dict(school.project);
    // Every key path of the file down to plain values.
    std::set<std::string> pointers;
    // flatten gives one pointer for each plain value. The inner loop then climbs to the parents,
    // so /classes/0/items/0/rect/0 also adds the rect, the item, the item list, the class and the
    // class list. The set removes the repeats.
    const ordered_json flat = base.flatten();
    for (auto it = flat.begin(); it != flat.end(); ++it)
        for (ordered_json::json_pointer p(it.key()); !p.empty(); p = p.parent_pointer()) pointers.insert(p.to_string());
    // Guards against an empty run: if flatten or the fixture yielded few paths, the loops below
    // would pass without testing much.
    ASSERT_GT(pointers.size(), 150u);
    for (const std::string& pointer : pointers) {
        for (const ordered_json& value : wrong) {
            ordered_json file = base;
            file[ordered_json::json_pointer(pointer)] = value;
            Project project;
            // The one permitted refusal is a non-empty value in the format. Null, "", [] and {}
            // there count as no format given and must load.
            const bool refused = pointer == "/format" && json_truth(value);
            // Any exception of another type, such as one from the JSON library, escapes the
            // handler below and fails the test.
            try {
                apply_project_dict(project, file);
                EXPECT_FALSE(refused) << pointer << " = " << value.dump();
            } catch (const ProjectIOError&) {
                EXPECT_TRUE(refused) << pointer << " = " << value.dump();
            }
        }
    }
    // A few of them: the wrong value leaves the field at its default.
    ordered_json file = base;
    // Damage stays local. A bad img_w or cx resets that field alone, so the head keeps its width
    // of 220. Text in place of the crop object resets the whole crop block, while the layout
    // beside it keeps its labels setting.
    file["classes"][0]["items"][0]["img_w"] = "wide";
    file["classes"][0]["items"][0]["rect"] = "0 0 10 10";
    file["classes"][0]["items"][0]["head"]["cx"] = ordered_json::array();
    file["settings"]["crop"] = "face";
    file["settings"]["layout"]["margin_pct"] = ordered_json::object();
    Project project;
    apply_project_dict(project, file);
    const CropItem& item = project.classes[0].items[0];
    EXPECT_EQ(item.img_w, 0);
    EXPECT_EQ(item.rect, Rect{});
    EXPECT_EQ(item.head->cx, 0.0);
    EXPECT_EQ(item.head->width, 220.0);
    EXPECT_TRUE(fields_equal(project.settings.crop, CropSettings{}));
    EXPECT_EQ(project.settings.layout.margin_pct, LayoutSettings{}.margin_pct);
    EXPECT_EQ(project.settings.layout.labels.enabled, true);
}

TEST(ProjectFile, SettingsAreTakenWholeAndNotMigrated) {
    Project project;
    // 9.0 differs from the default of 6.0, so each check below can tell settings left alone from
    // settings reset.
    project.settings.layout.margin_pct = 9.0;
    // Anything but an object leaves the project's settings as they are.
    apply_project_dict(project, ordered_json::parse(R"({"settings": "none"})"));
    EXPECT_EQ(project.settings.layout.margin_pct, 9.0);
    // A missing, null or partial block starts from the defaults.
    apply_project_dict(project, ordered_json::parse(R"({"settings": {"output": {"folder": "/out"}}})"));
    // The block named only the output folder, yet the margin went back to 6.0: a settings object
    // replaces the old settings and is not merged into them.
    EXPECT_EQ(project.settings.layout.margin_pct, 6.0);
    EXPECT_EQ(project.settings.output.folder, "/out");
    // Moved off the default again, otherwise the null case below would pass even if it did
    // nothing.
    project.settings.layout.margin_pct = 9.0;
    apply_project_dict(project, ordered_json::parse(R"({"settings": null})"));
    EXPECT_EQ(project.settings.layout.margin_pct, 6.0);

    // The torso framing of earlier releases stays in a project.
    apply_project_dict(project, ordered_json::parse(R"({"settings": {"crop": {"crop_mode": "torso",
        "ear_margin": 0.32, "head_margin": 0.28, "chin_margin": 1.15, "eye_line_pct": 38.0}}})"));
    // The margin must come through as written, with no conversion to newer framing values.
    EXPECT_EQ(project.settings.crop.chin_margin, 1.15);
}

TEST(ProjectFile, MovedFoldersAndPicturesGiveNotes) {
    School school;
    const QString root = *school.project.source;
    const QString path = save_project(school.project, school.dir.path() + "/Sunridge.lsproj");

    // The three stages build on each other, each changing the disk further while the project file
    // stays the same. The notes therefore come from looking at the disk on every load.
    QFile::remove(root + "/Grade 3/3A/01_jane-smith.jpg");
    LoadedProject loaded = load_project(path);
    EXPECT_EQ(loaded.warnings, QStringList{"1 portrait file is missing on disk."});
    expect_same_classes(loaded.project, school.project);  // the portrait stays in the job

    // Two files are now deleted, and the rename moves the other three out of reach: 2 + 3 gives
    // the five expected. The source folder itself still exists, so there is no note about it yet.
    QFile::remove(root + "/Grade 3/3B/thabo.png");
    ASSERT_TRUE(QDir(root).rename("Grade 3", "Grade Three"));
    loaded = load_project(path);
    EXPECT_EQ(loaded.warnings, QStringList{"5 portrait files are missing on disk."});

    // With the root renamed, the note on the source comes first and the count stays at five. The
    // old source path is kept in the project, not cleared.
    ASSERT_TRUE(QDir(school.dir.path()).rename("Sunridge", "Sunridge 2024"));
    loaded = load_project(path);
    EXPECT_EQ(loaded.warnings, (QStringList{"Source folder is missing: " + QDir::toNativeSeparators(root),
                                            "5 portrait files are missing on disk."}));
    EXPECT_EQ(loaded.project.source, root);
}

TEST(ProjectFile, AssetsOutsideTheJobFoldersAreNotedLast) {
    School school;
    school.project.settings.layout.background = "/srv/templates/bg.jpg";
    school.project.classes[0].background = *school.project.source + "/Grade 3/bg.jpg";  // inside: fine
    const QString path = save_project(school.project, school.dir.path() + "/Sunridge.lsproj");
    // A missing portrait is added so that there are two notes and their order can be checked.
    QFile::remove(*school.project.source + "/Grade 3/3B/thabo.png");
    EXPECT_EQ(load_project(path).warnings,
              (QStringList{"1 portrait file is missing on disk.",
                           "Background is outside the school/output folders:\n/srv/templates/bg.jpg"}));
}

TEST(ProjectFile, TheSourceBecomesTheLastSource) {
    const QTemporaryDir dir;
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {R"({"source": "DIR", "settings": {"last_source": "/elsewhere"}})", dir.path()},
        {R"({"source": "", "settings": {"last_source": "/elsewhere"}})", std::nullopt},
        {R"({"settings": {"last_source": "/elsewhere"}})", std::nullopt},
    };
    for (const auto& [json, source] : cases) {
        // DIR stands for a folder that exists only at run time. The other cases do not contain it,
        // so the replacement leaves them unchanged.
        QByteArray text(json);
        text.replace("DIR", dir.path().toUtf8());
        const LoadedProject loaded = load_project_bytes(text);
        EXPECT_EQ(loaded.project.source, source) << json;
        // With a source the last source follows it. Without one, and an empty text counts as none,
        // the value stored in the settings stays.
        EXPECT_EQ(loaded.project.settings.last_source, source.value_or("/elsewhere")) << json;
    }
}

TEST(SaveProject, AFailedWriteLeavesTheOldFileWhole) {
    School school;
    const QString path = save_project(school.project, school.dir.path() + "/job.lsproj");
    const QByteArray before = read_all(path);
    // The limit below is half this size, so the file must be large enough for a write to begin and
    // then be cut off midway.
    ASSERT_GT(before.size(), 4000);

    // The extra portraits make the new content differ from the old, so a write that got through
    // would show in the byte comparison.
    for (int i = 0; i < 40; ++i) school.project.classes[0].items.push_back(school.project.classes[0].items[0]);
    QString message;
    {
        // The limit applies to this inner block only. It must be gone before the checks below read
        // files and report results.
        const test::ScopedFileSizeLimit limit(before.size() / 2);
        message = error_of([&] { save_project(school.project, path); });
    }
    EXPECT_TRUE(message.startsWith("Could not write project file:\n")) << message.toStdString();
    EXPECT_EQ(read_all(path), before);
    // No half-written temporary file is left beside it.
    EXPECT_EQ(QDir(school.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"job.lsproj"});
    // The saved job still opens.
    EXPECT_EQ(load_project(path).project.classes.size(), 2u);
}

// ---------------------------------------------------------------------------
// Hostile sizes: each file is about 50 MB.

constexpr qsizetype BIG = 50 * 1024 * 1024;

TEST(ProjectFileHostile, AnObjectWithMillionsOfKeysLoads) {
    // The flood of unknown keys sits inside one portrait, and group_id comes after it, so the
    // value is found only if the whole object is read. A reader that compared each new key with
    // all earlier ones would need time growing with the square of their number.
    QByteArray text = R"({"format": "larkspan.project", "classes": [{"name": "3A", "items": [{"path": "/a.jpg")";
    text.reserve(BIG + 100);
    // Each key is different, so none can be merged as a duplicate. At up to 15 bytes each this
    // makes about three and a half million keys.
    for (int i = 0; text.size() < BIG; ++i) text += ", \"k" + QByteArray::number(i) + "\": 0";
    text += R"(, "group_id": 4}]}]})";
    const LoadedProject loaded = load_project_bytes(text);
    ASSERT_EQ(loaded.project.classes.size(), 1u);
    ASSERT_EQ(loaded.project.classes[0].items.size(), 1u);
    EXPECT_EQ(loaded.project.classes[0].items[0].group_id, 4);
}

TEST(ProjectFileHostile, MillionsOfEmptyValuesAreRefusedWhileReading) {
    // Each ",{}" takes three bytes of text, so 50 MB holds over 17 million objects, which need far
    // more room in memory than in the file. The limit counts memory, and it applies even under a
    // key that a project does not use.
    QByteArray text = R"({"classes": [], "padding": [{})";
    text.reserve(BIG + 100);
    while (text.size() < BIG) text += ",{}";
    text += "]}";
    EXPECT_EQ(error_of([&] { load_project_bytes(text); }),
              QString("Could not read project file:\nIt holds more data than a job can (over %1 MB in memory).")
                  .arg(MAX_JSON_DOCUMENT_BYTES / (1024 * 1024)));
}

TEST(ProjectFileHostile, TooManyPortraitsAreRefused) {
    // One portrait is already here and the loop adds MAX_PROJECT_PORTRAITS more, so the list is
    // exactly one over the limit.
    QByteArray text = R"({"classes": [{"items": [{})";
    for (qsizetype i = 0; i < MAX_PROJECT_PORTRAITS; ++i) text += ",{}";
    text += "]}]}";
    EXPECT_EQ(error_of([&] { load_project_bytes(text); }),
              QString("Could not read project file:\nIt lists more than %1 portraits.").arg(MAX_PROJECT_PORTRAITS));
}

TEST(ProjectFileHostile, HugeArraysInPlainFieldsAreDropped) {
    // Each ",0" takes two bytes, giving about 13 million numbers. The array is used twice, once
    // for a plain number and once for a rect, which brings the text to roughly BIG.
    QByteArray numbers = "[0";
    numbers.reserve(BIG / 2 + 100);
    while (numbers.size() < BIG / 2) numbers += ",0";
    numbers += "]";
    const QByteArray text = R"({"settings": {"layout": {"margin_pct": )" + numbers +
                            R"(}}, "classes": [{"name": "3A", "items": [{"rect": )" + numbers + "}]}]}";
    const LoadedProject loaded = load_project_bytes(text);
    // Unlike the two cases above, this file loads: an array where a number belongs leaves the
    // default of 6.0, and a rect without exactly four numbers stays empty.
    EXPECT_EQ(loaded.project.settings.layout.margin_pct, 6.0);
    ASSERT_EQ(loaded.project.classes.size(), 1u);
    EXPECT_EQ(loaded.project.classes[0].items[0].rect, Rect{});
}

}  // namespace
}  // namespace bc
