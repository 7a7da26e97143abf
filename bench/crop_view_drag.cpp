// Dragging a crop frame on the crop canvas over a 24-megapixel portrait: the
// time from one mouse-move event to the finished repaint.
//
//   bench_crop_view_drag [moves] [width] [height]
//
// Makes a 4000 x 6000 portrait JPEG in a temporary folder (a test photo
// enlarged, with grain, or a synthetic picture when the test data is absent),
// shows it on an offscreen CropView of width x height (default 1200 x 900),
// and for each of three drags (move, bottom-right corner, zoom tool) sends
// `moves` mouse-move events (default 3000), forcing a repaint after each.
// Prints the time to show the portrait the first time (the preview decode)
// and, per drag, the median, 99th percentile and largest time per move.
// Goal: under 4 ms per move.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWindow>

#include "bench/bench_images.h"
#include "bench/bench_support.h"
#include "core/imaging/image.h"
#include "core/imaging/image_vips.h"
#include "core/project/project.h"
#include "ui/canvases/crop_view.h"

namespace {

using bc::bench::median;
using Clock = std::chrono::steady_clock;

constexpr int WIDTH = 4000;
constexpr int HEIGHT = 6000;

QString test_photo() {
    const QString path = bc::bench::data_dir() + "/photos/obama.jpg";
    return QFileInfo::exists(path) ? path : QString();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p / 100.0 * double(v.size()))) - 1);
    return v[i];
}

void send_mouse(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, w.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

// Counts the paint events a widget receives, to prove each move repainted.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

struct DragResult {
    std::vector<double> ms;
    int edited = 0;
    int paints = 0;
};

// Presses at `from`, moves `moves` times along a path that swings the pointer
// by up to `swing` widget pixels (a back-and-forth the frame follows without
// running into the picture's edges much), then releases.
DragResult drag(bc::CropView& view, QPointF from, int moves, double swing) {
    DragResult result;
    PaintCounter counter;
    view.installEventFilter(&counter);
    const QMetaObject::Connection c = QObject::connect(&view, &bc::CropView::edited, [&] { ++result.edited; });
    send_mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
    result.ms.reserve(size_t(moves));
    for (int i = 1; i <= moves; ++i) {
        const double t = i * 0.013;
        const QPointF at = from + QPointF(swing * std::sin(t), 0.6 * swing * std::sin(1.7 * t));
        const auto start = Clock::now();
        send_mouse(view, QEvent::MouseMove, at, Qt::LeftButton);
        view.repaint();
        result.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    send_mouse(view, QEvent::MouseButtonRelease, from, Qt::NoButton);
    QObject::disconnect(c);
    view.removeEventFilter(&counter);
    result.paints = counter.paints;
    return result;
}

void report(const char* name, const DragResult& r) {
    std::printf("  %-22s median %6.3f ms   p99 %6.3f ms   max %6.3f ms   (%zu moves, %d repaints, %d edited)\n", name,
                median(r.ms), percentile(r.ms, 99), r.ms.empty() ? 0.0 : *std::max_element(r.ms.begin(), r.ms.end()),
                r.ms.size(), r.paints, r.edited);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int moves = argc > 1 ? std::max(10, std::atoi(argv[1])) : 3000;
    const int widget_w = argc > 2 ? std::max(320, std::atoi(argv[2])) : 1200;
    const int widget_h = argc > 3 ? std::max(320, std::atoi(argv[3])) : 900;
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString path = dir.filePath("portrait.jpg");
    std::printf("making a %d x %d JPEG (%s)...\n", WIDTH, HEIGHT,
                test_photo().isEmpty() ? "synthetic" : "test photo enlarged, with grain");
    bc::bench::make_photo_jpeg(path, WIDTH, HEIGHT);

    bc::CropSettings settings;
    bc::CropItem item;
    item.path = path;
    item.name = "Portrait";
    item.img_w = WIDTH;
    item.img_h = HEIGHT;
    item.rect = {1200, 1000, 1600, 2000};
    item.analysed = true;
    bc::Head head;
    head.cx = 2000;
    head.top = 1300;
    head.width = 700;
    head.height = 1000;
    head.source = "yunet";
    head.eye_y = 1700;
    head.eye_dist = 300;
    item.head = head;

    bc::CropView view(settings);
    view.resize(widget_w, widget_h);
    view.show();
    // Let the offscreen window be exposed, so repaint() really paints.
    for (int i = 0; i < 5 && !view.windowHandle()->isExposed(); ++i) app.processEvents(QEventLoop::AllEvents, 50);

    // The preview is decoded off the GUI thread; wait for it.
    const auto show_start = Clock::now();
    view.set_item(&item);
    while (view.loading()) app.processEvents(QEventLoop::AllEvents, 5);
    view.repaint();
    const double show_ms = std::chrono::duration<double, std::milli>(Clock::now() - show_start).count();
    if (view.pixmap().isNull()) {
        std::printf("the portrait could not be shown: %s\n", qPrintable(view.preview_error()));
        return 1;
    }
    std::printf("canvas %d x %d, preview %d x %d, first show (decode on the loader + first paint) %.1f ms\n", widget_w,
                widget_h, view.pixmap().width(), view.pixmap().height(), show_ms);

    const bc::ViewTransform t = view.view_transform();
    std::printf("per mouse move, event to finished repaint:\n");

    item.rect = {1200, 1000, 1600, 2000};
    report("move", drag(view, t.to_widget(QPointF(2000, 2000)), moves, 120));

    item.rect = {1200, 1000, 1600, 2000};
    report("bottom-right corner", drag(view, t.to_widget(QPointF(2800, 3000)), moves, 120));

    item.rect = {1200, 1000, 1600, 2000};
    view.set_tool("zoom");
    report("zoom tool", drag(view, t.to_widget(QPointF(2000, 2000)), moves, 120));

    std::printf("goal: under 4 ms per move\n");
    return 0;
}
