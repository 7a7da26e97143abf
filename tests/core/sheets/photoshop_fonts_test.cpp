// Typeface labels turned into Photoshop names and preview fonts.
#include "core/sheets/photoshop_fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace bc {
namespace {

QGuiApplication* application() {
    static int argc = 1;
    static char name[] = "photoshop_fonts_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return app;
}

struct CandidateCase {
    const char* label;
    QStringList expected;
};

TEST(PhotoshopFontCandidates, WorkedLabels) {
    const std::vector<CandidateCase> cases = {
        {"Montserrat Semibold", {"Montserrat-SemiBold", "Montserrat Semibold", "MontserratSemiBold", "Montserrat"}},
        {"Arial", {"Arial-Regular", "Arial", "Arial Regular", "ArialRegular"}},
        {"Montserrat-SemiBold", {"Montserrat-SemiBold", "Montserrat SemiBold", "MontserratSemiBold", "Montserrat"}},
        {"Open Sans Bold Italic",
         {"Open Sans-BoldItalic", "Open Sans Bold Italic", "Open Sans BoldItalic", "Open SansBoldItalic",
          "Open-Sans-Bold-Italic", "OpenSansBoldItalic", "Open Sans"}},
        {"Roboto Light Italic",
         {"Roboto-LightItalic", "Roboto Light Italic", "Roboto LightItalic", "RobotoLightItalic", "Roboto-Light-Italic",
          "Roboto"}},
        // A label that is only a style word keeps itself as the family.
        {"Bold", {"Bold-Bold", "Bold", "Bold Bold", "BoldBold"}},
        // A hyphen with nothing after it: the style is Regular.
        {"Helvetica-", {"Helvetica-Regular", "Helvetica-", "Helvetica Regular", "HelveticaRegular", "Helvetica"}},
        // The longest style word wins: "semi bold italic", not "bold italic".
        {"Lato Semi Bold Italic",
         {"Lato-SemiBoldItalic", "Lato Semi Bold Italic", "Lato SemiBoldItalic", "LatoSemiBoldItalic",
          "Lato-Semi-Bold-Italic", "Lato"}},
        // Hyphen and space: not split at the hyphen, only the trailing word.
        {"Source-Sans Bold", {"Source-Sans-Bold", "Source-Sans Bold", "Source-SansBold", "Source-Sans"}},
        // No style word at the end: the whole label is the family.
        {"Foo-Heavy Caps",
         {"Foo-Heavy Caps-Regular", "Foo-Heavy Caps", "Foo-Heavy Caps Regular", "Foo-Heavy CapsRegular",
          "Foo-Heavy-Caps", "Foo-HeavyCaps"}},
        // A PostScript-like style that is not a style word stays as written.
        {"Futura-Heavy", {"Futura-Heavy", "Futura Heavy", "FuturaHeavy", "Futura"}},
        {"  Arial  ", {"Arial-Regular", "Arial", "Arial Regular", "ArialRegular"}},
        {"", {"Arial"}},
        {"   ", {"Arial"}},
    };
    for (const CandidateCase& c : cases)
        EXPECT_EQ(photoshop_font_candidates(QString::fromUtf8(c.label)), c.expected) << c.label;
}

TEST(PhotoshopFontCandidates, NeverRepeatWhateverTheCase) {
    for (const char* label : {"ARIAL REGULAR", "montserrat semibold", "Open Sans", "-", "Bold Bold", "x-y-z"}) {
        const QStringList names = photoshop_font_candidates(QString::fromUtf8(label));
        ASSERT_FALSE(names.isEmpty()) << label;
        for (int i = 0; i < names.size(); ++i) {
            EXPECT_FALSE(names[i].isEmpty()) << label;
            for (int j = 0; j < i; ++j)
                EXPECT_NE(names[i].toLower(), names[j].toLower()) << label << ": " << names[i].toStdString();
        }
    }
}

TEST(SplitFamilyStyle, Labels) {
    const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
        {"", "Arial", "Regular"},
        {"Montserrat Semibold", "Montserrat", "SemiBold"},
        {"Montserrat-SemiBold", "Montserrat", "SemiBold"},
        {"Helvetica-", "Helvetica", "Regular"},
        {"Open Sans Bold Italic", "Open Sans", "BoldItalic"},
        {"Open Sans", "Open Sans", "Regular"},
        {"bold italic", "bold italic", "BoldItalic"},
        {"Garamond Normal", "Garamond", "Regular"},
        {"Helvetica Neue-Light Italic", "Helvetica Neue-Light", "Italic"},
    };
    for (const auto& [label, family, style] : cases)
        EXPECT_EQ(split_family_style(QString::fromUtf8(label)),
                  (FamilyStyle{QString::fromUtf8(family), QString::fromUtf8(style)}))
            << label;
}

TEST(DisplayFontLabel, RegularStylesGiveTheFamilyAlone) {
    EXPECT_EQ(display_font_label("Montserrat", "SemiBold"), "Montserrat SemiBold");
    EXPECT_EQ(display_font_label("Montserrat", "Bold Italic"), "Montserrat Bold Italic");
    for (const char* style : {"", "Regular", "regular", "NORMAL"})
        EXPECT_EQ(display_font_label("Montserrat", style), "Montserrat") << style;
}

TEST(QFontFromDisplay, PicksTheDatabaseStyle) {
    application();
    const QString family = QStringLiteral("DejaVu Sans");
    const QStringList styles = QFontDatabase::styles(family);
    if (!styles.contains(QStringLiteral("Bold")) || !styles.contains(QStringLiteral("ExtraLight")))
        GTEST_SKIP() << "DejaVu Sans with Bold and ExtraLight styles is not installed (fonts-dejavu-core)";

    const QFont bold = qfont_from_display("DejaVu Sans Bold", 17.9);
    EXPECT_EQ(bold.family(), family);
    EXPECT_EQ(bold.pixelSize(), 17);
    EXPECT_EQ(bold.styleName(), "Bold");

    // Database style "ExtraLight" matched by the lower-case key of "Extra Light".
    EXPECT_EQ(qfont_from_display("DejaVu Sans Extra Light").styleName(), "ExtraLight");
    // No wanted style in the database: the family's regular style.
    if (QFontDatabase::styles("DejaVu Math TeX Gyre") == QStringList{"Regular"})
        EXPECT_EQ(qfont_from_display("DejaVu Math TeX Gyre Bold").styleName(), "Regular");
    EXPECT_EQ(qfont_from_display("DejaVu Sans", 0.2).pixelSize(), 1);
    // An unknown family comes back unchanged, no style set.
    const QFont unknown = qfont_from_display("No Such Family Semibold", 20);
    EXPECT_EQ(unknown.styleName(), QString());
    EXPECT_EQ(unknown.pixelSize(), 20);
}

}  // namespace
}  // namespace bc
