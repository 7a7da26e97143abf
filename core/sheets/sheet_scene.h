#pragma once
// The parts of one native composite once its record is read, its pictures'
// headers looked at and its fonts found (sheet_render.cpp), and the painting
// of those parts, shared by the raster outputs and the print PDF
// (sheet_pdf.cpp). Callers outside core/sheets use sheet_render.h.
//
// A scene holds no pixels: each picture is opened, resampled a band of rows
// at a time, drawn onto the page and let go before the next is opened, so a
// sheet holds its page and one picture at a time, however many it places.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

class QIODevice;
class QPainter;

namespace bc {

// An image layer: the picture, where the whole of it goes, and, once drawn,
// the box its visible pixels took (snapped to whole pixels, before clipping
// to the canvas).
struct ScenePiece {
    QString what;
    QString path;
    QRectF rect;              // the whole picture, canvas pixels
    QSize size;               // the picture's upright size, from its header
    bool alpha = false;       // it carries transparency
    QRect round_box;          // with round_radius > 0: cleared outside this box's rounded corners
    double round_radius = 0;  //
    QRect edges;              // set when drawn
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

// Builds the scene of one record, reading only the pictures' headers.
// Throws BrindlecastError naming the sheet (an unusable canvas or
// resolution, a page beyond the PDF limit, a picture that cannot be read).
SheetScene build_sheet_scene(const nlohmann::ordered_json& record, int index);

// The memory one picture takes while it is drawn (its decode and one band of
// its resampling), and the most any picture of the scene takes.
std::size_t picture_bytes(const ScenePiece& piece);
std::size_t largest_picture_bytes(const SheetScene& scene);

// Thrown by paint_pictures when asked to stop.
struct SheetStopped {};

// A white page of the scene's size and resolution (Format_RGB32) with every
// picture on it in stacking order: background, frames and portraits, the
// captions the logo covers, the logo. stopped, when given, is asked before
// each picture is opened; when it answers true, SheetStopped is thrown.
// Sets each piece's edges. Throws BrindlecastError naming the sheet.
QImage paint_pictures(SheetScene& scene, const std::function<bool()>& stopped = {});

// Paints what lies above the pictures: the captions clear of the logo and the
// title. On a raster page the glyphs are filled as outlines (the same pixels
// on every run and thread); on a PDF they are text.
void paint_texts(QPainter& painter, const SheetScene& scene);

// The box a text's lines cover on the canvas (its advance and the font's
// ascent and descent), for the overlap test and the placement report.
QRectF scene_text_box(const SheetScene& scene, const SceneText& text);

// Writes the print PDF of a scene (see sheet_render.h) to device: the page of
// paint_pictures as one image, the texts above it. The device is a file open
// for reading and writing: the exact page size is set in the written file
// afterwards. Throws BrindlecastError when the PDF cannot be made.
void write_sheet_pdf(const SheetScene& scene, const QImage& pictures, QIODevice& device, const QString& shown_path);

}  // namespace bc
