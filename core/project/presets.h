#pragma once
// Run presets: the decisions of one kind of job (framing and crop size, the
// composite layout, what is saved where) under a name, as JSON files in the
// per-user folder "~/.larkspan/presets". Loading one applies it to the whole
// project: the settings change, every class loses its own title and column
// limit, and every automatic crop is re-framed; hand-set frames stay.
//
//   {"format": "larkspan.preset", "version": 2, "name": "...",
//    "crop": {the CROP_PRESET_KEYS of the crop settings},
//    "layout": {the whole layout settings}, "output": {the whole output settings}}
//
// Presets of earlier releases ("larkspan.layout_preset") are read the same
// way; they may have only the layout block. Errors are PresetError, whose
// text is for the operator. Files are replaced in one step, so a failed save
// leaves the previous file whole.
#include <vector>

#include <QString>
#include <QStringList>

#include "core/base/errors.h"
#include "core/base/record_fields.h"
#include "core/project/project.h"
#include "core/project/settings.h"

namespace bc {

inline const QString PRESET_FORMAT = QStringLiteral("larkspan.preset");
inline constexpr int PRESET_VERSION = 2;
inline const QString PRESET_LEGACY_FORMAT = QStringLiteral("larkspan.layout_preset");

// The crop fields a preset carries, in file order. The detector choice, its
// thresholds and the model path are not part of a preset.
inline const QStringList CROP_PRESET_KEYS = {
    QStringLiteral("aspect_name"),  QStringLiteral("aspect"),       QStringLiteral("crop_mode"),
    QStringLiteral("ear_margin"),   QStringLiteral("head_margin"),  QStringLiteral("chin_margin"),
    QStringLiteral("align_eyes"),   QStringLiteral("eye_line_pct"), QStringLiteral("out_height"),
    QStringLiteral("jpeg_quality"),
};

// "<home>/.larkspan/presets" (not created).
QString presets_dir();
// The presets folder, created when missing.
QString ensure_presets_dir();

// The file name stem of a preset: every character that is not a letter, a
// digit, an underscore, a hyphen or a space removed, the ends trimmed, each
// space made "_"; "preset" when nothing is left.
QString _safe_name(const QString& name);

struct PresetEntry {
    QString name;  // display name
    QString path;
    friend bool operator==(const PresetEntry&, const PresetEntry&) = default;
};
// Every ".json" file of the presets folder under its display name (the
// file's "name", or the file name with "_" as spaces), sorted by display
// name in lower case; equal names keep their file order. Files that cannot
// be read are listed under their file name.
std::vector<PresetEntry> list_presets();
// Whether the presets folder holds the file of that name.
bool preset_exists(const QString& name);

// Writes a preset and returns its path. The name is trimmed ("Untitled" when
// empty). Without a path, the file is _safe_name(name) + ".json" in the
// presets folder; a given path gets the extension ".json" in place of its
// own. Throws PresetError when the file exists and overwrite is false
// ("A preset named “{name}” already exists."), or when it cannot be written
// ("Could not write preset:\n{reason}").
QString save_preset(const QString& name, const CropSettings& crop, const LayoutSettings& layout,
                    const OutputSettings& output, const QString& path = QString(), bool overwrite = true);

// The preset object of a file. Throws PresetError: "Could not read
// preset:\n{error}", "Preset file is not a JSON object.", "Unrecognised
// preset format: {format}", "Preset is missing a layout block.".
ordered_json load_preset_dict(const QString& path);
// The same from the bytes of a file.
ordered_json load_preset_bytes(const QByteArray& bytes);

// Applies a preset object to the project and returns the preset's name
// ("Preset" when it has none): layout, crop (CROP_PRESET_KEYS only; the aspect
// follows a known aspect name) and output settings; every class loses its
// custom title and column limit (and its own background when the layout
// applies the run background to all); every analysed automatic crop is
// re-framed. The object is checked first as load_preset_dict checks it; a
// refused preset (PresetError) leaves the project untouched.
QString apply_preset_to_project(Project& project, const ordered_json& preset);
// load_preset_dict, then apply_preset_to_project.
QString load_preset_into_project(Project& project, const QString& path);

}  // namespace bc
