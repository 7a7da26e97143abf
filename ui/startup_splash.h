#pragma once
// The start-up splash: the splash image with a status line, a progress bar
// and a percent label laid over its lower part. The bar eases toward the
// reported percent and shimmers gently while it waits.
#include <functional>
#include <memory>

#include <QRect>
#include <QSplashScreen>
#include <QString>
#include <QStringList>

class QLabel;
class QProgressBar;
class QTimer;

namespace bc {

// Where the three widgets sit over a pixmap of the given size.
struct SplashLayout {
    QRect status;
    QRect bar;
    QRect percent;
};
SplashLayout splash_layout(int width, int height);

class StartupSplash : public QSplashScreen {
    Q_OBJECT
public:
    explicit StartupSplash(const QPixmap& pixmap);

    // value is a whole percent (clamped to 0..100); a non-empty status
    // replaces the status line, an empty one keeps it.
    void set_progress(int value, const QString& status = QString());
    // Completes the bar and closes the splash once widget is shown.
    void finish(QWidget* widget);

    // One animation step; the timer calls it every 16 ms.
    void step();

    double target() const { return target_; }
    double display() const { return display_; }
    double pulse() const { return pulse_; }
    int bar_value() const;
    QString percent_text() const;
    QString status_text() const;
    QLabel* status_label() const { return status_; }
    QLabel* percent_label() const { return percent_; }
    QProgressBar* progress_bar() const { return bar_; }
    QTimer* timer() const { return timer_; }

private:
    double target_ = 0.0;
    double display_ = 0.0;
    double pulse_ = 0.0;
    QLabel* status_ = nullptr;
    QLabel* percent_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QTimer* timer_ = nullptr;
};

// A splash from the first "splash.png" in the roots (in order), or none when
// no root holds one or it does not load.
std::unique_ptr<StartupSplash> make_startup_splash(const QStringList& resource_roots);

// The progress callback start-up hands to the main window: without a splash
// it does nothing; otherwise it sets the splash's progress and then processes
// pending events once, so the splash repaints and animates between steps.
std::function<void(int, QString)> splash_progress_reporter(StartupSplash* splash);

}  // namespace bc
