/*
 * Finds, verifies, installs and downloads model files, each described by a ModelSpec. ensure_model
 * tries the cheapest source first: a verified per-user copy, then a verified shipped copy, then
 * download_model, which fetches the body into memory with http_get and hands it to _install_bytes.
 * Both ways of writing go through a ".partial" name and a rename, so the final name is not given
 * to a half-written file. During a transfer, curl's callbacks and http_get share one Transfer
 * object. Apart from curl's one-time start-up nothing is remembered between calls, so each
 * readiness question hashes the file on disk again.
 */
#include "core/faces/model_files.h"

#include <mutex>
#include <stdexcept>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <curl/curl.h>

#include "core/base/errors.h"
#include "core/base/resource_paths.h"
#include "core/base/user_folder.h"
#include "core/faces/faces_internal.h"

namespace bc {
namespace {

// Hashing by chunks keeps memory use flat however large the model file is.
constexpr qint64 HASH_CHUNK = 1048576;

// The path builder and the folder creation both ask here, so the folder that gets created is the
// one the target lies in.
QString folder_of(const ModelSpec& model_spec) {
    return model_spec.model_dir.isEmpty() ? model_dir() : model_spec.model_dir;
}

// An unset shipped_dirs and an empty one differ: unset falls back to the resource roots, while an
// empty list is returned as it is and makes shipped_model_path give an empty path.
QStringList shipped_candidates(const ModelSpec& model_spec) {
    if (model_spec.shipped_dirs) return *model_spec.shipped_dirs;
    QStringList dirs;
    for (const QString& root : resource_roots()) dirs << root + "/models";
    return dirs;
}

// The test matters because callers may pass no progress function, and calling an empty
// std::function throws.
void report(const ModelProgress& progress, const ModelSpec& model_spec) {
    if (progress) progress(model_spec.progress_text);
}

void make_folder(const QString& folder) {
    // mkpath also succeeds when the folder already exists, so this can run before every
    // installation.
    if (!QDir().mkpath(folder))
        throw BrindlecastError(QString("Could not create the model folder %1.").arg(QDir::toNativeSeparators(folder)));
}

// ---- HTTP -----------------------------------------------------------------

void init_curl_once() {
    // Downloads may start on several threads; call_once lets one of them initialise curl while the
    // others wait, before any handle is made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one transfer, living on http_get's stack. The callbacks run inside curl_easy_perform on
// the same thread, so no locking is needed. The flags too_large, idle and stopped record why a
// callback ended the transfer, since curl's own result code would only say that a callback did.
struct Transfer {
    QByteArray data;
    qint64 max_bytes = 0;
    bool too_large = false;
    // Idle time-out: the transfer stops when no byte arrived for this long.
    qint64 idle_ms = 0;
    QElapsedTimer since_data;
    bool idle = false;
    // Progress: every progress_every_ms, and only while bytes arrive.
    const ModelProgress* progress = nullptr;
    qint64 progress_every_ms = 0;
    QString progress_text;
    QElapsedTimer since_report;
    qint64 reported_bytes = 0;
    // Asked on every progress call; true aborts the transfer.
    const std::function<bool()>* stop_requested = nullptr;
    bool stopped = false;
};

bool stop_asked(const ModelSpec& model_spec) { return model_spec.stop_requested && model_spec.stop_requested(); }

[[noreturn]] void throw_stopped() { throw DownloadStopped(QString("The download was stopped.")); }

// Curl's write callback: returning any count other than n ends the transfer.
size_t on_body(char* ptr, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Tested before appending, so data never grows past max_bytes; a body of exactly max_bytes is
    // still accepted.
    if (transfer->data.size() + static_cast<qint64>(n) > transfer->max_bytes) {
        transfer->too_large = true;
        return 0;  // makes curl stop with a write error
    }
    transfer->data.append(ptr, static_cast<qsizetype>(n));
    // Only real bytes restart the idle clock; an empty call must not keep a quiet link alive.
    if (n > 0) transfer->since_data.restart();
    return n;
}

// Decimal units, with kilobytes rounded to the nearest: 1499 bytes give "1 KB", 1500 give "2 KB",
// and 3200000 give "3.2 MB".
QString amount(qint64 bytes) {
    if (bytes < 1000 * 1000) return QString("%1 KB").arg((bytes + 500) / 1000);
    return QString("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
}

// Curl calls this regularly even when nothing arrives, which is what lets a stop request or an
// idle link be noticed without any data coming in.
int on_transfer_info(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    // Asked first, so that a stop wins over an idle time-out noticed in the same call. Both the
    // pointer and the function behind it may be empty.
    if (transfer->stop_requested && *transfer->stop_requested && (*transfer->stop_requested)()) {
        transfer->stopped = true;
        return 1;  // abort
    }
    if (transfer->since_data.elapsed() > transfer->idle_ms) {
        transfer->idle = true;
        return 1;  // abort
    }
    // The byte comparison keeps a stalled download from repeating the same amount; the clock
    // limits how often the text changes. total is 0 while the server has not told the size, and
    // then only the arrived amount is shown.
    if (transfer->progress && *transfer->progress && now > transfer->reported_bytes &&
        transfer->since_report.elapsed() >= transfer->progress_every_ms) {
        transfer->since_report.restart();
        transfer->reported_bytes = now;
        (*transfer->progress)(transfer->progress_text + " " +
                              (total > 0 ? QString("%1 of %2").arg(amount(now), amount(total)) : amount(now)));
    }
    return 0;
}

// The whole body of url, or throws std::runtime_error with a readable reason
// (no connection, time-out, HTTP error status, oversized body). The
// time-out is for a quiet link: the download goes on as long as bytes keep
// arriving, up to total_ms altogether, so a slow line still gets the file.
QByteArray http_get(const QString& url, const ModelSpec& model_spec, const ModelProgress& progress) {
    init_curl_once();
    CURL* curl = curl_easy_init();
    if (!curl) throw std::runtime_error("The network library could not be started.");
    Transfer transfer;
    transfer.max_bytes = model_spec.max_bytes;
    transfer.idle_ms = model_spec.timeout_ms;
    transfer.progress = &progress;
    transfer.progress_text = model_spec.progress_text;
    transfer.progress_every_ms = model_spec.progress_every_ms;
    transfer.stop_requested = &model_spec.stop_requested;
    // Started before connecting, so time spent waiting for the first byte counts as idle time too.
    transfer.since_data.start();
    transfer.since_report.start();
    // Curl keeps a pointer to this buffer and to transfer, so both must outlive the handle.
    char error[CURL_ERROR_SIZE] = {0};
    const QByteArray address = url.toUtf8();
    const QByteArray agent = QByteArray("Brindlecast/") + BRINDLECAST_VERSION;
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // safe on worker threads
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Limits the address and, with the next option, any redirect to web protocols, so a redirect
    // cannot lead to a local file.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Turns a status of 400 or above into an error; otherwise the server's error page would come
    // back as the model's body.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(model_spec.timeout_ms));
    // Caps the whole transfer even while bytes keep arriving, which the idle clock alone would let
    // run on.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(model_spec.total_timeout_ms));
    // Progress calls are off by default in curl; without this on_transfer_info never runs, and
    // neither stopping nor the idle time-out works.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    const CURLcode rc = curl_easy_perform(curl);
    // Released before the checks below, as most of them throw.
    curl_easy_cleanup(curl);
    // The flags are read before rc because they hold the precise reason. A stop has its own
    // exception type, so that download_model does not go on to the next location.
    if (transfer.stopped) throw_stopped();
    if (transfer.too_large)
        throw std::runtime_error("The server sent more than " + std::to_string(model_spec.max_bytes) +
                                 " bytes, far more than the model file; download stopped.");
    if (transfer.idle)
        throw std::runtime_error(QString("Download timed out: no data arrived for %1 seconds (after %2).")
                                     .arg(double(model_spec.timeout_ms) / 1000.0, 0, 'g', 3)
                                     .arg(amount(transfer.data.size()))
                                     .toStdString());
    // Reached when the overall cap ran out with part of the body received, for example "30
    // minutes" for 1800000 ms. With nothing received, curl's own message below describes the
    // time-out better.
    if (rc == CURLE_OPERATION_TIMEDOUT && transfer.data.size() > 0)
        throw std::runtime_error(QString("Download timed out: not finished after %1 minutes (%2 arrived).")
                                     .arg(double(model_spec.total_timeout_ms) / 60000.0, 0, 'g', 3)
                                     .arg(amount(transfer.data.size()))
                                     .toStdString());
    // The buffer stays empty when curl has no detailed message, hence the generic text as a
    // fallback.
    if (rc != CURLE_OK) throw std::runtime_error(error[0] ? error : curl_easy_strerror(rc));
    return transfer.data;
}

}  // namespace

// ---- Locations --------------------------------------------------------------

QString model_dir() { return larkspan_path("models"); }

QString cached_model_path(const ModelSpec& model_spec) { return folder_of(model_spec) + "/" + model_spec.file_name; }

// Looks only at existence; callers must run _file_ok on the result before using it.
QString shipped_model_path(const ModelSpec& model_spec) {
    const QStringList dirs = shipped_candidates(model_spec);
    if (dirs.isEmpty()) return {};
    for (const QString& dir : dirs) {
        const QString candidate = dir + "/" + model_spec.file_name;
        if (QFileInfo::exists(candidate)) return candidate;
    }
    return dirs.front() + "/" + model_spec.file_name;
}

// ---- Checks -----------------------------------------------------------------

QString sha256_hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Checks run from cheap to costly, so a missing or truncated file is refused without being read.
bool _file_ok(const QString& path, bool require_hash, const ModelSpec& model_spec) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) return false;
    if (info.size() < model_spec.min_bytes) return false;
    if (!require_hash) return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(HASH_CHUNK);
        // An empty chunk means either the end or a read error; only the error state tells them
        // apart.
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) return false;
        if (chunk.isEmpty()) break;
        hash.addData(chunk);
    }
    if (file.error() != QFileDevice::NoError) return false;
    // An exact text comparison: toHex gives lower case, so a digest in capitals in the ModelSpec
    // would never match.
    return QString::fromLatin1(hash.result().toHex()) == model_spec.sha256;
}

// ---- Installation -----------------------------------------------------------

QString _install_bytes(const QByteArray& data, const QString& target, const ModelSpec& model_spec) {
    // Size and digest are checked in memory before anything touches the disk, so a refused
    // download leaves an installed copy as it was.
    if (data.size() < model_spec.min_bytes)
        throw ModelIntegrityError(
            QString("%1 too small (%2 bytes); refused to install.").arg(model_spec.label).arg(data.size()));
    const QString got = sha256_hex(data);
    if (got != model_spec.sha256)
        throw ModelIntegrityError(QString("%1 failed integrity check (SHA-256 mismatch).\nExpected %2\nGot      %3")
                                      .arg(model_spec.label, model_spec.sha256, got));

    const QFileInfo info(target);
    make_folder(info.absolutePath());
    const QString staging = target + ".partial";
    // Always throws; the QString return type only lets callers write "return fail(...)".
    auto fail = [&](const QString& why) -> QString {
        QFile::remove(staging);
        throw BrindlecastError(
            QString("Could not write the model file %1 (%2).").arg(QDir::toNativeSeparators(target), why));
    };
    // Written in full and on disk under the staging name (a stale staging
    // file left by an interrupted installation is truncated), then renamed
    // over the target in one step.
    QString why;
    // The rename is tried only after a complete write, and why comes from whichever step failed.
    if (!write_file_fully(staging, data, &why, ExistingFile::Replace) || !rename_over(staging, target, &why))
        return fail(why);
    return target;
}

// ---- Preparation ------------------------------------------------------------

bool model_ready(const ModelSpec& model_spec) {
    // A verified shipped copy counts as ready although it is not installed yet, because
    // ensure_model can then copy it without a network.
    if (_file_ok(cached_model_path(model_spec), true, model_spec)) return true;
    const QString shipped = shipped_model_path(model_spec);
    return !shipped.isEmpty() && _file_ok(shipped, true, model_spec);
}

QString ensure_model(const ModelSpec& model_spec, const ModelProgress& progress) {
    const QString cached = cached_model_path(model_spec);
    if (_file_ok(cached, true, model_spec)) return cached;

    const QString shipped = shipped_model_path(model_spec);
    if (!shipped.isEmpty() && _file_ok(shipped, true, model_spec)) {
        report(progress, model_spec);
        make_folder(folder_of(model_spec));
        // Copied through the staging name too, so no reader ever sees half a
        // model under the final name; the copy keeps the shipped timestamps.
        const QString staging = cached + ".partial";
        // QFile::copy refuses to overwrite, so a staging file left by an interrupted run would
        // make every later copy fail.
        QFile::remove(staging);
        QFile source(shipped);
        auto fail = [&](const QString& why) -> QString {
            QFile::remove(staging);
            throw BrindlecastError(QString("Could not copy the shipped model file %1 to %2 (%3).")
                                       .arg(QDir::toNativeSeparators(shipped), QDir::toNativeSeparators(cached), why));
        };
        if (!source.copy(staging)) return fail(source.errorString());
        QFile copy(staging);
        if (QFileInfo(staging).size() != QFileInfo(shipped).size())
            return fail("the copy is incomplete; the disk may be full");
        const QFileInfo from(shipped);
        // The shipped file may be read-only; the per-user copy must stay replaceable.
        copy.setPermissions(copy.permissions() | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
        // ReadWrite leaves the content in place, where WriteOnly alone would truncate it. Keeping
        // the timestamps is optional: if the file cannot be opened, the installation goes on.
        if (copy.open(QIODevice::ReadWrite)) {
            copy.setFileTime(from.lastModified(), QFileDevice::FileModificationTime);
            copy.setFileTime(from.lastRead(), QFileDevice::FileAccessTime);
            // Closed before the rename, since Windows may refuse to rename a file that is still
            // open.
            copy.close();
        }
        QString why;
        if (!rename_over(staging, cached, &why)) return fail(why);
        return cached;
    }
    return download_model(model_spec, progress);
}

QString download_model(const ModelSpec& model_spec, const ModelProgress& progress) {
    make_folder(folder_of(model_spec));
    const QString target = cached_model_path(model_spec);
    QStringList failures;
    for (const QString& url : model_spec.urls) {
        // Asked before each location as well, so a stop between two locations takes effect without
        // opening another connection.
        if (stop_asked(model_spec)) throw_stopped();
        report(progress, model_spec);
        try {
            const QByteArray body = http_get(url, model_spec, progress);
            return _install_bytes(body, target, model_spec);
        } catch (const DownloadStopped&) {
            // Caught ahead of the general handler, which would note the stop as one more failure
            // and try the next location.
            throw;
        } catch (const std::exception& e) {
            // The reason is kept with its address, and the loop moves on to the next location.
            failures << url + ": " + QString::fromUtf8(e.what());
        }
    }
    QStringList lines;
    // Builds instructions for installing the file by hand: where it goes, its digest and the first
    // address, followed by the collected failures. With no addresses the loop above does not run,
    // and this is thrown directly.
    lines << model_spec.missing_line << QString() << "Place the official file at:" << QDir::toNativeSeparators(target)
          << QString() << "SHA-256 must be:" << model_spec.sha256 << QString()
          << "Source:" << (model_spec.urls.isEmpty() ? QString() : model_spec.urls.front()) << QString();
    lines << failures;
    throw ModelMissing(lines.join('\n'));
}

// ---- The detector model -----------------------------------------------------

QString yunet_model_path(const QString& custom, const ModelSpec& model_spec) {
    // An operator's file is returned without any check, even if it does not exist.
    if (!custom.isEmpty()) return custom;
    const QString cached = cached_model_path(model_spec);
    if (_file_ok(cached, true, model_spec)) return cached;
    const QString shipped = shipped_model_path(model_spec);
    if (!shipped.isEmpty() && _file_ok(shipped, true, model_spec)) return shipped;
    // With no verified copy, this still names the place where one would be installed; the file
    // there may be missing or fail its checks.
    return cached;
}

bool yunet_ready(const QString& custom, const ModelSpec& model_spec) {
    // Only existence and minimum size are required here, because an operator's own model may
    // rightly have another digest.
    if (!custom.isEmpty()) return _file_ok(custom, false, model_spec);
    return model_ready(model_spec);
}

QString ensure_yunet(const ModelProgress& progress, const ModelSpec& model_spec) {
    return ensure_model(model_spec, progress);
}

QString download_yunet(const ModelProgress& progress, const ModelSpec& model_spec) {
    return download_model(model_spec, progress);
}

}  // namespace bc
