#include "core/base/user_folder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tests/support/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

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

TEST(AtomicWrite, StaleTemporaryFilesOfThatFileAreRemoved) {
    test::ScopedHome home;
    const QString dir = home.path() + "/job";
    const QString path = dir + "/School.lsproj";
    // Left by saves that were killed: one of a process that is gone, one of
    // the older naming that has not been touched for a day.
    const QString dead = dir + "/.School.lsproj.99999999-1a2b3c4d.tmp";
    const QString old = dir + "/.School.lsproj.0badf00d.tmp";
    // Not stale: a save of this file in a live process, an old name of
    // another file, and a fresh file of the older naming.
    const QString live = dir + QString("/.School.lsproj.%1-00000001.tmp").arg(QCoreApplication::applicationPid());
    const QString other = dir + "/.Other.lsproj.0badf00d.tmp";
    const QString fresh = dir + "/.School.lsproj.feedf00d.tmp";
    for (const QString& f : {dead, old, live, other, fresh}) ASSERT_TRUE(test::write_all(f, QByteArray(1000, 'x')));
    const QDateTime day_ago = QDateTime::currentDateTime().addDays(-1);
    for (const QString& f : {old, other}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(day_ago, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(write_file_atomically(path, "saved"));
    EXPECT_EQ(read_all(path), QByteArray("saved"));
    EXPECT_FALSE(QFile::exists(dead));
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(live));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(QFile::exists(fresh));
}

#ifndef _WIN32
TEST(AtomicWrite, KeepsTheModeAndWritesThroughALink) {
    test::ScopedHome home;
    const QString real = home.path() + "/private/School.lsproj";
    ASSERT_TRUE(write_file_atomically(real, "first"));
    auto mode_of = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    ASSERT_TRUE(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(write_file_atomically(real, "second"));
    EXPECT_EQ(read_all(real), QByteArray("second"));
    EXPECT_EQ(mode_of(real), 0600);

    // A project reached through a link: the link stays a link and the file
    // it points to takes the new content, keeping its mode.
    const QString link = home.path() + "/School.lsproj";
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(write_file_atomically(link, "third"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(read_all(real), QByteArray("third"));
    EXPECT_EQ(mode_of(real), 0600);
    EXPECT_EQ(QDir(home.path() + "/private").entryList(QDir::Files | QDir::Hidden), QStringList{"School.lsproj"});

    // A new file takes the usual mode.
    const QString fresh = home.path() + "/fresh.json";
    ASSERT_TRUE(write_file_atomically(fresh, "new"));
    EXPECT_EQ(mode_of(fresh) & 0600, 0600);
}
#endif

}  // namespace
}  // namespace bc
