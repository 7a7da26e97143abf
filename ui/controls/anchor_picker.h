#pragma once
// A three-by-three grid of position buttons, one per anchor name, in the
// order of ANCHORS, row by row from the top left. One button at most is
// checked; a click emits anchorChanged(name), setAnchor emits nothing.
#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QToolButton;

namespace bc {

// The box-drawing glyphs of the nine buttons, in the order of ANCHORS.
extern const QStringList ANCHOR_GLYPHS;

class AnchorPicker : public QWidget {
    Q_OBJECT
public:
    explicit AnchorPicker(const QString& anchor = QStringLiteral("bottom-center"), QWidget* parent = nullptr);

    // The checked anchor name, or "middle-center" when none is checked.
    QString anchor() const;
    // Checks the button of that name; a name not in ANCHORS keeps the current
    // choice. Emits nothing.
    void setAnchor(const QString& name);

    // The button of an anchor name (its object name), or nullptr.
    QToolButton* button(const QString& name) const;

Q_SIGNALS:
    void anchorChanged(const QString& anchor);

private:
    QButtonGroup* group_ = nullptr;
};

}  // namespace bc
