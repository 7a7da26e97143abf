#pragma once
// The in-application document viewer (the operator guide): a window with the
// file name, a text browser showing the document, and a Close button.
//
// A ".md" or ".markdown" file (any letter case) is rendered as Markdown, any
// other file is shown as plain text. It reads the file as UTF-8 and edits
// nothing. open_document shows a viewer owned by a parent window and keeps it
// in that window's list of open viewers until the viewer is finished (the
// dialog's own finished signal). Failures are told to the operator in a
// warning box; an unreadable file leaves the viewer open showing why.
#include <QDialog>
#include <QList>
#include <QString>

class QShowEvent;
class QTextBrowser;

namespace bc {

// The largest file the viewer loads; a larger one is refused with a message
// rather than held whole in memory and laid out.
inline constexpr qint64 DOC_MAX_BYTES = 16LL * 1024 * 1024;

// True when path names a Markdown file (extension .md or .markdown, any case).
bool is_markdown_path(const QString& path);

class DocViewer : public QDialog {
    Q_OBJECT
public:
    // Builds the viewer on the document at path (not modal, disposed of when
    // closed). The window title is title, or the file name without its
    // extension when title is empty. A read failure is shown in the browser
    // at once and in a warning box when the viewer is first shown.
    explicit DocViewer(const QString& path, const QString& title = {}, QWidget* parent = nullptr);

    QString path() const { return path_; }
    QTextBrowser* browser() const { return browser_; }
    // Whether the document was rendered as Markdown.
    bool is_markdown() const { return markdown_; }
    // Why the document could not be read; empty when it was.
    QString load_error() const { return load_error_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _load();
    void _tint_links();
    void _space_tables();

    QString path_;
    QTextBrowser* browser_ = nullptr;
    bool markdown_ = false;
    QString load_error_;
    bool error_told_ = false;
};

// Shows the document at path in a new viewer owned by parent, titled title
// (the file name without extension when empty), raised and activated, and
// returns it. A path where nothing exists gets the warning "Document not
// found" and no viewer (nullptr). Opening the same document twice opens two
// viewers.
DocViewer* open_document(QWidget* parent, const QString& path, const QString& title = {});

// The viewers opened over parent by open_document that are not finished yet,
// oldest first.
QList<DocViewer*> open_viewers(const QWidget* parent);

}  // namespace bc
