#pragma once
// Helpers shared by the test programs.
#include <functional>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/base/rect.h"

namespace bc::test {

// The shared folder of real photos and models (BRINDLECAST_TEST_DATA in the
// environment wins over the build's default). Empty when it does not exist.
QString test_data_dir();
// test_data_dir() + "/" + relative, or empty when that file does not exist.
QString test_data_file(const QString& relative);

// Skips the current test with a clear message when the shared test data (or
// the given file inside it) is absent.
#define BC_REQUIRE_TEST_DATA(relative)                                                  \
    do {                                                                                \
        if (::bc::test::test_data_file(relative).isEmpty())                             \
            GTEST_SKIP() << "shared test data not found: " << (relative)                \
                         << " (set BRINDLECAST_TEST_DATA or place ../shared/testdata)"; \
    } while (0)

// Points HOME (and so ~/.larkspan) at a fresh temporary folder for the life
// of the object and restores it afterwards.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    QString path() const { return dir_.path(); }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool had_previous_ = false;
};

// Limits the size of any file this process writes (RLIMIT_FSIZE) for the life
// of the object, so a write past the limit fails as on a full disk, even for
// root. SIGXFSZ is ignored meanwhile so the write returns an error instead.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(long long bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    long long previous_soft_ = -1;
    void (*previous_handler_)(int) = nullptr;
};

// The whole file, or empty when it cannot be read.
QByteArray read_all(const QString& path);
// Writes bytes as the whole file, creating missing parent folders. A failure
// is reported as a test failure (naming the file) and gives false.
bool write_all(const QString& path, const QByteArray& bytes);

// n bytes of a fixed pseudo-random sequence: the same seed gives the same bytes.
QByteArray random_bytes(qsizetype n, quint32 seed);

// Expects got to be want within tol in each of x, y, w and h.
void expect_rect(const Rect& got, const Rect& want, double tol = 1e-6);

// The operator's text of the Error that fn throws, or "(no error)".
template <class Error>
QString error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Error& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

}  // namespace bc::test
