#pragma once
// Where the program finds the files it ships with (models, fonts, artwork).
#include <QString>
#include <QStringList>

namespace bc {

// Folder of the running executable. Works before a QCoreApplication exists
// (falls back to the executable's own path on Linux, then the working folder).
QString application_dir();

// The resource folders, in order of preference:
//   1. "larkspan/resources" beside the executable (the build tree and the
//      Linux and Windows installs use this layout);
//   2. "larkspan/resources" inside the unpacked application package (on macOS
//      the bundle's Contents/Resources, one level above Contents/MacOS).
QStringList resource_roots();

// The first resource folder that holds relative, or the first candidate's
// path for it when none does (so messages can name where it belongs).
QString resource_path(const QString& relative);

}  // namespace bc
