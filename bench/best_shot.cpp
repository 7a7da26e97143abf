// Keeping one image per individual: the cost of grouping a class (complete
// linkage over 128-value features, three shots per child) for several class
// sizes, and of measuring one portrait up to the recogniser (open reduced to
// 1200, YuNet, main face, quality). The SFace network itself is not here:
// its model is not part of the test data.
//
//   bench_best_shot [rounds]
//
// Prints medians over the rounds.
#include "core/faces/best_shot.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <QFileInfo>
#include <QString>
#include <opencv2/core.hpp>

#include "bench/bench_support.h"

namespace {

using bc::bench::median;

template <class F>
double millis(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Children far apart, their shots close together.
std::vector<std::vector<double>> class_features(int shots, std::mt19937& gen) {
    std::normal_distribution<double> n(0.0, 1.0);
    std::vector<std::vector<double>> rows;
    std::vector<double> child(128);
    for (int i = 0; i < shots; ++i) {
        if (i % 3 == 0)
            for (double& v : child) v = n(gen);
        std::vector<double> shot(child);
        for (double& v : shot) v += 0.4 * n(gen);
        rows.push_back(shot);
    }
    return rows;
}

class NoRecognizer : public bc::FaceRecognizer {
public:
    cv::Mat align_crop(const cv::Mat&, const cv::Mat&) override { return cv::Mat(112, 112, CV_8UC3, cv::Scalar(0)); }
    cv::Mat feature(const cv::Mat&) override { return cv::Mat(1, 128, CV_32F, cv::Scalar(0.1)); }
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::mt19937 gen(7);
    std::printf("grouping, %d rounds\n", rounds);
    for (const int shots : {30, 90, 300}) {
        const auto rows = class_features(shots, gen);
        std::vector<double> times;
        std::size_t groups = 0;
        for (int r = 0; r < rounds; ++r) times.push_back(millis([&] { groups = bc::cluster_indices(rows).size(); }));
        std::printf("  %4d shots: %8.2f ms median, %zu groups\n", shots, median(times), groups);
    }

    const QString data = bc::bench::data_dir();
    const QString model = data + "/models/face_detection_yunet_2023mar.onnx";
    if (!QFileInfo::exists(model)) {
        std::fprintf(stderr, "test data not found in %s: measuring skipped\n", qPrintable(data));
        return 0;
    }
    bc::BestShotMatcher matcher(0.45, model, [] { return std::make_unique<NoRecognizer>(); });
    std::printf("measuring up to the recogniser, %d rounds\n", rounds);
    for (const char* name : {"obama.jpg", "biden.jpg", "two_people.jpg", "2008_002506.jpg", "astronaut.png"}) {
        const QString path = data + "/photos/" + name;
        matcher.measure_path(path);  // loads the detector
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) times.push_back(millis([&] { matcher.measure_path(path); }));
        std::printf("  %-16s %8.2f ms median\n", name, median(times));
    }
    return 0;
}
