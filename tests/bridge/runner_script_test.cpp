/*
 * Checks how job objects and build options become the script file that Photoshop runs, and how
 * that file is written and removed. Options and jobs are turned into a JSON payload, which is
 * placed between a directive line and the composing template; the result goes to one fixed file in
 * the runtime folder. Tests that use that folder first create a test::ScopedHome, since the
 * expected paths are built from home.path(). The text is first checked in memory, then as bytes on
 * disk, including failed writes and repeated cleanup.
 */
#include "bridge/runner_script.h"

#include <QDir>
#include <QFileInfo>

#include "tests/support/test_support.h"

namespace bc {
namespace {

using test::read_all;
using test::write_all;

using nlohmann::ordered_json;

// ordered_json keeps keys in the order they are added, and a test below relies on "class" being
// the first. The accented portrait name gives the payload something to escape even when the class
// name is plain ASCII.
ordered_json sample_job(const std::string& name) {
    ordered_json job = ordered_json::object();
    job["class"] = name;
    job["background"] = "";
    job["canvas"] = {{"w", 3508}, {"h", 2480}, {"dpi", 300}};
    job["aspect"] = 0.8;
    // The explicit array() keeps the single portrait inside a list. The inner braces become an
    // object because each pair starts with a string, while the four numbers of "rect" stay an
    // array.
    job["portraits"] =
        ordered_json::array({{{"file", "/crops/a.jpg"}, {"rect", {210.48, 423.86, 309.14, 386.43}}, {"name", "Zoë"}}});
    return job;
}

// The runner text up to and including the line that ends the payload.
QString payload_part(const QString& runner) {
    // The match needs the closing brace at the start of a line. Nested braces are indented, and
    // line breaks inside strings are escaped, so the first hit is the end of the payload. The
    // added 4 covers the four characters searched for. An empty result means no end was found.
    const int end = runner.indexOf(QStringLiteral("\n};\n"));
    return end < 0 ? QString() : runner.left(end + 4);
}

TEST(RunnerScript, FoldersFollowHomeAndAreCreated) {
    test::ScopedHome home;
    const QString runtime = home.path() + "/.larkspan/runtime";
    // Must come before the call to runtime_dir(), because asking for the folder is what creates
    // it.
    EXPECT_FALSE(QFileInfo::exists(runtime));
    EXPECT_EQ(runtime_dir(), runtime);
    EXPECT_TRUE(QFileInfo(runtime).isDir());
    EXPECT_EQ(build_log_path(), runtime + "/Brindlecast_build.log");
    EXPECT_EQ(runner_path(), runtime + "/Brindlecast_run.jsx");
}

TEST(RunnerScript, AMessageNamesTheRuntimeFolderWhateverItsSeparators) {
    // Qt writes the folder with /, Windows' own messages (and the runner
    // path handed to Photoshop) with \.
    const QString folder = "C:/Users/ana/.larkspan/runtime";
    const struct {
        QString text;
        bool names;
    } cases[] = {
        {"Detail: DoJavaScriptFile failed: C:\\Users\\ana\\.larkspan\\runtime\\Brindlecast_run.jsx", true},
        {"Detail: C:/Users/ana/.larkspan/runtime/Brindlecast_run.jsx", true},
        {"Detail: C:\\Users\\ana\\.larkspan\\presets\\school.json", false},
        {"Detail: Call was rejected by callee.", false},
    };
    // The presets case shares the .larkspan parent but not the runtime folder, so a match on the
    // parent alone would be wrong.
    for (const auto& c : cases) EXPECT_EQ(text_names_folder(c.text, folder), c.names) << c.text.toStdString();
    EXPECT_TRUE(text_names_folder("Could not read /home/ana/.larkspan/runtime/Brindlecast_run.jsx",
                                  "/home/ana/.larkspan/runtime/"));
    // Every text contains the empty string, so an empty folder has to be ruled out explicitly.
    EXPECT_FALSE(text_names_folder("anything", ""));
}

TEST(RunnerScript, OptionsOfABuild) {
    test::ScopedHome home;
    OutputSettings output;
    output.jpg_quality = 7;
    output.close_after_save = false;
    // Quality and closing come from the output settings, ask_background from the second argument,
    // and the log path from the current home. The expected report and show_alert values are not
    // set by this test.
    const RunnerOptions options = runner_options_for(output, true);
    EXPECT_EQ(runner_options_json(options),
              ordered_json::parse(QString(R"({"jpg_quality": 7, "close_after_save": false, "ask_background": true,
                                              "report": true, "show_alert": false, "log_path": "%1"})")
                                      .arg(home.path() + "/.larkspan/runtime/Brindlecast_build.log")
                                      .toStdString()));
}

TEST(RunnerScript, SourceIsDirectivePayloadEmptyLineAndTemplate) {
    RunnerOptions options;
    options.jpg_quality = 9;
    options.close_after_save = false;
    options.ask_background = true;
    options.log_path = QString::fromUtf8("/home/zoë/.larkspan/runtime/Brindlecast_build.log");
    const std::vector<ordered_json> jobs = {sample_job("Grade 3 — Rosé"), sample_job("Grade 4")};
    // Mixes all three line endings, CR LF, a lone CR and LF. The last check of this test expects
    // each of them as a single LF.
    const QString tail = QStringLiteral("// composing script\r\nvar a = 1;\rvar b = 2;\n");
    const QString runner = build_script_source_from_template(jobs, options, tail);

    const QStringList lines = runner.split('\n');
    // Fatal on purpose, because the checks below index into the list.
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], "#target photoshop");
    EXPECT_EQ(lines[1], "var JOB = {");
    EXPECT_EQ(lines[2], " \"version\": 1,");  // one space per level
    EXPECT_EQ(lines[3], " \"options\": {");
    EXPECT_EQ(lines[4], "  \"jpg_quality\": 9,");

    const QString payload = payload_part(runner);
    ASSERT_FALSE(payload.isEmpty());
    for (QChar c : payload) ASSERT_LT(c.unicode(), 128) << "the payload is not ASCII";
    EXPECT_TRUE(payload.contains(QStringLiteral("\"class\": \"Grade 3 \\u2014 Ros\\u00e9\"")));
    EXPECT_TRUE(payload.contains(QStringLiteral("\"name\": \"Zo\\u00eb\"")));

    // A standard reader gets back the same values, keys in payload order.
    const std::string json = payload.mid(QStringLiteral("#target photoshop\nvar JOB = ").size())
                                 .chopped(2)  // ";\n"
                                 .toStdString();
    // The text parsed here has lost the directive and the assignment in front and the semicolon
    // and line break behind, which leaves one JSON object. Parsing it proves that escaping kept
    // the values intact.
    const ordered_json back = ordered_json::parse(json);
    EXPECT_EQ(back["version"], 1);
    EXPECT_EQ(back["options"], runner_options_json(options));
    std::vector<std::string> keys;
    for (const auto& item : back["options"].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"jpg_quality", "close_after_save", "ask_background", "report",
                                              "show_alert", "log_path"}));
    EXPECT_EQ(back["options"]["log_path"], "/home/zoë/.larkspan/runtime/Brindlecast_build.log");
    EXPECT_EQ(back["jobs"], ordered_json(jobs));
    EXPECT_EQ(back["jobs"][0].begin().key(), "class");

    // An empty line, then the template with the platform's line breaks.
    EXPECT_TRUE(runner.endsWith(QStringLiteral("};\n\n// composing script\nvar a = 1;\nvar b = 2;\n")));
}

// An empty list must still produce a "jobs" key with [] on the same line, so the payload stays
// complete. The second check pins the defaults of RunnerOptions, which other tests use without
// setting them.
TEST(RunnerScript, EmptyJobListGivesEmptyJobs) {
    const QString runner = build_script_source_from_template({}, RunnerOptions{}, "tail\n");
    EXPECT_TRUE(runner.contains(QStringLiteral("\n \"jobs\": []\n};\n\ntail\n")));
    EXPECT_TRUE(
        runner.contains(QStringLiteral("\"close_after_save\": true,\n  \"ask_background\": false,\n  "
                                       "\"report\": true,\n  \"show_alert\": false,")));
}

TEST(RunnerScript, TemplateIsFoundAndIsThisTreesTemplate) {
    const QByteArray source = read_all(QStringLiteral(BRINDLECAST_SOURCE_DIR) + "/bridge/compose_class.jsx");
    // Stops here if the source is empty, since comparing against nothing would prove little.
    ASSERT_FALSE(source.isEmpty());
    // The build puts a copy into the resource folder beside the program.
    EXPECT_EQ(read_all(QStringLiteral(BRINDLECAST_RESOURCE_DIR) + "/compose_class.jsx"), source);
    // Whichever candidate is found (this test program lives one folder below
    // the program's), it holds this tree's template.
    const QString path = compose_template_path();
    EXPECT_TRUE(compose_template_candidates().contains(path));
    EXPECT_EQ(read_all(path), source) << qPrintable(path);
}

// The three bytes EF BB BF are a UTF-8 byte-order mark and must be dropped. Left in, the mark
// would end up in the middle of the runner, after the payload. The rest is decoded as UTF-8.
TEST(RunnerScript, ReadingTheTemplate) {
    test::ScopedHome home;
    const QString with_bom = home.path() + "/bom.jsx";
    write_all(with_bom, QByteArray("\xEF\xBB\xBF// caf\xC3\xA9\n"));
    EXPECT_EQ(read_compose_template(with_bom), QString::fromUtf8("// café\n"));

    const QString missing = home.path() + "/nowhere/compose_class.jsx";
    try {
        read_compose_template(missing);
        FAIL() << "a missing template was read";
    } catch (const RunnerScriptError& error) {
        // The message has to name the path, so that the reader learns which file was looked for.
        EXPECT_TRUE(error.message().contains(missing)) << error.what();
    }
    // A folder in its place is no template either.
    QDir().mkpath(home.path() + "/folder.jsx");
    EXPECT_THROW(read_compose_template(home.path() + "/folder.jsx"), RunnerScriptError);
}

// Two writes in a row must leave one file holding the second job alone. The first call also passes
// a folder, and the checks show that it does not change where the runner goes.
TEST(RunnerScript, WriteRunnerReplacesTheOneRunnerInTheRuntimeFolder) {
    test::ScopedHome home;
    const QString elsewhere = home.path() + "/output";
    QDir().mkpath(elsewhere);
    RunnerOptions options;
    options.log_path = build_log_path();

    const QString first = write_runner({sample_job("First")}, options, elsewhere);
    EXPECT_EQ(first, home.path() + "/.larkspan/runtime/Brindlecast_run.jsx");
    const QString second = write_runner({sample_job("Second")}, options);
    EXPECT_EQ(second, first);

    const QByteArray bytes = read_all(second);
    EXPECT_TRUE(bytes.startsWith("#target photoshop\nvar JOB = {"));  // no byte-order mark
    EXPECT_TRUE(bytes.contains("\"class\": \"Second\""));
    EXPECT_FALSE(bytes.contains("\"class\": \"First\""));
    EXPECT_TRUE(bytes.endsWith(read_all(compose_template_path())));
    // The list also shows that no temporary file stays behind and that asking for build_log_path()
    // above did not create the log.
    EXPECT_EQ(QDir(home.path() + "/.larkspan/runtime").entryList(QDir::Files), QStringList{"Brindlecast_run.jsx"});
    EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "the runner went to the folder the caller named";
}

TEST(RunnerScript, WriteRunnerFailsWithTheReason) {
    {
        // The runtime folder cannot be created: a file stands where .larkspan should be.
        test::ScopedHome home;
        // With a plain file at this path, the folder below it cannot be made, and the error must
        // mention the path in the way.
        write_all(home.path() + "/.larkspan", "not a folder");
        try {
            write_runner({sample_job("A")}, RunnerOptions{});
            FAIL() << "the runner was written";
        } catch (const RunnerScriptError& error) {
            EXPECT_TRUE(error.message().contains(".larkspan")) << error.what();
        }
    }
    {
        // The disk fills up while writing: the earlier runner stays whole.
        test::ScopedHome home;
        const QString path = write_runner({sample_job("Kept")}, RunnerOptions{});
        const QByteArray before = read_all(path);
        bool threw = false;
        {
            // Far less than a runner needs, so the write is bound to fail partway. The surrounding
            // block lifts the limit again before the results are checked.
            test::ScopedFileSizeLimit full_disk(64);
            try {
                write_runner({sample_job("Lost")}, RunnerOptions{});
            } catch (const RunnerScriptError& error) {
                threw = true;
                EXPECT_TRUE(error.message().contains("Brindlecast_run.jsx")) << error.what();
            }
        }
        EXPECT_TRUE(threw);
        // Writing straight over the old file would leave it cut short here. The bytes must match
        // the earlier runner exactly, so a new one may take its place only once it is complete.
        EXPECT_EQ(read_all(path), before);
    }
}

// Covers both forms of the call: with a path it deletes that file, without one it deletes the
// runner in the runtime folder. A file that is already gone counts as done, so callers may clean
// up twice.
TEST(RunnerScript, CleanupDeletesAndNeverFails) {
    test::ScopedHome home;
    const QString runner = write_runner({}, RunnerOptions{});
    cleanup_runtime_script(runner);
    EXPECT_FALSE(QFileInfo::exists(runner));
    cleanup_runtime_script(runner);  // already gone

    const QString again = write_runner({}, RunnerOptions{});
    cleanup_runtime_script();  // the runtime folder's runner
    EXPECT_FALSE(QFileInfo::exists(again));

    const QString other = home.path() + "/other.jsx";
    write_all(other, "x");
    cleanup_runtime_script(other);
    EXPECT_FALSE(QFileInfo::exists(other));

    // A folder in the runner's place is left alone, without an error.
    QDir().mkpath(home.path() + "/.larkspan/runtime/Brindlecast_run.jsx/inside");
    // The subfolder keeps the folder from being empty, so even a plain directory removal would not
    // succeed. The call has to swallow that and return normally.
    EXPECT_NO_THROW(cleanup_runtime_script());
    EXPECT_TRUE(QFileInfo(home.path() + "/.larkspan/runtime/Brindlecast_run.jsx").isDir());
}

}  // namespace
}  // namespace bc
