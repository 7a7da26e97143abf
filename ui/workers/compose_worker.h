#pragma once
// The first half of a composite build, on its own thread: exports the crops
// of every class to build, turns each class into a job record and writes the
// name-check proof "Proof.pdf". It works on its own copies of the classes and
// the settings, taken when the build starts, and edits nothing else; the
// prepared logo path is set only in its own copy of the settings. Each
// class's background (its own, else the run's) is measured here, from the
// file, as the preview measures it.
//
// Signals (queued to the GUI thread): progress(text) before each class,
// tick(done, total, text) before each portrait, done(records) at the end, or
// failed(text) with the operator's message.
#include <optional>
#include <vector>

#include <QString>
#include <QThread>
#include <nlohmann/json.hpp>

#include "core/project/project.h"

namespace bc {

using JobRecords = std::vector<nlohmann::ordered_json>;

class ComposeWorker : public QThread {
    Q_OBJECT
public:
    // Copies what it needs from project now.
    ComposeWorker(const Project& project, PixelSize canvas, double logo_aspect, std::optional<QString> only_name,
                  QObject* parent = nullptr);

    // The output root of a project: the output folder, else the source
    // folder, else the current folder.
    static QString output_root(const Project& project);

Q_SIGNALS:
    void progress(const QString& text);
    void tick(int done, int total, const QString& text);
    void done(const bc::JobRecords& records);
    void failed(const QString& error);

protected:
    void run() override;

private:
    JobRecords build();

    Project project_;  // the build's own copy
    PixelSize canvas_;
    double logo_aspect_ = 1.0;
    std::optional<QString> only_name_;
};

}  // namespace bc

Q_DECLARE_METATYPE(bc::JobRecords)
