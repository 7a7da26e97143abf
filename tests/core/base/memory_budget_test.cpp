#include "core/base/memory_budget.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace bc {
namespace {

using namespace std::chrono_literals;

// Many workers asking for leases of mixed sizes: what is held at once never
// exceeds the limit, and every lease is given back.
TEST(MemoryBudget, HeldBytesStayWithinTheLimit) {
    MemoryBudget budget(100);
    std::atomic<long> held{0};
    std::atomic<long> worst{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 50; ++i) {
                const std::size_t bytes = 10 + std::size_t((w * 7 + i * 13) % 40);
                const MemoryBudget::Lease lease = budget.acquire(bytes);
                const long now = held += long(bytes);
                long seen = worst.load();
                while (now > seen && !worst.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(50us);
                held -= long(bytes);
            }
        });
    for (auto& t : workers) t.join();
    EXPECT_LE(worst.load(), 100);
    EXPECT_GT(worst.load(), 50);  // the workers did overlap
    EXPECT_LE(budget.peak(), 100u);
    EXPECT_EQ(budget.in_use(), 0u);
}

// A request over the whole limit waits for the others and then runs alone;
// nothing else starts beside it.
TEST(MemoryBudget, OversizedRequestRunsAlone) {
    MemoryBudget budget(100);
    auto small = std::make_unique<MemoryBudget::Lease>(budget.acquire(30));
    std::atomic<bool> big_taken{false};
    std::thread big([&] {
        const MemoryBudget::Lease lease = budget.acquire(500);
        big_taken = true;
        std::this_thread::sleep_for(30ms);
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(big_taken.load()) << "the oversized lease must wait while another is held";
    small.reset();
    while (!big_taken.load()) std::this_thread::sleep_for(1ms);
    std::atomic<bool> other_taken{false};
    std::thread other([&] {
        const MemoryBudget::Lease lease = budget.acquire(1);
        other_taken = true;
    });
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(other_taken.load()) << "nothing runs beside an oversized lease";
    big.join();
    other.join();
    EXPECT_TRUE(other_taken.load());
    EXPECT_EQ(budget.in_use(), 0u);
    EXPECT_EQ(budget.peak(), 500u);
}

// A moved lease is given back once, by its last holder; raising the limit
// lets a waiting request through.
TEST(MemoryBudget, LeasesMoveAndLimitChangesWake) {
    MemoryBudget budget(100);
    MemoryBudget::Lease a = budget.acquire(60);
    MemoryBudget::Lease b = std::move(a);
    EXPECT_EQ(budget.in_use(), 60u);
    EXPECT_EQ(a.bytes(), 0u);
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        const MemoryBudget::Lease lease = budget.acquire(60);
        taken = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(taken.load());
    budget.set_limit(200);
    waiter.join();
    EXPECT_TRUE(taken.load());
    b = MemoryBudget::Lease();
    EXPECT_EQ(budget.in_use(), 0u);
}

TEST(MemoryBudget, SettingBelowTheMinimumCountsAsTheMinimum) {
    const std::size_t before = picture_memory().limit();
    set_picture_memory_mb(1);
    EXPECT_EQ(picture_memory().limit(), std::size_t(MIN_MEMORY_LIMIT_MB) << 20);
    set_picture_memory_mb(2048);
    EXPECT_EQ(picture_memory().limit(), std::size_t(2048) << 20);
    picture_memory().set_limit(before);
}

}  // namespace
}  // namespace bc
