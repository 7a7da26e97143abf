#include "core/base/user_folder.h"

#include <QDir>
#include <QFile>

#include "tests/support/test_support.h"

namespace bc {
namespace {

using test::read_all;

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
        test::ScopedFileSizeLimit full_disk(16);
        ok = write_file_atomically(path, QByteArray(4096, 'x'), &error);
    }
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read_all(path), QByteArray("keep me"));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{"file.json"});
}

TEST(AtomicWrite, StepsForOwnStagingNames) {
    test::ScopedHome home;
    const QString staging = home.path() + "/model.partial";
    ASSERT_TRUE(write_file_fully(staging, "a stale, longer staging file"));
    // A fresh temporary name refuses a file already there and leaves it alone.
    QString error;
    EXPECT_FALSE(write_file_fully(staging, "new", &error, ExistingFile::Refuse));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read_all(staging), QByteArray("a stale, longer staging file"));
    // A staging name is truncated and written anew.
    ASSERT_TRUE(write_file_fully(staging, "new", nullptr, ExistingFile::Replace));
    EXPECT_EQ(read_all(staging), QByteArray("new"));
    // A short write removes what was written.
    {
        test::ScopedFileSizeLimit full_disk(16);
        error.clear();
        EXPECT_FALSE(write_file_fully(staging, QByteArray(4096, 'x'), &error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(staging));

    ASSERT_TRUE(write_file_fully(staging, "model"));
    error.clear();
    EXPECT_FALSE(rename_over(staging, home.path() + "/missing/model", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read_all(staging), QByteArray("model"));
    ASSERT_TRUE(write_file_fully(home.path() + "/model", "old"));
    ASSERT_TRUE(rename_over(staging, home.path() + "/model"));
    EXPECT_EQ(read_all(home.path() + "/model"), QByteArray("model"));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{"model"});
}

}  // namespace
}  // namespace bc
