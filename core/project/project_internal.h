#pragma once
// Building blocks shared by the files of core/project/ (and read by their
// tests). Callers outside the folder use the public headers only.
#include <vector>

#include <QString>

#include "core/project/project.h"
#include "core/project/settings.h"

namespace bc {

// The framing defaults of earlier releases (labels empty). Used only by
// _migrate_crop_frame.
inline const std::vector<CropMode> _PREVIOUS_CROP_FRAMES = {
    {QStringLiteral("face"), QString(), 0.28, 0.38, 0.55, 42.0},
    {QStringLiteral("torso"), QString(), 0.32, 0.28, 1.15, 38.0},
    {QStringLiteral("full"), QString(), 0.9, 0.4, 6.8, 16.0},
};

// When the crop's framing equals the previous defaults of its mode (within
// 0.001 each), moves it to the current defaults of that mode.
void _migrate_crop_frame(CropSettings& crop);

// The person's caption prints on the sheet: staff captions for staff, learner
// captions for learners.
bool _names_will_print(const Project& project, const CropItem& item);

// The path made absolute, with a leading ~ expanded and links resolved as far
// as the path exists; cleaned.
QString _resolved_path(const QString& path);

}  // namespace bc
