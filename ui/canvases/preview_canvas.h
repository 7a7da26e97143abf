#pragma once
// The composite preview of the Composite page: one class's sheet drawn as
// Photoshop will build it (background, portraits as crop thumbnails, borders,
// captions, logo and title), from the very layout call the job record makes
// (layout_sheet of the class's SheetInputs).
//
// It is also where people are arranged by hand: in the staff-drag mode a
// teacher or coach is dragged onto a seat of the group (the others move aside
// while the pointer is over the group) or freely, to nudge them; in the
// portrait-drag mode any portrait is dragged onto another seat, swapping with
// whoever sat there. The canvas edits nothing in the project: finished drags
// leave as staffPlaced, staffDragged and slotsEdited, and the page hands the
// canvas its new inputs.
#include <optional>
#include <vector>

#include <QMap>
#include <QPixmap>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QWidget>

#include "core/layout/layout.h"
#include "core/project/settings.h"
#include "ui/canvases/preview_geometry.h"

namespace bc {

struct Project;

// A4 landscape at 300 dpi.
inline constexpr PixelSize NOMINAL_CANVAS{3508, 2480};

inline const QString PREVIEW_STAFF_TIP =
    QStringLiteral("Drag a teacher or coach onto the group. The portraits move aside to open that spot.");
inline const QString PREVIEW_PORTRAIT_TIP = QStringLiteral(
    "Drag a portrait. It snaps to the centre of a row and a column, and swaps with the portrait already there.");
inline const QString PREVIEW_FIT_WARNING = QStringLiteral("Portraits are limited by the height of the safe area");

struct GuideLine {
    bool vertical = true;
    double at = 0.0;  // canvas x (vertical) or y (horizontal)
    friend bool operator==(const GuideLine&, const GuideLine&) = default;
};

class PreviewCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PreviewCanvas(Project* project, QWidget* parent = nullptr);

    // Inputs, set by the page before it asks for a repaint.
    Project* project = nullptr;
    PixelSize canvas = NOMINAL_CANVAS;
    QPixmap background;           // null: none
    QSize bg_native{1, 1};        // the background image's full size
    QPixmap logo;                 // null: none
    QMap<int, QPixmap> thumbs;    // crop thumbnails by portrait index
    SheetInputs inputs;           // names, roles, staff place and sizes, offsets, pins, columns
    QString title_text;           // the class title to draw
    bool move_portraits = false;  // portrait-drag mode; otherwise staff-drag mode

    // The layout the next paint draws (live pins and no offsets while the
    // pointer is over the group during a drag).
    Grid solve() const;
    // What the last paint drew and how the artboard sat in the widget.
    const std::optional<Grid>& last_grid() const { return grid_; }
    const PreviewView& last_view() const { return view_; }
    // Drag state, for the page's tests and the gallery.
    std::optional<int> dragged() const { return dragged_; }
    bool reflowing() const { return reflow_; }
    const std::vector<GuideLine>& guides() const { return guides_; }

Q_SIGNALS:
    void staffPlaced(int index, int row, int col);
    void staffDragged(int index, double dx, double dy);
    void slotsEdited(const std::vector<bc::Pin>& pins);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QStringList effective_roles() const;
    std::optional<int> hit(QPointF canvas_point) const;
    void clear_drag();

    std::optional<Grid> grid_;
    PreviewView view_;
    std::optional<int> dragged_;
    QPointF float_pos_;
    QPointF grab_;
    std::vector<Rect> press_rects_;
    std::vector<Slot> press_seats_;
    bool reflow_ = false;
    std::vector<Pin> live_pins_;
    std::vector<GuideLine> guides_;
};

}  // namespace bc
