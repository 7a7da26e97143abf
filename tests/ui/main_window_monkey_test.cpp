// A monkey in the real window: thousands of random operator actions, each a
// real QTest event on whatever the window shows and enables (step buttons,
// every button, check box, combo, slider, spin box and text field of the
// page, wheel notches over them, drags on the canvases, the list rows, the
// menus and their shortcuts, new school folders, presets, save, save as and
// open through the window's replaceable dialogs, find faces, build, render,
// stop, close with each answer). After every action the window's promises
// are checked:
//   - it does not crash (nor trip a sanitizer in the sanitizer build);
//   - whenever what the project file would hold differs from what was last
//     saved, opened or discarded, the window is marked changed;
//   - a saved file, read back, is the project in the window; an opened file
//     is what the window holds until the operator edits it;
//   - the window's project file belongs to the school on screen;
//   - no existing project file is replaced without the operator naming it
//     or answering a question about it;
//   - every portrait is one of the school's own pictures or an existing
//     retake (never something the program wrote, never a missing file);
//   - the Composite preview places the portraits and the background where
//     the previewed class's job record does.
//
// The actions run in a child process of this program, so a crash is a
// finding like any other. On a failure the list of actions is shrunk by
// replaying subsets in fresh children (delta debugging), and the seed, the
// shortest list that still fails and the failure's report (stack trace
// included) are printed.
//
//   BRINDLECAST_MONKEY_SEED     the seed (default 1)
//   BRINDLECAST_MONKEY_ACTIONS  actions per run (default 2000)
//   BRINDLECAST_MONKEY_SHRINK_SECONDS  time allowed for shrinking (default 300)
//   BRINDLECAST_MONKEY_PLAN     a plan file printed by a failure: replays it
//
// Needs the test photos; without the detector model the face-finding
// actions are left out (with a note) and the rest still runs.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QImage>
#include <QImageReader>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#if defined(__has_include) && __has_include(<execinfo.h>)
#include <execinfo.h>
#include <unistd.h>
// Set only where execinfo.h exists; without it print_stack_and_die and the signal set-up in the
// Child test are left out, and a crash then reaches the parent as an exit status with whatever the
// process itself printed.
#define BC_MONKEY_BACKTRACE 1
#endif
// The sanitizer build reports crashes itself, and runs slower.
#if defined(__SANITIZE_ADDRESS__)
#define BC_MONKEY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the address sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__.
// The __has_feature test sits in an #if of its own because a preprocessor without it cannot parse
// the call, even behind a defined() in the same condition.
#define BC_MONKEY_SANITIZED 1
#endif
#endif

#include "core/layout/layout_canvas.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "core/project/scanner.h"
#include "core/sheets/class_job_record.h"
#include "tests/support/test_support.h"
#include "ui/canvases/crop_view.h"
#include "ui/canvases/framing_guide.h"
#include "ui/canvases/preview_canvas.h"
#include "ui/controls/anchor_picker.h"
#include "ui/controls/color_button.h"
#include "ui/controls/path_row.h"
#include "ui/main_window.h"
#include "ui/pages/layout_page.h"
#include "ui/pages/review_page.h"
#include "ui/pages/source_page.h"

namespace bc {
namespace {

// QApplication keeps a reference to argc and uses argv for as long as it lives, so all three are
// static and must stay so. The first call creates the application and later calls return the same
// one; both tests call this before they use anything of Qt that needs an application object.
QApplication* application() {
    static int argc = 1;
    static char name[] = "main_window_monkey_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// A variable set to an empty text counts as not set, so the fallback is returned for both.
QString env(const char* name, const QString& fallback = QString()) {
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : QString::fromLocal8Bit(value);
}

// ---------------------------------------------------------------------------
// Plans: what to do, drawn from the seed before the window exists, so that
// any subset of a plan can be replayed. Each action draws its own choices
// (which widget, which key, which answer) from its own seed at the time it
// runs, from what the window then shows.

enum class Kind {
    Click,      // a button, check box, radio or tool button
    Combo,      // a combo box: keys or a typed choice
    Slider,     // a slider or scroll bar: keys or a click on its groove
    Spin,       // a spin box: keys or a typed value
    Text,       // a line edit: a typed text and Enter
    Wheel,      // wheel notches over a widget
    Drag,       // a drag on a canvas or a picker
    ListRow,    // a click on a row of a list (with Ctrl or Shift sometimes)
    Key,        // a window shortcut or a navigation key
    Menu,       // a menu command
    Run,        // find faces, build, build this class, render, keep one, export: waited for or stopped
    Close,      // close the window (a new one starts when it closed)
    NewSchool,  // File → Open folder… on another folder
    Step,       // a step button of the camera strip
};
// The count, KIND_NAMES and KIND_WEIGHTS follow the order of Kind and must change together with
// it: a Kind is cast to an index into both tables, and read_plan casts the index back to a Kind.
// The weights add up to 1000, so click at 230 is drawn for about 23 actions in 100 and close at 6
// for about 6 in 1000.
constexpr int KIND_COUNT = 14;
// These words are also the plan file format and appear in the log, so renaming one makes read_plan
// skip the matching lines of plan files kept from earlier runs.
const char* const KIND_NAMES[KIND_COUNT] = {"click", "combo", "slider", "spin", "text",  "wheel",  "drag",
                                            "list",  "key",   "menu",   "run",  "close", "school", "step"};
// How often each kind is drawn, per thousand actions.
constexpr int KIND_WEIGHTS[KIND_COUNT] = {230, 80, 50, 80, 60, 80, 90, 80, 80, 40, 30, 6, 10, 84};

// One line of a plan. The seed restarts the child's generator just before the action, so its draws
// do not depend on how many numbers earlier actions used; that is what lets shrink() drop actions
// without changing the draws of those that remain. For Kind::Run a seed of 0 has a meaning of its
// own, see run_something.
struct Action {
    Kind kind = Kind::Click;
    quint32 seed = 0;
};

// The plan depends only on the arguments and the standard library's discrete_distribution, whose
// algorithm the C++ standard leaves open: the same seed can give another plan with another
// library. A plan file replays without that dependence, since it holds the drawn kinds and seeds.
std::vector<Action> make_plan(quint32 seed, int count, bool with_faces) {
    std::mt19937 rng(seed);
    std::discrete_distribution<int> pick(std::begin(KIND_WEIGHTS), std::end(KIND_WEIGHTS));
    std::vector<Action> plan;
    // The school is opened first, then faces found, so most of a plan acts on
    // a school with crops; the rest follows the draw.
    plan.push_back({Kind::NewSchool, quint32(rng())});
    // Seed 0 marks this as the plan's first run, which run_something always waits for and never
    // stops halfway, so later actions have the result to work on.
    if (with_faces) plan.push_back({Kind::Run, 0});
    while (int(plan.size()) < count) {
        // A braced list is evaluated from left to right, so the kind is drawn before the seed.
        // With a constructor call in round brackets the order would be open, and plans could
        // differ between compilers.
        Action a{Kind(pick(rng)), quint32(rng())};
        if (a.kind == Kind::Run && !with_faces && a.seed % 6 == 0) continue;
        plan.push_back(a);
    }
    return plan;
}

// One action per line, its name and its seed, such as "click 3499211612". A false return means the
// file could not be opened; run_child and the test go on without looking at it.
bool write_plan(const QString& path, const std::vector<Action>& plan) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    for (const Action& a : plan) file.write(QStringLiteral("%1 %2\n").arg(KIND_NAMES[int(a.kind)]).arg(a.seed).toUtf8());
    return true;
}

// Lines that are not exactly two words, and lines with an unknown name, are skipped, so an
// unreadable or foreign file gives an empty plan, which the parent test rejects. A seed that is
// not a number reads as 0, and for "run" that selects the first-run behaviour.
std::vector<Action> read_plan(const QString& path) {
    std::vector<Action> plan;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return plan;
    while (!file.atEnd()) {
        const QStringList parts = QString::fromUtf8(file.readLine()).trimmed().split(' ');
        if (parts.size() != 2) continue;
        for (int k = 0; k < KIND_COUNT; ++k)
            if (parts[0] == QLatin1String(KIND_NAMES[k])) plan.push_back({Kind(k), parts[1].toUInt()});
    }
    return plan;
}

// ---------------------------------------------------------------------------
// The child: one window (a new one after each close) driven through a plan.

std::string json_first_difference(const ordered_json& want, const ordered_json& got) {
    const ordered_json patch = ordered_json::diff(want, got);
    if (patch.empty()) return "(none)";
    const ordered_json& op = patch[0];
    std::string text = op.value("op", std::string()) + " " + op.value("path", std::string());
    const std::string pointer = op.value("path", std::string());
    // Looking up the path may throw, for instance on a pointer that does not fit the value; the
    // line then simply keeps what it has so far, because a message about a broken promise must not
    // end the run itself.
    try {
        const ordered_json::json_pointer at(pointer);
        if (want.contains(at)) text += "  was " + want.at(at).dump().substr(0, 160);
        if (got.contains(at)) text += "  now " + got.at(at).dump().substr(0, 160);
    } catch (const std::exception&) {
    }
    if (patch.size() > 1) text += "  (+" + std::to_string(patch.size() - 1) + " more)";
    return text;
}

// The controls' values into the settings, as the window does before it
// writes a project file (nothing where the pages write as the operator edits).
template <class Page>
void pull_controls(Page* page) {
    if constexpr (requires { page->_collect(); })
        page->_collect();
    else if constexpr (requires { page->apply_crop_controls(); })
        page->apply_crop_controls();
}

// What the project file would hold if the operator saved now.
ordered_json file_contents(MainWindow& window) {
    try {
        if (window.layout_page()) pull_controls(window.layout_page());
        if (window.source_page()) pull_controls(window.source_page());
    } catch (const std::exception&) {
    }
    return project_to_dict(window.project());
}

// A file that cannot be opened gives an empty array, while an empty file gives a real 20-byte
// hash, so the two stay distinct. A file deleted during an action therefore counts as different
// from its earlier state.
QByteArray digest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

struct Violation {
    // It is written as the first tab-separated field of the result file and becomes the signature
    // shrink() looks for, as well as part of a plan file's name, so it must hold no tab, line
    // break or path separator.
    std::string invariant;  // short name; a shrunk plan must fail the same way
    std::string detail;
};

// Owns the window, its project and the files they work on, and drives them through a plan. Each
// turn goes through before_action, perform, settle and check: the first records the state before
// the action, the hooks and the timer collect what was asked and answered meanwhile, and check
// weighs the new state against both. The draws for widgets, values and answers share rng_,
// reseeded for each action.
class Child {
public:
    Child(const QString& log_path, const QString& result_path) : log_(log_path), result_path_(result_path) {
        // Unbuffered, so each line has left the process when write returns. A crash would take
        // buffered lines with it, and the parent reads from this log how far the plan got.
        log_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        photos_ = test::test_data_file("photos");
        with_faces_ = QFileInfo::exists(detector_model());
        // The order matters here: the files need photos_, the window's hooks pick from the paths
        // make_files sets, and the timer must already run when the window is shown, or a dialog
        // opened during that time would block with nobody to answer it.
        make_files();
        // A dialog's exec() does not return to perform(), but its nested event loop still delivers
        // timers, so this timer can answer from inside it.
        answerer_.setInterval(5);
        QObject::connect(&answerer_, &QTimer::timeout, [this] { answer_modal(); });
        answerer_.start();
        start_window();
    }
    ~Child() {
        // The hook installed for the run could draw Cancel and keep the window open, so a fixed
        // Discard replaces it before the last close. The timer is stopped only after the window is
        // gone, for dialogs that do not go through the hooks.
        if (window_) {
            window_dialogs().message = [](QWidget*, QMessageBox::Icon, const QString&, const QString&,
                                          QMessageBox::StandardButtons, QMessageBox::StandardButton) {
                return QMessageBox::Discard;
            };
            window_->close();
        }
        window_.reset();
        answerer_.stop();
        // The window was built on a reference to this project, so it has to go first. The dialog
        // hooks are global and hold lambdas that captured this object; the defaults are put back
        // so that nothing can call into it after its end.
        project_.reset();
        window_dialogs() = default_window_dialogs();
    }

    static QString detector_model() {
        return QStringLiteral(BRINDLECAST_RESOURCE_DIR "/models/face_detection_yunet_2023mar.onnx");
    }

    // Runs the plan; the first broken promise ends it, unless keep_going:
    // then each kind of broken promise is written once and the run goes on.
    std::optional<Violation> run(const std::vector<Action>& plan, bool keep_going) {
        std::optional<Violation> first;
        std::set<std::string> seen;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            index_ = int(i);
            // Restarting the generator here makes each action repeat its draws in whatever subset
            // of the plan it stands. What those draws hit still depends on the widgets the window
            // shows at that time.
            rng_.seed(plan[i].seed);
            note_ = QString();
            before_action();
            // Written before the action runs, so that an action that crashes or hangs still leaves
            // its number and kind as the last line. readable() later drops this line for the
            // actions that came to an end.
            log(QStringLiteral("%1\t(starting) %2").arg(i).arg(QLatin1String(KIND_NAMES[int(plan[i].kind)])));
            const QString what = perform(plan[i]);
            log(QStringLiteral("%1\t%2%3").arg(i).arg(what, note_));
            settle();
            // Checked before a closed window is replaced, so the promises also cover what closing
            // did, such as a file saved on the way out.
            const std::optional<Violation> broken = check();
            // A closed window: the operator starts the program again.
            if (!window_->isVisible()) {
                // The old window must be destroyed before start_window, which replaces the Project
                // the window refers to.
                window_.reset();
                start_window();
            }
            if (!broken) continue;
            if (!first) first = broken;
            // With keep_going one kind of broken promise may come back after many actions. The set
            // lets only its first appearance into the result file, so the parent shrinks each kind
            // once.
            if (seen.insert(broken->invariant).second) {
                log(QStringLiteral("BROKEN\t%1: %2")
                        .arg(QString::fromStdString(broken->invariant), QString::fromStdString(broken->detail)));
                QFile result(result_path_);
                if (result.open(QIODevice::WriteOnly | QIODevice::Append))
                    result.write(QByteArray::fromStdString(broken->invariant + "\t" + std::to_string(i) + "\t" +
                                                           broken->detail + "\n"));
            }
            if (!keep_going) break;
            // Accepts the current state as the new reference. Without this, one unmarked edit
            // would be found again after each following action for as long as the window stays
            // unmarked.
            baseline_ = file_contents(*window_);
        }
        return first;
    }

private:
    // -- the files of the job -------------------------------------------------

    void copy_photo(const QString& from, const QString& to) {
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::copy(photos_ + "/" + from, to);
        // QFile::copy carries the permissions over as well, and test photos may be read-only; the
        // copy is made writable for its owner.
        QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        own_pictures_.insert(QFileInfo(to).absoluteFilePath());
    }

    void make_files() {
        const QString h = home_.path();
        schools_ = {h + "/Oakfield", h + "/Elm", h + "/Empty"};
        copy_photo("obama_small.jpg", schools_[0] + "/1A/Ann Bell.jpg");
        copy_photo("biden.jpg", schools_[0] + "/1A/Mr Dane.jpg");
        copy_photo("obama2.jpg", schools_[0] + "/1A/Tom Jones.jpg");
        copy_photo("2008_002506.jpg", schools_[0] + "/1B/Lee Park.jpg");
        copy_photo("alex-lacamoire.png", schools_[0] + "/1B/Ray Moss.png");
        // Files with a picture's suffix but no picture inside exercise the failure paths. This one
        // and the unreadable retake are entered in own_pictures_ by hand, because a portrait may
        // rightly point at them even though they cannot be decoded.
        test::write_all(schools_[0] + "/1B/Zoe Hart.jpg", "not a picture");
        own_pictures_.insert(QFileInfo(schools_[0] + "/1B/Zoe Hart.jpg").absoluteFilePath());
        copy_photo("obama_small.jpg", schools_[1] + "/2C/Kim Lo.jpg");
        copy_photo("chelsea.png", schools_[1] + "/2C/Sam Fox.png");
        QDir().mkpath(schools_[2]);
        jobs_ = h + "/Jobs";
        QDir().mkpath(jobs_);

        copy_photo("obama_small.jpg", h + "/Backgrounds/wide.jpg");
        // Much taller than wide, 300 by 900, as a contrast to the shared background. Since the
        // first class carries it as its own, a preview that used the common picture for that class
        // would place it elsewhere than the record does.
        QImage tall(300, 900, QImage::Format_RGB32);
        tall.fill(QColor(40, 90, 160));
        QDir().mkpath(h + "/Backgrounds");
        tall.save(h + "/Backgrounds/tall.png");
        test::write_all(h + "/Backgrounds/broken.png", "not a picture");
        copy_photo("obama2.jpg", h + "/Retakes/Ann Bell retake.jpg");
        test::write_all(h + "/Retakes/unreadable.jpg", "not a picture");
        own_pictures_.insert(QFileInfo(h + "/Retakes/unreadable.jpg").absoluteFilePath());
        test::write_all(h + "/roster.csv", "Name,Class\nAnn Bell,1A\nTom Jones,1A\nLee Park,1B\n");
        // The explicit length of 10 covers both leading bytes, the space and the word. The space
        // also ends the second hex escape, which would otherwise go on into any hex digits that
        // follow.
        test::write_all(h + "/not-a-project.lsproj", QByteArray("\xff\xfe garbage", 10));
        // A plain file, used further on as if it were a folder: no folder or project can be
        // created below it, so choosing a path such as "a-file/Out" makes the window meet a failed
        // write.
        test::write_all(h + "/a-file", "x");

        // A project as the command line writes it: values no control shows
        // exactly, and the first class with a tall background of its own.
        Project job;
        job.source = schools_[0];
        for (const ClassFolder& folder : scan_source(schools_[0])) job.classes.push_back(ClassJob::from_folder(folder));
        job.settings.layout.gutter_pct = 2.25;
        job.settings.layout.margin_pct = 6.125;
        job.settings.layout.labels.size_pct = 1.75;
        job.settings.layout.text.size_pct = 4.25;
        job.settings.layout.background = h + "/Backgrounds/wide.jpg";
        if (!job.classes.empty()) job.classes[0].background = h + "/Backgrounds/tall.png";
        job.settings.output.folder = h + "/Out";
        try {
            save_project(job, jobs_ + "/Batch.lsproj");
        } catch (const std::exception&) {
        }
    }

    // -- the window ----------------------------------------------------------

    RunSetup run_setup() const {
        RunSetup setup = default_run_setup();
        setup.yunet.shipped_dirs = QStringList{QStringLiteral(BRINDLECAST_RESOURCE_DIR "/models")};
        setup.yunet.urls = {};
        setup.sface.urls = {};
        setup.sface.shipped_dirs = QStringList{};
        setup.sface.model_dir = home_.path() + "/no-sface";
        return setup;
    }

    template <class T>
    T pick(const std::vector<T>& items) {
        // The list must not be empty: size() - 1 would wrap round to the largest index. Callers
        // check first or pass a fixed list. An entry given twice is drawn twice as often, which
        // ListRow uses to favour plain clicks.
        return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(rng_)];
    }
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    QStringList project_files() const {
        QStringList files;
        QDirIterator it(home_.path(), {QStringLiteral("*.lsproj")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
        // The order in which a directory is walked is not defined. The open dialog picks from this
        // list by index, so without sorting the same seed could open another file in a replay.
        files.sort();
        return files;
    }

    // Answers for the path rows; an empty string stands for a cancelled chooser. Requests for a
    // folder are told apart by words in the title or the start path: those that look like an
    // output folder get output paths, the others get schools, an empty school and a folder that
    // does not exist. Requests for a file get backgrounds, including a broken and a missing one.
    QString choose_path(const PathRequest& request) {
        const QString h = home_.path();
        if (request.folder) {
            // Source or output folders.
            if (request.title.contains(QStringLiteral("output"), Qt::CaseInsensitive) ||
                request.start.contains(QStringLiteral("Composites")) || request.start.contains(QStringLiteral("Out")))
                return pick<QString>({QString(), h + "/Out", schools_[0] + "/Composites", schools_[0] + "/1A/Sheets",
                                      h + "/a-file/Out"});
            return pick<QString>({QString(), schools_[0], schools_[1], schools_[2], h + "/Out", h + "/Gone"});
        }
        return pick<QString>({QString(), h + "/Backgrounds/wide.jpg", h + "/Backgrounds/tall.png",
                              h + "/Backgrounds/broken.png", h + "/Backgrounds/missing.jpg"});
    }

    // Replaces the window's dialogs with functions that answer at once from rng_. Besides
    // answering, each leaves what check() needs: questions_, named_for_save_, opened_ and
    // discarded_. An answer that is not recorded here would make a permitted change look like a
    // broken promise.
    void hook_dialogs() {
        WindowDialogs& d = window_dialogs();
        d.message = [this](QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text,
                           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton) {
            // Each standard button is one bit, so walking the 32 bits lists the buttons on offer.
            // Save, Cancel and Discard are bits 11, 22 and 23, so that question gives three
            // choices in this order, each drawn one time in three. If no bit is set, OK is the
            // answer.
            std::vector<QMessageBox::StandardButton> offered;
            for (int bit = 0; bit < 32; ++bit)
                if (buttons & (1u << bit)) offered.push_back(QMessageBox::StandardButton(1u << bit));
            if (offered.empty()) offered.push_back(QMessageBox::Ok);
            const QMessageBox::StandardButton answer = pick(offered);
            // The title and text are kept because check() searches them for the name of a replaced
            // project file: a question that mentions the file counts as having asked.
            questions_ << title + "\n" + text;
            if (answer == QMessageBox::Discard) discarded_ = true;
            note(QStringLiteral("“%1” → %2").arg(title, button_name(answer)));
            Q_UNUSED(icon);
            return answer;
        };
        d.save_file = [this](QWidget*, const QString&, const QString&, const QString&) {
            // The choices cover a cancel, names with and without the suffix, a name with a dot of
            // its own, the batch project that already exists, and a path below a plain file that
            // cannot be written. The answer is recorded exactly as given: "Spring" does not count
            // as naming Spring.lsproj, so replacing that file then needs a question.
            const QString path = pick<QString>({QString(), jobs_ + "/Spring.lsproj", jobs_ + "/Spring",
                                                jobs_ + "/Spring.v2", jobs_ + "/Autumn.lsproj", jobs_ + "/Batch",
                                                home_.path() + "/a-file/Job.lsproj"});
            if (!path.isEmpty()) named_for_save_ << QFileInfo(path).absoluteFilePath();
            note(QStringLiteral("save as “%1”").arg(path.isEmpty() ? QStringLiteral("(cancel)") : path));
            return path;
        };
        d.open_file = [this](QWidget*, const QString&, const QString&, const QString&) {
            // Offers a cancel, the file that is no project, and each project file now under the
            // home folder. The garbage file has the project suffix too, so project_files() lists
            // it again and it is drawn twice as often as another file.
            std::vector<QString> choices = {QString(), home_.path() + "/not-a-project.lsproj"};
            for (const QString& file : project_files()) choices.push_back(file);
            const QString path = pick(choices);
            if (!path.isEmpty()) opened_ = path;
            note(QStringLiteral("open “%1”").arg(path.isEmpty() ? QStringLiteral("(cancel)") : path));
            return path;
        };
        d.text = [this](QWidget*, const QString& title, const QString&) -> std::optional<QString> {
            const auto answer = pick<std::optional<QString>>(
                {std::nullopt, QStringLiteral("Spring 2025"), QStringLiteral("Field day"), QString()});
            note(QStringLiteral("“%1” → %2").arg(title, answer ? *answer : QStringLiteral("(cancel)")));
            return answer;
        };
        d.item = [this](QWidget*, const QString& title, const QString&,
                        const QStringList& items) -> std::optional<QString> {
            std::vector<std::optional<QString>> choices = {std::nullopt};
            for (const QString& item : items) choices.push_back(item);
            const auto answer = pick(choices);
            note(QStringLiteral("“%1” → %2").arg(title, answer ? *answer : QStringLiteral("(cancel)")));
            return answer;
        };
        // Links are swallowed, so that a click on one does not start a browser outside the test.
        d.open_url = [](const QUrl&) {};
    }

    // Gives the current window's pages their choosers. It has to run for each new window, and
    // again after NewSchool, which puts a chooser of its own on the source row.
    void hook_pages() {
        MainWindow& w = *window_;
        if (SourcePage* source = w.source_page()) {
            source->set_run_setup(run_setup());
            source->set_roster_chooser([this](QWidget*) {
                return pick<QString>({QString(), home_.path() + "/roster.csv", home_.path() + "/a-file"});
            });
        }
        if (ReviewPage* review = w.review_page())
            review->choose_file = [this](QWidget*, const QString&, const QString&, const QString&) {
                const QString path =
                    pick<QString>({QString(), home_.path() + "/Retakes/Ann Bell retake.jpg",
                                   home_.path() + "/Retakes/unreadable.jpg", home_.path() + "/Retakes/gone.jpg"});
                note(QStringLiteral("retake “%1”").arg(path.isEmpty() ? QStringLiteral("(cancel)") : path));
                return path;
            };
        if (LayoutPage* layout = w.layout_page())
            layout->set_messenger([this](QWidget*, MessageKind kind, const QString& title, const QString& text) {
                // Only a question can be refused, and it gets a yes about 7 times in 10; other
                // kinds of message are always acknowledged.
                const bool yes = kind != MessageKind::Question || chance(0.7);
                questions_ << title + "\n" + text;
                note(QStringLiteral("“%1” → %2").arg(title, kind == MessageKind::Question
                                                                ? (yes ? QStringLiteral("Yes") : QStringLiteral("No"))
                                                                : QStringLiteral("OK")));
                return yes;
            });
        // Finds the rows by type, so a path row added to the window later is covered without a
        // change here. Rows created after this call keep their own chooser until hook_pages runs
        // again.
        for (PathRow* row : w.findChildren<PathRow*>())
            row->set_chooser([this](QWidget*, const PathRequest& request) {
                const QString path = choose_path(request);
                note(QStringLiteral("choose “%1”").arg(path.isEmpty() ? QStringLiteral("(cancel)") : path));
                return path;
            });
        for (ColorButton* button : w.findChildren<ColorButton*>())
            button->set_chooser([this](QWidget*, const QColor& initial, const QString&) {
                return pick<QColor>({QColor(), initial, QColor(200, 30, 30), QColor(10, 10, 10)});
            });
    }

    // Expects window_ to be empty: the first line destroys the previous Project, which an older
    // window would still refer to. It ends by taking the new window's contents as the baseline, so
    // values the window fills in on its own while starting do not count as edits.
    void start_window() {
        project_ = std::make_unique<Project>();
        window_ = std::make_unique<MainWindow>(*project_);
        hook_dialogs();
        hook_pages();
        window_->resize(1280, 820);
        window_->show();
        (void)QTest::qWaitForWindowExposed(window_.get());
        settle();
        baseline_ = file_contents(*window_);
    }

    // -- answering what the window asks outside its hooks ---------------------

    void note(const QString& text) { note_ += QStringLiteral("  [") + text + QStringLiteral("]"); }

    static QString button_name(QMessageBox::StandardButton b) {
        switch (b) {
        case QMessageBox::Save: return QStringLiteral("Save");
        case QMessageBox::Discard: return QStringLiteral("Discard");
        case QMessageBox::Cancel: return QStringLiteral("Cancel");
        case QMessageBox::Yes: return QStringLiteral("Yes");
        case QMessageBox::No: return QStringLiteral("No");
        case QMessageBox::Ok: return QStringLiteral("OK");
        default: return QStringLiteral("button %1").arg(int(b));
        }
    }

    // Handles the dialogs that do not pass through the hooks. Message boxes get a random button,
    // file, input, colour and font dialogs are cancelled. Any other modal window, such as a
    // progress window, is left alone: scope() then directs the actions into it, or the run ends
    // it.
    void answer_modal() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            const QList<QAbstractButton*> buttons = box->buttons();
            if (buttons.isEmpty()) return box->reject();
            QAbstractButton* chosen = buttons[uniform(0, int(buttons.size()) - 1)];
            questions_ << box->windowTitle() + "\n" + box->text();
            // The text check in the hook's message function has its counterpart here: a Discard
            // must be recorded before the click, because the click may end the dialog and let the
            // waiting action go on.
            if (box->standardButton(chosen) == QMessageBox::Discard) discarded_ = true;
            note(QStringLiteral("“%1” → %2").arg(box->windowTitle(), chosen->text()));
            QTest::mouseClick(chosen, Qt::LeftButton);
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            note(QStringLiteral("file dialog “%1” cancelled").arg(files->windowTitle()));
            files->reject();
        } else if (qobject_cast<QInputDialog*>(modal) || qobject_cast<QColorDialog*>(modal) ||
                   qobject_cast<QFontDialog*>(modal)) {
            note(QStringLiteral("“%1” cancelled").arg(modal->windowTitle()));
            static_cast<QDialog*>(modal)->reject();
        }
    }

    // -- acting --------------------------------------------------------------

    // Where the operator can act: inside a modal window when one is up,
    // otherwise in the main window.
    QWidget* scope() const {
        QWidget* modal = QApplication::activeModalWidget();
        return modal ? modal : window_.get();
    }

    // Collects the descendants of scope() that an operator could act on: visible, enabled and more
    // than 2 pixels in each direction. The size limit also keeps calls such as uniform(0, width()
    // - 1) within a valid range. An empty keep accepts all of them.
    template <class T>
    std::vector<T*> usable(const std::function<bool(T*)>& keep = {}) const {
        std::vector<T*> found;
        for (T* widget : scope()->findChildren<T*>())
            if (widget->isVisible() && widget->isEnabled() && widget->width() > 2 && widget->height() > 2 &&
                (!keep || keep(widget)))
                found.push_back(widget);
        return found;
    }

    // Kind::Click passes these buttons over, so a random click does not start a long run;
    // run_something presses them and decides whether to wait or to stop. The list is built anew
    // each time because the pages belong to the current window.
    bool is_run_button(QObject* widget) const {
        MainWindow& w = *window_;
        std::vector<QObject*> runs;
        if (w.source_page()) runs.push_back(w.source_page()->find_button());
        if (w.review_page()) runs.push_back(w.review_page()->keep_one_button());
        if (LayoutPage* l = w.layout_page()) {
            runs.push_back(l->build_button);
            runs.push_back(l->build_one_button);
            runs.push_back(l->render_button);
        }
        return std::find(runs.begin(), runs.end(), widget) != runs.end();
    }

    // The first text that is not empty wins: button text, accessible name, the start of the tool
    // tip, object name, and last the nearest named ancestor, as in "in sidebar". The result only
    // serves the log, but perform() calls it before acting, since an action may relabel or delete
    // the widget.
    static QString describe(QWidget* widget) {
        QString name;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) name = button->text();
        if (name.isEmpty()) name = widget->accessibleName();
        if (name.isEmpty()) name = widget->toolTip().left(40);
        if (name.isEmpty()) name = widget->objectName();
        for (QWidget* up = widget->parentWidget(); name.isEmpty() && up; up = up->parentWidget())
            if (!up->objectName().isEmpty()) name = QStringLiteral("in ") + up->objectName();
        return QStringLiteral("%1 “%2”").arg(QString::fromLatin1(widget->metaObject()->className()), name.remove('&'));
    }

    QString page_name() const {
        const int step = window_->current_step();
        return step >= 0 && step < STEPS.size() ? STEPS[step] : QStringLiteral("?");
    }

    // Selects all first so that the text replaces the old contents; with nothing to type, Delete
    // clears the selection. The closing Return makes the field commit, as an operator would.
    void type_into(QWidget* field, const QString& text) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty()) QTest::keyClick(field, Qt::Key_Delete);
        for (const QChar ch : text) {
            if (ch.unicode() < 128) {
                QTest::keyClick(field, char(ch.unicode()));
                continue;
            }
            // QTest types only ASCII: other letters arrive as the key events
            // of an input method.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(field, &press);
            QApplication::sendEvent(field, &release);
        }
        QTest::keyClick(field, Qt::Key_Return);
    }

    void wheel(QWidget* target, const QPoint& at, int notches) {
        // The notch goes to the deepest child under the point, as a real wheel event would, with
        // the position converted to that child's coordinates. If the child ignores it, Qt passes
        // the event on to its parents. A notch is 120 units, so -3 notches send -360.
        QWidget* under = target->childAt(at);
        QWidget* receiver = under ? under : target;
        const QPoint local = receiver->mapFrom(target, at);
        QWheelEvent event(QPointF(local), QPointF(receiver->mapToGlobal(local)), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(receiver, &event);
    }

    // Carries out one action and returns the log text for it. When nothing suitable is on screen
    // it returns a short "none" text and the action has no effect, which is what makes any subset
    // of a plan playable.
    QString perform(const Action& action) {
        const QString where = QStringLiteral("on ") + page_name() + QStringLiteral(": ");
        switch (action.kind) {
        case Kind::Click: {
            auto buttons = usable<QAbstractButton>([this](QAbstractButton* b) { return !is_run_button(b); });
            if (buttons.empty()) return QStringLiteral("click: nothing to click");
            QAbstractButton* b = pick(buttons);
            const QString what = where + QStringLiteral("click ") + describe(b);
            // A check box reacts only on its indicator and label, and a stretched one can have
            // empty space at its centre. The click therefore lands at most 8 pixels from the left
            // edge, or at half the width if the box is narrower than 16.
            const bool box = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
            QTest::mouseClick(b, Qt::LeftButton, {}, box ? QPoint(std::min(8, b->width() / 2), b->height() / 2)
                                                         : b->rect().center());
            return what;
        }
        case Kind::Combo: {
            auto combos = usable<QComboBox>();
            if (combos.empty()) return QStringLiteral("combo: none");
            QComboBox* c = pick(combos);
            const QString what = where + QStringLiteral("combo ") + describe(c);
            c->setFocus();
            if (c->isEditable() && chance(0.3)) {
                type_into(c->lineEdit(), pick<QString>({QStringLiteral("Letter"), QStringLiteral("x"), QString()}));
                return what + QStringLiteral(" typed");
            }
            const Qt::Key key = pick<Qt::Key>({Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_End});
            QTest::keyClick(c, key);
            return what + QStringLiteral(" key → “%1”").arg(c->currentText());
        }
        case Kind::Slider: {
            auto sliders = usable<QAbstractSlider>();
            if (sliders.empty()) return QStringLiteral("slider: none");
            QAbstractSlider* s = pick(sliders);
            const QString what = where + QStringLiteral("slider ") + describe(s);
            if (chance(0.3)) {
                const QPoint at(uniform(0, s->width() - 1), uniform(0, s->height() - 1));
                QTest::mouseClick(s, Qt::LeftButton, {}, at);
                return what + QStringLiteral(" clicked → %1").arg(s->value());
            }
            s->setFocus();
            QTest::keyClick(s, pick<Qt::Key>({Qt::Key_Left, Qt::Key_Right, Qt::Key_PageUp, Qt::Key_PageDown,
                                              Qt::Key_Home, Qt::Key_End}));
            return what + QStringLiteral(" key → %1").arg(s->value());
        }
        case Kind::Spin: {
            auto spins = usable<QAbstractSpinBox>();
            if (spins.empty()) return QStringLiteral("spin: none");
            QAbstractSpinBox* s = pick(spins);
            const QString what = where + QStringLiteral("spin ") + describe(s);
            if (chance(0.4)) {
                const QString value =
                    pick<QString>({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("7.5"),
                                   QStringLiteral("300"), QStringLiteral("99999"), QStringLiteral("-4"), QString()});
                type_into(s, value);
                return what + QStringLiteral(" typed “%1” → “%2”").arg(value, s->text());
            }
            s->setFocus();
            QTest::keyClick(s, pick<Qt::Key>({Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown}));
            return what + QStringLiteral(" key → “%1”").arg(s->text());
        }
        case Kind::Text: {
            // Spin boxes and editable combo boxes hold a line edit inside. Those are left out here
            // because Kind::Spin and Kind::Combo type into them in their own way.
            auto fields = usable<QLineEdit>([](QLineEdit* e) {
                return !e->isReadOnly() && !qobject_cast<QAbstractSpinBox*>(e->parentWidget()) &&
                       !qobject_cast<QComboBox*>(e->parentWidget());
            });
            if (fields.empty()) return QStringLiteral("text: none");
            QLineEdit* e = pick(fields);
            const QString h = home_.path();
            // The texts mix plain words, a template with placeholders, real picture and folder
            // paths and letters outside ASCII, and any of them can land in any field, so a path
            // may end up in a caption and a caption in a path field.
            const QString text =
                pick<QString>({QString(), QStringLiteral("Ann B."), QStringLiteral("{class} — {year}"),
                               QStringLiteral("2025"), h + "/Backgrounds/wide.jpg", h + "/Backgrounds/tall.png",
                               h + "/Out", schools_[0] + "/Composites", schools_[1], QStringLiteral("Ünïcødé ✓")});
            const QString what = where + QStringLiteral("type “%1” into ").arg(text) + describe(e);
            type_into(e, text);
            return what;
        }
        case Kind::Wheel: {
            auto widgets = usable<QWidget>([](QWidget* w) { return !w->isWindow(); });
            if (widgets.empty()) return QStringLiteral("wheel: none");
            QWidget* target = pick(widgets);
            const int notches = pick<int>({-3, -1, 1, 2, 5});
            const QString what = where + QStringLiteral("wheel %1 over ").arg(notches) + describe(target);
            wheel(target, target->rect().center(), notches);
            return what;
        }
        case Kind::Drag: {
            auto canvases = usable<QWidget>([](QWidget* w) {
                return qobject_cast<CropView*>(w) || qobject_cast<PreviewCanvas*>(w) ||
                       qobject_cast<FramingGuide*>(w) || qobject_cast<AnchorPicker*>(w);
            });
            if (canvases.empty()) return QStringLiteral("drag: no canvas");
            QWidget* c = pick(canvases);
            // Grabbing forces a paint, which brings last_grid() and last_view() up to date.
            // Without it the drag could aim at portrait positions from before the latest change.
            if (auto* preview = qobject_cast<PreviewCanvas*>(c)) (void)preview->grab();
            QPoint from(uniform(0, c->width() - 1), uniform(0, c->height() - 1));
            // On the preview, mostly from a portrait, so people are moved.
            if (auto* preview = qobject_cast<PreviewCanvas*>(c); preview && preview->last_grid() && chance(0.7)) {
                const auto& rects = preview->last_grid()->portraits;
                if (!rects.empty()) {
                    const Rect r = pick(std::vector<Rect>(rects.begin(), rects.end()));
                    // The grid is in canvas coordinates and the mouse works in widget coordinates;
                    // last_view() converts the portrait's centre to where it was last drawn.
                    from = preview->last_view().to_widget(QPointF(r.cx(), r.cy())).toPoint();
                }
            }
            const QPoint to(uniform(0, c->width() - 1), uniform(0, c->height() - 1));
            const Qt::KeyboardModifiers mods = chance(0.15) ? Qt::ShiftModifier : Qt::NoModifier;
            QTest::mousePress(c, Qt::LeftButton, mods, from);
            const int steps = uniform(1, 4);
            // Moves in equal steps that end exactly on the target. From (10,10) to (50,30) in 4
            // steps the first move goes to (20,15) and the fourth to (50,30). Multiplying before
            // dividing keeps rounding errors from adding up along the way.
            for (int s = 1; s <= steps; ++s) QTest::mouseMove(c, from + (to - from) * s / steps);
            QTest::mouseRelease(c, Qt::LeftButton, mods, to);
            return where + QStringLiteral("drag on %1 from (%2,%3) to (%4,%5)")
                               .arg(describe(c))
                               .arg(from.x())
                               .arg(from.y())
                               .arg(to.x())
                               .arg(to.y());
        }
        case Kind::ListRow: {
            auto lists = usable<QListWidget>([](QListWidget* l) { return l->count() > 0; });
            if (lists.empty()) return QStringLiteral("list: none");
            QListWidget* l = pick(lists);
            const int row = uniform(0, l->count() - 1);
            // Scrolling comes first because visualItemRect is relative to the viewport: a row
            // outside the visible part would have a rectangle the click could not hit.
            l->scrollToItem(l->item(row));
            const QRect rect = l->visualItemRect(l->item(row));
            const Qt::KeyboardModifiers mods =
                pick<Qt::KeyboardModifiers>({Qt::NoModifier, Qt::NoModifier, Qt::ControlModifier, Qt::ShiftModifier});
            const bool tick = chance(0.3);
            // About 10 pixels from the left edge is where a checkable row has its tick box; the
            // other clicks go to the middle of the row. Plain clicks make up half of the draws,
            // Ctrl and Shift a quarter each.
            const QPoint at = tick ? QPoint(rect.left() + 10, rect.center().y()) : rect.center();
            const QString what = where + QStringLiteral("%1row %2 “%3” of %4")
                                             .arg(tick ? QStringLiteral("tick ") : QStringLiteral("click "))
                                             .arg(row)
                                             .arg(l->item(row)->text().left(30), describe(l));
            QTest::mouseClick(l->viewport(), Qt::LeftButton, mods, at);
            if (chance(0.2)) QTest::mouseDClick(l->viewport(), Qt::LeftButton, mods, at);
            return what;
        }
        case Kind::Key: {
            const QString keys = pick<QString>(
                {QStringLiteral("Ctrl+1"), QStringLiteral("Ctrl+2"), QStringLiteral("Ctrl+3"), QStringLiteral("Ctrl+S"),
                 QStringLiteral("Ctrl+Shift+S"), QStringLiteral("Ctrl+Shift+O"), QStringLiteral("Ctrl+R"),
                 QStringLiteral("Ctrl+Shift+R"), QStringLiteral("Ctrl+F"), QStringLiteral("Ctrl+;"),
                 QStringLiteral("Escape"), QStringLiteral("Right"), QStringLiteral("Left"), QStringLiteral("Down"),
                 QStringLiteral("Up"), QStringLiteral("PgDown"), QStringLiteral("Space"), QStringLiteral("Delete")});
            QWidget* target = QApplication::focusWidget();
            // Keys go to the focused widget if it lies inside the window the operator can use now,
            // otherwise to that window itself, so that a modal window is not bypassed. The window
            // is then activated, since shortcuts are only matched in an active window.
            if (!target || !scope()->isAncestorOf(target)) target = scope();
            const QString what = where + QStringLiteral("key %1 on ").arg(keys) + describe(target);
            scope()->activateWindow();
            QTest::keySequence(target, QKeySequence(keys));
            return what;
        }
        case Kind::Menu: {
            // trigger() calls the command directly and would work even though a modal window
            // blocks the menu for a real operator, so this case is ruled out here.
            if (QApplication::activeModalWidget()) return QStringLiteral("menu: a modal window is up");
            std::vector<QAction*> actions;
            for (QMenu* menu : window_->menuBar()->findChildren<QMenu*>()) {
                if (menu->title().remove('&') == QStringLiteral("Help")) continue;
                // Submenus, separators and disabled entries cannot be chosen. Leaving the program
                // is Kind::Close's task, and the build command excluded by its text is started by
                // run_something instead.
                for (QAction* a : menu->actions())
                    if (!a->menu() && !a->isSeparator() && a->isEnabled() && !a->text().contains("Exit") &&
                        !a->text().contains("Build in Photoshop"))
                        actions.push_back(a);
            }
            if (actions.empty()) return QStringLiteral("menu: none");
            QAction* a = pick(actions);
            const QString what = where + QStringLiteral("menu “%1”").arg(a->text().remove('&'));
            a->trigger();
            return what;
        }
        case Kind::Run: return run_something(action);
        case Kind::Step: {
            QAbstractButton* b = step_button(uniform(0, 2));
            if (!b || !b->isVisible() || !b->isEnabled() || QApplication::activeModalWidget())
                return QStringLiteral("step: not available");
            const QString what = where + QStringLiteral("step ") + describe(b);
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            return what + QStringLiteral(" → ") + page_name();
        }
        case Kind::Close: {
            const QString what = where + QStringLiteral("close the window");
            closing_ = true;
            // The close handler may ask about unsaved changes and the hook may answer Cancel, so
            // the window can stay open. When it does close, the object lives on until run() has
            // checked it and starts a new one.
            window_->close();
            closing_ = false;
            return what + (window_->isVisible() ? QStringLiteral(" (stays open)") : QStringLiteral(" (closed)"));
        }
        case Kind::NewSchool: {
            if (QApplication::activeModalWidget()) return QStringLiteral("school: a modal window is up");
            // Works only without a modal window, since Ctrl+O is meant for the main window. The
            // source row's chooser is set to one fixed folder, the real shortcut is sent, and
            // hook_pages then puts the random chooser back; left in place, the fixed one would
            // answer all later requests too.
            SourcePage* source = window_->source_page();
            const QString folder =
                action.seed % 4 == 3 ? pick<QString>({schools_[1], schools_[2]}) : schools_[0];
            source->source_row()->set_chooser([this, folder](QWidget*, const PathRequest&) {
                note(QStringLiteral("choose “%1”").arg(folder));
                return folder;
            });
            scope()->activateWindow();
            QTest::keySequence(window_.get(), QKeySequence(QStringLiteral("Ctrl+O")));
            hook_pages();
            return QStringLiteral("File → Open folder… “%1”").arg(QFileInfo(folder).fileName());
        }
        }
        return QStringLiteral("?");
    }

    // A long run: started with its button (or menu), then waited for, or
    // stopped after a while with Escape or by closing its progress window.
    QString run_something(const Action& action) {
        MainWindow& w = *window_;
        if (QApplication::activeModalWidget()) return QStringLiteral("run: a modal window is up");
        std::vector<std::pair<QString, std::function<void()>>> runs;
        auto add_button = [&](QAbstractButton* b) {
            if (b && b->isEnabled())
                runs.push_back({describe(b), [b] { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }});
        };
        // The plan's first run finds faces on the school.
        const bool first = action.seed == 0;
        // Finding faces is chosen by the plan's first run, on the source step, or in 4 of 10 other
        // cases if its button is enabled. Otherwise the runs of the current step and the matching
        // menu commands are offered.
        if (w.source_page() && w.source_page()->find_button()->isEnabled() &&
            (first || w.current_step() == 0 || chance(0.4))) {
            if (w.current_step() != 0) QTest::mouseClick(step_button(0), Qt::LeftButton);
            add_button(w.source_page()->find_button());
        } else if (LayoutPage* l = w.layout_page(); l && !first) {
            if (w.current_step() == 2) {
                add_button(l->build_button);
                add_button(l->build_one_button);
                add_button(l->render_button);
            }
            if (w.review_page() && w.current_step() == 1) add_button(w.review_page()->keep_one_button());
            for (QAction* a : w.menuBar()->findChildren<QAction*>())
                if (a->text().contains(QStringLiteral("Export crops only")) ||
                    a->text().contains(QStringLiteral("Build in Photoshop")))
                    runs.push_back({QStringLiteral("menu “%1”").arg(a->text()), [a] { a->trigger(); }});
        }
        if (runs.empty()) return QStringLiteral("run: nothing to start");
        const auto& [what, start] = pick(runs);
        // Both values are drawn before the run starts. From then on nested event loops may let
        // answer_modal draw from the same generator, and how often depends on timing.
        const bool stop = !first && chance(0.35);
        const int after_ms = uniform(0, 1500);
        start();
        if (!stop) return QStringLiteral("on ") + page_name() + QStringLiteral(": run ") + what;
        // qWait keeps the event loop turning, so the run makes progress before it is interrupted.
        // After that either its modal window is closed or Escape is sent, to the modal window if
        // there is one and to the main window otherwise.
        QTest::qWait(after_ms);
        if (QWidget* modal = QApplication::activeModalWidget(); modal && chance(0.5)) {
            modal->close();
            return QStringLiteral("run %1, its window closed after %2 ms").arg(what).arg(after_ms);
        }
        QWidget* target = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : window_.get();
        QTest::keyClick(target, Qt::Key_Escape);
        return QStringLiteral("run %1, Escape after %2 ms").arg(what).arg(after_ms);
    }

    // Finds the button by its label, without the mnemonic sign, so the labels must match STEPS.
    // The result is null if no button carries that text.
    QAbstractButton* step_button(int step) const {
        for (QPushButton* b : window_->findChildren<QPushButton*>())
            if (b->text().remove('&').trimmed() == STEPS[step]) return b;
        return nullptr;
    }

    // Until the window's work is done (runs, thumbnails, builds), at most a
    // minute: a run that never ends is left to the next actions.
    void settle() {
        // Checking in the middle of a run would compare half-finished states. The events already
        // queued are handled first, so that work an action has only scheduled can begin and be
        // seen by idle. A page that does not exist counts as idle.
        MainWindow& w = *window_;
        auto idle = [&] {
            if (SourcePage* s = w.source_page(); s && (s->busy() || s->task())) return false;
            if (ReviewPage* r = w.review_page(); r && r->making_thumbnails()) return false;
            if (LayoutPage* l = w.layout_page(); l && l->build_running()) return false;
            return true;
        };
        QApplication::processEvents();
        if (!QTest::qWaitFor(idle, 60000)) note(QStringLiteral("still working after 60 s"));
        QTest::qWait(2);
    }

    // -- the promises --------------------------------------------------------

    void before_action() {
        files_before_.clear();
        for (const QString& file : project_files()) files_before_[file] = digest(file);
        path_before_ = window_->project_path().value_or(QString());
        source_before_ = window_->project().source.value_or(QString());
        questions_.clear();
        named_for_save_.clear();
        opened_.reset();
        discarded_ = false;
    }

    // Returns the first broken promise in a fixed order: project files, school, portraits, the
    // changed mark, and last the preview, which may need seconds. It also moves the baseline on
    // when the contents were saved, opened, discarded or belong to a new school.
    std::optional<Violation> check() {
        MainWindow& w = *window_;
        // Read before file_contents, which writes the controls' values into the project: the mark
        // has to be the one the operator saw after the action.
        const bool dirty = w.is_dirty();
        const ordered_json now = file_contents(w);

        // Project files: none replaced unless the operator named it in a save
        // chooser, it is the window's own file, or a question named it.
        for (auto it = files_before_.cbegin(); it != files_before_.cend(); ++it) {
            const QString& file = it.key();
            if (digest(file) == it.value()) continue;
            const QString absolute = QFileInfo(file).absoluteFilePath();
            const bool named = named_for_save_.contains(absolute);
            const bool own = !path_before_.isEmpty() && QFileInfo(path_before_).absoluteFilePath() == absolute;
            bool asked = false;
            // completeBaseName drops only the last suffix, so Spring.v2.lsproj is searched for as
            // "Spring.v2". One question containing that name is enough, whatever the answer was.
            for (const QString& q : questions_) asked = asked || q.contains(QFileInfo(file).completeBaseName());
            if (!named && !own && !asked)
                return Violation{"replaced-without-asking",
                                 QStringLiteral("%1 was replaced; the save chooser answered %2")
                                     .arg(file, named_for_save_.join(", "))
                                     .toStdString()};
        }

        // The window's project file is this school's.
        const QString path = w.project_path().value_or(QString());
        if (!path.isEmpty() && QFileInfo(path).isFile() && path_before_ == path && source_before_ != w.project().source.value_or(QString())) {
            return Violation{"project-file-of-another-school",
                             QStringLiteral("the window still saves to %1 (school %2) after school %3 was opened")
                                 .arg(path, source_before_, w.project().source.value_or(QString()))
                                 .toStdString()};
        }

        // Every portrait is one of the school's own pictures (or a retake
        // the operator chose that exists): never a file the program wrote.
        for (const ClassJob& job : w.project().classes)
            for (const CropItem& item : job.items)
                if (!own_pictures_.contains(QFileInfo(item.path).absoluteFilePath()))
                    return Violation{"portrait-not-a-school-picture",
                                     QStringLiteral("class “%1” holds %2%3")
                                         .arg(job.name, item.path,
                                              QFileInfo::exists(item.path) ? QString()
                                                                           : QStringLiteral(" (no such file)"))
                                         .toStdString()};

        // Saved, opened, discarded or changed.
        const bool saved = !path.isEmpty() && digest(path) != files_before_.value(path, QByteArray());
        // A save during the same action takes precedence, because then the file on disk is the
        // window's own output and the comparison for a saved file applies.
        const bool opened = opened_ && !path.isEmpty() && QFileInfo(*opened_) == QFileInfo(path) && !saved;
        const bool new_school = w.project().source.value_or(QString()) != source_before_;
        // While the window is marked changed none of these cases applies and the baseline stays
        // where it is. If the mark later goes away without a save, an open, a discard or a new
        // school, the contents must equal that old baseline again.
        if (!dirty && saved) {
            try {
                // Reads the file with the program's own loader and compares the result with the
                // window, so a value that is lost or rounded on the way to disk is found even
                // though both sides print alike on screen.
                const ordered_json on_disk = project_to_dict(load_project(path).project);
                if (on_disk != now)
                    return Violation{"saved-file-differs",
                                     "read back from " + path.toStdString() + ": " +
                                         json_first_difference(on_disk, now)};
            } catch (const std::exception& e) {
                return Violation{"saved-file-unreadable", path.toStdString() + ": " + e.what()};
            }
            baseline_ = now;
        } else if (!dirty && opened) {
            try {
                const ordered_json on_disk = project_to_dict(load_project(path).project);
                if (on_disk != now)
                    return Violation{"opened-project-changed-untouched",
                                     "opened " + path.toStdString() + ", nothing edited, the window would save: " +
                                         json_first_difference(on_disk, now)};
                baseline_ = on_disk;
            } catch (const std::exception& e) {
                return Violation{"opened-file-unreadable", path.toStdString() + ": " + e.what()};
            }
        } else if (!dirty && (new_school || discarded_)) {
            // After a discard or a newly opened school there is no file to compare with, so the
            // present contents are taken as the new reference.
            baseline_ = now;
        } else if (!dirty && now != baseline_) {
            return Violation{"edit-not-marked-changed",
                             "the window is not marked changed, but the project file would change: " +
                                 json_first_difference(baseline_, now)};
        }

        return check_preview();
    }

    // The preview may still be loading a background or thumbnails on a
    // worker: it has a few seconds to agree with the record.
    std::optional<Violation> check_preview() {
        std::optional<Violation> broken = compare_preview();
        // Tries again every 50 ms, up to 60 times, and only while the two disagree, so a preview
        // that is right at once costs no waiting. qWait runs the event loop, which lets the
        // workers' results arrive.
        for (int waited = 0; broken && waited < 3000; waited += 50) {
            QTest::qWait(50);
            broken = compare_preview();
        }
        return broken;
    }

    std::optional<Violation> compare_preview() {
        MainWindow& w = *window_;
        LayoutPage* l = w.layout_page();
        // Without a visible preview on the layout step, without a previewed class or with a build
        // running, there is nothing to compare, which counts as agreement.
        if (!l || w.current_step() != 2 || !l->preview->isVisible() || l->build_running()) return std::nullopt;
        ClassJob* job = l->previewed_class();
        if (!job) return std::nullopt;
        PreviewCanvas* canvas = l->preview;
        (void)canvas->grab();
        if (!canvas->last_grid()) return std::nullopt;
        const Grid grid = *canvas->last_grid();
        const AppSettings& settings = w.project().settings;
        // A class's own background wins over the common one, and a text of blanks counts as none.
        // QImageReader can take the size from the file's header without decoding the picture; a
        // missing or broken file gives an invalid size, and the record is then built without a
        // background size.
        const QString background = job->background.trimmed().isEmpty() ? settings.layout.background : job->background;
        std::optional<QSizeF> background_size;
        if (!background.trimmed().isEmpty()) {
            const QSize size = QImageReader(background).size();
            if (size.isValid()) background_size = QSizeF(size);
        }
        QStringList crops;
        for (const CropItem& item : job->included_items()) crops << item.path;
        ordered_json record;
        try {
            record = build_class_job(*job, crops, l->artboard_pixels_now(), settings, l->logo_aspect, background_size);
        } catch (const std::exception& e) {
            return std::nullopt;  // a class the build refuses has no record to agree with
        }
        // The drawn rectangle is rounded to hundredths before it is compared, and may then differ
        // by one hundredth: 10.234 becomes 10.23, which still agrees with 10.24 in the record. The
        // limit is 0.011 and not 0.01 because the difference of two such numbers can come out a
        // hair above 0.01.
        auto dp2 = [](double v) { return std::round(v * 100.0) / 100.0; };
        auto same = [&](const ordered_json& want, const Rect& got) {
            const double g[4] = {got.x, got.y, got.w, got.h};
            for (int k = 0; k < 4; ++k)
                if (std::abs(want[std::size_t(k)].get<double>() - dp2(g[k])) > 0.011) return false;
            return true;
        };
        auto text = [](const Rect& r) { return QStringLiteral("[%1, %2, %3, %4]").arg(r.x).arg(r.y).arg(r.w).arg(r.h); };
        const ordered_json& people = record["portraits"];
        // Compared first because the loop below indexes both lists with the same i; lists of
        // unequal length would run past the end of the shorter one.
        if (people.size() != grid.portraits.size())
            return Violation{"preview-differs-from-record",
                             QStringLiteral("class “%1”: the preview places %2 portraits, the record %3")
                                 .arg(job->name)
                                 .arg(grid.portraits.size())
                                 .arg(people.size())
                                 .toStdString()};
        for (std::size_t i = 0; i < people.size(); ++i)
            if (!same(people[i]["rect"], grid.portraits[i]))
                return Violation{"preview-differs-from-record",
                                 QStringLiteral("class “%1”, portrait %2: preview %3, record %4")
                                     .arg(job->name)
                                     .arg(i)
                                     .arg(text(grid.portraits[i]), QString::fromStdString(people[i]["rect"].dump()))
                                     .toStdString()};
        // The background is compared only when the record places one, its size could be read and
        // the canvas has loaded a picture. The rectangle is worked out from the size the canvas
        // believes the picture has, bg_native, so a leftover size from an earlier background shows
        // up as a difference. The lower bound of 1 keeps an empty size out of background_rect.
        if (record.contains("bg_place") && !canvas->background.isNull() && background_size) {
            const PixelSize c = canvas->canvas;
            const Rect drawn =
                background_rect(c.width, c.height, std::max(1, canvas->bg_native.width()),
                                std::max(1, canvas->bg_native.height()), settings.layout);
            if (!same(record["bg_place"]["rect"], drawn))
                return Violation{"preview-background-differs-from-record",
                                 QStringLiteral("class “%1”: the preview draws the background at %2 (from a %3 x %4 "
                                                "picture), the record at %5 (%6)")
                                     .arg(job->name, text(drawn))
                                     .arg(canvas->bg_native.width())
                                     .arg(canvas->bg_native.height())
                                     .arg(QString::fromStdString(record["bg_place"]["rect"].dump()), background)
                                     .toStdString()};
        }
        return std::nullopt;
    }

    void log(const QString& line) {
        log_.write(line.toUtf8() + "\n");
        log_.flush();
    }

    // Declared first and so destroyed last: the log, the project and the window are gone before
    // the folder that holds their files.
    test::ScopedHome home_;
    QFile log_;
    QString result_path_;
    QString photos_;
    bool with_faces_ = false;
    QStringList schools_;
    QString jobs_;
    // Absolute paths of the pictures a portrait may point to, filled by make_files and not changed
    // afterwards. A picture added to the test files has to be entered here, or check() reports the
    // first portrait that uses it.
    QSet<QString> own_pictures_;
    // Declared before window_ so that the implicit destruction, too, removes the window before the
    // project it refers to.
    std::unique_ptr<Project> project_;
    std::unique_ptr<MainWindow> window_;
    QTimer answerer_;
    std::mt19937 rng_;
    int index_ = 0;
    QString note_;
    bool closing_ = false;

    // The contents last known to be saved, opened, discarded or shown by a fresh window. An
    // unmarked window must still hold exactly this.
    ordered_json baseline_;
    // This and the members after it describe one action: before_action fills or clears them, the
    // hooks and answer_modal add to them, and check() reads them.
    QMap<QString, QByteArray> files_before_;
    QString path_before_;
    QString source_before_;
    QStringList questions_;
    QStringList named_for_save_;
    std::optional<QString> opened_;
    bool discarded_ = false;
};

#ifdef BC_MONKEY_BACKTRACE
// Uses write and backtrace_symbols_fd, which go straight to the error stream without buffers of
// the C++ library or memory from malloc, because the heap may be damaged when this runs.
void print_stack_and_die(int sig) {
    const char header[] = "\n*** the window crashed; stack:\n";
    (void)!write(2, header, sizeof header - 1);
    void* frames[64];
    const int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, 2);
    // Back to the default handling before the signal is raised again, so that the process ends by
    // the signal. The parent recognises a crash by that exit status; a plain exit from here would
    // look like an ordinary failure.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
#endif

// ---------------------------------------------------------------------------
// The parent: runs plans in children, shrinks a failing one.

struct Broken {
    std::string signature;  // the broken promise, "crash" or "hang"
    int index = 0;          // the action after which it was seen
    QString report;         // what was broken, or the tail of the error output
};

// What the parent learns from one child: the broken promises from its result file, plus a crash, a
// hang or a failed start, which the child cannot report itself.
struct Outcome {
    bool failed = false;
    std::vector<Broken> broken;  // in the order seen, each kind once
    QString log;                 // the child's action log
    bool has(const std::string& signature) const {
        for (const Broken& b : broken)
            if (b.signature == signature) return true;
        return false;
    }
};

// How much slower than a plain build this one runs (the sanitizers').
int slowdown() {
#ifdef BC_MONKEY_SANITIZED
    return 4;
#else
    return 1;
#endif
}

// One temporary folder for the parent's whole life, removed with its contents when the program
// ends. Anything worth keeping is therefore written to the build folder by the test.
QString work_dir() {
    static QTemporaryDir dir;
    return dir.path();
}

// The frames of this program in a backtrace ("program(+0x1234)[...]") with
// their function and line, when addr2line is at hand.
QString symbolised(const QString& report) {
    const QString self = QCoreApplication::applicationFilePath();
    QStringList lines;
    for (const QString& line : report.split('\n')) {
        lines << line;
        const qsizetype open = line.indexOf(QStringLiteral("(+0x"));
        if (!line.startsWith(self) || open < 0) continue;
        const QString offset = line.mid(open + 2, line.indexOf(')', open) - open - 2);
        QProcess tool;
        tool.start(QStringLiteral("addr2line"), {QStringLiteral("-C"), QStringLiteral("-f"), QStringLiteral("-p"),
                                                 QStringLiteral("-e"), self, offset});
        if (tool.waitForFinished(10000) && tool.exitCode() == 0)
            lines.back() = QStringLiteral("    ") + QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }
    return lines.join('\n');
}

// The log without the "(starting)" lines of actions that finished: what a
// crash interrupted still shows.
QString readable(const QString& log) {
    const QStringList lines = log.split('\n');
    QStringList kept;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool starting = lines[i].contains(QStringLiteral("\t(starting) "));
        // Two neighbouring lines with the same number are the start and the end of one action, so
        // the first is dropped. After a crash the last start line has no partner and is kept.
        const bool finished = i + 1 < lines.size() && lines[i + 1].section('\t', 0, 0) == lines[i].section('\t', 0, 0);
        if (!starting || !finished) kept << lines[i];
    }
    return kept.join('\n');
}

// The index of the last action the log shows, or -1.
int last_logged(const QString& log) {
    int last = -1;
    for (const QString& line : log.split('\n')) {
        // Lines such as the one beginning with BROKEN have no number in front of the first tab;
        // toInt fails on them and they are passed over.
        bool ok = false;
        const int index = line.section('\t', 0, 0).toInt(&ok);
        if (ok) last = std::max(last, index);
    }
    return last;
}

// Runs a plan in a new process of this program and gathers the result through files that share one
// stem: the plan going in, and the log, the result and both output streams coming back. Files are
// used because they keep what was written before a crash or a kill, and the serial number keeps
// the runs apart.
Outcome run_child(const std::vector<Action>& plan, int timeout_ms, bool keep_going) {
    const QString dir = work_dir();
    static int serial = 0;
    const QString stem = QStringLiteral("%1/child%2").arg(dir).arg(++serial);
    write_plan(stem + ".plan", plan);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This variable does two jobs: it tells the Child test where its files are, and it makes the
    // parent test skip itself, so a child cannot start children of its own.
    environment.insert(QStringLiteral("BRINDLECAST_MONKEY_CHILD"), stem);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The environment is a copy of the parent's, so the setting is removed explicitly where it is
    // not wanted; otherwise an inherited value would override the argument.
    if (keep_going)
        environment.insert(QStringLiteral("BRINDLECAST_MONKEY_KEEP_GOING"), QStringLiteral("1"));
    else
        environment.remove(QStringLiteral("BRINDLECAST_MONKEY_KEEP_GOING"));
    child.setProcessEnvironment(environment);
    child.setStandardOutputFile(stem + ".out");
    child.setStandardErrorFile(stem + ".err");
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=MainWindowMonkey.Child"), QStringLiteral("--gtest_brief=1")});
    Outcome outcome;
    if (!child.waitForStarted(30000)) {
        outcome.failed = true;
        outcome.broken.push_back({"could-not-start", 0, child.errorString()});
        return outcome;
    }
    const bool finished = child.waitForFinished(timeout_ms);
    // A child that goes beyond its time is killed and waited for, so that its files no longer
    // change while they are read.
    if (!finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    outcome.log = QString::fromUtf8(test::read_all(stem + ".log"));
    const QString err = QString::fromUtf8(test::read_all(stem + ".err"));
    // Each line holds the name, the action's index and the detail, separated by tabs. The last
    // section runs to the end of the line, so a tab inside the detail does no harm.
    for (const QString& line : QString::fromUtf8(test::read_all(stem + ".result")).split('\n', Qt::SkipEmptyParts))
        outcome.broken.push_back({line.section('\t', 0, 0).toStdString(), line.section('\t', 1, 1).toInt(),
                                  line.section('\t', 2)});
    const int last = last_logged(outcome.log);
    if (!finished) {
        outcome.broken.push_back({"hang", last + 1, QStringLiteral("no answer after %1 s\n").arg(timeout_ms / 1000) +
                                                        err.right(4000)});
    } else if (child.exitStatus() != QProcess::NormalExit ||
               (child.exitCode() != 0 && outcome.broken.empty())) {
        // A sanitizer's report starts with the process number between double equals signs, so the
        // text is taken from there on. Without such a mark the end of the error output is used,
        // where the stack printed by the signal handler stands.
        const qsizetype at = err.indexOf(QStringLiteral("=="));
        outcome.broken.push_back({"crash", last + 1, symbolised(at >= 0 ? err.mid(at).left(20000) : err.right(12000))});
    }
    outcome.failed = !outcome.broken.empty();
    return outcome;
}

// The actions of a plan up to the one after which a promise was broken (for
// a crash, the one running when it came).
std::vector<Action> ran_part(const std::vector<Action>& plan, int index) {
    // At least one action and at most the whole plan is kept: index 4 keeps five actions, and an
    // index beyond the end keeps them all.
    const int keep = std::clamp(index + 1, 1, int(plan.size()));
    return std::vector<Action>(plan.begin(), plan.begin() + keep);
}

// Delta debugging: the smallest subset found (within the time allowed) that
// still fails the same way.
std::vector<Action> shrink(std::vector<Action> failing, const std::string& signature, int timeout_ms,
                           bool keep_going, std::chrono::steady_clock::time_point deadline, int* runs) {
    // A candidate counts only if it breaks the same promise. Accepting any failure could lead the
    // shrinking away to a different problem. Each call is a full child process, and these make up
    // nearly all of the time spent.
    auto fails = [&](const std::vector<Action>& candidate) {
        ++*runs;
        return run_child(candidate, timeout_ms, keep_going).has(signature);
    };
    std::size_t n = 2;
    while (failing.size() >= 2 && std::chrono::steady_clock::now() < deadline) {
        // Rounded up, so that n pieces cover the list. Five actions with n = 2 give pieces of 3
        // and 2; if removing neither still fails, n = 4 gives 2, 2 and 1, and n = 5 tries single
        // actions. When those bring nothing either, the loop ends.
        const std::size_t chunk = (failing.size() + n - 1) / n;
        bool reduced = false;
        for (std::size_t start = 0; start < failing.size() && !reduced; start += chunk) {
            if (std::chrono::steady_clock::now() >= deadline) break;
            const std::size_t end = std::min(failing.size(), start + chunk);
            std::vector<Action> part(failing.begin() + start, failing.begin() + end);
            std::vector<Action> rest(failing.begin(), failing.begin() + start);
            rest.insert(rest.end(), failing.begin() + end, failing.end());
            // With two pieces, the rest after removing one is the other, so testing the pieces
            // themselves would run the same plans twice. From three pieces on both are tried, the
            // piece alone first because it shrinks the list most.
            if (n > 2 && fails(part)) {
                failing = part;
                n = 2;
                reduced = true;
            } else if (!rest.empty() && fails(rest)) {
                failing = rest;
                // After one piece is removed, the remaining n - 1 pieces are about as large as
                // before, so the same fineness goes on. After a jump to a single piece the search
                // starts again with halves.
                n = std::max<std::size_t>(n - 1, 2);
                reduced = true;
            }
        }
        if (!reduced) {
            if (n >= failing.size()) break;
            n = std::min(failing.size(), n * 2);
        }
    }
    return failing;
}

TEST(MainWindowMonkey, RandomActionsKeepTheWindowsPromises) {
    // Created before anything else because the path of this program, which run_child starts again,
    // comes from the application object.
    application();
    if (!qEnvironmentVariableIsEmpty("BRINDLECAST_MONKEY_CHILD")) GTEST_SKIP() << "a child run";
    if (test::test_data_file("photos/obama.jpg").isEmpty())
        GTEST_SKIP() << "test photos not found (set BRINDLECAST_TEST_DATA or place ../shared/testdata)";
    const bool with_faces = QFileInfo::exists(Child::detector_model());
    if (!with_faces)
        std::cout << "Note: no detector model in " << BRINDLECAST_RESOURCE_DIR
                  << "/models: face-finding is left out of the plan, the other actions run.\n";

    const quint32 seed = env("BRINDLECAST_MONKEY_SEED", QStringLiteral("1")).toUInt();
    // A value that is not a number reads as 0 and is raised to 3, which leaves room for the
    // opening actions of make_plan and at least one drawn one.
    const int count = std::max(3, env("BRINDLECAST_MONKEY_ACTIONS", QStringLiteral("2000")).toInt());
    const int shrink_seconds = env("BRINDLECAST_MONKEY_SHRINK_SECONDS", QStringLiteral("240")).toInt();
    const QString given = env("BRINDLECAST_MONKEY_PLAN");
    const std::vector<Action> plan = given.isEmpty() ? make_plan(seed, count, with_faces) : read_plan(given);
    ASSERT_FALSE(plan.empty()) << "no actions in " << given.toStdString();
    // One minute plus 150 ms for each action: 2000 actions give 360 seconds in a plain build and
    // 1260 in a sanitized one. The replays while shrinking use the same limit, although their
    // plans are shorter.
    const int timeout_ms = 60000 + int(plan.size()) * 150 * slowdown();

    // Exploring: every kind of broken promise of the run is shrunk and shown,
    // not only the first.
    const bool keep_going = !qEnvironmentVariableIsEmpty("BRINDLECAST_MONKEY_KEEP_GOING");
    const auto started = std::chrono::steady_clock::now();
    const Outcome first = run_child(plan, timeout_ms, keep_going);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "Monkey: seed " << seed << ", " << plan.size() << " actions in " << seconds << " s\n";
    // The whole run's log stays beside the build for a look afterwards.
    const QString run_log = QDir(QStringLiteral(BRINDLECAST_BINARY_DIR)).absoluteFilePath(
        QStringLiteral("monkey-seed%1.log").arg(seed));
    QFile kept_log(run_log);
    if (kept_log.open(QIODevice::WriteOnly | QIODevice::Truncate)) kept_log.write(first.log.toUtf8());
    if (!first.failed) return;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(shrink_seconds);
    for (std::size_t k = 0; k < first.broken.size(); ++k) {
        const Broken& found = first.broken[k];
        std::cout << "The window broke a promise (" << found.signature << ") after action " << found.index
                  << "; shrinking the plan…\n"
                  << std::flush;
        // Each kind of failure gets its share of the time left.
        const auto now = std::chrono::steady_clock::now();
        // The time left is divided by the number of kinds still to be shrunk, this one included.
        // With 240 seconds and three kinds the first may use 80; if it needs only 20, the second
        // gets 220 / 2 = 110.
        const auto share = now + (deadline - now) / int(first.broken.size() - k);
        int runs = 0;
        std::vector<Action> smallest = shrink(ran_part(plan, found.index), found.signature, timeout_ms, keep_going, share, &runs);
        // Runs the final list once more, both to confirm it and because shrink() returns only the
        // actions: the log and report shown below have to come from exactly this list.
        Outcome last = run_child(smallest, timeout_ms, keep_going);
        if (!last.has(found.signature)) {
            // Not reproducible on its own: show the whole run up to it.
            smallest = ran_part(plan, found.index);
            last = first;
        }
        // The report of the confirming run is preferred, as it matches the printed actions. The
        // one from the first run stays in place if the failure did not come back.
        QString report = found.report;
        for (const Broken& b : last.broken)
            if (b.signature == found.signature) report = b.report;
        const QString kept = QDir(QStringLiteral(BRINDLECAST_BINARY_DIR))
                                 .absoluteFilePath(QStringLiteral("monkey-seed%1-%2.plan")
                                                       .arg(seed)
                                                       .arg(QString::fromStdString(found.signature)));
        write_plan(kept, smallest);
        ADD_FAILURE() << "seed " << seed << " (BRINDLECAST_MONKEY_SEED=" << seed << "), " << plan.size()
                      << " actions; broken: " << found.signature << "\nshortest failing list (" << smallest.size()
                      << " actions, " << runs << " replays; replay with BRINDLECAST_MONKEY_PLAN=" << kept.toStdString()
                      << "):\n"
                      << readable(last.log).toStdString() << "\nreport:\n"
                      << report.toStdString();
    }
}

// One run of a plan, started by the test above in a process of its own.
TEST(MainWindowMonkey, Child) {
    // The variable holds the stem of this run's files. In an ordinary run of the test program it
    // is empty, and the test skips itself.
    const QString stem = env("BRINDLECAST_MONKEY_CHILD");
    if (stem.isEmpty()) GTEST_SKIP() << "runs only as a child of RandomActionsKeepTheWindowsPromises";
#ifdef BC_MONKEY_BACKTRACE
#ifndef BC_MONKEY_SANITIZED
    // Installed before the application and the window exist, so that a crash during their start
    // leaves a stack too. In a sanitized build this is left out, because these handlers would take
    // the signals away from the sanitizer's own report.
    std::signal(SIGSEGV, print_stack_and_die);
    std::signal(SIGABRT, print_stack_and_die);
    std::signal(SIGBUS, print_stack_and_die);
    std::signal(SIGFPE, print_stack_and_die);
#endif
#endif
    application();
    const std::vector<Action> plan = read_plan(stem + ".plan");
    std::optional<Violation> broken;
    {
        // The inner block ends the Child before the result is judged, so a crash while the window
        // is torn down still happens inside this test and reaches the parent as a crash.
        Child child(stem + ".log", stem + ".result");
        broken = child.run(plan, !qEnvironmentVariableIsEmpty("BRINDLECAST_MONKEY_KEEP_GOING"));
    }
    // The text after << is evaluated only when the expectation fails, which is exactly when broken
    // holds a value, so reading it there is valid.
    EXPECT_FALSE(broken.has_value()) << broken->invariant << ": " << broken->detail;
}

}  // namespace
}  // namespace bc
