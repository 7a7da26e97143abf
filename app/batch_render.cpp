// brindlecast-batch render: finished composites from saved job records
// (the file "build --records-json" writes, or a runner payload with "jobs"),
// without Photoshop. Also the rendering step of "build --render".
//
// Exit status: 0 every sheet rendered; 1 a sheet failed or the records could
// not be read; 2 the command line is wrong.
#include "app/batch_render.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "app/batch_cli.h"
#include "app/batch_pipeline.h"
#include "core/base/json_reader.h"
#include "core/base/memory_budget.h"
#include "core/base/user_folder.h"
#include "core/project/project_file.h"
#include "core/project/settings.h"
#include "core/sheets/class_job_record.h"

namespace bc {

using json = nlohmann::ordered_json;

namespace {

// The options appear here, in run_render's parsing loop and again in the BatchCommand entry at the
// end; a new option has to be added to all three.
const QString USAGE =
    "usage: brindlecast-batch render RECORDS.json [--out DIR] [--png] [--no-jpeg] [--no-pdf] [--quality N] "
    "[--threads N] [--report FILE]";

// Zero takes the plural form, so an empty record list reads "0 composites".
QString plural(int n, const QString& one, const QString& many) { return n == 1 ? one : many; }

// toStdString encodes as UTF-8, the encoding the JSON library expects of its strings.
std::string s(const QString& text) { return text.toStdString(); }

json report_entry(const SheetRenderResult& r) {
    json files = json::array();
    for (const QString& f : r.files) files.push_back(s(f));
    json warnings = json::array();
    for (const QString& w : r.warnings) warnings.push_back(s(w));
    // The JSON library turns a braced list of pairs that each start with a string into an object.
    // Null placements become an empty object, so a reader of the report finds an object there for
    // a sheet without any.
    return {{"sheet", s(r.sheet)}, {"ok", r.ok},
            {"error", s(r.error)}, {"warnings", warnings},
            {"files", files},      {"placements", r.placements.is_null() ? json::object() : r.placements}};
}

// The records of a file: a list of records, or an object with "jobs". Read
// as every job file is read: bounded in size and nesting, in time linear in
// its length.
std::optional<std::vector<json>> read_records(const QString& path) {
    QString why;
    const std::optional<QByteArray> bytes = read_job_file(path, &why);
    if (!bytes) {
        // The two-string form of arg fills both places in one pass, so a "%2" inside the path is
        // not taken for the place of the reason.
        err_line(QString("The job records \"%1\" cannot be read: %2").arg(shown_path(path), why));
        return std::nullopt;
    }
    std::optional<json> value = parse_json(*bytes, &why);
    if (!value) {
        err_line(QString("The job records \"%1\" are not JSON (is it the file brindlecast-batch build "
                         "--records-json wrote?): %2")
                     .arg(shown_path(path), why));
        return std::nullopt;
    }
    // The JSON assignment takes its value by copy, so the jobs list is complete before the object
    // that holds it is released. An object without "jobs" stays as it is and fails the list check
    // below.
    if (const json* jobs = value->is_object() ? json_member(*value, "jobs") : nullptr) value = *jobs;
    if (!value->is_array()) {
        err_line(QString("The job records \"%1\" hold no list of records.").arg(shown_path(path)));
        return std::nullopt;
    }
    // The elements are moved out rather than copied; value is not read again.
    return std::vector<json>(std::make_move_iterator(value->begin()), std::make_move_iterator(value->end()));
}

// The record with its output paths moved into out, file names kept.
json moved_to(json record, const QString& out) {
    for (const char* key : {"jpg", "psd"}) {
        // The order of the tests matters: operator[] would insert a null for a missing key, and
        // get would throw on anything but a string. A record that fails a test keeps its entry
        // unchanged.
        if (!record.is_object() || !record.contains(key) || !record[key].is_string()) continue;
        const QString path = QString::fromStdString(record[key].get<std::string>());
        if (path.trimmed().isEmpty()) continue;
        // With out "/new", a record's "/old/3A.jpg" becomes "/new/3A.jpg".
        record[key] = s(QDir::toNativeSeparators(QDir(out).filePath(QFileInfo(path).fileName())));
    }
    return record;
}

int run_render(const QStringList& arguments) {
    // Returns the exit status for a wrong command line, so a caller can report and leave in one
    // statement.
    auto usage = [](const QString& why) {
        err_line(why);
        err_line(USAGE);
        return 2;
    };
    QString records_path, out, report;
    SheetOutputs outputs;
    int threads = 0;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString a = arguments[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again. When that argument is missing or empty, both i and into stay untouched.
        auto value = [&](QString& into) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) return false;
            into = arguments[++i];
            return true;
        };
        if (a == "--png") {
            outputs.png = true;
        } else if (a == "--no-jpeg") {
            outputs.jpeg = false;
        } else if (a == "--no-pdf") {
            outputs.pdf = false;
        } else if (a == "--quality") {
            QString v;
            bool ok = false;
            // toInt gives 0 for text that is not a number, and 0 is a valid quality, so ok has to
            // tell them apart. It also stays false when the value is missing.
            if (value(v)) outputs.jpg_quality = v.toInt(&ok);
            if (!ok || outputs.jpg_quality < 0 || outputs.jpg_quality > 12)
                return usage("--quality needs a whole number from 0 to 12 (Photoshop's JPEG quality).");
        } else if (a == "--threads") {
            QString v;
            bool ok = false;
            if (value(v)) threads = v.toInt(&ok);
            // Zero is refused because threads == 0 stands for the option not being given, which
            // render_records takes as every core.
            if (!ok || threads < 1) return usage("--threads needs a whole number of at least 1.");
        } else if (a == "--out") {
            if (!value(out)) return usage("--out needs a folder.");
        } else if (a == "--report") {
            if (!value(report)) return usage("--report needs a file.");
        } else if (a.startsWith("--")) {
            return usage(QString("Unknown option \"%1\".").arg(a));
        } else if (!records_path.isEmpty()) {
            return usage("Give one records file.");
        } else {
            records_path = a;
        }
    }
    if (records_path.isEmpty())
        return usage("Give the job records file (brindlecast-batch build --records-json writes one).");
    // Tested after the loop because the flags may come in any order: "--no-jpeg --no-pdf --png" is
    // accepted.
    if (!outputs.jpeg && !outputs.png && !outputs.pdf)
        return usage("--no-jpeg and --no-pdf without --png leave nothing to write.");
    auto records = read_records(records_path);
    if (!records) return 1;
    // The memory the sheets may hold at once, as the user's settings say.
    set_picture_memory_mb(AppSettings::load().memory_limit_mb);
    if (!out.isEmpty()) {
        out = QFileInfo(out).absoluteFilePath();
        if (!check_output_folder(out)) return 1;
        for (json& r : *records) r = moved_to(std::move(r), out);
    }
    // A sheet whose crops were replaced since the records were made is not
    // drawn: it could show another child.
    const auto refused = std::erase_if(*records, [](const json& record) {
        const QString problem = changed_record_crops(record);
        if (!problem.isEmpty()) err_line("Failed: " + problem);
        return !problem.isEmpty();
    });
    install_stop_handlers();
    // Rendering stands first in the condition: the other way round, one refused record would keep
    // all the others from being drawn.
    return render_records(*records, outputs, threads, report) && refused == 0 ? 0 : 1;
}

}  // namespace

bool render_records(const std::vector<json>& records, const SheetOutputs& outputs, int threads,
                    const QString& report_path) {
    const int total = int(records.size());
    // This number is only for the message below; render_sheets gets threads itself. With threads
    // 0, 8 cores and 3 records it is 3, and with no records it is 1.
    const int workers =
        std::min<int>(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()), std::max(1, total));
    out_line(QString("Rendering %1 %2 on %3 %4…")
                 .arg(total)
                 .arg(plural(total, "composite", "composites"))
                 .arg(workers)
                 .arg(plural(workers, "thread", "threads")));
    const auto started = std::chrono::steady_clock::now();
    // The callback prints each sheet as it finishes, and results serves the counts and the report
    // afterwards. A stop request can leave results shorter than records.
    const std::vector<SheetRenderResult> results = render_sheets(
        records, outputs, threads,
        [](const SheetRenderResult& r, int done, int all) {
            for (const QString& w : r.warnings) err_line(QString("Warning: %1: %2").arg(r.sheet, w));
            if (!r.ok) {
                err_line(QString("Failed (%1/%2): %3").arg(done).arg(all).arg(r.error));
                return;
            }
            QStringList shown;
            for (const QString& f : r.files) shown << QString("\"%1\"").arg(shown_path(f));
            out_line(QString("Rendered %1 (%2/%3): %4").arg(r.sheet).arg(done).arg(all).arg(shown.join(", ")));
        },
        &batch_stop_requested);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    int failed = 0;
    for (const SheetRenderResult& r : results)
        if (!r.ok) ++failed;
    const int rendered = int(results.size()) - failed;
    // Both tests are needed: after a stop no sheet may have failed although some were not drawn.
    // An empty record list counts as success.
    bool ok = failed == 0 && int(results.size()) == total;
    if (!report_path.isEmpty()) {
        json list = json::array();
        for (const SheetRenderResult& r : results) list.push_back(report_entry(r));
        QString error;
        // The last dump argument escapes non-ASCII characters, so the report is plain ASCII. A
        // failed write changes the result but not the closing line's counts.
        if (!write_file_atomically(report_path, QByteArray::fromStdString(list.dump(2, ' ', true) + "\n"), &error)) {
            err_line(QString("The render report cannot be written to \"%1\": %2").arg(shown_path(report_path), error));
            ok = false;
        }
    }
    QString line = QString("Rendered %1 of %2 %3 in %4 s")
                       .arg(rendered)
                       .arg(total)
                       .arg(plural(total, "composite", "composites"))
                       .arg(seconds, 0, 'f', 1);
    if (failed) line += QString("; %1 failed").arg(failed);
    // For 10 records, 7 results and 1 failure the line reads "Rendered 6 of 10 composites", then
    // "1 failed" and "stopped before 3".
    if (int(results.size()) < total) line += QString("; stopped before %1").arg(total - int(results.size()));
    // The line goes to err_line when ok is false, even if the report alone failed.
    line += ".";
    (ok ? out_line : err_line)(line);
    return ok;
}

// run_render is local to this source file, so this entry is what hands it to the command line.
BC_BATCH_COMMAND(BatchCommand{
    "render",
    "render RECORDS.json [--out DIR] [--png] [--no-jpeg] [--no-pdf] [--quality N] [--threads N] [--report FILE]",
    "render saved job records into finished composites here, without Photoshop: the JPEG, a print PDF at the PSD's "
    "name, and a PNG with --png (exit 1: a sheet failed)",
    run_render,
});

}  // namespace bc
