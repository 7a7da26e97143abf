// The kit gallery: every piece of the desktop interface that exists, shown
// in one window with one tab per group, in the installed skin, so that the
// look of each piece can be checked by eye (contrast, clipped text, rows out
// of line) without walking through a whole job.
//
//   brindlecast-gallery [--group NAME] [--open progress|viewer] [--photo FILE] [DOCUMENT]
//
// DOCUMENT is the file the document viewer shows (README.md of the source
// tree by default); --group opens on the named tab; --open also opens the
// real progress window (counting to the end) or document viewer at start;
// --photo is the portrait on the crop canvas (the first of the shared test
// photos by default).
//
// Each group is one function that builds its tab; groups() lists them. A
// window that is normally its own top-level dialog is shown embedded in the
// tab (embed), and a button beside it opens the real window.
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/crops/analysis_engine.h"
#include "core/crops/portrait_analysis.h"
#include "core/project/project.h"
#include "core/project/scanner.h"
#include "ui/brand.h"
#include "ui/canvases/crop_view.h"
#include "ui/canvases/framing_guide.h"
#include "ui/controls/anchor_picker.h"
#include "ui/controls/color_button.h"
#include "ui/controls/font_picker.h"
#include "ui/controls/int_step_spin.h"
#include "ui/controls/panel.h"
#include "ui/controls/path_row.h"
#include "ui/controls/slider_row.h"
#include "ui/dialogs/doc_viewer.h"
#include "ui/dialogs/task_progress.h"
#include "ui/pages/layout_page.h"
#include "ui/pages/review_page.h"
#include "ui/pages/source_page.h"
#include "ui/theme/theme.h"

namespace {

using bc::AnchorPicker;
using bc::ColorButton;
using bc::Divider;
using bc::DocViewer;
using bc::field_label;
using bc::FontPicker;
using bc::IntStepSpin;
using bc::Panel;
using bc::PathRow;
using bc::Section;
using bc::section;
using bc::SliderRow;
using bc::TaskProgress;

struct Group {
    QString name;
    std::function<QWidget*()> build;
};

// A heading, a line of explanation and the piece itself, stacked.
QWidget* specimen(const QString& heading, const QString& hint, QWidget* piece, QWidget* actions = nullptr) {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* head = new QLabel(heading);
    head->setObjectName(QStringLiteral("SectionHead"));
    column->addWidget(head);
    auto* note = new QLabel(hint);
    note->setObjectName(QStringLiteral("Hint"));
    note->setWordWrap(true);
    column->addWidget(note);
    if (actions) column->addWidget(actions);
    column->addWidget(piece, 0, Qt::AlignLeft | Qt::AlignTop);
    return box;
}

// Turns a dialog into a plain child widget inside a plain frame headed by its
// window title, so it can sit inside a tab and still read as a window.
QWidget* embed(QDialog* dialog) {
    const QString title = dialog->windowTitle();
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowFlags(Qt::Widget);
    auto* frame = new QFrame();
    frame->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    auto* caption = new QLabel(title);
    caption->setObjectName(QStringLiteral("Title"));
    caption->setContentsMargins(10, 6, 10, 6);
    column->addWidget(caption);
    auto* rule = new QFrame();
    rule->setObjectName(QStringLiteral("Divider"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    column->addWidget(rule);
    column->addWidget(dialog);
    dialog->show();
    return frame;
}

// A row of buttons, left-aligned.
QWidget* button_row(const std::vector<QPushButton*>& buttons) {
    auto* row = new QWidget();
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    for (QPushButton* button : buttons) line->addWidget(button);
    line->addStretch(1);
    return row;
}

// A real progress window over owner, counting two jobs to the end.
void run_progress_window(QWidget* owner) {
    QPointer<TaskProgress> progress = new TaskProgress(owner, QStringLiteral("Finding faces and cropping"));
    progress->attach(QStringLiteral("Keeping one image per individual"));
    progress->preparing2(QStringLiteral("Preparing face matching…"));
    auto* timer = new QTimer(progress);
    auto done = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, progress, [progress, timer, done] {
        const int total = 40;
        ++*done;
        progress->step(*done, total, QStringLiteral("Class 3A/learner_%1.jpg").arg(*done, 2, 10, QLatin1Char('0')));
        if (*done > 10) progress->step2(*done - 10, total - 10, QStringLiteral("Class 3A"));
        if (*done >= total) {
            timer->stop();
            progress->finish();
        }
    });
    // The job behind a window the operator closed would go on; this one stops.
    QObject::connect(progress, &TaskProgress::closedByOperator, timer, &QTimer::stop);
    timer->start(120);
}

// ---------------------------------------------------------------------------
// Groups, one function each.

QWidget* dialogs_group(const QString& document) {
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(28);

    // The progress windows: one job getting ready, two jobs half-way.
    auto* saving = new TaskProgress(page, QStringLiteral("Saving crops"));
    saving->preparing(QStringLiteral("Saving crops for Grade 3/3A…"));
    QWidget* saving_window = embed(saving);
    saving_window->setFixedWidth(520);
    column->addWidget(specimen(QStringLiteral("Progress window, one job"),
                               QStringLiteral("The composite build saving crops, before its first count."),
                               saving_window));

    auto* progress = new TaskProgress(page, QStringLiteral("Finding faces and cropping"));
    progress->attach(QStringLiteral("Keeping one image per individual"));
    progress->step(18, 36, QStringLiteral("Grade 3/3A/Ann Bell.jpg"));
    progress->step2(12, 24, QStringLiteral("Grade 3/3A"));
    QWidget* progress_window = embed(progress);
    progress_window->setFixedWidth(520);
    auto* open_progress = new QPushButton(QStringLiteral("Open as a window"));
    QObject::connect(open_progress, &QPushButton::clicked, page, [page] { run_progress_window(page->window()); });
    column->addWidget(specimen(QStringLiteral("Progress window, two jobs"),
                               QStringLiteral("Finding faces and cropping, and keeping one image per individual, "
                                              "each half-way."),
                               progress_window, button_row({open_progress})));

    // The document viewer.
    auto* viewer = new DocViewer(document);
    viewer->setFixedSize(780, 640);
    auto* open_viewer = new QPushButton(QStringLiteral("Open as a window"));
    QObject::connect(open_viewer, &QPushButton::clicked, page,
                     [page, document] { bc::open_document(page->window(), document); });
    auto* open_missing = new QPushButton(QStringLiteral("Open a missing document"));
    QObject::connect(open_missing, &QPushButton::clicked, page, [page, document] {
        bc::open_document(page->window(), QFileInfo(document).absolutePath() + QStringLiteral("/NO_SUCH_GUIDE.md"));
    });
    column->addWidget(
        specimen(QStringLiteral("Document viewer"), document, embed(viewer), button_row({open_viewer, open_missing})));

    column->addStretch(1);
    return page;
}

// The shared controls as a side panel would hold them: a panel with its
// header, sections, field labels and every control, at a side panel's width.
QWidget* controls_group() {
    auto* page = new QWidget();
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(24, 20, 24, 24);
    row->setSpacing(28);

    auto* panel = new Panel(QStringLiteral("Composite"));
    panel->setFixedWidth(360);
    Section sheet = section(QStringLiteral("Sheet"));
    sheet.inner->addWidget(new SliderRow(QStringLiteral("Margin"), 0, 20, 6, 1, 0.5, QStringLiteral(" %")));
    sheet.inner->addWidget(new SliderRow(QStringLiteral("Gutter"), 0, 10, 2.5, 1, 0.5, QStringLiteral(" %")));
    sheet.inner->addWidget(field_label(QStringLiteral("Columns")));
    sheet.inner->addWidget(new IntStepSpin(0, 20, 0, QStringLiteral("Auto")));
    panel->body()->addWidget(sheet.widget);
    panel->body()->addWidget(new Divider());
    Section title = section(QStringLiteral("Title"));
    title.inner->addWidget(field_label(QStringLiteral("Font")));
    title.inner->addWidget(new FontPicker(QStringLiteral("Arial")));
    title.inner->addWidget(field_label(QStringLiteral("Colour")));
    title.inner->addWidget(new ColorButton(bc::theme::ACCENT.name()));
    title.inner->addWidget(field_label(QStringLiteral("Position")));
    title.inner->addWidget(new AnchorPicker(QStringLiteral("bottom-center")));
    panel->body()->addWidget(title.widget);
    panel->body()->addWidget(new Divider());
    Section files = section(QStringLiteral("Files"));
    files.inner->addWidget(field_label(QStringLiteral("Background")));
    auto* background = new PathRow(QStringLiteral("Choose a background image"), QStringLiteral("file"));
    background->setPath(QStringLiteral("/photos/backgrounds/blue studio.jpg"));
    files.inner->addWidget(background);
    files.inner->addWidget(field_label(QStringLiteral("Output folder")));
    files.inner->addWidget(new PathRow(QStringLiteral("Beside the photos")));
    panel->body()->addWidget(files.widget);
    panel->body()->addStretch(1);
    row->addWidget(specimen(QStringLiteral("Side panel"),
                            QStringLiteral("Panel header, sections, field labels and every shared control."), panel),
                   0, Qt::AlignTop);
    row->addStretch(1);
    return page;
}

// The first JPEG among the shared test photos beside the source tree, or
// nothing.
QString first_test_photo() {
    const QDir photos(QStringLiteral(BRINDLECAST_SOURCE_DIR "/../shared/testdata/photos"));
    const QStringList names = photos.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    return names.isEmpty() ? QString() : photos.absoluteFilePath(names.first());
}

// The Photos page on a project of its own (default settings, no folder yet):
// choose a school folder and find faces as the operator would; what the page
// reports on its status signal is shown under it.
QWidget* photos_group() {
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* project = new bc::Project();
    auto* photos = new bc::SourcePage(*project);
    QObject::connect(photos, &QObject::destroyed, [project] { delete project; });
    photos->setMinimumSize(1100, 760);
    column->addWidget(photos, 1);
    auto* status = new QLabel(QStringLiteral("Status bar"));
    status->setObjectName(QStringLiteral("Hint"));
    status->setContentsMargins(10, 6, 10, 6);
    QObject::connect(photos, &bc::SourcePage::statusMessage, status, [status](const QString& text, bool warn) {
        status->setObjectName(warn ? QStringLiteral("Warn") : QStringLiteral("Hint"));
        status->style()->unpolish(status);
        status->style()->polish(status);
        status->setText(text);
    });
    column->addWidget(status);
    return page;
}

// The Crops page on a small school made from the shared test photos: two
// classes of one grade, copied into a folder under /tmp and analysed with the
// engine, so every state of a portrait shows (found faces, a missed face, an
// unreadable file). BRINDLECAST_TEST_DATA points elsewhere when set.
QWidget* crops_group() {
    static bc::Project project;
    const QString photos =
        qEnvironmentVariable("BRINDLECAST_TEST_DATA", QStringLiteral(BRINDLECAST_SOURCE_DIR "/../shared/testdata")) +
        QStringLiteral("/photos");
    const QString root = QDir::tempPath() + QStringLiteral("/brindlecast-gallery-crops/Springfield");
    const QList<QPair<QString, QStringList>> classes = {
        {QStringLiteral("Grade 3/3A"),
         {"obama.jpg", "obama2.jpg", "biden.jpg", "astronaut.png", "camera.png", "alex-lacamoire.png", "coffee.png",
          "obama_partial_face.jpg"}},
        {QStringLiteral("Grade 3/3B"), {"2008_002506.jpg", "two_people.jpg", "obama_small.jpg", "chelsea.png"}},
    };
    if (QFileInfo::exists(photos)) {
        for (const auto& [folder, files] : classes) {
            QDir().mkpath(root + QLatin1Char('/') + folder);
            for (const QString& file : files) {
                const QString to = root + QLatin1Char('/') + folder + QLatin1Char('/') + file;
                if (!QFileInfo::exists(to)) QFile::copy(photos + QLatin1Char('/') + file, to);
            }
        }
        // A damaged portrait: the first bytes of a JPEG only.
        QFile damaged(root + QStringLiteral("/Grade 3/3B/Damaged Dan.jpg"));
        if (damaged.open(QIODevice::WriteOnly)) damaged.write(QByteArray("\xff\xd8\xff\xe0 not a picture"));
        damaged.close();
        project.classes.clear();
        project.source = root;
        try {
            for (const bc::ClassFolder& folder : bc::scan_source(root))
                project.classes.push_back(bc::ClassJob::from_folder(folder));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "brindlecast-gallery: %s\n", e.what());
        }
        bc::analyse_items(project.all_items(), project.settings);
    } else {
        std::fprintf(stderr, "brindlecast-gallery: no test photos under %s\n", qPrintable(photos));
    }
    auto* page = new bc::ReviewPage(project);
    auto* status = new QLabel();
    status->setObjectName(QStringLiteral("Hint"));
    QObject::connect(page, &bc::ReviewPage::statusMessage, status, [status](const QString& text, bool warn) {
        status->setObjectName(warn ? QStringLiteral("Warn") : QStringLiteral("Hint"));
        status->style()->unpolish(status);
        status->style()->polish(status);
        status->setText(text);
    });
    QObject::connect(page, &bc::ReviewPage::keepOneRequested, status,
                     [status] { status->setText(QStringLiteral("Keep one image per individual requested.")); });
    page->refresh_classes();
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(page, 1);
    status->setContentsMargins(10, 4, 10, 4);
    column->addWidget(status);
    box->setMinimumHeight(820);
    return box;
}

// The Composite page on a small school made from the test photos, each
// analysed with the engine: two classes with a teacher each, background,
// logo, captions and borders on. The project lives as long as the gallery.
QWidget* composite_group() {
    const QString data =
        qEnvironmentVariable("BRINDLECAST_TEST_DATA", QStringLiteral(BRINDLECAST_SOURCE_DIR "/../shared/testdata"));
    const QString photos = data + QStringLiteral("/photos");
    if (!QFileInfo(photos + QStringLiteral("/obama.jpg")).isFile())
        return new QLabel(QStringLiteral("The test photos are not here: %1").arg(photos));
    auto* project = new bc::Project();
    project->source = photos;
    bc::AppSettings& s = project->settings;
    s.crop.model_path = data + QStringLiteral("/models/face_detection_yunet_2023mar.onnx");
    s.layout.background = photos + QStringLiteral("/coffee.png");
    s.layout.logo.enabled = true;
    s.layout.logo.path = photos + QStringLiteral("/chelsea.png");
    s.layout.labels.enabled = true;
    s.layout.labels.staff_enabled = true;
    s.layout.frame.enabled = true;
    s.output.folder = QDir::tempPath() + QStringLiteral("/brindlecast-gallery-composites");
    auto add_class = [&](const QString& name, const QStringList& learners, const QString& teacher) {
        bc::ClassJob& job = project->classes.emplace_back();
        job.name = name;
        job.folder = photos;
        auto add = [&](const QString& file, bool staff) {
            bc::CropItem& item = job.items.emplace_back();
            item.path = photos + QLatin1Char('/') + file;
            item.name = QFileInfo(file).completeBaseName();
            item.set_role(staff);
            item.analyse(s);
        };
        for (const QString& file : learners) add(file, false);
        add(teacher, true);
    };
    add_class(QStringLiteral("3A"),
              {QStringLiteral("obama.jpg"), QStringLiteral("obama2.jpg"), QStringLiteral("astronaut.png"),
               QStringLiteral("alex-lacamoire.png"), QStringLiteral("camera.png"), QStringLiteral("biden.jpg"),
               QStringLiteral("2008_002506.jpg")},
              QStringLiteral("obama_small.jpg"));
    add_class(QStringLiteral("3B"),
              {QStringLiteral("32bit.png"), QStringLiteral("two_people.jpg"), QStringLiteral("obama_partial_face.jpg")},
              QStringLiteral("astronaut.png"));
    auto* page = new bc::LayoutPage(project);
    page->setMinimumSize(1340, 840);
    page->refresh();
    return page;
}

// The framing guide in each crop type, and the crop canvas on a real
// portrait framed by the face-finding engine (photo given with --photo, else
// the first test photo found).
QWidget* canvases_group(const QString& photo) {
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(28);

    auto* guides = new QWidget();
    auto* guide_row = new QHBoxLayout(guides);
    guide_row->setContentsMargins(0, 0, 0, 0);
    guide_row->setSpacing(16);
    // The guides edit settings that live as long as the page.
    static std::vector<std::unique_ptr<bc::CropSettings>> guide_settings;
    for (const bc::CropMode& mode : bc::CROP_MODES) {
        auto& settings = guide_settings.emplace_back(std::make_unique<bc::CropSettings>());
        settings->apply_crop_mode(mode.key);
        auto* guide = new bc::FramingGuide(*settings);
        guide->setFixedSize(240, 320);
        guide->setToolTip(mode.label);
        guide_row->addWidget(guide);
    }
    guide_row->addStretch(1);
    column->addWidget(specimen(QStringLiteral("Framing guide"),
                               QStringLiteral("Face, torso and full-body crop types; drag the box or a corner."),
                               guides));

    static bc::AppSettings canvas_settings;
    static bc::CropItem item;
    item = bc::CropItem{};
    item.path = photo;
    item.name = QFileInfo(photo).completeBaseName();
    QString note = photo.isEmpty() ? QStringLiteral("No photo given (--photo FILE).") : photo;
    if (!photo.isEmpty()) {
        try {
            item.analyse(canvas_settings);
        } catch (const std::exception& e) {
            note += QStringLiteral(" — ") + QString::fromUtf8(e.what());
        }
    }
    auto* view = new bc::CropView(canvas_settings.crop);
    view->setFixedSize(900, 640);
    view->set_item(&item);
    column->addWidget(specimen(QStringLiteral("Crop canvas"), note, view));
    column->addStretch(1);
    return page;
}

// Further groups go here as their pieces are built, one function each, and
// one line each in groups() below.

std::vector<Group> groups(const QString& document, const QString& photo) {
    return {
        {QStringLiteral("Dialogs"), [document] { return dialogs_group(document); }},
        {QStringLiteral("Controls"), controls_group},
        {QStringLiteral("Canvases"), [photo] { return canvases_group(photo); }},
        {QStringLiteral("Photos"), photos_group},
        {QStringLiteral("Crops"), crops_group},
        {QStringLiteral("Composite"), composite_group},
    };
}

// ---------------------------------------------------------------------------

void install_skin(QApplication& app) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(bc::theme::bench_palette());
    try {
        bc::theme::apply_shell(app);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brindlecast-gallery: the skin could not be installed: %s\n", e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brindlecast-gallery"));
    install_skin(app);

    QString document = QStringLiteral(BRINDLECAST_SOURCE_DIR "/README.md");
    QString photo = first_test_photo();
    QString first_group, open_window;
    const QStringList args = QApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--group") && i + 1 < args.size())
            first_group = args[++i];
        else if (args[i] == QLatin1String("--open") && i + 1 < args.size())
            open_window = args[++i];
        else if (args[i] == QLatin1String("--photo") && i + 1 < args.size())
            photo = args[++i];
        else
            document = args[i];
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Brindlecast kit gallery"));
    auto* tabs = new QTabWidget();
    for (const Group& group : groups(document, photo)) {
        auto* scroll = new QScrollArea();
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(group.build());
        tabs->addTab(scroll, group.name);
        if (group.name.compare(first_group, Qt::CaseInsensitive) == 0) tabs->setCurrentWidget(scroll);
    }
    window.setCentralWidget(tabs);
    window.resize(1400, 900);
    window.show();
    if (open_window == QLatin1String("progress")) run_progress_window(&window);
    if (open_window == QLatin1String("viewer")) bc::open_document(&window, document);
    return app.exec();
}
