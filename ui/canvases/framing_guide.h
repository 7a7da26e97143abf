#pragma once
// The framing guide: a grey figure (head and collar, head to waist, or head
// to feet, after the crop type) with the crop box that the crop settings give
// for it. Dragging inside moves the box up and down, a corner resizes it, the
// wheel zooms it; every change is written straight into the crop settings it
// was given (ear, head and chin margins, and the eye line when the eyes are
// aligned), so the real portraits re-frame the same way.
//
// By keyboard (it takes focus by Tab and by click): Up and Down move the box
// KEY_STEP canvas pixels, Shift with Up or Right grows it and Shift
// with Down or Left shrinks it by one wheel notch. Plain Left and Right pass
// on: the box stays centred on the figure.
//
// Edits: the CropSettings it points at, on every drag move and wheel notch.
// Signals: framingChanged() when a drag ends, on every wheel notch and every
// key that changes the box; the
// settings have already changed when it arrives.
//
// The geometry lives in core/crops/framing_guide_geometry.h; this widget only
// paints and turns mouse events into calls of it. GUI thread only.
#include <optional>

#include <QWidget>

#include "core/base/rect.h"
#include "core/crops/framing_guide_geometry.h"
#include "core/project/head.h"
#include "core/project/settings.h"

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class QWheelEvent;

namespace bc {

class FramingGuide : public QWidget {
    Q_OBJECT
public:
    // Side of a corner handle and the hit distance, in pixels.
    static constexpr int HANDLE = int(GUIDE_HANDLE);
    // What Up or Down moves the box, in canvas pixels.
    static constexpr double KEY_STEP = 2.0;

    // settings must outlive the guide, or be replaced with set_settings first.
    explicit FramingGuide(CropSettings& settings, QWidget* parent = nullptr);

    // Points the guide at other crop settings (another project) and repaints.
    // A drag in progress is dropped.
    void set_settings(CropSettings& settings);
    CropSettings& settings() const { return *settings_; }

    // Repaints after the settings changed elsewhere (crop type, eye alignment,
    // a loaded project or preset).
    void refresh();

    // What is drawn now, recomputed from the widget size and the settings: the
    // canvas in widget pixels, and the figure's head and the crop box in
    // canvas pixels.
    Rect canvas() const;
    Head figure_head() const;
    Rect crop_box() const;

Q_SIGNALS:
    void framingChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A widget position in canvas pixels.
    QPointF to_canvas(QPointF widget_pos) const;
    // Writes a box into the settings and repaints.
    void take_box(const Rect& box);

    CropSettings* settings_;
    std::optional<GuideDrag> drag_;  // the drag in progress, with its press and the box at the press
};

}  // namespace bc
