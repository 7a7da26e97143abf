#pragma once
// The parts of one native composite once its images are opened and
// resampled and its fonts found (sheet_render.cpp), and the painting of
// those parts onto a page, shared by the raster outputs and the print PDF
// (sheet_pdf.cpp). Callers outside core/sheets use sheet_render.h.
#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace bc {

// An image layer: its pixels (premultiplied, already at their placed size and
// clipped to the canvas) with the top-left corner on the canvas.
struct ScenePiece {
    QString what;
    QImage image;  // Format_ARGB32_Premultiplied
    QPoint at;
    QRect edges;  // the placed box before clipping to the canvas
};

// A frame ring, filled with its colour (outer outline minus inner outline).
struct SceneRing {
    QPainterPath path;
    QColor colour;
};

// One piece of point text: x is the anchor after the justification (left
// edge, centre or right edge of the line), baseline the first line's.
struct SceneText {
    QString what;
    QString text;
    QFont font;         // family and style; the size is set for each device
    double size = 0.0;  // pixels
    QColor colour;
    double x = 0.0;
    double baseline = 0.0;
    QString justification;  // "LEFT", "CENTER" or "RIGHT"
};

struct ScenePortrait {
    std::optional<SceneRing> ring;
    ScenePiece piece;
};

struct SheetScene {
    QString sheet;
    int width = 0;
    int height = 0;
    int dpi = 300;
    std::optional<ScenePiece> background;
    std::vector<ScenePortrait> portraits;
    std::vector<SceneText> captions;
    std::optional<ScenePiece> logo;
    std::optional<SceneText> title;
    QStringList warnings;
};

// Builds the scene of one record. Throws BrindlecastError naming the sheet.
SheetScene build_sheet_scene(const nlohmann::ordered_json& record, int index);

// What paint_scene draws.
enum ScenePart : unsigned {
    PAINT_BACKGROUND = 1,
    PAINT_PORTRAITS = 2,
    PAINT_CAPTIONS = 4,             // every caption
    PAINT_CAPTIONS_UNDER_LOGO = 8,  // only captions the logo overlaps
    PAINT_CAPTIONS_CLEAR_OF_LOGO = 16,
    PAINT_LOGO = 32,
    PAINT_TITLE = 64,
    PAINT_ALL = PAINT_BACKGROUND | PAINT_PORTRAITS | PAINT_CAPTIONS | PAINT_LOGO | PAINT_TITLE,
};

// Paints the chosen parts in stacking order; the painter's coordinates are
// canvas pixels on a device whose logical resolution is the scene's dpi.
void paint_scene(QPainter& painter, const SheetScene& scene, unsigned parts);

// The box a text's lines cover on the canvas (its advance and the font's
// ascent and descent), for the overlap test and the placement report.
QRectF scene_text_box(const SheetScene& scene, const SceneText& text);

// The page raster: a white canvas at the scene's size and resolution with the
// chosen parts painted on it (Format_RGB32).
QImage paint_page(const SheetScene& scene, unsigned parts);

// Writes the print PDF of a scene (see sheet_render.h). Throws
// BrindlecastError when the file cannot be written.
void write_sheet_pdf(const SheetScene& scene, const QString& path);

}  // namespace bc
