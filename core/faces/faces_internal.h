#pragma once
// Building blocks shared by the files of core/faces/ and read by their tests.
// Callers outside the folder use the public headers only.
#include "core/faces/head_measure.h"

namespace bc {

// The head with every length and position multiplied by factor (mapping a head
// measured on a reduced image back to full resolution). A factor of exactly 1
// returns the head unchanged; otherwise a zero eye distance becomes absent.
Head _rescale(const Head& head, double factor);

}  // namespace bc
