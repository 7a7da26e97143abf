/*
 * Checks how the face model file is verified, installed, located and downloaded. Most tests build
 * a spec for a 6000-byte fake model, put good, cut or altered copies in a temporary home, and then
 * look at what the loader returns and what is left on disk. A copy is judged first by size and
 * then by SHA-256, and data on its way to the final name passes through a ".partial" file. A local
 * HTTP server plays the mirrors, so delays, errors and damaged bodies can be staged. The spec
 * takes its digest and shipped folder from the fake model when it is built, so those must be set
 * first.
 */
#include "core/faces/model_files.h"

#include <atomic>
#include <tuple>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "core/faces/faces_internal.h"
#include "tests/support/local_http_server.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using test::HttpResponse;
using test::LocalHttpServer;
using test::random_bytes;
using test::read_all;
using test::ScopedHome;
using test::write_all;

// A small stand-in model with its own size floor and digest, so the whole
// procedure runs without the real file.
struct FakeModel {
    // 6000 bytes is 1000 above the floor of 5000, so tests can cut a copy to either side of the
    // floor, or flip a bit and still pass the size check.
    QByteArray bytes = random_bytes(6000, 7);
    // Left empty, the spec gets no shipped folder at all rather than a list holding one empty
    // path.
    QString shipped_dir;

    // Returns a snapshot: the digest is computed from the bytes as they are now, and a later
    // change to shipped_dir does not reach a spec already taken. With no urls, a test that wants a
    // download must add its own mirrors.
    ModelSpec model_spec() const {
        ModelSpec s;
        s.file_name = "fake_model.onnx";
        s.min_bytes = 5000;
        s.sha256 = sha256_hex(bytes);
        s.urls = {};
        // Short enough to keep the tests quick, and well below the delays of 4000 and 5000 ms that
        // the servers use to provoke a time-out.
        s.timeout_ms = 800;
        s.shipped_dirs = shipped_dir.isEmpty() ? QStringList{} : QStringList{shipped_dir};
        return s;
    }
};

TEST(ModelFiles, FileChecks) {
    ScopedHome home;
    FakeModel model;
    const ModelSpec model_spec = model.model_spec();
    const QString dir = home.path() + "/files";
    QDir().mkpath(dir + "/a_folder");
    QByteArray altered = model.bytes;
    // XOR with 1 is certain to change the byte and keeps the length at 6000, so only the digest
    // can tell this copy from the good one.
    altered[100] = static_cast<char>(altered[100] ^ 0x01);
    write_all(dir + "/good", model.bytes);
    write_all(dir + "/altered", altered);
    write_all(dir + "/one_short", model.bytes.left(4999));
    write_all(dir + "/at_floor", model.bytes.left(5000));

    struct Case {
        const char* name;
        bool require_hash;
        bool ok;
    };
    // "at_floor" shows the two checks apart: its 5000 bytes satisfy the size floor, but the digest
    // covers all 6000, so it fails once the hash is required. The folder and the absent file fail
    // even without the hash.
    const Case cases[] = {
        {"good", true, true},      {"good", false, true},       {"altered", true, false},
        {"altered", false, true},  {"one_short", false, false}, {"at_floor", false, true},
        {"at_floor", true, false}, {"missing", false, false},   {"a_folder", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_file_ok(dir + "/" + c.name, c.require_hash, model_spec), c.ok)
            << c.name << " hash=" << c.require_hash;

    // The detector model's own floor: 199999 bytes are never enough.
    write_all(dir + "/big_short", random_bytes(static_cast<int>(YUNET_MIN_BYTES) - 1, 3));
    // Random bytes exactly at the floor pass on size alone and fail on the digest. These calls
    // leave out the spec, so they run against the default one.
    write_all(dir + "/big", random_bytes(static_cast<int>(YUNET_MIN_BYTES), 3));
    EXPECT_FALSE(_file_ok(dir + "/big_short", false));
    EXPECT_TRUE(_file_ok(dir + "/big", false));
    EXPECT_FALSE(_file_ok(dir + "/big", true));
}

TEST(ModelFiles, PublishedDigestMatchesTheRealFile) {
    BC_REQUIRE_TEST_DATA("models/face_detection_yunet_2023mar.onnx");
    const QString real = test::test_data_file("models/face_detection_yunet_2023mar.onnx");
    EXPECT_TRUE(_file_ok(real, true));
    // The exact size is pinned beside the digest; replacing the model file means updating both.
    EXPECT_EQ(QFileInfo(real).size(), 232589);
}

TEST(ModelFiles, BuildShipsTheModelBesideThePrograms) {
    BC_REQUIRE_TEST_DATA("models/face_detection_yunet_2023mar.onnx");
    // The hash is required here, so a truncated or outdated copy in the resource folder fails as
    // surely as an absent one.
    EXPECT_TRUE(_file_ok(QString(BRINDLECAST_RESOURCE_DIR) + "/models/" + YUNET_FILE, true));
}

TEST(ModelFiles, InstallRefusesBadDataWithTheOperatorsText) {
    ScopedHome home;
    FakeModel model;
    const ModelSpec model_spec = model.model_spec();
    const QString target = home.path() + "/m/fake_model.onnx";

    try {
        // 4999 bytes would fail the digest as well; getting the size message shows that the size
        // is checked first.
        _install_bytes(model.bytes.left(4999), target, model_spec);
        FAIL() << "short data installed";
    } catch (const ModelIntegrityError& e) {
        EXPECT_STREQ(e.what(), "Face model too small (4999 bytes); refused to install.");
    }
    QByteArray altered = model.bytes;
    // One flipped bit at full length gets past the size check and reaches the digest comparison.
    altered[0] = static_cast<char>(altered[0] ^ 0x40);
    try {
        _install_bytes(altered, target, model_spec);
        FAIL() << "altered data installed";
    } catch (const ModelIntegrityError& e) {
        // Both digests are in the text, so the operator can compare the one that was wanted with
        // the one that arrived.
        EXPECT_EQ(QString(e.what()), "Face model failed integrity check (SHA-256 mismatch).\nExpected " +
                                         model_spec.sha256 + "\nGot      " + sha256_hex(altered));
    }
    // Checked after both refusals: rejected data may leave neither a model under the final name
    // nor a staging file.
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(target + ".partial"));

    ModelSpec matching = model_spec;
    // The label opens the message, so one install routine can speak for different models.
    matching.label = "Face-matching model";
    try {
        _install_bytes(QByteArray(12, 'x'), target, matching);
        FAIL();
    } catch (const ModelIntegrityError& e) {
        EXPECT_STREQ(e.what(), "Face-matching model too small (12 bytes); refused to install.");
    }
}

TEST(ModelFiles, InstallReplacesThroughTheStagingFile) {
    ScopedHome home;
    FakeModel model;
    const ModelSpec model_spec = model.model_spec();
    const QString target = home.path() + "/new/folder/fake_model.onnx";
    // A stale staging file from an interrupted write, larger than the model,
    // and an old model under the final name.
    write_all(target + ".partial", random_bytes(9000, 11));
    write_all(target, random_bytes(6000, 12));

    EXPECT_EQ(_install_bytes(model.bytes, target, model_spec), target);
    // If the stale 9000-byte staging file were overwritten without being truncated, 3000 old bytes
    // would trail the 6000 new ones and this comparison would fail.
    EXPECT_EQ(read_all(target), model.bytes);
    EXPECT_FALSE(QFileInfo::exists(target + ".partial"));
}

TEST(ModelFiles, InstallReportsAFullDisk) {
    ScopedHome home;
    FakeModel model;
    const QString target = home.path() + "/m/fake_model.onnx";
    // The 6000-byte write hits this 1000-byte limit part-way. The limit is taken after the home is
    // set up and lasts until the end of the test.
    test::ScopedFileSizeLimit limit(1000);
    EXPECT_THROW(_install_bytes(model.bytes, target, model.model_spec()), BrindlecastError);
    EXPECT_FALSE(QFileInfo::exists(target));
    // The part already written has to be removed too, not just kept away from the final name.
    EXPECT_FALSE(QFileInfo::exists(target + ".partial"));
}

TEST(ModelFiles, WhichCopyTheDetectorLoads) {
    ScopedHome home;
    FakeModel model;
    // Must come before model_spec(), which copies the folder into the spec.
    model.shipped_dir = home.path() + "/resources/models";
    const ModelSpec model_spec = model.model_spec();
    const QString cached = model_dir() + "/fake_model.onnx";
    const QString shipped = model.shipped_dir + "/fake_model.onnx";
    ASSERT_EQ(cached_model_path(model_spec), cached);
    ASSERT_EQ(cached, home.path() + "/.larkspan/models/fake_model.onnx");

    // Nothing anywhere: the cached path is still named, and nothing is ready.
    EXPECT_EQ(yunet_model_path({}, model_spec), cached);
    EXPECT_FALSE(yunet_ready({}, model_spec));

    // A custom path is trusted unchecked; ready needs only the size floor.
    const QString custom = home.path() + "/mine.onnx";
    // The path comes back although no file is there yet; only yunet_ready looks at the file.
    EXPECT_EQ(yunet_model_path(custom, model_spec), custom);
    EXPECT_FALSE(yunet_ready(custom, model_spec));
    // 5000 random bytes sit exactly on the floor and cannot match the digest, which shows that a
    // custom file is not hashed.
    write_all(custom, random_bytes(5000, 5));
    EXPECT_TRUE(yunet_ready(custom, model_spec));

    write_all(shipped, model.bytes);
    EXPECT_EQ(yunet_model_path({}, model_spec), shipped);
    EXPECT_TRUE(yunet_ready({}, model_spec));

    // A damaged cached copy is passed over for the shipped one.
    QByteArray altered = model.bytes;
    altered[42] = static_cast<char>(altered[42] ^ 0x10);
    write_all(cached, altered);
    EXPECT_EQ(yunet_model_path({}, model_spec), shipped);

    // With both copies intact the cached one wins; the shipped one is a fallback.
    write_all(cached, model.bytes);
    EXPECT_EQ(yunet_model_path({}, model_spec), cached);

    // Of two shipped candidates the first that holds the file wins; with
    // neither holding it the first is named.
    ModelSpec two = model_spec;
    two.shipped_dirs = QStringList{home.path() + "/nowhere", model.shipped_dir};
    EXPECT_EQ(shipped_model_path(two), shipped);
    two.shipped_dirs = QStringList{home.path() + "/nowhere", home.path() + "/elsewhere"};
    EXPECT_EQ(shipped_model_path(two), home.path() + "/nowhere/fake_model.onnx");
}

TEST(ModelFiles, EnsureRecopiesTheShippedFileOverADamagedCache) {
    ScopedHome home;
    FakeModel model;
    model.shipped_dir = home.path() + "/resources/models";
    const ModelSpec model_spec = model.model_spec();
    const QString shipped = model.shipped_dir + "/fake_model.onnx";
    write_all(shipped, model.bytes);
    // A fixed time far in the past, so that a copy stamped with the current time cannot pass the
    // comparison below.
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1500000000);
    {
        // The inner block closes the file before its permissions are narrowed and before the copy
        // is made.
        QFile f(shipped);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    // The shipped file may be read-only, as in an installed program, and the copy into the cache
    // must still succeed.
    QFile(shipped).setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QByteArray altered = model.bytes;
    altered[7] = static_cast<char>(altered[7] ^ 0x01);
    // The damaged copy has the full 6000 bytes, so a check by size alone would keep it.
    write_all(cached_model_path(model_spec), altered);

    QStringList notes;
    const QString path = ensure_model(model_spec, [&](const QString& t) { notes << t; });
    EXPECT_EQ(path, cached_model_path(model_spec));
    EXPECT_EQ(read_all(path), model.bytes);
    // The cached copy carries the shipped file's modification time, not the time of copying.
    EXPECT_EQ(QFileInfo(path).lastModified(), stamp);
    EXPECT_EQ(notes, QStringList{"Preparing\u2026"});
    EXPECT_FALSE(QFileInfo::exists(path + ".partial"));

    // Once cached, nothing more is done.
    notes.clear();
    // An empty list of notes is the sign that the intact cached copy was accepted without another
    // copy or download.
    EXPECT_EQ(ensure_model(model_spec, [&](const QString& t) { notes << t; }), path);
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_EQ(read_all(shipped), model.bytes);
}

TEST(ModelFiles, DownloadTriesTheMirrorsInOrder) {
    FakeModel model;
    QByteArray altered = model.bytes;
    altered[3] = static_cast<char>(altered[3] ^ 0x08);
    const HttpResponse good{200, model.bytes};

    struct Case {
        const char* name;
        HttpResponse first;
        // Null means the first mirror succeeds, which sets the counts expected below: no request
        // to the second mirror and one note. Otherwise the second mirror gets one request and
        // there are two notes.
        const char* first_failure;  // part of the failure text the first mirror causes
    };
    // Each failure stops at a different stage: the 5000 ms delay outlasts the 800 ms time-out,
    // 1000 bytes fall under the floor of 5000, and the altered body has the right length and fails
    // only on its digest.
    const Case cases[] = {
        {"first mirror serves", good, nullptr},
        {"first mirror not found", {404, "gone"}, "404"},
        {"first mirror times out", {200, model.bytes, 5000}, "timed out"},
        {"first mirror hangs up", {200, {}, 0, true}, "Empty reply"},
        {"first mirror short", {200, model.bytes.left(1000)}, "too small"},
        {"first mirror altered", {200, altered}, "SHA-256 mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home for each case; a model cached by the previous one would satisfy
        // ensure_model without any request.
        ScopedHome home;
        LocalHttpServer server;
        server.set("/a/fake_model.onnx", c.first);
        server.set("/b/fake_model.onnx", good);
        ModelSpec model_spec = model.model_spec();
        model_spec.urls = {server.url("/a/fake_model.onnx"), server.url("/b/fake_model.onnx")};

        QStringList notes;
        const QString path = ensure_model(model_spec, [&](const QString& t) { notes << t; });
        EXPECT_EQ(path, home.path() + "/.larkspan/models/fake_model.onnx");
        EXPECT_EQ(read_all(path), model.bytes);
        EXPECT_FALSE(QFileInfo::exists(path + ".partial"));
        // A failing mirror is asked once and not retried before the next one is tried.
        EXPECT_EQ(server.hits("/a/fake_model.onnx"), 1);
        EXPECT_EQ(server.hits("/b/fake_model.onnx"), c.first_failure ? 1 : 0);
        EXPECT_EQ(notes.size(), c.first_failure ? 2 : 1);
        EXPECT_TRUE(model_ready(model_spec));
    }
}

TEST(ModelFiles, DownloadFailureNamesEveryMirror) {
    ScopedHome home;
    FakeModel model;
    QByteArray altered = model.bytes;
    altered[3] = static_cast<char>(altered[3] ^ 0x08);
    LocalHttpServer server;
    server.set("/a/fake_model.onnx", {200, altered});
    server.set("/b/fake_model.onnx", {200, altered});
    ModelSpec model_spec = model.model_spec();
    model_spec.urls = {server.url("/a/fake_model.onnx"), server.url("/b/fake_model.onnx")};
    const QString target = home.path() + "/.larkspan/models/fake_model.onnx";
    const QString mismatch = "Face model failed integrity check (SHA-256 mismatch).\nExpected " + model_spec.sha256 +
                             "\nGot      " + sha256_hex(altered);
    try {
        download_model(model_spec);
        FAIL() << "an altered model was accepted";
    } catch (const ModelMissing& e) {
        // The first address appears twice: as the source to fetch the file from by hand, and again
        // at the head of its own failure entry. The entries follow in mirror order.
        const QString expected = "Could not download a verified face model.\n\nPlace the official file at:\n" + target +
                                 "\n\nSHA-256 must be:\n" + model_spec.sha256 + "\n\nSource:\n" + model_spec.urls[0] +
                                 "\n\n" + model_spec.urls[0] + ": " + mismatch + "\n" + model_spec.urls[1] + ": " +
                                 mismatch;
        EXPECT_EQ(QString(e.what()), expected);
    }
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(target + ".partial"));
    EXPECT_FALSE(model_ready(model_spec));
}

TEST(ModelFiles, DownloadFailureLinesForNetworkErrors) {
    ScopedHome home;
    FakeModel model;
    LocalHttpServer server;
    server.set("/slow", {200, model.bytes, 4000});
    server.set("/err", {503, "busy"});
    ModelSpec model_spec = model.model_spec();
    model_spec.label = "Face-matching model";
    model_spec.missing_line = "Could not download the face-matching model.";
    model_spec.urls = {server.url("/slow"), server.url("/err")};
    try {
        download_model(model_spec);
        FAIL();
    } catch (const ModelMissing& e) {
        const QStringList lines = QString(e.what()).split('\n');
        // Eleven lines of fixed layout (0 to 10) plus one line per mirror make 13. Network errors
        // take one line each, whereas a digest mismatch takes three. Asserted because the indexes
        // below rely on it.
        ASSERT_EQ(lines.size(), 13);
        EXPECT_EQ(lines[0], "Could not download the face-matching model.");
        EXPECT_EQ(lines[9], model_spec.urls[0]);
        EXPECT_TRUE(lines[11].startsWith(model_spec.urls[0] + ": ")) << lines[11].toStdString();
        EXPECT_TRUE(lines[11].contains("timed out")) << lines[11].toStdString();
        EXPECT_TRUE(lines[12].startsWith(model_spec.urls[1] + ": ")) << lines[12].toStdString();
        EXPECT_TRUE(lines[12].contains("503")) << lines[12].toStdString();
    }
}

// A stop asked for while a download waits on a silent server, or arrives
// slowly, ends it at its next progress call with DownloadStopped; no other
// mirror is tried and nothing is installed.
TEST(ModelFiles, ADownloadStopsWhenAsked) {
    ScopedHome home;
    FakeModel model;
    // The delay equals the time-out set below, ten minutes, so a prompt end can only come from the
    // stop request.
    HttpResponse silent{200, model.bytes, 600000};
    HttpResponse trickling{200, model.bytes};
    // 6000 bytes at 100 per second would take about a minute, so the stop arrives while the body
    // is still coming in.
    trickling.trickle_bytes = 100;
    trickling.trickle_ms = 1000;
    for (const HttpResponse& response : {silent, trickling}) {
        LocalHttpServer server;
        server.set("/a", response);
        server.set("/b", {200, model.bytes});
        ModelSpec model_spec = model.model_spec();
        model_spec.timeout_ms = 600000;
        model_spec.urls = {server.url("/a"), server.url("/b")};
        std::atomic_bool stop{false};
        // The callback holds references to this iteration's server and flag, so the spec must not
        // be used beyond the loop body.
        model_spec.stop_requested = [&] {
            // Asked once the first location has the request.
            if (server.hits("/a") > 0) stop = true;
            return stop.load();
        };
        EXPECT_THROW(download_model(model_spec), DownloadStopped);
        EXPECT_EQ(server.hits("/b"), 0);
        EXPECT_FALSE(QFileInfo::exists(cached_model_path(model_spec)));
    }
}

// The time-out is for a link that has gone quiet, not for the whole file:
// a slow but steady download (longer than the time-out altogether) gets
// through and shows how far it is, a server that stops sending mid-way or
// never answers times out, and the overall cap still ends a download that
// never finishes.
TEST(ModelFiles, DownloadTimesOutOnlyWhenTheLinkGoesQuiet) {
    // One spec serves all the runs below; each replaces the urls, and the failing runs also set
    // the overall cap.
    FakeModel model;
    ModelSpec model_spec = model.model_spec();
    model_spec.timeout_ms = 1000;
    // Over about 2.4 s, a 300 ms interval leaves room for several progress notes; the check below
    // asks for only two in total.
    model_spec.progress_every_ms = 300;
    // 6000 bytes in 12 pieces 200 ms apart: about 2.4 s in all.
    HttpResponse slow{200, model.bytes};
    slow.trickle_bytes = 500;
    slow.trickle_ms = 200;
    // Half the file, then nothing for 3 s.
    HttpResponse stalls{200, model.bytes};
    // The 3000 ms gap is three times the quiet limit of 1000 ms, so the second half arrives too
    // late.
    stalls.trickle_bytes = 3000;
    stalls.trickle_ms = 3000;
    {
        ScopedHome home;
        LocalHttpServer server;
        server.set("/slow", slow);
        model_spec.urls = {server.url("/slow")};
        QStringList notes;
        const QString path = download_model(model_spec, [&](const QString& t) { notes << t; });
        EXPECT_EQ(read_all(path), model.bytes);
        ASSERT_GE(notes.size(), 2) << "no progress was shown during a slow download";
        // The first note is the bare text; later ones add a space and the amount received.
        EXPECT_EQ(notes.front(), model_spec.progress_text);
        EXPECT_TRUE(notes.back().startsWith(model_spec.progress_text + " ")) << notes.back().toStdString();
        EXPECT_TRUE(notes.back().contains("KB")) << notes.back().toStdString();
    }
    // The first two cases have a cap of 60 s, so only the quiet limit can end them. In the last,
    // pieces 200 ms apart never reach that limit, and the 1500 ms cap cuts off a transfer needing
    // about 2400 ms.
    for (const auto& [name, response, cap_ms] :
         {std::tuple{"stalls mid-way", stalls, 60000},
          std::tuple{"never answers", HttpResponse{200, model.bytes, 4000}, 60000},
          std::tuple{"slower than the cap", slow, 1500}}) {
        SCOPED_TRACE(name);
        ScopedHome home;
        LocalHttpServer server;
        server.set("/file", response);
        model_spec.urls = {server.url("/file")};
        model_spec.total_timeout_ms = cap_ms;
        try {
            download_model(model_spec);
            ADD_FAILURE() << "the download did not time out";
        } catch (const ModelMissing& e) {
            const QStringList lines = QString(e.what()).split('\n');
            // With a single mirror, the last line of the message is that mirror's failure.
            EXPECT_TRUE(lines.back().contains("timed out")) << lines.back().toStdString();
        }
        EXPECT_FALSE(model_ready(model_spec));
    }
}

TEST(ModelFiles, RealDetectorModelInstallsFromALocalMirror) {
    BC_REQUIRE_TEST_DATA("models/face_detection_yunet_2023mar.onnx");
    ScopedHome home;
    const QByteArray real = read_all(test::test_data_file("models/face_detection_yunet_2023mar.onnx"));
    LocalHttpServer server;
    server.set("/models/face_detection_yunet/face_detection_yunet_2023mar.onnx", {200, real});
    ModelSpec model_spec;  // the build's digest, size floor and file name
    model_spec.urls = {server.url("/models/face_detection_yunet/face_detection_yunet_2023mar.onnx")};
    // With no shipped candidate and an empty home, the model can come only from the local mirror.
    model_spec.shipped_dirs = QStringList{};
    EXPECT_FALSE(yunet_ready({}, model_spec));
    // An empty custom path selects the managed copy, so this call has to download, verify and
    // install it in the cache.
    const QString path = ensure_yunet({}, model_spec);
    EXPECT_EQ(path, home.path() + "/.larkspan/models/face_detection_yunet_2023mar.onnx");
    EXPECT_TRUE(yunet_ready({}, model_spec));
    EXPECT_EQ(yunet_model_path({}, model_spec), path);
}

}  // namespace
}  // namespace bc
