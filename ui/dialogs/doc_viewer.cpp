/*
 * Loads a text file into a read-only browser dialog and tracks which dialogs are open over each
 * parent window. open_document checks that the path exists, builds a DocViewer, enters it in the
 * parent's OpenViewers object and shows it. The constructor reads the file through read_utf8 and
 * formats the result, so a viewer is filled before it is shown. A read failure is kept in
 * load_error_, and the first showEvent turns it into a warning box.
 */
#include "ui/dialogs/doc_viewer.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QShowEvent>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/theme/theme.h"

namespace bc {

namespace {

// The list of open viewers a parent window keeps: a hidden child object of
// the parent, made on its first open_document.
class OpenViewers : public QObject {
    Q_OBJECT
public:
    // The object name is the key open_viewers_of searches by, so both strings must stay the same.
    explicit OpenViewers(QObject* owner) : QObject(owner) { setObjectName(QStringLiteral("bcOpenViewers")); }

    // Closing takes a viewer out through finished. By the time destroyed arrives the DocViewer
    // part is already gone, so that handler only compares pointers and must not call into the
    // viewer.
    void add(DocViewer* viewer) {
        viewers.append(viewer);
        QObject::connect(viewer, &QDialog::finished, this, [this, viewer] { viewers.removeAll(viewer); });
        // A viewer destroyed without finishing (its parent went first) leaves too.
        QObject::connect(viewer, &QObject::destroyed, this,
                         [this](QObject* gone) { viewers.removeIf([gone](DocViewer* v) { return v == gone; }); });
    }

    QList<DocViewer*> viewers;
};

// Only direct children are searched, so a list kept by a window nested inside parent is not
// mistaken for its own.
OpenViewers* open_viewers_of(const QWidget* parent) {
    return parent ? parent->findChild<OpenViewers*>(QStringLiteral("bcOpenViewers"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

// An empty file gives empty text and an empty error, so success is judged by error, not by text.
struct ReadResult {
    QString text;
    QString error;  // empty when the text was read
};

// The whole file as UTF-8 text (a leading byte-order mark dropped), or why not.
ReadResult read_utf8(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {{}, file.errorString()};
    const auto too_large = [] {
        return QStringLiteral("The file is larger than the %1 MB this viewer shows.")
            .arg(DOC_MAX_BYTES / (1024 * 1024));
    };
    if (file.size() > DOC_MAX_BYTES) return {{}, too_large()};
    // Asking for one byte over the limit tells a file of exactly 16777216 bytes, which is shown,
    // from a longer one, without reading the rest.
    const QByteArray bytes = file.read(DOC_MAX_BYTES + 1);
    if (file.error() != QFileDevice::NoError) return {{}, file.errorString()};
    if (bytes.size() > DOC_MAX_BYTES) return {{}, too_large()};  // a file that grew, or reports no size
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder.decode(bytes);
    // The decoder replaces malformed bytes instead of stopping, so this check is what refuses such
    // a file.
    if (decoder.hasError()) return {{}, QStringLiteral("The file is not UTF-8 text.")};
    return {std::move(text), {}};
}

QString default_title(const QString& path, const QString& title) {
    return title.isEmpty() ? QFileInfo(path).completeBaseName() : title;
}

}  // namespace

bool is_markdown_path(const QString& path) {
    // suffix() is the part after the last dot: "notes.MD" counts as Markdown, "notes.md.txt" does
    // not.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("md") || suffix == QLatin1String("markdown");
}

DocViewer::DocViewer(const QString& path, const QString& title, QWidget* parent) : QDialog(parent), path_(path) {
    setWindowTitle(default_title(path, title));
    resize(780, 640);
    setMinimumSize(520, 360);
    setModal(false);
    // Closing deletes the viewer, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout();
    auto* name = new QLabel(QFileInfo(path).fileName());
    name->setObjectName(QStringLiteral("Hint"));
    header->addWidget(name);
    header->addStretch(1);
    column->addLayout(header);

    browser_ = new QTextBrowser();
    browser_->setOpenExternalLinks(true);
    browser_->setFont(QFont(QStringLiteral("Segoe UI"), 11));
    // Relative images and links of the document resolve beside it.
    browser_->setSearchPaths({QFileInfo(path).absolutePath()});
    browser_->document()->setDocumentMargin(12);
    column->addWidget(browser_, 1);

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    auto* close_button = new QPushButton(QStringLiteral("Close"));
    close_button->setDefault(true);
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    footer->addWidget(close_button);
    column->addLayout(footer);

    // Comes last because it writes into browser_ and needs the search path set for relative
    // images.
    _load();
}

void DocViewer::_load() {
    const ReadResult read = read_utf8(path_);
    if (!read.error.isEmpty()) {
        load_error_ = read.error;
        // Both values go in through one arg call, so a "%2" inside the path stays as it is instead
        // of taking the error text.
        browser_->setPlainText(QStringLiteral("Could not read:\n%1\n\n%2").arg(path_, load_error_));
        return;
    }
    markdown_ = is_markdown_path(path_);
    if (markdown_) {
        // setMarkdown rebuilds the document, so the link and table formatting has to follow it.
        browser_->setMarkdown(read.text);
        _tint_links();
        _space_tables();
    } else {
        browser_->setPlainText(read.text);
    }
}

// Links take the skin's accent, so they read on the dark surface whatever
// palette the Markdown reader took its link colour from.
void DocViewer::_tint_links() {
    QTextDocument* doc = browser_->document();
    QTextCharFormat tint;
    tint.setForeground(theme::ACCENT);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isAnchor()) continue;
            QTextCursor cursor(doc);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            // Merging changes only the foreground; the link target and other formatting of the
            // fragment stay.
            cursor.mergeCharFormat(tint);
        }
    }
    doc->setModified(false);
}

// Markdown tables come without cell padding; give their text room.
void DocViewer::_space_tables() {
    const QList<QTextFrame*> frames = browser_->document()->rootFrame()->childFrames();
    for (QTextFrame* frame : frames) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table) continue;
        QTextTableFormat format = table->format();
        format.setCellPadding(4);
        format.setCellSpacing(0);
        format.setBorderCollapse(true);
        table->setFormat(format);
    }
    browser_->document()->setModified(false);
}

void DocViewer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event also comes when a hidden viewer is shown again; error_told_ keeps the warning
    // to the first.
    if (load_error_.isEmpty() || error_told_) return;
    error_told_ = true;
    // Told once the viewer is on screen, so the box sits over the window it is about.
    QTimer::singleShot(0, this,
                       [this] { QMessageBox::warning(this, QStringLiteral("Could not open document"), load_error_); });
}

DocViewer* open_document(QWidget* parent, const QString& path, const QString& title) {
    if (!QFileInfo::exists(path)) {
        QMessageBox::warning(parent, QStringLiteral("Document not found"),
                             QStringLiteral("Could not find:\n%1").arg(path));
        return nullptr;
    }
    auto* viewer = new DocViewer(path, default_title(path, title), parent);
    // Without a parent there is nothing to hold a list, so the viewer goes untracked.
    if (parent) {
        OpenViewers* list = open_viewers_of(parent);
        if (!list) list = new OpenViewers(parent);
        list->add(viewer);
    }
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

QList<DocViewer*> open_viewers(const QWidget* parent) {
    // Returns a copy and creates no list, so a caller may close viewers while looping over the
    // result.
    const OpenViewers* list = open_viewers_of(parent);
    return list ? list->viewers : QList<DocViewer*>{};
}

}  // namespace bc

#include "doc_viewer.moc"
