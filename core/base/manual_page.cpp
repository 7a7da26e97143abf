/*
 * Renders one ManualPage record in two forms: plain text for a terminal and roff source for a
 * manual page. Both renderers walk usage, description and sections in the same order, appending to
 * a single string. The plain form lays text out with indented, while the roff form passes its text
 * through roff_escape and leaves layout to requests.
 */
#include "core/base/manual_page.h"

namespace bc {
namespace {

// Text as roff reads it: backslashes doubled, dashes as minus signs (so
// options can be searched and copied), and a leading dot or apostrophe
// guarded so it is never taken for a request.
QString roff_escape(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) {
            out += QStringLiteral("\\e");
        } else if (c == QLatin1Char('-')) {
            out += QStringLiteral("\\-");
        } else {
            out += c;
        }
    }
    // Guards go in after the character pass, which would otherwise double their backslash. For
    // example, ".rc -v" ends up as "\&.rc \-v".
    QStringList lines = out.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.startsWith(QLatin1Char('.')) || line.startsWith(QLatin1Char('\''))) line.prepend(QStringLiteral("\\&"));
    }
    return lines.join(QLatin1Char('\n'));
}

QString indented(const QString& text, int spaces) {
    const QString pad(spaces, QLatin1Char(' '));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Empty lines get no padding, so the output gains no trailing spaces.
    for (QString& line : lines) line = line.isEmpty() ? line : pad + line;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

QString manual_help_text(const ManualPage& page) {
    QString out;
    // Later usage lines start with seven spaces, the width of "usage: ", so the program names line
    // up.
    for (int i = 0; i < page.usage.size(); ++i)
        out += (i == 0 ? QStringLiteral("usage: ") : QStringLiteral("       ")) + page.name + QLatin1Char(' ') +
               page.usage[i] + QLatin1Char('\n');
    out += QLatin1Char('\n') + page.description + QLatin1Char('\n');
    for (const ManualSection& section : page.sections) {
        out += QLatin1Char('\n') + section.title.toLower() + QStringLiteral(":\n");
        for (const QString& paragraph : section.paragraphs) out += indented(paragraph, 2) + QLatin1Char('\n');
        for (const ManualEntry& entry : section.entries) {
            out += QStringLiteral("  ") + entry.term + QLatin1Char('\n');
            out += indented(entry.text, 6) + QLatin1Char('\n');
        }
    }
    return out;
}

QString manual_roff(const ManualPage& page, const QString& version, const QString& date) {
    QString out;
    // Upper-casing comes before escaping, because it would turn the escape \e into \E. The date
    // goes in unescaped.
    out += QStringLiteral(".TH \"%1\" 1 \"%2\" \"%3 %4\" \"User Commands\"\n")
               .arg(roff_escape(page.name.toUpper()), date, roff_escape(page.name), roff_escape(version));
    out += QStringLiteral(".SH NAME\n%1 \\- %2\n").arg(roff_escape(page.name), roff_escape(page.summary));
    out += QStringLiteral(".SH SYNOPSIS\n");
    // The .br ends each synopsis line; without it roff would fill them into one paragraph.
    for (const QString& line : page.usage)
        out += QStringLiteral(".B %1\n%2\n.br\n").arg(roff_escape(page.name), roff_escape(line));
    out += QStringLiteral(".SH DESCRIPTION\n%1\n").arg(roff_escape(page.description));
    for (const ManualSection& section : page.sections) {
        out += QStringLiteral(".SH %1\n").arg(roff_escape(section.title.toUpper()));
        for (const QString& paragraph : section.paragraphs) out += QStringLiteral(".PP\n%1\n").arg(roff_escape(paragraph));
        // .TP takes the next line, the bold term, as its tag and indents the text after it.
        for (const ManualEntry& entry : section.entries)
            out += QStringLiteral(".TP\n.B %1\n%2\n").arg(roff_escape(entry.term), roff_escape(entry.text));
    }
    return out;
}

}  // namespace bc
