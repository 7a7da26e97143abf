/*
 * Splits a typeface label into family and style, then turns the pair into names to try in
 * Photoshop or a QFont for the preview. Both routes go through split_family_style, so a change to
 * its parsing shifts the two together. It matches endings against the style table longest word
 * first, while exact style lookups use the table as written. display_font_label works the other
 * way and joins a family and a style into a label.
 */
#include "core/sheets/photoshop_fonts.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QRegularExpression>

namespace bc {

// Words must be lower case, because they are compared with lowered text. Joined and spaced
// spellings each need their own row.
const std::vector<StyleWord> _STYLE_PS = {
    {QStringLiteral("regular"), QStringLiteral("Regular")},
    {QStringLiteral("normal"), QStringLiteral("Regular")},
    {QStringLiteral("book"), QStringLiteral("Book")},
    {QStringLiteral("medium"), QStringLiteral("Medium")},
    {QStringLiteral("semibold"), QStringLiteral("SemiBold")},
    {QStringLiteral("semi bold"), QStringLiteral("SemiBold")},
    {QStringLiteral("demibold"), QStringLiteral("DemiBold")},
    {QStringLiteral("demi bold"), QStringLiteral("DemiBold")},
    {QStringLiteral("bold"), QStringLiteral("Bold")},
    {QStringLiteral("extrabold"), QStringLiteral("ExtraBold")},
    {QStringLiteral("extra bold"), QStringLiteral("ExtraBold")},
    {QStringLiteral("black"), QStringLiteral("Black")},
    {QStringLiteral("light"), QStringLiteral("Light")},
    {QStringLiteral("extralight"), QStringLiteral("ExtraLight")},
    {QStringLiteral("extra light"), QStringLiteral("ExtraLight")},
    {QStringLiteral("thin"), QStringLiteral("Thin")},
    {QStringLiteral("italic"), QStringLiteral("Italic")},
    {QStringLiteral("oblique"), QStringLiteral("Oblique")},
    {QStringLiteral("bold italic"), QStringLiteral("BoldItalic")},
    {QStringLiteral("bolditalic"), QStringLiteral("BoldItalic")},
    {QStringLiteral("semibold italic"), QStringLiteral("SemiBoldItalic")},
    {QStringLiteral("semi bold italic"), QStringLiteral("SemiBoldItalic")},
    {QStringLiteral("light italic"), QStringLiteral("LightItalic")},
    {QStringLiteral("medium italic"), QStringLiteral("MediumItalic")},
};

namespace {

// The style words, longest first (table order among equals), so that
// "semi bold italic" is tried before "bold italic" and that before "italic".
const std::vector<StyleWord>& words_longest_first() {
    // Sorted once, on the first call, so the table is left in its own order.
    static const std::vector<StyleWord> sorted = [] {
        std::vector<StyleWord> v = _STYLE_PS;
        std::stable_sort(v.begin(), v.end(),
                         [](const StyleWord& a, const StyleWord& b) { return a.word.size() > b.word.size(); });
        return v;
    }();
    return sorted;
}

// The PostScript form of a style word, or the style itself when it is none.
QString postscript_style(const QString& style) {
    // Lowering lets "bold" from "Montserrat-bold" become "Bold"; a style the table lacks keeps its
    // own capitals.
    const QString lower = style.toLower();
    for (const StyleWord& w : _STYLE_PS)
        if (w.word == lower) return w.postscript;
    return style;
}

QString without_spaces(QString text) { return text.remove(QLatin1Char(' ')); }

}  // namespace

FamilyStyle split_family_style(const QString& display) {
    const QString label = display.trimmed();
    if (label.isEmpty()) return {QStringLiteral("Arial"), QStringLiteral("Regular")};

    // The style is taken as typed here, without the table: "Montserrat-SemiBold" gives
    // "Montserrat" and "SemiBold". A label that also has a space goes on to the word search.
    if (label.contains(QLatin1Char('-')) && !label.contains(QLatin1Char(' '))) {
        const qsizetype dash = label.indexOf(QLatin1Char('-'));
        QString style = label.mid(dash + 1);
        if (style.isEmpty()) style = QStringLiteral("Regular");
        return {label.left(dash), style};
    }

    const QString lower = label.toLower();
    for (const StyleWord& w : words_longest_first()) {
        // A label that is nothing but a style word, such as "Black", is kept as the family too, so
        // the family is not left empty.
        if (lower == w.word) return {label, w.postscript};
        // The leading space makes the match a whole word: "Montserrat Semibold" does not end in "
        // bold". For "Montserrat Semi Bold" the ending " semi bold" takes 10 of 20 characters and
        // leaves "Montserrat".
        const QString ending = QLatin1Char(' ') + w.word;
        if (lower.endsWith(ending)) {
            QString family = label.left(label.size() - ending.size()).trimmed();
            if (family.isEmpty()) family = label;
            return {family, w.postscript};
        }
    }
    return {label, QStringLiteral("Regular")};
}

QStringList photoshop_font_candidates(const QString& display) {
    const QString label = display.trimmed();
    if (label.isEmpty()) return {QStringLiteral("Arial")};

    const FamilyStyle fs = split_family_style(label);
    const QString ps = postscript_style(fs.style);
    const QString compact = without_spaces(fs.style);
    QString hyphenated = label;
    hyphenated.replace(QLatin1Char(' '), QLatin1Char('-'));

    // "Montserrat Semibold" ends up as "Montserrat-SemiBold", "Montserrat Semibold",
    // "MontserratSemiBold", "Montserrat". The first two forms differ when the table renames a
    // hyphenated style: "Foo-Normal" gives "Foo-Regular", then "Foo-Normal".
    const QStringList forms = {
        fs.family + QLatin1Char('-') + ps,
        fs.family + QLatin1Char('-') + compact,
        label,
        fs.family + QLatin1Char(' ') + ps,
        fs.family + ps,
        hyphenated,
        without_spaces(label),
        fs.family,
    };
    QStringList out;
    for (const QString& name : forms) {
        if (name.isEmpty()) continue;
        // The earliest spelling wins, so the order of the forms also decides which capitals
        // survive.
        if (out.contains(name, Qt::CaseInsensitive)) continue;
        out.append(name);
    }
    if (out.isEmpty()) out.append(QStringLiteral("Arial"));
    return out;
}

QString display_font_label(const QString& family, const QString& style) {
    const QString s = style.trimmed().toLower();
    // The dropped word is restored on the way back, since split_family_style answers "Regular"
    // when it finds no style word.
    if (s.isEmpty() || s == QLatin1String("regular") || s == QLatin1String("normal")) return family;
    return family + QLatin1Char(' ') + style;
}

QFont qfont_from_display(const QString& display, double pixel_size) {
    const FamilyStyle fs = split_family_style(display);
    QFont font(fs.family);
    // NaN and infinity become 1, and the cap below keeps the cast within an int; 12.9 gives 12.
    const double px = std::isfinite(pixel_size) ? std::max(1.0, pixel_size) : 1.0;
    font.setPixelSize(static_cast<int>(std::min(px, 1.0e6)));

    const QStringList styles = QFontDatabase::styles(fs.family);
    // With no styles listed for the family there is nothing to match, so the font goes back with
    // family and size only.
    if (styles.isEmpty()) return font;

    // Database spellings vary, so several are accepted, with and without spaces. The label's words
    // after the first are added because the split may have renamed them: "Montserrat Normal"
    // yields "Regular", yet a style listed as "Normal" still matches.
    QStringList wanted = {fs.style.toLower(), without_spaces(fs.style.toLower())};
    const QStringList words = display.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.size() > 1) {
        const QStringList rest = words.mid(1);
        wanted.append(rest.join(QLatin1Char(' ')).toLower());
        wanted.append(rest.join(QString()).toLower());
    }
    for (const QString& style : styles) {
        const QString lower = style.toLower();
        if (wanted.contains(lower) || wanted.contains(without_spaces(lower))) {
            // Uses the database's own spelling, not the label's.
            font.setStyleName(style);
            return font;
        }
    }
    // Reached only when no listed style matched; without a regular style either, the font keeps no
    // style name.
    for (const QString& style : styles) {
        const QString lower = style.toLower();
        if (lower == QLatin1String("regular") || lower == QLatin1String("normal")) {
            font.setStyleName(style);
            return font;
        }
    }
    return font;
}

}  // namespace bc
