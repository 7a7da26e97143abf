// Cropping a whole school of 24-megapixel portraits with brindlecast-batch,
// side by side with what the same files cost only to decode and with the
// simplest one-decode-per-photo cropper, all in one run on the same cores.
//
//   bench_crop_school [rounds] [threads] [portraits] [--phases LIST] [--binary PATH [--binary PATH]]
//
// rounds (default 3): runs of each phase, the median is shown; threads
// (default 0: every core): workers of every phase (--threads of the batch
// program); portraits (default 200, at least 8): size of the school.
// --phases: a comma-separated choice of floor, reference, crop,
// build-project, build-again (default all). --binary: the brindlecast-batch
// to time (default ../brindlecast-batch next to this program); given twice,
// the two are labelled A and B and timed in alternating order each round, so
// a build of main before a change and one after it compare in one run.
//
// The school is made once (on every core, seeded, so every run makes the same
// files) in $BRINDLECAST_BENCH_SCHOOL or the temporary folder, and kept there:
// classes of 25 in grade folders ("Grade 5/5A" ...), each portrait a test
// photo enlarged with a random scale and position onto a 4000 x 6000 studio
// backdrop, with sensor grain, JPEG quality 92 (about 7.5 MB). One in three is
// stored 6000 x 4000 with EXIF orientation 6 or 8, as a camera held upright
// writes it; the rest are stored upright with orientation 1.
//
// Every round of every phase is one child process; its wall time is measured
// here, its CPU time (user + system) and peak resident memory (ru_maxrss) come
// from wait4, so they are the phase's own:
//   floor         - a full libvips decode of every file (sequential access,
//                   every row pulled into a buffer of the worker's own), one
//                   file per worker, libvips concurrency 1
//   reference     - a plain cropper: per photo cv::imread (full decode, EXIF
//                   applied), one Haar frontal-face box on a grey copy reduced
//                   to 1000 px, a 4:5 box around it, cv::resize INTER_AREA to
//                   1120 x 1400, cv::imwrite at quality 95; one photo per
//                   worker thread, cv::setNumThreads(1)
//   crop          - brindlecast-batch crop SCHOOL --out NEW --threads T
//                   --settings S, with a new HOME (no crop index, no caches)
//   build-project - brindlecast-batch build --project P --out NEW --no-handoff
//   build-again   - brindlecast-batch build SCHOOL --out NEW --no-handoff, in
//                   the HOME of an earlier build of the same school
// The two build phases share one HOME and one project file P, made once
// beforehand (untimed) by build SCHOOL --save-project P in that HOME. The
// settings file S names the YuNet model of the test data (nothing is
// downloaded) and a plain background for the sheets. Every phase reads the
// files from the page cache: they are read once before the first round.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <vips/vips8>

#include "bench/bench_support.h"

extern char** environ;

namespace {

using bc::bench::data_dir;
using bc::bench::median;

using Clock = std::chrono::steady_clock;

constexpr int UPRIGHT_W = 4000;
constexpr int UPRIGHT_H = 6000;
constexpr int PER_CLASS = 25;
const char* const PHOTOS[] = {"obama.jpg",       "obama2.jpg", "32bit.png",          "biden.jpg",
                              "obama_small.jpg", "camera.png", "alex-lacamoire.png", "astronaut.png"};
const char* const HAAR = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
const char* const MODEL = "/models/face_detection_yunet_2023mar.onnx";  // under data_dir()

// The crop of the reference cropper, as brindlecast's default 4:5 crop.
constexpr int REF_OUT_W = 1120;
constexpr int REF_OUT_H = 1400;
constexpr int REF_DETECT_SIDE = 1000;

const std::vector<std::string> ALL_PHASES = {"floor", "reference", "crop", "build-project", "build-again"};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int hardware_threads() { return std::max(1, int(std::thread::hardware_concurrency())); }

std::string local(const QString& path) { return QFile::encodeName(path).toStdString(); }

// ---------------------------------------------------------------- school

// EXIF orientation portrait i is stored with: every third one turned, 6 and
// 8 taking turns; the rest upright.
int orientation_of(int i) {
    if (i % 3 != 0) return 1;
    return (i / 3) % 2 == 0 ? 6 : 8;
}

// One portrait of the school: the photo enlarged onto the backdrop at a
// random scale and place, grain, stored in the orientation given.
void make_portrait(const QString& photo, const QString& target, int index) {
    using vips::VImage;
    std::mt19937 random(unsigned(index) * 2654435761u + 17);
    std::uniform_real_distribution<double> spread(0.0, 1.0);
    VImage source = VImage::new_from_file(local(photo).c_str());
    source = source.colourspace(VIPS_INTERPRETATION_sRGB);
    if (source.bands() == 4)
        source = source.flatten(VImage::option()->set("background", std::vector<double>{200, 200, 200}));
    const double fit = std::min(double(UPRIGHT_W) / source.width(), double(UPRIGHT_H) / source.height());
    const double scale = fit * (0.8 + 0.2 * spread(random));
    VImage big = source.cast(VIPS_FORMAT_UCHAR).resize(scale);
    const int w = std::min(big.width(), UPRIGHT_W), h = std::min(big.height(), UPRIGHT_H);
    big = big.extract_area(0, 0, w, h);
    const int x = int((UPRIGHT_W - w) * spread(random));
    const int y = int((UPRIGHT_H - h) * spread(random));
    // Inserted into a new backdrop, so none of the photo's own metadata (its
    // EXIF sizes and orientation) is carried into the portrait.
    VImage backdrop =
        VImage::black(UPRIGHT_W, UPRIGHT_H, VImage::option()->set("bands", 3)) + std::vector<double>{196, 198, 202};
    VImage upright = backdrop.cast(VIPS_FORMAT_UCHAR).insert(big, x, y);
    VImage grain = VImage::gaussnoise(UPRIGHT_W, UPRIGHT_H,
                                      VImage::option()->set("sigma", 5.0)->set("mean", 0.0)->set("seed", index + 1));
    upright = (upright.cast(VIPS_FORMAT_FLOAT) + grain).cast(VIPS_FORMAT_UCHAR);

    // Orientation 6 is shown turned 90 degrees clockwise, 8 turned 90
    // degrees anticlockwise: the stored picture is the upright one turned
    // the other way.
    const int orientation = orientation_of(index);
    VImage stored = orientation == 6   ? upright.rot(VIPS_ANGLE_D270)
                    : orientation == 8 ? upright.rot(VIPS_ANGLE_D90)
                                       : upright;
    stored = stored.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // None of the photo's own metadata (its EXIF sizes and orientation):
    // the camera's orientation tag only.
    if (gchar** fields = vips_image_get_fields(stored.get_image())) {
        for (gchar** f = fields; *f; ++f)
            if (g_str_has_prefix(*f, "exif-") || !std::strcmp(*f, "xmp-data") || !std::strcmp(*f, "iptc-data"))
                stored.remove(*f);
        g_strfreev(fields);
    }
    stored.set("orientation", orientation);
    const QString partial = target + ".partial.jpg";
    stored.jpegsave(local(partial).c_str(), VImage::option()->set("Q", 92));
    QFile::remove(target);
    QFile::rename(partial, target);
}

// The school folder, made when it is not complete yet.
QString school(int portraits) {
    QString root = qEnvironmentVariable("BRINDLECAST_BENCH_SCHOOL");
    if (root.isEmpty()) root = QDir::tempPath() + QString("/brindlecast-bench-school-v2-%1").arg(portraits);
    const QString marker = root + "/.complete";
    if (QFileInfo::exists(marker)) return root;

    std::printf("making the school: %d portraits of 24 MP, a third stored turned (EXIF 6/8), in %s (once)...\n",
                portraits, qPrintable(root));
    std::fflush(stdout);
    std::vector<std::pair<QString, QString>> jobs;  // photo, target
    for (int i = 0; i < portraits; ++i) {
        const QString photo = data_dir() + "/photos/" + PHOTOS[i % std::size(PHOTOS)];
        const int klass = i / PER_CLASS;
        const QString dir = root + QString("/Grade %1/%1%2").arg(5 + klass / 4).arg(QChar('A' + klass % 4));
        QDir().mkpath(dir);
        jobs.emplace_back(photo,
                          dir + QString("/%1_learner-%2.jpg").arg(i % PER_CLASS + 1, 2, 10, QChar('0')).arg(i + 1));
    }
    const auto start = Clock::now();
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    vips_concurrency_set(1);  // one portrait per core instead
    for (int t = 0; t < hardware_threads(); ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < jobs.size();)
                if (!QFileInfo::exists(jobs[i].second)) make_portrait(jobs[i].first, jobs[i].second, int(i));
        });
    for (auto& t : pool) t.join();
    vips_concurrency_set(0);
    QFile f(marker);
    if (!f.open(QIODevice::WriteOnly)) std::fprintf(stderr, "cannot write %s\n", qPrintable(marker));
    std::printf("made in %.1f s\n", seconds_since(start));
    return root;
}

// The portraits of the school, in a fixed order.
std::vector<std::string> school_files(const QString& root) {
    std::vector<std::string> files;
    QDirIterator it(root, {"*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(".partial.jpg")) files.push_back(local(path));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A plain sheet background for the build phases.
void make_background(const QString& path) {
    using vips::VImage;
    VImage plain = VImage::black(3508, 2480, VImage::option()->set("bands", 3)) + std::vector<double>{236, 232, 224};
    plain.cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .jpegsave(local(path).c_str(), VImage::option()->set("Q", 90));
}

// Reads every file once, so every phase finds the school in the page cache.
void read_into_page_cache(const std::vector<std::string>& files) {
    std::vector<char> buffer(1 << 20);
    for (const std::string& path : files) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

// ---------------------------------------------------------------- child side

// Runs job(path, index, worker) for every file on `threads` workers, one
// file each at a time; worker is the worker's number, from 0.
template <typename Job>
void on_workers(const std::vector<std::string>& files, int threads, Job job) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (size_t i; (i = next.fetch_add(1)) < files.size();) job(files[i], i, t);
        });
    for (auto& t : pool) t.join();
}

// floor: every pixel of every file decoded in full, top to bottom, into a
// buffer each worker reuses (the stored orientation; turning is not decoding).
int child_floor(const QString& root, int threads) {
    vips_concurrency_set(1);
    vips_cache_set_max(0);  // one-shot reads
    const std::vector<std::string> files = school_files(root);
    std::atomic<int> failed{0};
    std::vector<std::vector<unsigned char>> buffers(static_cast<size_t>(threads));
    on_workers(files, threads, [&](const std::string& path, size_t, int worker) {
        std::vector<unsigned char>& buffer = buffers[size_t(worker)];
        VipsImage* image = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        if (!image) {
            ++failed;
            return;
        }
        const size_t row = VIPS_IMAGE_SIZEOF_LINE(image);
        buffer.resize(row * size_t(image->Ysize));
        VipsRegion* region = vips_region_new(image);
        constexpr int STRIP = 64;
        for (int y = 0; y < image->Ysize; y += STRIP) {
            VipsRect strip{0, y, image->Xsize, std::min(STRIP, image->Ysize - y)};
            if (vips_region_prepare(region, &strip)) {
                ++failed;
                break;
            }
            for (int r = 0; r < strip.height; ++r)
                std::memcpy(buffer.data() + row * size_t(y + r), VIPS_REGION_ADDR(region, 0, y + r), row);
        }
        g_object_unref(region);
        g_object_unref(image);
    });
    std::printf("decoded %d of %zu\n", int(files.size()) - failed.load(), files.size());
    return failed ? 1 : 0;
}

// The 4:5 box of the reference cropper around a face (x, y, w, h in full
// pixels): 2.5 face heights tall, the face's centre 42 % from the top, moved
// and, when it must, shrunk to stay inside the picture.
cv::Rect reference_box(const cv::Rect2d& face, int width, int height) {
    double h = face.height * 2.5, w = h * REF_OUT_W / REF_OUT_H;
    const double fit = std::min({1.0, width / w, height / h});
    w *= fit;
    h *= fit;
    double x = face.x + face.width / 2 - w / 2;
    double y = face.y + face.height / 2 - h * 0.42;
    x = std::clamp(x, 0.0, width - w);
    y = std::clamp(y, 0.0, height - h);
    return cv::Rect(int(x), int(y), std::max(1, int(w)), std::max(1, int(h))) & cv::Rect(0, 0, width, height);
}

// reference: one decode, one face box, one resize, one write per photo.
int child_reference(const QString& root, int threads, const QString& out) {
    cv::setNumThreads(1);
    const std::vector<std::string> files = school_files(root);
    std::atomic<int> found{0}, unreadable{0}, write_failed{0};
    std::vector<cv::CascadeClassifier> cascades(static_cast<size_t>(threads));  // loaded by their worker
    on_workers(files, threads, [&](const std::string& path, size_t index, int worker) {
        cv::CascadeClassifier& cascade = cascades[size_t(worker)];
        if (cascade.empty()) cascade.load(HAAR);
        const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);  // EXIF orientation applied
        if (picture.empty()) {
            ++unreadable;
            return;
        }
        cv::Mat grey, small;
        cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
        const double scale = double(REF_DETECT_SIDE) / std::max(picture.cols, picture.rows);
        cv::resize(grey, small, cv::Size(), scale, scale, cv::INTER_AREA);
        std::vector<cv::Rect> faces;
        cascade.detectMultiScale(small, faces, 1.1, 5, 0, cv::Size(40, 40));
        cv::Rect box;
        if (faces.empty()) {
            // No face: the largest centred 4:5 box.
            const int h = std::min(picture.rows, picture.cols * REF_OUT_H / REF_OUT_W);
            const int w = h * REF_OUT_W / REF_OUT_H;
            box = cv::Rect((picture.cols - w) / 2, (picture.rows - h) / 2, w, h);
        } else {
            ++found;
            const cv::Rect largest =
                *std::max_element(faces.begin(), faces.end(), [](auto& a, auto& b) { return a.area() < b.area(); });
            box = reference_box(
                cv::Rect2d(largest.x / scale, largest.y / scale, largest.width / scale, largest.height / scale),
                picture.cols, picture.rows);
        }
        cv::Mat crop;
        cv::resize(picture(box), crop, cv::Size(REF_OUT_W, REF_OUT_H), 0, 0, cv::INTER_AREA);
        const std::string target = local(out) + "/" + std::to_string(index) + ".jpg";
        if (!cv::imwrite(target, crop, {cv::IMWRITE_JPEG_QUALITY, 95})) ++write_failed;
    });
    std::printf("%d of %zu faces found (reference); %d unreadable, %d not written\n", found.load(), files.size(),
                unreadable.load(), write_failed.load());
    return unreadable || write_failed ? 1 : 0;
}

// ---------------------------------------------------------------- parent side

struct Run {
    double wall = 0, cpu = 0;  // seconds
    long peak_kib = 0;
    int status = -1;     // exit status, or -1 when it did not exit normally
    std::string output;  // standard output and error together
};

// Runs program with args as a child, HOME replaced when home is given (and
// the XDG folders left to follow it), standard output and error into log.
Run run_process(const std::string& program, const std::vector<std::string>& args, const QString& home,
                const QString& log) {
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a child of a threaded process.
    std::vector<std::string> env;
    bool has_platform = false;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!home.isEmpty() && (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
                                entry.rfind("XDG_CACHE_HOME=", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0))
            continue;
        has_platform = has_platform || entry.rfind("QT_QPA_PLATFORM=", 0) == 0;
        env.push_back(entry);
    }
    if (!home.isEmpty()) env.push_back("HOME=" + local(home));
    if (!has_platform) env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log_path = local(log);

    Run run;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int none = ::open("/dev/null", O_RDONLY);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (none >= 0) dup2(none, 0);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) {
        run.output = "fork failed";
        return run;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.wall = seconds_since(start);
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peak_kib = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile f(log);
    if (f.open(QIODevice::ReadOnly)) run.output = f.readAll().toStdString();
    return run;
}

// "N of M faces found." as the batch program (and the reference) prints it.
int found_count(const std::string& output) {
    static const std::regex count(R"((\d+) of (\d+) faces found)");
    std::smatch m;
    return std::regex_search(output, m, count) ? std::stoi(m[1]) : -1;
}

std::string last_lines(const std::string& text, int n) {
    size_t at = text.size();
    while (n-- > 0 && at > 0) {
        const size_t nl = text.rfind('\n', at - 1);
        at = nl == std::string::npos ? 0 : nl;
    }
    return text.substr(at);
}

// The medians of one phase for one binary.
struct Samples {
    std::vector<double> wall, cpu, peak;
    std::set<int> found;  // counts seen (one, when every round agrees)
    int failures = 0;
};

struct Binary {
    std::string label, path;
    QString home;     // the build phases' HOME, with an earlier build of the school
    QString project;  // the project file that build saved
    bool prepared = false;
};

struct Options {
    int rounds = 3, threads = 0, portraits = 200;
    std::set<std::string> phases;
    std::vector<std::string> binaries;
};

bool parse(int argc, char** argv, Options& o) {
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--phases" && i + 1 < argc) {
            std::string list = argv[++i];
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                const std::string phase = list.substr(at, comma - at);
                if (std::find(ALL_PHASES.begin(), ALL_PHASES.end(), phase) == ALL_PHASES.end()) {
                    std::fprintf(stderr, "unknown phase \"%s\"\n", phase.c_str());
                    return false;
                }
                o.phases.insert(phase);
                at = comma + 1;
            }
        } else if (a == "--binary" && i + 1 < argc) {
            if (o.binaries.size() == 2) {
                std::fprintf(stderr, "--binary can be given twice at most\n");
                return false;
            }
            o.binaries.push_back(argv[++i]);
        } else if (!a.empty() && a[0] != '-') {
            numbers.push_back(std::atoi(a.c_str()));
        } else {
            std::fprintf(stderr,
                         "usage: bench_crop_school [rounds] [threads] [portraits] [--phases LIST] "
                         "[--binary PATH [--binary PATH]]\n");
            return false;
        }
    }
    if (numbers.size() > 0) o.rounds = std::max(1, numbers[0]);
    if (numbers.size() > 1) o.threads = std::max(0, numbers[1]);
    if (numbers.size() > 2) o.portraits = std::max(8, numbers[2]);
    if (o.threads == 0) o.threads = hardware_threads();
    if (o.phases.empty()) o.phases.insert(ALL_PHASES.begin(), ALL_PHASES.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0])) return 1;
    if (argc == 4 && std::string(argv[1]) == "--child-floor")
        return child_floor(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc == 5 && std::string(argv[1]) == "--child-reference")
        return child_reference(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]));

    Options o;
    if (!parse(argc, argv, o)) return 2;
    const std::string me = bc::bench::own_path(argv[0]);
    if (o.binaries.empty())
        o.binaries.push_back(local(QFileInfo(QString::fromStdString(me)).absolutePath() + "/../brindlecast-batch"));
    const QString model = data_dir() + MODEL;
    if (!QFileInfo::exists(data_dir() + "/photos/obama.jpg") || !QFileInfo::exists(model)) {
        std::fprintf(stderr, "test data not found in %s\n", qPrintable(data_dir()));
        return 1;
    }
    if (o.phases.count("reference") && !QFileInfo::exists(HAAR)) {
        std::fprintf(stderr, "%s not found (Debian's opencv-data)\n", HAAR);
        return 1;
    }
    const bool timed_binary =
        o.phases.count("crop") || o.phases.count("build-project") || o.phases.count("build-again");
    std::vector<Binary> binaries;
    for (size_t i = 0; timed_binary && i < o.binaries.size(); ++i) {
        const std::string path = local(QFileInfo(QString::fromLocal8Bit(o.binaries[i].c_str())).canonicalFilePath());
        if (path.empty() || access(path.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "brindlecast-batch not found at %s\n", o.binaries[i].c_str());
            return 1;
        }
        binaries.push_back({o.binaries.size() > 1 ? std::string(1, char('A' + i)) : std::string(), path, {}, {}});
    }

    const QString root = school(o.portraits);
    const std::vector<std::string> files = school_files(root);
    const int n = int(files.size());
    qint64 bytes = 0;
    for (const std::string& f : files) bytes += QFileInfo(QString::fromLocal8Bit(f.c_str())).size();
    std::printf("%d portraits in %s, %.1f MB of JPEG (%.1f MB each); %d cores, %d workers; median of %d rounds\n", n,
                qPrintable(root), bytes / 1e6, bytes / 1e6 / std::max(1, n), hardware_threads(), o.threads, o.rounds);
    for (const Binary& b : binaries)
        std::printf("brindlecast-batch%s%s: %s\n", b.label.empty() ? "" : " ", b.label.c_str(), b.path.c_str());
    std::printf("\n");
    read_into_page_cache(files);

    // Scratch space for this run: outputs, HOMEs, the settings file.
    QTemporaryDir scratch(QDir::tempPath() + "/brindlecast-bench-crop-school-XXXXXX");
    const QString work = scratch.path();
    const QString settings = work + "/settings.json";
    {
        make_background(work + "/background.jpg");
        const QJsonObject crop{{"model_path", model}}, layout{{"background", work + "/background.jpg"}};
        QFile f(settings);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(QJsonDocument(QJsonObject{{"crop", crop}, {"layout", layout}}).toJson()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(settings));
            return 1;
        }
    }
    const std::string threads = std::to_string(o.threads);
    const std::string source = local(root);
    int serial = 0;
    auto fresh = [&](const char* what) {
        const QString dir = work + QString("/%1-%2").arg(what).arg(++serial);
        QDir().mkpath(dir);
        return dir;
    };
    std::map<std::string, Samples> samples;  // by "phase" or "phase label"
    auto record = [&](const std::string& key, const Run& run, bool check_found) {
        Samples& s = samples[key];
        if (run.status != 0) {
            ++s.failures;
            std::fprintf(stderr, "%s: exit status %d; it said:\n%s\n", key.c_str(), run.status,
                         last_lines(run.output, 8).c_str());
            return;
        }
        s.wall.push_back(run.wall);
        s.cpu.push_back(run.cpu / std::max(1, n));
        s.peak.push_back(run.peak_kib / 1024.0);
        if (check_found) s.found.insert(found_count(run.output));
        std::printf("  %-22s %7.2f s wall %8.1f s CPU %7.0f MiB peak\n", key.c_str(), run.wall, run.cpu,
                    run.peak_kib / 1024.0);
        std::fflush(stdout);
    };
    auto key_of = [](const char* phase, const Binary& b) {
        return b.label.empty() ? std::string(phase) : std::string(phase) + " " + b.label;
    };
    const std::vector<std::string> build_common = {"--threads", threads, "--settings", local(settings), "--no-handoff"};
    auto build_args = [&](std::vector<std::string> args) {
        args.insert(args.end(), build_common.begin(), build_common.end());
        return args;
    };

    // The earlier build the two build phases start from (untimed).
    if (o.phases.count("build-project") || o.phases.count("build-again")) {
        for (Binary& b : binaries) {
            b.home = fresh("home-build");
            b.project = work + QString("/school-%1.lsproj").arg(QString::fromStdString(b.label));
            std::printf("preparing the build phases%s%s: build SCHOOL --save-project (untimed)...\n",
                        b.label.empty() ? "" : " of ", b.label.c_str());
            std::fflush(stdout);
            const QString out = fresh("out-build");
            const Run run = run_process(
                b.path, build_args({"build", source, "--out", local(out), "--save-project", local(b.project)}), b.home,
                work + "/prepare.log");
            b.prepared = run.status == 0 && QFileInfo::exists(b.project);
            if (!b.prepared)
                std::fprintf(stderr, "the build to prepare from failed (exit status %d):\n%s\n", run.status,
                             last_lines(run.output, 8).c_str());
            QDir(out).removeRecursively();
        }
    }

    for (int round = 0; round < o.rounds; ++round) {
        std::printf("round %d of %d\n", round + 1, o.rounds);
        if (o.phases.count("floor"))
            record("floor", run_process(me, {"--child-floor", source, threads}, {}, work + "/floor.log"), false);
        if (o.phases.count("reference")) {
            const QString out = fresh("out-reference");
            record("reference",
                   run_process(me, {"--child-reference", source, threads, local(out)}, {}, work + "/reference.log"),
                   true);
            QDir(out).removeRecursively();
        }
        // A before B in even rounds, B before A in odd ones.
        std::vector<Binary*> order;
        for (Binary& b : binaries) order.push_back(&b);
        if (round % 2) std::reverse(order.begin(), order.end());
        for (Binary* b : order) {
            if (o.phases.count("crop")) {
                const QString home = fresh("home-crop"), out = fresh("out-crop");
                record(key_of("crop", *b),
                       run_process(
                           b->path,
                           {"crop", source, "--out", local(out), "--threads", threads, "--settings", local(settings)},
                           home, work + "/crop.log"),
                       true);
                QDir(out).removeRecursively();
                QDir(home).removeRecursively();
            }
            if (!b->prepared) continue;
            if (o.phases.count("build-project")) {
                const QString out = fresh("out-build-project");
                record(key_of("build-project", *b),
                       run_process(b->path, build_args({"build", "--project", local(b->project), "--out", local(out)}),
                                   b->home, work + "/build-project.log"),
                       true);
                QDir(out).removeRecursively();
            }
            if (o.phases.count("build-again")) {
                const QString out = fresh("out-build-again");
                record(key_of("build-again", *b),
                       run_process(b->path, build_args({"build", source, "--out", local(out)}), b->home,
                                   work + "/build-again.log"),
                       true);
                QDir(out).removeRecursively();
            }
        }
    }

    // The table.
    std::printf("\n%-20s %10s %16s %10s   %s\n", "phase", "wall s", "CPU-s/portrait", "peak MiB", "faces found");
    std::vector<std::string> keys;
    for (const std::string& phase : ALL_PHASES) {
        if (phase == "floor" || phase == "reference") {
            keys.push_back(phase);
            continue;
        }
        for (const Binary& b : binaries) keys.push_back(key_of(phase.c_str(), b));
    }
    auto wall = [&](const std::string& key) {
        const auto it = samples.find(key);
        return it == samples.end() ? 0.0 : median(it->second.wall);
    };
    auto cpu = [&](const std::string& key) {
        const auto it = samples.find(key);
        return it == samples.end() ? 0.0 : median(it->second.cpu);
    };
    for (const std::string& key : keys) {
        const auto it = samples.find(key);
        if (it == samples.end()) continue;
        const Samples& s = it->second;
        std::string found;
        for (int count : s.found)
            found += (found.empty() ? "" : ", ") +
                     (count < 0 ? std::string("not printed") : std::to_string(count) + " of " + std::to_string(n));
        if (s.failures) found += (found.empty() ? "" : "; ") + std::to_string(s.failures) + " rounds failed";
        if (s.wall.empty()) {
            std::printf("%-20s %10s %16s %10s   %s\n", key.c_str(), "-", "-", "-", found.c_str());
            continue;
        }
        std::printf("%-20s %10.2f %16.3f %10.0f   %s\n", key.c_str(), median(s.wall), median(s.cpu), median(s.peak),
                    found.c_str());
    }

    std::printf("\n");
    auto ratio = [&](const char* what, double a, double b, const char* goal) {
        if (a > 0 && b > 0) std::printf("%-40s %6.2fx   %s\n", what, a / b, goal);
    };
    for (const Binary& b : binaries) {
        const std::string tag = b.label.empty() ? "" : " (" + b.label + ")";
        const std::string crop = key_of("crop", b);
        ratio(("crop wall / floor wall" + tag).c_str(), wall(crop), wall("floor"), "goal: 2.5x or less");
        ratio(("crop CPU / floor CPU" + tag).c_str(), cpu(crop), cpu("floor"), "");
        ratio(("reference wall / crop wall" + tag).c_str(), wall("reference"), wall(crop), "goal: 2x or more");
        ratio(("build-again / build-project" + tag).c_str(), wall(key_of("build-again", b)),
              wall(key_of("build-project", b)), "goal: 1.5x or less");
    }
    if (binaries.size() == 2) {
        for (const char* phase : {"crop", "build-project", "build-again"})
            ratio((std::string(phase) + " wall B / A").c_str(), wall(key_of(phase, binaries[1])),
                  wall(key_of(phase, binaries[0])), "");
    }
    return 0;
}
