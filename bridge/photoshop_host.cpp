/*
 * Implements the host interfaces that need only the standard library: local files, the busy-retry
 * delay, a monotonic clock and a stop event. File queries answer false or an empty list on errors,
 * while read_file throws.
 */
#include "bridge/photoshop_host.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace bc {

namespace {

namespace fs = std::filesystem;

// Going through u8string makes the path read as UTF-8; a plain std::string would be taken in the
// system code page on Windows.
fs::path _utf8_path(const std::string& path) { return fs::path(std::u8string(path.begin(), path.end())); }

std::string _utf8_name(const fs::path& path) {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace

bool LocalFileSystem::is_file(const std::string& path) const {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(_utf8_path(path), error);
}

bool LocalFileSystem::is_dir(const std::string& path) const {
    std::error_code error;
    return !path.empty() && fs::is_directory(_utf8_path(path), error);
}

std::vector<std::string> LocalFileSystem::entry_names(const std::string& dir) const {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(_utf8_path(dir), error), end;
    // An error midway ends the loop and keeps the names read so far.
    for (; !error && it != end; it.increment(error)) names.push_back(_utf8_name(it->path()));
    return names;
}

std::string LocalFileSystem::read_file(const std::string& path) const {
    std::ifstream in(_utf8_path(path), std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    // Tests in, not text: inserting an empty file sets the fail bit of text, yet is a valid read.
    if (!in || in.bad()) throw std::runtime_error("Could not read " + path);
    return text.str();
}

int BusyRetryPolicy::retry_delay_ms(double now, bool retry_later) const {
    if (!retry_later || !(now < deadline_)) return -1;
    const double left_ms = (deadline_ - now) * 1000.0;
    // The last wait is cut to the time left: 125 ms at 10.0 with a deadline of 10.125. Below 1 ms
    // it is raised to 1, so it never becomes a wait of zero.
    return left_ms < RETRY_DELAY_MS ? std::max(1, static_cast<int>(left_ms)) : RETRY_DELAY_MS;
}

double SteadyClock::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

struct StopFlag::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool set = false;
};

StopFlag::StopFlag() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to delete it.
StopFlag::~StopFlag() = default;

void StopFlag::set() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->set = true;
    }
    state_->changed.notify_all();
}

bool StopFlag::is_set() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->set;
}

bool StopFlag::wait(double seconds) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // The condition is checked before waiting and after each wake-up, so an earlier set() returns
    // true at once and a spurious wake-up does not end the wait.
    state_->changed.wait_for(lock, std::chrono::duration<double>(seconds > 0 ? seconds : 0),
                             [this] { return state_->set; });
    return state_->set;
}

}  // namespace bc
