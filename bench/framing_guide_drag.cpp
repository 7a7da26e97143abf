// Framing guide drag: the time from one mouse-move event to the repainted
// guide, as the operator drags the box or a corner.
//
//   bench_framing_guide_drag [moves] [width height]   (default 3000 moves, 320 x 420)
//
// Runs offscreen. For each crop type and drag kind it presses, sends the
// mouse moves one by one through the event system, forces a repaint after
// each, and prints the median and the 99th percentile per move in
// milliseconds. The goal is under 4 ms per move. Qt's raster engine hands
// large fills to its thread pool, so on a busy machine the tail is mostly
// waiting for those threads: pin the program to one core (taskset -c N) for
// figures that show the guide's own cost.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QMouseEvent>

#include "bench/bench_support.h"
#include "core/crops/framing_guide_geometry.h"
#include "core/project/settings.h"
#include "ui/canvases/framing_guide.h"

using namespace bc;

namespace {

void send_mouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

struct Timing {
    double median_ms = 0.0;
    double p99_ms = 0.0;
};

// One drag of `moves` moves from `from`, the pointer swinging up and down
// (and sideways for a corner) by up to `swing` pixels.
Timing drag(FramingGuide& guide, QPointF from, bool corner, int moves, double swing) {
    std::vector<double> ms;
    ms.reserve(std::size_t(moves));
    send_mouse(guide, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 0; i < moves; ++i) {
        const double phase = std::sin(i * 0.05);
        const QPointF at = from + QPointF(corner ? swing * phase : std::fmod(0.3 * i, 7.0), swing * phase);
        const auto t0 = std::chrono::steady_clock::now();
        send_mouse(guide, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        guide.repaint();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    send_mouse(guide, QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
    std::sort(ms.begin(), ms.end());
    return {bench::median(ms), ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int moves = argc > 1 ? std::max(100, std::atoi(argv[1])) : 3000;
    const int width = argc > 3 ? std::max(180, std::atoi(argv[2])) : 320;
    const int height = argc > 3 ? std::max(200, std::atoi(argv[3])) : 420;

    std::printf("framing guide %d x %d, %d moves per drag, repaint forced after every move\n", width, height, moves);
    double worst_p99 = 0.0;
    for (const char* type : {"face", "torso", "full"}) {
        for (bool corner : {false, true}) {
            CropSettings settings;
            settings.apply_crop_mode(type);
            FramingGuide guide(settings);
            guide.resize(width, height);
            guide.show();
            QApplication::processEvents();
            guide.repaint();  // warm-up: fonts, gradient, first paint

            const Rect canvas = guide.canvas();
            const Rect box = guide.crop_box();
            const QPointF from = corner ? QPointF(canvas.x + box.right(), canvas.y + box.bottom())
                                        : QPointF(canvas.x + box.cx(), canvas.y + box.cy());
            const Timing t = drag(guide, from, corner, moves, 40.0);
            worst_p99 = std::max(worst_p99, t.p99_ms);
            std::printf("%-6s %-12s median %7.3f ms   p99 %7.3f ms\n", type, corner ? "corner drag" : "move drag",
                        t.median_ms, t.p99_ms);
        }
    }
    std::printf("worst p99 %.3f ms per move (goal under 4 ms): %s\n", worst_p99, worst_p99 < 4.0 ? "met" : "NOT met");
    return 0;
}
