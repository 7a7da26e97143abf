#pragma once
// The product's wordmark, mark image and About box. Their colours, and the
// splash's, belong to the theme (ui/theme/theme.h).
#include <QPixmap>
#include <QString>
#include <QStringList>

#include "ui/theme/theme.h"

class QDialog;
class QWidget;

namespace bc {

// Colours of the splash and the wordmark, kept by the theme.
using theme::AMBER;
using theme::DIM;
using theme::IVORY;
using theme::TRACK;

// The wordmark text.
inline constexpr const char* PRODUCT_NAME = "BRINDLECAST";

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
