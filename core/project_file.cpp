/*
 * Saves a project as JSON and reads it back. Saving builds the document from the records and
 * replaces the target file atomically. Loading runs in three stages: a size-limited read of the
 * file, a parse into a document under a memory and depth budget, and the transfer into a Project,
 * which is changed once the whole document has been accepted. The first two stages report failure
 * as an empty optional plus a text; the load and save functions turn that into ProjectIOError,
 * while findings such as absent portrait files come back as warnings.
 */
#include "core/project_file.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/import_checks.h"
#include "core/scanner.h"
#include "core/user_folder.h"

namespace bc {

// ---------------------------------------------------------------------------
// JSON reading

namespace {

QString without_code(const char* what) {
    // nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
    const QString text = QString::fromUtf8(what);
    if (text.startsWith(u'[')) {
        const qsizetype end = text.indexOf(QLatin1String("] "));
        if (end >= 0) return text.mid(end + 2);
    }
    return text;
}

// Builds the document from the parser's events. nlohmann's own builder
// inserts every key of an ordered object with a search through the keys
// before it, which makes one object of n keys cost n² / 2 comparisons; here
// small objects are searched (they are the rule) and large ones get an index.
class DocumentBuilder {
public:
    using string_t = ordered_json::string_t;
    using number_integer_t = ordered_json::number_integer_t;
    using number_unsigned_t = ordered_json::number_unsigned_t;
    using number_float_t = ordered_json::number_float_t;
    using binary_t = ordered_json::binary_t;
    using object_t = ordered_json::object_t;
    using array_t = ordered_json::array_t;

    // Complete only when the parse succeeded; after a failure it can hold a half-built tree, so
    // parse_job_json moves it out on success alone.
    ordered_json root;
    QString error;

    // The parser reads the bool from each event as "go on"; false ends the parse at once, which is
    // how a crossed limit stops the reading early.
    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(number_integer_t v) { return add(v); }
    bool number_unsigned(number_unsigned_t v) { return add(v); }
    bool number_float(number_float_t v, const string_t&) { return add(v); }
    // The text is charged before it is moved, since its size is gone afterwards.
    bool string(string_t& v) { return charge(text_cost(v)) && add(std::move(v)); }
    // JSON text has no binary values; the parser's event interface still demands this handler.
    bool binary(binary_t&) { return fail(QStringLiteral("The data could not be read.")); }

    bool start_object(std::size_t) { return open(ordered_json::object()); }
    // Settles where the next value goes and stores that position in the open frame; place() fills
    // it when the value's own event arrives.
    bool key(string_t& k) {
        // Charged before the search, so a repeated key uses up budget too although the object does
        // not grow.
        if (!charge(MEMBER_COST + text_cost(k))) return false;
        Frame& f = frames_.back();
        // The object's own list of pairs, passing by its key search.
        object_t::Container& object = f.value->get_ref<object_t&>();
        // A repeated key keeps its place and takes the new value, as the
        // library's own reader does.
        std::size_t slot = object.size();
        // try_emplace searches and inserts in one step: a new key is mapped to object.size(), the
        // position it is about to take, and a known key gives back its old position.
        if (f.index) {
            if (!charge(INDEX_COST + text_cost(k))) return false;
            const auto [it, inserted] = f.index->try_emplace(k, object.size());
            slot = it->second;
        } else {
            for (std::size_t i = 0; i < object.size(); ++i)
                if (object[i].first == k) {
                    slot = i;
                    break;
                }
            // The index is built when a new key would be the 32nd. With 31 pairs present, they are
            // entered as 0 to 30 and the new key as 31; later keys then go through the branch
            // above.
            if (slot == object.size() && object.size() + 1 >= INDEX_FROM) {
                if (!charge(INDEX_FROM * (INDEX_COST + MEMBER_COST))) return false;
                f.index = std::make_unique<std::unordered_map<string_t, std::size_t>>();
                f.index->reserve(object.size() * 2 + 2);
                for (std::size_t i = 0; i < object.size(); ++i) f.index->emplace(object[i].first, i);
                // Copies the key into the index, which has to happen before the append below moves
                // its text away.
                f.index->emplace(k, object.size());
            }
        }
        // The null is a placeholder that keeps the pair's position until its value comes in.
        if (slot == object.size()) object.emplace_back(std::move(k), nullptr);
        f.slot = slot;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(ordered_json::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        return fail(without_code(e.what()));
    }

private:
    static constexpr std::size_t INDEX_FROM = 32;
    // What the document costs in memory, roughly, with the spare room of
    // growing lists: a value in a list, an object member, a list or object of
    // its own, an entry of a key index, and the heap part of a text.
    static constexpr std::size_t VALUE_COST = 2 * sizeof(ordered_json);
    static constexpr std::size_t MEMBER_COST = 3 * sizeof(object_t::value_type) / 2;
    static constexpr std::size_t CONTAINER_COST = 48;
    static constexpr std::size_t INDEX_COST = 64;
    // Texts under 16 bytes are taken to fit inside the string object and cost nothing extra; one
    // of 20 bytes counts as 37.
    static std::size_t text_cost(const string_t& text) { return text.size() < 16 ? 0 : text.size() + 17; }

    // Adds to a running total that is not lowered again, even when a repeated key replaces an
    // earlier value. Callers charge before they store, so the limit is noticed before the tree
    // grows further. A total exactly at the limit still passes.
    bool charge(std::size_t bytes) {
        used_ += bytes;
        if (used_ <= MAX_JOB_DOCUMENT_BYTES) return true;
        return fail(QStringLiteral("It holds more data than a job can (over %1 MB in memory).")
                        .arg(MAX_JOB_DOCUMENT_BYTES / (1024 * 1024)));
    }

    // One open list or object. The unique_ptr makes frames move-only, and it stays null until an
    // object is large enough for an index.
    struct Frame {
        // Points into the parent's storage. This holds because a container grows only while it is
        // the innermost open one: the parent's list cannot reallocate until this frame is closed.
        ordered_json* value = nullptr;
        std::size_t slot = 0;  // object: where the value of the last key goes
        std::unique_ptr<std::unordered_map<string_t, std::size_t>> index;
    };

    // Keeps the first reason, so a follow-up failure cannot hide the cause.
    bool fail(const QString& why) {
        if (error.isEmpty()) error = why;
        return false;
    }

    // The place the next value goes: the root, the end of the open array, or
    // the slot of the last key of the open object.
    ordered_json* place(ordered_json&& value) {
        if (frames_.empty()) {
            root = std::move(value);
            return &root;
        }
        Frame& f = frames_.back();
        if (f.value->is_array()) {
            array_t& array = f.value->get_ref<array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        // Relies on key() having run just before, which set f.slot to an existing pair; JSON
        // grammar puts a key ahead of each object value.
        object_t::Container& pairs = f.value->get_ref<object_t&>();
        ordered_json& slot = pairs[f.slot].second;
        slot = std::move(value);
        return &slot;
    }

    bool add(ordered_json&& value) {
        if (!charge(VALUE_COST)) return false;
        place(std::move(value));
        return true;
    }

    bool open(ordered_json&& container) {
        // Tested before the push, so exactly JSON_MAX_DEPTH containers may be open at once and the
        // next one is refused.
        if (frames_.size() >= static_cast<std::size_t>(JSON_MAX_DEPTH))
            return fail(QStringLiteral("The data is nested deeper than %1 levels.").arg(JSON_MAX_DEPTH));
        if (!charge(VALUE_COST + CONTAINER_COST)) return false;
        Frame f;
        // The container must be placed while its parent is still the last frame. Pushing the new
        // frame first would make place() look for the parent in the container itself.
        f.value = place(std::move(container));
        frames_.push_back(std::move(f));
        return true;
    }

    // The value already sits in its parent, so only the frame and its key index are dropped. The
    // parser sends matching start and end events, which keeps frames_ from being empty here.
    bool close() {
        frames_.pop_back();
        return true;
    }

    std::vector<Frame> frames_;
    std::size_t used_ = 0;
};

}  // namespace

std::optional<ordered_json> parse_job_json(const QByteArray& bytes, QString* error) {
    DocumentBuilder builder;
    bool ok = false;
    try {
        // The last two arguments make the parser strict, so text after the document's end is an
        // error, and make comments a syntax error instead of skipping them.
        ok = ordered_json::sax_parse(bytes.constBegin(), bytes.constEnd(), &builder,
                                     ordered_json::input_format_t::json, true, false);
    } catch (const std::bad_alloc&) {
        // When an exception arrives, ok has not been assigned and is still false, so both handlers
        // lead into the failure branch below.
        builder.error = QStringLiteral("There is not enough memory to read the data.");
    } catch (const std::exception& e) {
        builder.error = without_code(e.what());
    }
    if (!ok) {
        if (error)
            *error = builder.error.isEmpty() ? QStringLiteral("The data could not be read.") : builder.error;
        return std::nullopt;
    }
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // tree would be copied.
    return std::move(builder.root);
}

// Returns the whole content or nothing; a partly read file is not handed on. error may be null.
std::optional<QByteArray> read_job_file(const QString& path, QString* error) {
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
    // Refuses a file of known size before any memory is reserved for it. The loop repeats the test
    // for sources whose size is unknown or grows meanwhile.
    if (file.size() > MAX_JOB_FILE_BYTES) return too_large();
    // Read in pieces up to the limit: a pipe or a device tells no size and
    // may never end.
    QByteArray bytes;
    bytes.reserve(qsizetype(file.size()));
    constexpr qint64 PIECE = 1 << 20;
    for (;;) {
        const QByteArray piece = file.read(PIECE);
        // read() returns an empty array on failure as well as at the end. Testing for empty first
        // would pass off a broken read as a complete file.
        if (file.error() != QFileDevice::NoError) return fail(file.errorString());
        if (piece.isEmpty()) break;
        bytes += piece;
        if (bytes.size() > MAX_JOB_FILE_BYTES) return too_large();
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// Reading rules

namespace {

// The value of key in object, or nullptr when absent.
const ordered_json* member(const ordered_json& object, const char* key) {
    // find() on a value that is not an object gives end(), so such a value simply has no members.
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A value shown in a message: text as it is, anything else as JSON, cut short.
QString shown_value(const ordered_json& value) {
    // The replace handler below swaps broken UTF-8 for a substitute character; the default one
    // would throw while an error message is being put together.
    QString text;
    if (const auto t = json_to_text(value)) text = *t;
    else text = QString::fromStdString(value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    if (text.size() > 200) text = text.left(200) + QStringLiteral("…");
    return text;
}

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
    // A project without a source is written as empty text, which apply_project_dict turns back
    // into no source.
    out["source"] = native(project.source.value_or(QString())).toStdString();
    out["settings"] = to_json(project.settings);
    ordered_json classes = ordered_json::array();
    for (const ClassJob& job : project.classes) {
        ordered_json j = to_json(job);
        j["folder"] = native(job.folder).toStdString();
        // Taken after "folder" is set, because adding a key to j can move its members and leave
        // this reference dangling. The loop pairs entries by position, so to_json must write one
        // entry per item in the same order.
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

// Returns the path really written, which differs from the given one when the suffix was replaced
// or added. The comparison ignores case, so a capitalised project extension is left alone.
QString save_project(const Project& project, const QString& path) {
    QString target = path;
    const QString suffix = file_suffix(target);
    if (suffix.toLower() != PROJECT_EXTENSION) {
        if (!suffix.isEmpty()) target.chop(suffix.size());
        target += PROJECT_EXTENSION;
    }
    QString why;
    if (!write_file_atomically(target, dump_json_file_text(project_to_dict(project)), &why))
        throw ProjectIOError(QStringLiteral("Could not write project file:\n%1").arg(why));
    return target;
}

// ---------------------------------------------------------------------------
// Reading

QStringList apply_project_dict(Project& project, const ordered_json& object) {
    if (!object.is_object()) throw ProjectIOError(QStringLiteral("Project file is not a JSON object."));
    // A missing or falsy format, such as null or empty text, is accepted; anything else must be
    // exactly the expected string.
    if (const ordered_json* format = member(object, "format"); format && json_truth(*format)) {
        if (!(format->is_string() && format->get_ref<const std::string&>() == PROJECT_FORMAT.toStdString()))
            throw ProjectIOError(QStringLiteral("Unrecognised project format: %1").arg(shown_value(*format)));
    }

    // Everything is read into new records first, so a refused file leaves the
    // project as it was.
    const ordered_json* settings_value = member(object, "settings");
    // Stays empty when "settings" has a wrong type, such as a number, and the project then keeps
    // its present settings. When the key is absent, defaults replace them.
    std::optional<AppSettings> settings;
    if (!settings_value || settings_value->is_null() || settings_value->is_object()) {
        settings.emplace();
        if (settings_value) _apply(*settings, *settings_value);
    }

    QString source;
    if (const ordered_json* s = member(object, "source"))
        source = from_native(json_to_text(*s).value_or(QString()));

    StableList<ClassJob> classes;
    qsizetype portraits = 0;
    qsizetype missing = 0;
    const ordered_json* class_values = member(object, "classes");
    if (class_values && class_values->is_array()) {
        for (const ordered_json& value : *class_values) {
            if (!value.is_object()) continue;
            if (const ordered_json* items = member(value, "items"); items && items->is_array()) {
                // Counts over all classes together and before this class's items are built, so an
                // oversized list is refused without creating its records.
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
                if (!exists_on_disk(item.path)) ++missing;
            }
            classes.push_back(std::move(job));
        }
    }

    // The refusals thrown by this function itself all lie above; from here on the project is
    // overwritten.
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
    // Has to follow the settings transfer above, which would otherwise overwrite last_source
    // again.
    if (project.source && *project.source != project.settings.last_source)
        project.settings.last_source = *project.source;
    warnings << external_asset_warnings(project);
    return warnings;
}

LoadedProject load_project_bytes(const QByteArray& bytes) {
    QString why;
    std::optional<ordered_json> parsed = parse_job_json(bytes, &why);
    if (!parsed) throw ProjectIOError(QStringLiteral("Could not read project file:\n%1").arg(why));
    // Starts from a fresh Project, so nothing of an earlier one can show through where the file
    // leaves values out.
    LoadedProject loaded;
    loaded.warnings = apply_project_dict(loaded.project, *parsed);
    return loaded;
}

LoadedProject load_project(const QString& path) {
    QString why;
    const std::optional<QByteArray> bytes = read_job_file(path, &why);
    if (!bytes) throw ProjectIOError(QStringLiteral("Could not read project file:\n%1").arg(why));
    return load_project_bytes(*bytes);
}

}  // namespace bc
