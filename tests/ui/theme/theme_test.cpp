// The bench skin: published values before and after it goes on, when the
// style sheet is installed again, the font registry and its fallback, the
// rules of the style sheet and what they do to widgets, and the runtime
// copies of the style sheet's images.
#include "ui/theme/theme.h"

#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

#include "core/base/user_folder.h"
#include "core/project/project.h"
#include "tests/support/test_support.h"
#include "ui/main_window.h"

namespace bc {
namespace {

// The application object is made on the first call and kept for the life of the process, since Qt
// allows only one at a time. argc and argv are static because QApplication holds on to both after
// its constructor returns, so locals would leave it with dangling references.
QApplication* application() {
    static int argc = 1;
    static char name[] = "theme_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Every published value, so a whole set can be compared at once.
struct Published {
    QString shell, name;
    QColor base, panel, header, canvas, well, line, text, text_dim, accent, accent_hover, selection, primary, warn,
        good;
    QString ui_family, display_family;
    // Compares member by member. Two invalid colours count as equal, which is how an unset primary
    // matches QColor() in the expected values.
    bool operator==(const Published&) const = default;
};

// Returns copies, so a snapshot keeps its values when a later call changes the published ones. The
// initialiser is positional and most members share a type, so swapping two colours here would
// still compile; keep this list, the member order and both expected tables in step.
Published published() {
    using namespace theme;
    return {SHELL,    NAME,   BASE,         PANEL,     HEADER,  CANVAS, WELL, LINE,      TEXT,
            TEXT_DIM, ACCENT, ACCENT_HOVER, SELECTION, PRIMARY, WARN,   GOOD, UI_FAMILY, DISPLAY_FAMILY};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Published. It prints a selection of the members: when two sides of a failure look alike, the
// difference is in one left out, such as panel or good. An invalid colour would print its name as
// #000000, hence the word none.
void PrintTo(const Published& p, std::ostream* os) {
    *os << p.shell.toStdString() << "/" << p.name.toStdString() << " base " << p.base.name().toStdString() << " text "
        << p.text.name().toStdString() << " accent " << p.accent.name().toStdString() << " primary "
        << (p.primary.isValid() ? p.primary.name().toStdString() : "none") << " family " << p.ui_family.toStdString()
        << "/" << p.display_family.toStdString();
}

// Taken as the program starts, before any test installs anything.
const Published AT_START = published();

// An invalid primary means that none is set before a skin goes on. The name is still dark here
// although the shell already reads bench; the first apply_shell call changes the name to bench.
const Published BEFORE_INSTALL = {
    "bench",           "dark",
    QColor("#323232"), QColor("#383838"),
    QColor("#2c2c2c"), QColor("#1e1e1e"),
    QColor("#1e1e1e"), QColor("#232323"),
    QColor("#cfcfcf"), QColor("#8f8f8f"),
    QColor("#1473e6"), QColor("#0d66d0"),
    QColor("#2f6fb5"), QColor(),
    QColor("#e8a33d"), QColor("#4caf7d"),
    "Segoe UI",        "Segoe UI",
};

// An empty result means the build made no font, and callers use it as their signal to skip or to
// stop early.
QString real_font_file() {
    const QString path = QStringLiteral(BRINDLECAST_RESOURCE_DIR "/fonts/HostGrotesk-Variable.ttf");
    return QFileInfo(path).isFile() ? path : QString();
}

// This is a macro and not a function because GTEST_SKIP returns from the function it is expanded
// in. Inside a helper it would leave only the helper, and the test would carry on without its
// font. The do/while wrapper makes it a single statement, so it also works under an if without
// braces.
#define REQUIRE_BUILT_FONT()                                                                      \
    do {                                                                                          \
        if (real_font_file().isEmpty())                                                           \
            GTEST_SKIP() << "HostGrotesk-Variable.ttf was not made by this build (npm, woff2 or " \
                            "fontTools missing); the fallback family is tested on its own";       \
    } while (0)

class Theme : public ::testing::Test {
protected:
    // The application has to come first, since qApp is null until one exists. The sheet is cleared
    // as well as the theme's own state because it lives in the application, which all the tests
    // share.
    void SetUp() override {
        application();
        qApp->setStyleSheet(QString());
        // Fonts and images come from an empty folder unless a test fills it.
        theme::_reset_for_test(resources_.path());
    }
    // Runs while the temporary folder still exists, because GoogleTest destroys the fixture's
    // members after this. The theme is therefore off that folder before it is deleted, and the
    // next test inherits no sheet.
    void TearDown() override {
        qApp->setStyleSheet(QString());
        theme::_reset_for_test();
    }

    QString runtime(const QString& name) const { return larkspan_path(QStringLiteral("runtime/") + name); }

    test::ScopedHome home_;
    // GoogleTest builds a new fixture for each test, so each one starts with a new, empty folder,
    // which is deleted with its contents when the fixture goes.
    QTemporaryDir resources_;
};

// --- published values -------------------------------------------------------

TEST_F(Theme, PublishedValuesBeforeAndAfterTheSkinGoesOn) {
    EXPECT_EQ(AT_START, BEFORE_INSTALL);
    EXPECT_EQ(published(), BEFORE_INSTALL);  // the test seam puts the same values back

    theme::apply_shell(*qApp);
    // Both families stay at Segoe UI because the fixture's resource folder holds no font file;
    // with the built font they become Host Grotesk. The warning colour and the accent are the same
    // value in this skin.
    const Published bench = {
        "bench",           "bench",           QColor("#2A3342"), QColor("#1C2430"), QColor("#1C2430"),
        QColor("#121418"), QColor("#121418"), QColor("#3A4658"), QColor("#EDE8DF"), QColor("#9AABBE"),
        QColor("#E0A15A"), QColor("#C8883F"), QColor("#3D5270"), QColor("#334155"), QColor("#E0A15A"),
        QColor("#8FB39A"), "Segoe UI",        "Segoe UI",
    };
    EXPECT_EQ(published(), bench);

    // Later calls set the same values again, whatever skin or brightness they name.
    theme::apply_shell(*qApp, QStringLiteral("studio"), QStringLiteral("light"));
    EXPECT_EQ(published(), bench);
}

// --- when the sheet is installed ---------------------------------------------

// Whether the call built and installed the sheet: every build copies the
// style sheet's images into the runtime folder, so a removed copy comes back
// only when the sheet was built again.
TEST_F(Theme, BrightnessDecidesWhenTheSheetGoesOnAgain) {
    // The bytes need not be a real image, as the test only asks whether the copy exists. Without a
    // source nothing would be copied, and removing the copy below would fail.
    ASSERT_TRUE(test::write_all(resources_.filePath("check.png"), "check"));
    struct Case {
        const char* what;
        QString first;
        QString second;
        bool force;
        bool clear_sheet;
        QString brightness;  // of the signature after both calls
        bool installs_again;
    };
    // Brightness is trimmed and lower-cased before it is compared, so " Medium " and "medium" are
    // one value and the second call installs nothing. Null, empty and blank text all become dark.
    // The last two rows keep the brightness at dark, so the force flag or the cleared sheet is the
    // only cause left for a new install.
    const Case cases[] = {
        {"medium with spaces, then medium", " Medium ", "medium", false, false, "medium", false},
        {"empty brightness is dark", "", "dark", false, false, "dark", false},
        {"absent brightness is dark", QString(), "  ", false, false, "dark", false},
        {"dark to light", "dark", "light", false, false, "light", true},
        {"forced", "dark", "dark", true, false, "dark", true},
        {"the application's sheet was cleared", "dark", "dark", false, true, "dark", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has to start with nothing installed. Otherwise the signature left by the case
        // before would still be there, and the first call might take the sheet as already in
        // place.
        theme::_reset_for_test(resources_.path());
        qApp->setStyleSheet(QString());
        EXPECT_FALSE(theme::style_signature().has_value());

        theme::apply_shell(*qApp, QStringLiteral("bench"), c.first);
        const QString sheet = qApp->styleSheet();
        ASSERT_FALSE(sheet.isEmpty());
        // Removing the copy also proves that the first call made it. From here on, its return can
        // only come from the second call.
        ASSERT_TRUE(QFile::remove(runtime("check.png")));
        // Done after the text was saved in sheet, so the check below can compare the newly
        // installed sheet with the one that was cleared.
        if (c.clear_sheet) qApp->setStyleSheet(QString());
        // Puts a family and size in place that the theme does not use. The font checks below then
        // show that the second call set the font itself, even in the cases where the sheet is not
        // installed again. The font need not exist on the machine, because family() reports the
        // requested name.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Serif"), 9));

        theme::apply_shell(*qApp, QStringLiteral("bench"), c.second, c.force);
        EXPECT_EQ(theme::style_signature(), std::make_pair(QStringLiteral("bench"), c.brightness));
        EXPECT_EQ(QFileInfo::exists(runtime("check.png")), c.installs_again);
        EXPECT_EQ(qApp->styleSheet(), sheet);  // one skin: the same text every time
        // The application font is set on every call.
        EXPECT_EQ(QApplication::font().family(), theme::UI_FAMILY);
        EXPECT_EQ(QApplication::font().pointSize(), 14);
    }
}

// --- fonts --------------------------------------------------------------------

TEST_F(Theme, WithoutAUsableFontFileEverythingNamesSegoeUi) {
    struct Case {
        const char* what;
        QByteArray bytes;  // of the font file; empty: no file
    };
    const Case cases[] = {{"no font file", {}}, {"a file the font database refuses", "not a font at all"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The font registry is filled once and then kept, so without this reset the second case
        // would be answered from the first one's result and its bad file would never be tried.
        theme::_reset_for_test(resources_.path());
        if (!c.bytes.isEmpty())
            ASSERT_TRUE(test::write_all(resources_.filePath("fonts/HostGrotesk-Variable.ttf"), c.bytes));
        EXPECT_EQ(theme::family(QStringLiteral("host")), QStringLiteral("Segoe UI"));
        // Read straight from the map after family() has run. value() gives an empty string for a
        // missing key, so this shows that the fallback was stored under the key and not merely
        // returned.
        EXPECT_EQ(theme::FAMILIES.value(QStringLiteral("host")), QStringLiteral("Segoe UI"));
        theme::apply_shell(*qApp);
        EXPECT_EQ(theme::UI_FAMILY, QStringLiteral("Segoe UI"));
        EXPECT_EQ(theme::DISPLAY_FAMILY, QStringLiteral("Segoe UI"));
        EXPECT_TRUE(theme::shell_qss().startsWith(QStringLiteral("* { font-family: \"Segoe UI\"; font-size: 14px; }")));
        EXPECT_EQ(QApplication::font().family(), QStringLiteral("Segoe UI"));
        // Leaves the folder as the next case expects it. In the first case there is no file to
        // remove and the false result is ignored.
        QFile::remove(resources_.filePath("fonts/HostGrotesk-Variable.ttf"));
    }
    // A key the registry does not know gets the same fallback family, not an empty string that
    // would end up in a font rule.
    EXPECT_EQ(theme::family(QStringLiteral("no such key")), QStringLiteral("Segoe UI"));
}

TEST_F(Theme, FontsAreRegisteredOncePerProcess) {
    ASSERT_TRUE(test::write_all(resources_.filePath("fonts/HostGrotesk-Variable.ttf"), "not a font"));
    // This call is what fills the registry: the file is tried, refused, and the fallback recorded.
    // Nothing resets the theme after this point, which is what the rest of the test depends on.
    EXPECT_EQ(theme::family(QStringLiteral("host")), QStringLiteral("Segoe UI"));
    // A good file appearing later is not looked at: the registry is filled.
    const QString font = real_font_file();
    // A plain return and not a skip, because the check above has already run and should count as a
    // pass.
    if (font.isEmpty()) return;
    // QFile::copy refuses to overwrite an existing file, so the bad one has to go first.
    QFile::remove(resources_.filePath("fonts/HostGrotesk-Variable.ttf"));
    ASSERT_TRUE(QFile::copy(font, resources_.filePath("fonts/HostGrotesk-Variable.ttf")));
    theme::apply_shell(*qApp);
    EXPECT_EQ(theme::UI_FAMILY, QStringLiteral("Segoe UI"));
}

TEST_F(Theme, TheBuiltTypefaceIsHostGroteskAndSetsPolishNames) {
    REQUIRE_BUILT_FONT();
    // SetUp pointed the theme at an empty folder; this second reset moves it to the build's own
    // resources and lets the fonts be registered again from there.
    theme::_reset_for_test(QStringLiteral(BRINDLECAST_RESOURCE_DIR));
    theme::apply_shell(*qApp);
    EXPECT_EQ(theme::UI_FAMILY, QStringLiteral("Host Grotesk"));
    EXPECT_EQ(theme::DISPLAY_FAMILY, QStringLiteral("Host Grotesk"));
    EXPECT_TRUE(theme::shell_qss().startsWith(QStringLiteral("* { font-family: \"Host Grotesk\";")));
    EXPECT_TRUE(QFileInfo(QStringLiteral(BRINDLECAST_RESOURCE_DIR "/fonts/HostGrotesk-OFL.txt")).isFile());

    QFont font(theme::UI_FAMILY);
    font.setPixelSize(14);
    // QFontInfo reports the font that was really matched, while QFont::family() would only repeat
    // the name asked for and pass even if the face were missing.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Host Grotesk"));

    // Every letter has a glyph of its own in the face (latin and latin-ext
    // are one file), and laying the name out uses no other font.
    const QString name = QStringLiteral("Łukasz Żółć");
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    // Going one QChar at a time is enough because every character of the name is a single UTF-16
    // unit. The space is checked like the letters.
    for (const QChar ch : name) {
        SCOPED_TRACE(QString(ch).toStdString());
        EXPECT_TRUE(raw.supportsCharacter(ch));
        // Glyph 0 is the font's missing-character glyph. value(0) also gives 0 for an empty list,
        // so a failed lookup is caught by the same check.
        EXPECT_NE(raw.glyphIndexesForString(QString(ch)).value(0), 0u);
    }
    QTextLayout layout(name, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    qsizetype glyphs = 0;
    for (const QGlyphRun& run : runs) {
        // When a face lacks a character, Qt takes it from another font and puts it in a run of its
        // own, so a borrowed letter shows up here as a different family name.
        EXPECT_EQ(run.rawFont().familyName(), QStringLiteral("Host Grotesk"));
        glyphs += run.glyphIndexes().size();
    }
    // The name has eleven characters, so eleven glyphs are expected, one for each. This also fails
    // if layout gave no runs at all, a case in which the loop above would check nothing.
    EXPECT_EQ(glyphs, name.size());
}

TEST_F(Theme, FontFolderCandidates) {
    // An empty second argument means there is no packed folder, which leaves a single candidate.
    // When one is given, as in the next check, its path is listed first.
    EXPECT_EQ(theme::font_folder_candidates_for("/app/larkspan/resources", ""),
              QStringList{"/app/larkspan/resources/fonts"});
    EXPECT_EQ(theme::font_folder_candidates_for("/app/larkspan/resources", "/Bundle/Contents/Resources"),
              (QStringList{"/Bundle/Contents/Resources/larkspan/resources/fonts", "/app/larkspan/resources/fonts"}));

    // None exists: the last candidate all the same; then the first that does.
    QTemporaryDir packed;
    const QString fonts = resources_.filePath("fonts");
    EXPECT_EQ(theme::font_folder(), QDir::cleanPath(fonts));
    EXPECT_EQ(theme::font_folder_candidates_for(resources_.path(), packed.path()).back(), QDir::cleanPath(fonts));
    ASSERT_TRUE(QDir().mkpath(packed.filePath("larkspan/resources/fonts")));
    EXPECT_EQ(theme::font_folder_candidates_for(resources_.path(), packed.path()).front(),
              QDir::cleanPath(packed.filePath("larkspan/resources/fonts")));

    // The packed copy of an image wins only when it exists.
    EXPECT_EQ(theme::stylesheet_image_source_for("check.png", resources_.path(), packed.path()),
              QDir::cleanPath(resources_.filePath("check.png")));
    // With the packed file in place, the same call as above changes its answer from the resource
    // folder to the packed copy.
    ASSERT_TRUE(test::write_all(packed.filePath("larkspan/resources/check.png"), "packed"));
    EXPECT_EQ(theme::stylesheet_image_source_for("check.png", resources_.path(), packed.path()),
              QDir::cleanPath(packed.filePath("larkspan/resources/check.png")));
    // The packed file still exists at this point, but without a packed folder to look in the
    // resource path is returned.
    EXPECT_EQ(theme::stylesheet_image_source_for("check.png", resources_.path(), ""),
              QDir::cleanPath(resources_.filePath("check.png")));
}

// --- the style sheet ------------------------------------------------------------

TEST_F(Theme, SheetWritesEveryStyledNameInOrder) {
    const QString sheet = theme::shell_qss();
    // The first selector of each rule, in the order the rules are written.
    const char* const selectors[] = {
        "* {",
        "QWidget {",
        "QMainWindow, QDialog {",
        "QMenuBar {",
        "QMenuBar::item {",
        "QMenuBar::item:selected {",
        "QMenu {",
        "QMenu::item {",
        "QMenu::item:selected {",
        "QMenu::item:disabled {",
        "QMenu::separator {",
        "QFrame#Panel {",
        "QFrame#PanelHeader {",
        "QLabel#PanelHeaderLabel {",
        "QLabel#SectionHead {",
        "QLabel#FieldLabel {",
        "QWidget#PanelBody {",
        "QLabel#Title {",
        "QLabel#Hint {",
        "QLabel#Warn {",
        "QComboBox#ClassName {",
        "QFrame#Canvas, QScrollArea#Canvas {",
        "QFrame#OptionsBar, QFrame#ToolStrip {",
        "QFrame#StatusBar, QFrame#Footer {",
        "QFrame#CameraStrip {",
        "QFrame#CameraStrip QLabel {",
        "QFrame#CameraStrip QLabel#Hint {",
        "QListWidget#ClassList {",
        "QPushButton {",
        "QPushButton:hover {",
        "QPushButton:pressed {",
        "QPushButton:disabled {",
        "QPushButton#Primary {",
        "QPushButton#Primary:hover {",
        "QPushButton#Handoff, QScrollArea#SideRail QPushButton#Handoff {",
        "QPushButton#Handoff:hover,",
        "QPushButton#StepLink, QPushButton#ToolText {",
        "QPushButton#StepLink:checked {",
        "QPushButton#ToolText:checked {",
        "QPushButton#StepLink:hover, QPushButton#ToolText:hover {",
        "QPushButton:focus {",
        "QPushButton#Primary:disabled, QPushButton#Handoff:disabled {",
        "QToolButton#Tool {",
        "QToolButton#Tool:checked {",
        "QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox, QPlainTextEdit {",
        "QLineEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus {",
        "QComboBox, QComboBox:editable {",
        "QComboBox::drop-down {",
        "QComboBox::down-arrow, QComboBox::down-arrow:on,",
        "QComboBox QLineEdit {",
        "QComboBox QAbstractItemView {",
        "QSpinBox::up-button,",
        "QSpinBox::up-arrow,",
        "QSpinBox::down-arrow,",
        "QToolButton#StepBtn {",
        "QSlider::groove:horizontal {",
        "QSlider::sub-page:horizontal {",
        "QSlider::handle:horizontal {",
        "QCheckBox, QRadioButton {",
        "QCheckBox::indicator, QRadioButton::indicator {",
        "QRadioButton::indicator {",
        "QCheckBox::indicator:checked, QRadioButton::indicator:checked, QListWidget::indicator:checked {",
        "QListWidget, QTreeWidget, QTableWidget {",
        "QListWidget::item {",
        "QListWidget::item:selected {",
        "QListWidget::item:hover {",
        "QListWidget#ThumbColumn {",
        "QListWidget#ThumbColumn::item:selected {",
        "QSplitter#SectionSplit::handle {",
        "QScrollBar:vertical {",
        "QScrollBar:horizontal {",
        "QScrollBar::handle:vertical {",
        "QScrollBar::handle:horizontal {",
        "QScrollBar::add-line:vertical,",
        "QScrollBar::add-page:vertical,",
        "QScrollArea {",
        "QScrollArea#SideRail, QScrollArea#SideRail QWidget {",
        "QScrollArea#SideRail QLabel#SectionHead, QScrollArea#SideRail QFrame#PanelHeader {",
        "QScrollArea#SideRail QLabel#FieldLabel {",
        "QScrollArea#SideRail QLabel#Hint {",
        "QScrollArea#SideRail QLineEdit,",
        "QScrollArea#SideRail QComboBox, QScrollArea#SideRail QComboBox:editable {",
        "QScrollArea#SideRail QComboBox#ClassName {",
        "QScrollArea#SideRail QComboBox::drop-down {",
        "QScrollArea#SideRail QComboBox::down-arrow,",
        "QScrollArea#SideRail QPushButton {",
        "QScrollArea#SideRail QPushButton:hover {",
        "QScrollArea#SideRail QPushButton:pressed {",
        "QScrollArea#SideRail QPushButton#Handoff {",
        "QScrollArea#SideRail QPushButton#Handoff:hover {",
        "QScrollArea#SideRail QPushButton:disabled, QScrollArea#SideRail QPushButton#Handoff:disabled {",
        "QProgressBar {",
        "QProgressBar::chunk {",
        "QGroupBox {",
        "QGroupBox::title {",
        "QFrame#Divider, QFrame#Hairline {",
        "QFrame#Filmstrip {",
        "QSplitter::handle {",
        "QToolTip {",
    };
    // Position of the last rule found; -1 until the first. Each search starts one past it, so a
    // rule that exists but stands earlier than its neighbour in the list is reported like a
    // missing one.
    qsizetype at = -1;
    for (const char* selector : selectors) {
        SCOPED_TRACE(selector);
        // Each rule opens a line.
        const qsizetype found = at < 0 && sheet.startsWith(QLatin1String(selector))
                                    ? 0
                                    : sheet.indexOf(QLatin1Char('\n') + QLatin1String(selector), at + 1);
        // The first rule has no line break before it and must sit at 0; the others are found by
        // the break in front of them. That keeps "QPushButton {" from matching inside
        // "QScrollArea#SideRail QPushButton {". A failed search gives -1, which is never greater
        // than at. The assertion ends the test there, since later positions would mean nothing.
        ASSERT_GT(found, at) << "missing or out of order";
        at = found;
    }
    // Every colour written is one of the palette's (the build button's dark
    // text, #1C2430, is the panel's), and no placeholder is left unfilled.
    const theme::Shell& s = theme::BENCH;
    // QColor::name() gives lower-case digits, so the palette is raised to upper case. The
    // comparison is case-sensitive, so a colour written in lower case in the sheet fails even when
    // its value is in the palette.
    QStringList palette;
    for (const QColor& c :
         {s.base,       s.panel, s.header, s.well,   s.control,   s.hover,        s.sunken,    s.border,
          s.hairline,   s.text,  s.dim,    s.bright, s.accent,    s.accent_hover, s.selection, s.primary,
          s.on_primary, s.warn,  s.good,   s.rail,   s.rail_text, s.rail_dim})
        palette << c.name().toUpper();
    const QRegularExpression hex(QStringLiteral("#[0-9A-Fa-f]{6}\\b"));
    int colours = 0;
    for (const QRegularExpressionMatch& m : hex.globalMatch(sheet)) {
        EXPECT_TRUE(palette.contains(m.captured())) << m.captured().toStdString();
        ++colours;
    }
    // Guards the loop above, which would pass without checking anything if the pattern stopped
    // matching.
    EXPECT_GT(colours, 100);
    // Looks for a lower-case name directly between braces, such as {accent}. An ordinary rule does
    // not match, because its opening brace is followed by a space or a line break.
    EXPECT_FALSE(QRegularExpression(QStringLiteral("\\{[a-z_]+\\}")).match(sheet).hasMatch());
    EXPECT_TRUE(sheet.contains(QStringLiteral("QLabel#Title { font-size: 16px;")));
    // The images are loaded from the runtime copies, by forward-slash path.
    for (const char* name : {"check.png", "chevron.png", "chevron_up.png"})
        EXPECT_TRUE(sheet.contains(QStringLiteral("url(\"%1\")").arg(QDir::fromNativeSeparators(runtime(name)))))
            << name;
}

// What the installed sheet does to widgets with the styled names: the colour
// each one is polished with.
TEST_F(Theme, StyledNamesTakeThePaletteColours) {
    theme::apply_shell(*qApp);
    // The widgets below are children of this one or of the strip, so they are deleted with it when
    // the test ends. Object names are set before anything is polished, because the #Name selectors
    // are matched when a widget is polished.
    QWidget window;
    auto* hint = new QLabel(&window);
    hint->setObjectName("Hint");
    auto* warn = new QLabel(&window);
    warn->setObjectName("Warn");
    auto* strip = new QFrame(&window);
    strip->setObjectName("CameraStrip");
    // Left without a name, so it takes the strip's general label colour. The two named labels
    // beside it show which rule wins inside the strip: Hint gets the strip's own dim colour, while
    // Warn keeps the same colour as outside.
    auto* strip_label = new QLabel(strip);
    auto* strip_hint = new QLabel(strip);
    strip_hint->setObjectName("Hint");
    auto* strip_warn = new QLabel(strip);
    strip_warn->setObjectName("Warn");
    auto* handoff = new QPushButton(&window);
    handoff->setObjectName("Handoff");
    auto* step = new QPushButton(strip);
    step->setObjectName("StepLink");
    // The window is never shown, so polishing has to be asked for; a widget's palette carries the
    // sheet's colours only after that.
    window.ensurePolished();

    struct Case {
        QWidget* widget;
        QPalette::ColorRole role;
        QColor want;
    };
    const theme::Shell& s = theme::BENCH;
    const Case cases[] = {
        {&window, QPalette::Window, s.base},
        {&window, QPalette::WindowText, s.text},
        {hint, QPalette::WindowText, s.dim},
        {warn, QPalette::WindowText, s.warn},
        {strip, QPalette::Window, s.rail},
        {strip_label, QPalette::WindowText, s.rail_text},
        {strip_hint, QPalette::WindowText, s.rail_dim},
        {strip_warn, QPalette::WindowText, s.warn},  // a warning in the status bar stays a warning
        {handoff, QPalette::ButtonText, QColor("#1C2430")},
        {handoff, QPalette::Button, s.accent},
        {step, QPalette::ButtonText, s.rail_dim},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget->objectName().toStdString() + " in " +
                     (c.widget->parentWidget() ? c.widget->parentWidget()->objectName().toStdString() : ""));
        c.widget->ensurePolished();
        EXPECT_EQ(c.widget->palette().color(c.role), c.want) << c.widget->palette().color(c.role).name().toStdString();
    }
}

// A disabled button of every kind looks disabled: another fill and dim text
// than the same button enabled, as drawn on screen.
TEST_F(Theme, DisabledButtonsLookDisabled) {
    theme::apply_shell(*qApp);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* rail = new QScrollArea();
    rail->setObjectName("SideRail");
    auto* rail_body = new QWidget();
    auto* rail_column = new QVBoxLayout(rail_body);
    rail->setWidget(rail_body);
    // The buttons are added to the body after it was handed to the scroll area. Being resizable
    // lets it grow to fit them.
    rail->setWidgetResizable(true);
    struct Case {
        const char* name;  // object name; "" for a plain button
        bool in_rail;
    };
    const Case cases[] = {{"", false}, {"Primary", false}, {"Handoff", false}, {"", true}, {"Handoff", true}};
    std::vector<std::pair<QPushButton*, QPushButton*>> pairs;
    for (const Case& c : cases) {
        auto* on = new QPushButton("Find faces and crop");
        auto* off = new QPushButton("Find faces and crop");
        // Both buttons of a pair get the same text, name and layout, so any difference found later
        // comes from the enabled state alone.
        for (QPushButton* b : {on, off}) {
            b->setObjectName(c.name);
            (c.in_rail ? rail_column : column)->addWidget(b);
        }
        off->setEnabled(false);
        // Pairs are stored in the order of cases, and the checking loop uses one index for both.
        pairs.emplace_back(on, off);
    }
    column->addWidget(rail);
    window.resize(400, 600);
    window.show();
    // The buttons get their final size and look only once the window is laid out and on screen,
    // and the images grabbed below depend on that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].name) + (cases[i].in_rail ? " in the side rail" : ""));
        const QImage on = pairs[i].first->grab().toImage();
        const QImage off = pairs[i].second->grab().toImage();
        // The fill just inside the border, left of the text.
        const QPoint fill(4, on.height() / 2);
        EXPECT_NE(on.pixelColor(fill), off.pixelColor(fill)) << on.pixelColor(fill).name().toStdString();
        // Asks for the Disabled group by name, so the answer does not depend on which state the
        // widget is in. The same dim colour is expected in the side rail and outside it.
        EXPECT_EQ(pairs[i].second->palette().color(QPalette::Disabled, QPalette::ButtonText), theme::BENCH.dim);
    }
}

// --- images for the sheet --------------------------------------------------------

// The file's inode: a rewrite through a staging file gives a new one. Zero
// where the file system has none to report (Windows).
unsigned long long inode_of(const QString& path) {
#ifdef _WIN32
    Q_UNUSED(path);
    return 0;
#else
    struct stat info {};
    // A failed stat gives 0 as well, so a caller has to rule out 0 before it compares two results.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
#endif
}

TEST_F(Theme, RuntimeCopiesOfTheImages) {
    ASSERT_TRUE(test::write_all(resources_.filePath("check.png"), "first"));
    const QString copy = runtime("check.png");
    // Makes the copy and returns its path with forward slashes, the form in which the sheet's
    // url() entries name it.
    EXPECT_EQ(theme::_stylesheet_image("check.png"), QDir::fromNativeSeparators(copy));
    EXPECT_EQ(test::read_all(copy), QByteArray("first"));

    // A copy with the same bytes is left alone by the next sheet build.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    {
        QFile file(copy);
        // ReadWrite keeps the contents, where WriteOnly would empty the file and so force a new
        // copy. The file has to be open for its time to be set, and the enclosing block closes it
        // before the theme touches it again.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const unsigned long long inode = inode_of(copy);
#ifndef _WIN32
    // Two zeros would compare equal further down and prove nothing, so a real number is required
    // where the system has one.
    ASSERT_NE(inode, 0u);
#endif
    // The returned text is not needed; building the sheet is what brings the runtime copies up to
    // date.
    theme::shell_qss();
    // Compared in whole seconds, as a file system may store less precision than QDateTime holds.
    // The time was set three days back, so any rewrite would move it far beyond that rounding.
    EXPECT_EQ(QFileInfo(copy).lastModified().toUTC().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    EXPECT_EQ(inode_of(copy), inode);

    // New bytes in the source replace the copy.
    ASSERT_TRUE(test::write_all(resources_.filePath("check.png"), "second"));
    theme::shell_qss();
    EXPECT_EQ(test::read_all(copy), QByteArray("second"));

    // A missing source is not copied; its path is returned all the same.
    EXPECT_EQ(theme::_stylesheet_image("chevron_up.png"), QDir::fromNativeSeparators(runtime("chevron_up.png")));
    EXPECT_FALSE(QFileInfo::exists(runtime("chevron_up.png")));
}

TEST_F(Theme, ARuntimeFolderThatCannotBeMadeReachesTheCaller) {
    // A file where the per-user folder should be.
    ASSERT_TRUE(test::write_all(larkspan_dir(), "in the way"));
    // The file in the way stops the runtime folder from being created beneath it. The error has to
    // pass through the sheet build and apply_shell unchanged in type to be caught here.
    const QString message = test::error_of<theme::ThemeError>([] { theme::apply_shell(*qApp); });
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(larkspan_path("runtime")))) << message.toStdString();
    EXPECT_FALSE(theme::style_signature().has_value());  // nothing installed, so the next call tries again
    // SetUp cleared the sheet, so finding it still empty shows that the error is thrown before
    // anything is handed to the application.
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST_F(Theme, TheBuiltImagesHaveTheirSizes) {
    const struct {
        const char* name;
        QSize size;
    } images[] = {{"check.png", {14, 14}}, {"chevron.png", {12, 8}}, {"chevron_up.png", {12, 8}}};
    for (const auto& image : images) {
        SCOPED_TRACE(image.name);
        // Read from the build's resource folder and not from the fixture's, which is empty here. A
        // missing file and one that cannot be decoded both give a null image.
        const QImage built(QStringLiteral(BRINDLECAST_RESOURCE_DIR "/") + image.name);
        ASSERT_FALSE(built.isNull());
        EXPECT_EQ(built.size(), image.size);
        EXPECT_TRUE(built.hasAlphaChannel());
    }
}

// --- the main window puts the skin on -------------------------------------------

TEST_F(Theme, TheMainWindowInstallsTheSkinWithItsBrightness) {
    Project project;
    project.settings.ui_theme = QStringLiteral(" Light ");
    // Constructing the window is enough to put the skin on; it is never shown.
    MainWindow window(project);
    EXPECT_EQ(theme::style_signature(), std::make_pair(QStringLiteral("bench"), QStringLiteral("light")));
    // Compares with a sheet built afresh without naming a brightness. This holds for light too,
    // because the text is the same for every brightness.
    EXPECT_EQ(qApp->styleSheet(), theme::shell_qss());
    // The published name is that of the skin. The brightness, here " Light " reduced to light,
    // appears only in the signature.
    EXPECT_EQ(theme::NAME, QStringLiteral("bench"));
}

}  // namespace
}  // namespace bc
