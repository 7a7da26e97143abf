#pragma once
// The bench skin: one look for the whole desktop.
//
// Widgets name themselves (setObjectName) and the one application style sheet
// (shell_qss) styles those names; widgets that paint by hand read the published
// values below each time they paint, so they always see the installed skin.
// No file outside ui/theme/ writes a colour.
//
// The published values start with their before-install values and take the
// bench palette's at the first apply_shell. Everything here runs on the GUI
// thread.
#include <optional>
#include <utility>

#include <QColor>
#include <QMap>
#include <QPalette>
#include <QString>
#include <QStringList>

#include "core/base/errors.h"

class QApplication;

namespace bc::theme {

// ---------------------------------------------------------------------------
// The bench palette. Colours are written into the style sheet as upper-case
// hex ("#2A3342").

struct Shell {
    QColor base;          // window, dialog and menu-bar background; status bar and footer
    QColor panel;         // the side rail of the Crops page
    QColor header;        // published as HEADER only
    QColor well;          // canvases and the filmstrip; pressed side-rail buttons
    QColor control;       // push buttons, menus, drop-down lists, spin-box and step buttons
    QColor hover;         // hovered buttons and list items; hovered primary buttons
    QColor sunken;        // input fields, lists, check indicators, progress bars, tool tips
    QColor border;        // borders, scroll-bar and splitter handles, dividers, slider groove
    QColor hairline;      // the rule above a group box
    QColor text;          // ordinary text
    QColor dim;           // hints, disabled text, filled part of a slider, side-rail button borders
    QColor bright;        // headings and field labels
    QColor accent;        // heading underlines, focus, checked indicators, selection, the build button
    QColor accent_hover;  // the hovered build button
    QColor selection;     // selected list items
    QColor primary;       // primary buttons
    QColor on_primary;    // text on primary buttons, selected menu items, list items and text
    QColor warn;          // warning labels
    QColor good;          // published as GOOD
    QColor rail;          // the camera strip of the main window
    QColor rail_text;     // camera-strip labels, checked step links, selected thumbnails' text
    QColor rail_dim;      // hints in the camera strip and side rail, unchecked step links
    const char* ui;       // font key of the interface family
    const char* display;  // font key of the display family
    int size;             // base font size, pixels
};

inline constexpr Shell BENCH{
    .base{0x2A, 0x33, 0x42},
    .panel{0x1C, 0x24, 0x30},
    .header{0x1C, 0x24, 0x30},
    .well{0x12, 0x14, 0x18},
    .control{0x33, 0x41, 0x55},
    .hover{0x3D, 0x4C, 0x63},
    .sunken{0x12, 0x14, 0x18},
    .border{0x3A, 0x46, 0x58},
    .hairline{0x3A, 0x46, 0x58},
    .text{0xED, 0xE8, 0xDF},
    .dim{0x9A, 0xAB, 0xBE},
    .bright{0xED, 0xE8, 0xDF},
    .accent{0xE0, 0xA1, 0x5A},
    .accent_hover{0xC8, 0x88, 0x3F},
    .selection{0x3D, 0x52, 0x70},
    .primary{0x33, 0x41, 0x55},
    .on_primary{0xED, 0xE8, 0xDF},
    .warn{0xE0, 0xA1, 0x5A},
    .good{0x8F, 0xB3, 0x9A},
    .rail{0x1C, 0x24, 0x30},
    .rail_text{0xED, 0xE8, 0xDF},
    .rail_dim{0x9A, 0xAB, 0xBE},
    .ui = "host",
    .display = "host",
    .size = 14,
};

// The skins by name. There is one.
struct NamedShell {
    const char* name;
    Shell shell;
};
inline constexpr NamedShell SHELLS[] = {{"bench", BENCH}};

// ---------------------------------------------------------------------------
// Fixed colours of the start-up splash, the wordmark and the About box. The
// splash is painted before any style sheet is installed, so it takes these
// directly (hex RGB, as its inline style sheets write them).

inline constexpr const char* AMBER = "#E0A15A";        // splash progress chunk
inline constexpr const char* TRACK = "#2A3342";        // splash progress track
inline constexpr const char* IVORY = "#EDE8DF";        // splash percent, wordmark letters, About lines
inline constexpr const char* DIM = "#8A93A3";          // splash status line
inline constexpr const char* ABOUT_BLURB = "#b0b0b0";  // the About box's one-line description
inline constexpr const char* ABOUT_FAINT = "#787878";  // the About box's rights line
inline constexpr QColor SHADOW{0x0A, 0x0C, 0x10};      // the Fusion palette's shadow role

// A dark Fusion palette in the bench colours, installed at start-up so
// dialogs and the window are legible before (and wherever) the application
// style sheet does not reach.
QPalette bench_palette();

// ---------------------------------------------------------------------------
// Published values (GUI thread only; written by apply_shell).

inline QString SHELL = QStringLiteral("bench");
inline QString NAME = QStringLiteral("dark");
inline QColor BASE{0x32, 0x32, 0x32};
inline QColor PANEL{0x38, 0x38, 0x38};
inline QColor HEADER{0x2c, 0x2c, 0x2c};
inline QColor CANVAS{0x1e, 0x1e, 0x1e};
inline QColor WELL{0x1e, 0x1e, 0x1e};
inline QColor LINE{0x23, 0x23, 0x23};
inline QColor TEXT{0xcf, 0xcf, 0xcf};
inline QColor TEXT_DIM{0x8f, 0x8f, 0x8f};
inline QColor ACCENT{0x14, 0x73, 0xe6};
inline QColor ACCENT_HOVER{0x0d, 0x66, 0xd0};
inline QColor SELECTION{0x2f, 0x6f, 0xb5};
inline QColor PRIMARY;  // no value before the first install
inline QColor WARN{0xe8, 0xa3, 0x3d};
inline QColor GOOD{0x4c, 0xaf, 0x7d};
inline QString UI_FAMILY = QStringLiteral("Segoe UI");
inline QString DISPLAY_FAMILY = QStringLiteral("Segoe UI");

// ---------------------------------------------------------------------------
// Fonts.

// Font key -> the file names to try, in order.
inline const QMap<QString, QStringList> FONT_FILES = {
    {QStringLiteral("host"), {QStringLiteral("HostGrotesk-Variable.ttf")}},
};
// Font key -> the family the font database reported for it (the fallback when
// none); filled when the fonts are registered, at most once per process.
inline QMap<QString, QString> FAMILIES;

// The family every key falls back to.
inline const QString FALLBACK_FAMILY = QStringLiteral("Segoe UI");

// The folders the font files are looked for in, in order: for a packaged
// program (package_data_dir not empty) package_data_dir +
// "/larkspan/resources/fonts", then resources_dir + "/fonts", where
// resources_dir is the program's own resource folder.
QStringList font_folder_candidates_for(const QString& resources_dir, const QString& package_data_dir);
// The first candidate folder that exists, or the last one when none does.
QString font_folder();

// The file the style sheet's image name is copied from: the program's own
// resource folder, unless a packaged program has a file of that name in its
// package_data_dir + "/larkspan/resources".
QString stylesheet_image_source_for(const QString& name, const QString& resources_dir, const QString& package_data_dir);

// ---------------------------------------------------------------------------
// Installing the skin.

// The runtime folder could not be made or an image copy not written.
class ThemeError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};

// What the installed style sheet was built for: (skin, brightness); empty
// until the first install.
using StyleSignature = std::optional<std::pair<QString, QString>>;
StyleSignature style_signature();

// Installs the bench skin on app: registers the fonts (once), sets the
// published values and the application font, and installs the style sheet
// when the (skin, brightness) signature changed, when force is set, or when
// the application has no style sheet. shell is ignored (every name is bench);
// brightness is the ui_theme setting, trimmed and lower-cased, "dark" when
// empty.
void apply_shell(QApplication& app, const QString& shell = QStringLiteral("bench"),
                 const QString& brightness = QStringLiteral("dark"), bool force = false);

// The family registered for a font key ("host"); registers the fonts first.
// "Segoe UI" when the key has no usable font file.
QString family(const QString& key);

// The complete style sheet of the bench skin.
QString shell_qss();

// The forward-slash path from which the style sheet loads the resource image
// name, copied into ~/.larkspan/runtime when it is not there already. A
// missing source is not copied and its path is returned all the same. Throws
// ThemeError when the runtime folder cannot be made or the copy not written.
QString _stylesheet_image(const QString& name);

// ---------------------------------------------------------------------------
// Test seam: returns the theme to its state at process start (published
// values, signature, registered fonts) and takes fonts and images from
// resources_dir instead of the program's resource folder (an empty one
// restores the program's own).
void _reset_for_test(const QString& resources_dir = {});

}  // namespace bc::theme
