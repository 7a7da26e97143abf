#pragma once
// The analysis index: what face-finding found in each portrait, remembered
// between runs so that finding the faces of an unchanged folder again costs
// no decode and no detection. Read and written by the analysis engine
// (AnalysisOptions::reuse_analysis); nothing else edits it, and it emits no
// signals.
//
// One JSON file per folder of portraits (a class folder, as the scanner
// finds them) in ~/.larkspan/runtime/analysis_index/, named by a token of
// the folder's canonical path. Per folder, because the engine is handed
// portraits, not a source: the folder is known from each portrait's path
// alone, a run over one class reads and writes one small file, and an index
// holds at most the portraits of its folder (entries whose files are gone
// are dropped when it is written).
//
//   {"folder": "/school/3A",
//    "portraits": {"/school/3A/jane.jpg": {"size": 7012345, "mtime_ns": ...,
//                  "ctime_ns": ..., "detection": "<digest>", "img": [4000, 6000],
//                  "head": {"cx": ..., ...} or null}}}
//
// An entry is keyed by the portrait's canonical path and holds what the
// frame is made from: the upright picture size and the head (null for the
// centred guess, which is made again with fallback_head). The frame itself
// is not stored: it is framed again from the head with the crop settings of
// the run, so a new crop height, aspect or mode still reuses the analysis.
// An entry is used only while the file's size, modification time and status
// change time (which any replacement of the file sets, even one that keeps
// the size and modification time) and the detection fingerprint
// (detection_fingerprint) are those it was made with, and while its picture
// size is the one the file's header gives (a swapped or edited entry would
// frame the wrong place). Entries of older indexes, without a status change
// time, are analysed once again.
// Portraits that could not be read or analysed are not remembered.
//
// The index is a cache: a missing, damaged or unreadable file counts as
// empty, and one that cannot be written is a warning, never an error.
#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/base/record_fields.h"
#include "core/crops/portrait_analysis.h"
#include "core/project/project.h"
#include "core/project/settings.h"

namespace bc {

// Raised whenever the detection code changes what it finds for a picture, so
// that no earlier analysis is reused with it.
inline constexpr int DETECTION_VERSION = 1;

// ~/.larkspan/runtime/analysis_index/<token>.json, token being the first 20
// lower-case hexadecimal characters of SHA-1 of the folder's canonical path.
QString analysis_index_path(const QString& folder);

// Everything that changes what detection gives for a picture: the chain in
// use (Detector::backend_names()), the detector setting, min_score,
// sensitivity, the face model file when YuNet is in the chain (its path,
// size and modification time) and DETECTION_VERSION.
ordered_json detection_fingerprint(const CropSettings& crop, const QStringList& backend_names);

// The size, modification and status change times of a portrait file, taken
// before it is analysed; empty (no path) when the file cannot be examined.
struct PortraitStamp {
    QString path;  // canonical
    qint64 size = 0;
    qint64 mtime_ns = 0;
    qint64 ctime_ns = 0;
    bool valid() const { return !path.isEmpty(); }
};
PortraitStamp portrait_stamp(const QString& path);

class AnalysisIndex {
public:
    // An index for detection with this fingerprint; the folders' files are
    // read when a portrait of the folder is first looked up.
    explicit AnalysisIndex(const ordered_json& fingerprint);

    // What analyse would write into an item at this path, framed with
    // `crop`, when the index holds an entry made with the same file and the
    // same detection; otherwise none.
    std::optional<AnalysedFrame> lookup(const PortraitStamp& stamp, const CropSettings& crop);

    // Remembers what the analysis of the file stamped before it gave (the
    // item's img_w, img_h and head). Ignored for a stamp that is not valid.
    void remember(const PortraitStamp& stamp, const CropItem& analysed);

    // Writes the index of every folder looked up or remembered in: the
    // entries remembered now, and the other entries read that are still
    // current for files that still exist. Returns empty, or a warning for
    // the operator naming the index files that could not be written.
    QString save();

private:
    struct Folder {
        ordered_json saved = ordered_json::object();  // as read
        ordered_json now = ordered_json::object();    // remembered in this run
    };
    Folder& folder_of(const QString& canonical_path);

    std::string digest_;
    std::map<QString, Folder> folders_;
};

// How many of the items an index with this detection would reuse.
int unchanged_portraits(const std::vector<CropItem*>& items, const CropSettings& crop,
                        const QStringList& backend_names);

}  // namespace bc
