#include "ui/workers/compose_worker.h"

#include <algorithm>
#include <map>

#include <QDir>
#include <QFileInfo>

#include "core/base/errors.h"
#include "core/crops/crop_export.h"
#include "core/imaging/image.h"
#include "core/layout/layout.h"
#include "core/project/output_names.h"
#include "core/project/scanner.h"
#include "core/sheets/class_job_record.h"
#include "core/sheets/proof_pdf.h"

namespace bc {

ComposeWorker::ComposeWorker(const Project& project, PixelSize canvas, double logo_aspect, QSize background_size,
                             std::optional<QString> only_name, QObject* parent)
    : QThread(parent),
      project_(project),
      canvas_(canvas),
      logo_aspect_(logo_aspect),
      background_size_(background_size),
      only_name_(std::move(only_name)) {
    qRegisterMetaType<bc::JobRecords>();
}

QString ComposeWorker::output_root(const Project& project) {
    const QString folder = project.settings.output.folder.trimmed();
    if (!folder.isEmpty()) return folder;
    if (project.source && !project.source->trimmed().isEmpty()) return *project.source;
    return QDir::currentPath();
}

void ComposeWorker::run() {
    try {
        JobRecords records = build();
        Q_EMIT done(records);
    } catch (const std::exception& e) {
        Q_EMIT failed(QString::fromUtf8(e.what()));
    }
}

JobRecords ComposeWorker::build() {
    const QString root = output_root(project_);
    mark_output_folder(root);
    AppSettings settings = project_.settings;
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
            aspect = double(image.width()) / std::max(1, image.height());
        } catch (const std::exception&) {
            settings.layout.logo.path = project_.settings.layout.logo.path;
            aspect = logo_aspect_;
        }
    }

    std::vector<const ClassJob*> classes;
    for (const ClassJob& job : project_.selected_classes())
        if (!only_name_ || job.name == *only_name_) classes.push_back(&job);
    if (classes.empty()) throw BrindlecastError(QStringLiteral("No class is selected to build."));

    QString kind = settings.layout.sheet_mode.trimmed().toLower();
    if (kind.isEmpty()) kind = QStringLiteral("class");
    const bool keep_alpha = kind == QLatin1String("team");
    const QSizeF background(std::max(1, background_size_.width()), std::max(1, background_size_.height()));

    // Output names over every class of the project, so two classes of the
    // same name never share a crop folder or a composite, and a class keeps
    // its folder whichever classes a build takes.
    const QStringList names = class_output_names(project_);
    std::map<const ClassJob*, QString> output_name_of;
    for (std::size_t i = 0; i < project_.classes.size(); ++i)
        output_name_of[&project_.classes[i]] = names.value(qsizetype(i));

    JobRecords records;
    for (const ClassJob* job : classes) {
        const QString output_name = output_name_of[job];
        const QString name = class_label(job->name, output_name);
        Q_EMIT progress(QStringLiteral("Saving crops for %1…").arg(name));
        ExportOptions options;
        options.keep_alpha = keep_alpha;
        options.output_name = output_name;
        options.on_progress = [this, name](int done, int total, const QString& who) {
            Q_EMIT tick(done, total, QStringLiteral("Saving crops for %1\n\n%2").arg(name, who));
        };
        const QStringList files = export_crops(*job, root, settings.crop, options);
        records.push_back(build_class_job(*job, files, canvas_, settings, aspect, background, kind, output_name));
    }
    if (settings.output.save_proof_pdf) {
        JobRecords proof;
        for (const nlohmann::ordered_json& r : records)
            if (!r.contains("include_in_proof") || r["include_in_proof"].get<bool>()) proof.push_back(r);
        write_proof_pdf(proof, QDir(root).filePath(QStringLiteral("Proof.pdf")));
    }
    return records;
}

}  // namespace bc
