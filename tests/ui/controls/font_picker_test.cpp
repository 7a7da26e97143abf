// The font list: family order and style order, entries labelled as the
// operator names fonts and drawn in their own face, setFontName's exact,
// partial and new matches, and fontPicked following every change of the text.
#include "ui/controls/font_picker.h"

#include <map>
#include <vector>

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "core/sheets/photoshop_fonts.h"
#include "tests/ui/controls/widget_test.h"

namespace bc {
namespace {

using test::WidgetTest;

// Checks the font list in two layers. The functions that order families, order styles and build
// entries run on made-up names without a widget; FontPicker is then driven against whatever the
// machine's QFontDatabase lists. So that the tests do not depend on particular fonts, expected
// entries are rebuilt with font_entries, and names the tests add themselves are invented ones such
// as "Qq One". Spied fontPicked signals are turned into a list of texts, which lets a test compare
// their order as well as their number.
QStringList emitted(const QSignalSpy& spy) {
    QStringList values;
    for (const QList<QVariant>& args : spy) values << args.at(0).toString();
    return values;
}

QStringList labels(const QComboBox& box) {
    QStringList all;
    for (int i = 0; i < box.count(); ++i) all << box.itemText(i);
    return all;
}

TEST(FontFamilies, PreferredInstalledFamiliesComeFirstInTheirOwnOrder) {
    struct Case {
        QStringList installed, want;
    };
    // Preferred families move to the front in a fixed order; the rest follow in the order they
    // were given, unsorted. In the third row Arial, Georgia and Verdana are pulled forward, while
    // Zed stays ahead of Alpha.
    const std::vector<Case> cases = {
        {{}, {}},
        {{"Zed", "DejaVu Sans"}, {"Zed", "DejaVu Sans"}},
        {{"Zed", "Verdana", "Alpha", "Arial", "Georgia"}, {"Arial", "Georgia", "Verdana", "Zed", "Alpha"}},
        {{"Times New Roman", "Myriad Pro", "Minion Pro", "Montserrat"},
         {"Montserrat", "Myriad Pro", "Minion Pro", "Times New Roman"}},
        // Family names match exactly.
        {{"arial", "Arial Black", "Helvetica"}, {"Helvetica", "arial", "Arial Black"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ordered_font_families(c.installed), c.want) << c.installed.join(", ").toStdString();
}

TEST(FontStyles, RegularAndNormalFirstThenByLowerCaseName) {
    struct Case {
        QStringList styles, want;
    };
    // A family without styles still gets "Regular", so it is not lost from the list. In the third
    // row "Normal" and "REGULAR" both rank first whatever their letter case, and are then ordered
    // between themselves by lower-case name: "normal" before "regular". The rest follow the same
    // way: "black", "bold", "bold italic".
    const std::vector<Case> cases = {
        {{}, {"Regular"}},
        {{"Bold", "Regular", "Italic"}, {"Regular", "Bold", "Italic"}},
        {{"bold Italic", "Bold", "REGULAR", "Normal", "black"}, {"Normal", "REGULAR", "black", "Bold", "bold Italic"}},
        {{"SemiBold", "Book", "ExtraLight", "light"}, {"Book", "ExtraLight", "light", "SemiBold"}},
    };
    for (const Case& c : cases) EXPECT_EQ(sorted_font_styles(c.styles), c.want) << c.styles.join(", ").toStdString();
}

TEST(FontEntries, OneEntryPerFamilyAndStyleLabelledForTheOperator) {
    const std::map<QString, QStringList> database = {
        {"Zed", {"Bold", "Regular"}},
        {"Montserrat", {"SemiBold", "Normal", "Light Italic"}},
        {"Bare", {}},
    };
    const auto styles_of = [&](const QString& family) { return database.at(family); };
    // Montserrat leads as a preferred family, then Zed and Bare keep their given order. A Regular
    // or Normal style is left out of the label but kept in the style field, so "Montserrat" still
    // carries "Normal".
    const std::vector<FontEntry> want = {
        {"Montserrat", "Montserrat", "Normal"},
        {"Montserrat Light Italic", "Montserrat", "Light Italic"},
        {"Montserrat SemiBold", "Montserrat", "SemiBold"},
        {"Zed", "Zed", "Regular"},
        {"Zed Bold", "Zed", "Bold"},
        {"Bare", "Bare", "Regular"},
    };
    EXPECT_EQ(font_entries({"Zed", "Montserrat", "Bare"}, styles_of), want);
}

class FontPickerTest : public WidgetTest {};

TEST_F(FontPickerTest, ListsTheFontDatabaseEachEntryInItsOwnFace) {
    const QString marker = "Zz Not A Font";
    FontPicker picker(marker);  // appended after the database's entries
    // Built from the same database the picker reads, so the test holds on any machine. It checks
    // how entries become list items; their order is covered by the tests above.
    const std::vector<FontEntry> want =
        font_entries(QFontDatabase::families(), [](const QString& family) { return QFontDatabase::styles(family); });
    // With no families the loop below would run zero times and pass without checking an item.
    ASSERT_FALSE(want.empty()) << "the font database lists no family";
    // The extra item is the marker, which counts only because no label holds that text; a match
    // would select an entry instead of adding one.
    ASSERT_EQ(picker.count(), static_cast<int>(want.size()) + 1);
    for (int i = 0; i < static_cast<int>(want.size()); ++i) {
        SCOPED_TRACE(want[i].label.toStdString());
        EXPECT_EQ(picker.itemText(i), want[i].label);
        EXPECT_EQ(picker.itemText(i), display_font_label(want[i].family, want[i].style));
        EXPECT_EQ(picker.itemData(i, FONT_FAMILY_ROLE).toString(), want[i].family);
        EXPECT_EQ(picker.itemData(i, FONT_STYLE_ROLE).toString(), want[i].style);
        const QFont face = picker.itemData(i, Qt::FontRole).value<QFont>();
        EXPECT_EQ(face.family(), want[i].family);
        EXPECT_EQ(face.styleName(), want[i].style);
        EXPECT_EQ(face.pointSize(), 11);
    }
    EXPECT_EQ(picker.itemText(picker.count() - 1), marker);
}

TEST_F(FontPickerTest, IsAnEditableListThatNeverAddsTypedText) {
    FontPicker picker;
    EXPECT_TRUE(picker.isEditable());
    EXPECT_EQ(picker.insertPolicy(), QComboBox::NoInsert);
    EXPECT_EQ(picker.maxVisibleItems(), 24);
    EXPECT_EQ(picker.minimumContentsLength(), 14);
    EXPECT_EQ(picker.sizeAdjustPolicy(), QComboBox::AdjustToMinimumContentsLengthWithIcon);
    EXPECT_EQ(picker.toolTip(),
              "Choose a font and weight (e.g. Montserrat Semibold).\nThe same font must be installed in Photoshop.");
    // Holds whether or not Arial is installed, since a name that no label holds is added as an
    // entry.
    EXPECT_EQ(picker.fontName(), "Arial");

    show(picker);
    const int before = picker.count();
    picker.lineEdit()->setFocus();
    // Selects the current text so that the typed characters replace it instead of joining it.
    QTest::keyClick(picker.lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(picker.lineEdit(), "Qq Typed Face");
    // Return is the moment an editable QComboBox with another insert policy would add the typed
    // text to its list.
    QTest::keyClick(picker.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(picker.count(), before);
    EXPECT_FALSE(labels(picker).contains("Qq Typed Face"));
    EXPECT_EQ(picker.fontName(), "Qq Typed Face");
}

TEST_F(FontPickerTest, EveryKeystrokeIsPicked) {
    FontPicker picker("Qq Start");
    show(picker);
    picker.lineEdit()->setFocus();
    QTest::keyClick(picker.lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QSignalSpy spy(&picker, &FontPicker::fontPicked);
    // Text that begins no entry, so the edit field's inline completion adds
    // nothing between the keystrokes.
    QTest::keyClicks(picker.lineEdit(), "Zx9");
    QTest::keyClick(picker.lineEdit(), Qt::Key_Backspace);
    // Each signal carries the whole text after the key, not the single character, and the
    // Backspace counts as a change like the three letters before it.
    EXPECT_EQ(emitted(spy), (QStringList{"Z", "Zx", "Zx9", "Zx"}));
    EXPECT_EQ(picker.fontName(), "Zx");
}

TEST_F(FontPickerTest, ChoosingAnEntryFromTheListPicksIt) {
    FontPicker picker("Qq One");
    // The constructor appended "Qq One", and this appends "Qq Two" right behind it. Selecting "Qq
    // One" again below leaves exactly one entry for the Down key to step to.
    picker.setFontName("Qq Two");
    show(picker);
    QSignalSpy spy(&picker, &FontPicker::fontPicked);
    // Down arrow in the edit field steps to the next entry.
    picker.setFontName("Qq One");
    // setFontName is itself followed by fontPicked, so its signals are dropped to leave only those
    // of the key press.
    spy.clear();
    picker.lineEdit()->setFocus();
    QTest::keyClick(picker.lineEdit(), Qt::Key_Down);
    EXPECT_EQ(picker.fontName(), "Qq Two");
    EXPECT_EQ(emitted(spy), QStringList{"Qq Two"});
}

TEST_F(FontPickerTest, SetFontNameFindsExactThenPartialMatchesElseAddsTheName) {
    FontPicker picker("Qq Alpha Regularish");
    // findText gives -1 when nothing matches, hence the check below before the index is used as an
    // expected value.
    const int alpha = picker.findText("Qq Alpha Regularish", Qt::MatchExactly | Qt::MatchCaseSensitive);
    ASSERT_GE(alpha, 0);
    // Matching asks whether a label holds the name, not the reverse: "Qq Alpha Regularish" does
    // not hold "Qq Alphabet", so this becomes a new last entry.
    picker.setFontName("Qq Alphabet");  // a second entry holding "qq alpha"
    const int alphabet = picker.count() - 1;
    ASSERT_EQ(picker.itemText(alphabet), "Qq Alphabet");
    // Added directly, because both earlier labels hold "qq alp" and setFontName would select the
    // first of them instead of adding an entry.
    picker.addItem("Qq Alp");  // an exact label after two that hold it
    const int alp = picker.count() - 1;

    struct Case {
        const char* name;
        QString given;
        int want_index;  // -1: a new entry at the end
        QString want_text;
    };
    // All rows share one picker, and the row that adds an entry comes last. "habe" occurs only in
    // "Qq Alphabet", while "qq alpha" occurs in two labels and must pick the earlier one.
    const std::vector<Case> cases = {
        {"label in other letter case", "QQ ALPHABET", alphabet, "QQ ALPHABET"},
        {"label exactly", "Qq Alpha Regularish", alpha, "Qq Alpha Regularish"},
        {"an equal label wins over earlier partial ones", "qq ALP", alp, "qq ALP"},
        {"part of a label: the first that holds it", "qq alpha", alpha, "qq alpha"},
        {"part of the second label only", "habe", alphabet, "habe"},
        {"trimmed", "  qq alphabet  ", alphabet, "qq alphabet"},
        {"no label holds it", "Qq Omega Bold", -1, "Qq Omega Bold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = picker.count();
        QSignalSpy spy(&picker, &FontPicker::fontPicked);
        picker.setFontName(c.given);
        if (c.want_index < 0) {
            EXPECT_EQ(picker.count(), before + 1);
            // Indexes start at 0, so the old count is the index of the appended entry: with 5
            // entries before, the new one is number 5.
            EXPECT_EQ(picker.currentIndex(), before);
            EXPECT_EQ(picker.itemText(before), c.want_text);
        } else {
            EXPECT_EQ(picker.count(), before);
            EXPECT_EQ(picker.currentIndex(), c.want_index);
        }
        // The field shows the name as given, trimmed, not the label it matched: "habe" selects "Qq
        // Alphabet" but stays "habe".
        EXPECT_EQ(picker.lineEdit()->text(), c.want_text);
        EXPECT_EQ(picker.fontName(), c.want_text.trimmed());
        // After construction setFontName is followed by fontPicked too.
        ASSERT_FALSE(spy.isEmpty());
        // Only the last value is fixed. The number of signals is left open, as long as the final
        // one carries the settled text.
        EXPECT_EQ(emitted(spy).last(), c.want_text);
    }
}

TEST_F(FontPickerTest, ABlankNameChangesNothing) {
    FontPicker picker("Qq Kept");
    const int count = picker.count();
    const int index = picker.currentIndex();
    QSignalSpy spy(&picker, &FontPicker::fontPicked);
    // Spaces and tabs count as blank as well; an empty search text would otherwise be held by
    // every label and select the first entry.
    for (const QString blank : {"", "   ", "\t"}) picker.setFontName(blank);
    EXPECT_EQ(picker.count(), count);
    EXPECT_EQ(picker.currentIndex(), index);
    EXPECT_EQ(picker.fontName(), "Qq Kept");
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(FontPickerTest, AnInstalledFontIsFoundByItsLabelInAnyCase) {
    const std::vector<FontEntry> entries =
        font_entries(QFontDatabase::families(), [](const QString& family) { return QFontDatabase::styles(family); });
    ASSERT_FALSE(entries.empty()) << "the font database lists no family";
    const QString label = entries.back().label;
    FontPicker picker(label.toUpper());
    // Two entries can share a label, such as family "Foo Bold" in Regular and family "Foo" in
    // Bold, and the picker takes the earlier one. The search needs no bound: it ends at the last
    // entry at the latest, where the label came from.
    int first = 0;
    while (entries[first].label.compare(label, Qt::CaseInsensitive) != 0) ++first;
    EXPECT_EQ(picker.currentIndex(), first);
    EXPECT_EQ(picker.fontName(), label.toUpper());
    EXPECT_EQ(picker.count(), static_cast<int>(entries.size()));  // nothing appended
}

}  // namespace
}  // namespace bc
