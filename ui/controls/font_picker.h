#pragma once
// An editable list of the installed typefaces, one entry per family and
// style, each labelled as the operator names fonts ("Montserrat Semibold")
// and drawn in its own face. The operator may also type any name; typed text
// is never added as an entry. fontPicked(name) follows every change of the
// current text: each keystroke, each choice from the list, and setFontName
// after construction.
#include <functional>
#include <vector>

#include <QComboBox>
#include <QString>
#include <QStringList>

namespace bc {

// Families listed first, in this order, when they are installed.
inline const QStringList PREFERRED_FONT_FAMILIES = {
    QStringLiteral("Arial"),      QStringLiteral("Calibri"),    QStringLiteral("Cambria"),
    QStringLiteral("Georgia"),    QStringLiteral("Helvetica"),  QStringLiteral("Montserrat"),
    QStringLiteral("Myriad Pro"), QStringLiteral("Minion Pro"), QStringLiteral("Times New Roman"),
    QStringLiteral("Verdana"),
};

// Item data of every entry besides its label and its font (Qt::FontRole).
constexpr int FONT_FAMILY_ROLE = Qt::UserRole;
constexpr int FONT_STYLE_ROLE = Qt::UserRole + 1;

struct FontEntry {
    QString label;
    QString family;
    QString style;
    friend bool operator==(const FontEntry&, const FontEntry&) = default;
};

// The preferred families that are installed, in their order, then every
// other family in the order given.
QStringList ordered_font_families(const QStringList& installed);
// "regular" and "normal" (any case) first, then by lower-cased name; an empty
// list becomes the single style "Regular".
QStringList sorted_font_styles(QStringList styles);
// One entry per family (in ordered_font_families order) and style (sorted),
// labelled by display_font_label.
std::vector<FontEntry> font_entries(const QStringList& installed,
                                    const std::function<QStringList(const QString& family)>& styles_of);

class FontPicker : public QComboBox {
    Q_OBJECT
public:
    // Lists the fonts of the font database and selects current.
    explicit FontPicker(const QString& current = QStringLiteral("Arial"), QWidget* parent = nullptr);

    // The current text, trimmed.
    QString fontName() const;
    // Selects the entry labelled name (letter case ignored), else the first
    // whose label contains it, else a new entry of that name; the edit field
    // then shows name as passed (trimmed). A blank name changes nothing.
    void setFontName(const QString& name);

Q_SIGNALS:
    void fontPicked(const QString& name);
};

}  // namespace bc
