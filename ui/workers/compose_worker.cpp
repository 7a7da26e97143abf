/*
 * Turns the chosen classes into job records and an optional proof, in an order that matters:
 * memory limit, logo copy, class list, folder locks, crop export, crop check, records, second
 * check, proof. Jobs, their output names and the export results run in step by index, and so do
 * the records and the crop sheets. A class that fails becomes a line of not_built and the loop
 * goes on, while a standard exception that leaves build() reaches the GUI as failed. The stop flag
 * is handed to the lock wait and to the export, then read once more after the export.
 */
#include "ui/workers/compose_worker.h"

#include <algorithm>
#include <list>
#include <map>

#include <QDir>
#include <QFileInfo>

#include "core/base/errors.h"
#include "core/base/memory_budget.h"
#include "core/crops/analysis_engine.h"
#include "core/imaging/image.h"
#include "core/layout/layout.h"
#include "core/project/output_names.h"
#include "core/project/scanner.h"
#include "core/sheets/class_job_record.h"
#include "core/sheets/proof_pdf.h"
#include "ui/workers/picture_worker.h"

namespace bc {

namespace {

// The classes a build takes: those in this run, or only the one named.
std::vector<const ClassJob*> classes_to_build(const Project& project, const std::optional<QString>& only_name) {
    // Holds addresses inside the project, not copies: build() uses them as map keys, and they are
    // good only while the project's class list is left alone. Two classes that share the given
    // name are both taken.
    std::vector<const ClassJob*> classes;
    for (const ClassJob& job : project.selected_classes())
        if (!only_name || job.name == *only_name) classes.push_back(&job);
    return classes;
}

}  // namespace

QString changed_crops(const BuildCrops& crops, std::size_t index) {
    const BuildCrops::Sheet& sheet = crops.sheets.at(index);
    return changed_crop_files(sheet.label, sheet.files, sheet.stamps);
}

QStringList drop_changed_records(JobRecords& records, BuildCrops& crops) {
    QStringList problems;
    // Goes from the last record to the first, so an erase shifts only entries already visited, and
    // prepend puts the messages back in record order. If 0 and 2 of three changed, 2 is erased
    // first, then 0, and the messages read 0, 2. Both vectors lose the same index, which keeps
    // them in step.
    for (std::size_t i = records.size(); i-- > 0;) {
        const QString problem = changed_crops(crops, i);
        if (problem.isEmpty()) continue;
        problems.prepend(problem);
        records.erase(records.begin() + std::ptrdiff_t(i));
        crops.sheets.erase(crops.sheets.begin() + std::ptrdiff_t(i));
    }
    return problems;
}

PictureCheck check_pictures(const Project& project, const std::optional<QString>& only_name) {
    PictureCheck check;
    for (const ClassJob* job : classes_to_build(project, only_name))
        for (const CropItem& item : job->included_items()) {
            const QString file = QFileInfo(item.path).fileName();
            // The disk is asked first, so a vanished file counts as missing whatever its analysis
            // said. A portrait not analysed yet is passed over while its file exists.
            if (!QFileInfo(item.path).isFile()) {
                check.missing_lines << QStringLiteral("%1: missing file %2").arg(job->name, file);
                check.left_out[item.path] = QStringLiteral("missing");
            } else if (item.analysed && item.img_w <= 0) {
                check.left_out[item.path] = QStringLiteral("cannot be read");
            }
        }
    return check;
}

ComposeWorker::ComposeWorker(const Project& project, PixelSize canvas, double logo_aspect,
                             std::optional<QString> only_name, LeftOutPictures left_out, QObject* parent)
    : QThread(parent),
      project_(project),
      canvas_(canvas),
      logo_aspect_(logo_aspect),
      only_name_(std::move(only_name)),
      left_out_(std::move(left_out)) {
    // A queued signal stores a copy of its arguments for the receiving thread, which needs their
    // types known to Qt.
    qRegisterMetaType<bc::JobRecords>();
    qRegisterMetaType<bc::ComposeResult>();
}

QString ComposeWorker::output_root(const Project& project) {
    // A folder of nothing but spaces counts as unset and falls through to the source.
    const QString folder = project.settings.output.folder.trimmed();
    if (!folder.isEmpty()) return folder;
    if (project.source && !project.source->trimmed().isEmpty()) return *project.source;
    return QDir::currentPath();
}

void ComposeWorker::run() {
    try {
        ComposeResult result = build();
        Q_EMIT done(result);
    } catch (const std::exception& e) {
        Q_EMIT failed(QString::fromUtf8(e.what()));
    }
}

ComposeResult ComposeWorker::build() {
    const QString root = output_root(project_);
    mark_output_folder(root);
    // A second copy, because the logo path may change below while project_ keeps the chosen one
    // for the fallback.
    AppSettings settings = project_.settings;
    set_picture_memory_mb(settings.memory_limit_mb);
    double aspect = logo_aspect_;

    // The logo trimmed of its transparent margins, as a copy under the
    // output root; the logo as chosen when that fails.
    const LogoSettings& logo = settings.layout.logo;
    if (logo.enabled && !logo.path.isEmpty() && QFileInfo(logo.path).isFile()) {
        try {
            const Image image = open_logo(logo.path);
            const QString copy = QDir(root).filePath(QStringLiteral("_crops/_logo/logo.png"));
            QDir().mkpath(QFileInfo(copy).absolutePath());
            save_png(image, copy);
            settings.layout.logo.path = copy;
            // The ratio must be that of the trimmed copy: 600 x 200 gives 3.0. The max keeps a
            // height of 0 from being a divisor.
            aspect = double(image.width()) / std::max(1, image.height());
        } catch (const std::exception&) {
            // Path and ratio go back together, so they describe the same picture.
            settings.layout.logo.path = project_.settings.layout.logo.path;
            aspect = logo_aspect_;
        }
    }

    const std::vector<const ClassJob*> classes = classes_to_build(project_, only_name_);
    if (classes.empty()) throw BrindlecastError(QStringLiteral("No class is selected to build."));

    // Spaces and case don't count: " Team " becomes "team", which the alpha choice below compares
    // against.
    QString kind = settings.layout.sheet_mode.trimmed().toLower();
    if (kind.isEmpty()) kind = QStringLiteral("class");

    // Output names over every class of the project, so two classes of the
    // same name never share a crop folder or a composite, and a class keeps
    // its folder whichever classes a build takes.
    const QStringList names = class_output_names(project_);
    std::map<const ClassJob*, QString> output_name_of;
    for (std::size_t i = 0; i < project_.classes.size(); ++i)
        output_name_of[&project_.classes[i]] = names.value(qsizetype(i));

    // The build's copies of the classes without the pictures left out; a
    // class left with no portrait is not built.
    ComposeResult result;
    // A list, not a vector: jobs keeps pointers to these copies, and a vector would move them as
    // it grows.
    std::list<ClassJob> trimmed;
    std::vector<const ClassJob*> jobs;
    QStringList output_names;
    for (const ClassJob* job : classes) {
        const QString label = class_label(job->name, output_name_of[job]);
        bool trims = false;
        for (const CropItem& item : job->included_items())
            if (const auto it = left_out_.find(item.path); it != left_out_.end()) {
                result.left_out
                    << QStringLiteral("%1: %2 (%3)").arg(label, QFileInfo(item.path).fileName(), it->second);
                trims = true;
            }
        const ClassJob* built = job;
        if (trims) {
            ClassJob& copy = trimmed.emplace_back(*job);
            for (CropItem& item : copy.items)
                if (left_out_.count(item.path)) item.included = false;
            if (copy.included_items().empty()) {
                // Leaving here skips both pushes below, so jobs and output_names stay the same
                // length.
                result.not_built << QStringLiteral("%1: every portrait is left out").arg(label);
                continue;
            }
            built = &copy;
        }
        jobs.push_back(built);
        // Looked up by the original class, since a trimmed copy has another address and no entry
        // in the map.
        output_names << output_name_of[job];
    }

    // Held from before the export until the build ends (see BuildCrops).
    auto crops = std::make_shared<BuildCrops>();
    Q_EMIT progress(
        QStringLiteral("Waiting for the class folders (another run may be writing into this output "
                       "folder)…"));
    try {
        crops->locks = lock_crop_folders(root, output_names, &stop_);
    } catch (const ExportStopped&) {
        // A stop during the wait is a normal end, not a failure: done carries the result without
        // records or crops.
        result.stopped = true;
        return result;
    }

    ClassExportOptions options;
    // The export works under the locks already held, which therefore have to outlive the call.
    options.locks = &crops->locks;
    options.keep_alpha = kind == QLatin1String("team");
    options.threads = 0;
    options.cancel = &stop_;
    options.output_names = output_names;
    options.on_progress = [this, &output_names](int class_index, int, const ClassJob& job, int position, int total,
                                                const QString& who) {
        // class_index counts within jobs, so the same index finds the output name.
        const QString name = class_label(job.name, output_names.value(class_index));
        // The first portrait announces its class once; the tick follows for each portrait.
        if (position == 1) Q_EMIT progress(QStringLiteral("Saving crops for %1…").arg(name));
        Q_EMIT tick(position, total, QStringLiteral("Saving crops for %1\n\n%2").arg(name, who));
    };
    const std::vector<ClassExportResult> exported = export_classes(jobs, root, settings.crop, options);
    if (stop_) {
        result.stopped = true;
        return result;
    }

    for (std::size_t i = 0; i < exported.size(); ++i) {
        const ClassExportResult& r = exported[i];
        const QString label = class_label(r.class_name, r.output_name);
        if (!r.ok()) {
            result.not_built << QStringLiteral("%1: %2").arg(label, r.error);
            continue;
        }
        // The first check comes before the record is built, so no record is made from crops that
        // already differ from their stamps.
        if (const QString changed = changed_crop_files(label, r.paths, r.stats.stamps); !changed.isEmpty()) {
            result.not_built << changed;
            continue;
        }
        try {
            // The size is 1 x 1 when there is no readable background, so a bad background file
            // alone does not fail the class here.
            const QSizeF background = background_pixel_size(class_background(*jobs[i], settings.layout));
            result.records.push_back(
                build_class_job(*jobs[i], r.paths, canvas_, settings, aspect, background, kind, r.output_name));
            // Added only after the record was made: if build_class_job throws, neither vector
            // grows, and index i still means the same class in both.
            crops->sheets.push_back({label, r.paths, r.stats.stamps});
        } catch (const std::exception& e) {
            result.not_built << QStringLiteral("%1: %2").arg(label, QString::fromUtf8(e.what()));
        }
    }
    // The proof reads the crops too.
    result.not_built += drop_changed_records(result.records, *crops);
    if (result.records.empty())
        throw BrindlecastError(QStringLiteral("No class could be built:\n") + result.not_built.join(QLatin1Char('\n')));

    if (settings.output.save_proof_pdf) {
        JobRecords proof;
        // A record without the key counts as included. The filter shapes the proof alone;
        // result.records keeps the others.
        for (const nlohmann::ordered_json& r : result.records)
            if (!r.contains("include_in_proof") || r["include_in_proof"].get<bool>()) proof.push_back(r);
        // One class alone gets a proof of its own beside the school's.
        const QString file =
            only_name_ ? QStringLiteral("Proof %1.pdf").arg(output_names.value(0)) : QStringLiteral("Proof.pdf");
        if (const auto written = write_proof_pdf(proof, QDir(root).filePath(file), PROOF_MAX_EDGE, 0))
            result.proof = *written;
    }
    // Only a finished build hands the locks on. On the earlier exits this function's pointer is
    // the sole owner, and they go with it.
    result.crops = crops;
    return result;
}

}  // namespace bc
