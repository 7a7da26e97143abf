/*
 * Checks the crop item, class and project types: the values they derive, such as printed names,
 * scales, titles and count phrases, the containers that hold them, and their JSON form. A project
 * holds classes and a class holds crop items, so most tests build a small tree in memory and
 * compare what its methods return. Tables of cases carry the edge values, and person() supplies
 * items named from their paths. The JSON tests write a class with to_json, read it back with
 * _apply, and then read damaged input, where apply_reading_rules must follow _apply. The tests
 * share no state.
 */
#include "core/project/project.h"

#include <cmath>
#include <limits>

#include "core/project/scanner.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

// The name comes from learner_name and the role goes through set_role, so an item built here holds
// "staff" or "learner" and no other spelling. The path is only text; no file is opened.
CropItem person(const QString& path, bool staff = false, bool included = true) {
    CropItem item;
    item.path = path;
    item.name = learner_name(path);
    item.set_role(staff);
    item.included = included;
    return item;
}

TEST(CropItem, PrintedName) {
    struct Case {
        const char* path;
        const char* role;
        const char* name_override;
        const char* expected;
    };
    const Case cases[] = {
        {"/s/3A/Mr_Khumalo.jpg", "staff", "", "Mr_Khumalo"},  // staff: the file stem as written
        {"/s/3A/Mr_Khumalo.jpg", "learner", "", "Mr Khumalo"},
        {"/s/3A/Mr_Khumalo.jpg", " Teacher ", "", "Mr_Khumalo"},
        {"/s/3A/Mr_Khumalo.jpg", "COACH", "", "Mr_Khumalo"},
        {"/s/3A/ms.van.wyk.jpg", "staff", "", "ms.van.wyk"},  // only the last extension goes
        {"/s/3A/Mr_Khumalo.jpg", "staff", "  Mr S. Khumalo ", "Mr S. Khumalo"},
        {"/s/3A/03_jane.jpg", "learner", "Jane-Anne Smith", "Jane-Anne Smith"},
        {"/s/3A/03_jane.jpg", "learner", "   ", "Jane"},  // a blank override does not count
    };
    for (const auto& c : cases) {
        CropItem item;
        item.path = c.path;
        item.name = learner_name(c.path);
        // The role is assigned directly, not through set_role, so raw spellings reach
        // printed_name(). " Teacher " and "COACH" print the stem "Mr_Khumalo" as "staff" does, so
        // the staff test trims, ignores case and knows more words than "staff".
        item.role = c.role;
        item.name_override = c.name_override;
        EXPECT_EQ(item.printed_name(), QString(c.expected)) << c.path << " / " << c.role;
    }
}

TEST(CropItem, SetRoleToLearnerClearsPinsAndOffsets) {
    CropItem item = person("/s/3A/Coach_Dlamini.jpg", true);
    item.team_row = 0;
    item.team_col = 2;
    item.staff_dx = 12.5;
    item.staff_dy = -4.0;
    item.set_role(true);  // staying staff keeps the seat
    EXPECT_EQ(item.role, "staff");
    EXPECT_EQ(item.team_col, 2);
    EXPECT_EQ(item.staff_dx, 12.5);

    // The pins go back to no value rather than to 0, because 0 is a real seat: team_row was 0
    // above. The offsets have no unset state and go back to 0.0.
    item.set_role(false);
    EXPECT_EQ(item.role, "learner");
    EXPECT_FALSE(item.is_staff());
    EXPECT_FALSE(item.team_row.has_value());
    EXPECT_FALSE(item.team_col.has_value());
    EXPECT_EQ(item.staff_dx, 0.0);
    EXPECT_EQ(item.staff_dy, 0.0);
}

TEST(CropItem, FoundAndNeedsAttention) {
    Head detected;
    detected.source = "yunet";
    Head guessed;  // source "none"
    struct Case {
        std::optional<Head> head;
        bool analysed, manual;
        bool found, needs_attention;
    };
    // found() follows the source of the head alone: the last case is found although the item was
    // not analysed. needs_attention() asks for three things at once: analysed, not found and not
    // framed by hand.
    const Case cases[] = {
        {std::nullopt, false, false, false, false},                                       // not analysed yet
        {std::nullopt, true, false, false, true},   {guessed, true, false, false, true},  // the centred guess
        {guessed, true, true, false, false},                                              // framed by hand
        {detected, true, false, true, false},       {detected, false, false, true, false},
    };
    for (const auto& c : cases) {
        CropItem item;
        item.head = c.head;
        item.analysed = c.analysed;
        item.manual = c.manual;
        EXPECT_EQ(item.found(), c.found);
        EXPECT_EQ(item.needs_attention(), c.needs_attention);
    }

    // Both eye values are needed, and a distance of 0.0 counts as none. The steps set one value at
    // a time, then take eye_y away again to show that the distance alone is not enough either.
    Head eyes;
    eyes.eye_y = 410.0;
    EXPECT_FALSE(eyes.has_eyes());
    eyes.eye_dist = 0.0;
    EXPECT_FALSE(eyes.has_eyes());
    eyes.eye_dist = 96.0;
    EXPECT_TRUE(eyes.has_eyes());
    eyes.eye_y.reset();
    EXPECT_FALSE(eyes.has_eyes());
}

TEST(StaffScale, StoredValuesAreClampedAndBadOnesFallBackTo140) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> own;
        double fallback;
        double expected;
    };
    // The item's own value comes first, then the fallback, and the result is held to 50 to 250:
    // 300 gives 250 and 10 gives 50. A value that is not finite gives 140 and does not pass to the
    // next source: an own NaN with a fallback of 90 yields 140, not 90.
    const Case cases[] = {
        {300.0, 140.0, 250.0},         {10.0, 140.0, 50.0},  {std::nullopt, 140.0, 140.0}, {std::nullopt, 90.0, 90.0},
        {std::nullopt, 1000.0, 250.0}, {120.0, 90.0, 120.0}, {nan, 90.0, 140.0},           {std::nullopt, inf, 140.0},
    };
    for (const auto& c : cases) {
        CropItem item;
        item.staff_scale = c.own;
        EXPECT_EQ(item.effective_staff_scale(c.fallback), c.expected) << c.own.value_or(-1) << " " << c.fallback;

        // The same table runs against the class, whose fallback is the layout, so the two methods
        // must keep the same limits and the same answer for bad values.
        ClassJob job;
        job.staff_scale = c.own;
        LayoutSettings layout;
        layout.staff_scale = c.fallback;
        EXPECT_EQ(job.effective_staff_scale(layout), c.expected) << c.own.value_or(-1) << " " << c.fallback;
    }
}

TEST(ClassJob, EffectiveColumnsAndStaffPlace) {
    struct ColumnCase {
        std::optional<int> own;
        int run;
        int expected;
    };
    // An own value of 0 is a setting and beats the run's 6; only a missing value falls through to
    // the run. Negative numbers from either source become 0, so -3 over 6 gives 0 and not 6.
    for (const auto& c : {ColumnCase{std::nullopt, 6, 6}, ColumnCase{std::nullopt, 0, 0}, ColumnCase{4, 6, 4},
                          ColumnCase{0, 6, 0}, ColumnCase{-3, 6, 0}, ColumnCase{std::nullopt, -2, 0}}) {
        ClassJob job;
        job.max_columns = c.own;
        LayoutSettings layout;
        layout.max_columns = c.run;
        EXPECT_EQ(job.effective_max_columns(layout), c.expected) << c.own.value_or(-99) << " " << c.run;
    }

    struct PlaceCase {
        std::optional<QString> own;
        const char* run;
        const char* expected;
    };
    // A blank own place counts as not set and lets the run's place through, but an unknown word
    // does not: "middle" over "below" gives "above", the default. Known words are trimmed and
    // lower-cased first, so " Below " gives "below".
    const PlaceCase places[] = {
        {std::nullopt, "above", "above"}, {std::nullopt, " Below ", "below"},
        {"LEFT", "below", "left"},        {"", "right", "right"},
        {"  ", "below", "below"},         {"middle", "below", "above"},
        {std::nullopt, "", "above"},      {std::nullopt, "sideways", "above"},
    };
    for (const auto& c : places) {
        ClassJob job;
        job.staff_place = c.own;
        LayoutSettings layout;
        layout.staff_place = c.run;
        EXPECT_EQ(job.effective_staff_place(layout), QString(c.expected))
            << c.own.value_or("(none)").toStdString() << " / " << c.run;
    }
}

TEST(ClassJob, DisplayTitle) {
    TextSettings text;
    text.year = "2025";
    ClassJob job;
    job.name = "3A";
    EXPECT_EQ(job.display_title(text), QString::fromUtf8("3A — 2025"));
    // Blank text must not hide the built title. A real override is trimmed and replaces the whole
    // title, so neither the class name nor the year is added to it.
    job.title_override = "   ";
    EXPECT_EQ(job.display_title(text), QString::fromUtf8("3A — 2025"));
    job.title_override = "  Class of 2025 ";
    EXPECT_EQ(job.display_title(text), "Class of 2025");
}

TEST(ClassJob, SheetPhrase) {
    struct Case {
        int learners, staff, excluded;
        bool checked, keep_one;
        const char* images;
        const char* sheet;
    };
    // The phrase for the sheet differs from the image count only when duplicates were checked and
    // keep_one is on. Then 24 learners, 1 teacher and 6 left out read "24 individuals, 1 teacher
    // from 31 images", as 24 + 1 + 6 = 31. The "from" part appears only when something is left
    // out: 1 learner and 2 teachers make 3 images, and it is dropped.
    const Case cases[] = {
        {0, 0, 0, false, false, "0 images", "0 images"},
        {1, 0, 0, false, false, "1 image", "1 image"},
        {20, 1, 6, false, false, "27 images", "27 images"},  // not matched: the image count
        {20, 1, 6, true, false, "27 images", "27 images"},
        {20, 1, 6, false, true, "27 images", "27 images"},
        {1, 0, 0, true, true, "1 image", "1 individual"},
        {24, 0, 0, true, true, "24 images", "24 individuals"},
        {24, 1, 6, true, true, "31 images", "24 individuals, 1 teacher from 31 images"},
        {1, 2, 0, true, true, "3 images", "1 individual, 2 teachers"},
        {1, 1, 1, true, true, "3 images", "1 individual, 1 teacher from 3 images"},
        {0, 1, 0, true, true, "1 image", "0 individuals, 1 teacher"},
        {2, 0, 1, true, true, "3 images", "2 individuals from 3 images"},
    };
    for (const auto& c : cases) {
        ClassJob job;
        for (int i = 0; i < c.learners; ++i) job.items.push_back(person(QString("/c/l%1.jpg").arg(i)));
        for (int i = 0; i < c.staff; ++i) job.items.push_back(person(QString("/c/s%1.jpg").arg(i), true));
        // Left-out items are learners with included off. They stay in the class, so they still
        // count as images but not as individuals.
        for (int i = 0; i < c.excluded; ++i) job.items.push_back(person(QString("/c/x%1.jpg").arg(i), false, false));
        job.duplicates_checked = c.checked;
        job.keep_one = c.keep_one;
        EXPECT_EQ(job.image_count_phrase(), QString(c.images));
        EXPECT_EQ(job.sheet_phrase(), QString(c.sheet));
    }
}

TEST(ClassJob, FromFolderNamesEveryImageInScanOrder) {
    // The names show what learner_name does to a stem: "12 - JOHN_DOE" loses its number, the
    // underscore becomes a space and each word gets one capital, giving "John Doe".
    const ClassFolder folder{
        "Grade 3 3A", "/s/Grade 3/3A", {"/s/Grade 3/3A/03_jane-smith.jpg", "/s/Grade 3/3A/12 - JOHN_DOE.png"}};
    const ClassJob job = ClassJob::from_folder(folder);
    EXPECT_EQ(job.name, "Grade 3 3A");
    EXPECT_EQ(job.folder, "/s/Grade 3/3A");
    ASSERT_EQ(job.items.size(), 2u);
    EXPECT_EQ(job.items[0].path, folder.images[0]);
    EXPECT_EQ(job.items[0].name, "Jane Smith");
    EXPECT_EQ(job.items[1].name, "John Doe");
    // Building a class from a folder only lists and names the images. The frame stays empty and
    // analysed stays false until a later step fills them.
    EXPECT_FALSE(job.items[1].analysed);
    EXPECT_EQ(job.items[1].rect, Rect{});
    EXPECT_EQ(job.image_count_phrase(), "2 images");
}

TEST(Project, SelectedClassesNeedAnIncludedItem) {
    Project p;
    auto add = [&](const char* name, bool selected, std::initializer_list<bool> included) -> ClassJob& {
        // The returned reference is kept while more classes are added. That works only because the
        // container never moves its elements, which ClassesAndItemsKeepTheirAddresses checks; with
        // a std::vector, a and d could dangle.
        ClassJob& job = p.classes.emplace_back();
        job.name = name;
        job.selected = selected;
        int i = 0;
        for (bool inc : included) job.items.push_back(person(QString("/%1/%2.jpg").arg(name).arg(i++), false, inc));
        return job;
    };
    ClassJob& a = add("A", true, {true, true});
    add("B", true, {false, false});  // all excluded
    add("C", false, {true});         // not ticked
    ClassJob& d = add("D", true, {false, true});
    add("E", true, {});  // empty

    // A class must be ticked and hold at least one included item. D passes with one of its two, B
    // fails with none of two, and E has nothing to include.
    QStringList selected;
    for (const ClassJob& job : p.selected_classes()) selected << job.name;
    EXPECT_EQ(selected, (QStringList{"A", "D"}));

    // all_items() walks the selected classes but keeps their left-out items: d.items[0] is
    // excluded and still listed. Comparing pointers shows that the project's own elements come
    // back, not copies. Use included_items() to leave the excluded ones out.
    const std::vector<CropItem*> expected{&a.items[0], &a.items[1], &d.items[0], &d.items[1]};
    EXPECT_EQ(p.all_items().pointers(), expected);
    const Project& cp = p;
    EXPECT_EQ(cp.all_items().pointers(), std::vector<const CropItem*>(expected.begin(), expected.end()));

    QStringList included;
    for (const CropItem& item : d.included_items()) included << item.path;
    EXPECT_EQ(included, QStringList{"/D/1.jpg"});
}

TEST(Project, UsableCropsGateTheNextStep) {
    // A crop is usable when the item was analysed or framed by hand, and both sides of the frame
    // are at least 8. The limit itself passes, 7.9 and 7.99 do not, and a hand-set frame gets no
    // exception from the size rule.
    const struct {
        const char* label;
        bool analysed, manual;
        Rect rect;
        bool usable;
    } cases[] = {
        {"analysed, 8 x 8", true, false, {0, 0, 8, 8}, true},
        {"hand-set, never analysed", false, true, {5, 5, 400, 500}, true},
        {"neither analysed nor hand-set", false, false, {5, 5, 400, 500}, false},
        {"too narrow", true, false, {0, 0, 7.9, 300}, false},
        {"too low", true, true, {0, 0, 300, 7.99}, false},
        {"empty frame", true, false, {}, false},
    };
    for (const auto& c : cases) {
        CropItem item = person("/A/1.jpg");
        item.analysed = c.analysed;
        item.manual = c.manual;
        item.rect = c.rect;
        EXPECT_EQ(_item_has_usable_crop(item), c.usable) << c.label;

        Project project;
        ClassJob& job = project.classes.emplace_back();
        // The first portrait is always usable, so the project's answer hangs on the second: one
        // unusable crop is enough to hold back the whole project.
        job.items.push_back(person("/A/0.jpg"));
        job.items[0].analysed = true;
        job.items[0].rect = {0, 0, 100, 125};
        job.items.push_back(item);
        job.items[1].included = false;  // a left-out portrait counts too
        EXPECT_EQ(_crops_prepared(project), c.usable) << c.label;
    }
    // With no portraits there is no bad crop to find, yet the answer must be false, so the empty
    // project needs a case of its own.
    EXPECT_FALSE(_crops_prepared(Project{})) << "no portraits";
}

TEST(Project, SummaryNamesClassesImagesTeachersAndCropSize) {
    Project project;
    EXPECT_EQ(project_summary(project), QStringLiteral("No photos loaded"));
    ClassJob& job = project.classes.emplace_back();
    job.items.push_back(person("/A/0.jpg"));
    EXPECT_EQ(project_summary(project), QStringLiteral("1 class, 1 image. Each crop is 1120 × 1400 px."));
    job.items.push_back(person("/A/Mr Khumalo.jpg", true));
    job.items.push_back(person("/A/1.jpg"));
    // Only the height is set, and the width in the text follows from it: 1120 × 1400 is 4 to 5, so
    // a height of 1000 gives a width of 800.
    project.settings.crop.out_height = 1000;
    EXPECT_EQ(project_summary(project), QStringLiteral("1 class, 3 images, 1 teacher. Each crop is 800 × 1000 px."));
    // As with sheet_phrase(), both flags are needed before individuals are named. The left-out
    // portrait leaves one learner on the sheets, while the image count stays at 3.
    job.duplicates_checked = true;
    job.keep_one = true;
    job.items[2].included = false;
    EXPECT_EQ(
        project_summary(project),
        QStringLiteral("1 class, 1 individual on the sheets, from 3 images, 1 teacher. Each crop is 800 × 1000 px."));
}

TEST(Project, ClassesAndItemsKeepTheirAddresses) {
    Project p;
    for (int c = 0; c < 3; ++c) {
        ClassJob& job = p.classes.emplace_back();
        job.name = QString("C%1").arg(c);
        for (int i = 0; i < 3; ++i) job.items.push_back(person(QString("/C%1/%2.jpg").arg(c).arg(i)));
    }
    // Both references are taken before the containers change and are used until the end of the
    // test, so a container that moved its elements would leave them dangling.
    ClassJob& kept = p.classes[1];
    CropItem& item = kept.items[1];
    const QString path = item.path;

    // Growth, insertion at the front, removal of neighbours and reordering
    // never move an element.
    for (int i = 0; i < 500; ++i) p.classes.push_back(ClassJob{});
    p.classes.insert(0, ClassJob{});
    p.classes.erase(1);  // the old C0
    // The 501 classes added above have no name and go here. With C0 already erased, C1 and C2
    // remain and C1 stands first.
    p.classes.erase_if([](const ClassJob& j) { return j.name.isEmpty(); });
    for (int i = 0; i < 500; ++i) kept.items.insert(0, CropItem{});
    kept.items.erase(0);
    kept.items.move(kept.items.size() - 1, 0);
    // The paths sort downwards, so the three real items come first and the 499 remaining blank
    // ones follow; item ends up at index 1.
    kept.items.sort([](const CropItem& a, const CropItem& b) { return a.path > b.path; });

    ASSERT_EQ(p.classes.size(), 2u);
    EXPECT_EQ(&p.classes[0], &kept);
    EXPECT_EQ(kept.name, "C1");
    // contains() and index_of() look for the element at this address, not for an equal value. The
    // copy made below holds an equal item, and contains() is false there.
    EXPECT_TRUE(kept.items.contains(&item));
    EXPECT_EQ(item.path, path);
    EXPECT_EQ(&kept.items[*kept.items.index_of(&item)], &item);

    // A copy owns its own elements: equal values, other addresses, and edits
    // on one side never reach the other.
    Project copy = p;
    EXPECT_EQ(copy, p);
    EXPECT_NE(&copy.classes[0], &p.classes[0]);
    EXPECT_FALSE(copy.classes[0].items.contains(&item));
    copy.classes[0].items[0].name = "changed";
    EXPECT_NE(copy, p);
    EXPECT_NE(kept.items[0].name, "changed");

    // take() hands the value back and leaves the others where they were.
    const std::size_t other = *kept.items.index_of(&item) == 0 ? 1 : 0;
    // The value is copied before take(), since the element leaves the list in that call and a
    // reference to it could no longer be used.
    const CropItem expected_taken = kept.items[other];
    const std::size_t before = kept.items.size();
    EXPECT_EQ(kept.items.take(other), expected_taken);
    EXPECT_EQ(kept.items.size(), before - 1);
    EXPECT_TRUE(kept.items.contains(&item));
    EXPECT_EQ(item.path, path);
}

TEST(ProjectFields, ClassesWriteInFileOrderAndReadBack) {
    ClassJob job;
    job.name = QString::fromUtf8("Κλάση Β");
    job.folder = "/s/B";
    job.max_columns = 5;
    job.staff_place = "left";
    CropItem& staff = job.items.push_back(person("/s/B/Mrs_Nel.jpg", true));
    staff.rect = Rect{10.5, 20, 300, 375};
    staff.staff_scale = 160.0;
    staff.team_row = 0;
    staff.team_col = 3;
    staff.analysed = true;
    Head head;
    head.cx = 455.0;
    head.top = -12.0;
    head.width = 220.0;
    head.height = 290.0;
    head.source = "yunet";
    head.score = 0.93;
    head.eye_y = 402.0;
    head.eye_dist = 96.5;
    head.roll = -2.5;
    head.box = Rect{340, 280, 230, 240};
    staff.head = head;
    job.items.push_back(person("/s/B/ann.jpg", false, false));

    // ordered_json keeps keys in the order they were added, where the plain json type would sort
    // them. That is what lets the key lists below check the order in the file.
    const ordered_json j = to_json(job);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"name", "folder", "background", "selected", "title_override", "max_columns",
                                        "staff_place", "staff_scale", "duplicates_checked", "keep_one", "items"}));
    keys.clear();
    const ordered_json& first = j["items"][0];
    for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "img_w", "img_h", "rect", "manual", "included",
                                              "analysed", "role", "staff_scale", "name_override", "extra_shot",
                                              "group_id", "team_row", "team_col", "staff_dx", "staff_dy", "head"}));
    EXPECT_EQ(first["rect"], ordered_json::parse("[10.5, 20.0, 300.0, 375.0]"));
    EXPECT_EQ(first["head"]["box"], ordered_json::parse("[340.0, 280.0, 230.0, 240.0]"));
    // Unset optional values are written as null and their keys are kept, so the list of keys is
    // the same for every item.
    EXPECT_TRUE(j["staff_scale"].is_null());
    EXPECT_TRUE(j["items"][1]["head"].is_null());
    EXPECT_TRUE(j["items"][1]["team_row"].is_null());

    ClassJob back;
    _apply(back, j);
    std::string diff;
    // fields_equal puts what differs into diff, so a failed round trip says more than the plain
    // comparison below.
    EXPECT_TRUE(fields_equal(back, job, &diff)) << diff;
    EXPECT_EQ(back, job);
}

TEST(ProjectFields, StoredValuesAreReadTolerantly) {
    const ordered_json j = ordered_json::parse(R"({
        "name": "3A", "selected": 0, "max_columns": 2.7, "staff_place": " BELOW ", "staff_scale": 400,
        "items": [
            {"path": "/a.jpg", "role": "Coach", "staff_scale": 0, "team_row": "3", "team_col": null,
             "rect": null, "head": {}},
            "not an item",
            {"path": "/b.jpg", "rect": [1, 2, "x", 4], "staff_scale": "big", "img_w": null,
             "head": {"source": "haar-frontal", "eye_y": null, "box": []}},
            {"path": "/c.jpg", "rect": [1, 2, 3, 4], "staff_scale": 10, "head": {"cx": 5}}
        ]})");
    // _apply goes first, as apply_reading_rules gets only the job and works on the values already
    // read into it.
    ClassJob job;
    _apply(job, j);
    apply_reading_rules(job);

    EXPECT_EQ(job.name, "3A");
    EXPECT_FALSE(job.selected);
    // The fraction is cut off, not rounded: 2.7 gives 2.
    EXPECT_EQ(job.max_columns, 2);
    EXPECT_EQ(job.staff_place, QString("below"));
    EXPECT_EQ(job.staff_scale, 250.0);
    // The text entry among the items is dropped without stopping the read, so the entry with
    // /b.jpg moves up to index 1.
    ASSERT_EQ(job.items.size(), 3u);

    const CropItem& a = job.items[0];
    EXPECT_EQ(a.role, "staff");
    // A stored 0 means no own scale and is not raised to the lower limit, while the 10 on the last
    // item is a real value and becomes 50.
    EXPECT_FALSE(a.staff_scale.has_value());
    EXPECT_EQ(a.team_row, 3);
    EXPECT_FALSE(a.team_col.has_value());
    EXPECT_EQ(a.rect, Rect{});
    // An empty object gives no head at all, but a single field is enough to make one: the last
    // item has only cx, and its source keeps the default "none", so the head exists and is not
    // found.
    EXPECT_FALSE(a.head.has_value());

    const CropItem& b = job.items[1];
    EXPECT_EQ(b.role, "learner");
    EXPECT_EQ(b.rect, Rect{});  // a damaged rectangle is not half-read
    EXPECT_FALSE(b.staff_scale.has_value());
    EXPECT_EQ(b.img_w, 0);
    ASSERT_TRUE(b.head.has_value());
    EXPECT_TRUE(b.head->found());
    EXPECT_FALSE(b.head->eye_y.has_value());
    EXPECT_FALSE(b.head->box.has_value());

    const CropItem& c = job.items[2];
    EXPECT_EQ(c.rect, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(c.staff_scale, 50.0);
    ASSERT_TRUE(c.head.has_value());
    EXPECT_EQ(c.head->cx, 5.0);
    EXPECT_EQ(c.head->source, "none");
    EXPECT_FALSE(c.found());

    // Reading is stricter than effective_staff_place(): an unknown "middle" is removed here, so
    // the class follows the run's setting instead of turning to "above". Text that is no number
    // also leaves its value unset, and an empty max_columns does not become 0.
    ClassJob odd;
    _apply(odd, ordered_json::parse(R"({"staff_place": "middle", "staff_scale": "n/a", "max_columns": ""})"));
    apply_reading_rules(odd);
    EXPECT_FALSE(odd.staff_place.has_value());
    EXPECT_FALSE(odd.staff_scale.has_value());
    EXPECT_FALSE(odd.max_columns.has_value());
}

}  // namespace
}  // namespace bc
