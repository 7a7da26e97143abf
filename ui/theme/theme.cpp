/*
 * Installs the skin on the application and keeps the published colours and font families in step
 * with it. apply_shell normalises the brightness, registers the fonts, publishes the values and
 * sets the application font on each call; only the style sheet is skipped when installed_signature
 * shows it is already in place. Brightness picks no colours here, it only takes part in that
 * signature.
 */
#include "ui/theme/theme.h"

#include <QApplication>
#include <QFont>

#include "ui/theme/theme_internal.h"

namespace bc::theme {

namespace {

// While empty it compares unequal to any real signature, so the first apply_shell cannot take the
// early return.
StyleSignature installed_signature;

// Trimmed and lower-cased; "dark" when nothing is left.
QString normal_brightness(const QString& brightness) {
    // " Dark " and "dark" give the same signature, so a difference in spelling alone causes no
    // reinstall. Unknown names pass through.
    const QString name = brightness.trimmed().toLower();
    return name.isEmpty() ? QStringLiteral("dark") : name;
}

void publish(const Shell& shell) {
    SHELL = QStringLiteral("bench");
    NAME = QStringLiteral("bench");
    BASE = shell.base;
    PANEL = shell.panel;
    HEADER = shell.header;
    CANVAS = shell.well;
    WELL = shell.well;
    LINE = shell.border;
    TEXT = shell.text;
    TEXT_DIM = shell.dim;
    ACCENT = shell.accent;
    ACCENT_HOVER = shell.accent_hover;
    SELECTION = shell.selection;
    PRIMARY = shell.primary;
    WARN = shell.warn;
    GOOD = shell.good;
    UI_FAMILY = family(QLatin1String(shell.ui));
    DISPLAY_FAMILY = family(QLatin1String(shell.display));
}

// The values the published names hold before the first install.
void publish_defaults() {
    // These repeat the initialisers in theme.h and must be changed together with them.
    SHELL = QStringLiteral("bench");
    NAME = QStringLiteral("dark");
    BASE = QColor(0x32, 0x32, 0x32);
    PANEL = QColor(0x38, 0x38, 0x38);
    HEADER = QColor(0x2c, 0x2c, 0x2c);
    CANVAS = QColor(0x1e, 0x1e, 0x1e);
    WELL = QColor(0x1e, 0x1e, 0x1e);
    LINE = QColor(0x23, 0x23, 0x23);
    TEXT = QColor(0xcf, 0xcf, 0xcf);
    TEXT_DIM = QColor(0x8f, 0x8f, 0x8f);
    ACCENT = QColor(0x14, 0x73, 0xe6);
    ACCENT_HOVER = QColor(0x0d, 0x66, 0xd0);
    SELECTION = QColor(0x2f, 0x6f, 0xb5);
    PRIMARY = QColor();
    WARN = QColor(0xe8, 0xa3, 0x3d);
    GOOD = QColor(0x4c, 0xaf, 0x7d);
    // Assigned directly because family() would register the fonts again, right after a reset has
    // forgotten them.
    UI_FAMILY = FALLBACK_FAMILY;
    DISPLAY_FAMILY = FALLBACK_FAMILY;
}

}  // namespace

// Reads BENCH rather than the published values, which still hold their before-install colours
// until apply_shell runs.
QPalette bench_palette() {
    const Shell& s = BENCH;
    QPalette palette;
    palette.setColor(QPalette::Window, s.base);
    palette.setColor(QPalette::WindowText, s.text);
    palette.setColor(QPalette::Base, s.sunken);
    palette.setColor(QPalette::AlternateBase, s.base);
    palette.setColor(QPalette::Text, s.text);
    palette.setColor(QPalette::PlaceholderText, s.dim);
    palette.setColor(QPalette::Button, s.control);
    palette.setColor(QPalette::ButtonText, s.text);
    palette.setColor(QPalette::BrightText, s.accent);
    palette.setColor(QPalette::Highlight, s.selection);
    palette.setColor(QPalette::HighlightedText, s.text);
    palette.setColor(QPalette::ToolTipBase, s.sunken);
    palette.setColor(QPalette::ToolTipText, s.text);
    palette.setColor(QPalette::Link, s.accent);
    palette.setColor(QPalette::Light, s.hover);
    palette.setColor(QPalette::Midlight, s.border);
    palette.setColor(QPalette::Mid, s.border);
    palette.setColor(QPalette::Dark, s.sunken);
    palette.setColor(QPalette::Shadow, SHADOW);
    // setColor without a group writes all groups, so the disabled colours have to be set after the
    // general ones.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, s.dim);
    return palette;
}

StyleSignature style_signature() { return installed_signature; }

void apply_shell(QApplication& app, const QString& shell, const QString& brightness, bool force) {
    Q_UNUSED(shell);  // there is one skin; every name gets it
    const QString level = normal_brightness(brightness);
    detail::register_fonts();

    const Shell& bench = BENCH;
    // Published before the early return and before the style sheet is built; the font below needs
    // UI_FAMILY.
    publish(bench);

    QFont font(UI_FAMILY);
    font.setPointSize(bench.size);
    QApplication::setFont(font);

    const StyleSignature signature = std::make_pair(QStringLiteral("bench"), level);
    if (!force && signature == installed_signature && !app.styleSheet().isEmpty()) return;
    app.setStyleSheet(shell_qss());
    // Recorded last: if shell_qss() throws, the old signature stays.
    installed_signature = signature;
}

// Clearing the signature makes the next apply_shell rebuild the style sheet even though the
// application still has one.
void _reset_for_test(const QString& resources_dir) {
    detail::forget_fonts();
    detail::set_resources_override(resources_dir);
    installed_signature.reset();
    publish_defaults();
}

}  // namespace bc::theme
