#include "core/project/output_names.h"

#include <algorithm>
#include <vector>

#include <QCryptographicHash>
#include <QDir>
#include <QHash>

#include "core/project/project.h"

namespace bc {

QString _safe(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    // Composed first: a name as macOS writes it (a letter followed by a
    // combining accent) would otherwise lose the accent, and "3A" with a
    // combining diaeresis would become "3A".
    const QString composed = text.normalized(QString::NormalizationForm_C);
    // By code point, so letters outside the Basic Multilingual Plane count
    // as letters too.
    for (const char32_t c : composed.toUcs4()) {
        const bool keep = QChar::isLetter(c) || QChar::isDigit(c) || c == U'-' || c == U'_' || c == U'.' || c == U' ' ||
                          c == U'(' || c == U')';
        if (keep) kept.append(QString::fromUcs4(&c, 1));
    }
    kept = kept.trimmed();
    bool only_dots = true;
    for (const QChar c : kept) only_dots = only_dots && c == QLatin1Char('.');
    if (kept.isEmpty() || only_dots) return QStringLiteral("untitled");
    return kept;
}

namespace {

// The folders above the class folder (the parts that do not make up its
// name), below the source when the class lies in it.
QStringList context_parts(const ClassJob& job, const std::optional<QString>& source) {
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(job.folder));
    QString rel = folder;
    if (source && !source->isEmpty()) {
        QString root = QDir::cleanPath(QDir::fromNativeSeparators(*source));
        if (!root.endsWith('/')) root += '/';
        if (folder.startsWith(root)) rel = folder.mid(root.size());
    }
    QStringList parts = rel.split('/', Qt::SkipEmptyParts);
    // Without the parts the scanner made the name of: the last two, or the
    // class folder alone.
    const qsizetype n = parts.size();
    const bool two = n >= 2 && parts[n - 2] + ' ' + parts[n - 1] == job.name;
    return parts.mid(0, std::max<qsizetype>(0, n - (two ? 2 : 1)));
}

// Six hexadecimal characters from the class folder and name.
QString class_code(const ClassJob& job) {
    const QByteArray key = (QDir::cleanPath(QDir::fromNativeSeparators(job.folder)) + "|" + job.name).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()).left(6);
}

QString folded(const QString& name) { return name.toCaseFolded(); }

}  // namespace

QStringList class_output_names(const Project& project) {
    const qsizetype n = qsizetype(project.classes.size());
    QStringList base, out;
    QHash<QString, QList<qsizetype>> groups;
    for (qsizetype i = 0; i < n; ++i) {
        base << _safe(project.classes[std::size_t(i)].name);
        out << base.last();
        groups[folded(base.last())].append(i);
    }
    QList<qsizetype> renamed;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const QList<qsizetype>& members = it.value();
        if (members.size() < 2) continue;
        // What the members' folders add, without the folders they all share.
        std::vector<QStringList> parts;
        for (const qsizetype i : members)
            parts.push_back(context_parts(project.classes[std::size_t(i)], project.source));
        qsizetype shared = 0;
        for (;; ++shared) {
            bool same = true;
            for (const QStringList& p : parts)
                same = same && shared < p.size() && p[shared] == parts.front().value(shared, QString());
            if (!same) break;
        }
        for (std::size_t m = 0; m < parts.size(); ++m) {
            const qsizetype i = members[qsizetype(m)];
            const QString context = parts[m].mid(shared).join(' ');
            const QString safe_context = context.isEmpty() ? QString() : _safe(context);
            out[i] = base[i] + " (" +
                     (safe_context.isEmpty() ? class_code(project.classes[std::size_t(i)]) : safe_context) + ")";
            renamed << i;
        }
    }
    // A renamed class that still meets another name (the same folders above
    // it, or a class really named so) is told apart by its code, and as a
    // last resort (the same folder listed twice) by its place in the project.
    for (int round = 0; round < 2; ++round) {
        QHash<QString, int> seen;
        for (const QString& name : out) ++seen[folded(name)];
        for (const qsizetype i : renamed) {
            if (seen[folded(out[i])] < 2) continue;
            const QString code = class_code(project.classes[std::size_t(i)]);
            out[i] = base[i] + " (" + (round == 0 ? code : code + "-" + QString::number(i + 1)) + ")";
        }
    }
    return out;
}

QString class_output_name(const Project& project, const ClassJob& job) {
    for (std::size_t i = 0; i < project.classes.size(); ++i)
        if (&project.classes[i] == &job) return class_output_names(project)[qsizetype(i)];
    return _safe(job.name);
}

QString class_label(const QString& class_name, const QString& output_name) {
    if (output_name.isEmpty() || output_name == _safe(class_name)) return class_name;
    return QString("%1 [saved as \u201c%2\u201d]").arg(class_name, output_name);
}

}  // namespace bc
