// The path row: an edited path emitted once when the edit is finished, the
// chooser asked for a folder or a file and answered by the test (chosen and
// cancelled), and setPath staying silent.
#include "ui/controls/path_row.h"

#include <vector>

#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "tests/ui/controls/widget_test.h"

namespace bc {
namespace {

using test::WidgetTest;

// Answers the chooser with a fixed reply and records the requests.
struct FakeChooser {
    // Handed back unchanged for every request. An initialiser such as FakeChooser{"/chosen/place"}
    // sets this member and leaves the record empty and parent null.
    QString reply;
    std::vector<PathRequest> requests;
    QWidget* parent = nullptr;

    // The returned closure holds this object's address, so the fake must stay in place and alive
    // for as long as the row may call it. Requests made through it are recorded here, not in a
    // copy of the fake.
    PathChooser chooser() {
        return [this](QWidget* p, const PathRequest& request) {
            parent = p;
            requests.push_back(request);
            return reply;
        };
    }
};

class PathRowTest : public WidgetTest {};

TEST_F(PathRowTest, BuildsItsPartsAsDescribed) {
    PathRow row("Pick the source folder");
    EXPECT_EQ(row.mode(), "folder");
    EXPECT_EQ(row.filters(), "Images (*.jpg *.jpeg *.png *.tif *.tiff *.psd)");
    EXPECT_EQ(row.field()->placeholderText(), "Pick the source folder");
    EXPECT_FALSE(row.field()->isReadOnly());
    EXPECT_EQ(row.browse_button()->text(), "Browse\u2026");
    EXPECT_EQ(row.browse_button()->minimumWidth(), 84);
    EXPECT_EQ(row.browse_button()->maximumWidth(), 84);
    EXPECT_EQ(row.layout()->spacing(), 6);
    EXPECT_EQ(row.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    // The field takes the spare width.
    row.resize(500, row.sizeHint().height());
    // The layout places its children once the row is shown, so the geometry checks must come after
    // this.
    show(row);
    EXPECT_EQ(row.field()->geometry().left(), 0);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 before the spacing of
    // 6. At width 500 the button fills 416 to 499 and the field 0 to 409, and 409 + 1 + 6 = 416.
    EXPECT_EQ(row.field()->geometry().right() + 1 + 6, row.browse_button()->geometry().left());
    EXPECT_EQ(row.browse_button()->geometry().right(), 499);
}

TEST_F(PathRowTest, SetPathDoesNotEmit) {
    PathRow row("", "file");
    // The spy is connected before setPath runs, so an emission from that call would be counted.
    QSignalSpy spy(&row, &PathRow::pathChanged);
    row.setPath("/school/logo.png");
    EXPECT_EQ(row.path(), "/school/logo.png");
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(PathRowTest, TypingAPathAndPressingReturnEmitsItOnce) {
    PathRow row("");
    show(row);
    row.field()->setFocus();
    QSignalSpy spy(&row, &PathRow::pathChanged);
    // keyClicks sends a press and a release per character, twelve here, so a row that reported
    // every text change would already have emitted by the next line.
    QTest::keyClicks(row.field(), "/photos/2024");
    EXPECT_EQ(spy.count(), 0);  // nothing while typing
    QTest::keyClick(row.field(), Qt::Key_Return);
    // ASSERT rather than EXPECT, because spy.at(0) on an empty spy would read past its end.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "/photos/2024");
    EXPECT_EQ(row.path(), "/photos/2024");
}

TEST_F(PathRowTest, LeavingTheFieldAfterAnEditEmitsThePath) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // addWidget hands the row and the second field to the window, which deletes them when it
    // leaves scope. The second field is there to give the focus somewhere to go.
    auto* row = new PathRow("");
    auto* other = new QLineEdit;
    layout->addWidget(row);
    layout->addWidget(other);
    show(window);
    row->field()->setFocus();
    QSignalSpy spy(row, &PathRow::pathChanged);
    QTest::keyClicks(row->field(), "/out");
    QTest::mouseClick(other, Qt::LeftButton);
    other->setFocus();  // a click alone does not move focus on every platform
    ASSERT_TRUE(other->hasFocus());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "/out");
}

// Finishing an edit and merely passing through both take the focus out of the field, so the row
// has to tell a changed text from an untouched one.
TEST_F(PathRowTest, FocusLeavingWithoutAnEditEmitsNothing) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* row = new PathRow("");
    auto* other = new QLineEdit;
    layout->addWidget(row);
    layout->addWidget(other);
    show(window);
    QSignalSpy spy(row, &PathRow::pathChanged);

    // A path set by the program, then focus passing through the field.
    row->setPath("/set/by/program");
    row->field()->setFocus();
    other->setFocus();
    EXPECT_EQ(spy.count(), 0);

    // Return, then leaving the field: one report, not two.
    row->field()->setFocus();
    // A plain setFocus() does not select the contents as tabbing in would, so the keys are added
    // after the path already there.
    QTest::keyClicks(row->field(), "/more");
    QTest::keyClick(row->field(), Qt::Key_Return);
    other->setFocus();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "/set/by/program/more");

    // Return again on the same text reports nothing new.
    row->field()->setFocus();
    QTest::keyClick(row->field(), Qt::Key_Return);
    EXPECT_EQ(spy.count(), 1);
}

// Each case runs the whole route: click, request to the chooser, reply stored in the row, one
// emission. The folder case is given the image filters too, yet its request must carry none, and
// "Folder" shows that the mode is compared with regard to case.
TEST_F(PathRowTest, BrowseAsksForAFolderOrAFileByMode) {
    struct Case {
        QString mode, filters;
        bool want_folder;
        QString want_title, want_filter;
    };
    const QString images = DEFAULT_PATH_FILTERS;
    const std::vector<Case> cases = {
        {"folder", images, true, "Choose folder", ""},
        {"file", images, false, "Choose file", images},
        {"file", "Rosters (*.csv *.txt)", false, "Choose file", "Rosters (*.csv *.txt)"},
        {"image", images, false, "Choose file", images},  // any mode but "folder" chooses a file
        {"Folder", images, false, "Choose file", images},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        PathRow row("", c.mode, c.filters);
        FakeChooser fake{"/chosen/place"};
        row.set_chooser(fake.chooser());
        // Set before the spy and the click: this path has to come back as the request's starting
        // place.
        row.setPath("/start/here");
        show(row);
        QSignalSpy spy(&row, &PathRow::pathChanged);

        // The click is delivered synchronously and the fake answers at once, so the results can be
        // checked without running the event loop.
        QTest::mouseClick(row.browse_button(), Qt::LeftButton);

        ASSERT_EQ(fake.requests.size(), 1u);
        const PathRequest& asked = fake.requests.front();
        EXPECT_EQ(fake.parent, &row);
        EXPECT_EQ(asked.folder, c.want_folder);
        EXPECT_EQ(asked.title, c.want_title);
        EXPECT_EQ(asked.start, "/start/here");
        EXPECT_EQ(asked.filter, c.want_filter);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toString(), "/chosen/place");
        EXPECT_EQ(row.path(), "/chosen/place");
    }
}

TEST_F(PathRowTest, ACancelledChooserChangesNothing) {
    for (const QString mode : {"folder", "file"}) {
        SCOPED_TRACE(mode.toStdString());
        PathRow row("", mode);
        FakeChooser fake{""};
        row.set_chooser(fake.chooser());
        row.setPath("/kept");
        show(row);
        QSignalSpy spy(&row, &PathRow::pathChanged);
        QTest::mouseClick(row.browse_button(), Qt::LeftButton);
        // Proves that the button did reach the chooser, so the silence checked below comes from
        // the reply and not from a click that went nowhere.
        EXPECT_EQ(fake.requests.size(), 1u);
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(row.path(), "/kept");
    }
}

}  // namespace
}  // namespace bc
