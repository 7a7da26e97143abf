#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDate>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "core/project/project.h"
#include "core/project/settings.h"
#include "ui/brand.h"
#include "ui/theme/theme.h"

namespace bc {

namespace {

// Colours of the camera strip until the application style sheet takes over:
// set as a palette, so any style sheet rule for the strip wins.
constexpr QColor RAIL = theme::BENCH.rail;
constexpr QColor RAIL_TEXT = theme::BENCH.rail_text;
constexpr QColor RAIL_DIM = theme::BENCH.rail_dim;

}  // namespace

QString window_title(const QString& version, const std::optional<QString>& project_path, bool dirty) {
    QString title = QStringLiteral("%1 %2").arg(QLatin1String(PRODUCT_NAME), version);
    if (project_path && !project_path->isEmpty())
        title += QStringLiteral("  —  ") + QFileInfo(*project_path).fileName();
    if (dirty) title += QStringLiteral(" *");
    return title;
}

MainWindow::MainWindow(Project& project, ProgressCallback on_progress, QWidget* parent)
    : QMainWindow(parent), project_(&project), on_progress_(std::move(on_progress)) {
    resize(1500, 940);
    setMinimumSize(1160, 720);
    refresh_window_title();

    _report(40, QStringLiteral("Building menus…"));
    _build_menus();

    _report(48, QStringLiteral("Loading Photos…"));
    _build_chrome();

    project_->settings.ui_shell = QStringLiteral("bench");
    _report(72, QStringLiteral("Assembling workspace…"));
    _set_shell();

    _report(86, QStringLiteral("Connecting tools…"));
    _connect_signals();

    _go(0);
}

void MainWindow::_report(int percent, const QString& status) {
    if (on_progress_) on_progress_(percent, status);
}

void MainWindow::_build_menus() {
    QMenuBar* bar = menuBar();

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    QAction* exit = file->addAction(QStringLiteral("Exit"));
    exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* window = bar->addMenu(QStringLiteral("&Window"));
    for (int i = 0; i < 3; ++i) {
        step_actions_[i] = window->addAction(STEPS[i]);
        step_actions_[i]->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)));
        connect(step_actions_[i], &QAction::triggered, this, [this, i] { _go(i); });
    }

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    QAction* about = help->addAction(QStringLiteral("About %1").arg(QLatin1String(PRODUCT_NAME)));
    about->setObjectName(QStringLiteral("AboutAction"));
    connect(about, &QAction::triggered, this, &MainWindow::_show_about);
}

void MainWindow::_build_chrome() {
    pages_ = new QStackedWidget();
    pages_->setObjectName(QStringLiteral("Pages"));

    // The step pages. Each report comes just before its page is made.
    QWidget* made[3] = {nullptr, nullptr, nullptr};
    const int percents[3] = {50, 56, 64};
    for (int i = 0; i < 3; ++i) {
        _report(percents[i], QStringLiteral("Loading %1…").arg(STEPS[i]));
        made[i] = new QWidget();
        made[i]->setObjectName(STEPS[i] + QStringLiteral("Page"));
    }
    _report(70, QStringLiteral("Mounting pages…"));
    for (QWidget* page : made) pages_->addWidget(page);

    status_bar_ = new QFrame();
    status_bar_->setObjectName(QStringLiteral("StatusBar"));
    auto* status_row = new QHBoxLayout(status_bar_);
    status_row->setContentsMargins(10, 2, 10, 2);
    status_row->setSpacing(10);
    document_label_ = new QLabel();
    document_label_->setObjectName(QStringLiteral("Hint"));
    document_label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    message_label_ = new QLabel();
    message_label_->setObjectName(QStringLiteral("Hint"));
    message_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    status_row->addWidget(document_label_, 1);
    status_row->addWidget(message_label_);

    wordmark_ = new QLabel();
    wordmark_->setObjectName(QStringLiteral("Wordmark"));
    wordmark_->setTextFormat(Qt::RichText);

    step_group_ = new QButtonGroup(this);
    step_group_->setExclusive(true);
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(STEPS[i]);
        button->setObjectName(QStringLiteral("StepLink"));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        step_group_->addButton(button, i);
        step_buttons_[i] = button;
    }

    camera_strip_ = new QFrame();
    camera_strip_->setObjectName(QStringLiteral("CameraStrip"));
    camera_strip_->setFixedHeight(56);
    auto* strip_row = new QHBoxLayout(camera_strip_);
    strip_row->setContentsMargins(14, 6, 10, 6);
    strip_row->setSpacing(4);

    QPalette rail = camera_strip_->palette();
    rail.setColor(QPalette::Window, QColor(RAIL));
    rail.setColor(QPalette::WindowText, QColor(RAIL_TEXT));
    rail.setColor(QPalette::Text, QColor(RAIL_TEXT));
    camera_strip_->setPalette(rail);
    camera_strip_->setAutoFillBackground(true);
    QPalette hint = rail;
    hint.setColor(QPalette::WindowText, QColor(RAIL_DIM));
    document_label_->setPalette(hint);
    message_label_->setPalette(hint);
}

void MainWindow::_set_shell() {
    project_->settings.ui_shell = QStringLiteral("bench");
    // The skin goes on every time: a loaded project may name another brightness.
    try {
        theme::apply_shell(*qApp, QStringLiteral("bench"), project_->settings.ui_theme);
    } catch (const theme::ThemeError& error) {
        QMessageBox::warning(this, QStringLiteral("Interface look"), error.message());
    }
    if (bench_assembled_) return;
    bench_assembled_ = true;

    const int index = pages_->count() > 0 ? pages_->currentIndex() : 0;

    auto* central = new QWidget();
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(pages_, 1);
    column->addWidget(camera_strip_);

    auto* strip_row = static_cast<QHBoxLayout*>(camera_strip_->layout());
    wordmark_->setText(wordmark_html(13, QStringLiteral("0.08em")));
    strip_row->addWidget(wordmark_);
    strip_row->addSpacing(12);
    for (QPushButton* button : step_buttons_) {
        button->setFixedSize(button->sizeHint());
        strip_row->addWidget(button);
    }
    strip_row->addSpacing(8);
    strip_row->addWidget(status_bar_, 1);

    status_bar_->setFixedHeight(36);
    document_label_->setWordWrap(false);

    setCentralWidget(central);
    pages_->setCurrentIndex(std::max(0, index));
    _update_status();
    _sync_step_buttons();
}

void MainWindow::_connect_signals() { connect(step_group_, &QButtonGroup::idClicked, this, &MainWindow::_go); }

int MainWindow::current_step() const { return pages_ ? pages_->currentIndex() : 0; }

QString MainWindow::status_message() const { return message_label_ ? message_label_->text() : QString(); }

void MainWindow::set_status_message(const QString& text, bool warn) {
    message_label_->setObjectName(warn ? QStringLiteral("Warn") : QStringLiteral("Hint"));
    message_label_->style()->unpolish(message_label_);
    message_label_->style()->polish(message_label_);
    message_label_->setText(text);
}

void MainWindow::_go(int index) {
    index = std::clamp(index, 0, 2);
    if (index > 0) {
        if (project_->all_items().empty()) {
            set_status_message(QStringLiteral("Find the faces first, on Photos."), true);
            _sync_step_buttons();
            return;
        }
        if (!_crops_prepared(*project_)) {
            set_status_message(current_step() > 0
                                   ? QStringLiteral("Some portraits still need Find faces and crop on Photos.")
                                   : QStringLiteral("Press Find faces and crop on Photos first."),
                               true);
            _sync_step_buttons();
            return;
        }
    }
    pages_->setCurrentIndex(index);
    set_status_message(QString());
    _update_status();
    _sync_step_buttons();
}

void MainWindow::_sync_step_buttons() {
    const int step = current_step();
    for (int i = 0; i < 3; ++i) {
        if (!step_buttons_[i]) continue;
        const QSignalBlocker quiet(step_buttons_[i]);
        step_buttons_[i]->setChecked(i == step);
    }
}

void MainWindow::_update_status() { document_label_->setText(project_summary(*project_)); }

void MainWindow::refresh_window_title() { setWindowTitle(window_title(PROGRAM_VERSION, project_path_, dirty_)); }

void MainWindow::mark_dirty() {
    if (dirty_) return;
    dirty_ = true;
    refresh_window_title();
}

void MainWindow::mark_clean() {
    dirty_ = false;
    refresh_window_title();
}

void MainWindow::_show_about() { show_about(this, PROGRAM_VERSION, QDate::currentDate().year()); }

void MainWindow::_write_settings() {
    // A settings file that cannot be written must not keep the window open.
    project_->settings.save(settings_path());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    _write_settings();
    event->accept();
}

}  // namespace bc
