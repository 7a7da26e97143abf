/*
 * Keeps a per-folder cache of face-finding results, so that a portrait whose file and detection
 * setup have not changed gets its frame without being analysed again. A caller builds an index
 * from a detection fingerprint, stamps each portrait before its analysis, asks for a saved entry
 * with that stamp, and hands over new results under the same stamp. Folder data is loaded on first
 * use and held in memory as two sets, entries read from disk and entries made in this run. New
 * entries reach the disk, and later lookups, only through a save. Doubt about an entry counts as a
 * miss, which costs one more analysis.
 */
#include "core/crops/analysis_index.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/base/json_reader.h"
#include "core/base/user_folder.h"
#include "core/crops/crop_geometry.h"
#include "core/crops/crops_internal.h"
#include "core/faces/model_files.h"
#include "core/imaging/image.h"

namespace bc {
namespace {

// Length of an index file's token: leading hexadecimal characters of SHA-1.
constexpr int INDEX_TOKEN_CHARS = 20;
// The index is written on one line, with everything outside ASCII escaped.
constexpr int INDEX_INDENT = -1;
constexpr char INDEX_INDENT_CHAR = ' ';
constexpr bool INDEX_ASCII_ONLY = true;

// Apart from the folder name, which is written but not read back here, these keys are what saved
// entries are checked by. Renaming one makes existing entries fail their checks, so their
// portraits are analysed again.
const std::string FOLDER_KEY = "folder";
const std::string PORTRAITS_KEY = "portraits";
const std::string SIZE_KEY = "size";
const std::string MTIME_KEY = "mtime_ns";
const std::string CTIME_KEY = "ctime_ns";
const std::string DETECTION_KEY = "detection";
const std::string IMG_KEY = "img";
const std::string HEAD_KEY = "head";

// Modification time in whole nanoseconds since the Unix epoch, none when the
// file cannot be examined (Qt reports milliseconds only).
std::optional<qint64> mtime_ns(const QString& path) {
    std::error_code ec;
    const std::filesystem::path p(path.toStdU16String());
    // With an error_code this call reports failure through ec instead of throwing, so a missing
    // file becomes an empty result.
    const auto stamp = std::filesystem::last_write_time(p, ec);
    if (ec) return std::nullopt;
    const auto sys = std::chrono::file_clock::to_sys(stamp);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
}

QString sha1_hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

ordered_json read_portraits(const QString& index_path) {
    QFile file(index_path);
    if (!file.open(QIODevice::ReadOnly)) return ordered_json::object();
    // Anything but an object with an object of portraits (damaged, cut
    // short, too deep) counts as an empty index.
    const std::optional<ordered_json> index = parse_json_object(file.readAll());
    if (!index) return ordered_json::object();
    const auto portraits = index->find(PORTRAITS_KEY);
    if (portraits == index->end() || !portraits->is_object()) return ordered_json::object();
    return *portraits;
}

// A missing key counts as a mismatch, and so does a number stored as a float: 7012345.0 does not
// match a size of 7012345.
bool same_number(const ordered_json& entry, const std::string& key, qint64 value) {
    const auto found = entry.find(key);
    return found != entry.end() && found->is_number_integer() && found->get<qint64>() == value;
}

bool same_file(const ordered_json& entry, const PortraitStamp& stamp) {
    return same_number(entry, SIZE_KEY, stamp.size) && same_number(entry, MTIME_KEY, stamp.mtime_ns) &&
           same_number(entry, CTIME_KEY, stamp.ctime_ns);
}

// The picture's upright size as its header gives it is the entry's.
bool header_agrees(const QString& path, int img_w, int img_h) {
    try {
        // An entry of 4000 by 6000 is refused when the header now gives 6000 by 4000.
        return read_upright_size(path) == ImageSize{img_w, img_h};
    } catch (const std::exception&) {
        return false;  // analysed again, which reports why it cannot be read
    }
}

// The picture size and head of an entry; none when they are not what
// remember writes (a damaged or hand-edited entry).
struct Remembered {
    int img_w = 0;
    int img_h = 0;
    std::optional<Head> head;  // none: the centred guess
};

std::optional<Remembered> remembered_of(const ordered_json& entry) {
    const auto img = entry.find(IMG_KEY);
    // The array type and length are tested before the elements are indexed, and the element types
    // before get, which would throw on a string.
    if (img == entry.end() || !img->is_array() || img->size() != 2) return std::nullopt;
    if (!(*img)[0].is_number_integer() || !(*img)[1].is_number_integer()) return std::nullopt;
    Remembered r;
    r.img_w = (*img)[0].get<int>();
    r.img_h = (*img)[1].get<int>();
    if (r.img_w <= 0 || r.img_h <= 0) return std::nullopt;
    const auto head = entry.find(HEAD_KEY);
    // A missing head marks a damaged entry, while a null head is a valid record of the centred
    // guess, so the two must stay apart.
    if (head == entry.end()) return std::nullopt;
    if (head->is_null()) return r;
    if (!head->is_object()) return std::nullopt;
    for (const char* key : {"cx", "top", "width", "height", "score", "roll"}) {
        const auto value = head->find(key);
        if (value == head->end() || !value->is_number()) return std::nullopt;
    }
    const auto source = head->find("source");
    if (source == head->end() || !source->is_string()) return std::nullopt;
    field_from_json(r.head, *head, FieldTag{});
    // Without this test, a head that could not be converted would look like the null case, and
    // lookup would put the centred guess in its place.
    if (!r.head) return std::nullopt;
    return r;
}

}  // namespace

// Hashing the canonical path gives a folder reached through a link the same index file as the
// folder itself. A folder that does not exist has no canonical path, so its cleaned absolute path
// is hashed instead.
QString analysis_index_path(const QString& folder) {
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    const QString key = canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    return larkspan_path("runtime/analysis_index/" + sha1_hex(key.toUtf8()).left(INDEX_TOKEN_CHARS) + ".json");
}

// The digest is taken over this object's text, and ordered_json keeps insertion order. Adding,
// renaming or reordering keys therefore changes the digest and makes every saved entry miss, as
// does a different order of backends.
ordered_json detection_fingerprint(const CropSettings& crop, const QStringList& backend_names) {
    ordered_json fp = ordered_json::object();
    fp["version"] = DETECTION_VERSION;
    ordered_json chain = ordered_json::array();
    for (const QString& name : backend_names) chain.push_back(name.toStdString());
    fp["chain"] = chain;
    fp["detector"] = crop.detector.toStdString();
    fp["min_score"] = crop.min_score;
    fp["sensitivity"] = crop.sensitivity;
    // The model YuNet loads: the file named in the settings, else the
    // managed copy. Another file, or the same file replaced, is another
    // detector.
    ordered_json model = nullptr;
    // Without YuNet in the chain the model stays null, so replacing the model file does not
    // discard results it had no part in.
    if (backend_names.contains(QStringLiteral("yunet"))) {
        const QString path = yunet_model_path(crop.model_path);
        const QFileInfo info(path);
        const QString canonical = info.canonicalFilePath();
        model = ordered_json::object();
        model["path"] = (canonical.isEmpty() ? path : canonical).toStdString();
        model["size"] = qint64(info.size());
        model["mtime_ns"] = mtime_ns(path).value_or(0);
    }
    fp["model"] = model;
    return fp;
}

// The fields are filled only after the checks have passed, so a stamp that is not valid holds no
// partial data.
PortraitStamp portrait_stamp(const QString& path) {
    const QFileInfo info(path);
    PortraitStamp stamp;
    if (!info.isFile()) return stamp;
    const std::optional<qint64> mtime = mtime_ns(path);
    const QString canonical = info.canonicalFilePath();
    if (!mtime || canonical.isEmpty()) return stamp;
    stamp.path = canonical;
    stamp.size = info.size();
    stamp.mtime_ns = *mtime;
    stamp.ctime_ns = _ctime_ns(path);
    return stamp;
}

AnalysisIndex::AnalysisIndex(const ordered_json& fingerprint)
    : digest_(sha1_hex(QByteArray::fromStdString(fingerprint.dump())).toStdString()) {}

// The index file is read once per folder and object, even when it turns out empty. The returned
// reference stays good while other folders are added, because std::map does not move its elements.
AnalysisIndex::Folder& AnalysisIndex::folder_of(const QString& canonical_path) {
    const QString folder = QFileInfo(canonical_path).absolutePath();
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
        it = folders_.emplace(folder, Folder{}).first;
        it->second.saved = read_portraits(analysis_index_path(folder));
    }
    return it->second;
}

// The tests run from cheap to costly: stamp and digest are compared in memory, and the picture's
// header is opened only for an entry that passed them. Only saved entries are searched, so a
// result remembered in this run is not found before save has written it.
std::optional<AnalysedFrame> AnalysisIndex::lookup(const PortraitStamp& stamp, const CropSettings& crop) {
    if (!stamp.valid()) return std::nullopt;
    const Folder& folder = folder_of(stamp.path);
    const auto entry = folder.saved.find(stamp.path.toStdString());
    if (entry == folder.saved.end() || !entry->is_object() || !same_file(*entry, stamp)) return std::nullopt;
    const auto detection = entry->find(DETECTION_KEY);
    if (detection == entry->end() || !detection->is_string() || detection->get_ref<const std::string&>() != digest_)
        return std::nullopt;
    const std::optional<Remembered> r = remembered_of(*entry);
    if (!r || !header_agrees(stamp.path, r->img_w, r->img_h)) return std::nullopt;
    // As analyse frames a picture: the head found, or the centred guess.
    AnalysedFrame frame;
    frame.img_w = r->img_w;
    frame.img_h = r->img_h;
    frame.head = r->head ? *r->head : fallback_head(r->img_w, r->img_h);
    frame.rect = compute_crop(*frame.head, r->img_w, r->img_h, crop);
    frame.analysed = true;
    return frame;
}

// The stamp dates from before the analysis, so a file changed meanwhile no longer matches its
// entry at the next lookup. Remembering the same path twice keeps the later result.
void AnalysisIndex::remember(const PortraitStamp& stamp, const CropItem& analysed) {
    if (!stamp.valid() || !analysed.analysed || !analysed.head || analysed.img_w <= 0 || analysed.img_h <= 0) return;
    ordered_json entry = ordered_json::object();
    entry[SIZE_KEY] = stamp.size;
    entry[MTIME_KEY] = stamp.mtime_ns;
    entry[CTIME_KEY] = stamp.ctime_ns;
    entry[DETECTION_KEY] = digest_;
    entry[IMG_KEY] = ordered_json::array({analysed.img_w, analysed.img_h});
    // The centred guess is not stored: it is made again as analyse makes it.
    if (*analysed.head == fallback_head(analysed.img_w, analysed.img_h))
        entry[HEAD_KEY] = nullptr;
    else
        entry[HEAD_KEY] = to_json(*analysed.head);
    folder_of(stamp.path).now[stamp.path.toStdString()] = std::move(entry);
}

QString AnalysisIndex::save() {
    QStringList failures;
    for (auto& [folder, f] : folders_) {
        // Nothing remembered in this folder: its file stays as it is.
        if (f.now.empty()) continue;
        // New entries go in first and win over saved ones. With a, b and c saved, b remembered
        // again and c deleted, the file ends up with the new b and the old a.
        ordered_json portraits = f.now;
        for (auto it = f.saved.begin(); it != f.saved.end(); ++it) {
            if (portraits.contains(it.key()) || !it.value().is_object()) continue;
            // Kept while the file it describes is still there, unchanged.
            const PortraitStamp stamp = portrait_stamp(QString::fromStdString(it.key()));
            // The path comparison drops a key that has since become a link to another file. The
            // detection digest is not compared, so entries made with other settings stay in the
            // file, though lookup passes over them.
            if (stamp.valid() && stamp.path.toStdString() == it.key() && same_file(it.value(), stamp))
                portraits[it.key()] = it.value();
        }
        ordered_json index = ordered_json::object();
        index[FOLDER_KEY] = folder.toStdString();
        // The portraits are moved out here, so the saved set is refreshed from the index object
        // after a successful write.
        index[PORTRAITS_KEY] = std::move(portraits);
        const QString path = analysis_index_path(folder);
        const std::string text = index.dump(INDEX_INDENT, INDEX_INDENT_CHAR, INDEX_ASCII_ONLY);
        // A failed write is noted and the loop goes on, so one folder cannot keep the others from
        // being saved.
        QString why;
        if (!write_file_atomically(path, QByteArray::fromStdString(text), &why))
            failures << QString("\u201c%1\u201d (%2)").arg(QDir::toNativeSeparators(path), why);
        else
            f.saved = index[PORTRAITS_KEY];
    }
    if (failures.isEmpty()) return {};
    return QString(
               "the faces were found, but the analysis index could not be saved: %1; the next run finds these "
               "faces again.")
        .arg(failures.join("; "));
}

int unchanged_portraits(const std::vector<CropItem*>& items, const CropSettings& crop,
                        const QStringList& backend_names) {
    // The count uses the same lookup as a real run, including a header read for each candidate.
    // This temporary index is never saved, so counting writes nothing. The item pointers must not
    // be null.
    AnalysisIndex index(detection_fingerprint(crop, backend_names));
    int count = 0;
    for (const CropItem* item : items)
        if (index.lookup(portrait_stamp(item->path), crop)) ++count;
    return count;
}

}  // namespace bc
