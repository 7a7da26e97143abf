// The bench style sheet and the images it loads.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/base/user_folder.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_internal.h"

namespace bc::theme {

namespace {

// Builds the application style sheet as one string. The constants hold the rules as text with
// "{key}" placeholders. shell_qss joins them in a fixed order and passes the result to fill, which
// swaps each placeholder for a palette colour, a font value or an image path. Image paths come
// from _stylesheet_image, which first brings a copy of the picture into the runtime folder, so
// building the sheet can write files and can throw ThemeError. stylesheet_image_source_for decides
// which original is copied. Nothing is cached here: every build repeats the substitutions and the
// image checks.
QString hex(const QColor& colour) { return colour.name(QColor::HexRgb).toUpper(); }

// The text of the rules: "{key}" is replaced by the palette colour of that
// key, "{check}", "{chevron}", "{chevron_up}" by the image paths, "{family}"
// and the sizes by their values.
QString fill(QString sheet, const Shell& s, const QString& family) {
    // The keys are matched as text, so a rule that uses a new colour name needs an entry here;
    // without one its placeholder stays in the sheet literally and the declaration has no valid
    // colour. A key that no rule mentions changes nothing.
    const std::pair<const char*, QColor> colours[] = {
        {"base", s.base},
        {"panel", s.panel},
        {"header", s.header},
        {"well", s.well},
        {"control", s.control},
        {"hover", s.hover},
        {"sunken", s.sunken},
        {"border", s.border},
        {"hairline", s.hairline},
        {"text", s.text},
        {"dim", s.dim},
        {"bright", s.bright},
        {"accent_hover", s.accent_hover},
        {"accent", s.accent},
        {"selection", s.selection},
        {"primary", s.primary},
        {"on_primary", s.on_primary},
        {"warn", s.warn},
        {"good", s.good},
        {"rail_text", s.rail_text},
        {"rail_dim", s.rail_dim},
        {"rail", s.rail},
    };
    // Both braces are part of the search text, so a key never matches inside a longer one:
    // "{accent}" does not touch "{accent_hover}", nor "{rail}" the start of "{rail_text}". The
    // order of the table therefore does not matter. The braces that open a rule body are followed
    // by a space and so are not taken for placeholders. hex writes only red, green and blue, so an
    // alpha value in the palette would be lost.
    for (const auto& [key, colour] : colours)
        sheet.replace(QLatin1Char('{') + QLatin1String(key) + QLatin1Char('}'), hex(colour));
    // The rule puts this placeholder in double quotes, which keeps a family name with a space,
    // such as "Segoe UI", together as one name.
    sheet.replace(QStringLiteral("{family}"), family);
    // Only the number is inserted; the unit stands in the rules. With the bench size of 14,
    // "font-size: {size}px" becomes "font-size: 14px".
    sheet.replace(QStringLiteral("{size}"), QString::number(s.size));
    // Titles are two pixels larger than the base size, so 14 gives 16, and they follow when the
    // base size changes.
    sheet.replace(QStringLiteral("{title_size}"), QString::number(s.size + 2));
    // The argument is evaluated whether or not the sheet contains the placeholder, so this call
    // and the two below touch the disk on every build. A ThemeError from any of them leaves fill
    // without a result, and the caller gets no partly filled sheet.
    sheet.replace(QStringLiteral("{check}"), _stylesheet_image(QStringLiteral("check.png")));
    sheet.replace(QStringLiteral("{chevron}"), _stylesheet_image(QStringLiteral("chevron.png")));
    sheet.replace(QStringLiteral("{chevron_up}"), _stylesheet_image(QStringLiteral("chevron_up.png")));
    return sheet;
}

// Base and menus.
constexpr const char* BASE_RULES = R"(
* { font-family: "{family}"; font-size: {size}px; }
QWidget { background: {base}; color: {text}; }
QMainWindow, QDialog { background: {base}; }
QMenuBar { background: {base}; color: {text}; border-bottom: 1px solid {border}; padding: 2px 6px; }
QMenuBar::item { padding: 4px 10px; background: transparent; }
QMenuBar::item:selected { background: {control}; }
QMenu { background: {control}; color: {text}; border: 1px solid {border}; padding: 4px 0px; }
QMenu::item { padding: 5px 28px 5px 18px; }
QMenu::item:selected { background: {accent}; color: {on_primary}; }
QMenu::item:disabled { color: {dim}; }
QMenu::separator { height: 1px; background: {border}; margin: 4px 0px; }
)";

// Panels, headings and labels.
constexpr const char* PANEL_RULES = R"(
QFrame#Panel { background: transparent; border: none; }
QFrame#PanelHeader { background: transparent; border: none; border-bottom: 2px solid {accent}; }
QLabel#PanelHeaderLabel { background: transparent; color: {bright}; font-weight: 600; padding: 0px; }
QLabel#SectionHead { background: transparent; color: {bright}; font-weight: 600; padding: 2px 2px 5px 2px; border: none; border-bottom: 2px solid {accent}; }
QLabel#FieldLabel { background: transparent; color: {bright}; font-weight: 600; padding: 1px 1px 3px 1px; border: none; border-bottom: 2px solid {accent}; }
QWidget#PanelBody { background: transparent; }
QLabel#Title { font-size: {title_size}px; font-weight: 600; color: {bright}; background: transparent; }
QLabel#Hint { color: {dim}; background: transparent; }
QLabel#Warn { color: {warn}; background: transparent; }
QComboBox#ClassName { font-size: 18px; font-weight: 600; color: {text}; background: transparent; border: none; border-bottom: 2px solid {accent}; padding: 6px 32px 6px 2px; min-height: 26px; }
)";

// Frames. The camera strip's labels take the rail's colours; a warning in
// its status bar keeps the warning colour.
constexpr const char* FRAME_RULES = R"(
QFrame#Canvas, QScrollArea#Canvas { background: {well}; border: none; }
QFrame#OptionsBar, QFrame#ToolStrip { background: transparent; border: none; }
QFrame#StatusBar, QFrame#Footer { background: {base}; border: none; border-top: 1px solid {border}; }
QFrame#CameraStrip { background: {rail}; border: none; }
QFrame#CameraStrip QLabel { background: transparent; color: {rail_text}; }
QFrame#CameraStrip QLabel#Hint { color: {rail_dim}; }
QFrame#CameraStrip QLabel#Warn { color: {warn}; }
QListWidget#ClassList { font-size: {size}px; font-weight: 400; }
QListWidget#ClassList::item { padding: 2px 4px; }
)";

// Buttons.
constexpr const char* BUTTON_RULES = R"(
QPushButton { background: {control}; border: 1px solid {border}; border-radius: 0px; padding: 5px 12px; min-height: 18px; color: {text}; }
QPushButton:hover { background: {hover}; }
QPushButton:pressed { background: {sunken}; }
QPushButton:disabled { background: {sunken}; border-color: {border}; color: {dim}; }
QPushButton#Primary { background: {primary}; border: 1px solid {primary}; color: {on_primary}; font-weight: 600; padding: 6px 16px; }
QPushButton#Primary:hover { background: {hover}; border-color: {hover}; }
QPushButton#Handoff, QScrollArea#SideRail QPushButton#Handoff { background: {accent}; border: 1px solid {accent}; color: #1C2430; font-weight: 600; padding: 6px 16px; }
QPushButton#Handoff:hover, QScrollArea#SideRail QPushButton#Handoff:hover { background: {accent_hover}; border-color: {accent_hover}; }
QPushButton#StepLink, QPushButton#ToolText { background: transparent; color: {rail_dim}; border: 2px solid transparent; border-radius: 0px; padding: 4px 8px; font-weight: 500; }
QPushButton#StepLink:checked { color: {rail_text}; border-left-color: {accent}; border-bottom-color: {accent}; }
QPushButton#ToolText:checked { color: {rail_text}; border-bottom-color: {accent}; }
QPushButton#StepLink:hover, QPushButton#ToolText:hover { color: {rail_text}; }
QPushButton:focus { border-color: {accent}; }
QPushButton#Primary:disabled, QPushButton#Handoff:disabled { background: {sunken}; border: 1px solid {border}; color: {dim}; }
QToolButton#Tool { background: transparent; border: 1px solid transparent; color: {text}; }
QToolButton#Tool:checked { border-bottom: 2px solid {accent}; }
)";

// Input fields.
constexpr const char* INPUT_RULES = R"(
QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox, QPlainTextEdit { background: {sunken}; border: 1px solid {border}; border-radius: 0px; padding: 4px 6px; color: {text}; selection-background-color: {accent}; selection-color: {on_primary}; }
QLineEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus { border: 1px solid {accent}; }
QComboBox, QComboBox:editable { padding-right: 26px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 22px; border: none; background: transparent; }
QComboBox::down-arrow, QComboBox::down-arrow:on, QComboBox::down-arrow:focus, QComboBox::down-arrow:editable { image: url("{chevron}"); width: 12px; height: 8px; border: none; }
QComboBox QLineEdit { background: transparent; border: none; padding: 0px 4px; margin: 0px; selection-background-color: {accent}; selection-color: {on_primary}; }
QComboBox QAbstractItemView { background: {control}; color: {text}; border: 1px solid {border}; selection-background-color: {accent}; selection-color: {on_primary}; outline: none; }
QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button { width: 18px; background: {control}; border-left: 1px solid {border}; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url("{chevron_up}"); width: 12px; height: 8px; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url("{chevron}"); width: 12px; height: 8px; }
QToolButton#StepBtn { background: {control}; border: 1px solid {border}; color: {text}; border-radius: 0px; padding: 0px; }
)";

// Sliders and check marks.
constexpr const char* CHECK_RULES = R"(
QSlider::groove:horizontal { height: 2px; background: {border}; }
QSlider::sub-page:horizontal { background: {dim}; }
QSlider::handle:horizontal { background: {text}; width: 10px; height: 10px; margin: -4px 0px; border-radius: 5px; }
QCheckBox, QRadioButton { background: transparent; spacing: 6px; }
QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px; background: {sunken}; border: 1px solid {border}; }
QRadioButton::indicator { border-radius: 7px; }
QCheckBox::indicator:checked, QRadioButton::indicator:checked, QListWidget::indicator:checked { background: {accent}; border: 1px solid {accent}; image: url("{check}"); }
)";

// Lists, scroll bars and splitters.
constexpr const char* LIST_RULES = R"(
QListWidget, QTreeWidget, QTableWidget { background: {sunken}; border: 1px solid {border}; outline: none; color: {text}; }
QListWidget::item { padding: 3px; border: 2px solid transparent; }
QListWidget::item:selected { background: {selection}; color: {on_primary}; border: 2px solid transparent; }
QListWidget::item:hover { background: {hover}; }
QListWidget#ThumbColumn { background: {sunken}; border: none; }
QListWidget#ThumbColumn::item:selected { background: {selection}; color: {rail_text}; border: 2px solid transparent; }
QSplitter#SectionSplit::handle { background: {border}; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0px; }
QScrollBar::handle:vertical { background: {border}; min-height: 24px; }
QScrollBar::handle:horizontal { background: {border}; min-width: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical, QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical, QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }
QScrollArea { background: transparent; border: none; }
)";

// The side rail of the Crops page.
constexpr const char* SIDE_RAIL_RULES = R"(
QScrollArea#SideRail, QScrollArea#SideRail QWidget { background: {panel}; border: none; }
QScrollArea#SideRail QLabel#SectionHead, QScrollArea#SideRail QFrame#PanelHeader { background: transparent; color: {bright}; border: none; border-bottom: 2px solid {accent}; }
QScrollArea#SideRail QLabel#FieldLabel { background: transparent; color: {bright}; font-weight: 600; padding: 1px 1px 3px 1px; border: none; border-bottom: 2px solid {accent}; }
QScrollArea#SideRail QLabel#Hint { background: transparent; color: {rail_dim}; font-weight: 400; }
QScrollArea#SideRail QLineEdit, QScrollArea#SideRail QSpinBox, QScrollArea#SideRail QDoubleSpinBox, QScrollArea#SideRail QComboBox { background: {sunken}; border: 1px solid {border}; color: {text}; padding: 4px 6px; }
QScrollArea#SideRail QComboBox, QScrollArea#SideRail QComboBox:editable { padding-right: 28px; }
QScrollArea#SideRail QComboBox#ClassName { font-size: 18px; font-weight: 600; color: {text}; background: transparent; border: none; border-bottom: 2px solid {accent}; padding: 6px 32px 6px 2px; min-height: 26px; }
QScrollArea#SideRail QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 22px; border: none; background: transparent; }
QScrollArea#SideRail QComboBox::down-arrow, QScrollArea#SideRail QComboBox::down-arrow:on, QScrollArea#SideRail QComboBox::down-arrow:focus, QScrollArea#SideRail QComboBox::down-arrow:editable { image: url("{chevron}"); width: 12px; height: 8px; border: none; }
QScrollArea#SideRail QPushButton { background: {control}; color: {text}; border: 1px solid {dim}; border-radius: 2px; padding: 6px 12px; min-height: 22px; font-weight: 600; }
QScrollArea#SideRail QPushButton:hover { background: {hover}; border-color: {accent}; }
QScrollArea#SideRail QPushButton:pressed { background: {well}; }
QScrollArea#SideRail QPushButton#Handoff { background: {accent}; border: 1px solid {accent}; color: #1C2430; font-weight: 600; }
QScrollArea#SideRail QPushButton#Handoff:hover { background: {accent_hover}; border-color: {accent_hover}; }
QScrollArea#SideRail QPushButton:disabled, QScrollArea#SideRail QPushButton#Handoff:disabled { background: {sunken}; border: 1px solid {border}; color: {dim}; }
)";

// The rest.
constexpr const char* OTHER_RULES = R"(
QProgressBar { background: {sunken}; border: 1px solid {border}; text-align: center; color: {text}; border-radius: 0px; }
QProgressBar::chunk { background: {accent}; }
QGroupBox { border: none; border-top: 1px solid {hairline}; margin-top: 16px; padding-top: 8px; background: transparent; }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 0px; padding: 2px 0px; color: {bright}; font-weight: 600; background: transparent; }
QFrame#Divider, QFrame#Hairline { background: {border}; border: none; max-height: 1px; }
QFrame#Filmstrip { background: {well}; border: none; }
QSplitter::handle { background: {border}; }
QToolTip { background: {sunken}; color: {text}; border: 1px solid {border}; padding: 4px; }
)";

}  // namespace

// Pure path logic apart from one file check: both folders are passed in, so the choice does not
// depend on the theme's shared state. The returned path is not promised to exist;
// _stylesheet_image copes with a source that cannot be opened.
QString stylesheet_image_source_for(const QString& name, const QString& resources_dir,
                                    const QString& package_data_dir) {
    // An empty folder means the program is not packaged. Without this test the path below would
    // start with "/larkspan/resources/" and point at the root of the file system.
    if (!package_data_dir.isEmpty()) {
        // cleanPath removes doubled separators: "/opt/app/" with "check.png" gives
        // "/opt/app/larkspan/resources/check.png", not a path with "//" in it.
        const QString packed = QDir::cleanPath(package_data_dir + QStringLiteral("/larkspan/resources/") + name);
        // Decided for each image by itself, so a package may hold some of the pictures while the
        // others still come from the resource folder. A directory of the same name does not count.
        if (QFileInfo(packed).isFile()) return packed;
    }
    // The last resort is returned without a check.
    return QDir::cleanPath(resources_dir + QLatin1Char('/') + name);
}

// Works in three steps: choose the source, make sure the runtime folder exists, then copy only
// when the bytes differ. The result is the path of the copy, never of the source, so the sheet
// refers to the runtime folder even in a packaged program.
QString _stylesheet_image(const QString& name) {
    const QString source = stylesheet_image_source_for(name, detail::resources_dir(), detail::package_dir());
    const QString runtime = larkspan_path(QStringLiteral("runtime"));
    // mkpath creates missing parent folders too and also succeeds when the folder is already
    // there, so repeated calls are harmless. It runs before the source is opened, so a folder that
    // cannot be made throws even if there is nothing to copy.
    if (!QDir().mkpath(runtime))
        throw ThemeError(QStringLiteral("The folder %1 could not be created, so the interface images cannot be "
                                        "set up. Check that your home folder can be written to.")
                             .arg(QDir::toNativeSeparators(runtime)));
    // The copy keeps the image's own name, so a later call for the same name finds it and compares
    // against it.
    const QString target = runtime + QLatin1Char('/') + name;

    QFile in(source);
    // When the source does not open, the block is skipped without an error, and a copy left by an
    // earlier run stays in use.
    if (in.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = in.readAll();
        QFile current(target);
        // Compares whole contents rather than times or sizes, so a changed resource replaces an
        // old copy and an equal one is not rewritten. If the target does not exist, open fails,
        // the read is skipped and same is false, which leads to the first copy.
        const bool same = current.open(QIODevice::ReadOnly) && current.readAll() == bytes;
        // Must come before the write: on Windows a file that is still open generally cannot be
        // replaced. Closing a file that never opened does nothing.
        current.close();
        QString why;
        // The reason from the failed write goes into the message. Both values are passed in a
        // single arg call, so a "%2" that happens to occur in the path is not taken for a
        // placeholder.
        if (!same && !write_file_atomically(target, bytes, &why))
            throw ThemeError(QStringLiteral("The interface image %1 could not be written (%2).")
                                 .arg(QDir::toNativeSeparators(target), why));
    }
    // In a style sheet url a backslash starts an escape, so a Windows path must use forward
    // slashes. On other systems the path comes back unchanged.
    return QDir::fromNativeSeparators(target);
}

// Gathers the raw rules first and substitutes once over the whole text, so every block sees the
// same palette, family and image paths. A ThemeError from the image step passes through to the
// caller.
QString shell_qss() {
    const Shell& s = BENCH;
    // Looking up the family registers the fonts first, which needs the application object to
    // exist. The local has its own name because a variable called family would hide the function
    // it is initialised from.
    const QString family_name = family(QLatin1String(s.ui));
    QString sheet;
    // The order matters: between rules of equal specificity Qt lets the later one win, and it does
    // not count a subclass selector as more specific. The QWidget background in BASE_RULES and the
    // QLineEdit background in INPUT_RULES weigh the same, so input fields get #121418 instead of
    // #2A3342 only because their block comes later. BASE_RULES must stay first.
    for (const char* rules : {BASE_RULES, PANEL_RULES, FRAME_RULES, BUTTON_RULES, INPUT_RULES, CHECK_RULES, LIST_RULES,
                              SIDE_RAIL_RULES, OTHER_RULES})
        sheet += QLatin1String(rules);
    // Each block starts and ends with a line break, so joined blocks cannot run together; trimming
    // removes the outer ones and a single final line break is put back. The blocks were read as
    // Latin-1, so rule text should stay plain ASCII: a UTF-8 character outside it would arrive
    // garbled.
    return fill(sheet.trimmed() + QLatin1Char('\n'), s, family_name);
}

}  // namespace bc::theme
