/*
 * Checks that the larkspan paths follow the current home, and that an atomic write either replaces
 * the whole file or leaves the old one intact. Each test creates its ScopedHome first, because
 * every path it uses is built from it.
 */
#include "core/user_folder.h"

#include <QDir>
#include <QFile>

#include "tests/support/test_support.h"

namespace bc {
namespace {

QByteArray read_all(const QString& path) {
    QFile f(path);
    // An unopenable file reads as empty, so comparing with non-empty text also catches a missing
    // one.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

TEST(UserFolder, FollowsHome) {
    test::ScopedHome home;
    EXPECT_EQ(larkspan_dir(), home.path() + "/.larkspan");
    EXPECT_EQ(larkspan_path("settings.json"), home.path() + "/.larkspan/settings.json");
}

TEST(AtomicWrite, CreatesFoldersAndReplaces) {
    test::ScopedHome home;
    const QString path = home.path() + "/a/b/file.json";
    ASSERT_TRUE(write_file_atomically(path, "first"));
    ASSERT_TRUE(write_file_atomically(path, "second"));
    EXPECT_EQ(read_all(path), QByteArray("second"));
    // Nothing is left beside the target.
    EXPECT_EQ(QDir(home.path() + "/a/b").entryList(QDir::Files).size(), 1);
}

TEST(AtomicWrite, FailedWriteKeepsThePreviousFile) {
    test::ScopedHome home;
    const QString path = home.path() + "/file.json";
    ASSERT_TRUE(write_file_atomically(path, "keep me"));
    QString error;
    bool ok = true;
    {
        // The 4096 bytes exceed the limit of 16, forcing a failure; the inner block ends the limit
        // before the checks run.
        test::ScopedFileSizeLimit full_disk(16);
        ok = write_file_atomically(path, QByteArray(4096, 'x'), &error);
    }
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read_all(path), QByteArray("keep me"));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{"file.json"});
}

}  // namespace
}  // namespace bc
