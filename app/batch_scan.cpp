// brindlecast-batch scan SOURCE: the classes and learner names a source
// folder gives, as the Photos page would show them.
#include <QDir>
#include <QFileInfo>

#include "app/batch_cli.h"
#include "core/crops/crop_export.h"
#include "core/project/project.h"
#include "core/project/scanner.h"

namespace bc {
namespace {

// Prints the classes found in one source folder, each with its items indented below it, and ends
// with the totals. run_scan turns the scanned folders into a temporary Project, because
// class_output_names works on a whole project, and prints from that. It returns 2 for a wrong
// argument count, 1 when the folder is unusable or holds no classes, and 0 otherwise.
QString plural(qsizetype n, const QString& one, const QString& many) {
    return QString("%1 %2").arg(n).arg(n == 1 ? one : many);
}

int run_scan(const QStringList& args) {
    if (args.size() != 1) {
        err_line("usage: brindlecast-batch scan SOURCE");
        return 2;
    }
    const QString source = args.first();
    // Used for messages only; the scan itself gets the path as it was typed.
    const QString shown = QDir::toNativeSeparators(source);
    if (!QFileInfo(source).isDir()) {
        err_line(QString("The source \"%1\" is not a folder.").arg(shown));
        return 1;
    }

    QList<ClassFolder> folders;
    try {
        folders = scan_source(source);
    } catch (const BrindlecastError& e) {
        err_line(e.message());
        return 1;
    }
    if (folders.isEmpty()) {
        err_line(QString("No class folders with images were found in \"%1\".").arg(shown));
        return 1;
    }

    qsizetype images = 0;
    Project project;
    project.source = source;
    for (const ClassFolder& folder : folders) project.classes.push_back(ClassJob::from_folder(folder));
    // Asked for only once every class is in the project. The result is read by position, so entry
    // c belongs to classes[c] and the class list must not change in between.
    const QStringList output_names = class_output_names(project);
    for (std::size_t c = 0; c < project.classes.size(); ++c) {
        const ClassJob& job = project.classes[c];
        // Classes of the same name are told apart by the name their crops
        // and composites are saved under, and by their folder.
        const QString& output_name = output_names[qsizetype(c)];
        if (output_name == _safe(job.name))
            out_line(QString("%1: %2").arg(job.name, job.image_count_phrase()));
        else
            out_line(QString("%1: %2 (saved as \u201c%3\u201d, from %4)")
                         .arg(job.name, job.image_count_phrase(), output_name, QDir::toNativeSeparators(job.folder)));
        for (const CropItem& item : job.items) out_line("    " + item.name);
        // Counts the same items that were just listed, so the total agrees with the lines above
        // it.
        images += qsizetype(job.items.size());
    }
    out_line(QString("%1, %2 in \"%3\"")
                 .arg(plural(folders.size(), "class", "classes"), plural(images, "image", "images"), shown));
    return 0;
}

}  // namespace

BC_BATCH_COMMAND(BatchCommand{
    "scan",
    "scan SOURCE",
    "list the classes of a source folder with their image counts and learner names",
    run_scan,
});

}  // namespace bc
