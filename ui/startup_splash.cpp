/*
 * Shows a splash whose displayed percent chases a reported one. Start-up code moves the target
 * through the callback, and a timer brings the displayed value closer in small steps, then makes
 * the bar waver until a new target arrives. Ticks are delivered only while events are processed,
 * so long work between two reports holds the animation still. Finishing stops the timer, forces
 * 100 percent and hands over to the main window.
 */
#include "ui/startup_splash.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>

#include "ui/theme/theme.h"

namespace bc {

namespace {

constexpr int TICK_MS = 16;
constexpr double SETTLED = 0.05;     // a gap this small counts as arrived
constexpr double MIN_STEP = 0.35;    // percent per tick, at least
constexpr double STEP_SHARE = 0.12;  // of the remaining gap, at least
constexpr double PULSE_STEP = 0.08;  // radians per tick
constexpr double SHIMMER = 1.2;      // percent
constexpr double SHOWN_CAP = 99.0;   // the bar is full only after finish

// The label's own style sheet carries its font too: the application style
// sheet, installed while the splash is still up, sets a font on every widget.
QLabel* make_label(QWidget* parent, const QString& text, const char* colour, const char* spacing, int point_size,
                   bool bold) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    // The two strings are passed in one arg() call, which fills %1 and %2 together; the calls
    // after it then take the lowest marker left, %3 and then %4.
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; letter-spacing: %2; font-size: %3pt; font-weight: %4;")
            .arg(QLatin1String(colour), QLatin1String(spacing))
            .arg(point_size)
            .arg(bold ? 700 : 400));
    QFont font = label->font();
    font.setPointSize(point_size);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

}  // namespace

// For a 640 by 360 image the bar is 268 wide and 5 high at (186, 309). The status line is 308 by
// 22 at (166, 281), ending 6 pixels above the bar, and the percent label starts at y 318, 4 pixels
// below it.
SplashLayout splash_layout(int width, int height) {
    const int w = std::max(1, width);
    const int h = std::max(1, height);
    const int bar_w = static_cast<int>(w * 0.42);
    const int bar_h = std::max(5, static_cast<int>(h * 0.016));
    const int x = (w - bar_w) / 2;  // both non-negative: truncation is rounding down
    const int y = static_cast<int>(h * 0.86);
    return {
        QRect(x - 20, y - 28, bar_w + 40, 22),
        QRect(x, y, bar_w, bar_h),
        QRect(x, y + bar_h + 4, bar_w, 18),
    };
}

StartupSplash::StartupSplash(const QPixmap& pixmap) : QSplashScreen(pixmap) {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    status_ = make_label(this, QStringLiteral("Starting…"), theme::DIM, "0.04em", 9, false);
    percent_ = make_label(this, QStringLiteral("0%"), theme::IVORY, "0.06em", 8, true);

    bar_ = new QProgressBar(this);
    // The range counts tenths of a percent, so the bar can move more finely than the whole numbers
    // in the label.
    bar_->setRange(0, 1000);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                       "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                            .arg(QLatin1String(theme::TRACK), QLatin1String(theme::AMBER)));

    const SplashLayout layout = splash_layout(pixmap.width(), pixmap.height());
    status_->setGeometry(layout.status);
    bar_->setGeometry(layout.bar);
    percent_->setGeometry(layout.percent);

    timer_ = new QTimer(this);
    timer_->setInterval(TICK_MS);
    connect(timer_, &QTimer::timeout, this, &StartupSplash::step);
    timer_->start();
}

void StartupSplash::set_progress(int value, const QString& status) {
    target_ = static_cast<double>(std::clamp(value, 0, 100));
    if (!status.isEmpty()) status_->setText(status);
    // The call is qualified because QSplashScreen::repaint() also processes events. From step()
    // that could run another timer tick inside the current one.
    QWidget::repaint();
}

void StartupSplash::step() {
    const double gap = target_ - display_;
    double shown = display_;
    if (std::abs(gap) > SETTLED) {
        const double size = std::abs(gap);
        // With the target at 12 and 0 displayed, the first step is 0.12 * 12 = 1.44, which puts
        // the bar at 14 and the label at 1%. Below a gap of about 2.9 the fixed 0.35 takes over,
        // and the clamp on the next line makes the last step land exactly on the target.
        const double step = std::max(MIN_STEP, STEP_SHARE * size);
        display_ = gap > 0 ? std::min(display_ + step, target_) : std::max(display_ - step, target_);
        shown = display_;
    } else {
        pulse_ = std::fmod(pulse_ + PULSE_STEP, 2.0 * std::numbers::pi);
        // The sine is mapped to 0..1, so the nudge runs from 0 to 1.2: at a settled 12 percent the
        // bar moves between 120 and 132. It is never added to display_, so the label holds still.
        const double nudge = SHIMMER * (0.5 + 0.5 * std::sin(pulse_));
        shown = std::min(target_ < 100.0 ? display_ + nudge : display_, SHOWN_CAP);
    }
    bar_->setValue(static_cast<int>(shown * 10.0));
    percent_->setText(QString::number(static_cast<int>(display_)) + QLatin1Char('%'));
    QWidget::repaint();
}

void StartupSplash::finish(QWidget* widget) {
    // Stopped first, so that no later tick overwrites the final values.
    timer_->stop();
    display_ = 100.0;
    target_ = 100.0;
    bar_->setValue(1000);
    percent_->setText(QStringLiteral("100%"));
    QWidget::repaint();
    QSplashScreen::finish(widget);
}

int StartupSplash::bar_value() const { return bar_->value(); }
QString StartupSplash::percent_text() const { return percent_->text(); }
QString StartupSplash::status_text() const { return status_->text(); }

std::unique_ptr<StartupSplash> make_startup_splash(const QStringList& resource_roots) {
    for (const QString& root : resource_roots) {
        const QString path = root + QStringLiteral("/splash.png");
        if (!QFileInfo(path).isFile()) continue;
        const QPixmap pixmap(path);
        // Unlike find_app_icon(), an image that does not decode ends the search.
        if (pixmap.isNull()) return nullptr;  // the first one found is the splash, or there is none
        return std::make_unique<StartupSplash>(pixmap);
    }
    return nullptr;
}

std::function<void(int, QString)> splash_progress_reporter(StartupSplash* splash) {
    return [splash](int percent, const QString& status) {
        if (!splash) return;
        splash->set_progress(percent, status);
        QCoreApplication::processEvents();
    };
}

}  // namespace bc
