/*
 * Fills a fresh default head, so no value of the old one survives.
 */
#include "core/project/head.h"

namespace bc {

void field_from_json(std::optional<Head>& head, const ordered_json& value, FieldTag) {
    if (!value.is_object() || value.empty()) {
        head.reset();
        return;
    }
    Head h;
    _apply(h, value);
    head = h;
}

}  // namespace bc
