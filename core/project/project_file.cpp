/*
 * Turns a Project into the bytes of its job file and back. Saving builds a JSON object from the
 * project, dumps it to text and hands that to an atomic write. Loading runs the other way: bounded
 * read, JSON parse, then apply_project_dict, which checks the object, gathers new records and
 * moves them into the project. Paths take the platform's separators on the way out and Qt's
 * forward slashes on the way in. Failures leave as exceptions, while missing files and folders
 * become warnings beside a usable project.
 */
#include "core/project/project_file.h"

#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/base/user_folder.h"
#include "core/project/import_checks.h"
#include "core/project/scanner.h"

namespace bc {

// ---------------------------------------------------------------------------
// Reading job files

std::optional<QByteArray> read_job_file(const QString& path, QString* error) {
    // Every refusal goes through here, so error may be null and is written only on failure.
    auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        if (error) *error = why;
        return std::nullopt;
    };
    const QFileInfo info(path);
    if (info.isDir()) return fail(QStringLiteral("%1 is a folder, not a file.").arg(QDir::toNativeSeparators(path)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    const auto too_large = [&] {
        return fail(QStringLiteral("The file is larger than %1 MB, too large for a job file.")
                        .arg(MAX_JOB_FILE_BYTES / (1024 * 1024)));
    };
    if (file.size() > MAX_JOB_FILE_BYTES) return too_large();
    // Read in pieces up to the limit: a pipe or a device tells no size and
    // may never end.
    QByteArray bytes;
    // The size was checked just above, so this never reserves more than the limit; where the size
    // is reported as 0 the buffer simply grows.
    bytes.reserve(qsizetype(file.size()));
    constexpr qint64 PIECE = 1 << 20;
    for (;;) {
        const QByteArray piece = file.read(PIECE);
        // Must come before the empty test: a failed read also returns an empty piece, and would
        // otherwise pass for the end of the file and yield a truncated job.
        if (file.error() != QFileDevice::NoError) return fail(file.errorString());
        if (piece.isEmpty()) break;
        bytes += piece;
        // Tested after each piece, so the buffer overshoots the limit by at most one piece of 1
        // MiB. A file of exactly 268435456 bytes is still accepted.
        if (bytes.size() > MAX_JOB_FILE_BYTES) return too_large();
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// Reading rules

namespace {

QString native(const QString& path) { return QDir::toNativeSeparators(path); }
QString from_native(const QString& path) { return QDir::fromNativeSeparators(path); }

bool exists_on_disk(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

}  // namespace

// ---------------------------------------------------------------------------
// Writing

ordered_json project_to_dict(const Project& project) {
    ordered_json out = ordered_json::object();
    out["format"] = PROJECT_FORMAT.toStdString();
    out["version"] = PROJECT_VERSION;
    // A project without a source is written with an empty string, which apply_project_dict turns
    // back into no source.
    out["source"] = native(project.source.value_or(QString())).toStdString();
    out["settings"] = to_json(project.settings);
    ordered_json classes = ordered_json::array();
    for (const ClassJob& job : project.classes) {
        ordered_json j = to_json(job);
        j["folder"] = native(job.folder).toStdString();
        // Relies on to_json writing one entry per portrait in the order of job.items, since
        // entries are matched by index. The reference is taken after "folder" is set, because
        // adding a key to an ordered_json object can move its values.
        ordered_json& items = j["items"];
        std::size_t i = 0;
        for (const CropItem& item : job.items) {
            ordered_json& it = items[i++];
            it["path"] = native(item.path).toStdString();
            it["role"] = (item.is_staff() ? ROLE_STAFF : ROLE_LEARNER).toStdString();
        }
        classes.push_back(std::move(j));
    }
    out["classes"] = std::move(classes);
    return out;
}

QString project_file_path(const QString& path) {
    if (path.endsWith(PROJECT_EXTENSION, Qt::CaseInsensitive)) return path;
    return path + PROJECT_EXTENSION;
}

QByteArray project_file_bytes(const Project& project) { return dump_json_file_text(project_to_dict(project)); }

QString save_project(const Project& project, const QString& path) {
    const QString target = project_file_path(path);
    QString why;
    if (!write_file_atomically(target, project_file_bytes(project), &why))
        throw ProjectIOError(QStringLiteral("Could not write project file:\n%1").arg(why));
    return target;
}

// ---------------------------------------------------------------------------
// Reading

QStringList apply_project_dict(Project& project, const ordered_json& object) {
    if (!object.is_object()) throw NotAProjectFile(QStringLiteral("Project file is not a JSON object."));
    if (const ordered_json* format = json_member(object, "format"); format && json_truth(*format)) {
        // is_string must be tested first, as get_ref throws on a value of another type.
        if (!(format->is_string() && format->get_ref<const std::string&>() == PROJECT_FORMAT.toStdString()))
            throw NotAProjectFile(QStringLiteral("Unrecognised project format: %1").arg(shown_json_value(*format)));
    }

    // Everything is read into new records first, so a refused file leaves the
    // project as it was.
    const ordered_json* settings_value = json_member(object, "settings");
    // Missing or null settings give fresh defaults. A value of any other non-object type, such as
    // 5, leaves this empty, and the project then keeps the settings it had.
    std::optional<AppSettings> settings;
    if (!settings_value || settings_value->is_null() || settings_value->is_object()) {
        settings.emplace();
        if (settings_value) _apply(*settings, *settings_value);
    }

    QString source;
    if (const ordered_json* s = json_member(object, "source"))
        source = from_native(json_to_text(*s).value_or(QString()));

    StableList<ClassJob> classes;
    qsizetype portraits = 0;
    qsizetype missing = 0;
    const ordered_json* class_values = json_member(object, "classes");
    if (class_values && class_values->is_array()) {
        for (const ordered_json& value : *class_values) {
            if (!value.is_object()) continue;
            if (const ordered_json* items = json_member(value, "items"); items && items->is_array()) {
                // A running total over all classes, taken before _apply builds this class's
                // records. Classes of 200000 and 100001 portraits make 300001 and are refused at
                // the second; exactly 300000 pass.
                portraits += qsizetype(items->size());
                if (portraits > MAX_PROJECT_PORTRAITS)
                    throw ProjectIOError(
                        QStringLiteral("Could not read project file:\nIt lists more than %1 portraits.")
                            .arg(MAX_PROJECT_PORTRAITS));
            }
            ClassJob job;
            job.name = QStringLiteral("Class");
            _apply(job, value);
            apply_reading_rules(job);
            job.folder = from_native(job.folder);
            for (CropItem& item : job.items) {
                item.path = from_native(item.path);
                // The portrait stays in its class; it is only counted for the warning below.
                if (!exists_on_disk(item.path)) ++missing;
            }
            classes.push_back(std::move(job));
        }
    }

    // The format and portrait limit refusals all lie above this point, so the old contents are
    // replaced only once the file has been accepted.
    if (settings) project.settings = std::move(*settings);
    project.source = source.isEmpty() ? std::nullopt : std::optional<QString>(source);
    project.classes = std::move(classes);

    QStringList warnings;
    if (project.source && !QFileInfo::exists(*project.source))
        warnings << QStringLiteral("Source folder is missing: %1").arg(native(*project.source));
    if (missing == 1)
        warnings << QStringLiteral("1 portrait file is missing on disk.");
    else if (missing > 1)
        warnings << QStringLiteral("%1 portrait files are missing on disk.").arg(missing);
    // Has to follow the move of the settings, which would overwrite it. Without a source,
    // last_source stays as the settings have it.
    if (project.source && *project.source != project.settings.last_source)
        project.settings.last_source = *project.source;
    warnings << external_asset_warnings(project);
    return warnings;
}

LoadedProject load_project_bytes(const QByteArray& bytes) {
    QString why;
    std::optional<ordered_json> parsed = parse_json(bytes, &why);
    if (!parsed) throw NotAProjectFile(QStringLiteral("Could not read project file:\n%1").arg(why));
    LoadedProject loaded;
    loaded.warnings = apply_project_dict(loaded.project, *parsed);
    return loaded;
}

// NotAProjectFile derives from ProjectIOError, so a caller that tells the two apart must catch it
// first.
LoadedProject load_project(const QString& path) {
    QString why;
    const std::optional<QByteArray> bytes = read_job_file(path, &why);
    if (!bytes) throw ProjectIOError(QStringLiteral("Could not read project file:\n%1").arg(why));
    return load_project_bytes(*bytes);
}

}  // namespace bc
