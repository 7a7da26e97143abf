#pragma once
// The files a run of native composites writes and reads, and the checks made
// before any sheet is drawn: a sheet writes only where nothing else of the run
// writes or reads, under full paths, and its JPEG under a JPEG name.
#include <vector>

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "core/sheets/sheet_render.h"

namespace bc {

// The files one record's sheet writes with these outputs (empty when not
// written): the JPEG at "jpg", the PNG at the stem of "jpg" (else of "psd"),
// the print PDF at the stem of "psd".
struct SheetTargets {
    QString jpg;
    QString png;
    QString pdf;
    QStringList all() const;  // the ones written, in that order
};
SheetTargets sheet_targets(const nlohmann::ordered_json& record, const SheetOutputs& outputs);

// The pictures one record's sheet reads: its portraits' crops, background and
// logo, as named.
QStringList sheet_inputs(const nlohmann::ordered_json& record);

// Per record of one run, why its sheet may not be written as its record
// stands, or an empty text when it may: a file named by a path that is not
// full (every path of a job record is), a "jpg" path that is not a .jpg or
// .jpeg name, a file another sheet of the run writes too (both sheets are
// refused: either would overwrite the other), a file that is a picture
// some sheet of the run reads, or a folder. Each text names the sheet and the file.
std::vector<QString> refused_targets(const std::vector<nlohmann::ordered_json>& records, const SheetOutputs& outputs);

}  // namespace bc
