/*
 * Fills an editable combo box with one entry per family and style, then keeps the chosen font as
 * the text of the edit field. font_entries orders the families, sorts the styles of each and
 * labels the pairs; the constructor turns the result into items drawn in their own face. The text,
 * not the selected item, is what fontName returns, so a font that is not installed can still be
 * named.
 */
#include "ui/controls/font_picker.h"

#include <algorithm>

#include <QFont>
#include <QFontDatabase>

#include "core/sheets/photoshop_fonts.h"

namespace bc {

QStringList ordered_font_families(const QStringList& installed) {
    QStringList ordered;
    for (const QString& family : PREFERRED_FONT_FAMILIES)
        if (installed.contains(family)) ordered.append(family);
    for (const QString& family : installed)
        if (!PREFERRED_FONT_FAMILIES.contains(family)) ordered.append(family);
    return ordered;
}

QStringList sorted_font_styles(QStringList styles) {
    // A family that reports no styles still needs one entry in the list.
    if (styles.isEmpty()) return {QStringLiteral("Regular")};
    const auto plain = [](const QString& style) {
        const QString lower = style.toLower();
        return lower == QStringLiteral("regular") || lower == QStringLiteral("normal");
    };
    // Plain styles go first, the rest alphabetically without regard to case: Bold, Regular, Black
    // becomes Regular, Black, Bold.
    std::stable_sort(styles.begin(), styles.end(), [&](const QString& a, const QString& b) {
        const bool plain_a = plain(a), plain_b = plain(b);
        if (plain_a != plain_b) return plain_a;
        return a.toLower() < b.toLower();
    });
    return styles;
}

std::vector<FontEntry> font_entries(const QStringList& installed,
                                    const std::function<QStringList(const QString& family)>& styles_of) {
    std::vector<FontEntry> entries;
    for (const QString& family : ordered_font_families(installed))
        for (const QString& style : sorted_font_styles(styles_of(family)))
            entries.push_back({display_font_label(family, style), family, style});
    return entries;
}

FontPicker::FontPicker(const QString& current, QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(24);
    setMinimumContentsLength(14);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setToolTip(
        QStringLiteral("Choose a font and weight (e.g. Montserrat Semibold).\n"
                       "The same font must be installed in Photoshop."));

    const auto styles_of = [](const QString& family) { return QFontDatabase::styles(family); };
    for (const FontEntry& entry : font_entries(QFontDatabase::families(), styles_of)) {
        QFont face(entry.family, 11);
        face.setStyleName(entry.style);
        addItem(entry.label);
        const int index = count() - 1;
        setItemData(index, face, Qt::FontRole);
        setItemData(index, entry.family, FONT_FAMILY_ROLE);
        setItemData(index, entry.style, FONT_STYLE_ROLE);
    }

    // Comes before the connect, so the starting font is not reported as a pick; later setFontName
    // calls that change the text are.
    setFontName(current);
    connect(this, &QComboBox::currentTextChanged, this, &FontPicker::fontPicked);
}

QString FontPicker::fontName() const { return currentText().trimmed(); }

void FontPicker::setFontName(const QString& name) {
    const QString wanted = name.trimmed();
    if (wanted.isEmpty()) return;
    // MatchFixedString and MatchContains both ignore letter case unless told.
    int index = findText(wanted, Qt::MatchFixedString);
    if (index < 0) index = findText(wanted, Qt::MatchContains);
    if (index < 0) {
        // This item gets no FONT_FAMILY_ROLE or FONT_STYLE_ROLE data, unlike those added by the
        // constructor.
        addItem(wanted);
        index = count() - 1;
    }
    setCurrentIndex(index);
    // setCurrentIndex puts the item's label in the field; writing wanted last keeps the exact name
    // asked for, even when a longer label matched.
    setEditText(wanted);
}

}  // namespace bc
