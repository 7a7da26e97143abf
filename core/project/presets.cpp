/*
 * Stores crop, layout and output settings as named JSON presets, lists them and applies them to a
 * project. Saving turns a name into a file path and writes one object. Loading goes from file to
 * bytes to parsed JSON to a format check, and only then touches the project. Failures on the way
 * reach the caller as PresetError, whereas listing skips over unreadable content and falls back on
 * the file name.
 */
#include "core/project/presets.h"

#include <algorithm>

#include <QChar>
#include <QDir>
#include <QFileInfo>

#include "core/base/user_folder.h"
#include "core/project/project_file.h"
#include "core/project/scanner.h"

namespace bc {

QString presets_dir() { return larkspan_path(QStringLiteral("presets")); }

QString ensure_presets_dir() {
    const QString dir = presets_dir();
    QDir().mkpath(dir);
    return dir;
}

// Turns a display name into a file stem: "Year 5/A" becomes "Year_5A". Different names can meet in
// one stem, as "Year 5" and "Year_5" do, and then they share a file. Full stops are dropped, so a
// stem cannot begin with one and be hidden from list_presets.
QString _safe_name(const QString& name) {
    QString kept;
    kept.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        const bool keep = QChar::isLetter(c) || QChar::isNumber(c) || c == U'_' || c == U'-' || c == U' ';
        if (keep) kept += QString::fromUcs4(&c, 1);
    }
    // Trimmed before the replacement, otherwise spaces at the ends would turn into underscores.
    kept = kept.trimmed();
    kept.replace(u' ', u'_');
    return kept.isEmpty() ? QStringLiteral("preset") : kept;
}

namespace {

QString trimmed_name(const QString& name) {
    const QString n = name.trimmed();
    return n.isEmpty() ? QStringLiteral("Untitled") : n;
}

// Creates the presets folder as a side effect, so even preset_exists may create it. A blank name
// becomes "Untitled" first; the "preset" fallback is left for names such as "!!!" that lose every
// character.
QString preset_path_for(const QString& name) {
    return ensure_presets_dir() + "/" + _safe_name(trimmed_name(name)) + ".json";
}

// Throws the PresetError a preset object deserves, if any.
void check_preset(const ordered_json& preset) {
    if (!preset.is_object()) throw PresetError(QStringLiteral("Preset file is not a JSON object."));
    // A format that is absent or counts as false is accepted, so the layout block is the one part
    // a preset must have. The version is not looked at.
    if (const ordered_json* format = json_member(preset, "format"); format && json_truth(*format)) {
        const bool known =
            format->is_string() && (format->get_ref<const std::string&>() == PRESET_FORMAT.toStdString() ||
                                    format->get_ref<const std::string&>() == PRESET_LEGACY_FORMAT.toStdString());
        if (!known) throw PresetError(QStringLiteral("Unrecognised preset format: %1").arg(shown_json_value(*format)));
    }
    const ordered_json* layout = json_member(preset, "layout");
    if (!layout || !layout->is_object()) throw PresetError(QStringLiteral("Preset is missing a layout block."));
}

// The display name of a listed file.
QString display_name(const QFileInfo& file) {
    QString name = file.fileName();
    // Relies on list_presets passing only names that end in exactly ".json".
    name.chop(5);  // ".json"
    name.replace(u'_', u' ');
    // The name stored inside the file wins, since the file name has lost characters. If reading or
    // parsing fails, "Year_5A.json" is shown as "Year 5A".
    if (const std::optional<QByteArray> bytes = read_job_file(file.filePath(), nullptr)) {
        if (const std::optional<ordered_json> parsed = parse_json(*bytes); parsed && parsed->is_object()) {
            if (const ordered_json* stored = json_member(*parsed, "name"); stored && json_truth(*stored)) {
                if (const auto text = json_to_text(*stored); text && !text->isEmpty()) name = *text;
            }
        }
    }
    return name;
}

}  // namespace

std::vector<PresetEntry> list_presets() {
    const QDir dir(ensure_presets_dir());
    // Name filters ignore letter case by default, so "A.JSON" can come back too; the exact test
    // below removes it.
    QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::NoSort);
    // Path order: plain character order, with names beginning with "." (our
    // own temporary files among them) left out.
    files.removeIf([](const QString& f) { return f.startsWith(u'.') || !f.endsWith(QLatin1String(".json")); });
    std::sort(files.begin(), files.end());
    std::vector<PresetEntry> out;
    out.reserve(std::size_t(files.size()));
    for (const QString& f : files) {
        const QFileInfo info(dir.filePath(f));
        out.push_back({display_name(info), info.filePath()});
    }
    // Being stable, this leaves presets with the same name in path order, so the list is the same
    // on each call.
    std::stable_sort(out.begin(), out.end(),
                     [](const PresetEntry& a, const PresetEntry& b) { return a.name.toLower() < b.name.toLower(); });
    return out;
}

bool preset_exists(const QString& name) { return QFileInfo(preset_path_for(name)).isFile(); }

QString save_preset(const QString& name, const CropSettings& crop, const LayoutSettings& layout,
                    const OutputSettings& output, const QString& path, bool overwrite) {
    const QString clean = trimmed_name(name);
    QString target;
    if (path.isEmpty()) {
        target = preset_path_for(clean);
    } else {
        // A given path may lie outside the presets folder. Its suffix is swapped for ".json", and
        // the check for an existing file uses the changed path.
        target = path;
        target.chop(file_suffix(path).size());
        target += QStringLiteral(".json");
    }
    if (!overwrite && QFileInfo::exists(target))
        throw PresetError(QStringLiteral("A preset named “%1” already exists.").arg(clean));

    ordered_json preset = ordered_json::object();
    preset["format"] = PRESET_FORMAT.toStdString();
    preset["version"] = PRESET_VERSION;
    preset["name"] = clean.toStdString();
    const ordered_json all_crop = to_json(crop);
    ordered_json crop_block = ordered_json::object();
    // at() throws for a missing key, so each entry of CROP_PRESET_KEYS must be a field that
    // to_json writes for CropSettings.
    for (const QString& key : CROP_PRESET_KEYS) crop_block[key.toStdString()] = all_crop.at(key.toStdString());
    preset["crop"] = std::move(crop_block);
    preset["layout"] = to_json(layout);
    preset["output"] = to_json(output);

    QString why;
    if (!write_file_atomically(target, dump_json_file_text(preset), &why))
        throw PresetError(QStringLiteral("Could not write preset:\n%1").arg(why));
    return target;
}

ordered_json load_preset_bytes(const QByteArray& bytes) {
    QString why;
    std::optional<ordered_json> parsed = parse_json(bytes, &why);
    if (!parsed) throw PresetError(QStringLiteral("Could not read preset:\n%1").arg(why));
    check_preset(*parsed);
    // The move is explicit because returning the optional's content by itself would copy the whole
    // tree.
    return std::move(*parsed);
}

ordered_json load_preset_dict(const QString& path) {
    QString why;
    const std::optional<QByteArray> bytes = read_job_file(path, &why);
    if (!bytes) throw PresetError(QStringLiteral("Could not read preset:\n%1").arg(why));
    return load_preset_bytes(*bytes);
}

QString apply_preset_to_project(Project& project, const ordered_json& preset) {
    // Checked again because the object may not have come through load_preset_bytes. It comes first
    // so that a rejected preset leaves the project untouched.
    check_preset(preset);
    AppSettings& settings = project.settings;

    _apply(settings.layout, *json_member(preset, "layout"));
    QString name;
    if (const ordered_json* stored = json_member(preset, "name")) name = json_to_text(*stored).value_or(QString());
    if (name.isEmpty()) name = QStringLiteral("Preset");

    if (const ordered_json* crop = json_member(preset, "crop"); crop && crop->is_object()) {
        // Crop keys outside the preset list are ignored, so the project keeps its own values for
        // them.
        ordered_json picked = ordered_json::object();
        for (auto it = crop->begin(); it != crop->end(); ++it)
            if (CROP_PRESET_KEYS.contains(QString::fromStdString(it.key()))) picked[it.key()] = it.value();
        _apply(settings.crop, picked);
        // A known aspect name decides the number, even when the preset carried a different one.
        // This must be settled before the crops are recomputed below.
        if (const AspectPreset* aspect = find_aspect_preset(settings.crop.aspect_name))
            settings.crop.aspect = aspect->aspect;
    }

    if (const ordered_json* output = json_member(preset, "output"); output && output->is_object())
        _apply(settings.output, *output);

    // Runs after all settings are in place, because recompute reads them. Titles and column counts
    // set for single classes are cleared, since they would override the new layout.
    for (ClassJob& job : project.classes) {
        job.title_override.clear();
        job.max_columns.reset();
        if (settings.layout.apply_background_to_all) job.background.clear();
        // Crops set by hand stay as they are, and portraits not analysed yet are passed over.
        for (CropItem& item : job.items)
            if (item.analysed && !item.manual) item.recompute(settings);
    }
    return name;
}

// The file is read and checked before the project is changed, so a failed load alters nothing.
QString load_preset_into_project(Project& project, const QString& path) {
    return apply_preset_to_project(project, load_preset_dict(path));
}

}  // namespace bc
