// libFuzzer target for the readers of project and preset files.
//
// Every input is read both as a project file and as a preset. Besides
// crashes, leaks and undefined behaviour (the sanitizers), it checks what a
// reader promises:
//   - only the typed errors leave the readers;
//   - a project that loads saves to text that loads again to the same
//     classes, source and settings (reading normalises once, not twice);
//   - a preset that loads applies to a project of analysed portraits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <QByteArray>

#include "core/project/presets.h"
#include "core/project/project_file.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

// A small job of analysed portraits for presets to re-frame.
bc::Project sample_project() {
    bc::Project project;
    bc::ClassJob& job = project.classes.push_back({});
    job.name = "3A";
    job.folder = "/school/3A";
    job.title_override = "Our class";
    job.max_columns = 4;
    for (int i = 0; i < 3; ++i) {
        bc::CropItem& item = job.items.emplace_back();
        item.path = QString("/school/3A/%1.jpg").arg(i);
        item.analysed = true;
        item.manual = i == 2;
        item.img_w = i == 1 ? 0 : 3000;  // one unread portrait
        item.img_h = i == 1 ? 0 : 4000;
        bc::Head head;
        head.cx = 1500;
        head.top = 900;
        head.width = 700;
        head.height = 900;
        head.source = "yunet";
        head.eye_y = 1300;
        head.eye_dist = 280;
        item.head = head;
    }
    return project;
}

void check_project(const QByteArray& bytes) {
    bc::LoadedProject first;
    try {
        first = bc::load_project_bytes(bytes);
    } catch (const bc::ProjectIOError&) {
        return;
    }
    const QByteArray saved = bc::dump_json_file_text(bc::project_to_dict(first.project));
    bc::LoadedProject second;
    try {
        second = bc::load_project_bytes(saved);
    } catch (const bc::ProjectIOError&) {
        broken("a saved project does not load");
    }
    if (second.project.source != first.project.source) broken("the source changed on a second load");
    if (!bc::fields_equal(second.project.settings, first.project.settings))
        broken("the settings changed on a second load");
    if (second.project.classes.size() != first.project.classes.size()) broken("classes were lost");
    for (std::size_t i = 0; i < first.project.classes.size(); ++i)
        if (!bc::fields_equal(second.project.classes[i], first.project.classes[i]))
            broken("a class changed on a second load");
}

void check_preset(const QByteArray& bytes) {
    bc::ordered_json preset;
    try {
        preset = bc::load_preset_bytes(bytes);
    } catch (const bc::PresetError&) {
        return;
    }
    bc::Project project = sample_project();
    try {
        bc::apply_preset_to_project(project, preset);
    } catch (const bc::PresetError&) {
        broken("a preset that loads is refused when applied");
    }
    if (!project.classes[0].title_override.isEmpty() || project.classes[0].max_columns)
        broken("class choices survived a preset");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        check_project(bytes);
        check_preset(bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unexpected exception: %s\n", e.what());
        std::abort();
    }
    return 0;
}
