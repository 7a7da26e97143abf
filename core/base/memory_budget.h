#pragma once
// A bound on the memory that picture work holds at once, whatever the
// number of cores.
//
// Decoding a 24-megapixel photo takes 18 to 72 MB; with one worker per core
// the peak would grow with the machine. Before a worker decodes it takes a
// lease on the bytes the decode will hold; the lease waits while the leases
// already out would exceed the budget and ends (giving the bytes back) when
// the worker is done with the picture. A request larger than the whole
// budget is let through on its own, once nothing else is held, so a huge
// picture is slow but never refused. Thread-safe; the leases of one budget
// may be taken and ended on any thread.
//
// The process-wide budget picture_memory() is sized from the settings
// (AppSettings::memory_limit_mb) by whoever starts a run.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace bc {

class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t bytes);
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Holds `bytes` of the budget until it is destroyed or moved from.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();
        std::size_t bytes() const { return bytes_; }

    private:
        friend class MemoryBudget;
        Lease(MemoryBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
        void end();
        MemoryBudget* budget_ = nullptr;
        std::size_t bytes_ = 0;
    };

    // Waits until the bytes fit (or nothing else is held) and takes them.
    Lease acquire(std::size_t bytes);

    void set_limit(std::size_t bytes);  // leases already out stay; waiting ones are looked at again
    std::size_t limit() const;
    std::size_t in_use() const;
    std::size_t peak() const;  // the most held at once since the budget was made or reset_peak
    void reset_peak();

private:
    void release(std::size_t bytes);

    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t limit_;
    std::size_t in_use_ = 0;
    std::size_t peak_ = 0;
};

// The default budget of the settings, in MiB, and the smallest one accepted.
// The command line's crop of 200 portraits of 24 MP on 15 workers peaked at
// 850 to 935 MiB in all (libraries and detectors included) with 448; the
// peak follows the setting (384: 834 MiB, 512: 960 to 1055 MiB), and so does
// the speed (512 is about a fifth faster).
inline constexpr int DEFAULT_MEMORY_LIMIT_MB = 448;
inline constexpr int MIN_MEMORY_LIMIT_MB = 64;

// The process-wide budget for decoded pictures.
MemoryBudget& picture_memory();
// Sets its limit from a setting in MiB (below MIN_MEMORY_LIMIT_MB counts as
// that minimum).
void set_picture_memory_mb(int megabytes);

// The C library keeps memory freed by each thread in an arena of that
// thread's own (with glibc, up to eight per core), so a run over many
// pictures on many threads holds far more than it uses. Called once at
// start-up, before any thread is made: a few arenas shared by all threads.
void share_allocator_arenas();

}  // namespace bc
