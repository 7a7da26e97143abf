// The Composite page's build through its buttons, as an operator meets it:
// a build that would save nothing, pictures that are missing or cannot be
// read, one class failing while the others are built, "Build this class
// only" beside the school's proof, Stop in the middle and building again,
// the outside-paths question asked once per job, and other runs writing
// into the same output folder meanwhile.
#include <atomic>
#include <deque>
#include <thread>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/base/memory_budget.h"
#include "core/crops/crop_export.h"
#include "core/imaging/image.h"
#include "core/project/project.h"
#include "tests/ui/controls/widget_test.h"
#include "ui/controls/path_row.h"
#include "ui/dialogs/task_progress.h"
#include "ui/pages/layout_page.h"

namespace bc {
namespace {

struct Shown {
    MessageKind kind;
    QString title;
    QString text;
};

class LayoutPageBuildTest : public test::WidgetTest {
protected:
    void SetUp() override {
        test::WidgetTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        project.source = dir.filePath("School");
        add_class("3A", 6);
        add_class("3B", 4);
        page = std::make_unique<LayoutPage>(&project);
        page->set_messenger([this](QWidget*, MessageKind kind, const QString& title, const QString& text) {
            shown.push_back({kind, title, text});
            if (kind != MessageKind::Question) return true;
            if (answers.empty()) return true;
            const bool yes = answers.front();
            answers.pop_front();
            return yes;
        });
        page->resize(1300, 900);
        page->refresh();
        show(*page);
        out = dir.filePath("Out");
        page->output_row->setPath(out);
        const QString bg = project.source.value() + "/bg.jpg";
        save_jpeg(Image::filled(600, 400, {10, 20, 200, 255}, false), bg);
        type_into(page->background_row->field(), bg);
    }
    void add_class(const QString& name, int learners) {
        ClassJob job;
        job.name = name;
        job.folder = project.source.value() + "/" + name;
        QDir().mkpath(job.folder);
        for (int i = 0; i < learners + 1; ++i) {
            CropItem item;
            item.name = i < learners ? QString("Learner %1").arg(i) : QString("Ms Bell");
            item.path = job.folder + "/" + item.name + ".jpg";
            item.role = i < learners ? ROLE_LEARNER : ROLE_STAFF;
            item.img_w = 200;
            item.img_h = 250;
            item.rect = {20, 20, 160, 200};
            item.analysed = true;
            item.manual = true;  // framed by hand: no face to find
            save_jpeg(Image::filled(200, 250, {200, 180, 160, 255}, false), item.path);
            job.items.push_back(item);
        }
        project.classes.push_back(job);
    }
    static void type_into(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    static void tick(QAbstractButton* box, bool on) {
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(std::min(8, box->width() / 2), box->height() / 2));
        ASSERT_EQ(box->isChecked(), on);
    }
    // Presses a build button and waits for the build to end.
    void build(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->build_running(); }, 60000));
    }
    // The progress window of the running build, once it is open.
    TaskProgress* progress() const {
        for (TaskProgress* p : page->findChildren<TaskProgress*>())
            if (p->is_open()) return p;
        return nullptr;
    }
    int count(const QString& folder, const QString& pattern) const {
        return int(QDir(folder).entryList({pattern}, QDir::Files).size());
    }
    int titled(const QString& title) const {
        return int(std::count_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.title == title; }));
    }
    CropItem& item(int cls, int i) { return project.classes[std::size_t(cls)].items[std::size_t(i)]; }
    // Someone (the build) holds the export lock of this class folder.
    static bool held_elsewhere(const QString& class_dir) {
        if (!QFileInfo::exists(crop_lock_path(class_dir))) return false;
        QLockFile probe(crop_lock_path(class_dir));
        if (!probe.tryLock(0)) return true;
        probe.unlock();
        return false;
    }

    QTemporaryDir dir;
    QString out;
    Project project;
    std::unique_ptr<LayoutPage> page;
    std::vector<Shown> shown;
    std::deque<bool> answers;  // questions; Yes when empty
};

// What is ticked under Output is what is written, and the closing message
// names only that; with nothing ticked no build starts.
TEST_F(LayoutPageBuildTest, ABuildThatWouldSaveNothingIsRefusedAndTheMessageNamesWhatWasWritten) {
    struct Case {
        bool psd, jpg;
        const char* formats;  // nullptr: refused
        int jpegs, pdfs;
    };
    const Case cases[] = {{false, false, nullptr, 0, 0}, {false, true, "JPEG", 2, 0}, {true, false, "PDF", 0, 2}};
    QSignalSpy started(page.get(), &LayoutPage::composeStarted);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "psd " << c.psd << " jpg " << c.jpg);
        QDir(out).removeRecursively();
        tick(page->save_psd, c.psd);
        tick(page->save_jpg, c.jpg);
        const auto before = started.count();
        build(page->render_button);
        if (!c.formats) {
            EXPECT_EQ(started.count(), before);
            EXPECT_EQ(shown.back().kind, MessageKind::Warning);
            EXPECT_EQ(shown.back().title, "Nothing to build");
            EXPECT_FALSE(QFileInfo::exists(out + "/Proof.pdf"));
            QTest::mouseClick(page->build_button, Qt::LeftButton);
            EXPECT_FALSE(page->build_running());
            EXPECT_EQ(started.count(), before);
            continue;
        }
        EXPECT_EQ(shown.back().title, "Composites rendered");
        EXPECT_EQ(shown.back().kind, MessageKind::Information);
        EXPECT_TRUE(shown.back().text.startsWith(QString("Rendered 2 of 2 composites as %1 in ").arg(c.formats)))
            << shown.back().text.toStdString();
        EXPECT_EQ(count(out, "*.jpg"), c.jpegs);
        EXPECT_EQ(count(out, "3?.pdf"), c.pdfs);
    }
}

// Build anyway leaves the pictures the check found unreadable or missing out
// of their sheets, builds the rest of each class, and says so.
TEST_F(LayoutPageBuildTest, BuildAnywayLeavesUnreadableAndMissingPicturesOut) {
    // Face-finding could not read this one; this one was deleted afterwards.
    QFile::resize(item(0, 1).path, 0);
    item(0, 1).img_w = item(0, 1).img_h = 0;
    QFile::remove(item(1, 2).path);

    answers = {false};
    build(page->render_button);
    ASSERT_EQ(shown.back().title, "Check the import");
    EXPECT_TRUE(shown.back().text.contains("3A: unreadable file Learner 1.jpg"));
    EXPECT_TRUE(shown.back().text.contains("3B: missing file Learner 2.jpg"));
    EXPECT_TRUE(shown.back().text.contains("Building anyway leaves the missing and unreadable pictures out"));
    EXPECT_FALSE(QDir(out).exists());

    build(page->render_button);  // Yes
    ASSERT_EQ(shown.back().title, "Composites rendered");
    const QString text = shown.back().text;
    EXPECT_TRUE(text.startsWith("Rendered 2 of 2 composites as JPEG and PDF in ")) << text.toStdString();
    EXPECT_TRUE(
        text.contains("Left out of the sheets:\n3A: Learner 1.jpg (cannot be read)\n3B: Learner 2.jpg (missing)"))
        << text.toStdString();
    EXPECT_EQ(count(crop_class_dir(out, "3A"), "*.jpg"), 6);
    EXPECT_EQ(count(crop_class_dir(out, "3B"), "*.jpg"), 4);
    EXPECT_TRUE(QFileInfo(out + "/3A.jpg").isFile());
    EXPECT_TRUE(QFileInfo(out + "/3B.jpg").isFile());
    // The project keeps both portraits as they were.
    EXPECT_TRUE(item(0, 1).included);
    EXPECT_TRUE(item(1, 2).included);
}

// A picture that breaks during the export stops its own class only; a class
// folder renamed after the scan is named by the check, and building anyway
// builds the other class and lists the renamed one under "Not rendered".
TEST_F(LayoutPageBuildTest, EachClassSucceedsOrFailsOnItsOwn) {
    QFile broken(item(0, 2).path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a picture any more");
    broken.close();
    build(page->render_button);
    ASSERT_EQ(shown.back().title, "Composites rendered");
    EXPECT_EQ(shown.back().kind, MessageKind::Warning);
    QString text = shown.back().text;
    EXPECT_TRUE(text.startsWith("Rendered 1 of 2 composites")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n\nNot rendered:\n3A: ")) << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out + "/3A.jpg"));
    EXPECT_TRUE(QFileInfo(out + "/3B.jpg").isFile());
    EXPECT_TRUE(QFileInfo(out + "/Proof.pdf").isFile());
#if !defined(_WIN32) && !defined(__APPLE__)
    // Handed to Photoshop, the message names the class left behind too.
    build(page->build_button);
    EXPECT_EQ(shown.back().title, "Photoshop");
    EXPECT_TRUE(shown.back().text.contains("\n\nNot built:\n3A: ")) << shown.back().text.toStdString();
#endif

    save_jpeg(Image::filled(200, 250, {200, 180, 160, 255}, false), item(0, 2).path);
    ASSERT_TRUE(QDir().rename(project.classes[1].folder, project.classes[1].folder + " (old)"));
    QFile::remove(out + "/3B.jpg");
    build(page->render_button);
    EXPECT_EQ(titled("Check the import"), 1);
    const Shown& asked =
        *std::find_if(shown.begin(), shown.end(), [](const Shown& s) { return s.title == "Check the import"; });
    for (const char* who : {"Learner 0", "Learner 3", "Ms Bell"})
        EXPECT_TRUE(asked.text.contains(QString("3B: missing file %1.jpg").arg(who))) << who;
    ASSERT_EQ(shown.back().title, "Composites rendered");
    text = shown.back().text;
    EXPECT_TRUE(text.startsWith("Rendered 1 of 2 composites")) << text.toStdString();
    EXPECT_TRUE(text.contains("Not rendered:\n3B: every portrait is left out")) << text.toStdString();
    EXPECT_TRUE(QFileInfo(out + "/3A.jpg").isFile());
    EXPECT_FALSE(QFileInfo::exists(out + "/3B.jpg"));
}

// "Build this class only" writes its own proof beside the school's, which
// keeps every page.
TEST_F(LayoutPageBuildTest, BuildingOneClassKeepsTheSchoolsProof) {
#if defined(_WIN32) || defined(__APPLE__)
    GTEST_SKIP() << "On this system the build reaches a real Photoshop.";
#endif
    build(page->render_button);
    ASSERT_EQ(shown.back().title, "Composites rendered");
    QFile proof(out + "/Proof.pdf");
    ASSERT_TRUE(proof.open(QIODevice::ReadOnly));
    const QByteArray school = proof.readAll();
    proof.close();
    EXPECT_EQ(school.count("/Type /Page\n") + school.count("/Type /Page "), 2) << "two pages";

    build(page->build_one_button);
    ASSERT_TRUE(proof.open(QIODevice::ReadOnly));
    EXPECT_EQ(proof.readAll(), school);
    EXPECT_TRUE(QFileInfo(out + "/Proof 3A.pdf").isFile());
}

// Stop in the middle of a build: the crops written stay, nothing else is
// made, and the next build runs to the end.
TEST_F(LayoutPageBuildTest, StopMidRunThenBuildAgain) {
    // Another export holds 3B's folder, so the build waits there, holding
    // 3A's folder already, before it writes any crop.
    const QString folder_3a = crop_class_dir(out, "3A");
    const QString folder_3b = crop_class_dir(out, "3B");
    QDir().mkpath(folder_3b);
    auto held = std::make_unique<QLockFile>(crop_lock_path(folder_3b));
    ASSERT_TRUE(held->tryLock(0));

    QSignalSpy started(page.get(), &LayoutPage::composeStarted);
    QTest::mouseClick(page->render_button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held_elsewhere(folder_3a) && progress(); }, 30000));
    TaskProgress* window = progress();
    ASSERT_NE(window->stop_button(), nullptr);
    QTest::mouseClick(window->stop_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->build_running(); }, 30000));
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(page->status_line->text().startsWith("Build stopped. The crops already written stay in "))
        << page->status_line->text().toStdString();
    EXPECT_EQ(titled("Composites rendered"), 0);
    EXPECT_EQ(count(folder_3a, "*.jpg"), 0);
    EXPECT_FALSE(held_elsewhere(folder_3a)) << "released on Stop";
    EXPECT_EQ(count(folder_3b, "*.jpg"), 0);
    EXPECT_FALSE(QFileInfo::exists(out + "/Proof.pdf"));
    EXPECT_EQ(count(out, "*.jpg"), 0);
    EXPECT_TRUE(page->render_button->isEnabled());
    EXPECT_EQ(progress(), nullptr);

    held.reset();
    build(page->render_button);
    ASSERT_EQ(shown.back().title, "Composites rendered");
    EXPECT_TRUE(shown.back().text.startsWith("Rendered 2 of 2 composites")) << shown.back().text.toStdString();
    EXPECT_EQ(count(folder_3b, "*.jpg"), 5);
}

// A crop replaced by another picture (another child) after the export, by a
// program that does not take the class folder's lock, fails its class with
// the crop named: it is neither rendered nor handed to Photoshop, and the
// other class goes on. The folders stay locked until the build has ended.
TEST_F(LayoutPageBuildTest, ACropReplacedAfterTheExportFailsItsClass) {
    struct Case {
        bool render_here;
        bool both;  // 3B's crops replaced too: nothing is made
        const char* title;
        const char* heading;
        const char* starts;
    };
    const Case cases[] = {
        {true, false, "Composites rendered", "Not rendered", "Rendered 1 of 2 composites"},
        {false, false, "Photoshop", "Not built", ""},
        {true, true, "Composites rendered", "Not rendered", "Rendered 0 of 2 composites"},
        {false, true, "Photoshop", "Not built", "Nothing was handed to Photoshop."},
    };
    const QString folder_3a = crop_class_dir(out, "3A");
    const QString replaced = folder_3a + "/" + crop_stem(2, "Learner 1") + ".jpg";
    const QString replaced_3b = crop_class_dir(out, "3B") + "/" + crop_stem(1, "Learner 0") + ".jpg";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.title << " both " << c.both);
#if defined(_WIN32) || defined(__APPLE__)
        if (!c.render_here) continue;  // on this system the build reaches a real Photoshop
#endif
        QDir(out).removeRecursively();
        bool replaced_once = false;
        const auto replace = QObject::connect(page.get(), &LayoutPage::cropsReady, page.get(), [&] {
            EXPECT_TRUE(held_elsewhere(folder_3a));
            EXPECT_TRUE(held_elsewhere(crop_class_dir(out, "3B")));
            save_jpeg(Image::filled(160, 200, {20, 200, 20, 255}, false), replaced);
            if (c.both) save_jpeg(Image::filled(160, 200, {20, 200, 20, 255}, false), replaced_3b);
            replaced_once = true;
        });
        build(c.render_here ? page->render_button : page->build_button);
        QObject::disconnect(replace);
        ASSERT_TRUE(replaced_once);
        ASSERT_EQ(shown.back().title, c.title);
        const QString text = shown.back().text;
        EXPECT_TRUE(text.contains(QString("\n\n%1:\n3A: the crop “%2” was changed or removed after this run wrote it")
                                      .arg(c.heading, QDir::toNativeSeparators(replaced))))
            << text.toStdString();
        EXPECT_TRUE(text.startsWith(c.starts)) << text.toStdString();
        EXPECT_EQ(text.contains(QString("\n3B: the crop “%1” was changed").arg(QDir::toNativeSeparators(replaced_3b))),
                  c.both)
            << text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out + "/3A.jpg"));
        if (c.render_here) EXPECT_EQ(QFileInfo(out + "/3B.jpg").isFile(), !c.both);
        EXPECT_FALSE(held_elsewhere(folder_3a)) << "released when the build ends";
        EXPECT_FALSE(held_elsewhere(crop_class_dir(out, "3B")));
    }
}

// Another school's export into the same output, with the same file names
// holding other children, started while the build waits for a folder, waits
// until the build has rendered: the composite shows only the build's crops.
TEST_F(LayoutPageBuildTest, AnotherExportIntoTheSameOutputWaitsForTheBuild) {
    const QString folder_3a = crop_class_dir(out, "3A");
    const QString folder_3b = crop_class_dir(out, "3B");
    QDir().mkpath(folder_3b);
    auto held = std::make_unique<QLockFile>(crop_lock_path(folder_3b));
    ASSERT_TRUE(held->tryLock(0));
    QTest::mouseClick(page->render_button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held_elsewhere(folder_3a); }, 30000));

    // The other school's 3A: green portraits under the same names.
    ClassJob other;
    other.name = "3A";
    other.folder = dir.filePath("Other school/3A");
    QDir().mkpath(other.folder);
    for (int i = 0; i < 7; ++i) {
        CropItem it = item(0, i);
        it.path = other.folder + "/" + it.name + ".jpg";
        save_jpeg(Image::filled(200, 250, {20, 200, 20, 255}, false), it.path);
        other.items.push_back(it);
    }
    std::atomic<bool> cancel{false}, other_done{false};
    QString other_error;
    std::thread writer([&] {
        ExportOptions options;
        options.cancel = &cancel;
        try {
            export_crops(other, out, project.settings.crop, options);
        } catch (const std::exception& e) {
            other_error = QString::fromUtf8(e.what());
        }
        other_done = true;
    });
    // Joined below; on a failed assertion before that, stopped and joined here.
    struct Join {
        std::atomic<bool>& cancel;
        std::thread& thread;
        ~Join() {
            if (!thread.joinable()) return;
            cancel = true;
            thread.join();
        }
    } join{cancel, writer};

    bool ready = false;
    QObject::connect(page.get(), &LayoutPage::cropsReady, page.get(), [&] {
        ready = true;
        EXPECT_FALSE(other_done.load()) << "the other export waits while the build reads the crops";
        EXPECT_TRUE(held_elsewhere(folder_3a));
    });
    held.reset();  // 3B is free: the build goes on
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->build_running(); }, 60000));
    EXPECT_TRUE(ready);
    ASSERT_EQ(shown.back().title, "Composites rendered");
    EXPECT_TRUE(shown.back().text.startsWith("Rendered 2 of 2 composites")) << shown.back().text.toStdString();

    // The other export ran once the build had ended: its crops are there now,
    // and none of them is on the build's composite.
    ASSERT_TRUE(QTest::qWaitFor([&] { return other_done.load(); }, 30000));
    writer.join();
    EXPECT_EQ(other_error, QString());
    const QImage crop(folder_3a + "/" + crop_stem(1, "Learner 0") + ".jpg");
    ASSERT_FALSE(crop.isNull());
    EXPECT_GT(qGreen(crop.pixel(crop.width() / 2, crop.height() / 2)), 150);
    const QImage composite(out + "/3A.jpg");
    ASSERT_FALSE(composite.isNull());
    int green = 0;
    for (int y = 0; y < composite.height(); ++y)
        for (int x = 0; x < composite.width(); ++x) {
            const QRgb p = composite.pixel(x, y);
            if (qGreen(p) > 150 && qRed(p) < 100 && qBlue(p) < 100) ++green;
        }
    EXPECT_EQ(green, 0);
}

// The outside-paths question is answered once for this school; another
// school asks again. The build follows the memory budget of the settings.
TEST_F(LayoutPageBuildTest, OutsidePathsAreAskedOncePerJobAndTheMemoryBudgetApplies) {
#if defined(_WIN32) || defined(__APPLE__)
    GTEST_SKIP() << "On this system the build reaches a real Photoshop.";
#endif
    QTemporaryDir elsewhere;
    const QString bg = elsewhere.filePath("shared.jpg");
    save_jpeg(Image::filled(600, 400, {10, 200, 20, 255}, false), bg);
    type_into(page->background_row->field(), bg);
    project.settings.memory_limit_mb = 200;

    answers = {false};
    build(page->build_button);
    EXPECT_EQ(titled("Paths outside this job"), 1);
    EXPECT_FALSE(QDir(out).exists());
    build(page->build_button);  // Yes
    EXPECT_EQ(titled("Paths outside this job"), 2);
    EXPECT_EQ(picture_memory().limit(), std::size_t(200) << 20);
    build(page->build_button);
    EXPECT_EQ(titled("Paths outside this job"), 2);

    project.source = dir.filePath("Another school");
    build(page->build_button);
    EXPECT_EQ(titled("Paths outside this job"), 3);
}

}  // namespace
}  // namespace bc
