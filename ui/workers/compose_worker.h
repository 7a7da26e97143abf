#pragma once
// The first half of a composite build, on its own thread: exports the crops
// of every class to build (export_classes: the renders of all classes on one
// shared pool, within the picture memory budget), turns each exported class
// into a job record and writes the name-check proof. It works on its own
// copies of the classes and the settings, taken when the build starts, and
// edits nothing else; the prepared logo path is set only in its own copy of
// the settings.
//
// Each class succeeds or fails on its own: a class whose crops or record
// cannot be made is named in the result with the reason and the others are
// built. Pictures the operator agreed to leave out (missing or unreadable
// ones, named by the pre-check) are taken out of the build's copy of their
// class. The proof is "Proof.pdf" for a build of every class in this run; a
// build of one class writes "Proof {class}.pdf" beside it, so the school's
// proof keeps its pages. Each class's background (its own, else the run's)
// is measured here, from the file, as the preview measures it.
//
// The class folders of the classes built are locked before the export
// (lock_crop_folders) and stay locked, in the result's crops, until the
// build lets them go: no other run's export replaces a crop while the
// proof, the render or Photoshop reads it. Each crop is also checked against
// the stamp the export took, after the export and before the proof; a class
// whose crops changed (a program that does not take the lock) is not built.
//
// Signals (queued to the GUI thread): progress(text) before each class,
// tick(done, total, text) before each portrait, done(result) at the end (also
// after request_stop), or failed(text) with the operator's message when no
// class could be built or the proof could not be written.
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <QThread>
#include <nlohmann/json.hpp>

#include "core/crops/crop_export.h"
#include "core/project/project.h"

namespace bc {

using JobRecords = std::vector<nlohmann::ordered_json>;

// The crops a build's records are made from, held until the build ends: the
// locks of their class folders, and per record (in record order) the class,
// its crop files and the stamps the export took of them.
struct BuildCrops {
    struct Sheet {
        QString label;  // class_label of the class
        QStringList files;
        std::vector<CropFileStamp> stamps;
    };
    CropFolderLocks locks;
    std::vector<Sheet> sheets;
};

// changed_crop_files of the record at `index`: empty while its crops are as
// the export wrote them. Reads every crop: call it off the GUI thread.
QString changed_crops(const BuildCrops& crops, std::size_t index);

// Takes the records whose crops changed out of records (and their sheets out
// of crops), returning changed_crops's message of each, in order.
QStringList drop_changed_records(JobRecords& records, BuildCrops& crops);

// What the build's first half made.
struct ComposeResult {
    JobRecords records;     // one per class built, in class order
    QStringList not_built;  // "{class}: {why}" for each class that could not be built
    QStringList left_out;   // "{class}: {file} ({why})" for each picture left out
    QString proof;          // the proof written, or empty
    bool stopped = false;   // stopped by request_stop: no records, no proof
    // The locked class folders and crop stamps of the records; keep it until
    // everything made from the crops is done (render, runner, handoff).
    std::shared_ptr<BuildCrops> crops;
};

// Pictures to leave out of a build: source path -> why ("missing", ...).
using LeftOutPictures = std::map<QString, QString>;

// The pictures of the classes to build (the selected ones, or only the one
// named) that the build cannot read: missing files, and portraits analysed
// on a file that could not be read. Reads the file system: call it off the
// GUI thread. Each gives an issue line "{class}: missing file {file}"; the
// unreadable ones already have theirs in collect_import_issues.
struct PictureCheck {
    QStringList missing_lines;
    LeftOutPictures left_out;
};
PictureCheck check_pictures(const Project& project, const std::optional<QString>& only_name);

class ComposeWorker : public QThread {
    Q_OBJECT
public:
    // Copies what it needs from project now.
    ComposeWorker(const Project& project, PixelSize canvas, double logo_aspect, std::optional<QString> only_name,
                  LeftOutPictures left_out = {}, QObject* parent = nullptr);

    // The output root of a project: the output folder, else the source
    // folder, else the current folder.
    static QString output_root(const Project& project);

    // No further portrait is rendered and no class is finished; crops already
    // written stay, and done follows with the result marked stopped.
    void request_stop() { stop_ = true; }

Q_SIGNALS:
    void progress(const QString& text);
    void tick(int done, int total, const QString& text);
    void done(const bc::ComposeResult& result);
    void failed(const QString& error);

protected:
    void run() override;

private:
    ComposeResult build();

    Project project_;  // the build's own copy
    PixelSize canvas_;
    double logo_aspect_ = 1.0;
    std::optional<QString> only_name_;
    LeftOutPictures left_out_;
    std::atomic<bool> stop_{false};
};

}  // namespace bc

Q_DECLARE_METATYPE(bc::JobRecords)
Q_DECLARE_METATYPE(bc::ComposeResult)
