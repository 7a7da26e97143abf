/*
 * Builds name stems from free text by dropping characters outside a short allowed set and putting
 * a padded position in front.
 */
#include "core/crop_export.h"

namespace bc {

QString _safe(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    // By code point, so letters outside the Basic Multilingual Plane count
    // as letters too.
    for (const char32_t c : text.toUcs4()) {
        const bool keep = QChar::isLetter(c) || QChar::isDigit(c) || c == U'-' || c == U'_' || c == U'.' ||
                          c == U' ' || c == U'(' || c == U')';
        if (keep) kept.append(QString::fromUcs4(&c, 1));
    }
    // Trimmed before the checks below, so " .. " also counts as only dots.
    kept = kept.trimmed();
    bool only_dots = true;
    for (const QChar c : kept) only_dots = only_dots && c == QLatin1Char('.');
    if (kept.isEmpty() || only_dots) return QStringLiteral("untitled");
    return kept;
}

QString crop_stem(int position, const QString& printed_name) {
    // Position 7 with "Ann/Lee" gives "007_AnnLee"; position 1000 keeps its four digits.
    return QString("%1_%2").arg(position, 3, 10, QLatin1Char('0')).arg(_safe(printed_name));
}

}  // namespace bc
