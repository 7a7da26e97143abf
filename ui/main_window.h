#pragma once
// The application's one top-level window: the three step pages in a stack,
// the camera strip along the bottom (wordmark, step buttons, crop tool
// buttons, status bar, options bar) and the menus. It moves between the
// steps and refuses to go on while portraits have no usable crop, tracks
// unsaved work, opens and saves project files and presets, exports crops on
// request, shows the operator guide and wires the pages to each other. It
// edits the one Project (replaced when a project file is opened) and the
// settings file; it emits no signals of its own.
//
// Unsaved work: the window keeps the bytes the project file would hold as of
// the last save, open or new school folder. After every operator action in
// the program (a key, click, wheel notch or drop), every page's
// projectEdited() signal and every finished run, and before it closes or
// replaces the job, it compares them with the bytes the project would hold
// now: any difference marks the job changed (the title's " *" and the
// question at close). A page therefore needs nothing to be covered; a page
// that changes the project outside an operator action (a worker's result)
// emits projectEdited() so the mark comes at once.
//
// Every change of project (a new school folder, an opened project, a loaded
// preset) is passed to every page, which drops what it held of the old
// classes and reloads from the project.
//
// Every native dialog it shows goes through window_dialogs(), so tests can
// answer file choosers, questions and input boxes.
#include <functional>
#include <memory>
#include <optional>

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class QAction;
class QActionGroup;
class QButtonGroup;
class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace bc {

struct Project;
class LayoutPage;
class OptionsBar;
class ReviewPage;
class SourcePage;
class StatusBar;
class ToolStrip;

// The program version shown in the title and the About box.
inline const QString PROGRAM_VERSION = QStringLiteral(BRINDLECAST_VERSION);

// The step names; their positions are the step indices and page indices.
inline const QStringList STEPS = {QStringLiteral("Photos"), QStringLiteral("Crops"), QStringLiteral("Composite")};

// Start-up's progress callback: (percent, status text).
using ProgressCallback = std::function<void(int, QString)>;

// "BRINDLECAST {version}", then "  —  {file name}" with a project path, then
// " *" when dirty.
QString window_title(const QString& version, const std::optional<QString>& project_path, bool dirty);

// The dialogs of the window, each replaceable. The defaults are Qt's own.
struct WindowDialogs {
    // A file to open; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& start, const QString& filter)>
        open_file;
    // A file to save to; empty when cancelled. Qt's confirms replacing the
    // file it returns; the window asks itself when it must add the project
    // extension to the name chosen.
    std::function<QString(QWidget* parent, const QString& title, const QString& start, const QString& filter)>
        save_file;
    // A message box of the given kind; returns the button pressed.
    std::function<QMessageBox::StandardButton(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                              const QString& text, QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button)>
        message;
    // A line of text; nullopt when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label)> text;
    // One of items (the first selected, not editable); nullopt when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                         const QStringList& items)>
        item;
    // Opens a folder or file in the system's browser.
    std::function<void(const QUrl& url)> open_url;
};
// The dialogs in use (Qt's unless replaced).
WindowDialogs& window_dialogs();
// The defaults show ui/dialogs/file_dialog's file dialogs.
// Qt's dialogs.
WindowDialogs default_window_dialogs();

// The operator guide: "OPERATOR.md" in the "docs" folder beside the program
// when that folder exists, else in the "docs" folder of the installed data
// files (share/brindlecast/docs next to the program's bin folder, or the
// application bundle's resources).
QString operator_guide_path();
// The same for a program in app_dir.
QString operator_guide_path_for(const QString& app_dir);

// The default file of "Save project as…" when the project has no path: the
// source folder's own name plus ".lsproj" inside it; else the output folder's
// name plus ".lsproj" inside that; else "Brindlecast.lsproj" in the home
// folder.
QString default_project_path(const Project& project);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window, reporting progress (40 to 86) to on_progress when
    // given, and shows the Photos step. The project must outlive the window.
    explicit MainWindow(Project& project, ProgressCallback on_progress = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    void refresh_window_title();
    void mark_dirty();
    void mark_clean();

    bool is_dirty() const { return dirty_; }
    const std::optional<QString>& project_path() const { return project_path_; }
    Project& project() const { return *project_; }
    int current_step() const;
    QString status_message() const;
    bool status_warns() const;
    QString document_text() const;

    // The status bar's message; warn gives it the "Warn" look.
    void set_status_message(const QString& text, bool warn = false);
    // Opens the project file at path, as File → Open project… does after its
    // dialog (a file given on the command line, a double-click in the file
    // manager). A file that cannot be opened is said in a message; false then.
    bool open_project_file(const QString& path);

    // The chrome, for the tests and the guide's screenshots.
    OptionsBar* options_bar() const { return options_; }
    ToolStrip* tool_strip() const { return tools_; }
    QStackedWidget* page_stack() const { return pages_; }
    QFrame* camera_strip() const { return camera_strip_; }
    // The step pages; null for a page this build does not have.
    SourcePage* source_page() const { return source_; }
    ReviewPage* review_page() const { return review_; }
    LayoutPage* layout_page() const { return layout_; }

public Q_SLOTS:
    // Compares what the project file would hold now with the last save, open
    // or new school, and marks the job changed when they differ.
    void check_project_changed();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Operator actions anywhere in the program schedule check_project_changed.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _report(int percent, const QString& status);
    void _build_menus();
    void _build_chrome();
    void _set_shell();
    void _connect_signals();
    void _go(int index);
    void _rebuild_options(int index);
    void _sync_step_buttons();
    void _update_status();
    void _show_about();
    void _show_guide();
    void _write_settings();
    void _pull_controls();
    bool _confirm_discard(const QString& action);
    void _open_project();
    void _reload_from_project();
    void _save_project();
    void _save_project_as();
    void _write_project(const QString& path);
    void _save_preset();
    void _load_preset();
    void _open_presets_folder();
    void _export_only();
    void _build_in_photoshop();
    void _set_tool(const QString& key);
    void _tool_action(const QString& key);
    void _choose_aspect(const QString& name);
    void _on_analysis_finished();
    void _on_cull_finished(int extras, const QString& text);
    void _show_page(int index);
    void _point_pages_at_project();
    void _on_source_replaced();
    void _sync_build_enabled();
    void _after_preset();

    QMessageBox::StandardButton _ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                     QMessageBox::StandardButton default_button = QMessageBox::Ok);

    Project* project_;
    std::optional<QString> project_path_;
    bool dirty_ = false;
    QByteArray clean_bytes_;                  // what the project file held at the last save, open or new school
    std::unique_ptr<Project> clean_project_;  // the project then: equal to it, the bytes need no making
    bool check_pending_ = false;              // a check_project_changed is queued
    ProgressCallback on_progress_;
    bool bench_assembled_ = false;

    QStackedWidget* pages_ = nullptr;
    QWidget* page_widgets_[3] = {nullptr, nullptr, nullptr};
    SourcePage* source_ = nullptr;
    ReviewPage* review_ = nullptr;
    LayoutPage* layout_ = nullptr;
    OptionsBar* options_ = nullptr;
    ToolStrip* tools_ = nullptr;
    StatusBar* status_bar_ = nullptr;
    QFrame* camera_strip_ = nullptr;
    QLabel* wordmark_ = nullptr;
    QButtonGroup* step_group_ = nullptr;
    QPushButton* step_buttons_[3] = {nullptr, nullptr, nullptr};
    QButtonGroup* tool_group_ = nullptr;
    QPushButton* tool_buttons_[3] = {nullptr, nullptr, nullptr};
    QAction* step_actions_[3] = {nullptr, nullptr, nullptr};
    QActionGroup* aspect_group_ = nullptr;
    QAction* align_eyes_action_ = nullptr;
    QAction* guides_action_ = nullptr;
    QAction* build_action_ = nullptr;
    QPointer<QWidget> page_build_button_;  // the Composite page's build button, which the strip's follows
};

}  // namespace bc
