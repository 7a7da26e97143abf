#pragma once
// The product's wordmark, mark image, colours of the splash and the About box.
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace bc {

// Colours of the splash and the wordmark.
inline constexpr const char* AMBER = "#E0A15A";  // splash progress chunk
inline constexpr const char* TRACK = "#2A3342";  // splash progress track
inline constexpr const char* IVORY = "#EDE8DF";  // percent text, wordmark, About lines
inline constexpr const char* DIM = "#8A93A3";    // splash status line

// The wordmark text.
inline constexpr const char* PRODUCT_NAME = "BRINDLECAST";

// A dark Fusion palette in the colours of the workspace, installed at start-up
// so dialogs and the window are legible before (and wherever) the application
// style sheet does not reach.
QPalette bench_palette();

// Rich text for the product wordmark: one span in IVORY, weight 600.
QString wordmark_html(int size_px = 22, const QString& letter_spacing = QStringLiteral("0.12em"));

// The product mark "bc_device.png" scaled smoothly to the given height. When
// the file is missing or does not load: a fully transparent square pixmap of
// height x height (at least 1 x 1).
QPixmap device_pixmap(int height = 28);
// The same, looking in the given resource folders (in order).
QPixmap device_pixmap_from(const QStringList& resource_roots, int height = 28);

// The About box, built but not shown (the caller owns it).
QDialog* make_about_dialog(QWidget* parent, const QString& version, int year);
// Shows the About box modally.
void show_about(QWidget* parent, const QString& version, int year);

}  // namespace bc
