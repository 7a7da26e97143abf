#pragma once
// State shared by the theme's source files: where its resource files are
// looked for, and the font registry's once-per-process step. Not for use
// outside ui/theme/.
#include <QString>

namespace bc::theme::detail {

// The program's own resource folder ("larkspan/resources" beside the
// executable), or the folder a test put in its place.
QString resources_dir();
// Where a packaged program keeps its data files; empty when not packaged and
// while a test has replaced the resource folder.
QString package_dir();
// Replaces the resource folder (empty: the program's own again).
void set_resources_override(const QString& dir);

// Registers the fonts of FONT_FILES and fills FAMILIES; does nothing after the
// first time. Needs the application object.
void register_fonts();
// Unregisters the fonts and empties FAMILIES, as at process start.
void forget_fonts();

}  // namespace bc::theme::detail
