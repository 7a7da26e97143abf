/*
 * Works out which composites each job record's sheet writes and which pictures it reads, then
 * turns down sheets whose files would clash. The check takes the whole run at once, because a
 * clash can lie between any two records: a first pass gathers targets and inputs, a second tests
 * the targets against them. Paths are compared by a normalised key, not as spelled. Nothing is
 * written, and the answers reflect the folders and links found during the call.
 */
#include "core/sheets/sheet_targets.h"

#include <map>

#include <QDir>
#include <QFileInfo>

#include "core/base/json_reader.h"
#include "core/base/record_fields.h"
#include "core/sheets/sheets_internal.h"

namespace bc {

using json = nlohmann::ordered_json;

namespace {

// A missing member, a value json_to_text yields nothing for and a text of blanks all come out
// empty, which the callers below treat as not named.
QString text_of(const json& object, const char* key) {
    const json* v = json_member(object, key);
    if (!v) return QString();
    return json_to_text(*v).value_or(QString()).trimmed();
}

// Only the last extension is replaced: "/o/Class.1A.jpg" with ".png" gives "/o/Class.1A.png".
QString with_suffix(const QString& path, const QString& suffix) {
    const QFileInfo info(path);
    return QDir(info.path()).filePath(info.completeBaseName() + suffix);
}

// One spelling per file: the real path of what is there (links followed),
// else the real path of its folder with its name.
QString file_key(const QString& path) {
    const QFileInfo info(path);
    QString key = info.canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, such as a composite not yet
    // rendered. Resolving its folder still gives one key to a file reached through two linked
    // folders. With the folder missing too, the key is the cleaned absolute path.
    if (key.isEmpty()) {
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        key = QDir::cleanPath((folder.isEmpty() ? info.absolutePath() : folder) + "/" + info.fileName());
    }
#if defined(_WIN32) || defined(__APPLE__)
    key = key.toCaseFolded();  // the file systems there ignore letter case
#endif
    return key;
}

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

// Both texts go in with one arg call, so a "%2" inside a class name is not taken for a
// placeholder.
QString refusal(const QString& sheet, const QString& why) {
    return QString("%1: %2; nothing was rendered for this class.").arg(sheet, why);
}

}  // namespace

QStringList SheetTargets::all() const {
    QStringList files;
    for (const QString& f : {jpg, png, pdf})
        if (!f.isEmpty()) files << f;
    return files;
}

SheetTargets sheet_targets(const json& record, const SheetOutputs& outputs) {
    SheetTargets t;
    if (!record.is_object()) return t;
    const QString jpg = text_of(record, "jpg");
    const QString psd = text_of(record, "psd");
    const QString stem_of = jpg.isEmpty() ? psd : jpg;
    if (outputs.jpeg && !jpg.isEmpty()) t.jpg = jpg;
    // The PNG follows "jpg" even when no JPEG is asked for. With jpg "/o/A.jpg" and psd
    // "/p/A.psd", the PNG is "/o/A.png" and the PDF "/p/A.pdf".
    if (outputs.png && !stem_of.isEmpty()) t.png = with_suffix(stem_of, ".png");
    if (outputs.pdf && !psd.isEmpty()) t.pdf = with_suffix(psd, ".pdf");
    return t;
}

QStringList sheet_inputs(const json& record) {
    QStringList inputs;
    if (!record.is_object()) return inputs;
    if (const QString bg = text_of(record, "background"); !bg.isEmpty()) inputs << bg;
    if (const json* portraits = json_member(record, "portraits"); portraits && portraits->is_array())
        for (const json& p : *portraits)
            if (p.is_object())
                if (const QString file = text_of(p, "file"); !file.isEmpty()) inputs << file;
    if (const json* logo = json_member(record, "logo"); logo && logo->is_object())
        if (const QString file = text_of(*logo, "file"); !file.isEmpty()) inputs << file;
    return inputs;
}

std::vector<QString> refused_targets(const std::vector<json>& records, const SheetOutputs& outputs) {
    std::vector<QString> refused(records.size());
    std::vector<SheetTargets> targets;
    std::map<QString, std::size_t> reader;  // a picture of the run -> the first sheet reading it
    // Every input must be in reader before a target is tested, since the first sheet may write
    // over a picture that only the last one reads.
    for (std::size_t i = 0; i < records.size(); ++i) {
        targets.push_back(sheet_targets(records[i], outputs));
        for (const QString& input : sheet_inputs(records[i])) reader.emplace(file_key(input), i);
    }
    auto name = [&](std::size_t i) { return _sheet_name(records[i], static_cast<int>(i)); };
    // A sheet keeps the first reason it is given, so the order of the checks below decides which
    // one is reported.
    auto refuse = [&](std::size_t i, const QString& why) {
        if (refused[i].isEmpty()) refused[i] = refusal(name(i), why);
    };
    std::map<QString, std::size_t> writer;  // a file of the run -> the first sheet writing it
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (const QString& input : sheet_inputs(records[i]))
            if (!QDir::isAbsolutePath(input))
                refuse(i, QString("the picture \u201c%1\u201d is not named by its full path (job records name every "
                                  "file from the top folder of its drive)")
                              .arg(shown(input)));
        const SheetTargets& t = targets[i];
        if (!t.jpg.isEmpty()) {
            const QString suffix = QFileInfo(t.jpg).suffix().toLower();
            if (suffix != "jpg" && suffix != "jpeg")
                refuse(i, QString("the JPEG would be saved as \u201c%1\u201d, which is not a .jpg or .jpeg name; name "
                                  "it NAME.jpg")
                              .arg(shown(t.jpg)));
        }
        for (const QString& file : t.all()) {
            if (!QDir::isAbsolutePath(file)) {
                refuse(i, QString("the composite \u201c%1\u201d is not named by its full path (job records name every "
                                  "file from the top folder of its drive)")
                              .arg(shown(file)));
                // The path stays out of writer, as its key would depend on the current folder.
                continue;
            }
            if (QFileInfo(file).isDir()) {
                refuse(i, QString("a folder named \u201c%1\u201d is where the composite would be saved; rename or "
                                  "move that folder")
                              .arg(shown(file)));
                continue;
            }
            const QString key = file_key(file);
            if (const auto r = reader.find(key); r != reader.end())
                refuse(i,
                       QString("the composite \u201c%1\u201d would replace a picture that %2 of this run places; "
                               "save the composites elsewhere")
                           .arg(shown(file), r->second == i ? QString("this class") : "the class " + name(r->second)));
            // emplace leaves the first writer in place. If sheets 0, 1 and 2 write one file, 1 and
            // 2 are refused against 0; sheet 0, its own turn over, is refused when 1 is reached. A
            // key repeated within one sheet does not count as a clash here.
            const auto [w, first] = writer.emplace(key, i);
            if (!first && w->second != i) {
                const QString why = QString(
                    "the composite \u201c%1\u201d is also written by %2 of this run; give the "
                    "classes different file names or output folders");
                refuse(i, why.arg(shown(file), "the class " + name(w->second)));
                refuse(w->second, why.arg(shown(file), "the class " + name(i)));
            }
        }
    }
    return refused;
}

}  // namespace bc
