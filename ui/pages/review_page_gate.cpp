/*
 * Walks the selected classes, judges each portrait by its stored analysis fields without opening
 * its file, and joins the hits into one message, where an empty string means nothing is
 * unreadable.
 */
#include "ui/pages/review_page_gate.h"

#include <QFileInfo>
#include <QStringList>

namespace bc {

// One missing dimension is enough, and a hand-made frame or leaving the portrait out clears it.
bool unreadable_portrait(const CropItem& item) {
    // The analysis leaves a guessed head and no picture size exactly when it
    // could not read the file.
    return item.included && item.analysed && !item.manual && item.head.has_value() &&
           (item.img_w <= 0 || item.img_h <= 0);
}

QString unreadable_portraits_message(const Project& project) {
    constexpr int NAMED = 2;
    QStringList named;
    int count = 0;
    for (const ClassJob& job : project.classes) {
        if (!job.selected) continue;
        for (const CropItem& item : job.items) {
            if (!unreadable_portrait(item)) continue;
            // The count must rise before the test and for unnamed hits too: five unreadable
            // portraits give two names, then "3 more".
            if (++count <= NAMED) named << QFileInfo(item.path).fileName() + QStringLiteral(" (") + job.name + ")";
        }
    }
    if (count == 0) return {};
    if (count > NAMED) named << QStringLiteral("%1 more").arg(count - NAMED);
    return count == 1 ? QStringLiteral("Could not read %1: replace it with a retake or leave it out on Crops.")
                            .arg(named.join(QStringLiteral(", ")))
                      : QStringLiteral("Could not read %1: replace them with retakes or leave them out on Crops.")
                            .arg(named.join(QStringLiteral(", ")));
}

}  // namespace bc
