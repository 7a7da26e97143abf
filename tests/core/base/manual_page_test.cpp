/*
 * Builds one small manual page and checks the two texts made from it, plain help and roff source,
 * so both tests depend on the exact strings in sample().
 */
#include "core/base/manual_page.h"

#include <gtest/gtest.h>

namespace bc {
namespace {

ManualPage sample() {
    ManualPage page;
    page.name = "tool";
    page.summary = "does things";
    page.usage = {"COMMAND [ARGS]", "--help"};
    page.description = "A tool.\n.starts with a dot, C:\\path and --dashes";
    // A section is a title, its paragraphs, then term and text pairs; the dashes in "--out DIR"
    // let the roff test check escaping in terms too.
    page.sections = {{"Exit status", {"Plain words."}, {{"0", "done"}, {"--out DIR", "where"}}}};
    return page;
}

TEST(ManualPage, HelpTextListsUsageSectionsAndEntries) {
    const QString text = manual_help_text(sample());
    // Seven spaces match the width of "usage: ", so the command names line up.
    EXPECT_TRUE(text.startsWith("usage: tool COMMAND [ARGS]\n       tool --help\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nexit status:\n  Plain words.\n  0\n      done\n  --out DIR\n      where\n"))
        << text.toStdString();
}

TEST(ManualPage, RoffEscapesWhatRoffWouldReadAsRequests) {
    const QString roff = manual_roff(sample(), "1.2", "2026-12-20");
    EXPECT_TRUE(roff.startsWith(".TH \"TOOL\" 1 \"2026-12-20\" \"tool 1.2\" \"User Commands\"\n")) << roff.toStdString();
    EXPECT_TRUE(roff.contains(".SH NAME\ntool \\- does things\n"));
    // A line starting with a dot would be taken for a request; backslashes
    // and dashes are written as roff reads them.
    EXPECT_TRUE(roff.contains("\n\\&.starts with a dot, C:\\epath and \\-\\-dashes\n")) << roff.toStdString();
    // "Exit status" is upper-cased here but lower-cased in the help text.
    EXPECT_TRUE(roff.contains(".SH EXIT STATUS\n.PP\nPlain words.\n.TP\n.B 0\ndone\n.TP\n.B \\-\\-out DIR\nwhere\n"));
}

}  // namespace
}  // namespace bc
