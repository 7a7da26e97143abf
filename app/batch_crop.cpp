// brindlecast-batch crop SOURCE --out DIR: scans a source folder, finds the
// face in every portrait and writes the crops of every class, as "Find faces
// and crop" and "Export crops only…" do on the desktop, with the same engine.
// With --project FILE instead of SOURCE the job comes from a project file:
// only its portraits not yet analysed (nor framed by hand) are face-found,
// and the crops of its ticked classes are written.
//
// Exit status: 0 when every ticked class was exported completely; 1 when any
// class was not (a picture that cannot be read, a crop that cannot be
// written, Ctrl-C), the other classes being exported still; 2 for a wrong
// command line. --skip-unreadable leaves pictures that cannot be read out of
// their class, each named in a warning, so the rest of the class is written.
#include "app/batch_cli.h"
#include "app/batch_pipeline.h"
#include "app/batch_project.h"

namespace bc {
namespace {

const QString USAGE =
    "usage: brindlecast-batch crop (SOURCE | --project FILE) --out DIR [--threads N] "
    "[--settings FILE] [--detector NAME] [--skip-unreadable] [--save-project FILE] [--preset FILE]";

int run_crop(const QStringList& arguments) {
    QStringList args = arguments;
    PipelineJob job;
    if (!take_batch_project_options(args, job.job_options)) return 2;
    if (!parse_pipeline_options(args, job.job_options.has_project(), true, USAGE, job.options)) return 2;
    if (const int status = open_pipeline_job(job)) return status;
    if (!check_output_folder(job.options.out)) return 1;

    AnalysisReport report;
    if (!find_faces(job, report)) return 1;
    const PipelineExport exported = export_pipeline_crops(job, job.options.out);
    print_analysis_summary(job, report);
    if (!finish_batch_project(job.job_options, job.project)) return 1;
    // Non-zero whenever a class was not exported completely (a picture that
    // cannot be read, a file that cannot be written, Ctrl-C).
    return exported.complete() && exported.written > 0 ? 0 : 1;
}

}  // namespace

BC_BATCH_COMMAND(BatchCommand{
    "crop",
    "crop (SOURCE | --project FILE) --out DIR [--threads N] [--settings FILE] [--detector NAME] "
    "[--skip-unreadable] [--save-project FILE] [--preset FILE]",
    "find the faces in every portrait of a source folder and write the crops of every class",
    run_crop,
});

}  // namespace bc
