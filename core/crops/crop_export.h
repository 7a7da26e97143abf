#pragma once
// Writing the cropped portrait files of a class into the output folder:
//
//   <out_root>/_crops/<_safe(class name)>/<stem>.jpg   (or .png for a cut-out)
//
// stem is the portrait's 1-based position among the class's included items,
// at least three digits, "_", and _safe of its printed name ("001_Jane Smith").
//
// A per-class crop index in ~/.larkspan/runtime/crop_index/ remembers what
// each file was made from (source file, its modification time, size and
// status change time, frame, stored image size, output size, JPEG quality,
// alpha); a file whose fingerprint is
// unchanged is reused, so rebuilding a school re-renders only what changed.
// An index entry also records the size and modification time of the crop
// file as written, and a file that no longer matches is rendered again.
//
// Classes whose names are the same once made safe for a folder (two campuses
// with a "Grade 3 3A" each) get output names of their own from
// class_output_names; a class with a unique name keeps its folder, index and
// composite stem. Exports of one (output folder, class) are serialised with a
// lock file in the class folder, so runs started at once do not mix. A build
// holds the lock for longer (lock_crop_folders): from before its export
// through everything that reads the crops, and checks each crop against the
// stamp taken when the export wrote or kept it (changed_crop_files) before
// anything is made from it.
//
// Several classes can share one pool of render threads
// (export_crops_of_classes): each class is prepared in order (folder, lock,
// index, plan), the renders of every class go to the same pool, and each
// class is finished in order (progress, index) as soon as its portraits are
// done, so the last portraits of one class no longer leave threads idle.
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/base/errors.h"
#include "core/base/record_fields.h"
#include "core/project/output_names.h"
#include "core/project/project.h"
#include "core/project/settings.h"

namespace bc {

// A portrait of the class is not ready to be exported (not analysed, or an
// empty frame). The text names the class and the portrait.
class CropExportError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};

// The longest file or folder name, in UTF-8 bytes, a crop export writes.
// File systems allow 255; a crop is written through a staging name beside it
// that adds 14 characters.
inline constexpr int MAX_OUTPUT_NAME_BYTES = 240;

// The reason the crop settings cannot give sensible crop files (a crop height
// outside MIN_OUT_HEIGHT ... MAX_OUT_HEIGHT, an aspect outside MIN_ASPECT ...
// MAX_ASPECT), written for the operator; empty when they can.
inline constexpr int MIN_OUT_HEIGHT = 16;
inline constexpr int MAX_OUT_HEIGHT = 8000;
inline constexpr double MIN_ASPECT = 0.2;
inline constexpr double MAX_ASPECT = 5.0;
QString crop_settings_problem(const CropSettings& settings);

// "001_Jane Smith": position (1-based) with at least three digits, "_", and
// _safe(printed_name).
QString crop_stem(int position, const QString& printed_name);

// <out_root>/_crops/<_safe(class_name)>; pass the class's output name when
// it has one.
QString crop_class_dir(const QString& out_root, const QString& class_name);

// ~/.larkspan/runtime/crop_index/<token>.json, token being the first 20
// lower-case hexadecimal characters of SHA-1("<absolute out_root>|<key>").
// The key is the class name; for a class whose output name differs from
// _safe of its name, the output name.
QString crop_index_path(const QString& out_root, const QString& class_name);
QString crop_index_key(const ClassJob& job, const QString& output_name);

// The lock file that serialises exports into one class folder.
QString crop_lock_path(const QString& class_dir);

// The fingerprint of the file made from item with these settings, keys in
// the index's order: source, mtime_ns, size (bytes), ctime_ns (the source's
// last status change, so a picture replaced by another of the same size and
// modification time is not taken for the old one), rect, img, out, quality,
// alpha. Entries of older indexes, without size and ctime_ns, no longer
// match: those crops are made once again.
ordered_json crop_fingerprint(const CropItem& item, const CropSettings& settings, bool alpha);

// What a crop file was when an export wrote it or found it up to date: its
// size, modification and status change times, and a digest of its first
// CROP_STAMP_HEAD_BYTES bytes (past the headers, into the picture data). A
// file that no longer has its stamp was replaced (by another run into the
// same output folder, or another program) and may show another child.
inline constexpr qint64 CROP_STAMP_HEAD_BYTES = 64 * 1024;
struct CropFileStamp {
    qint64 size = -1;  // -1: not a regular file, or it cannot be read
    qint64 mtime_ns = 0;
    qint64 ctime_ns = 0;
    QByteArray head_digest;
    friend bool operator==(const CropFileStamp&, const CropFileStamp&) = default;
};
CropFileStamp crop_file_stamp(const QString& path);

// Empty when every file is still as stamped (stamps in the order of files,
// as ExportStats::stamps gives them); otherwise the operator's message,
// naming the class and the first file that changed. Call it after the
// export and before each step that reads the crops (proof, render, runner).
QString changed_crop_files(const QString& class_name, const QStringList& files,
                           const std::vector<CropFileStamp>& stamps);

// Class crop folders locked by this run beyond one export: taken before the
// export (which then does not lock them again) and held through everything
// that reads the crops, so no other export replaces a crop meanwhile.
// Released when the object ends or on release().
class CropFolderLocks {
public:
    CropFolderLocks();
    ~CropFolderLocks();
    CropFolderLocks(CropFolderLocks&&) noexcept;
    CropFolderLocks& operator=(CropFolderLocks&&) noexcept;

    // The class folder (crop_class_dir) is locked here.
    bool holds(const QString& class_dir) const;
    std::size_t size() const { return held_.size(); }
    void release();

private:
    friend CropFolderLocks lock_crop_folders(const QString&, const QStringList&, const std::atomic<bool>*);
    struct Held;
    std::vector<std::unique_ptr<Held>> held_;
};

// Locks the crop folders of these output names (crop_class_dir) under
// out_root, creating them when missing, in the order of their paths, so that
// runs locking several folders this way cannot wait on each other (an export
// never waits holding a lock). Waits while another run holds a folder; throws
// ExportStopped when `cancel` is set meanwhile. A folder that cannot be made
// or locked (a name too long, no right to write) is left out: its export
// then reports why.
CropFolderLocks lock_crop_folders(const QString& out_root, const QStringList& output_names,
                                  const std::atomic<bool>* cancel);

// Called before each portrait with its 1-based position, the number of
// included items (at least 1) and its printed name; reused portraits too.
using ExportProgress = std::function<void(int position, int total, const QString& name)>;

// Renders one crop file: open the source (RGBA when keep_alpha is set and it
// has transparency), map the stored frame onto the file as it is now, render
// at the output size and save. Used by export_crops; a test or a benchmark can
// replace it to count or slow renders. Returns the file written. `stem_path`
// is the target without its extension; ".png" is added for a transparent
// crop, ".jpg" otherwise.
struct RenderedCrop {
    QString path;
    bool alpha = false;
};
RenderedCrop render_crop_file(const CropItem& item, const QString& stem_path, const CropSettings& settings,
                              bool keep_alpha);

// What one export did.
struct ExportStats {
    int rendered = 0;  // crop files made now
    int reused = 0;    // up to date, kept as they were
    // Set when the crops were written but the crop index (a cache) could not
    // be: the next export renders them again.
    QString index_warning;
    // The stamp of each file returned, in order, taken while the class folder
    // was locked (changed_crop_files).
    std::vector<CropFileStamp> stamps;
};

struct ExportOptions {
    bool keep_alpha = false;  // team sheets: a transparent source gives a PNG
    ExportProgress on_progress;
    // Threads rendering the crops that need rendering; 1 renders in the
    // calling thread, 0 or less uses every core. The result, the index and
    // the first error reported are the same whatever the number.
    int threads = 1;
    // Replaces render_crop_file (tests count renders through it). With
    // threads above 1 it is called on the render threads, several at once.
    std::function<RenderedCrop(const CropItem&, const QString& stem_path, const CropSettings&, bool keep_alpha)> render;
    ExportStats* stats = nullptr;  // filled in when the export succeeds
    // The class's output name (class_output_names); empty: _safe(job.name).
    QString output_name;
    // Checked before each portrait and while waiting for another export of
    // the same class folder; once set, the export stops with ExportStopped.
    const std::atomic<bool>* cancel = nullptr;
    // Folders the caller has locked (lock_crop_folders): the export does not
    // lock a folder held there.
    const CropFolderLocks* locks = nullptr;
};

// The export was stopped (ExportOptions::cancel) before every portrait was
// handled. Files written stay; the index keeps its old content.
class ExportStopped : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};

// The crop files of the class's included items, in the order of
// included_items(): reused when the index says they are up to date, rendered
// otherwise. The new index holds this export's entries only and is written
// (atomically) only when every portrait was handled.
//
// Throws CropExportError for crop settings that cannot give sensible files
// (crop_settings_problem), a name too long for the file system, an item that
// is neither analysed nor manual, or whose frame is under 8 pixels wide or
// high; ImageReadError when a source cannot be opened; ImageWriteError when a
// crop cannot be written; BrindlecastError when the class folder cannot be
// created or locked; ExportStopped when cancelled. Files written before the
// failure stay; the index keeps its old content. An index that cannot be
// written is not a failure: the files are returned and stats->index_warning
// says why.
QStringList export_crops(const ClassJob& job, const QString& out_root, const CropSettings& crop_settings,
                         bool keep_alpha = false, const ExportProgress& on_progress = {});
QStringList export_crops(const ClassJob& job, const QString& out_root, const CropSettings& crop_settings,
                         const ExportOptions& options);

// One class of export_crops_of_classes, with its own options (their
// `threads` is not used: the pool's size is given once for all classes).
struct ClassCrops {
    const ClassJob* job = nullptr;
    ExportOptions options;
};

// Called on the calling thread once per class, in class order, when the class
// is finished: its files as export_crops returns them (empty on failure) and
// what export_crops would have thrown, or nothing.
using ClassCropsDone =
    std::function<void(std::size_t index, const QStringList& files, const std::exception_ptr& error)>;

// export_crops of each class in order, the renders of all of them on one pool
// of `threads` render threads (1: everything on the calling thread, class
// after class; 0 or less: every core). Each class gives the files, index,
// progress (on the calling thread, in class order and portrait order) and
// errors its own export_crops would; a class that fails does not stop the
// others. At most `threads` portraits are open at once: a portrait is opened
// by the thread that renders it.
//
// Each class folder stays locked from the class's preparation to its end.
// Classes are prepared (and their folders locked) in order ahead of the one
// being finished while their locks are free. A folder locked by someone else
// (another run, or an earlier class of this run with the same folder) is
// waited for only once every class before it is finished, holding no other
// lock, as a one-class export would wait: the classes before it end, the ones
// after it wait behind it, and two runs taking the same folders in any order
// cannot wait on each other.
//
// `cancel`, when given, is checked before each class is finished; once set,
// that class and the ones after are dropped (on_done is not called for them;
// crop files their renders wrote stay, their index is left as it was).
// Returns the number of classes reported to on_done. An exception thrown by
// on_done leaves the export (renders under way are waited for).
std::size_t export_crops_of_classes(const std::vector<ClassCrops>& classes, const QString& out_root,
                                    const CropSettings& crop_settings, int threads, const std::atomic<bool>* cancel,
                                    const ClassCropsDone& on_done);

}  // namespace bc
