#pragma once
// A program's manual, written once: `--help` prints it as plain text and the
// build turns the same record into the manual page (roff), so the two never
// drift apart.
#include <vector>

#include <QString>
#include <QStringList>

namespace bc {

struct ManualEntry {
    QString term;  // an option, command or file name as typed: "--threads N"
    QString text;  // what it means, one paragraph
};

struct ManualSection {
    QString title;                     // "EXIT STATUS"
    QStringList paragraphs;            // plain paragraphs before the entries
    std::vector<ManualEntry> entries;  // tagged paragraphs
};

struct ManualPage {
    QString name;         // "brindlecast-batch"
    QString summary;      // one line: what the program is
    QStringList usage;    // synopsis lines without the program's name
    QString description;  // one paragraph
    std::vector<ManualSection> sections;
};

// The text `--help` prints: "usage: NAME ..." lines, the description, then
// every section with its entries indented.
QString manual_help_text(const ManualPage& page);
// The manual page in man(7) roff, section 1, dated by `date` ("2026-12-20")
// and versioned by `version`.
QString manual_roff(const ManualPage& page, const QString& version, const QString& date);

}  // namespace bc
