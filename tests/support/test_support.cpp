/*
 * Finds shared test data, reads and writes whole files, makes repeatable bytes and compares
 * rectangles for the tests. The two Scoped classes change state of the whole process, HOME and the
 * file size limit, and put it back in their destructors, so nested objects must end in reverse
 * order.
 */
#include "tests/support/test_support.h"

#include <csignal>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace bc::test {

QString test_data_dir() {
    QString dir = qEnvironmentVariable("BRINDLECAST_TEST_DATA");
    // Used when the variable is unset or empty; a variable naming a missing folder gives an empty
    // result, not this default.
    if (dir.isEmpty()) dir = QString::fromUtf8(BRINDLECAST_TEST_DATA);
    return QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
}

QString test_data_file(const QString& relative) {
    const QString dir = test_data_dir();
    if (dir.isEmpty()) return {};
    const QString path = dir + "/" + relative;
    return QFileInfo::exists(path) ? path : QString();
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_all(const QString& path, const QByteArray& bytes) {
    // The result is not checked, because a missing folder makes the open below fail and be
    // reported.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "could not write " << path.toStdString() << ": " << file.errorString().toStdString();
        return false;
    }
    return true;
}

QByteArray random_bytes(qsizetype n, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray data(n, '\0');
    for (auto& c : data) c = static_cast<char>(gen.bounded(256));
    return data;
}

void expect_rect(const Rect& got, const Rect& want, double tol) {
    EXPECT_NEAR(got.x, want.x, tol) << "x";
    EXPECT_NEAR(got.y, want.y, tol) << "y";
    EXPECT_NEAR(got.w, want.w, tol) << "w";
    EXPECT_NEAR(got.h, want.h, tol) << "h";
}

ScopedHome::ScopedHome() {
    // Kept apart from the value, since qgetenv gives an empty array for both an unset and an empty
    // HOME.
    had_previous_ = qEnvironmentVariableIsSet("HOME");
    previous_ = qgetenv("HOME");
    qputenv("HOME", dir_.path().toUtf8());
}

ScopedHome::~ScopedHome() {
    if (had_previous_)
        qputenv("HOME", previous_);
    else
        qunsetenv("HOME");
}

ScopedFileSizeLimit::ScopedFileSizeLimit(long long bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    previous_soft_ = static_cast<long long>(limit.rlim_cur);
    // Ignored before the limit drops, so no write can meet the signal's default action, which ends
    // the process.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes; the hard limit stays, so the old value can be restored without
    // privileges.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(previous_soft_);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous_handler_);
}

}  // namespace bc::test
