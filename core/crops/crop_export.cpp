#include "core/crops/crop_export.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/base/json_reader.h"
#include "core/base/memory_budget.h"
#include "core/base/user_folder.h"
#include "core/crops/crops_internal.h"
#include "core/imaging/crop_render.h"
#include "core/imaging/image.h"
#include "core/project/scanner.h"

namespace bc {
namespace {

const QString CROPS_DIR = QStringLiteral("_crops");

// Smallest frame side a crop file is made from.
constexpr double MIN_FRAME_SIDE = 8.0;
// A crop stem's position: at least three decimal digits, zero-padded.
constexpr int STEM_MIN_DIGITS = 3;
constexpr int DECIMAL = 10;
// Length of the index file's token: leading hexadecimal characters of SHA-1.
constexpr int INDEX_TOKEN_CHARS = 20;
// Frames are fingerprinted to the hundredth of a pixel.
constexpr double FINGERPRINT_STEPS_PER_PIXEL = 100.0;
// The index is written on one line (nlohmann's indent -1), with everything
// outside ASCII escaped.
constexpr int INDEX_INDENT = -1;
constexpr char INDEX_INDENT_CHAR = ' ';
constexpr bool INDEX_ASCII_ONLY = true;

// A path made absolute with links resolved; the absolute path when it cannot
// be resolved (it does not exist).
QString resolved(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Modification time in whole nanoseconds since the Unix epoch, 0 when the
// file cannot be examined. Qt reports milliseconds only, hence the standard
// library for this one query.
qint64 mtime_ns(const QString& path) {
    std::error_code ec;
    const std::filesystem::path p(path.toStdU16String());
    const auto stamp = std::filesystem::last_write_time(p, ec);
    if (ec) return 0;
    const auto sys = std::chrono::file_clock::to_sys(stamp);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
}

}  // namespace

qint64 _ctime_ns(const QString& path) {
#ifndef _WIN32
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
#ifdef __APPLE__
    const timespec& t = st.st_ctimespec;
#else
    const timespec& t = st.st_ctim;
#endif
    return qint64(t.tv_sec) * 1000000000 + qint64(t.tv_nsec);
#else
    const QDateTime changed = QFileInfo(path).metadataChangeTime();
    return changed.isValid() ? changed.toMSecsSinceEpoch() * 1000000 : 0;
#endif
}

namespace {

double round2(double v) {
    if (!std::isfinite(v)) return 0.0;
    return std::round(v * FINGERPRINT_STEPS_PER_PIXEL) / FINGERPRINT_STEPS_PER_PIXEL;
}

// The key of an index entry that records the crop file as written: its size
// in bytes and its modification time in nanoseconds.
const std::string FILE_KEY = "file";

// Equal field for field: the same keys with equal values (numbers compared
// by value, whether written as whole numbers or not). The saved entry may
// also record the crop file (FILE_KEY); that is checked on its own.
bool same_fingerprint(const ordered_json& saved, const ordered_json& now) {
    if (!saved.is_object()) return false;
    const std::size_t extra = saved.contains(FILE_KEY) ? 1 : 0;
    if (saved.size() != now.size() + extra) return false;
    for (auto it = now.begin(); it != now.end(); ++it) {
        const auto found = saved.find(it.key());
        if (found == saved.end() || *found != it.value()) return false;
    }
    return true;
}

// [size, mtime_ns] of a crop file as it is now.
ordered_json file_stamp(const QString& path) {
    return ordered_json::array({qint64(QFileInfo(path).size()), mtime_ns(path)});
}

// The saved entry's record of the crop file matches the file on disk. An
// entry written before files were recorded has none and is taken as it is.
bool file_matches(const ordered_json& saved, const QString& path) {
    const auto found = saved.find(FILE_KEY);
    if (found == saved.end()) return true;
    return *found == file_stamp(path);
}

int utf8_bytes(const QString& name) { return int(name.toUtf8().size()); }

ordered_json read_index(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return ordered_json::object();
    const QByteArray bytes = file.readAll();
    // Anything but a JSON object (damaged, cut short, too deep) counts as an
    // empty index: everything is rendered again.
    std::optional<ordered_json> index = parse_json_object(bytes);
    return index ? std::move(*index) : ordered_json::object();
}

bool usable_file(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

QString file_name_key(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

QString crop_settings_problem(const CropSettings& s) {
    if (!std::isfinite(s.aspect) || s.aspect < MIN_ASPECT || s.aspect > MAX_ASPECT)
        return QString(
                   "The crop aspect %1 (width ÷ height) cannot give a usable crop: it must lie between %2 and "
                   "%3. Choose an aspect on Photos.")
            .arg(QString::number(s.aspect, 'g', 6), QString::number(MIN_ASPECT), QString::number(MAX_ASPECT));
    if (s.out_height < MIN_OUT_HEIGHT || s.out_height > MAX_OUT_HEIGHT)
        return QString(
                   "The crop height %1 px cannot be used: crops are %2 to %3 px high. Set the crop height on "
                   "Photos.")
            .arg(s.out_height)
            .arg(MIN_OUT_HEIGHT)
            .arg(MAX_OUT_HEIGHT);
    return {};
}

QString crop_stem(int position, const QString& printed_name) {
    // Position first, name second: a name holding "%1" stays as written.
    return QString("%1_").arg(position, STEM_MIN_DIGITS, DECIMAL, QLatin1Char('0')) + _safe(printed_name);
}

QString crop_class_dir(const QString& out_root, const QString& class_name) {
    return QDir(out_root).filePath(CROPS_DIR + "/" + _safe(class_name));
}

QString crop_index_path(const QString& out_root, const QString& class_name) {
    const QByteArray key = (resolved(out_root) + "|" + class_name).toUtf8();
    const QString token =
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()).left(INDEX_TOKEN_CHARS);
    return larkspan_path("runtime/crop_index/" + token + ".json");
}

QString crop_index_key(const ClassJob& job, const QString& output_name) {
    return output_name.isEmpty() || output_name == _safe(job.name) ? job.name : output_name;
}

QString crop_lock_path(const QString& class_dir) { return QDir(class_dir).filePath(".export.lock"); }

ordered_json crop_fingerprint(const CropItem& item, const CropSettings& settings, bool alpha) {
    const QFileInfo source(item.path);
    const QString canonical = source.canonicalFilePath();
    ordered_json fp = ordered_json::object();
    fp["source"] = (canonical.isEmpty() ? item.path : canonical).toStdString();
    fp["mtime_ns"] = mtime_ns(item.path);
    fp["size"] = source.exists() ? qint64(source.size()) : qint64(0);
    fp["ctime_ns"] = _ctime_ns(item.path);
    fp["rect"] =
        ordered_json::array({round2(item.rect.x), round2(item.rect.y), round2(item.rect.w), round2(item.rect.h)});
    fp["img"] = ordered_json::array({std::max(0, item.img_w), std::max(0, item.img_h)});
    fp["out"] = ordered_json::array({settings.out_width(), settings.out_height});
    fp["quality"] = settings.jpeg_quality;
    fp["alpha"] = alpha;
    return fp;
}

CropFileStamp crop_file_stamp(const QString& path) {
    CropFileStamp stamp;
    const QFileInfo info(path);
    if (!info.isFile()) return stamp;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return stamp;
    stamp.head_digest = QCryptographicHash::hash(file.read(CROP_STAMP_HEAD_BYTES), QCryptographicHash::Sha1);
    stamp.size = qint64(info.size());
    stamp.mtime_ns = mtime_ns(path);
    stamp.ctime_ns = _ctime_ns(path);
    return stamp;
}

QString changed_crop_files(const QString& class_name, const QStringList& files,
                           const std::vector<CropFileStamp>& stamps) {
    if (stamps.size() != std::size_t(files.size()))
        return QString(
                   "%1: the crops cannot be checked against what the export wrote, so nothing is made from them. "
                   "Build again.")
            .arg(class_name);
    for (qsizetype i = 0; i < files.size(); ++i) {
        const CropFileStamp& written = stamps[std::size_t(i)];
        if (written.size >= 0 && crop_file_stamp(files[i]) == written) continue;
        return QString(
                   "%1: the crop “%2” was changed or removed after this run wrote it (another run or "
                   "program writing into the same output folder?), so it may show another child; nothing is "
                   "made from this class's crops. Let the other run finish, then build again.")
            .arg(class_name, QDir::toNativeSeparators(files[i]));
    }
    return {};
}

namespace {

// What rendering one crop holds in memory at most: the decoded part of the
// picture under the frame (half size when the frame allows it) twice over
// (the decode and the canvas cut from it), and the floating-point result at
// the output size (the resampler works a band of rows at a time).
std::size_t crop_render_bytes(const Rect& rect, int img_w, int img_h, const CropSettings& settings) {
    const int out_w = settings.out_width();
    const int out_h = settings.out_height;
    double w = std::isfinite(rect.w) ? std::max(0.0, rect.w) : 0.0;
    double h = std::isfinite(rect.h) ? std::max(0.0, rect.h) : 0.0;
    if (img_w > 0 && img_h > 0) {
        w = std::min(w, double(img_w));
        h = std::min(h, double(img_h));
    }
    const int shrink = crop_decode_shrink(rect, out_w, out_h);
    const double window = w * h * 3.0 / (shrink * shrink);
    const double passes = double(std::max(1, out_w)) * std::max(1, out_h) * 3.0 * sizeof(float);
    return std::size_t(std::min(2.0 * window + passes, 64.0 * 1024 * 1024 * 1024));
}

}  // namespace

RenderedCrop render_crop_file(const CropItem& item, const QString& stem_path, const CropSettings& settings,
                              bool keep_alpha) {
    // Only the part of the picture the frame needs is decoded; the frame
    // is mapped onto the file's current upright size first.
    const MemoryBudget::Lease lease =
        picture_memory().acquire(crop_render_bytes(item.rect, item.img_w, item.img_h, settings));
    const CropFromFile rendered = render_crop_from_file(item.path, item.rect, settings.out_width(), settings.out_height,
                                                        keep_alpha, {item.img_w, item.img_h});
    RenderedCrop out;
    out.alpha = rendered.alpha;
    out.path = stem_path + (out.alpha ? ".png" : ".jpg");
    const Image& crop = rendered.image;
    if (out.alpha)
        save_png(crop, out.path);
    else
        save_jpeg(crop, out.path, settings.jpeg_quality);
    return out;
}

namespace {

// ---- The steps of export_crops ------------------------------------------------

using RenderFunction = decltype(ExportOptions::render);

// One export of one class, as the steps below share it.
struct ExportRun {
    const ClassJob& job;
    const CropSettings& settings;
    const ExportOptions& options;
    RenderFunction render;
    QString class_dir;
    ordered_json saved;  // the index of the last export to this folder
    RefList<const CropItem> items;
    int total = 1;    // included items, at least 1, as the progress shows them
    int threads = 1;  // render threads, at least 1

    bool parallel() const { return threads > 1; }
};

// What happens to one portrait: reused, or rendered (now or on the pool).
struct PlannedPortrait {
    const CropItem* item = nullptr;
    QString stem_path;  // target without extension
    QString reused;     // set: reuse this file with `reused_entry`
    ordered_json reused_entry;
    // Rendered results.
    RenderedCrop rendered;
    ordered_json rendered_entry;
    std::exception_ptr error;
    CropFileStamp stamp;  // of the file reused or rendered, taken under the lock
};

struct PlannedClass {
    std::vector<PlannedPortrait> portraits;  // in order, up to the first that is not ready
    std::exception_ptr stop;                 // a portrait that is not ready stops the class here
};

// What a finished export hands back and writes.
struct ExportReport {
    ordered_json index = ordered_json::object();  // this export's entries only, in order
    QStringList files;
    ExportStats stats;
};

QString make_class_dir(const QString& out_root, const QString& class_name, const QString& folder_name) {
    if (utf8_bytes(folder_name) > MAX_OUTPUT_NAME_BYTES)
        throw CropExportError(
            QString("%1: the class name is too long for a folder name (%2 bytes once written; at "
                    "most %3 fit). Give the class folder a shorter name and scan again.")
                .arg(class_name, QString::number(utf8_bytes(folder_name)), QString::number(MAX_OUTPUT_NAME_BYTES)));
    const QString class_dir = crop_class_dir(out_root, folder_name);
    mark_output_folder(class_dir);
    if (!QDir().mkpath(class_dir))
        throw BrindlecastError(QString("Could not create the crop folder \u201c%1\u201d. Check that the output "
                                       "folder exists and that you may write to it.")
                                   .arg(QDir::toNativeSeparators(class_dir)));
    return class_dir;
}

// Locks the class folder for the export. With `wait`, waits while another
// export (another run, or another thread) holds it; without, gives nothing
// when the folder is held.
std::unique_ptr<QLockFile> lock_class_dir(const QString& class_dir, const QString& class_name,
                                          const std::atomic<bool>* cancel, bool wait) {
    auto lock = std::make_unique<QLockFile>(crop_lock_path(class_dir));
    // Only a lock whose process has gone is stale, however long an export
    // of a big class takes.
    lock->setStaleLockTime(0);
    constexpr int WAIT_STEP_MS = 100;
    while (!lock->tryLock(wait ? WAIT_STEP_MS : 0)) {
        if (lock->error() != QLockFile::LockFailedError)
            throw BrindlecastError(QString("%1: could not lock the crop folder \u201c%2\u201d. Check that you may "
                                           "write to the output folder.")
                                       .arg(class_name, QDir::toNativeSeparators(class_dir)));
        if (!wait) return nullptr;
        if (cancel && cancel->load())
            throw ExportStopped(
                QString("%1: stopped while waiting for another export into the same crop folder.").arg(class_name));
    }
    return lock;
}

// A folder's path as CropFolderLocks compares it.
QString folder_key(const QString& dir) { return QDir::cleanPath(QFileInfo(dir).absoluteFilePath()); }

// The caller locked the class folder for the export (ExportOptions::locks).
bool held_by_caller(const ExportRun& run) { return run.options.locks && run.options.locks->holds(run.class_dir); }

// The threads asked for, every core for 0 or less; at least 1.
int render_threads(int requested) {
    const int threads = requested > 0 ? requested : int(std::thread::hardware_concurrency());
    return std::max(1, threads);
}

// Why the item cannot be exported (not analysed, or its frame is empty or
// not a number), or nothing.
std::exception_ptr not_ready(const ClassJob& job, const CropItem& item) {
    double w = item.rect.w, h = item.rect.h;
    if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(item.rect.x) || !std::isfinite(item.rect.y))
        w = h = 0.0;
    if (!item.analysed && !item.manual)
        return std::make_exception_ptr(CropExportError(
            QString("%1: \u201c%2\u201d has not been analysed yet. On Photos, press Find faces and crop first.")
                .arg(job.name, item.name)));
    if (w < MIN_FRAME_SIDE || h < MIN_FRAME_SIDE)
        return std::make_exception_ptr(
            CropExportError(QString("%1: \u201c%2\u201d has an empty crop frame. On Photos, press Find faces and crop "
                                    "(or fix the frame on Crops).")
                                .arg(job.name, item.name)));
    return nullptr;
}

// Fills in reused and reused_entry when the index says a file made earlier
// is still what this export would make.
void find_reusable(const ExportRun& run, PlannedPortrait& p) {
    // Candidates: a JPEG; with keep_alpha a transparent PNG, then a JPEG.
    // With keep_alpha a JPEG is reused only for a source without
    // transparency, so a cut-out exported once without keep_alpha is
    // made again as a PNG for a team sheet.
    std::vector<bool> candidates;
    if (run.options.keep_alpha)
        candidates = {true, false};
    else
        candidates = {false};
    for (const bool alpha : candidates) {
        const QString file = p.stem_path + (alpha ? ".png" : ".jpg");
        const QString key = file_name_key(file);
        const auto entry = run.saved.find(key.toStdString());
        if (entry == run.saved.end()) continue;
        const ordered_json fp = crop_fingerprint(*p.item, run.settings, alpha);
        // The file must still be the one the entry was written for: another
        // program (or an export of another size) may have replaced it.
        if (!same_fingerprint(*entry, fp) || !usable_file(file) || !file_matches(*entry, file)) continue;
        if (run.options.keep_alpha && !alpha && has_alpha(p.item->path)) continue;
        p.reused = file;
        p.reused_entry = fp;
        p.reused_entry[FILE_KEY] = file_stamp(file);
        p.stamp = crop_file_stamp(file);
        break;
    }
}

// Renders the portrait and records its index entry; throws what the
// renderer throws.
void render_portrait(const ExportRun& run, PlannedPortrait& p) {
    if (run.options.cancel && run.options.cancel->load())
        throw ExportStopped(QString("%1: stopped before every crop was written.").arg(run.job.name));
    const ordered_json before = crop_fingerprint(*p.item, run.settings, false);
    p.rendered = run.render(*p.item, p.stem_path, run.settings, run.options.keep_alpha);
    p.rendered_entry = before;
    p.rendered_entry["alpha"] = p.rendered.alpha;
    p.rendered_entry[FILE_KEY] = file_stamp(p.rendered.path);
    p.stamp = crop_file_stamp(p.rendered.path);
}

// The crop file names of a portrait (with either extension) fit the file
// system; otherwise the error that says what to shorten.
std::exception_ptr name_too_long(const ClassJob& job, const CropItem& item, const QString& stem) {
    const int bytes = utf8_bytes(stem + ".jpg");
    if (bytes <= MAX_OUTPUT_NAME_BYTES) return nullptr;
    return std::make_exception_ptr(CropExportError(
        QString("%1: the crop file name for \u201c%2\u201d is too long for the file system (%3 "
                "bytes; at most %4 fit). Give the portrait a shorter name on Crops, or rename its "
                "file, and export again.")
            .arg(job.name, item.printed_name(), QString::number(bytes), QString::number(MAX_OUTPUT_NAME_BYTES))));
}

// Checks every portrait in order, finds the reusable files and plans the
// renders. One after the other the renders happen right here (an error
// stops the class at that portrait) and each portrait's progress is
// reported as it comes; on a pool (RenderPool) they happen later.
PlannedClass plan_class(const ExportRun& run) {
    PlannedClass planned;
    planned.portraits.reserve(run.items.size());
    for (std::size_t i = 0; i < run.items.size(); ++i) {
        const CropItem& item = run.items[i];
        const int position = int(i) + 1;
        if (!run.parallel() && run.options.on_progress)
            run.options.on_progress(position, run.total, item.printed_name());

        planned.stop = not_ready(run.job, item);
        if (planned.stop) break;
        const QString stem = crop_stem(position, item.printed_name());
        planned.stop = name_too_long(run.job, item, stem);
        if (planned.stop) break;

        PlannedPortrait p;
        p.item = &item;
        p.stem_path = QDir(run.class_dir).filePath(stem);
        find_reusable(run, p);
        if (!run.parallel() && p.reused.isEmpty()) render_portrait(run, p);
        planned.portraits.push_back(std::move(p));
    }
    return planned;
}

// One class from its preparation to its end.
struct ClassExport {
    ClassExport(const ClassJob& job, const CropSettings& settings, const ExportOptions& options)
        : run{job, settings, options} {}
    ExportRun run;
    QString folder_name;
    std::unique_ptr<QLockFile> lock;  // held from the plan to the end
    QString index_path;
    PlannedClass planned;
    std::exception_ptr failed;  // the class could not be prepared
    // On a pool: portraits marked done (under the pool's mutex) have their
    // results in planned.portraits.
    std::vector<char> done;
    // Portraits from here on are not rendered: an earlier one failed, or the
    // class was abandoned.
    std::atomic<std::size_t> first_failure{0};
};

// First step: the settings checked, the class folder made. Throws what
// export_crops throws for them.
void open_class(ClassExport& e, const QString& out_root, int threads) {
    const ClassJob& job = e.run.job;
    if (const QString problem = crop_settings_problem(e.run.settings); !problem.isEmpty())
        throw CropExportError(job.name + ": " + problem);
    e.run.render = e.run.options.render ? e.run.options.render : RenderFunction(render_crop_file);
    e.folder_name = e.run.options.output_name.isEmpty() ? _safe(job.name) : e.run.options.output_name;
    e.run.class_dir = make_class_dir(out_root, job.name, e.folder_name);
    e.run.threads = threads;
}

// Second step, with the folder locked (one export at a time per class
// folder: the index and the files it describes change together): the old
// index read and every portrait planned. On one thread the renders happen
// here.
void plan_locked_class(ClassExport& e, const QString& out_root) {
    e.index_path = crop_index_path(out_root, crop_index_key(e.run.job, e.folder_name));
    e.run.saved = read_index(e.index_path);
    e.run.items = e.run.job.included_items();
    e.run.total = std::max<int>(1, int(e.run.items.size()));
    e.planned = plan_class(e.run);
    e.done.assign(e.planned.portraits.size(), 0);
    e.first_failure = e.planned.portraits.size();
}

// The render threads shared by the classes of one export. Renders are taken
// in the order they were added (class after class, portrait after portrait);
// a thread opens a portrait only when it takes it, so at most `size`
// portraits are in memory at once.
class RenderPool {
public:
    explicit RenderPool(int size) : size_(std::max(1, size)) {}
    // Renders not yet taken are skipped; those under way are waited for.
    ~RenderPool() {
        abandoned_ = true;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        work_.notify_all();
        threads_.clear();  // jthreads: joined
    }
    RenderPool(const RenderPool&) = delete;
    RenderPool& operator=(const RenderPool&) = delete;

    // Queues the class's renders; a reused portrait is done at once.
    void add(ClassExport& e) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < e.planned.portraits.size(); ++i) {
            if (e.planned.portraits[i].reused.isEmpty()) {
                queue_.push_back({&e, i});
                ++queued_;
            } else {
                e.done[i] = 1;
            }
        }
        // Threads start as renders come, never more than there are renders.
        while (threads_.size() < std::size_t(size_) && threads_.size() < queued_)
            threads_.emplace_back([this] { work(); });
        work_.notify_all();
    }

    void wait(const ClassExport& e, std::size_t i) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return e.done[i] != 0; });
    }

    void wait_all(const ClassExport& e) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return std::all_of(e.done.begin(), e.done.end(), [](char d) { return d != 0; }); });
    }

private:
    struct Task {
        ClassExport* e = nullptr;
        std::size_t i = 0;
    };

    void work() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return closing_ || !queue_.empty(); });
                if (queue_.empty()) return;
                task = queue_.front();
                queue_.pop_front();
            }
            ClassExport& e = *task.e;
            PlannedPortrait& p = e.planned.portraits[task.i];
            // A failed render makes every later portrait of its class
            // pointless (the class stops at its first failure in order).
            if (!abandoned_.load() && task.i < e.first_failure.load()) {
                try {
                    render_portrait(e.run, p);
                } catch (...) {
                    p.error = std::current_exception();
                    std::size_t seen = e.first_failure.load();
                    while (task.i < seen && !e.first_failure.compare_exchange_weak(seen, task.i)) {
                    }
                }
            }
            {
                std::lock_guard lock(mutex_);
                e.done[task.i] = 1;
            }
            done_.notify_all();
        }
    }

    const int size_;
    std::mutex mutex_;
    std::condition_variable work_;  // a render was queued, or the pool closes
    std::condition_variable done_;  // a render ended
    std::deque<Task> queue_;
    std::size_t queued_ = 0;  // renders ever queued
    bool closing_ = false;
    std::atomic<bool> abandoned_{false};
    std::vector<std::jthread> threads_;
};

// Reports the class's progress in order from this thread as the export
// reaches each portrait (the one that stopped the checks too), waiting for
// its render on the pool, up to the first failure in order. However it is
// left (a progress callback that throws abandons the class's remaining
// renders), the class's renders under way have ended when it returns.
void report_in_order(ClassExport& e, RenderPool& pool) {
    const std::vector<PlannedPortrait>& plan = e.planned.portraits;
    struct Settle {
        ClassExport& e;
        RenderPool& pool;
        bool reported = false;
        ~Settle() {
            if (!reported) e.first_failure = 0;
            pool.wait_all(e);
        }
    } settle{e, pool};
    const std::size_t reported = plan.size() + (e.planned.stop ? 1 : 0);
    std::size_t failed_at = plan.size();
    for (std::size_t i = 0; i < reported && i <= failed_at; ++i) {
        if (e.run.options.on_progress)
            e.run.options.on_progress(int(i) + 1, e.run.total, e.run.items[i].printed_name());
        if (i >= plan.size()) break;
        pool.wait(e, i);
        if (plan[i].error) failed_at = i;
    }
    settle.reported = true;
}

// The new index, the files and the counts of a class whose every portrait
// was handled.
ExportReport report_of(const std::vector<PlannedPortrait>& plan) {
    ExportReport report;
    for (const PlannedPortrait& p : plan) {
        if (!p.reused.isEmpty()) {
            ++report.stats.reused;
            report.index[file_name_key(p.reused).toStdString()] = p.reused_entry;
            report.files << p.reused;
        } else {
            ++report.stats.rendered;
            report.index[file_name_key(p.rendered.path).toStdString()] = p.rendered_entry;
            report.files << p.rendered.path;
        }
        report.stats.stamps.push_back(p.stamp);
    }
    return report;
}

// Writes the index in one step, replacing the old one only when complete.
// The index is only a cache: a failure is returned as a warning (the crops
// are written all the same).
QString write_index(const QString& index_path, const ordered_json& index) {
    const std::string text = index.dump(INDEX_INDENT, INDEX_INDENT_CHAR, INDEX_ASCII_ONLY);
    QString why;
    if (write_file_atomically(index_path, QByteArray::fromStdString(text), &why)) return {};
    return QString(
               "the crops were written, but the crop index \u201c%1\u201d could not be saved (%2); the next "
               "export makes them again.")
        .arg(QDir::toNativeSeparators(index_path), why);
}

// Last step, every portrait handled (and every render ended): the first
// failure in order rethrown, or the index written and the files returned.
QStringList finish_class(ClassExport& e) {
    for (const PlannedPortrait& p : e.planned.portraits)
        if (p.error) std::rethrow_exception(p.error);
    if (e.planned.stop) std::rethrow_exception(e.planned.stop);
    ExportReport report = report_of(e.planned.portraits);
    report.stats.index_warning = write_index(e.index_path, report.index);
    if (e.run.options.stats) *e.run.options.stats = report.stats;
    return report.files;
}

// Class after class on the calling thread, each folder locked in turn.
std::size_t export_one_by_one(const std::vector<ClassCrops>& classes, const QString& out_root,
                              const CropSettings& crop_settings, const std::atomic<bool>* cancel,
                              const ClassCropsDone& on_done) {
    std::size_t reported = 0;
    for (std::size_t c = 0; c < classes.size(); ++c) {
        if (cancel && cancel->load()) break;
        const ClassCrops& cls = classes[c];
        ClassExport e(*cls.job, crop_settings, cls.options);
        QStringList files;
        std::exception_ptr error;
        try {
            open_class(e, out_root, 1);
            if (!held_by_caller(e.run))
                e.lock = lock_class_dir(e.run.class_dir, cls.job->name, cls.options.cancel, true);
            plan_locked_class(e, out_root);
            files = finish_class(e);
        } catch (...) {
            error = std::current_exception();
            files.clear();
        }
        e.lock.reset();
        ++reported;
        if (on_done) on_done(c, files, error);
    }
    return reported;
}

// Every class on one pool of `threads`.
std::size_t export_on_pool(const std::vector<ClassCrops>& classes, const QString& out_root,
                           const CropSettings& crop_settings, int threads, const std::atomic<bool>* cancel,
                           const ClassCropsDone& on_done) {
    const auto stopped = [cancel] { return cancel && cancel->load(); };
    // Declared before the pool: the pool ends (its threads joined) first.
    std::vector<std::unique_ptr<ClassExport>> exports;
    exports.reserve(classes.size());
    RenderPool pool(threads);
    // Prepares the next class and queues its renders. Without `wait`, a
    // class whose folder is locked by someone else is left for later
    // (false): it is waited for once every class before it has ended.
    const auto prepare_next = [&](bool wait) {
        const ClassCrops& cls = classes[exports.size()];
        auto e = std::make_unique<ClassExport>(*cls.job, crop_settings, cls.options);
        try {
            open_class(*e, out_root, threads);
            if (!held_by_caller(e->run)) {
                e->lock = lock_class_dir(e->run.class_dir, cls.job->name, cls.options.cancel, wait);
                if (!e->lock) return false;
            }
            plan_locked_class(*e, out_root);
        } catch (...) {
            e->failed = std::current_exception();
            e->lock.reset();
        }
        if (!e->failed) pool.add(*e);
        exports.push_back(std::move(e));
        return true;
    };

    std::size_t reported = 0;
    for (std::size_t c = 0; c < classes.size(); ++c) {
        if (stopped()) break;
        // This class's turn: the ones before it have ended and hold no lock.
        if (exports.size() == c) prepare_next(true);
        while (exports.size() < classes.size() && !stopped() && prepare_next(false)) {
        }
        ClassExport& e = *exports[c];
        QStringList files;
        std::exception_ptr error = e.failed;
        if (!error) {
            try {
                report_in_order(e, pool);
                files = finish_class(e);
            } catch (...) {
                error = std::current_exception();
                files.clear();
            }
        }
        exports[c].reset();  // the lock released, the plan let go
        ++reported;
        if (on_done) on_done(c, files, error);
    }
    return reported;
}

}  // namespace

struct CropFolderLocks::Held {
    QString dir;  // folder_key of the class folder
    std::unique_ptr<QLockFile> lock;
};

CropFolderLocks::CropFolderLocks() = default;
CropFolderLocks::~CropFolderLocks() = default;
CropFolderLocks::CropFolderLocks(CropFolderLocks&&) noexcept = default;
CropFolderLocks& CropFolderLocks::operator=(CropFolderLocks&&) noexcept = default;

bool CropFolderLocks::holds(const QString& class_dir) const {
    const QString key = folder_key(class_dir);
    return std::any_of(held_.begin(), held_.end(), [&](const std::unique_ptr<Held>& h) { return h->dir == key; });
}

void CropFolderLocks::release() { held_.clear(); }

CropFolderLocks lock_crop_folders(const QString& out_root, const QStringList& output_names,
                                  const std::atomic<bool>* cancel) {
    std::map<QString, QString> name_of;  // folder_key -> output name, in the order of the paths
    for (const QString& name : output_names)
        if (utf8_bytes(name) <= MAX_OUTPUT_NAME_BYTES)
            name_of.emplace(folder_key(crop_class_dir(out_root, name)), name);
    CropFolderLocks locks;
    for (const auto& [dir, name] : name_of) {
        if (!QDir().mkpath(dir)) continue;
        std::unique_ptr<QLockFile> lock;
        try {
            lock = lock_class_dir(dir, name, cancel, true);
        } catch (const ExportStopped&) {
            throw;
        } catch (const BrindlecastError&) {
            continue;
        }
        locks.held_.push_back(std::make_unique<CropFolderLocks::Held>(CropFolderLocks::Held{dir, std::move(lock)}));
    }
    return locks;
}

QStringList export_crops(const ClassJob& job, const QString& out_root, const CropSettings& crop_settings,
                         bool keep_alpha, const ExportProgress& on_progress) {
    ExportOptions options;
    options.keep_alpha = keep_alpha;
    options.on_progress = on_progress;
    return export_crops(job, out_root, crop_settings, options);
}

QStringList export_crops(const ClassJob& job, const QString& out_root, const CropSettings& crop_settings,
                         const ExportOptions& options) {
    QStringList files;
    std::exception_ptr error;
    export_crops_of_classes({ClassCrops{&job, options}}, out_root, crop_settings, options.threads, nullptr,
                            [&](std::size_t, const QStringList& done_files, const std::exception_ptr& failure) {
                                files = done_files;
                                error = failure;
                            });
    if (error) std::rethrow_exception(error);
    return files;
}

std::size_t export_crops_of_classes(const std::vector<ClassCrops>& classes, const QString& out_root,
                                    const CropSettings& crop_settings, int threads, const std::atomic<bool>* cancel,
                                    const ClassCropsDone& on_done) {
    const int pool_size = render_threads(threads);
    if (pool_size == 1) return export_one_by_one(classes, out_root, crop_settings, cancel, on_done);
    return export_on_pool(classes, out_root, crop_settings, pool_size, cancel, on_done);
}

}  // namespace bc
