/*
 * Assembles the script Photoshop runs for a build and manages its place on disk. The job records
 * and run options become one JSON payload, which build_script_source_from_template puts ahead of
 * the composing template. write_runner then stores the result in the runtime folder under a fixed
 * name, so a new build replaces the earlier runner. Failures to read the template or write the
 * runner surface as RunnerScriptError, while cleanup_runtime_script swallows its own.
 */
#include "bridge/runner_script.h"

#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/base/resource_paths.h"
#include "core/base/user_folder.h"

namespace bc {
namespace {

#ifdef _WIN32
const QString LINE_BREAK = QStringLiteral("\r\n");
#else
const QString LINE_BREAK = QStringLiteral("\n");
#endif

// Every line break (CR LF, lone CR, LF) as the platform's.
QString platform_line_breaks(QString text) {
    // CR LF has to go first: were lone CRs replaced before it, one CR LF would turn into two line
    // breaks. On Windows "a\r\nb\rc" passes through "a\nb\nc" and ends as "a\r\nb\r\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    if (LINE_BREAK != QStringLiteral("\n")) text.replace(QChar('\n'), LINE_BREAK);
    return text;
}

}  // namespace

RunnerOptions runner_options_for(const OutputSettings& output, bool ask_background) {
    RunnerOptions options;
    options.jpg_quality = output.jpg_quality;
    options.close_after_save = output.close_after_save;
    options.ask_background = ask_background;
    options.report = true;
    options.show_alert = false;
    options.log_path = build_log_path();
    return options;
}

nlohmann::ordered_json runner_options_json(const RunnerOptions& options) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["jpg_quality"] = options.jpg_quality;
    out["close_after_save"] = options.close_after_save;
    out["ask_background"] = options.ask_background;
    out["report"] = options.report;
    out["show_alert"] = options.show_alert;
    out["log_path"] = options.log_path.toStdString();
    return out;
}

QString runtime_dir() {
    const QString dir = larkspan_path(QStringLiteral("runtime"));
    QDir().mkpath(dir);
    return dir;
}

QString build_log_path() { return runtime_dir() + "/" + BUILD_LOG_FILE_NAME; }

QString runner_path() { return runtime_dir() + "/" + RUNNER_FILE_NAME; }

bool text_names_folder(const QString& text, const QString& folder) {
    // Cleaning drops a trailing separator, so the folder "C:\Work\out\" is found in a message
    // naming "C:\Work\out". An empty folder is turned away below because contains would find an
    // empty string in any text.
    QString wanted = QDir::cleanPath(QString(folder).replace('\\', '/'));
    if (wanted.isEmpty() || wanted == QStringLiteral(".")) return false;
#ifdef _WIN32
    const Qt::CaseSensitivity letters = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity letters = Qt::CaseSensitive;
#endif
    return QString(text).replace('\\', '/').contains(wanted, letters);
}

QStringList compose_template_candidates() {
    QStringList out;
    for (const QString& root : resource_roots()) out << root + "/" + COMPOSE_TEMPLATE_FILE_NAME;
#ifdef BRINDLECAST_BRIDGE_DIR
    out << QDir::cleanPath(QStringLiteral(BRINDLECAST_BRIDGE_DIR) + "/" + COMPOSE_TEMPLATE_FILE_NAME);
#endif
    return out;
}

QString compose_template_path() {
    const QStringList candidates = compose_template_candidates();
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile()) return candidate;
    return candidates.front();
}

QString read_compose_template(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile())
        throw RunnerScriptError(QString("The Photoshop composing script is missing: %1").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw RunnerScriptError(
            QString("The Photoshop composing script %1 could not be read: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll does not report a failure itself and may hand back part of the file, so the error
    // state is checked before the bytes are used.
    if (file.error() != QFileDevice::NoError)
        throw RunnerScriptError(
            QString("The Photoshop composing script %1 could not be read: %2").arg(path, file.errorString()));
    QString text = QString::fromUtf8(bytes);
    // The template lands behind the JOB data, where a byte-order mark would sit in the middle of
    // the script.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

QString build_script_source_from_template(const std::vector<nlohmann::ordered_json>& jobs, const RunnerOptions& options,
                                          const QString& template_text) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["version"] = 1;
    payload["options"] = runner_options_json(options);
    // Set up front so that a build with no jobs still carries an empty array under this key.
    payload["jobs"] = nlohmann::ordered_json::array();
    for (const auto& job : jobs) payload["jobs"].push_back(job);

    // ensure_ascii: the payload is pure ASCII. Text that is not valid UTF-8
    // (it never should be) is replaced rather than failing the build.
    const std::string json = payload.dump(1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);

    QString text;
    text += QStringLiteral("#target photoshop") + "\n";
    text += QStringLiteral("var JOB = ") + QString::fromStdString(json) + ";\n";
    text += "\n";
    text += template_text;
    // Runs over the finished text, so payload and template end up with the same breaks. A line
    // break inside a job's string is already a JSON escape here and stays as it is.
    return platform_line_breaks(text);
}

QString build_script_source(const std::vector<nlohmann::ordered_json>& jobs, const RunnerOptions& options) {
    return build_script_source_from_template(jobs, options, read_compose_template(compose_template_path()));
}

QString write_runner(const std::vector<nlohmann::ordered_json>& jobs, const RunnerOptions& options,
                     const std::optional<QString>& out_dir) {
    (void)out_dir;  // the runner stays in the runtime folder whatever the caller asks
    // Built before anything is written, so a template that cannot be read leaves an earlier runner
    // as it was.
    const QString text = build_script_source(jobs, options);
    const QString dir = runtime_dir();
    // runtime_dir does not report a failed mkpath, so the folder is checked here to give that case
    // its own message.
    if (!QFileInfo(dir).isDir())
        throw RunnerScriptError(QString("The folder %1 could not be created.").arg(QDir::toNativeSeparators(dir)));
    const QString path = dir + "/" + RUNNER_FILE_NAME;
    QString error;
    if (!write_file_atomically(path, text.toUtf8(), &error))
        throw RunnerScriptError(
            QString("The Photoshop runner %1 could not be written: %2").arg(QDir::toNativeSeparators(path), error));
    return path;
}

void cleanup_runtime_script(const std::optional<QString>& runner) {
    try {
        // The default path comes from larkspan_path because runtime_dir would create the folder
        // just to delete a file from it. An empty path counts as none given.
        const QString path =
            runner && !runner->isEmpty() ? *runner : larkspan_path(QStringLiteral("runtime")) + "/" + RUNNER_FILE_NAME;
        QFile::remove(path);
    } catch (...) {
        // Deleting the runner never fails the caller.
    }
}

}  // namespace bc
