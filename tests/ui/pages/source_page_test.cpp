// The Photos page, driven offscreen with real mouse and key events on a small
// school made of the shared test photos: choosing and re-choosing the folder,
// ticking classes, the framing controls (automatic crops re-frame, hand-set
// ones never), rosters, and the runs of "Find faces and crop": good and
// damaged files, a model that cannot be prepared, closing the progress
// window part-way, and a stopped worker released only once it has finished.
#include "ui/pages/source_page.h"

#include <atomic>
#include <memory>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/crops/analysis_engine.h"
#include "core/crops/crop_geometry.h"
#include "core/crops/portrait_analysis.h"
#include "core/faces/detector.h"
#include "core/project/scanner.h"
#include "tests/support/local_http_server.h"
#include "tests/ui/dialogs/dialog_events.h"
#include "tests/ui/workers/worker_fixtures.h"
#include "ui/canvases/framing_guide.h"
#include "ui/controls/path_row.h"
#include "ui/dialogs/task_progress.h"
#include "ui/workers/best_shot_worker.h"
#include "ui/workers/detect_worker.h"
#include "ui/workers/model_workers.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace bc {
namespace {

using test::click;

// Writes the path, the analysed state and the frame as position and size, for example "rect 10,20
// 300x400".
void PrintTo(const CropItem& item, std::ostream* os) {
    *os << item.path.toStdString() << (item.analysed ? " analysed" : " not analysed") << " rect " << item.rect.x << ","
        << item.rect.y << " " << item.rect.w << "x" << item.rect.h;
}
using test::MessageBoxWatcher;
using test::wait_until;

// Answers every question box with Yes and keeps what it asked.
class YesSayer {
public:
    // Polls every 5 ms because a modal box blocks the test's own code while its event loop still
    // serves timers. The title is stored before the click, which may close the box.
    YesSayer() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A box just clicked can still be the active one at the next tick, so it is remembered
            // and passed over. Boxes that offer no Yes are ignored too.
            if (!box || box == last_ || !box->button(QMessageBox::Yes)) return;
            last_ = box;
            asked << box->windowTitle();
            box->button(QMessageBox::Yes)->click();
        });
        timer_.start();
    }
    QStringList asked;

private:
    QTimer timer_;
    // A QPointer becomes null when its box is destroyed, so a later box that happens to get the
    // same address is still answered.
    QPointer<QMessageBox> last_;
};

// Builds a small school, shows a real page on it and records what the page signals. Tests act
// through the page's controls, then compare those records with project_, which the page changes
// directly.
class SourcePageTest : public ::testing::Test, public test::WithApplication {
protected:
    void SetUp() override {
        if (test::test_data_file(QStringLiteral("photos/obama.jpg")).isEmpty() ||
            test::test_data_file(QStringLiteral("models/face_detection_yunet_2023mar.onnx")).isEmpty())
            GTEST_SKIP() << "shared test data not found (set BRINDLECAST_TEST_DATA or place ../shared/testdata)";
        // 3A gets three good photos. 3B gets two, of which coffee.png is no portrait, plus three
        // damaged files: 3 + 5 = 8 images, the number the tests count on.
        root_ = school_.path() + "/School";
        for (const char* photo : {"obama.jpg", "astronaut.png", "biden.jpg"})
            ASSERT_TRUE(test::copy_photo(photo, root_ + "/Grade 3/3A/" + photo));
        for (const char* photo : {"obama2.jpg", "coffee.png"})
            ASSERT_TRUE(test::copy_photo(photo, root_ + "/Grade 3/3B/" + photo));
        damaged_ = test::write_damaged(root_ + "/Grade 3/3B");
    }

    void TearDown() override {
        // The window owns the page, so this ends the page while project_ still exists. Deletions
        // that were only scheduled are then carried out before the next test starts.
        window_.reset();
        test::flush_deletes();
    }

    // The setup every run uses unless a test says otherwise: the detector
    // model prepared from the test data, face matching that cannot prepare.
    RunSetup setup() {
        // With no shipped folder, the detector has to be downloaded from the local server, so
        // ordinary runs go through the preparation step as well. Matching gets a model that cannot
        // be had.
        RunSetup s = default_run_setup();
        server_.set(
            "/yunet.onnx",
            test::HttpResponse{200, test::read_all(test::test_data_file("models/face_detection_yunet_2023mar.onnx"))});
        s.yunet.shipped_dirs = QStringList{};
        s.yunet.urls = {server_.url("/yunet.onnx")};
        s.sface = test::unobtainable(sface_spec(), home_.path() + "/no-sface");
        return s;
    }

    void make_page(const RunSetup& s) {
        window_ = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window_.get());
        // The layout's window owns the page, so page_ is a plain pointer that is valid only until
        // window_ is reset. The signals are connected after construction: what the constructor
        // emits, such as while reopening the last folder, is not counted.
        page_ = new SourcePage(project_, window_.get());
        column->addWidget(page_);
        page_->set_run_setup(s);
        QObject::connect(page_, &SourcePage::statusMessage, [this](const QString& text, bool warn) {
            statuses_.push_back({text, warn});
            // Each status message also takes a snapshot of the progress window as "first
            // label|second label". The second half is empty when the window shows a single job.
            if (page_->task())
                dialog_texts_ << page_->task()->label()->text() + "|" +
                                     (page_->task()->label2() ? page_->task()->label2()->text() : "");
        });
        QObject::connect(page_, &SourcePage::analysisFinished, [this] { ++analysis_finished_; });
        QObject::connect(page_, &SourcePage::cullFinished, [this](int extras, const QString& text) {
            ++cull_finished_;
            cull_extras_ = extras;
            cull_text_ = text;
        });
        QObject::connect(page_, &SourcePage::sourceReplaced, [this] { ++source_replaced_; });
        QObject::connect(page_, &SourcePage::backgroundChanged, [this](const QString& p) { backgrounds_ << p; });
        window_->resize(1200, 820);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void make_page() { make_page(setup()); }

    // Chooses a folder with the source row's "Browse…", the chooser answering.
    void choose_folder(const QString& folder) {
        // Replacing the chooser means no native folder dialog opens. The folder is captured by
        // value, as the row keeps the chooser beyond this call.
        page_->source_row()->set_chooser([folder](QWidget*, const PathRequest&) { return folder; });
        click(page_->source_row()->browse_button());
    }

    void click_tick(int row) { test::click_row_tick(page_->class_list(), row); }

    // Both the whole text and the warning flag must match, so a message shown with the wrong
    // emphasis does not count.
    bool saw_status(const QString& text, bool warn) const {
        for (const auto& [t, w] : statuses_)
            if (t == text && w == warn) return true;
        return false;
    }

    // Presses "Find faces and crop" and waits until both runs have ended.
    void find_faces_and_wait() {
        // An assertion that fails in here returns from this helper only, so the calling test goes
        // on to its own checks. The wait covers both the workers' run and the progress window,
        // with two minutes as the limit.
        ASSERT_TRUE(page_->find_button()->isEnabled());
        QTest::mouseClick(page_->find_button(), Qt::LeftButton);
        ASSERT_TRUE(wait_until([this] { return !page_->busy() && !page_->task(); }, 120000));
    }

    test::ScopedHome home_;
    test::LocalHttpServer server_;  // serves the detector model for its first-time download
    QTemporaryDir school_;
    QString root_;
    QStringList damaged_;
    Project project_;
    std::unique_ptr<QWidget> window_;
    SourcePage* page_ = nullptr;
    std::vector<std::pair<QString, bool>> statuses_;
    QStringList dialog_texts_;
    int analysis_finished_ = 0;
    int cull_finished_ = 0;
    // Starts at -1 so that a reported count of 0 can be told from no report.
    int cull_extras_ = -1;
    QString cull_text_;
    int source_replaced_ = 0;
    QStringList backgrounds_;
};

TEST_F(SourcePageTest, ChoosingAFolderScansItsClassesTickedAndTicksDriveTheSummary) {
    make_page();
    EXPECT_EQ(page_->summary_label()->text(), "Nothing scanned yet");
    EXPECT_FALSE(page_->find_button()->isEnabled());

    choose_folder(root_);
    ASSERT_EQ(project_.classes.size(), 2u);
    EXPECT_EQ(project_.source, root_);
    EXPECT_EQ(project_.settings.last_source, root_);
    EXPECT_EQ(source_replaced_, 1);
    ASSERT_EQ(page_->class_list()->count(), 2);
    EXPECT_EQ(page_->class_list()->item(0)->text(), QString("Grade 3 3A    \u2014  3 images"));
    // Three of the five are the damaged files. Scanning counts them as images like the others; a
    // run is what finds out that they cannot be read.
    EXPECT_EQ(page_->class_list()->item(1)->text(), QString("Grade 3 3B    \u2014  5 images"));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(page_->class_list()->item(i)->checkState(), Qt::Checked);
    EXPECT_EQ(page_->summary_label()->text(), "2 classes, 8 images");
    EXPECT_TRUE(page_->find_button()->isEnabled());

    // Each tick goes straight into the project. Leaving 3B out takes its five images from the
    // summary: 8 - 5 = 3.
    click_tick(1);
    EXPECT_FALSE(project_.classes[1].selected);
    EXPECT_TRUE(project_.classes[0].selected);
    EXPECT_EQ(page_->summary_label()->text(), "1 class, 3 images");

    click(page_->select_none_button());
    EXPECT_FALSE(project_.classes[0].selected);
    EXPECT_EQ(page_->summary_label()->text(), "0 classes, 0 images");
    // With nothing ticked a press only says so.
    QTest::mouseClick(page_->find_button(), Qt::LeftButton);
    EXPECT_EQ(page_->result_label()->text(), "Tick at least one class first.");
    EXPECT_EQ(page_->task(), nullptr);
    EXPECT_TRUE(page_->live_workers().empty());

    click(page_->select_all_button());
    EXPECT_TRUE(project_.classes[0].selected && project_.classes[1].selected);
    EXPECT_EQ(page_->summary_label()->text(), "2 classes, 8 images");

    // Typing the same folder again and pressing Return does nothing.
    QLineEdit* field = page_->source_row()->field();
    field->setFocus();
    field->selectAll();
    // The field is typed over with the folder already open. source_replaced_ staying at 1 shows
    // that no second scan replaced the classes, which would have discarded any work in them.
    QTest::keyClicks(field, root_);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(source_replaced_, 1);
    EXPECT_EQ(project_.classes.size(), 2u);
}

TEST_F(SourcePageTest, AnotherFolderWhileCropsExistAsksFirstAndNoKeepsEverything) {
    make_page();
    choose_folder(root_);
    // One analysed portrait is enough for the page to ask before it changes the folder. The copy
    // taken next lets the test compare the entire project after the refusal.
    project_.classes[0].items[0].analysed = true;
    const Project before = project_;
    {
        // Kept in its own block so that it is gone before YesSayer starts; otherwise two helpers
        // would answer the same box.
        MessageBoxWatcher no;  // Escape: the default answer, No
        choose_folder(root_ + "/Grade 3/3A");
        ASSERT_EQ(no.seen.size(), 1u);
        EXPECT_EQ(no.seen[0].title, "Change school folder?");
        EXPECT_EQ(no.seen[0].text,
                  "Changing the folder clears the faces and crops already found for this job.\n\nContinue?");
        EXPECT_EQ(no.seen[0].icon, QMessageBox::Question);
    }
    // The row had already taken the new path when the question came up, so a No has to put the old
    // one back.
    EXPECT_EQ(page_->source_row()->path(), root_);
    EXPECT_EQ(project_, before);
    EXPECT_EQ(source_replaced_, 1);

    YesSayer yes;
    // After Yes, a folder that does not exist is still taken as the source: the old classes go,
    // the summary says nothing was found, and the change is announced like any other.
    choose_folder(root_ + "/no such folder");
    EXPECT_EQ(yes.asked, QStringList{"Change school folder?"});
    EXPECT_TRUE(project_.classes.empty());
    EXPECT_EQ(project_.source, root_ + "/no such folder");
    EXPECT_EQ(page_->summary_label()->text(), "No images found in that folder");
    EXPECT_FALSE(page_->find_button()->isEnabled());
    EXPECT_EQ(page_->class_list()->count(), 0);
    EXPECT_EQ(source_replaced_, 2);
}

TEST_F(SourcePageTest, StartUpReopensTheLastFolderAndShowsTheStoredCropSettings) {
    // The settings are filled in before the page is made, because the page reads them, and scans
    // the last folder, as it is constructed.
    project_.settings.last_source = root_;
    project_.settings.crop.align_eyes = false;
    project_.settings.crop.out_height = 2000;
    project_.settings.layout.background = root_ + "/bg.jpg";
    make_page();
    EXPECT_EQ(project_.classes.size(), 2u);
    EXPECT_EQ(page_->source_row()->path(), root_);
    EXPECT_EQ(page_->class_list()->item(0)->checkState(), Qt::Checked);
    EXPECT_TRUE(page_->find_button()->isEnabled());
    EXPECT_EQ(page_->height_spin()->value(), 2000);
    EXPECT_FALSE(page_->align_eyes_box()->isChecked());
    // Loading the stored value into the spin box must not write a different one back to the
    // project.
    EXPECT_EQ(project_.settings.crop.out_height, 2000);
    EXPECT_EQ(page_->background_row()->path(), root_ + "/bg.jpg");
    // The width follows from the height and the 4 : 5 aspect: 2000 x 4 / 5 = 1600.
    EXPECT_EQ(page_->size_note()->text(), QString("Each crop is saved at 1600 \u00D7 2000 px."));

    // A page without a window on a project whose folder has moved. The project is declared first
    // so that it outlives the page that refers to it.
    Project gone;
    gone.settings.last_source = root_ + "/moved away";
    SourcePage other(gone);
    EXPECT_EQ(other.summary_label()->text(), "No images found in that folder");
    EXPECT_FALSE(other.find_button()->isEnabled());
}

TEST_F(SourcePageTest, FramingControlsReframeAutomaticCropsButNeverHandSetOnes) {
    make_page();
    choose_folder(root_);
    // Every portrait analysed on a 1000 x 1400 picture, the first framed by
    // hand, the last not analysed at all.
    std::vector<CropItem*> items;
    for (ClassJob& job : project_.classes)
        for (CropItem& item : job.items) items.push_back(&item);
    for (CropItem* item : items) {
        // Stands in for a detector run: the size and a fallback head are enough for compute_crop,
        // so every expected frame can be worked out again from the current settings.
        item->img_w = 1000;
        item->img_h = 1400;
        item->head = fallback_head(1000, 1400);
        item->rect = compute_crop(*item->head, 1000, 1400, project_.settings.crop);
        item->analysed = true;
    }
    // The first portrait's frame belongs to the user, and the last has no head to frame from. Both
    // must come through every control below unchanged.
    items.front()->manual = true;
    items.front()->rect = Rect{10, 20, 300, 400};
    items.back()->analysed = false;
    items.back()->head.reset();
    items.back()->rect = Rect{};
    // Run after each control. The frames expected of the middle portraits come from the settings
    // as they are at that moment, so a page that changed the setting but did not reframe fails
    // here.
    auto expect_framing = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(items.front()->rect, (Rect{10, 20, 300, 400}));
        EXPECT_EQ(items.back()->rect, Rect{});
        // Skips the two special portraits at the ends: with eight items, i runs from 1 to 6.
        // Writing i + 1 < size() avoids subtracting from an unsigned size.
        for (std::size_t i = 1; i + 1 < items.size(); ++i)
            EXPECT_EQ(items[i]->rect, compute_crop(*items[i]->head, 1000, 1400, project_.settings.crop));
    };
    const Rect torso = items[1]->rect;

    // Crop type: "Face crop" is the row above torso.
    QTest::keyClick(page_->crop_type_combo(), Qt::Key_Up);
    EXPECT_EQ(project_.settings.crop.crop_mode, "face");
    EXPECT_TRUE(saw_status("Crop type set to Face crop.", false));
    // expect_framing alone would also pass if nothing had changed, so the frame is first shown to
    // differ from the torso crop.
    EXPECT_NE(items[1]->rect, torso);
    expect_framing("crop type");

    // Aspect 4 : 5 to 1 : 1, four rows down.
    for (int i = 0; i < 4; ++i) QTest::keyClick(page_->aspect_combo(), Qt::Key_Down);
    EXPECT_EQ(project_.settings.crop.aspect_name, "1 : 1  (square)");
    EXPECT_DOUBLE_EQ(project_.settings.crop.aspect, 1.0);
    EXPECT_EQ(page_->size_note()->text(), QString("Each crop is saved at 1400 \u00D7 1400 px."));
    EXPECT_DOUBLE_EQ(items[1]->rect.w, items[1]->rect.h);
    expect_framing("aspect");

    // Dragging the framing guide's box down.
    const Rect before_drag = items[1]->rect;
    FramingGuide* guide = page_->framing_guide();
    const Rect box = guide->crop_box();
    const Rect canvas = guide->canvas();
    // crop_box is relative to the canvas, so the canvas origin is added to reach widget
    // coordinates. The press lands in the middle of the box, which makes the drag move it.
    const QPoint inside(int(canvas.x + box.x + box.w / 2), int(canvas.y + box.y + box.h / 2));
    QTest::mousePress(guide, Qt::LeftButton, {}, inside);
    QTest::mouseMove(guide, inside + QPoint(0, 25));
    QTest::mouseRelease(guide, Qt::LeftButton, {}, inside + QPoint(0, 25));
    EXPECT_NE(items[1]->rect, before_drag);
    expect_framing("framing guide");

    // Eye alignment and height.
    QTest::mouseClick(page_->align_eyes_box(), Qt::LeftButton, {}, QPoint(8, page_->align_eyes_box()->height() / 2));
    EXPECT_FALSE(project_.settings.crop.align_eyes);
    expect_framing("eye alignment");
    QSpinBox* height = page_->height_spin();
    height->setFocus();
    height->selectAll();
    // The value is typed over the selection and takes effect with Return. It is picked to lie less
    // than one step below the upper limit.
    QTest::keyClicks(height, "7950");
    QTest::keyClick(height, Qt::Key_Return);
    EXPECT_EQ(project_.settings.crop.out_height, 7950);
    click(page_->height_up_button());
    // One step is 100, so 7950 + 100 would be 8050, and the limit holds it at 8000. A second press
    // changes nothing, and the step down gives 7900.
    EXPECT_EQ(height->value(), 8000);
    click(page_->height_up_button());
    EXPECT_EQ(height->value(), 8000);
    click(page_->height_down_button());
    EXPECT_EQ(project_.settings.crop.out_height, 7900);
    EXPECT_EQ(page_->size_note()->text(), QString("Each crop is saved at 7900 \u00D7 7900 px."));
    expect_framing("height");
}

TEST_F(SourcePageTest, TheRunBackgroundIsWrittenAndAnnouncedAndOneFromElsewhereOnlyShown) {
    make_page();
    // No such picture is written to disk; the page takes the path as chosen without opening it
    // here.
    page_->background_row()->set_chooser([this](QWidget*, const PathRequest&) { return root_ + "/bg.png"; });
    click(page_->background_row()->browse_button());
    EXPECT_EQ(project_.settings.layout.background, root_ + "/bg.png");
    EXPECT_EQ(backgrounds_, QStringList{root_ + "/bg.png"});
    // Turning the box off announces nothing and turning it on applies the chosen path again. With
    // the one from browsing, that makes two announcements in all.
    click(page_->background_for_all_box());
    EXPECT_FALSE(project_.settings.layout.apply_background_to_all);
    click(page_->background_for_all_box());
    EXPECT_TRUE(project_.settings.layout.apply_background_to_all);
    EXPECT_EQ(backgrounds_.size(), 2);  // turned on with a path: applied again

    // Shows a background that was set elsewhere. The row changes, but neither the stored setting
    // nor the signal count does, so the display can follow without starting another round of
    // applying.
    page_->sync_background(root_ + "/other.png");
    EXPECT_EQ(page_->background_row()->path(), root_ + "/other.png");
    EXPECT_EQ(backgrounds_.size(), 2);
    EXPECT_EQ(project_.settings.layout.background, root_ + "/bg.png");
}

TEST_F(SourcePageTest, ARosterNamesThePortraitsAndListsTheRowsItCouldNotPlace) {
    make_page();
    {
        MessageBoxWatcher boxes;
        click(page_->roster_button());
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, "Load a roster");
        EXPECT_EQ(boxes.seen[0].text, "Choose the school folder and find faces before loading names.");
    }
    choose_folder(root_);
    QString csv = "filename,first,last,preferred\nobama.jpg,Barack,Obama,Barry\n";
    // Twenty-five rows that match no portrait, more than the message will list. Each ends in a
    // comma, which leaves the preferred name empty.
    for (int i = 1; i <= 25; ++i) csv += QString("nobody_%1.jpg,Kid,Number%1,\n").arg(i);
    const QString roster = school_.path() + "/roster.csv";
    const QString blank = school_.path() + "/blank.csv";
    test::write_all(roster, csv.toUtf8());
    test::write_all(blank, "filename,first,last\n");
    QString answer = roster;
    // The answer is captured by reference, so assigning to it below changes what the next press of
    // the button picks.
    page_->set_roster_chooser([&answer](QWidget*) { return answer; });
    MessageBoxWatcher boxes;
    click(page_->roster_button());
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Roster");
    const QStringList lines = boxes.seen[0].text.split('\n');
    // The matched line, an empty line, the heading, twenty names and the closing line: 24 in all.
    // Of the 25 rows without a portrait, 25 - 20 = 5 are left for the closing line.
    ASSERT_EQ(lines.size(), 1 + 1 + 1 + 20 + 1);
    EXPECT_EQ(lines[0], "Matched 1 portrait.");
    EXPECT_EQ(lines[2], "No portrait for:");
    EXPECT_EQ(lines.back(), QString("\u2026 and 5 more"));
    // In 3A, obama.jpg comes third, after astronaut.png and biden.jpg. The preferred name Barry
    // takes the place of the first name in print.
    EXPECT_EQ(project_.classes[0].items[2].printed_name(), "Barry Obama");

    answer = blank;
    click(page_->roster_button());
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[1].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.seen[1].text,
              "That file has no name rows. Use a header such as filename, first, last, preferred, class, teacher.");
    answer = school_.path() + "/missing.zip";
    click(page_->roster_button());
    ASSERT_EQ(boxes.seen.size(), 3u);
    EXPECT_EQ(boxes.seen[2].title, "Load a roster");
    EXPECT_EQ(boxes.seen[2].icon, QMessageBox::Warning);
    // The reason for an unreadable roster may be worded in different ways, so only its presence is
    // checked.
    EXPECT_FALSE(boxes.seen[2].text.isEmpty());
    answer.clear();  // cancelled: nothing at all
    click(page_->roster_button());
    EXPECT_EQ(boxes.seen.size(), 3u);
}

TEST_F(SourcePageTest, ARunOverGoodAndDamagedFilesReportsEveryFailureAndFramesEveryPortrait) {
    make_page();
    choose_folder(root_);
    MessageBoxWatcher boxes;
    find_faces_and_wait();
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().title.toStdString();
    test::flush_deletes();

    // Every portrait has its frame, applied on this thread from the worker's copies.
    int found = 0;
    for (const CropItem& item : project_.all_items()) {
        // This includes the damaged files and the picture without a portrait. They are marked
        // analysed and given a usable frame too; whether a face was found is counted apart.
        EXPECT_TRUE(item.analysed) << item.path.toStdString();
        EXPECT_GE(item.rect.w, 8.0);
        if (item.found()) ++found;
    }
    EXPECT_GE(found, 3);
    EXPECT_EQ(analysis_finished_, 1);
    EXPECT_EQ(cull_finished_, 0);  // matching could not prepare

    // The model was prepared first, then each portrait counted in the dialog
    // and the status bar. No class has two pictures of one learner, so no
    // matching came along.
    EXPECT_TRUE(saw_status(QString("Preparing\u2026"), false));
    EXPECT_FALSE(saw_status(QString("Preparing face matching\u2026"), false));
    EXPECT_TRUE(dialog_texts_.filter("Keeping one image").isEmpty()) << dialog_texts_.join("\n").toStdString();
    int counted = 0;
    for (const auto& [text, warn] : statuses_)
        if (text.startsWith("Analysing ")) ++counted;
    // One message for each portrait, the damaged ones included, so progress reaches the full
    // eight.
    EXPECT_EQ(counted, 8);
    for (const QString& path : damaged_) {
        const QString name = learner_name(path);
        EXPECT_TRUE(saw_status(QString("Analysing %1  (").arg(name), false) ||
                    std::any_of(statuses_.begin(), statuses_.end(),
                                [&](const auto& s) { return s.first.startsWith("Analysing " + name + "  ("); }))
            << name.toStdString();
        // Exactly one snapshot for each damaged file: the progress window names it once and does
        // not come back to it.
        EXPECT_TRUE(dialog_texts_.filter("Finding faces and cropping\n\n" + name).size() == 1) << name.toStdString();
    }

    // The result: counts, the three unreadable files and the first two of them.
    const QString result = page_->result_label()->text();
    EXPECT_EQ(page_->result_label()->objectName(), "Warn");
    // The numbers have to add up. With 4 faces found, the text reads "4 of 8 faces found.  4 need
    // a quick check", and the unreadable files are among those 4.
    EXPECT_TRUE(result.startsWith(QString("%1 of 8 faces found.  %2 need a quick check on the next step.  3 could "
                                          "not be read: ")
                                      .arg(found)
                                      .arg(8 - found)))
        << result.toStdString();
    // Each file named is followed by its reason, so counting ".jpg: " counts the files named.
    // Three failed, but only two are listed.
    EXPECT_EQ(result.count(".jpg: "), 2);
    EXPECT_EQ(statuses_.back(), std::make_pair(QString("%1 of 8 faces found.").arg(found), true));
    // All eight count as cropped, because the unreadable files also received a frame.
    EXPECT_EQ(page_->summary_label()->text(), "2 classes, 8 images, 8 already cropped");
    EXPECT_TRUE(page_->find_button()->isEnabled());
    // A worker may outlive its run for a moment, since it is released only once its thread has
    // ended; hence a wait and not a plain check.
    EXPECT_TRUE(wait_until([this] { return page_->live_workers().empty(); }));
}

TEST_F(SourcePageTest, AModelThatCannotBePreparedEndsTheRunWithTheSetupMessageNeverAHang) {
    test::LocalHttpServer server;
    server.set("/yunet.onnx", test::HttpResponse{404, {}, 600});
    RunSetup s = setup();
    // The model is first made unobtainable and then pointed at the local server, which replies
    // with 404 after a short delay. The failure thus arrives while the run is waiting for it.
    s.yunet = test::unobtainable(ModelSpec{}, home_.path() + "/no-yunet");
    s.yunet.urls = {server.url("/yunet.onnx")};
    make_page(s);
    choose_folder(root_);
    MessageBoxWatcher boxes;
    QTest::mouseClick(page_->find_button(), Qt::LeftButton);
    // Both conditions are needed: the box shows that the failure was reported, and the idle page
    // shows that the run ended afterwards.
    ASSERT_TRUE(wait_until([&] { return !boxes.seen.empty() && !page_->busy(); }, 30000));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Could not prepare");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(
        boxes.seen[0].text.startsWith("Brindlecast could not finish first-time setup.\n\nCheck your internet "
                                      "connection and try again.\n\nCould not download a verified face "
                                      "model."))
        << boxes.seen[0].text.toStdString();
    EXPECT_EQ(page_->result_label()->text(), "Setup could not finish. Try again.");
    EXPECT_EQ(page_->task(), nullptr);
    // The button must be usable again, as the message asks the user to try again.
    EXPECT_TRUE(page_->find_button()->isEnabled());
    EXPECT_EQ(analysis_finished_, 0);
    EXPECT_EQ(cull_finished_, 0);
    for (const CropItem& item : project_.all_items()) EXPECT_FALSE(item.analysed);
}

TEST_F(SourcePageTest, WhenOnlyMatchingCanStartOnlyItsResultIsReleased) {
    // The matcher finds faces with the per-user detector model; the page's
    // own preparation of it fails at once. A second shot of one learner
    // brings matching along with face-finding.
    ASSERT_TRUE(test::write_all(cached_model_path(),
                                test::read_all(test::test_data_file("models/face_detection_yunet_2023mar.onnx"))));
    // The same photo under a numbered name makes two pictures of one learner in 3A, which is what
    // brings matching into the run.
    ASSERT_TRUE(test::copy_photo("obama.jpg", root_ + "/Grade 3/3A/obama 2.jpg"));
    RunSetup s = setup();
    s.yunet = test::unobtainable(ModelSpec{}, home_.path() + "/no-yunet");
    s.sface = test::ready_fake_model(home_.path() + "/sface");
    s.recognizer = test::pixel_recognizer();
    make_page(s);
    choose_folder(root_);
    MessageBoxWatcher boxes;
    find_faces_and_wait();
    EXPECT_TRUE(boxes.seen.empty());
    // The failed half of the run becomes a warning in the status bar, not a box, because the other
    // half still has work to deliver.
    EXPECT_TRUE(saw_status("Cropping could not start. Matching will continue.", true));
    EXPECT_EQ(analysis_finished_, 0);
    ASSERT_EQ(cull_finished_, 1);
    EXPECT_FALSE(cull_text_.isEmpty());
    EXPECT_EQ(statuses_.back().first, cull_text_);
    EXPECT_EQ(page_->result_label()->text(), cull_text_);
    EXPECT_TRUE(project_.classes[0].duplicates_checked);
    EXPECT_TRUE(project_.classes[1].keep_one);
    // Matching finds faces for its own use only. Its result must not mark portraits as analysed,
    // or they would pass for cropped without a frame.
    for (const CropItem& item : project_.all_items()) EXPECT_FALSE(item.analysed);
}

TEST_F(SourcePageTest, AKeepOneRequestAloneOpensAOneBarWindowAndReleasesOnlyTheMatchingResult) {
    ASSERT_TRUE(test::write_all(cached_model_path(),
                                test::read_all(test::test_data_file("models/face_detection_yunet_2023mar.onnx"))));
    RunSetup s = setup();
    s.sface = test::ready_fake_model(home_.path() + "/sface");
    s.recognizer = test::pixel_recognizer();
    make_page(s);
    choose_folder(root_);
    bool paired = false;
    // A second listener on the same signal, which notes whether the progress window ever showed
    // two jobs while the run reported its progress.
    QObject::connect(page_, &SourcePage::statusMessage, [this, &paired] {
        if (page_->task()) paired = paired || page_->task()->has_second_job();
    });
    {
        MessageBoxWatcher boxes;
        click(page_->select_none_button());
        // With nothing ticked, the request is refused with a message before any progress window is
        // made.
        page_->start_best_shot();
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, "Keep one image per individual");
        EXPECT_EQ(boxes.seen[0].text, "Tick at least one class on Photos first.");
        EXPECT_EQ(page_->task(), nullptr);
    }
    click(page_->select_all_button());
    page_->start_best_shot();
    // The progress window is already there when start_best_shot returns, so its shape can be
    // checked without waiting.
    ASSERT_TRUE(page_->task());
    EXPECT_FALSE(page_->task()->has_second_job());
    ASSERT_TRUE(wait_until([this] { return !page_->busy() && !page_->task(); }, 60000));
    EXPECT_FALSE(paired);
    int matching = 0;
    for (const auto& [text, warn] : statuses_)
        if (text.startsWith("Matching ")) ++matching;
    EXPECT_EQ(matching, 8);  // every portrait of the ticked classes, counted
    EXPECT_EQ(cull_finished_, 1);
    EXPECT_EQ(analysis_finished_, 0);
    EXPECT_EQ(statuses_.back().first, cull_text_);
    // obama2.jpg and the damaged files of 3B cannot group; the report says so.
    EXPECT_TRUE(cull_text_.contains("3 could not be read.")) << cull_text_.toStdString();
    EXPECT_TRUE(project_.classes[0].duplicates_checked && project_.classes[1].duplicates_checked);
    for (const CropItem& item : project_.all_items()) EXPECT_FALSE(item.analysed);
}

// Face-finding brings Keep-one along only for a class with two pictures of
// one learner by their names; offline, the window then says plainly that
// face matching is unavailable, with a still bar and no box, and the crops
// are released as usual.
TEST_F(SourcePageTest, KeepOneComesAlongOnlyForRepeatedLearnersAndSaysPlainlyWhenMatchingIsUnavailable) {
    // The name with "(2)" counts as another picture of obama, so this run asks for matching
    // although its model cannot be prepared.
    ASSERT_TRUE(test::copy_photo("obama.jpg", root_ + "/Grade 3/3A/obama (2).jpg"));
    make_page();
    choose_folder(root_);
    bool paired = false;
    int moving_bars = 0;
    QObject::connect(page_, &SourcePage::statusMessage, [&](const QString& text, bool) {
        TaskProgress* task = page_->task();
        if (!task) return;
        paired = paired || task->has_second_job();
        // A QProgressBar whose minimum and maximum are both 0 shows a moving busy bar. Once
        // matching is unavailable, such a bar would suggest that work is still going on.
        if (text.startsWith("Face matching is unavailable") && task->bar2() && task->bar2()->maximum() == 0)
            ++moving_bars;
    });
    MessageBoxWatcher boxes;
    find_faces_and_wait();
    EXPECT_TRUE(paired);
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().title.toStdString();
    EXPECT_EQ(moving_bars, 0);
    EXPECT_EQ(analysis_finished_, 1);
    EXPECT_EQ(cull_finished_, 0);
    ASSERT_FALSE(statuses_.empty());
    EXPECT_TRUE(statuses_.back().second);
    EXPECT_TRUE(statuses_.back().first.contains("Face matching is unavailable: its model could not be prepared"))
        << statuses_.back().first.toStdString();
    // The general failure text belongs to a run that could not go ahead. Here the crops were made,
    // so only the matching message may appear.
    for (const auto& [text, warn] : statuses_) EXPECT_FALSE(text.contains("Could not prepare.")) << text.toStdString();
    for (const CropItem& item : project_.all_items()) EXPECT_TRUE(item.analysed) << item.path.toStdString();
}

// When one run's model cannot be prepared after the other run has already
// finished, the finished run's result is still released.
TEST_F(SourcePageTest, AFinishedRunIsReleasedWhenTheOtherRunsModelFailsAfterIt) {
    ASSERT_TRUE(test::write_all(cached_model_path(),
                                test::read_all(test::test_data_file("models/face_detection_yunet_2023mar.onnx"))));
    ASSERT_TRUE(test::copy_photo("obama.jpg", root_ + "/Grade 3/3A/obama 2.jpg"));
    struct Case {
        const char* what;
        bool matching_fails;  // else face-finding's model fails
    };
    for (const Case& c :
         {Case{"matching fails after face-finding", true}, Case{"face-finding fails after matching", false}}) {
        SCOPED_TRACE(c.what);
        // The page of the previous round has to go before its project is replaced. The counters
        // are cleared as well, so each round starts from nothing.
        window_.reset();
        project_ = Project{};
        statuses_.clear();
        analysis_finished_ = cull_finished_ = 0;
        // The failing model's server holds its answer until it is shut down.
        auto stalled = std::make_unique<test::LocalHttpServer>();
        stalled->set("/model.onnx", test::HttpResponse{404, {}, 600000});
        RunSetup s = setup();
        s.recognizer = test::pixel_recognizer();
        // A reference to whichever model is to fail. The branches below make the other one ready,
        // and the lines after them change only this one.
        ModelSpec& failing = c.matching_fails ? s.sface : s.yunet;
        if (c.matching_fails) {
            s.yunet = test::yunet_from_test_data();
            s.yunet.model_dir = home_.path() + "/yunet";
        } else {
            s.sface = test::ready_fake_model(home_.path() + "/sface");
        }
        // The flag becomes 1 or 0 in the folder's name, so the two rounds do not share a model
        // folder.
        failing = test::unobtainable(failing, home_.path() + "/failing-" + QString::number(c.matching_fails));
        failing.urls = {stalled->url("/model.onnx")};
        // As long as the server's own delay, so the preparation ends when the server is taken down
        // and not by running out of time.
        failing.timeout_ms = 600000;
        make_page(s);
        choose_folder(root_);
        MessageBoxWatcher boxes;
        QTest::mouseClick(page_->find_button(), Qt::LeftButton);
        // The other run ends; then the stalled preparation fails.
        const auto other_running = [this, &c] {
            for (QThread* t : page_->live_workers())
                if (c.matching_fails ? qobject_cast<DetectWorker*>(t) != nullptr
                                     : qobject_cast<BestShotWorker*>(t) != nullptr)
                    return true;
            return false;
        };
        // Both workers must have been seen first. Otherwise "the other run is not running" would
        // already be true before it had started.
        ASSERT_TRUE(wait_until([&] { return page_->live_workers().size() >= 2; }, 30000));
        ASSERT_TRUE(wait_until([&] { return !other_running(); }, 120000));
        // One run is over, but the stalled preparation keeps the page busy, so the finished result
        // is still being held back.
        EXPECT_TRUE(page_->busy());
        // Taking the server down cuts the open connection, which makes the waiting preparation
        // fail.
        stalled.reset();
        ASSERT_TRUE(wait_until([this] { return !page_->busy() && !page_->task(); }, 30000));
        if (c.matching_fails) {
            EXPECT_EQ(analysis_finished_, 1);
            for (const CropItem& item : project_.all_items()) EXPECT_TRUE(item.analysed) << item.path.toStdString();
            EXPECT_TRUE(boxes.seen.empty());
        } else {
            EXPECT_EQ(cull_finished_, 1);
            EXPECT_TRUE(project_.classes[0].duplicates_checked);
            // Failed face-finding gets its box here because matching is already over, so nothing
            // is left running that could continue.
            ASSERT_EQ(boxes.seen.size(), 1u);
            EXPECT_EQ(boxes.seen[0].title, "Could not prepare");
        }
        EXPECT_TRUE(page_->find_button()->isEnabled());
    }
}

// A model download stops as soon as its run does: Escape on the progress
// window, or the page closing with the program, ends the worker's thread
// though the server never answers.
TEST_F(SourcePageTest, AModelDownloadStopsWithItsRun) {
    for (const bool close_page : {false, true}) {
        SCOPED_TRACE(close_page ? "page closed" : "Escape");
        test::LocalHttpServer stalled;
        stalled.set("/yunet.onnx", test::HttpResponse{200, {}, 600000});
        RunSetup s = setup();
        s.yunet = test::unobtainable(ModelSpec{}, home_.path() + "/stalled-yunet");
        s.yunet.urls = {stalled.url("/yunet.onnx")};
        // Neither side gives up by itself within ten minutes, so only stopping the run can end the
        // download inside this test's limits.
        s.yunet.timeout_ms = 600000;
        window_.reset();
        project_ = Project{};
        make_page(s);
        choose_folder(root_);
        QTest::mouseClick(page_->find_button(), Qt::LeftButton);
        QPointer<DownloadWorker> download;
        ASSERT_TRUE(wait_until([&] {
            for (QThread* t : page_->live_workers())
                if (auto* d = qobject_cast<DownloadWorker*>(t)) download = d;
            // Waits until the request has reached the server, so that the stop falls in the middle
            // of a download and not before it.
            return !download.isNull() && stalled.hits("/yunet.onnx") == 1;
        }));
        if (close_page) {
            // The worker must be gone when this returns, with no further events handled: the
            // page's destructor does the waiting.
            window_.reset();  // waits for its workers
            EXPECT_TRUE(download.isNull());
            continue;
        }
        ASSERT_TRUE(page_->task());
        test::press_key(page_->task(), Qt::Key_Escape);
        // The page is free again as soon as Escape is pressed, while the download thread may still
        // be ending. Its end is awaited separately below.
        EXPECT_FALSE(page_->busy());
        EXPECT_TRUE(saw_status("Stopped before finding faces.", true));
        ASSERT_TRUE(wait_until([&] { return download.isNull() && page_->live_workers().empty(); }, 30000));
        for (const CropItem& item : project_.all_items()) EXPECT_FALSE(item.analysed);
    }
}

// A school of one class with the same portrait forty times, analysed on one
// worker so the run lasts long enough to be stopped part-way.
class StoppedRunTest : public SourcePageTest {
protected:
    void SetUp() override {
        SourcePageTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked before
        // going on without test data.
        if (IsSkipped()) return;
        root_ = school_.path() + "/Forty";
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(test::copy_photo("obama.jpg", root_ + QString("/3C/%1_child.jpg").arg(i, 2, 10, QChar('0'))));
        // One detection thread spreads forty pictures over enough time to press Escape. The names
        // run from 00_child to 39_child, so the first item is the first one listed.
        RunSetup s = setup();
        s.detect_threads = 1;
        make_page(s);
        choose_folder(root_);
        // The portraits as scanned, before any run, against which every later state is measured.
        before_ = project_.classes[0].items;
    }

    // Waits for the first portrait, then closes the progress window with
    // Escape, as the operator would.
    QPointer<DetectWorker> start_and_close() {
        QTest::mouseClick(page_->find_button(), Qt::LeftButton);
        // Expectations are used and not assertions because this function returns a value, and
        // googletest's fatal assertions work only in functions returning void.
        EXPECT_TRUE(wait_until([this] { return project_.classes[0].items[0].analysed; }, 30000));
        QPointer<DetectWorker> worker;
        for (QThread* t : page_->live_workers())
            if (auto* d = qobject_cast<DetectWorker*>(t)) worker = d;
        EXPECT_TRUE(worker);
        if (worker) {
            // The direct connection sets the flag in the worker's own thread the moment it
            // finishes; a queued call could come too late or not at all. This is why finished_ is
            // atomic.
            QObject::connect(
                worker, &QThread::finished, worker, [this] { finished_ = true; }, Qt::DirectConnection);
            // Copies the flag at the moment of deletion. A worker destroyed while its thread was
            // still running would leave false here.
            QObject::connect(worker, &QObject::destroyed, [this] { deleted_after_finish_ = finished_.load(); });
        }
        EXPECT_TRUE(page_->task());
        if (page_->task()) test::press_key(page_->task(), Qt::Key_Escape);
        return worker;
    }

    // Every portrait is untouched or carries the whole analysis.
    // The first portrait, analysed before the window closed, is the
    // reference: all forty are the same picture.
    void expect_analysed_or_untouched(int* analysed) const {
        *analysed = 0;
        const AnalysedFrame analysed_ = analysed_frame(project_.classes[0].items[0]);
        ASSERT_TRUE(analysed_.analysed);
        ASSERT_TRUE(analysed_.head && analysed_.head->found());
        for (std::size_t i = 0; i < before_.size(); ++i) {
            const CropItem& item = project_.classes[0].items[i];
            // Equal to the scan means untouched. Anything else must equal the scan with the whole
            // reference frame applied, so a portrait that received only part of its analysis
            // fails.
            if (item == before_[i]) continue;
            ++*analysed;
            CropItem want = before_[i];
            take_frame(want, analysed_);
            EXPECT_EQ(item, want) << item.path.toStdString();
        }
    }

    StableList<CropItem> before_;
    std::atomic<bool> finished_{false};
    bool deleted_after_finish_ = false;
};

TEST_F(StoppedRunTest, ClosingTheWindowStopsTheRunAndLeavesEachPortraitAnalysedOrUntouched) {
    const QPointer<DetectWorker> worker = start_and_close();
    ASSERT_TRUE(worker);
    // The page is free at once; the stopped worker is still there.
    EXPECT_FALSE(page_->busy());
    EXPECT_EQ(page_->task(), nullptr);
    EXPECT_TRUE(page_->find_button()->isEnabled());
    // A stopped run also announces its end, since the portraits analysed so far are kept.
    EXPECT_EQ(analysis_finished_, 1);
    EXPECT_TRUE(page_->result_label()->text().startsWith("Stopped after "))
        << page_->result_label()->text().toStdString();
    EXPECT_EQ(page_->result_label()->objectName(), "Warn");
    // Taken at the moment of closing. The worker may still complete a portrait afterwards, and
    // comparing with this copy shows that such late results are dropped.
    const StableList<CropItem> at_close = project_.classes[0].items;

    // It stops promptly and is released only after its thread has finished;
    // what it still analysed after the close is not applied.
    ASSERT_TRUE(wait_until([&] { return worker.isNull(); }, 20000));
    EXPECT_TRUE(deleted_after_finish_);
    EXPECT_TRUE(page_->live_workers().empty());
    EXPECT_EQ(project_.classes[0].items, at_close);
    int analysed = 0;
    expect_analysed_or_untouched(&analysed);
    // At least one, because the run was stopped only after the first portrait was done; fewer than
    // forty, because it was cut short.
    EXPECT_GE(analysed, 1);
    EXPECT_LT(analysed, 40);
    EXPECT_TRUE(page_->result_label()->text().startsWith(QString("Stopped after %1 of 40 portraits").arg(analysed)))
        << page_->result_label()->text().toStdString();
}

TEST_F(StoppedRunTest, ANewRunSupersedesAStoppedWorkerThatIsReleasedOnlyOnceFinished) {
    const QPointer<DetectWorker> first = start_and_close();
    ASSERT_TRUE(first);
    // A new run at once, while the stopped worker may still be finishing.
    QTest::mouseClick(page_->find_button(), Qt::LeftButton);
    // The new run starts while the old worker may still exist, so the page must tell the two apart
    // and take results from the new one only.
    EXPECT_TRUE(page_->busy());
    ASSERT_TRUE(wait_until([this] { return !page_->busy(); }, 120000));
    ASSERT_TRUE(wait_until([&] { return page_->live_workers().empty(); }, 20000));
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(deleted_after_finish_);
    // One end for the stopped run and one for the full run. A late signal from the old worker
    // would make it three.
    EXPECT_EQ(analysis_finished_, 2);
    int analysed = 0;
    expect_analysed_or_untouched(&analysed);
    EXPECT_EQ(analysed, 40);
    // The sentence has 21 characters, so taking 22 also requires that nothing follows it.
    EXPECT_EQ(page_->result_label()->text().left(22), "40 of 40 faces found.");
}

TEST_F(StoppedRunTest, APageClosedMidRunStopsItsWorkerAndWaitsForItBeforeGoing) {
    QTest::mouseClick(page_->find_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([this] { return project_.classes[0].items[0].analysed; }, 30000));
    QPointer<DetectWorker> worker;
    for (QThread* t : page_->live_workers())
        if (auto* d = qobject_cast<DetectWorker*>(t)) worker = d;
    ASSERT_TRUE(worker);
    DetectWorker* raw = worker.data();
    bool cancelled = false;
    // The report is read here, as the thread finishes, because the worker no longer exists once
    // the page is gone. The local flag is looked at only after the reset has waited for that
    // thread.
    QObject::connect(
        worker, &QThread::finished, worker,
        [this, raw, &cancelled] {
            cancelled = raw->report().cancelled;
            finished_ = true;
        },
        Qt::DirectConnection);
    QObject::connect(worker, &QObject::destroyed, [this] { deleted_after_finish_ = finished_.load(); });
    window_.reset();  // the page with it
    // Checked without handling events in between, so the worker must have been deleted by the
    // page's own destruction.
    EXPECT_TRUE(worker.isNull());
    EXPECT_TRUE(deleted_after_finish_);
    EXPECT_TRUE(cancelled);  // stopped, not run to the end
    int analysed = 0;
    // project_ outlives the page, so its portraits can still be checked for a half-applied
    // analysis.
    expect_analysed_or_untouched(&analysed);
    EXPECT_LT(analysed, 40);
}

}  // namespace
}  // namespace bc
