#pragma once
// Model files of the face detector (and, through the same procedure, of face
// matching): which copy is used, checking it is the published file, installing
// it into the per-user model folder and downloading it when no usable copy
// exists.
//
// Order of preference for the detector model: a file the operator named in
// the settings (trusted unchecked), the verified per-user copy, the verified
// copy shipped with the program (copied into the per-user folder on first
// preparation), a download.
#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/base/errors.h"

namespace bc {

inline constexpr char YUNET_FILE[] = "face_detection_yunet_2023mar.onnx";
inline constexpr qint64 YUNET_MIN_BYTES = 200000;
inline constexpr char YUNET_SHA256[] = "8f2383e4dd3cfbb4553ea8718107fc0423210dc964f9f4280604804ed2552fa4";
inline constexpr const char* YUNET_URLS[] = {
    "https://github.com/opencv/opencv_zoo/raw/main/models/face_detection_yunet/"
    "face_detection_yunet_2023mar.onnx",
    "https://media.githubusercontent.com/media/opencv/opencv_zoo/main/models/face_detection_yunet/"
    "face_detection_yunet_2023mar.onnx",
};
// A download stops when no data arrived for this long (a quiet link), or
// when it has not finished after MODEL_DOWNLOAD_CAP_MS altogether.
inline constexpr int YUNET_TIMEOUT_MS = 60000;
inline constexpr int MODEL_DOWNLOAD_CAP_MS = 30 * 60 * 1000;
// The one progress text of detector-model preparation.
inline constexpr char YUNET_PROGRESS[] = "Preparing\u2026";

// Everything that differs between two model files going through the same
// procedure. The defaults are the detector model of this build; tests and the
// face-matching model pass their own.
struct ModelSpec {
    QString file_name = YUNET_FILE;
    qint64 min_bytes = YUNET_MIN_BYTES;
    QString sha256 = YUNET_SHA256;                      // 64 lower-case hexadecimal characters
    QStringList urls = {YUNET_URLS[0], YUNET_URLS[1]};  // mirrors, tried in order
    int timeout_ms = YUNET_TIMEOUT_MS;                  // idle time-out per download location
    int total_timeout_ms = MODEL_DOWNLOAD_CAP_MS;       // overall cap per download location
    // How much has arrived is reported this often while a download runs
    // (first after this long, so a quick download reports nothing more).
    int progress_every_ms = 3000;
    // Largest body accepted from a server before the download is abandoned.
    qint64 max_bytes = 256LL * 1024 * 1024;
    // Per-user folder; empty means model_dir() at the time of the call.
    QString model_dir;
    // Folders that may hold the shipped copy, in order. None means the
    // "models" folders of resource_roots(); an empty list means the model is
    // never shipped.
    std::optional<QStringList> shipped_dirs;
    QString progress_text = YUNET_PROGRESS;
    // Start of the too-small and integrity messages: "<label> too small (…".
    QString label = "Face model";
    // First line of the message when no verified copy could be obtained.
    QString missing_line = "Could not download a verified face model.";
    // Asked while a download runs (several times a second, from the
    // downloading thread); true stops it at once with DownloadStopped.
    std::function<bool()> stop_requested;
};

// A download stopped because stop_requested said so.
class DownloadStopped : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};

using ModelProgress = std::function<void(const QString& text)>;

// The per-user model folder, "<home>/.larkspan/models", shared by all models.
QString model_dir();
// The per-user copy: the model_spec's folder (or model_dir()) / file name.
QString cached_model_path(const ModelSpec& model_spec = {});
// The first shipped candidate that holds the file, else the first candidate;
// empty when the model_spec ships no copy.
QString shipped_model_path(const ModelSpec& model_spec = {});

// Lower-case hexadecimal SHA-256 of data.
QString sha256_hex(const QByteArray& data);

// True when the per-user or the shipped copy passes the checks with digest.
bool model_ready(const ModelSpec& model_spec);
// A verified per-user copy, copied from the shipped one or downloaded when
// needed. Throws ModelMissing when none could be obtained; a folder that
// cannot be created or a shipped copy that cannot be copied throws
// BrindlecastError.
QString ensure_model(const ModelSpec& model_spec, const ModelProgress& progress = {});
// Downloads from each location in turn until one gives a verified file and
// installs it as the per-user copy. Throws ModelMissing listing every failure,
// DownloadStopped as soon as the model's stop_requested says so.
// progress gets progress_text before each location and, while bytes arrive,
// progress_text followed by how much has arrived ("… 3.2 MB of 38.7 MB").
QString download_model(const ModelSpec& model_spec, const ModelProgress& progress = {});

// The detector model. custom is the crop setting model_path.
QString yunet_model_path(const QString& custom = {}, const ModelSpec& model_spec = {});
bool yunet_ready(const QString& custom = {}, const ModelSpec& model_spec = {});
QString ensure_yunet(const ModelProgress& progress = {}, const ModelSpec& model_spec = {});
QString download_yunet(const ModelProgress& progress = {}, const ModelSpec& model_spec = {});

}  // namespace bc
