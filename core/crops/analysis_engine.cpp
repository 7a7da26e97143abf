#include "core/crops/analysis_engine.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include <QFileInfo>

#include "core/base/errors.h"
#include "core/base/memory_budget.h"
#include "core/crops/analysis_index.h"
#include "core/imaging/decoded_picture.h"
#include "core/imaging/image.h"

namespace bc {
namespace {

int cores() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

// The operator's text of whatever analyse or export threw.
QString failure_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const BrindlecastError& e) {
        return e.message();
    } catch (const std::bad_alloc&) {
        return QStringLiteral(
            "there is not enough free memory to work on this picture. Close other programs and "
            "try again.");
    } catch (const std::exception& e) {
        if (says_out_of_memory(e.what())) return failure_text(std::make_exception_ptr(std::bad_alloc()));
        // The first line: libvips repeats its message once per operation.
        return QString("could not be processed (%1).")
            .arg(QString::fromLocal8Bit(e.what()).section('\n', 0, 0).trimmed());
    } catch (...) {
        return QStringLiteral("could not be processed.");
    }
}

// YuNet gains nothing past about four threads for one picture.
constexpr int MAX_DETECTOR_THREADS_PER_WORKER = 4;

// What analysing the portrait holds in memory at most: the decode for the
// detection size (half size for a photo of twice that or more) and two
// pictures of the detection size. 0 for a file whose header cannot be read
// (analyse reports it).
std::size_t analysis_bytes(const QString& path) {
    try {
        const ImageSize size = read_upright_size(path);
        const std::size_t full = std::size_t(size.width) * std::size_t(size.height) * 3;
        const bool halved = std::max(size.width, size.height) >= 2 * DETECT_MAX_SIDE;
        return (halved ? full / 4 : full) + 2 * std::size_t(DETECT_MAX_SIDE) * DETECT_MAX_SIDE * 3;
    } catch (...) {
        return 0;
    }
}

// Working memory of one YuNet detector at the locator and refine sizes
// (measured: 15 detectors on 15 threads held about 730 MB).
constexpr std::size_t DETECTOR_BYTES = std::size_t(48) << 20;

// The detectors of a run, lent to the workers for the detection step only:
// a network's working memory is most of what a worker holds, so a run has
// as many detectors as the memory budget allows (at most one per worker),
// and a worker decoding or cropping holds none.
class DetectorLoans {
public:
    DetectorLoans(int most, std::function<std::unique_ptr<Detector>()> make, std::unique_ptr<Detector> first)
        : most_(std::max(1, most)), make_(std::move(make)) {
        if (first) {
            free_.push_back(first.get());
            owned_.push_back(std::move(first));
            ++made_;
        }
    }

    // A detector, or null when building one failed (analyse then builds its
    // own, whose failure lands on the portrait as its error). Waits while
    // every detector there may be is lent out.
    Detector* borrow() {
        std::unique_lock lock(mutex_);
        returned_.wait(lock, [&] { return !free_.empty() || made_ < most_; });
        if (!free_.empty()) {
            Detector* d = free_.back();
            free_.pop_back();
            return d;
        }
        ++made_;
        lock.unlock();
        std::unique_ptr<Detector> built;
        try {
            built = make_();
        } catch (...) {
            built.reset();
        }
        lock.lock();
        if (!built) {
            --made_;  // the next borrower tries again
            returned_.notify_one();
            return nullptr;
        }
        owned_.push_back(std::move(built));
        return owned_.back().get();
    }

    void give_back(Detector* d) {
        if (!d) return;
        {
            std::lock_guard lock(mutex_);
            free_.push_back(d);
        }
        returned_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<Detector>> owned_;
    std::vector<Detector*> free_;
    int made_ = 0;
    const int most_;
    std::function<std::unique_ptr<Detector>()> make_;
};

// Detectors for `workers` workers within the memory budget: at most an
// eighth of it over three (the rest is for decodes and kept crops), at
// least one.
int detectors_for(int workers) {
    const std::size_t share = picture_memory().limit() * 3 / 8;
    return std::clamp(int(share / DETECTOR_BYTES), 1, std::max(1, workers));
}

std::mutex share_mutex;
int share_depth = 0;
int saved_detector_threads = 0;
int saved_image_threads = 0;

}  // namespace

int worker_count(int requested) { return requested > 0 ? requested : cores(); }

ScopedThreadShare::ScopedThreadShare(int workers, int cores_asked) {
    std::lock_guard lock(share_mutex);
    if (share_depth++ > 0) return;
    saved_detector_threads = detector_threads();
    saved_image_threads = image_threads();
    const int budget = cores_asked > 0 ? cores_asked : cores();
    const int share = std::max(1, budget / std::max(1, workers));
    set_detector_threads(std::min(share, MAX_DETECTOR_THREADS_PER_WORKER));
    set_image_threads(share);
}

ScopedThreadShare::~ScopedThreadShare() {
    std::lock_guard lock(share_mutex);
    if (--share_depth > 0) return;
    set_detector_threads(saved_detector_threads);
    set_image_threads(saved_image_threads);
}

QString analysis_error_line(const QString& path, const QString& message) {
    return QString("%1: %2").arg(QFileInfo(path).fileName(), message);
}

QString PortraitResult::error_line() const { return error.isEmpty() ? QString() : analysis_error_line(path, error); }

QStringList analysis_summary_lines(int found, int total, const QStringList& errors) {
    QStringList lines;
    lines << QString("%1 of %2 faces found.").arg(found).arg(total);
    if (found < total) lines << QString("%1 need a quick check on the next step.").arg(total - found);
    if (!errors.isEmpty())
        lines << QString("%1 could not be read: ").arg(errors.size()) + QStringList(errors.mid(0, 2)).join("; ");
    return lines;
}

AnalysisReport analyse_items(const RefList<CropItem>& items, const AppSettings& settings,
                             const AnalysisOptions& options) {
    return analyse_items(items.pointers(), settings, options);
}

AnalysisReport analyse_items(const std::vector<CropItem*>& items, const AppSettings& settings,
                             const AnalysisOptions& options) {
    AnalysisReport report;
    report.total = int(items.size());
    const int n = int(items.size());
    if (n == 0) return report;
    const DetectorFactory make_detector =
        options.make_detector ? options.make_detector
                              : DetectorFactory([](const CropSettings& s) { return std::make_unique<Detector>(s); });

    // Reuse: the detector that decides the detection fingerprint is built
    // here and handed to the first worker that needs one. Portraits the
    // index remembers are framed again with this run's crop settings; the
    // files are stamped now, before any analysis, so a file changed during
    // the run is not remembered as unchanged.
    std::unique_ptr<Detector> spare;
    std::optional<AnalysisIndex> index;
    std::vector<PortraitStamp> stamps;
    std::vector<std::optional<AnalysedFrame>> remembered(static_cast<std::size_t>(n));
    int to_analyse = n;
    if (options.reuse_analysis) {
        try {
            spare = make_detector(settings.crop);
        } catch (...) {
            spare.reset();
        }
        if (spare) {
            index.emplace(detection_fingerprint(settings.crop, spare->backend_names()));
            stamps.resize(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                const std::size_t k = std::size_t(i);
                stamps[k] = portrait_stamp(items[k]->path);
                remembered[k] = index->lookup(stamps[k], settings.crop);
                if (remembered[k]) --to_analyse;
            }
        }
    }

    const int workers = std::min(worker_count(options.threads), std::max(1, to_analyse));
    report.workers = workers;
    std::atomic<bool> abandoned{false};  // the caller's progress callback threw
    auto cancelled = [&] { return abandoned.load() || (options.cancel && options.cancel->load()); };

    // One slot per portrait, written by the worker that analysed it and read
    // by this thread once the slot is marked done.
    enum class State : char { waiting, done, skipped };
    std::vector<State> state(static_cast<std::size_t>(n), State::waiting);
    std::vector<PortraitResult> results(static_cast<std::size_t>(n));
    std::vector<char> reported(static_cast<std::size_t>(n), 0);
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<int> next{0};

    const int detector_count = detectors_for(workers);
    DetectorLoans detectors(
        detector_count, [&] { return make_detector(settings.crop); }, std::move(spare));
    // The detection step, with a detector borrowed for it alone.
    const CropItem::HeadFinder find_head = [&](const FitResult& reduced) {
        struct Loan {
            DetectorLoans& from;
            Detector* detector;
            ~Loan() { from.give_back(detector); }
        } loan{detectors, detectors.borrow()};
        std::unique_ptr<Detector> own;
        Detector* d = loan.detector;
        if (!d) {
            own = std::make_unique<Detector>(settings.crop);
            d = own.get();
        }
        return found_head(d->detect(reduced));
    };

    auto analyse_one = [&](int i) {
        CropItem& item = *items[std::size_t(i)];
        PortraitResult r;
        r.position = i + 1;
        r.total = n;
        r.path = item.path;
        r.name = item.name;
        if (const std::optional<AnalysedFrame>& frame = remembered[std::size_t(i)]) {
            take_frame(item, *frame);
        } else {
            try {
                const MemoryBudget::Lease lease = picture_memory().acquire(analysis_bytes(item.path));
                const ordered_json before =
                    options.prepared_crops ? crop_fingerprint(item, settings.crop, false) : ordered_json();
                DecodedPicture decoded;
                item.analyse(settings, find_head, options.prepared_crops ? &decoded : nullptr);
                if (options.prepared_crops) prepare_crop(*options.prepared_crops, item, decoded, settings.crop, before);
            } catch (const DetectionError& e) {
                r.error = e.message();
                r.detection_failed = true;
            } catch (...) {
                r.error = failure_text(std::current_exception());
            }
        }
        r.found = item.found();
        if (item.head) {
            r.source = item.head->source;
            r.score = item.head->score;
        }
        return r;
    };

    auto work = [&] {
        for (;;) {
            const int i = next.fetch_add(1);
            if (i >= n) return;
            std::optional<PortraitResult> r;
            if (!cancelled()) r = analyse_one(i);
            {
                std::lock_guard lock(mutex);
                if (r) results[std::size_t(i)] = std::move(*r);
                state[std::size_t(i)] = r ? State::done : State::skipped;
            }
            changed.notify_all();
        }
    };

    auto report_one = [&](int i) {
        const PortraitResult& r = results[std::size_t(i)];
        reported[std::size_t(i)] = 1;
        ++report.analysed;
        if (remembered[std::size_t(i)]) ++report.reused;
        if (r.found) ++report.found;
        if (!r.error.isEmpty()) report.errors << r.error_line();
        if (options.on_progress) options.on_progress(r);
    };

    const ScopedThreadShare share(workers, worker_count(options.threads));
    // Fewer detectors than workers: each detection gets the share of the
    // cores of a detector, not of a worker.
    if (detector_count < workers)
        set_detector_threads(std::clamp(worker_count(options.threads) / detector_count, 1, 4));
    if (workers == 1) {
        // One worker: this thread, with no pool around it.
        for (int i = 0; i < n; ++i) {
            if (cancelled()) break;
            results[std::size_t(i)] = analyse_one(i);
            report_one(i);
        }
    } else {
        // jthreads: the pool is joined however this block is left.
        std::vector<std::jthread> pool;
        pool.reserve(std::size_t(workers));
        for (int w = 0; w < workers; ++w) pool.emplace_back(work);
        try {
            for (int i = 0; i < n; ++i) {
                State s;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return state[std::size_t(i)] != State::waiting; });
                    s = state[std::size_t(i)];
                }
                // The progress callback runs without the lock, so workers go on.
                if (s == State::done) report_one(i);
            }
        } catch (...) {
            abandoned = true;
            throw;
        }
        for (auto& t : pool) t.join();
    }
    report.cancelled = report.analysed < n;

    // What this run found, for the next one (a stopped run too: each
    // portrait analysed is whole). Failures are not remembered.
    if (index) {
        for (int i = 0; i < n; ++i) {
            const std::size_t k = std::size_t(i);
            if (reported[k] && !remembered[k] && results[k].error.isEmpty()) index->remember(stamps[k], *items[k]);
        }
        report.index_warning = index->save();
    }
    return report;
}

std::vector<ClassExportResult> export_classes(const std::vector<const ClassJob*>& jobs, const QString& out_root,
                                              const CropSettings& crop_settings, const ClassExportOptions& options) {
    const int count = int(jobs.size());
    std::vector<ClassExportResult> results(jobs.size());
    std::vector<ClassCrops> classes(jobs.size());
    std::size_t portraits = 0;
    for (int c = 0; c < count; ++c) {
        const ClassJob& job = *jobs[std::size_t(c)];
        ClassExportResult& result = results[std::size_t(c)];
        result.class_name = job.name;
        result.output_name = options.output_names.value(c);
        if (result.output_name.isEmpty()) result.output_name = _safe(job.name);
        ClassCrops& cls = classes[std::size_t(c)];
        cls.job = &job;
        ExportOptions& o = cls.options;
        o.output_name = result.output_name;
        o.cancel = options.cancel;
        o.keep_alpha = options.keep_alpha;
        o.render = options.render;
        o.locks = options.locks;
        o.stats = &result.stats;
        if (options.on_progress)
            o.on_progress = [&options, c, count, &job](int position, int total, const QString& name) {
                options.on_progress(c, count, job, position, total, name);
            };
        portraits += job.included_items().size();
    }
    // The cores asked for, shared by the render threads (never more threads
    // than portraits).
    const int threads = worker_count(options.threads);
    const ScopedThreadShare share(int(std::min<std::size_t>(std::size_t(threads), std::max<std::size_t>(1, portraits))),
                                  threads);
    const std::size_t reported =
        export_crops_of_classes(classes, out_root, crop_settings, threads, options.cancel,
                                [&](std::size_t c, const QStringList& files, const std::exception_ptr& error) {
                                    ClassExportResult& result = results[c];
                                    result.paths = files;
                                    if (error) {
                                        result.paths.clear();
                                        result.stats = {};
                                        result.error = failure_text(error);
                                    }
                                    if (options.on_class_done) options.on_class_done(result);
                                });
    results.resize(reported);
    return results;
}

}  // namespace bc
