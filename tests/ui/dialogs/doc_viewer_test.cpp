// The document viewer: Markdown as the browser shows it (headings, lists,
// links), plain text, titles, the parent's list of open viewers, and what the
// operator is told about a missing, unreadable, binary or huge file.
#include "ui/dialogs/doc_viewer.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextList>

#include "tests/support/test_support.h"
#include "tests/ui/dialogs/dialog_events.h"
#include "ui/theme/theme.h"

namespace bc {
namespace {

// owner_ is a widget, and Qt requires the application object before a widget is built. SetUp runs
// after the members exist and would be too late, so the second base does this work in its
// constructor.
class DocViewerTest : public ::testing::Test, test::WithApplication {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        owner_.resize(900, 700);
        owner_.show();
    }
    // Writes a document into the test's own folder and returns its full path. EXPECT is used
    // because ASSERT cannot appear in a function that returns a value, so after a failed write the
    // test is marked as failed but still runs on with the path.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(test::write_all(path, bytes));
        return path;
    }
    // Viewers closed by a test are disposed of before the next.
    void TearDown() override { test::flush_deletes(); }

    // Declared before owner_ and so destroyed after it: viewers still parented to owner_ are gone
    // before the folder and its files are removed.
    QTemporaryDir dir_;
    QWidget owner_;
};

// Finds the button by its visible text and returns null when there is none, so a change of that
// label breaks the tests that click it.
QPushButton* close_button(const DocViewer& viewer) {
    for (QPushButton* button : viewer.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Close")) return button;
    return nullptr;
}

// Looks the label up by object name, so this depends on the viewer naming it "Hint"; the result is
// null without one.
QLabel* hint_label(const DocViewer& viewer) { return viewer.findChild<QLabel*>(QStringLiteral("Hint")); }

// Every link of the shown document: (text, target, colour).
struct Link {
    QString text, href;
    QColor colour;
};
// Walks every block and, inside it, every fragment, a run of text with one character format. A
// link with mixed formatting, such as one bold word, would therefore appear as several entries.
std::vector<Link> links_of(const QTextDocument& doc) {
    std::vector<Link> links;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                links.push_back({it.fragment().text(), it.fragment().charFormat().anchorHref(),
                                 it.fragment().charFormat().foreground().color()});
    return links;
}

// Holds one sample of each construct the rendering test looks for. That test compares the exact
// headings, list items and link, so an edit here needs a matching edit there.
const QByteArray GUIDE =
    "# Operator guide\n"
    "\n"
    "Start on the **Photos** step.\n"
    "\n"
    "## Finding faces\n"
    "\n"
    "- Pick the source folder\n"
    "- Press *Find faces and crop*\n"
    "- Check the crops\n"
    "\n"
    "1. first\n"
    "2. second\n"
    "\n"
    "See [the website](https://example.com/help) for more.\n";

TEST_F(DocViewerTest, MarkdownIsRenderedWithHeadingsListsAndLinks) {
    const QString path = file(QStringLiteral("OPERATOR.md"), GUIDE);
    // Built on the stack and therefore not closed in this test: closing a viewer also deletes it,
    // which suits only one made with new.
    DocViewer viewer(path);
    ASSERT_TRUE(viewer.load_error().isEmpty()) << viewer.load_error().toStdString();
    EXPECT_TRUE(viewer.is_markdown());

    const QTextDocument& doc = *viewer.browser()->document();
    const QString shown = doc.toPlainText();
    EXPECT_FALSE(shown.contains(QLatin1Char('#'))) << "heading marks are not shown";
    EXPECT_FALSE(shown.contains(QStringLiteral("**"))) << "emphasis marks are not shown";
    EXPECT_FALSE(shown.contains(QStringLiteral("](")));

    std::vector<std::pair<QString, int>> headings;
    std::vector<QString> bullets, numbered;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        // Ordinary paragraphs have heading level 0; "#" and "##" give 1 and 2.
        if (block.blockFormat().headingLevel() > 0)
            headings.emplace_back(block.text(), block.blockFormat().headingLevel());
        // Null for a block outside a list. Items are sorted by the list's number style, so "1.
        // first" lands in numbered and the dashed lines in bullets.
        if (QTextList* list = block.textList()) {
            const bool ordered = list->format().style() == QTextListFormat::ListDecimal;
            (ordered ? numbered : bullets).push_back(block.text());
        }
    }
    const std::vector<std::pair<QString, int>> want_headings = {{QStringLiteral("Operator guide"), 1},
                                                                {QStringLiteral("Finding faces"), 2}};
    EXPECT_EQ(headings, want_headings);
    // The second item is written with asterisks in the source and must come out without them.
    EXPECT_EQ(bullets,
              (std::vector<QString>{QStringLiteral("Pick the source folder"),
                                    QStringLiteral("Press Find faces and crop"), QStringLiteral("Check the crops")}));
    EXPECT_EQ(numbered, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}));

    const std::vector<Link> links = links_of(doc);
    // Stops the test here on a wrong count, since the lines below index the first link.
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].text, QStringLiteral("the website"));
    EXPECT_EQ(links[0].href, QStringLiteral("https://example.com/help"));
    EXPECT_EQ(links[0].colour, theme::ACCENT) << "links take the skin's accent";
    EXPECT_TRUE(viewer.browser()->openExternalLinks()) << "links open in the system's browser";
}

TEST_F(DocViewerTest, TheExtensionDecidesBetweenMarkdownAndPlainText) {
    struct Case {
        const char* name;
        bool markdown;
    };
    // What counts is the part after the last dot, compared whole and without regard to case:
    // "guide.md.txt" is plain, "release.notes.md" is Markdown, and "guide.mdx" does not pass on
    // its first two letters.
    const Case cases[] = {
        {"guide.md", true},      {"GUIDE.MD", true},         {"notes.markdown", true}, {"Notes.MarkDown", true},
        {"notes.txt", false},    {"README", false},          {"guide.md.txt", false},  {"guide.mdx", false},
        {"markdown.txt", false}, {"release.notes.md", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QString::fromLatin1(c.name), "# Title\n\n- one\n");
        EXPECT_EQ(is_markdown_path(path), c.markdown);
        // Made with new because close() below disposes of it. The deletion is deferred, so
        // TearDown carries it out, and the pointer is not used after the close.
        auto* viewer = new DocViewer(path);
        EXPECT_EQ(viewer->is_markdown(), c.markdown);
        const QString shown = viewer->browser()->toPlainText();
        if (c.markdown) {
            // The "#" line is the first block of the document, so a heading level of 1 there shows
            // that the text was parsed as Markdown.
            EXPECT_EQ(viewer->browser()->document()->begin().blockFormat().headingLevel(), 1);
            EXPECT_FALSE(shown.contains(QStringLiteral("# Title")));
        } else {
            EXPECT_EQ(shown, QStringLiteral("# Title\n\n- one\n")) << "shown exactly as written";
        }
        viewer->close();
    }
}

TEST_F(DocViewerTest, PlainTextIsReadAsUtf8) {
    const QString text = QStringLiteral("Zoë Müller — café\n\tIndented <b>not bold</b>\n");
    // The three bytes in front are the UTF-8 byte-order mark. The text behind them has accented
    // letters, a tab and <b> tags, and finding the tags in the shown text proves that they were
    // not taken for HTML.
    const QString with_mark = file(QStringLiteral("names.txt"), "\xEF\xBB\xBF" + text.toUtf8());
    DocViewer viewer(with_mark);
    EXPECT_TRUE(viewer.load_error().isEmpty());
    EXPECT_FALSE(viewer.is_markdown());
    EXPECT_EQ(viewer.browser()->toPlainText(), text) << "the byte-order mark is dropped, the rest kept";
}

TEST_F(DocViewerTest, TheWindowCarriesTheTitleTheFileNameAndAClosingButton) {
    const QString path = file(QStringLiteral("release.notes.md"), "# Notes\n");
    struct Case {
        QString title, want;
    };
    // Without a title the window takes the file name less its last extension, so
    // "release.notes.md" gives "release.notes". The hint label shows the full file name in both
    // cases.
    for (const Case& c : {Case{QString(), QStringLiteral("release.notes")},
                          Case{QStringLiteral("Operator guide"), QStringLiteral("Operator guide")}}) {
        SCOPED_TRACE(c.want.toStdString());
        // A QPointer turns null when its object is deleted, which is how the end of the loop can
        // check the disposal without touching freed memory.
        QPointer<DocViewer> viewer = new DocViewer(path, c.title, &owner_);
        EXPECT_EQ(viewer->windowTitle(), c.want);
        ASSERT_NE(hint_label(*viewer), nullptr);
        EXPECT_EQ(hint_label(*viewer)->text(), QStringLiteral("release.notes.md"));
        EXPECT_EQ(viewer->size(), QSize(780, 640));
        EXPECT_EQ(viewer->minimumSize(), QSize(520, 360));
        EXPECT_FALSE(viewer->isModal());
        QPushButton* close = close_button(*viewer);
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(close->isDefault());

        viewer->show();
        test::click(close);
        // Deferred deletions wait for the event loop, which is not running here, so they are
        // carried out by hand before the pointer is checked.
        test::flush_deletes();
        EXPECT_TRUE(viewer.isNull()) << "Close closes the viewer and disposes of it";
    }
}

TEST_F(DocViewerTest, EachOpeningIsItsOwnViewerAndLeavesTheParentsListWhenClosed) {
    const QString path = file(QStringLiteral("OPERATOR.md"), GUIDE);
    EXPECT_TRUE(open_viewers(&owner_).isEmpty());

    QPointer<DocViewer> first = open_document(&owner_, path, QStringLiteral("Operator guide"));
    QPointer<DocViewer> second = open_document(&owner_, path);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.data(), second.data());
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(first->parentWidget(), &owner_);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Operator guide"));
    EXPECT_EQ(second->windowTitle(), QStringLiteral("OPERATOR"));
    // The list keeps the order of opening, and the same path opened twice gives two entries.
    EXPECT_EQ(open_viewers(&owner_), (QList<DocViewer*>{first.data(), second.data()}));

    test::click(close_button(*first));
    // Checked before any deferred deletion has run: a closed viewer must leave the list at once,
    // even while the object still exists.
    EXPECT_EQ(open_viewers(&owner_), QList<DocViewer*>{second.data()});
    // The key goes to whichever widget has the focus inside the viewer and travels up to the
    // window if nothing there takes it, so Escape must work without the viewer itself having the
    // focus.
    test::press_key(second, Qt::Key_Escape);
    EXPECT_TRUE(open_viewers(&owner_).isEmpty());
    test::flush_deletes();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
}

TEST_F(DocViewerTest, AViewerStillOpenWhenItsParentGoesIsDisposedOfWithIt) {
    const QString path = file(QStringLiteral("OPERATOR.md"), GUIDE);
    // A parent of the test's own, since it is deleted halfway through; owner_ is a member and must
    // not be deleted by hand.
    auto* parent = new QWidget();
    parent->show();
    QPointer<DocViewer> viewer = open_document(parent, path);
    ASSERT_TRUE(viewer);
    // Qt deletes children together with their parent, directly and without a close, so no deferred
    // deletions need flushing before the check.
    delete parent;
    EXPECT_TRUE(viewer.isNull());
}

TEST_F(DocViewerTest, AMissingDocumentIsReportedAndOpensNoViewer) {
    const QString path = dir_.filePath(QStringLiteral("docs/OPERATOR.md"));
    // Must exist before the call. The count is checked right after open_document returns, with no
    // waiting, so the box has to be opened and dismissed while that call is still running.
    test::MessageBoxWatcher boxes;
    DocViewer* viewer = open_document(&owner_, path, QStringLiteral("Operator guide"));
    EXPECT_EQ(viewer, nullptr);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Document not found"));
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Could not find:\n") + path);
    EXPECT_EQ(boxes.seen[0].parent, &owner_);
    EXPECT_TRUE(open_viewers(&owner_).isEmpty());
    // Looks at the actual children as well, so that a viewer created but left out of the list
    // would be noticed.
    EXPECT_TRUE(owner_.findChildren<DocViewer*>().isEmpty());
}

// Files that exist but cannot be shown. The process runs as root in the test
// machines, so file permissions cannot make a file unreadable: a folder
// given as the document stands in for it.
TEST_F(DocViewerTest, ADocumentThatCannotBeReadIsReportedAndTheViewerSaysWhy) {
    // Opening a folder as a file fails, and the system's wording of that error is taken from here.
    // The viewer must report the same text, so the test need not spell out a message that differs
    // between platforms.
    QFile probe(dir_.path());
    ASSERT_FALSE(probe.open(QIODevice::ReadOnly));
    const QString folder_error = probe.errorString();

    QByteArray binary = test::random_bytes(64 * 1024, 7);
    binary.prepend("\xFF\xD8\xFF\xE0", 4);  // a JPEG's first bytes: never UTF-8
    const QString huge = dir_.filePath(QStringLiteral("huge.md"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte past the limit, the smallest size that must be refused. The enclosing braces
        // close the file before a viewer opens it.
        ASSERT_TRUE(f.resize(DOC_MAX_BYTES + 1));  // sparse: nothing written
    }
    struct Case {
        const char* what;
        QString path;
        QString error;
    };
    // In the third case 0xE9 announces a multi-byte character in UTF-8, but a line feed follows
    // where a continuation byte is required, so the decoding must fail. Both a Markdown name and a
    // plain-text name lead to the same message.
    const Case cases[] = {
        {"a folder", dir_.path(), folder_error},
        {"a binary file", file(QStringLiteral("photo.md"), binary), QStringLiteral("The file is not UTF-8 text.")},
        {"text with a stray Latin-1 byte", file(QStringLiteral("notes.txt"), "Caf\xE9\n"),
         QStringLiteral("The file is not UTF-8 text.")},
        {"a file past the size the viewer shows", huge,
         QStringLiteral("The file is larger than the 16 MB this viewer shows.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh watcher for each case, so that seen starts empty and a count of one refers to
        // this document.
        test::MessageBoxWatcher boxes;
        QPointer<DocViewer> viewer = open_document(&owner_, c.path);
        ASSERT_TRUE(viewer) << "the viewer stays open";
        EXPECT_EQ(viewer->load_error(), c.error);
        // The two-argument form of arg() fills both places in one pass, so a percent sign in the
        // path cannot be taken for a placeholder.
        EXPECT_EQ(viewer->browser()->toPlainText(), QStringLiteral("Could not read:\n%1\n\n%2").arg(c.path, c.error));
        // Unlike the missing-file case, the box is waited for after open_document has returned.
        // The wait runs the event loop, which also drives the watcher's timer that dismisses the
        // box.
        ASSERT_TRUE(test::wait_until([&] { return !boxes.seen.empty(); })) << "the operator is told";
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Could not open document"));
        EXPECT_EQ(boxes.seen[0].text, c.error);
        EXPECT_EQ(boxes.seen[0].parent, viewer.data());
        // Dismissing the message must not take the viewer with it, and the pointer is used again
        // on the next line.
        ASSERT_TRUE(viewer);
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_EQ(open_viewers(&owner_), QList<DocViewer*>{viewer.data()});
        viewer->close();
        // Disposes of this viewer before the next case starts, so that each pass begins with no
        // viewer left over from the last.
        test::flush_deletes();
    }
}

TEST_F(DocViewerTest, ATextOfMegabytesIsShownWhole) {
    QByteArray text;
    const QByteArray line = "A line of the long log, with some words in it.\n";
    while (text.size() + line.size() <= 2 * 1024 * 1024) text += line;
    // The ".log" name makes this plain text. A line is 47 bytes, so 44,620 of them fit into the 2
    // MB, far below the size that is refused.
    DocViewer viewer(file(QStringLiteral("long.log"), text));
    EXPECT_TRUE(viewer.load_error().isEmpty());
    // Each line feed ends a block, and the last one opens an empty block behind it, hence the + 1:
    // 44,621 blocks. A viewer that cut the text short would have fewer.
    EXPECT_EQ(viewer.browser()->document()->blockCount(), text.count('\n') + 1);
}

}  // namespace
}  // namespace bc
