#pragma once
// The runner: the one script Photoshop runs for a build. It carries the whole
// job as data ("var JOB = {...};", the class job records and the run options)
// followed by the fixed composing script compose_class.jsx, which reads JOB,
// builds every composite, saves it and writes the build log.
//
// The runner and the build log live in the private runtime folder
// ~/.larkspan/runtime, never in the operator's output folder.
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "core/base/errors.h"
#include "core/project/settings.h"

namespace bc {

// The runner could not be prepared: the composing script template is missing
// or unreadable, or the runtime folder cannot be created or written. what()
// is the operator's text and carries the file system's reason.
class RunnerScriptError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};

inline const QString RUNNER_FILE_NAME = QStringLiteral("Brindlecast_run.jsx");
inline const QString BUILD_LOG_FILE_NAME = QStringLiteral("Brindlecast_build.log");
inline const QString COMPOSE_TEMPLATE_FILE_NAME = QStringLiteral("compose_class.jsx");

// The run options of the payload, in the order they are written. Defaults are
// those of a fresh OutputSettings; the build flow fills every field.
struct RunnerOptions {
    int jpg_quality = 12;          // Photoshop's JPEG quality, 0 to 12
    bool close_after_save = true;  // close each document once it is saved
    bool ask_background = false;   // let the operator pick the background inside Photoshop
    bool report = true;            // always true from the program
    bool show_alert = false;       // always false from the program
    QString log_path;              // build_log_path(), as a string
};

// The options of a build as the build flow fills them: JPEG quality and
// closing from the output settings, ask_background from the Composite page's
// "Ask me inside Photoshop instead", report true, show_alert false, and the
// build log of the runtime folder (build_log_path(), which creates the folder).
RunnerOptions runner_options_for(const OutputSettings& output, bool ask_background);

// {"jpg_quality", "close_after_save", "ask_background", "report", "show_alert", "log_path"}
nlohmann::ordered_json runner_options_json(const RunnerOptions& options);

// "<home>/.larkspan/runtime", created with any missing parents on every call.
// The path is returned even when it cannot be created; writing into it then
// fails with the reason.
QString runtime_dir();
// runtime_dir() + "/Brindlecast_build.log".
QString build_log_path();
// runtime_dir() + "/Brindlecast_run.jsx".
QString runner_path();

// Whether text (a message) mentions the folder. Paths are compared in one
// form of separators, so a message that names the folder the way Windows
// writes it (C:\Users\...) still matches the folder as Qt writes it
// (C:/Users/...); on Windows letter case does not count either.
bool text_names_folder(const QString& text, const QString& folder);

// Where the composing script template is looked for, in order:
//   1. "compose_class.jsx" in each resource folder (resource_roots(): beside
//      the executable as larkspan/resources, or inside the macOS bundle); the
//      build copies the template there, and an installed program has it there;
//   2. the bridge source folder of this build (a developer tree where the
//      resource copy is absent).
QStringList compose_template_candidates();
// The first candidate that exists, or the first candidate when none does (so
// an error can name where the template belongs).
QString compose_template_path();
// The template as UTF-8 text (a leading byte-order mark dropped). Throws
// RunnerScriptError naming the file when it is missing or unreadable.
QString read_compose_template(const QString& path);

// The runner text for the given job records (each a JSON object, in build
// order) and options, around the given template text:
//   "#target photoshop", "var JOB = " + payload + ";", an empty line, the
// template. The payload is {"version": 1, "options": ..., "jobs": [...]}
// written with one space of indent per level and every character outside
// ASCII as a \u escape. Line breaks are the platform's (CR LF on Windows),
// the template's included.
QString build_script_source_from_template(const std::vector<nlohmann::ordered_json>& jobs, const RunnerOptions& options,
                                          const QString& template_text);
// The same around the installed template (compose_template_path()). Throws
// RunnerScriptError when the template cannot be read.
QString build_script_source(const std::vector<nlohmann::ordered_json>& jobs, const RunnerOptions& options);

// Writes the runner into the runtime folder (atomically replacing any earlier
// runner, UTF-8 without byte-order mark) and returns its path. out_dir is
// accepted and ignored: the runner never goes anywhere else. Throws
// RunnerScriptError when the template cannot be read or the runtime folder
// cannot be created or written.
QString write_runner(const std::vector<nlohmann::ordered_json>& jobs, const RunnerOptions& options,
                     const std::optional<QString>& out_dir = std::nullopt);

// Deletes the given runner, or the runner in the runtime folder when none is
// given. A missing file and any file-system error are ignored.
void cleanup_runtime_script(const std::optional<QString>& runner = std::nullopt);

}  // namespace bc
