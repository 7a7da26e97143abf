#pragma once
// A path field with a "Browse…" button. Finishing an edit (Return, or leaving
// the field) emits pathChanged(text) when the text differs from the one last
// set or reported; "Browse…" asks for a folder ("folder" mode) or a file (any
// other mode) starting from the field's text, and a chosen path is written
// into the field and emitted. A cancelled chooser and setPath emit nothing.
#include <functional>

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace bc {

// What the row asks its chooser for.
struct PathRequest {
    bool folder = true;  // a folder chooser; otherwise a file chooser
    QString title;       // "Choose folder" or "Choose file"
    QString start;       // the field's text
    QString filter;      // the file-type filter (file choosers only)
};
// Answers a request with the chosen path; empty when the operator cancelled.
using PathChooser = std::function<QString(QWidget* parent, const PathRequest& request)>;
// The standard folder or file chooser (QFileDialog).
QString choose_path_with_dialog(QWidget* parent, const PathRequest& request);

inline const QString DEFAULT_PATH_FILTERS = QStringLiteral("Images (*.jpg *.jpeg *.png *.tif *.tiff *.psd)");

class PathRow : public QWidget {
    Q_OBJECT
public:
    PathRow(const QString& placeholder, const QString& mode = QStringLiteral("folder"),
            const QString& filters = DEFAULT_PATH_FILTERS, QWidget* parent = nullptr);

    // The field's text.
    QString path() const;
    // Sets the field's text without emitting.
    void setPath(const QString& path);

    // The accessible name of the field, also the description of "Browse…";
    // the placeholder until a name or a label is given.
    void set_name(const QString& name);
    // Makes label the field's buddy and its text the row's name.
    void set_label(QLabel* label);

    QString mode() const { return mode_; }
    QString filters() const { return filters_; }
    QLineEdit* field() const { return field_; }
    QPushButton* browse_button() const { return browse_; }
    // Replaces the chooser (tests answer it themselves).
    void set_chooser(PathChooser chooser) { chooser_ = std::move(chooser); }

Q_SIGNALS:
    void pathChanged(const QString& path);

private:
    void browse();

    QString mode_;
    QString filters_;
    QString reported_;  // the text last set by setPath or emitted
    QLineEdit* field_ = nullptr;
    QPushButton* browse_ = nullptr;
    PathChooser chooser_ = choose_path_with_dialog;
};

}  // namespace bc
