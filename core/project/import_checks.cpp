/*
 * Looks over a project before it is built and returns its findings as text, changing nothing. One
 * path walks the selected classes and their included portraits and adds a line for each problem.
 * The other gathers the job's folders as resolved roots, resolves each background and logo path
 * the same way and compares them part by part. Both sides of that comparison must be resolved, or
 * a link would make an inside file look outside.
 */
#include "core/project/import_checks.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "core/project/output_names.h"
#include "core/project/project.h"
#include "core/project/project_internal.h"

namespace bc {

namespace {

QString file_name_of(const QString& path) { return QFileInfo(path).fileName(); }

// The file name without its last extension.
QString stem_of(const QString& path) { return QFileInfo(path).completeBaseName(); }

// Only the user's own home is expanded: "~/a" becomes the home folder plus "/a", while "~name/a"
// is returned unchanged.
QString expand_home(const QString& path) {
    if (path == QLatin1String("~")) return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")) || path.startsWith(QLatin1String("~\\")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// Empty parts are skipped, so "/a//b/" gives "a" and "b". The leading slash is lost too, which
// is_under has to make up for.
QStringList components(const QString& path) {
    return QDir::fromNativeSeparators(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

Qt::CaseSensitivity path_case() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

// root is path itself or one of its ancestors, compared part by part.
bool is_under(const QString& path, const QString& root) {
    const QStringList p = components(path);
    const QStringList r = components(root);
    // Two different drives or a root that is longer can never hold the path.
    if (r.size() > p.size()) return false;
    // Without this test "/a/b" and "a/b" would count as the same path, since both split into "a"
    // and "b".
    if (QDir::fromNativeSeparators(root).startsWith(QLatin1Char('/')) !=
        QDir::fromNativeSeparators(path).startsWith(QLatin1Char('/')))
        return false;
    // Whole parts are compared, so "/data/School2/x" is not under "/data/School", as a plain
    // prefix test would say. The root "/" has no parts and therefore holds every path that starts
    // with a slash.
    for (qsizetype i = 0; i < r.size(); ++i)
        if (r[i].compare(p[i], path_case()) != 0) return false;
    return true;
}

void add_issue(QStringList& out, const QString& cls, const QString& text) {
    out.append(cls + QStringLiteral(": ") + text);
}

}  // namespace

bool camera_filename(const QString& stem) {
    // A further digit must follow the prefix. "P1010023" matches, but "P101" does not, because the
    // prefix already takes its three digits. The end is left open, so "IMG_0038-2" matches as
    // well.
    static const QRegularExpression prefixed(
        QStringLiteral("^(?:img_|img|dscn|dscf|dsc|pict|_dsc|p\\d{3,})\\W*\\d"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Unicode properties let digits of other scripts count. "2024" matches and "12" is too short.
    static const QRegularExpression digits(QStringLiteral("^\\d{3,}$"), QRegularExpression::UseUnicodePropertiesOption);
    const QString s = stem.trimmed();
    if (s.isEmpty()) return false;
    return prefixed.match(s).hasMatch() || digits.match(s).hasMatch();
}

// Staff and players have separate caption switches. With the switch off the camera name is not
// printed, so it is no issue.
bool _names_will_print(const Project& project, const CropItem& item) {
    const LabelSettings& labels = project.settings.layout.labels;
    return item.is_staff() ? labels.staff_enabled : labels.enabled;
}

QStringList collect_import_issues(const Project& project) {
    QStringList out;
    // Holds one name per project class, unselected ones included, so it must be indexed by the
    // class's place in the project and not by a count of selected classes.
    const QStringList output_names = class_output_names(project);
    for (std::size_t c = 0; c < project.classes.size(); ++c) {
        const ClassJob& job = project.classes[c];
        if (!job.selected) continue;
        if (job.items.empty()) {
            add_issue(out, job.name, QStringLiteral("empty class"));
            continue;
        }
        const QString& output_name = output_names[qsizetype(c)];
        // A name that differs from its plain safe form was changed to keep it apart from another
        // class.
        if (output_name != _safe(job.name))
            add_issue(out, job.name,
                      QStringLiteral("another class has the same name; its crops and composites are saved as "
                                     "\u201c") +
                          output_name + QStringLiteral("\u201d (folder ") + QDir::toNativeSeparators(job.folder) +
                          QStringLiteral(")"));
        const RefList<const CropItem> included = job.included_items();
        // No early exit is needed here, because the loop below does nothing for an empty list.
        if (included.empty()) add_issue(out, job.name, QStringLiteral("every portrait is left out"));
        for (const CropItem& item : included) {
            const QString file = file_name_of(item.path);
            // Tested before needs_attention so that a file without a width after analysis is
            // reported as unreadable and not also as faceless.
            if (item.analysed && item.img_w <= 0)
                add_issue(out, job.name, QStringLiteral("unreadable file ") + file);
            else if (item.needs_attention())
                add_issue(out, job.name, QStringLiteral("no face in ") + file);
            // Independent of the test above, so one portrait can add two lines. An override of
            // white space only counts as no name.
            if (camera_filename(stem_of(item.path)) && item.name_override.trimmed().isEmpty() &&
                _names_will_print(project, item))
                add_issue(out, job.name,
                          QStringLiteral("camera filename ") + file + QStringLiteral(" has no roster name"));
        }
    }
    return out;
}

// Gives the path in the form used for comparing. canonicalFilePath is empty for a path that does
// not exist, such as an output folder not made yet, so the existing ancestors are resolved
// instead. If "/data/s" links to "/mnt/s" and "out" does not exist, "/data/s/out/new" becomes
// "/mnt/s/out/new".
QString _resolved_path(const QString& path) {
    const QString expanded = expand_home(path.trimmed());
    if (expanded.isEmpty()) return QString();
    const QString absolute = QDir::cleanPath(QFileInfo(expanded).absoluteFilePath());
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
    // Resolve links in the part that exists and keep the rest as written.
    QString head = absolute;
    QStringList tail;
    while (true) {
        const QFileInfo info(head);
        const QString parent = info.path();
        // At the top of the file system the parent equals the path itself. Stopping here keeps the
        // loop from running forever.
        if (parent == head || parent.isEmpty()) return absolute;
        // Prepended because the walk goes from the last part upwards.
        tail.prepend(info.fileName());
        head = parent;
        const QString resolved = QFileInfo(head).canonicalFilePath();
        if (!resolved.isEmpty()) return QDir::cleanPath(resolved + QLatin1Char('/') + tail.join(QLatin1Char('/')));
    }
}

QStringList job_roots(const Project& project) {
    QStringList candidates;
    if (project.source) candidates.append(*project.source);
    candidates.append(project.settings.output.folder);
    candidates.append(project.settings.last_source);
    QStringList roots;
    for (const QString& candidate : candidates) {
        if (candidate.trimmed().isEmpty()) continue;
        QString root = _resolved_path(candidate);
        const QFileInfo info(root);
        // "/jobs/team.json" stands for "/jobs". An existing folder called "Grade.3" stays whole,
        // because isDir is tested first.
        if (!info.isDir() && !info.suffix().isEmpty()) root = info.path();
        if (!roots.contains(root, path_case())) roots.append(root);
    }
    return roots;
}

// Only the path is resolved here. The roots must come in already resolved, as job_roots returns
// them.
bool is_outside_roots(const QString& path, const QStringList& roots) {
    if (path.trimmed().isEmpty() || roots.isEmpty()) return false;
    const QString resolved = _resolved_path(path);
    for (const QString& root : roots)
        if (is_under(resolved, root)) return false;
    return true;
}

QStringList external_asset_warnings(const Project& project) {
    const QStringList roots = job_roots(project);
    if (roots.isEmpty()) return {};

    struct Asset {
        QString label;
        QString path;
    };
    std::vector<Asset> assets;
    const LayoutSettings& ls = project.settings.layout;
    if (!ls.background.trimmed().isEmpty()) assets.push_back({QStringLiteral("Background"), ls.background});
    if (ls.logo.enabled && !ls.logo.path.trimmed().isEmpty()) assets.push_back({QStringLiteral("Logo"), ls.logo.path});
    for (const ClassJob& job : project.classes)
        if (!job.background.trimmed().isEmpty())
            assets.push_back({QStringLiteral("Background (%1)").arg(job.name), job.background});

    QStringList out;
    QStringList warned;
    for (const Asset& asset : assets) {
        if (!is_outside_roots(asset.path, roots)) continue;
        const QString resolved = _resolved_path(asset.path);
        // Compared in resolved form, so two spellings of one file, or a link to it, give a single
        // warning. The first entry wins: the shared background comes before the logo, and both
        // before the class backgrounds.
        if (warned.contains(resolved, path_case())) continue;
        warned.append(resolved);
        out.append(asset.label + QStringLiteral(" is outside the school/output folders:\n") + asset.path);
    }
    return out;
}

// An empty list still gives the surrounding text, so test for notes before showing it.
QString format_external_warning_dialog(const QStringList& notes) {
    return QStringLiteral(
               "This job points at a background or logo outside the school folder and the output folder "
               "you chose.\n\n") +
           notes.join(QStringLiteral("\n\n")) +
           QStringLiteral(
               "\n\nThat is fine when you meant to use a shared template file. Continue only if you trust "
               "this project.");
}

}  // namespace bc
