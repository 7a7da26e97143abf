// Face detection throughput: one Detector per worker thread over the test
// portraits, for several worker counts and OpenCV thread settings, so the
// analysis engine's choice of set_detector_threads can be checked.
//
//   bench_detector [rounds]
//
// Prints, per setting, the median wall time of one round (every portrait once
// per worker) and the portraits per second it gives.
#include "core/faces/detector.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QFileInfo>
#include <QString>

#include "bench/bench_support.h"
#include "core/imaging/image.h"

namespace {

using bc::bench::median;

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString data = bc::bench::data_dir();
    const QString model = data + "/models/face_detection_yunet_2023mar.onnx";
    if (!QFileInfo::exists(model)) {
        std::fprintf(stderr, "test data not found in %s\n", qPrintable(data));
        return 1;
    }
    // Opened once and kept for the whole run, so reading and decoding stay out of the timed
    // rounds. The worker threads share this vector and only read it.
    std::vector<bc::Image> images;
    for (const char* name : {"obama.jpg", "obama2.jpg", "biden.jpg", "two_people.jpg", "2008_002506.jpg",
                             "alex-lacamoire.png", "astronaut.png", "camera.png"})
        images.push_back(bc::open_upright(data + "/photos/" + name));

    bc::CropSettings settings;
    settings.detector = "yunet";
    settings.model_path = model;
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    std::printf("%d cores, %zu portraits, %d rounds; YuNet chain\n", cores, images.size(), rounds);
    std::printf("%8s %12s %14s %16s\n", "workers", "cv threads", "median round", "portraits / s");

    // The unique call drops a value only when it equals its neighbour: 4 cores turn 1, 2, 4, 4
    // into 1, 2, 4.
    std::vector<int> worker_counts = {1, 2, 4, cores};
    worker_counts.erase(std::unique(worker_counts.begin(), worker_counts.end()), worker_counts.end());
    for (const int workers : worker_counts) {
        // 0 is shown as "default" in the table; the middle value is the one under test, and 1 is
        // the lower bound to compare it with.
        for (const int threads : {0, bc::detector_threads_for(workers), 1}) {
            bc::set_detector_threads(threads);
            std::vector<std::unique_ptr<bc::Detector>> detectors;
            // One detector per worker: thread w uses detectors[w] alone, so the threads need no
            // lock.
            for (int w = 0; w < workers; ++w) detectors.push_back(std::make_unique<bc::Detector>(settings));
            // One untimed detection each, so that first-use costs do not land in round one.
            for (auto& d : detectors) d->detect(images.front());  // warm-up
            std::vector<double> times;
            for (int r = 0; r < rounds; ++r) {
                // The clock also covers starting and joining the threads.
                const auto t0 = std::chrono::steady_clock::now();
                std::vector<std::thread> pool;
                for (int w = 0; w < workers; ++w)
                    pool.emplace_back([&, w] {
                        // Workers do not split the list; each goes through all of it, so the work
                        // of a round grows with the worker count.
                        for (const bc::Image& im : images) detectors[w]->detect(im);
                    });
                for (auto& t : pool) t.join();
                times.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            }
            // Throughput counts all workers' portraits: 4 workers, 8 portraits and a 400 ms median
            // give 1000 * 4 * 8 / 400 = 80 per second.
            const double ms = median(times);
            std::printf("%8d %12s %11.1f ms %16.1f\n", workers,
                        threads == 0 ? "default" : std::to_string(threads).c_str(), ms,
                        1000.0 * workers * static_cast<double>(images.size()) / ms);
        }
    }
    bc::set_detector_threads(0);
    return 0;
}
