#pragma once
// Typeface names for Photoshop and for the preview.
//
// The operator picks a typeface by a friendly label, family and style
// together ("Montserrat Semibold"). Photoshop's scripting sets a text layer's
// font by its PostScript name ("Montserrat-SemiBold"), and the two forms
// differ from font to font, so the job record carries an ordered list of
// names for the composing script to try until Photoshop accepts one. The
// same label gives the QFont the preview draws with.
#include <utility>
#include <vector>

#include <QFont>
#include <QString>
#include <QStringList>

namespace bc {

// One style word (lower case) and the style as PostScript names write it.
struct StyleWord {
    QString word;
    QString postscript;
};
// The style words recognised at the end of a label, in table order.
extern const std::vector<StyleWord> _STYLE_PS;

struct FamilyStyle {
    QString family;
    QString style;
    friend bool operator==(const FamilyStyle&, const FamilyStyle&) = default;
};

// Family and style of a label. Blank: ("Arial", "Regular"). A label with a
// hyphen and no space is read as a PostScript-like name and split at the first
// hyphen. Otherwise a trailing style word (the longest that matches) is the
// style, in its PostScript form; without one the style is "Regular".
FamilyStyle split_family_style(const QString& display);

// The names to try in Photoshop, most likely first; never empty, no two equal
// when letter case is ignored.
QStringList photoshop_font_candidates(const QString& display);

// The friendly label of a family and a style as the font database names them:
// the family alone for an empty, "regular" or "normal" style.
QString display_font_label(const QString& family, const QString& style);

// A QFont of the label's family at max(1, pixel_size) pixels (truncated),
// with the database style that matches the label's style, or the family's
// regular style. Needs a QGuiApplication.
QFont qfont_from_display(const QString& display, double pixel_size = 12);

}  // namespace bc
