#pragma once
// The application's one top-level window: the step pages in a stack, the
// camera strip along the bottom (wordmark, step buttons, status), the menus.
#include <functional>
#include <optional>

#include <QMainWindow>
#include <QString>
#include <QStringList>

class QAction;
class QButtonGroup;
class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace bc {

struct Project;

// The program version shown in the title and the About box.
inline const QString PROGRAM_VERSION = QStringLiteral(BRINDLECAST_VERSION);

// The step names; their positions are the step indices and page indices.
inline const QStringList STEPS = {QStringLiteral("Photos"), QStringLiteral("Crops"), QStringLiteral("Composite")};

// Start-up's progress callback: (percent, status text).
using ProgressCallback = std::function<void(int, QString)>;

// "BRINDLECAST {version}", then "  —  {file name}" with a project path, then
// " *" when dirty.
QString window_title(const QString& version, const std::optional<QString>& project_path, bool dirty);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window, reporting progress (40 to 86) to on_progress when
    // given, and shows the Photos step. The project must outlive the window.
    explicit MainWindow(Project& project, ProgressCallback on_progress = {}, QWidget* parent = nullptr);

    void refresh_window_title();
    void mark_dirty();
    void mark_clean();

    bool is_dirty() const { return dirty_; }
    const std::optional<QString>& project_path() const { return project_path_; }
    Project& project() const { return *project_; }
    int current_step() const;
    QString status_message() const;

    // The status bar's message; warn gives it the "Warn" look.
    void set_status_message(const QString& text, bool warn = false);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _report(int percent, const QString& status);
    void _build_menus();
    void _build_chrome();
    void _set_shell();
    void _connect_signals();
    void _go(int index);
    void _sync_step_buttons();
    void _update_status();
    void _show_about();
    void _write_settings();

    Project* project_;
    std::optional<QString> project_path_;
    bool dirty_ = false;
    ProgressCallback on_progress_;
    bool bench_assembled_ = false;

    QStackedWidget* pages_ = nullptr;
    QFrame* camera_strip_ = nullptr;
    QLabel* wordmark_ = nullptr;
    QFrame* status_bar_ = nullptr;
    QLabel* document_label_ = nullptr;
    QLabel* message_label_ = nullptr;
    QButtonGroup* step_group_ = nullptr;
    QPushButton* step_buttons_[3] = {nullptr, nullptr, nullptr};
    QAction* step_actions_[3] = {nullptr, nullptr, nullptr};
};

}  // namespace bc
