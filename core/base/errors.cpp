/*
 * Classifies library error text by searching a lowercased copy for fixed phrases.
 */
#include "core/base/errors.h"

#include <algorithm>
#include <cctype>

namespace bc {

bool says_out_of_memory(const std::string& text) {
    std::string lower = text;
    // Taking unsigned char keeps non-ASCII bytes from reaching std::tolower as negative values,
    // which is undefined.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Markers must stay lowercase to match.
    for (const char* marker : {"out of memory", "insufficient memory", "failed to allocate", "unable to allocate",
                               "cannot allocate memory", "error creating thread"})
        if (lower.find(marker) != std::string::npos) return true;
    return false;
}

}  // namespace bc
