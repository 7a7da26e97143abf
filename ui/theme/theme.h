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
#include <QColor>
#include <QString>

class QApplication;

namespace bc::theme {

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
// Installing the skin.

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
// name, copied into ~/.larkspan/runtime when it is not there already.
QString _stylesheet_image(const QString& name);

}  // namespace bc::theme
