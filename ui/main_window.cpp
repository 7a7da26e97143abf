/*
 * Runs the main window of a three-step photo job: finding faces, reviewing crops, composing the
 * result. The window builds the menus, a stack of step pages and the strip below them; the pages
 * do the work, while the window moves between steps, holds back later steps until crops exist, and
 * keeps doubled controls in agreement. Window and pages share one Project that the caller supplies
 * and must keep alive. Unsaved work is found by comparing that Project with a snapshot taken by
 * mark_clean(), a check queued after operator input and run directly at other points. Construction
 * order matters: menus, widgets, assembly, connections, first step, snapshot, then the event
 * filter.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/base/errors.h"
#include "core/base/resource_paths.h"
#include "core/project/import_checks.h"
#include "core/project/presets.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "core/project/settings.h"
#include "ui/brand.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/doc_viewer.h"
#include "ui/dialogs/file_dialog.h"
#include "ui/main_window_chrome.h"
#include "ui/pages/export_crops_only.h"
#include "ui/theme/theme.h"

// The step pages are mounted when the build has them; a missing one leaves a
// blank page in its place.
#if __has_include("ui/pages/source_page.h")
#include <QCheckBox>

#include "ui/controls/path_row.h"
#include "ui/pages/source_page.h"
// Code that touches source_ sits under this guard, and the same pattern holds for review_ and
// layout_, so the window still builds when a page header is absent. New uses of those pointers
// need the same guard.
#define BC_HAVE_SOURCE_PAGE 1
#endif
#if __has_include("ui/pages/review_page.h")
#include <QCheckBox>

#include "ui/canvases/crop_view.h"
#include "ui/canvases/framing_guide.h"
#include "ui/pages/review_page.h"
#define BC_HAVE_REVIEW_PAGE 1
#endif
#if __has_include("ui/pages/layout_page.h")
#include "ui/canvases/preview_canvas.h"
#include "ui/pages/layout_page.h"
#define BC_HAVE_LAYOUT_PAGE 1
#endif

namespace bc {

namespace {

// Colours of the camera strip until the application style sheet takes over:
// set as a palette, so any style sheet rule for the strip wins.
constexpr QColor RAIL = theme::BENCH.rail;
constexpr QColor RAIL_TEXT = theme::BENCH.rail_text;
constexpr QColor RAIL_DIM = theme::BENCH.rail_dim;

// Saving offers project files alone, while the open filter below also lists all files. A file of
// another kind can therefore be picked, and open_project_file() has to answer for it.
const QString PROJECT_FILTER = QStringLiteral("Brindlecast project (*.lsproj)");
const QString OPEN_PROJECT_FILTER = QStringLiteral("Brindlecast project (*.lsproj);;All files (*.*)");

// The events of an operator's action; each may have changed the project.
bool is_operator_action(QEvent::Type type) {
    // Releases are listed rather than presses, and mouse moves fall through to false, so a long
    // drag asks for no check until the button goes up.
    switch (type) {
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Dialogs

WindowDialogs default_window_dialogs() {
    // Each dialog is a replaceable callable, so a caller can swap one through window_dialogs() and
    // the window's own code stays as it is.
    WindowDialogs d;
    d.open_file = [](QWidget* parent, const QString& title, const QString& start, const QString& filter) {
        return run_file_dialog(parent, title, start, filter, false);
    };
    d.save_file = [](QWidget* parent, const QString& title, const QString& start, const QString& filter) {
        // File names are built by appending PROJECT_EXTENSION, so it carries its dot; mid(1) drops
        // that first character for the dialog's suffix argument.
        return run_file_dialog(parent, title, start, filter, true, PROJECT_EXTENSION.mid(1));
    };
    d.message = [](QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                   QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
        QMessageBox box(icon, title, text, buttons, parent);
        // The default button is the one Enter takes. Callers choose it for the harmless answer:
        // Save for unsaved work, No for replacing a file.
        box.setDefaultButton(default_button);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    d.text = [](QWidget* parent, const QString& title, const QString& label) -> std::optional<QString> {
        // The flag tells Cancel apart from an accepted empty answer: the first returns nullopt,
        // the second an empty string.
        bool ok = false;
        const QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), &ok);
        if (!ok) return std::nullopt;
        return answer;
    };
    d.item = [](QWidget* parent, const QString& title, const QString& label,
                const QStringList& items) -> std::optional<QString> {
        bool ok = false;
        // Selection starts at item 0, and false makes the list read-only, so an accepted answer is
        // one of the given items.
        const QString answer = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
        if (!ok) return std::nullopt;
        return answer;
    };
    d.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return d;
}

WindowDialogs& window_dialogs() {
    // Built on the first call and returned by reference, so an entry replaced here is used by
    // later dialogs for the rest of the run.
    static WindowDialogs dialogs = default_window_dialogs();
    return dialogs;
}

// ---------------------------------------------------------------------------
// Free helpers

QString window_title(const QString& version, const std::optional<QString>& project_path, bool dirty) {
    // With a project at /jobs/Smith.lsproj and unsaved edits, the product name and version are
    // followed by the dash, “Smith.lsproj” and “ *”. The folder is left out.
    QString title = QStringLiteral("%1 %2").arg(QLatin1String(PRODUCT_NAME), version);
    if (project_path && !project_path->isEmpty())
        title += QStringLiteral("  —  ") + QFileInfo(*project_path).fileName();
    if (dirty) title += QStringLiteral(" *");
    return title;
}

QString operator_guide_path() { return operator_guide_path_for(application_dir()); }

QString operator_guide_path_for(const QString& app_dir) {
    const QDir app(app_dir);
    const QString beside = app.absoluteFilePath(QStringLiteral("docs"));
    // The folder decides, not the file in it: a docs folder beside the program wins even when it
    // holds no OPERATOR.md. The caller must therefore test the returned path.
    if (QFileInfo(beside).isDir()) return QDir::cleanPath(beside + QStringLiteral("/OPERATOR.md"));
    // The installed data files: share/brindlecast beside bin, or the bundle's
    // Resources folder on macOS.
    const QStringList data_dirs = {
        app.absoluteFilePath(QStringLiteral("../share/brindlecast/docs")),
        app.absoluteFilePath(QStringLiteral("../Resources/docs")),
    };
    for (const QString& dir : data_dirs)
        if (QFileInfo(dir).isDir()) return QDir::cleanPath(dir + QStringLiteral("/OPERATOR.md"));
    // With no folder found, the first installed location is still returned, so the caller gets a
    // definite path to test instead of an empty one.
    return QDir::cleanPath(data_dirs.front() + QStringLiteral("/OPERATOR.md"));
}

QString default_project_path(const Project& project) {
    const auto inside = [](const QString& folder) {
        const QDir dir(folder);
        // The project is named after its folder: /photos/Smith/ gives /photos/Smith/Smith.lsproj.
        // cleanPath() removes the trailing slash, which would otherwise make fileName() empty. A
        // root folder has no name even then and takes the fallback below.
        QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
        if (name.isEmpty()) name = QStringLiteral("Brindlecast");
        return dir.absoluteFilePath(name + PROJECT_EXTENSION);
    };
    // The photo folder comes first, then the output folder, then the home folder, so the
    // suggestion lands as near to the job as its settings allow.
    if (project.source && !project.source->isEmpty()) return inside(*project.source);
    if (!project.settings.output.folder.isEmpty()) return inside(project.settings.output.folder);
    return QDir::home().absoluteFilePath(QStringLiteral("Brindlecast") + PROJECT_EXTENSION);
}

// ---------------------------------------------------------------------------
// Construction

MainWindow::MainWindow(Project& project, ProgressCallback on_progress, QWidget* parent)
    : QMainWindow(parent), project_(&project), on_progress_(std::move(on_progress)) {
    resize(1500, 940);
    setMinimumSize(1160, 720);
    refresh_window_title();

    // The percentages rise through the whole construction: 40 and 48 here, 50 to 70 inside
    // _build_chrome(), then 72 and 86. A new report should keep to that order or the progress goes
    // backwards.
    _report(40, QStringLiteral("Building menus…"));
    _build_menus();

    _report(48, QStringLiteral("Loading Photos…"));
    _build_chrome();

    project_->settings.ui_shell = QStringLiteral("bench");
    _report(72, QStringLiteral("Assembling workspace…"));
    // Needs the widgets from _build_chrome(), which have no place in the window until this puts
    // them under the central widget.
    _set_shell();

    _report(86, QStringLiteral("Connecting tools…"));
    _connect_signals();

    _go(0);
    // The snapshot comes after assembly and the first page refresh, so what those steps write into
    // the project, such as ui_shell, does not count as unsaved work.
    mark_clean();
    // Installed last, because the check it queues dereferences clean_project_, which mark_clean()
    // has just made. On the application object it sees input for the pages' child widgets too,
    // without a filter on each one.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    // The pages go after this: no event may reach the filter meanwhile.
    qApp->removeEventFilter(this);
    // _connect_signals() installs this window on the build button separately, so removing the
    // application filter does not cover it. The pointer is tested because it is set only when the
    // Composite page is mounted.
    if (page_build_button_) page_build_button_->removeEventFilter(this);
}

void MainWindow::_report(int percent, const QString& status) {
    // The callback is optional, and calling an empty std::function would throw.
    if (on_progress_) on_progress_(percent, status);
}

QMessageBox::StandardButton MainWindow::_ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton default_button) {
    // The window's own questions and warnings pass through this one call, with the window as
    // parent, so replacing the message entry covers them together.
    return window_dialogs().message(this, icon, title, text, buttons, default_button);
}

void MainWindow::_build_menus() {
    QMenuBar* bar = menuBar();
    // An empty key string means no shortcut. The slot is a generic parameter so that lambdas of
    // different types fit; they read the page pointers when triggered, not now, because the pages
    // are made later.
    const auto add = [this](QMenu* menu, const QString& text, const QString& keys, auto slot) {
        QAction* action = menu->addAction(text);
        if (!keys.isEmpty()) action->setShortcut(QKeySequence(keys));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    add(file, QStringLiteral("Open folder…"), QStringLiteral("Ctrl+O"), [this] {
#ifdef BC_HAVE_SOURCE_PAGE
        // The page is shown first and its own button is clicked, so the menu takes the same path
        // as the mouse and has no second copy of the folder handling.
        _go(0);
        source_->source_row()->browse_button()->click();
#endif
    });
    // The Photos page's own button, from any step and without the mouse.
    add(file, QStringLiteral("Find faces and crop"), QStringLiteral("Ctrl+Shift+F"), [this] {
#ifdef BC_HAVE_SOURCE_PAGE
        _go(0);
        // When the page has its button disabled, the shortcut brings Photos up and does nothing
        // more.
        if (source_->find_button()->isEnabled()) source_->find_button()->click();
#endif
    });
    file->addSeparator();
    add(file, QStringLiteral("Open project…"), QStringLiteral("Ctrl+Shift+O"), [this] { _open_project(); });
    add(file, QStringLiteral("Save project"), QStringLiteral("Ctrl+S"), [this] { _save_project(); });
    add(file, QStringLiteral("Save project as…"), QStringLiteral("Ctrl+Shift+S"), [this] { _save_project_as(); });
    file->addSeparator();
    QMenu* presets = file->addMenu(QStringLiteral("Presets"));
    add(presets, QStringLiteral("Save current settings as preset…"), QString(), [this] { _save_preset(); });
    add(presets, QStringLiteral("Load preset…"), QString(), [this] { _load_preset(); });
    add(presets, QStringLiteral("Open presets folder"), QString(), [this] { _open_presets_folder(); });
    file->addSeparator();
    add(file, QStringLiteral("Export crops only…"), QString(), [this] { _export_only(); });
    // Kept in a member because _sync_build_enabled() disables it while a build runs.
    build_action_ = add(file, QStringLiteral("Build in Photoshop"), QStringLiteral("Ctrl+Shift+B"),
                        [this] { _build_in_photoshop(); });
    file->addSeparator();
    // Goes through closeEvent(), so leaving by menu asks about unsaved work just as the window's
    // close button does.
    add(file, QStringLiteral("Exit"), QStringLiteral("Ctrl+Q"), [this] { close(); });

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    add(edit, QStringLiteral("Reset this crop"), QStringLiteral("Ctrl+R"), [this] { _tool_action("reset"); });
    add(edit, QStringLiteral("Reset every crop in this class"), QStringLiteral("Ctrl+Shift+R"), [this] {
#ifdef BC_HAVE_REVIEW_PAGE
        // Guarded here because the menu entry stays enabled on other steps, where the operator
        // cannot see the crops that would be reset.
        if (current_step() == 1) review_->_clear_manual();
#endif
    });

    QMenu* image = bar->addMenu(QStringLiteral("&Image"));
    QMenu* aspect = image->addMenu(QStringLiteral("Aspect ratio"));
    aspect_group_ = new QActionGroup(this);
    aspect_group_->setExclusive(true);
    for (const AspectPreset& preset : ASPECT_PRESETS) {
        QAction* action = aspect->addAction(preset.name);
        action->setCheckable(true);
        action->setChecked(preset.name == project_->settings.crop.aspect_name);
        aspect_group_->addAction(action);
        const QString name = preset.name;
        // triggered answers the operator's choice and not setChecked(), so _choose_aspect() can
        // move the check mark without calling itself through the menu.
        connect(action, &QAction::triggered, this, [this, name] { _choose_aspect(name); });
    }
    align_eyes_action_ = image->addAction(QStringLiteral("Line the eyes up across the class"));
    align_eyes_action_->setCheckable(true);
    // Set before the connection below: toggled would otherwise run the handler while source_ has
    // not been created yet.
    align_eyes_action_->setChecked(project_->settings.crop.align_eyes);
    connect(align_eyes_action_, &QAction::toggled, this, [this](bool on) {
#ifdef BC_HAVE_SOURCE_PAGE
        // The menu entry and the page's box drive each other. Acting only on a difference,
        // together with the signal blocker on the way back, stops them from answering each other
        // in turn.
        if (source_->align_eyes_box()->isChecked() != on) source_->align_eyes_box()->setChecked(on);
#else
        Q_UNUSED(on);
#endif
    });

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    guides_action_ = view->addAction(QStringLiteral("Guides"));
    guides_action_->setShortcut(QKeySequence(QStringLiteral("Ctrl+;")));
    guides_action_->setCheckable(true);
    // Checked before connecting, for the same reason as the eye alignment entry: the Crops page
    // does not exist while the menus are built.
    guides_action_->setChecked(true);
    connect(guides_action_, &QAction::toggled, this, [this](bool on) {
#ifdef BC_HAVE_REVIEW_PAGE
        if (review_->guides_box()->isChecked() != on) review_->guides_box()->setChecked(on);
#else
        Q_UNUSED(on);
#endif
    });
    add(view, QStringLiteral("Only portraits that need a look"), QStringLiteral("Ctrl+F"), [this] {
#ifdef BC_HAVE_REVIEW_PAGE
        review_->attention_box()->toggle();
#endif
    });

    QMenu* window = bar->addMenu(QStringLiteral("&Window"));
    for (int i = 0; i < 3; ++i) {
        step_actions_[i] = window->addAction(STEPS[i]);
        // Shortcuts count from 1 and steps from 0, so Ctrl+1 leads to step 0 and Ctrl+3 to step 2.
        // They go through _go() and meet the same conditions as the step buttons.
        step_actions_[i]->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)));
        connect(step_actions_[i], &QAction::triggered, this, [this, i] { _go(i); });
    }

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    QAction* guide = help->addAction(QStringLiteral("Operator guide"));
    connect(guide, &QAction::triggered, this, &MainWindow::_show_guide);
    QAction* about = help->addAction(QStringLiteral("About %1").arg(QLatin1String(PRODUCT_NAME)));
    about->setObjectName(QStringLiteral("AboutAction"));
    connect(about, &QAction::triggered, this, &MainWindow::_show_about);
}

void MainWindow::_build_chrome() {
    // These widgets start without a parent. _set_shell() places them under the central widget,
    // which owns them from then on.
    options_ = new OptionsBar();
    tools_ = new ToolStrip();
    connect(tools_, &ToolStrip::toolChanged, this, &MainWindow::_set_tool);
    connect(tools_, &ToolStrip::actionTriggered, this, &MainWindow::_tool_action);

    pages_ = new QStackedWidget();
    pages_->setObjectName(QStringLiteral("Pages"));

    // The step pages. Each report comes just before its page is made.
    const int percents[3] = {50, 56, 64};
    for (int i = 0; i < 3; ++i) {
        _report(percents[i], QStringLiteral("Loading %1…").arg(STEPS[i]));
        // Stays null when the header for this step is absent, and the blank page below then fills
        // the slot, so the three positions exist in every build.
        QWidget* page = nullptr;
#ifdef BC_HAVE_SOURCE_PAGE
        if (i == 0) page = source_ = new SourcePage(*project_);
#endif
#ifdef BC_HAVE_REVIEW_PAGE
        if (i == 1) page = review_ = new ReviewPage(*project_);
#endif
#ifdef BC_HAVE_LAYOUT_PAGE
        if (i == 2) page = layout_ = new LayoutPage(project_);
#endif
        if (!page) {
            page = new QWidget();
            page->setObjectName(STEPS[i] + QStringLiteral("Page"));
        }
        page_widgets_[i] = page;
    }
    _report(70, QStringLiteral("Mounting pages…"));
    // Pages are added in step order, which makes the stack index equal to the step number.
    // current_step() and _go() depend on that.
    for (QWidget* page : page_widgets_) pages_->addWidget(page);

    status_bar_ = new StatusBar();

    wordmark_ = new QLabel();
    wordmark_->setObjectName(QStringLiteral("Wordmark"));
    wordmark_->setTextFormat(Qt::RichText);

    step_group_ = new QButtonGroup(this);
    step_group_->setExclusive(true);
    for (int i = 0; i < 3; ++i) {
        QPushButton* button = step_link(STEPS[i]);
        // The button id is the step number and reaches _go() unchanged through idClicked.
        step_group_->addButton(button, i);
        step_buttons_[i] = button;
    }

    tool_group_ = new QButtonGroup(this);
    tool_group_->setExclusive(true);
    const QString tool_names[3] = {QStringLiteral("Move"), QStringLiteral("Resize"), QStringLiteral("Zoom")};
    // The ids 0, 1 and 2 stand for the keys move, scale and zoom in _connect_signals(). Reordering
    // the names here means reordering both key lists there.
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(tool_names[i]);
        button->setObjectName(QStringLiteral("ToolText"));
        button->setCheckable(true);
        button->setChecked(i == 0);
        button->setCursor(Qt::PointingHandCursor);
        tool_group_->addButton(button, i);
        tool_buttons_[i] = button;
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
    // A copy of the strip's palette with just the window text dimmed, so the status text keeps the
    // same background but recedes behind the controls.
    QPalette hint = rail;
    hint.setColor(QPalette::WindowText, QColor(RAIL_DIM));
    status_bar_->setPalette(hint);
}

void MainWindow::_set_shell() {
    project_->settings.ui_shell = QStringLiteral("bench");
    // The skin goes on every time: a loaded project may name another brightness.
    try {
        theme::apply_shell(*qApp, QStringLiteral("bench"), project_->settings.ui_theme);
    } catch (const theme::ThemeError& error) {
        // A theme that cannot be applied is reported and the window carries on; assembly below
        // still runs, so the operator is not left with an empty window.
        _ask(QMessageBox::Warning, QStringLiteral("Interface look"), error.message());
    }
    // The canvases draw with the theme's colours: repaint them.
#ifdef BC_HAVE_LAYOUT_PAGE
    if (layout_) layout_->preview->update();
#endif
#ifdef BC_HAVE_REVIEW_PAGE
    if (review_) {
        review_->view()->update();
        review_->guide()->update();
    }
#endif
    // What follows builds the layout and must run once. Later calls, made after a project is
    // opened, stop here having renewed the theme and repainted.
    if (bench_assembled_) return;
    bench_assembled_ = true;

    const int index = pages_->count() > 0 ? pages_->currentIndex() : 0;

#ifdef BC_HAVE_SOURCE_PAGE
    source_->arrange(QStringLiteral("bench"));
#endif
#ifdef BC_HAVE_REVIEW_PAGE
    review_->arrange(QStringLiteral("bench"));
#endif
#ifdef BC_HAVE_LAYOUT_PAGE
    layout_->arrange();
#endif

    auto* central = new QWidget();
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Stretch 1 gives the pages the spare height; the strip below keeps its fixed 56 pixels.
    column->addWidget(pages_, 1);
    column->addWidget(camera_strip_);

    // The cast holds because _build_chrome() gave the strip a QHBoxLayout. Changing that layout's
    // type means changing this line too.
    auto* strip_row = static_cast<QHBoxLayout*>(camera_strip_->layout());
    wordmark_->setText(wordmark_html(13, QStringLiteral("0.08em")));
    strip_row->addWidget(wordmark_);
    strip_row->addSpacing(12);
    for (QPushButton* button : step_buttons_) {
        // Fixed at the preferred size so that a narrow window cannot squeeze the step names. This
        // comes after the theme is applied, since a style can alter the size hint.
        button->setFixedSize(button->sizeHint());
        strip_row->addWidget(button);
    }
    strip_row->addSpacing(8);
    for (QPushButton* button : tool_buttons_) strip_row->addWidget(button);
    // The status text takes the free width and so pushes the options to the right-hand end of the
    // strip.
    strip_row->addWidget(status_bar_, 1);
    strip_row->addWidget(options_);

    // In the bench layout the palette is not shown; it still holds the tool.
    tools_->setParent(central);
    tools_->hide();
    options_->set_mark_visible(false);
    status_bar_->set_bench(true);

    setCentralWidget(central);
    // An empty stack reports -1 as its current index, so the value is held at 0 or above. The
    // options are rebuilt after this because they depend on the step shown.
    pages_->setCurrentIndex(std::max(0, index));
    _rebuild_options(pages_->currentIndex());
    _update_status();
    _sync_step_buttons();
}

void MainWindow::_connect_signals() {
    // idClicked reports clicks and not setChecked(), so _sync_step_buttons() can set the marks
    // without starting another _go().
    connect(step_group_, &QButtonGroup::idClicked, this, &MainWindow::_go);
#ifdef BC_HAVE_SOURCE_PAGE
    connect(source_, &SourcePage::analysisFinished, this, &MainWindow::_on_analysis_finished);
    connect(source_, &SourcePage::cullFinished, this, &MainWindow::_on_cull_finished);
    connect(source_, &SourcePage::statusMessage, status_bar_, &StatusBar::set_message);
    connect(source_, &SourcePage::sourceReplaced, this, &MainWindow::_on_source_replaced);
    // The page's own aspect and eye-alignment controls keep the menu in step.
    connect(source_->aspect_combo(), &QComboBox::currentTextChanged, this, &MainWindow::_choose_aspect);
    // The other half of the link made in _build_menus(). The blocker keeps the action's toggled
    // signal from running the menu handler again.
    connect(source_->align_eyes_box(), &QCheckBox::toggled, this, [this](bool on) {
        const QSignalBlocker quiet(align_eyes_action_);
        align_eyes_action_->setChecked(on);
    });
#endif
#ifdef BC_HAVE_REVIEW_PAGE
    connect(review_, &ReviewPage::statusMessage, status_bar_, &StatusBar::set_message);
    connect(review_->guides_box(), &QCheckBox::toggled, this, [this](bool on) {
        const QSignalBlocker quiet(guides_action_);
        guides_action_->setChecked(on);
    });
#endif
#if defined(BC_HAVE_REVIEW_PAGE) && defined(BC_HAVE_SOURCE_PAGE)
    connect(review_, &ReviewPage::keepOneRequested, source_, &SourcePage::start_best_shot);
#endif
#ifdef BC_HAVE_LAYOUT_PAGE
    // Starting a composite marks the job unsaved outright, without the comparison
    // check_project_changed() makes.
    connect(layout_, &LayoutPage::composeStarted, this, &MainWindow::mark_dirty);
    // The strip's and the menu's build follow the page's own build button.
    page_build_button_ = layout_->build_button;
    // The page may enable or disable its button at its own moments. eventFilter() watches for
    // EnabledChange on it and passes the state on to the menu and the strip.
    page_build_button_->installEventFilter(this);
#endif
    // Every page that announces its edits is heard at once.
#ifdef BC_HAVE_SOURCE_PAGE
    connect(source_, &SourcePage::projectEdited, this, &MainWindow::check_project_changed);
#endif
#ifdef BC_HAVE_REVIEW_PAGE
    connect(review_, &ReviewPage::projectEdited, this, &MainWindow::check_project_changed);
#endif
#ifdef BC_HAVE_LAYOUT_PAGE
    connect(layout_, &LayoutPage::projectEdited, this, &MainWindow::check_project_changed);
#endif
#if defined(BC_HAVE_LAYOUT_PAGE) && defined(BC_HAVE_SOURCE_PAGE)
    // The background can be set on two pages, so each one's change goes to the other's sync slot.
    // Both connections are needed, or the page last left would show an old value.
    connect(source_, &SourcePage::backgroundChanged, layout_, &LayoutPage::sync_background);
    connect(layout_, &LayoutPage::backgroundChanged, source_, &SourcePage::sync_background);
#endif
    connect(tool_group_, &QButtonGroup::idClicked, this, [this](int id) {
        static const QString keys[3] = {QStringLiteral("move"), QStringLiteral("scale"), QStringLiteral("zoom")};
        // The hidden palette is told as well as the crop view, because it still holds the current
        // tool even though it is not on screen.
        tools_->setTool(keys[id]);
        _set_tool(keys[id]);
    });
    connect(tools_, &ToolStrip::toolChanged, this, [this](const QString& key) {
        static const QStringList keys = {QStringLiteral("move"), QStringLiteral("scale"), QStringLiteral("zoom")};
        const int id = keys.indexOf(key);
        // indexOf() gives -1 for a key that has no button in the strip. Returning here keeps that
        // value from being used as an array index.
        if (id < 0) return;
        const QSignalBlocker quiet(tool_group_);
        tool_buttons_[id]->setChecked(true);
    });
}

// ---------------------------------------------------------------------------
// Steps

int MainWindow::current_step() const { return pages_ ? pages_->currentIndex() : 0; }

// This and the two readers below test the status bar first, so they give an empty or false answer
// when it has not been made.
QString MainWindow::status_message() const { return status_bar_ ? status_bar_->message() : QString(); }
bool MainWindow::status_warns() const { return status_bar_ && status_bar_->message_warns(); }
QString MainWindow::document_text() const { return status_bar_ ? status_bar_->document() : QString(); }

void MainWindow::set_status_message(const QString& text, bool warn) { status_bar_->set_message(text, warn); }

void MainWindow::_go(int index) {
    // Back and Continue pass the current step minus or plus one without checking the ends: -1
    // becomes 0 and 3 becomes 2.
    index = std::clamp(index, 0, 2);
    if (index > 0) {
        // Having no portraits is tested before having unprepared ones, so the operator is told of
        // the earlier missing task. Step 0 skips both tests and can be reached at any time.
        if (project_->all_items().empty()) {
            set_status_message(QStringLiteral("Find the faces first, on Photos."), true);
            // A click on a step button has already moved the check mark in its exclusive group.
            // When the move is refused, this puts the mark back on the step still shown.
            _sync_step_buttons();
            return;
        }
        if (!_crops_prepared(*project_)) {
            // From Crops or Composite the operator has got past this test before, so the message
            // speaks of some portraits; from Photos it asks for the first run.
            set_status_message(current_step() > 0
                                   ? QStringLiteral("Some portraits still need Find faces and crop on Photos.")
                                   : QStringLiteral("Press Find faces and crop on Photos first."),
                               true);
            _sync_step_buttons();
            return;
        }
    }
    pages_->setCurrentIndex(index);
    // Refreshing on each arrival means a page that was hidden while the job changed shows the
    // present state when it comes up.
    _show_page(index);
    tools_->setEnabled(index == 1);
    _rebuild_options(index);
    // Clears the message belonging to the step just left. A caller with something to say must set
    // its text after _go(), as the analysis and cull handlers do.
    set_status_message(QString());
    _update_status();
    _sync_step_buttons();
}

void MainWindow::_show_page(int index) {
    // Bring the page up to date with the job as it is now.
#ifdef BC_HAVE_SOURCE_PAGE
    if (index == 0) {
        source_->sync_crop_controls();
        source_->refresh_sheet_counts();
    }
#endif
#ifdef BC_HAVE_REVIEW_PAGE
    if (index == 1) review_->refresh_classes();
#endif
#ifdef BC_HAVE_LAYOUT_PAGE
    if (index == 2) layout_->refresh();
#endif
    Q_UNUSED(index);
}

void MainWindow::_rebuild_options(int index) {
    // The strip's options are made anew for each step, so the ratio list, Back, Continue and Build
    // exist only where they apply. Code elsewhere finds them by object name and must accept that
    // they may be absent.
    options_->clear();
    if (index == 1) {
        QLabel* ratio_label = options_->add_label(QStringLiteral("Ratio"));
        auto* ratio = new QComboBox();
        ratio->setObjectName(QStringLiteral("RatioCombo"));
        label_control(ratio_label, ratio);
        for (const AspectPreset& preset : ASPECT_PRESETS) ratio->addItem(preset.name);
        ratio->setCurrentText(project_->settings.crop.aspect_name);
        // textActivated comes from the operator's choice alone, so filling the list and setting
        // its text from code do not run _choose_aspect().
        connect(ratio, &QComboBox::textActivated, this, &MainWindow::_choose_aspect);
        options_->add(ratio);
    }
    for (QPushButton* button : tool_buttons_) button->setVisible(index == 1);
    if (index == 1 || index == 2) {
        auto* back = new QPushButton(QStringLiteral("Back"));
        back->setFixedWidth(74);
        // The step is read when the button is clicked, not when it is made, and _go() applies its
        // usual tests.
        connect(back, &QPushButton::clicked, this, [this] { _go(current_step() - 1); });
        options_->add_right(back);
    }
    if (index == 0 || index == 1) {
        auto* next = new QPushButton(QStringLiteral("Continue"));
        next->setObjectName(QStringLiteral("Primary"));
        next->setFixedWidth(104);
        // On Photos the button waits for prepared crops. On Crops it starts enabled, and _go()
        // still refuses the move if some portrait has none.
        next->setEnabled(index == 1 || _crops_prepared(*project_));
        connect(next, &QPushButton::clicked, this, [this] { _go(current_step() + 1); });
        options_->add_right(next);
    } else {
        auto* build = new QPushButton(QStringLiteral("Build in Photoshop"));
        build->setObjectName(QStringLiteral("Handoff"));
        connect(build, &QPushButton::clicked, this, &MainWindow::_build_in_photoshop);
        options_->add_right(build);
        // A new button starts enabled, so it has to be matched to a build that may already be
        // running.
        _sync_build_enabled();
    }
}

void MainWindow::_sync_step_buttons() {
    const int step = current_step();
    for (int i = 0; i < 3; ++i) {
        if (!step_buttons_[i]) continue;
        const QSignalBlocker quiet(step_buttons_[i]);
        // The checked button of an exclusive group cannot be cleared directly. Checking the
        // current step's button is what releases the old one; the false calls just leave the
        // others as they are.
        step_buttons_[i]->setChecked(i == step);
    }
}

void MainWindow::_update_status() { status_bar_->set_document(project_summary(*project_)); }

void MainWindow::_build_in_photoshop() {
    // From another step the Composite page comes up to date first; on it,
    // the preview stays as the operator left it.
    if (current_step() != 2) _go(2);
    // _go() may have refused the move and has then shown its reason, so nothing more is said here.
    if (current_step() != 2) return;
#ifdef BC_HAVE_LAYOUT_PAGE
    if (layout_->build_running()) {
        set_status_message(QStringLiteral("A build is already running; its progress window shows how far it is."),
                           true);
        return;
    }
    layout_->compose(false);
#endif
}

void MainWindow::_sync_build_enabled() {
#ifdef BC_HAVE_LAYOUT_PAGE
    const bool free = !layout_->build_running();
    if (build_action_) build_action_->setEnabled(free);
    // The strip's button exists on the Composite step alone; elsewhere findChild() returns null
    // and the menu entry is the only one to set.
    if (auto* build = options_->findChild<QPushButton*>(QStringLiteral("Handoff"))) build->setEnabled(free);
#endif
}

// The name may come from the menu, the strip's ratio list or the Photos page. Setting the Photos
// list emits currentTextChanged, which calls this method a second time with the same name; that
// inner call finds the text already equal, so the recursion ends after one level.
void MainWindow::_choose_aspect(const QString& name) {
    // The Photos page's aspect control applies it; the menu and the options
    // bar's list follow.
#ifdef BC_HAVE_SOURCE_PAGE
    if (source_->aspect_combo()->currentText() != name) source_->aspect_combo()->setCurrentText(name);
#endif
    // The loop sets the new mark and clears the old one itself, because signals are blocked while
    // it does so.
    for (QAction* action : aspect_group_->actions()) {
        const QSignalBlocker quiet(action);
        action->setChecked(action->text() == name);
    }
    if (auto* ratio = options_->findChild<QComboBox*>(QStringLiteral("RatioCombo"))) {
        const QSignalBlocker quiet(ratio);
        ratio->setCurrentText(name);
    }
    _update_status();
}

void MainWindow::_set_tool(const QString& key) {
#ifdef BC_HAVE_REVIEW_PAGE
    review_->view()->set_tool(key);
#else
    Q_UNUSED(key);
#endif
}

void MainWindow::_tool_action(const QString& key) {
#ifdef BC_HAVE_REVIEW_PAGE
    // The shortcuts work from anywhere, but these actions touch the portrait on the Crops page, so
    // on the other steps they do nothing.
    if (current_step() != 1) return;
    if (key == QStringLiteral("reset")) review_->view()->reset();
    if (key == QStringLiteral("guides")) review_->guides_box()->toggle();
    if (key == QStringLiteral("skip")) review_->include_box()->toggle();
#else
    Q_UNUSED(key);
#endif
}

void MainWindow::_on_analysis_finished() {
    check_project_changed();
    // A stopped run leaves portraits without crops: the window stays on
    // Photos with the page's own account of the run.
    if (!_crops_prepared(*project_)) return;
    // _go() clears the status line, so the page's report on the run is kept here and put back once
    // Crops is showing.
    const QString said = status_message();
    const bool warned = status_warns();
    _go(1);
    // If the move was refused, the reason that _go() wrote stays instead.
    if (current_step() == 1) set_status_message(said, warned);
}

void MainWindow::_on_cull_finished(int extras, const QString& text) {
    check_project_changed();
#ifdef BC_HAVE_SOURCE_PAGE
    source_->refresh_sheet_counts();
#endif
    bool noted = false;
#ifdef BC_HAVE_REVIEW_PAGE
    // With Crops already on screen and a job loaded, the duplicates are noted in place, which
    // spares the operator a page change. Otherwise the window goes to Crops, but only when extras
    // were found.
    if (current_step() == 1 && review_->job()) {
        review_->note_duplicates();
        noted = true;
    }
#endif
    if (!noted && extras > 0) _go(1);
    // Set last, after _go() may have cleared the line. The warning style hangs on the opening
    // words of the text, so rewording that message at its source must be matched here.
    set_status_message(text, text.startsWith(QStringLiteral("No faces could be matched")));
}

// ---------------------------------------------------------------------------
// Title and unsaved work

void MainWindow::refresh_window_title() { setWindowTitle(window_title(PROGRAM_VERSION, project_path_, dirty_)); }

void MainWindow::mark_dirty() {
    if (dirty_) return;
    dirty_ = true;
    refresh_window_title();
}

// Makes the present state the baseline for unsaved work. Both forms are kept: the bytes a save
// would write, which settle the matter, and a copy of the record, which is quicker to compare.
void MainWindow::mark_clean() {
    dirty_ = false;
    clean_bytes_ = project_file_bytes(*project_);
    clean_project_ = std::make_unique<Project>(*project_);
    refresh_window_title();
}

void MainWindow::check_project_changed() {
    // Cleared before the early returns, so the next operator action can queue a check whatever
    // this one finds.
    check_pending_ = false;
    // Once set, the mark is not removed by comparison: putting a value back by hand leaves the job
    // unsaved until mark_clean() runs.
    if (dirty_) return;
    // Comparing the records is quick; the bytes are made only when they differ.
    if (*project_ == *clean_project_) return;
    // The records can differ while the file bytes agree, when the change is in something the file
    // does not hold. That is not unsaved work, so the copy is brought up to date and the next
    // quick comparison matches again.
    if (project_file_bytes(*project_) != clean_bytes_)
        mark_dirty();
    else
        *clean_project_ = *project_;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
#ifdef BC_HAVE_LAYOUT_PAGE
    if (watched == page_build_button_ && event->type() == QEvent::EnabledChange) _sync_build_enabled();
#endif
    // One check after the action has been handled, however many events it took.
    if (!check_pending_ && is_operator_action(event->type())) {
        // The flag joins a burst into one check: a double click delivers several listed events, to
        // several objects, yet one call is queued until it has run.
        check_pending_ = true;
        // Queued, because the filter runs before the control has handled the event. A direct call
        // would compare the project as it was before the edit.
        QMetaObject::invokeMethod(this, &MainWindow::check_project_changed, Qt::QueuedConnection);
    }
    // The filter only watches. The base class result is passed on, so events still reach their
    // controls.
    return QMainWindow::eventFilter(watched, event);
}

// Returns true when the caller may go on. Cancel, or closing the question, gives false, and the
// caller must then leave the job as it is.
bool MainWindow::_confirm_discard(const QString& action) {
    // Controls not yet written into the project count as well.
    _pull_controls();
    check_project_changed();
    if (!dirty_) return true;
    const auto answer =
        _ask(QMessageBox::Question, QStringLiteral("Unsaved work"),
             QStringLiteral("You have unsaved changes to this job.\n\nSave the project before you %1?").arg(action),
             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Save) {
        _save_project();
        // A save can fail or be cancelled in its file dialog. The mark is cleared only by a
        // completed save, so it tells whether the caller may go on.
        return !dirty_;
    }
    if (answer == QMessageBox::Discard) {
        mark_clean();
        return true;
    }
    return false;
}

void MainWindow::_pull_controls() {
    // The pages' controls into the settings: the Composite page's, then the
    // Photos page's crop controls (which also re-frames automatic crops). A
    // failure in either must not stop a save or the close.
#ifdef BC_HAVE_LAYOUT_PAGE
    try {
        layout_->_collect();
    } catch (const std::exception&) {
    }
#endif
#ifdef BC_HAVE_SOURCE_PAGE
    // A separate try block, so a failure on the Composite page does not keep the crop controls
    // from being read.
    try {
        source_->apply_crop_controls();
    } catch (const std::exception&) {
    }
#endif
}

// The Project keeps its address when another file is opened; its contents are replaced. The pages
// are given it again so that they start from the new contents.
void MainWindow::_point_pages_at_project() {
#ifdef BC_HAVE_SOURCE_PAGE
    source_->set_project(*project_);
#endif
#ifdef BC_HAVE_REVIEW_PAGE
    review_->set_project(*project_);
#endif
#ifdef BC_HAVE_LAYOUT_PAGE
    layout_->project = project_;
    layout_->preview->project = project_;
#endif
}

void MainWindow::_on_source_replaced() {
    // A new school is a new job: no project file yet, so Save asks where,
    // and nothing of the previous school stays on screen or in a page.
    project_path_.reset();
#ifdef BC_HAVE_REVIEW_PAGE
    review_->set_project(*project_);
#endif
#ifdef BC_HAVE_LAYOUT_PAGE
    layout_->_load_settings();
#endif
    // Taken after the pages have loaded the new job, so it starts without the unsaved mark, and
    // the title drops the old file name.
    mark_clean();
    _update_status();
    // Continue on Photos depends on prepared crops, and a new source can change that, so the strip
    // is made again. On another step the next _go() does it.
    if (current_step() == 0) _rebuild_options(0);
}

void MainWindow::_after_preset() {
#ifdef BC_HAVE_SOURCE_PAGE
    source_->sync_crop_controls();
    source_->sync_background(project_->settings.layout.background);
#endif
#ifdef BC_HAVE_REVIEW_PAGE
    // The Crops page reloads from the project, on the class it showed.
    const int shown = review_->class_combo()->currentIndex();
    // The class index was read just before this, since reloading the page may lose the selection.
    review_->set_project(*project_);
    review_->guide()->refresh();
    // On another step the class list can wait: _show_page() refreshes it when Crops is next shown.
    if (current_step() == 1) {
        review_->refresh_classes();
        // Restored only when the index still exists in the new list. Index 0 is left alone as the
        // list's own starting point.
        if (shown > 0 && shown < review_->class_combo()->count()) review_->class_combo()->setCurrentIndex(shown);
    }
#endif
#ifdef BC_HAVE_LAYOUT_PAGE
    layout_->_load_settings();
    layout_->refresh();
    layout_->_layout_changed();
#endif
}

void MainWindow::_write_settings() {
    // A settings file that cannot be written must not keep the window open.
    project_->settings.save(settings_path());
}

void MainWindow::closeEvent(QCloseEvent* event) {
#ifdef BC_HAVE_LAYOUT_PAGE
    // Asked first, so that a refusal from the Composite page ends the matter before the question
    // about unsaved work appears.
    if (!layout_->confirm_close()) return event->ignore();
#endif
    if (!_confirm_discard(QStringLiteral("quit"))) {
        event->ignore();
        return;
    }
    // Comes after _confirm_discard(), which has pulled the pages' controls into the settings, so
    // the last values on screen are the ones written.
    _write_settings();
#ifdef BC_HAVE_REVIEW_PAGE
    // The worker is stopped once the close is certain; a cancelled close leaves it running.
    review_->_stop_worker();
#endif
    event->accept();
}

// ---------------------------------------------------------------------------
// Project files

void MainWindow::_open_project() {
    // Asked before the file dialog, because opening replaces the contents of the project in
    // memory.
    if (!_confirm_discard(QStringLiteral("open another project"))) return;
    const QString start = project_path_ ? *project_path_ : QDir::homePath();
    const QString path =
        window_dialogs().open_file(this, QStringLiteral("Open Brindlecast project"), start, OPEN_PROJECT_FILTER);
    if (path.isEmpty()) return;
    open_project_file(path);
}

bool MainWindow::open_project_file(const QString& path) {
    LoadedProject loaded;
    // The file is read into a local first, so a failed load returns with the current job and its
    // path unchanged. NotAProjectFile comes before the general error because the first matching
    // handler is taken.
    try {
        loaded = load_project(path);
    } catch (const NotAProjectFile& error) {
        // The reader's detail is for the log, not for the operator.
        qWarning("%s: %s", qUtf8Printable(QDir::toNativeSeparators(path)), error.what());
        _ask(QMessageBox::Warning, QStringLiteral("Open project"),
             QStringLiteral("This is not a Brindlecast project file:\n%1").arg(QDir::toNativeSeparators(path)));
        return false;
    } catch (const BrindlecastError& error) {
        _ask(QMessageBox::Warning, QStringLiteral("Open project"), error.message());
        return false;
    }
    *project_ = std::move(loaded.project);
    project_path_ = path;
    // The pages load before mark_clean(), so settings they write back while loading do not make a
    // freshly opened project look edited.
    _reload_from_project();
    mark_clean();

    if (!loaded.warnings.isEmpty())
        _ask(QMessageBox::Information, QStringLiteral("Project opened with notes"),
             loaded.warnings.join(QStringLiteral("\n")));
    // Built and shown last, since _reload_from_project() clears the status line on both of its
    // paths.
    QString message = QStringLiteral("Opened %1").arg(QFileInfo(path).fileName());
    if (!loaded.warnings.isEmpty()) message += QStringLiteral("  ·  ") + loaded.warnings.join(QStringLiteral("; "));
    set_status_message(message);
    return true;
}

void MainWindow::_reload_from_project() {
    // Must come before the reloads below, which read from the project the pages have been given.
    _point_pages_at_project();
#ifdef BC_HAVE_SOURCE_PAGE
    source_->reload_from_project();
#endif
#ifdef BC_HAVE_LAYOUT_PAGE
    layout_->_load_settings();
#endif
    for (QAction* action : aspect_group_->actions()) {
        const QSignalBlocker quiet(action);
        action->setChecked(action->text() == project_->settings.crop.aspect_name);
    }
    {
        // Without the blocker, toggled would push the value into the Photos page's box as if the
        // operator had changed it.
        const QSignalBlocker quiet(align_eyes_action_);
        align_eyes_action_->setChecked(project_->settings.crop.align_eyes);
    }
    _set_shell();
    if (!project_->all_items().empty() && _crops_prepared(*project_)) {
        // A job with prepared crops opens on Crops, or stays on Composite if that was showing:
        // steps 0, 1 and 2 become 1, 1 and 2. The tests of _go() have been made just above, so its
        // steps are done directly.
        const int step = std::max(1, current_step());
        pages_->setCurrentIndex(step);
        _show_page(step);
        tools_->setEnabled(step == 1);
        _rebuild_options(step);
        set_status_message(QString());
        _sync_step_buttons();
    } else {
        // Without portraits, or with some still lacking crops, the job opens on Photos, the one
        // step _go() does not refuse.
        _go(0);
    }
    _update_status();
}

void MainWindow::_save_project() {
    if (project_path_ && !project_path_->isEmpty()) {
        _write_project(*project_path_);
        return;
    }
    _save_project_as();
}

void MainWindow::_save_project_as() {
    // Save as starts from the present file if there is one, otherwise from a name made out of the
    // job's folders.
    const QString start = project_path_ && !project_path_->isEmpty() ? *project_path_ : default_project_path(*project_);
    const QString chosen =
        window_dialogs().save_file(this, QStringLiteral("Save Brindlecast project"), start, PROJECT_FILTER);
    if (chosen.isEmpty()) return;
    // The dialog confirmed replacing the file it returned, not the one the
    // extension makes of it.
    const QString path = project_file_path(chosen);
    // If “smith” is chosen and the extension turns it into an existing “smith.lsproj”, the dialog
    // has not asked about that file. When the two paths are equal, asking again would repeat the
    // dialog's own question.
    if (path != chosen && QFileInfo::exists(path)) {
        const auto replace =
            _ask(QMessageBox::Question, QStringLiteral("Replace project?"),
                 QStringLiteral("“%1” already exists in %2.\n\nReplace it with this job?")
                     .arg(QFileInfo(path).fileName(), QDir::toNativeSeparators(QFileInfo(path).absolutePath())),
                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (replace != QMessageBox::Yes) return;
    }
    _write_project(path);
}

void MainWindow::_write_project(const QString& path) {
    // Reads the controls first, so that edits still waiting on a page are in the file.
    _pull_controls();
    QString written;
    try {
        written = save_project(*project_, path);
    } catch (const BrindlecastError& error) {
        _ask(QMessageBox::Warning, QStringLiteral("Save project"), error.message());
        // The path and the unsaved mark stay as they were, which is how _confirm_discard() learns
        // that the save did not succeed.
        return;
    }
    // The path returned by the writer is kept, not the one asked for, and it is set before
    // mark_clean() because that call redraws the title from it.
    project_path_ = written;
    mark_clean();
    project_->settings.save(settings_path());
    set_status_message(QStringLiteral("Saved project to %1").arg(QDir::toNativeSeparators(written)));
}

// ---------------------------------------------------------------------------
// Presets

void MainWindow::_save_preset() {
    // A preset should hold what the operator sees, including values not yet written into the
    // project.
    _pull_controls();
    const auto answer = window_dialogs().text(
        this, QStringLiteral("Save preset"),
        QStringLiteral("Preset name:\n\nIncludes crop type, framing, crop size, and Composite settings.\n"
                       "Per-class custom titles are not saved."));
    if (!answer) return;
    // Spaces at the ends are dropped before the name is tested and used, so “ Class A ” and “Class
    // A” are the same preset. A name of spaces alone ends the save quietly, like Cancel.
    const QString name = answer->trimmed();
    if (name.isEmpty()) return;
    if (preset_exists(name)) {
        const auto replace = _ask(QMessageBox::Question, QStringLiteral("Overwrite preset?"),
                                  QStringLiteral("A preset named “%1” already exists.\n\nReplace it?").arg(name),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (replace != QMessageBox::Yes) return;
    }
    QString path;
    try {
        // Crop, layout and output settings are passed, not the Project itself, so the source
        // folder and the portraits stay out of the preset.
        path = save_preset(name, project_->settings.crop, project_->settings.layout, project_->settings.output,
                           QString(), true);
    } catch (const BrindlecastError& error) {
        _ask(QMessageBox::Warning, QStringLiteral("Save preset"), error.message());
        return;
    }
    set_status_message(QStringLiteral("Saved preset “%1”").arg(name));
    _ask(QMessageBox::Information, QStringLiteral("Preset saved"),
         QStringLiteral("Saved as:\n%1").arg(QDir::toNativeSeparators(path)));
}

void MainWindow::_load_preset() {
    // Listed afresh on each call, so presets added or removed since the last time are taken into
    // account.
    const std::vector<PresetEntry> presets = list_presets();
    if (presets.empty()) {
        _ask(QMessageBox::Information, QStringLiteral("Load preset"),
             QStringLiteral("No presets yet.\n\nSave one with File → Presets → Save current settings as preset…"));
        return;
    }
    QStringList names;
    for (const PresetEntry& entry : presets) names << entry.name;
    const auto chosen = window_dialogs().item(this, QStringLiteral("Load preset"), QStringLiteral("Preset:"), names);
    if (!chosen) return;
    QString path;
    // The dialog returns a name, so the file is looked up again; if two entries share a name, the
    // first in the list is taken.
    for (const PresetEntry& entry : presets)
        if (entry.name == *chosen) {
            path = entry.path;
            break;
        }
    if (path.isEmpty()) return;
    QString name;
    try {
        name = load_preset_into_project(*project_, path);
    } catch (const BrindlecastError& error) {
        _ask(QMessageBox::Warning, QStringLiteral("Load preset"), error.message());
        return;
    }
    // The preset has changed the project's aspect directly, without passing through
    // _choose_aspect(), so the menu marks are set here. The strip's list is made again by
    // _rebuild_options() below.
    for (QAction* action : aspect_group_->actions()) {
        const QSignalBlocker quiet(action);
        action->setChecked(action->text() == project_->settings.crop.aspect_name);
    }
    // The pages take the new values before the strip and summary are redrawn, so those show the
    // settings after the pages have dealt with them.
    _after_preset();
    _rebuild_options(current_step());
    _update_status();
    // Loading a preset counts as an edit even when its values equal the present ones, as no
    // comparison is made.
    mark_dirty();
    set_status_message(QStringLiteral("Loaded preset “%1” — applied to all classes").arg(name));
    // Checked after the preset is in force, so this is a notice about paths and does not undo the
    // load.
    const QStringList outside = external_asset_warnings(*project_);
    if (!outside.isEmpty())
        _ask(QMessageBox::Information, QStringLiteral("Preset paths outside this job"),
             format_external_warning_dialog(outside));
}

void MainWindow::_open_presets_folder() {
    const QString folder = ensure_presets_dir();
    // fromLocalFile() makes a proper file URL of the path, so spaces and drive letters in it are
    // handled.
    window_dialogs().open_url(QUrl::fromLocalFile(folder));
}

// ---------------------------------------------------------------------------
// Export crops only

void MainWindow::_export_only() {
    // The export is given a way to bring up the Composite page that still passes through the tests
    // in _go().
    export_crops_only(*this, [this] { _go(2); });
}

// ---------------------------------------------------------------------------
// Help

void MainWindow::_show_guide() {
    const QString path = operator_guide_path();
    // operator_guide_path() returns a path whether or not the file is there, so a missing guide is
    // caught here and shown in the status line.
    if (!QFileInfo::exists(path)) {
        set_status_message(QStringLiteral("Operator guide is missing from this install."), true);
        return;
    }
    open_document(this, path, QStringLiteral("Operator guide"));
}

// The year is read from the system clock each time the box is opened.
void MainWindow::_show_about() { show_about(this, PROGRAM_VERSION, QDate::currentDate().year()); }

}  // namespace bc
