#include "core/base/memory_budget.h"

#include <algorithm>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bc {

MemoryBudget::MemoryBudget(std::size_t bytes) : limit_(bytes) {}

MemoryBudget::Lease::Lease(Lease&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryBudget::Lease& MemoryBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        end();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

MemoryBudget::Lease::~Lease() { end(); }

void MemoryBudget::Lease::end() {
    if (budget_) budget_->release(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

MemoryBudget::Lease MemoryBudget::acquire(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    // Fits beside what is held, or is alone: a request over the whole limit
    // waits for everything else to end and then runs by itself.
    freed_.wait(lock, [&] { return in_use_ == 0 || in_use_ + bytes <= limit_; });
    in_use_ += bytes;
    peak_ = std::max(peak_, in_use_);
    return Lease(this, bytes);
}

void MemoryBudget::release(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        in_use_ -= std::min(bytes, in_use_);
    }
    freed_.notify_all();
}

void MemoryBudget::set_limit(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        limit_ = bytes;
    }
    freed_.notify_all();
}

std::size_t MemoryBudget::limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

std::size_t MemoryBudget::in_use() const {
    std::lock_guard lock(mutex_);
    return in_use_;
}

std::size_t MemoryBudget::peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

void MemoryBudget::reset_peak() {
    std::lock_guard lock(mutex_);
    peak_ = in_use_;
}

MemoryBudget& picture_memory() {
    static MemoryBudget budget(std::size_t(DEFAULT_MEMORY_LIMIT_MB) << 20);
    return budget;
}

void set_picture_memory_mb(int megabytes) {
    picture_memory().set_limit(std::size_t(std::max(megabytes, MIN_MEMORY_LIMIT_MB)) << 20);
}

void share_allocator_arenas() {
#if defined(__GLIBC__)
    // Four: fewer made the decode workers wait on each other's allocations
    // (measured on 15 workers: peak 1.73 GB with glibc's default, 1.48 GB
    // with four, no slower).
    mallopt(M_ARENA_MAX, 4);
#endif
}

}  // namespace bc
