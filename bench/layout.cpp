// Composite layout timings: the preview calls these on every repaint and
// drag, the job record once per class.
//
//   bench_layout [runs]     (default 2000 runs per case)
//
// Prints the median, the 90th percentile and the fastest run of each case in
// microseconds, on the default A4 landscape canvas at 300 dpi.
#include "core/layout/layout.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace bc;

namespace {

QStringList sheet(int learners, int staff) {
    QStringList roles;
    for (int i = 0; i < learners; ++i) roles << QStringLiteral("learner");
    // Staff spread through the sheet, as a scan order puts them.
    for (int k = 0; k < staff; ++k)
        roles.insert(qsizetype((k + 1) * roles.size() / (staff + 1)), QStringLiteral("staff"));
    return roles;
}

std::vector<Pin> staff_pins(const QStringList& roles, std::vector<Slot> seats) {
    std::vector<Pin> pins(std::size_t(roles.size()));
    std::size_t k = 0;
    for (qsizetype i = 0; i < roles.size() && k < seats.size(); ++i)
        if (roles[i] == QLatin1String("staff")) pins[std::size_t(i)] = seats[k++];
    return pins;
}

double checksum = 0.0;  // keeps the work from being optimised away

void run(const char* name, int runs, const std::function<Grid()>& layout) {
    std::vector<double> us;
    us.reserve(std::size_t(runs));
    for (int i = 0; i < runs / 10 + 1; ++i) checksum += layout().cell_w;  // warm-up
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const Grid g = layout();
        const auto t1 = std::chrono::steady_clock::now();
        checksum += g.portraits.empty() ? 0.0 : g.portraits.back().x;
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("%-52s median %9.1f us   p90 %9.1f us   min %9.1f us\n", name, us[us.size() / 2],
                us[us.size() * 9 / 10], us.front());
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    const LayoutSettings ls;
    const double W = 3508, H = 2480, A = 0.8;
    std::printf("composite layout, A4 landscape 3508 x 2480, %d runs per case\n", runs);

    const QStringList class42 = sheet(40, 2);
    run("solve_grid, 40 portraits", runs, [&] { return solve_grid(40, W, H, A, ls); });
    run("class sheet, 40 learners + 2 staff above", runs, [&] { return layout_roles(class42, W, H, A, ls); });
    run("class sheet, 40 learners + 2 staff left, captions", runs, [&] {
        LayoutSettings c = ls;
        c.labels.enabled = c.labels.staff_enabled = true;
        return layout_roles(class42, W, H, A, c, std::nullopt, "left");
    });
    const std::vector<Pin> seated_pins = staff_pins(class42, {{0, 2}, {0, 6}});
    run("seated grid, 40 learners + 2 pinned staff", runs,
        [&] { return layout_roles(class42, W, H, A, ls, std::nullopt, "above", 140.0, {}, {}, seated_pins); });

    const QStringList team60 = sheet(57, 3);
    run("team pyramid, 57 players + 3 coaches beside", runs, [&] { return layout_team(team60, W, H, A, ls); });
    const std::vector<Pin> coach_pins = staff_pins(team60, {{0, 1}, {0, 4}, {3, 0}});
    const std::vector<std::optional<double>> sizes(team60.size(), 160.0);
    run("team pyramid, 57 players + 3 pinned coaches", runs,
        [&] { return layout_team(team60, W, H, A, ls, std::nullopt, "above", 140.0, {}, coach_pins); });
    run("team pyramid, 57 players + 3 pinned coaches 160 %", runs,
        [&] { return layout_team(team60, W, H, A, ls, std::nullopt, "above", 140.0, sizes, coach_pins); });
    std::printf("(checksum %.3f)\n", checksum);
    return 0;
}
