#pragma once
// What the Crops step still asks of the operator before the job may go on to
// Composite: every included portrait of a ticked class must have a picture
// that could be read. A portrait analysed on a file that could not be read
// (no picture size, not framed by hand) would become an empty or wrong place
// on the sheet, so the window refuses to go on and says which one it is and
// what to do.
#include <QString>

#include "core/project/project.h"

namespace bc {

// An included portrait that was analysed on a file that could not be read
// (a guessed head, a picture size of 0 x 0) and has no hand-made frame.
bool unreadable_portrait(const CropItem& item);

// The operator's message naming the unreadable portraits that keep the job
// from going on (the first two by file and class, then how many more), or
// empty when there are none.
QString unreadable_portraits_message(const Project& project);

}  // namespace bc
