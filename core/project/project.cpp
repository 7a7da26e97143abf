/*
 * Normalises stored portraits and classes, resolves values that a class or portrait may override,
 * and words the counts shown to the operator. The reading rules rewrite a record's fields in place
 * after it has been read, while the effective_ methods leave the stored value alone and bound the
 * result at each call. Selection is a chain: selected_classes picks the classes, all_items
 * flattens them, and the readiness check and the summary build on both. The lists handed out refer
 * to the project's own elements, so removing a class or item leaves stale entries in them.
 */
#include "core/project/project.h"

#include <cmath>

#include "core/project/scanner.h"

namespace bc {

double clamp_staff_scale(double value) {
    // Tested before clamping because NaN compares false with both limits and would pass through
    // std::clamp unchanged. Infinity also gives 140 here, not the upper limit.
    if (!std::isfinite(value)) return DEFAULT_STAFF_SCALE;
    return std::clamp(value, MIN_STAFF_SCALE, MAX_STAFF_SCALE);
}

void apply_reading_rules(CropItem& item) {
    // Assigns the role directly instead of through set_role, so the pins and offsets stored with a
    // learner survive the read.
    item.role = item.is_staff() ? ROLE_STAFF : ROLE_LEARNER;
    if (item.staff_scale) {
        // Must come before the clamp, which would raise 0 to 50 and stop the portrait from
        // following its class or the run. NaN fails this test and becomes 140.
        if (*item.staff_scale <= 0.0)
            item.staff_scale.reset();
        else
            item.staff_scale = clamp_staff_scale(*item.staff_scale);
    }
}

void apply_reading_rules(ClassJob& job) {
    if (job.staff_scale) {
        if (*job.staff_scale <= 0.0)
            job.staff_scale.reset();
        else
            job.staff_scale = clamp_staff_scale(*job.staff_scale);
    }
    // A recognised place is stored back in its plain form, so " Left" becomes "left".
    if (job.staff_place) {
        const QString place = job.staff_place->trimmed().toLower();
        if (STAFF_PLACES.contains(place))
            job.staff_place = place;
        else
            job.staff_place.reset();
    }
    for (CropItem& item : job.items) apply_reading_rules(item);
}

// ---------------------------------------------------------------------------
// CropItem

bool CropItem::is_staff() const {
    // The whole word has to match once trimmed and lower-cased: " Coach" is staff, "head coach" is
    // a learner. The stored role is not changed.
    const QString r = role.trimmed().toLower();
    return r == QLatin1String("staff") || r == QLatin1String("teacher") || r == QLatin1String("coach");
}

void CropItem::set_role(bool staff) {
    role = staff ? ROLE_STAFF : ROLE_LEARNER;
    // staff_scale is kept, so a person made staff again gets the earlier size back.
    if (!staff) {
        team_row.reset();
        team_col.reset();
        staff_dx = 0.0;
        staff_dy = 0.0;
    }
}

QString CropItem::printed_name() const {
    const QString override_name = name_override.trimmed();
    if (!override_name.isEmpty()) return override_name;
    if (is_staff()) {
        const QString stem = file_stem(path);
        return stem.isEmpty() ? name : stem;
    }
    return name;
}

// A stored 0 is not treated as unset here and gives 50; only apply_reading_rules turns it into
// none.
double CropItem::effective_staff_scale(double fallback) const {
    return clamp_staff_scale(staff_scale.value_or(fallback));
}

// ---------------------------------------------------------------------------
// ClassJob

RefList<CropItem> ClassJob::included_items() {
    // Holds pointers to the live items, so a change made through the result reaches this class.
    RefList<CropItem> out;
    for (CropItem& item : items)
        if (item.included) out.push_back(item);
    return out;
}

RefList<const CropItem> ClassJob::included_items() const {
    RefList<const CropItem> out;
    for (const CropItem& item : items)
        if (item.included) out.push_back(item);
    return out;
}

QString ClassJob::display_title(const TextSettings& text) const {
    const QString custom = title_override.trimmed();
    return custom.isEmpty() ? text.render(name) : custom;
}

int ClassJob::effective_max_columns(const LayoutSettings& layout) const {
    // An explicit class value of 0 still overrides the run: class 0 with run 6 gives 0, and so
    // does class -3.
    return std::max(0, max_columns.value_or(layout.max_columns));
}

QString ClassJob::effective_staff_place(const LayoutSettings& layout) const {
    // A blank class value counts as unset, so it never hides the run's place.
    QString place = staff_place ? staff_place->trimmed() : QString();
    // Only a blank class place falls through to the run. An unknown one does not: class "top" with
    // run "left" ends as "above".
    if (place.isEmpty()) place = layout.staff_place.trimmed();
    place = place.toLower();
    return STAFF_PLACES.contains(place) ? place : STAFF_PLACES.first();
}

double ClassJob::effective_staff_scale(const LayoutSettings& layout) const {
    return clamp_staff_scale(staff_scale.value_or(layout.staff_scale));
}

namespace {

QString counted(qsizetype n, const char* one, const char* many) {
    return QString("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

}  // namespace

QString ClassJob::image_count_phrase() const { return counted(qsizetype(items.size()), "image", "images"); }

QString ClassJob::sheet_phrase() const {
    // Both flags are needed; until matching has run, keep_one alone does not change the wording.
    if (!(duplicates_checked && keep_one)) return image_count_phrase();
    qsizetype individuals = 0, teachers = 0, included = 0;
    for (const CropItem& item : items) {
        if (!item.included) continue;
        ++included;
        if (item.is_staff())
            ++teachers;
        else
            ++individuals;
    }
    QString phrase = counted(individuals, "individual", "individuals");
    if (teachers > 0) phrase += ", " + counted(teachers, "teacher", "teachers");
    const qsizetype images = qsizetype(items.size());
    // With 31 items of which 25 are included the counts differ, so " from 31 images" is added;
    // with every item included it is left out.
    if (images != included) phrase += " from " + counted(images, "image", "images");
    return phrase;
}

ClassJob ClassJob::from_folder(const ClassFolder& folder) {
    ClassJob job;
    job.name = folder.name;
    job.folder = folder.path;
    job.items.reserve(std::size_t(folder.images.size()));
    for (const QString& image : folder.images) {
        // New items start neither analysed nor manual, so a freshly scanned class does not count
        // as prepared.
        CropItem& item = job.items.emplace_back();
        item.path = image;
        item.name = learner_name(image);
    }
    return job;
}

// ---------------------------------------------------------------------------
// Project

namespace {

// Ref is given by the caller and Classes is deduced with its constness, so one body serves both
// overloads.
template <class Ref, class Classes>
RefList<Ref> selected_of(Classes& classes) {
    RefList<Ref> out;
    for (auto& job : classes) {
        if (!job.selected) continue;
        // A ticked class with no items, or with all of them set aside, is dropped here.
        const bool any_included =
            std::any_of(job.items.begin(), job.items.end(), [](const CropItem& i) { return i.included; });
        if (any_included) out.push_back(job);
    }
    return out;
}

// The result points at the items themselves, not into the selected list, so it may outlive the
// temporary list that all_items passes in.
template <class Item, class Selected>
RefList<Item> items_of(const Selected& selected) {
    RefList<Item> out;
    for (auto& job : selected)
        for (auto& item : job.items) out.push_back(item);
    return out;
}

}  // namespace

RefList<ClassJob> Project::selected_classes() { return selected_of<ClassJob>(classes); }
RefList<const ClassJob> Project::selected_classes() const { return selected_of<const ClassJob>(classes); }
RefList<CropItem> Project::all_items() { return items_of<CropItem>(selected_classes()); }
RefList<const CropItem> Project::all_items() const { return items_of<const CropItem>(selected_classes()); }

// ---------------------------------------------------------------------------
// Readiness and summary

bool _item_has_usable_crop(const CropItem& item) {
    // A hand-set frame counts even when detection has not run. Exactly 8 pixels is enough.
    return (item.analysed || item.manual) && item.rect.w >= 8.0 && item.rect.h >= 8.0;
}

bool _crops_prepared(const Project& project) {
    const auto items = project.all_items();
    // Without this test the loop would have nothing to reject and an empty project would count as
    // prepared.
    if (items.empty()) return false;
    for (const CropItem& item : items)
        if (!_item_has_usable_crop(item)) return false;
    return true;
}

QString project_summary(const Project& project) {
    // Also true when photos are loaded but no ticked class has an included item.
    if (project.all_items().empty()) {
        return QStringLiteral("No photos loaded");
    }
    const auto classes = project.selected_classes();
    const int n = int(classes.size());
    int individuals = 0, teachers = 0, photos = 0;
    bool keeps_one = false;
    for (const ClassJob& job : classes) {
        // One such class switches the wording for the whole run; the other classes then contribute
        // their included items.
        keeps_one = keeps_one || (job.duplicates_checked && job.keep_one);
        for (const CropItem& item : job.items) {
            // Counted before the included test, so photos covers items set aside while the two
            // head counts do not.
            ++photos;
            if (!item.included) continue;
            if (item.is_staff())
                ++teachers;
            else
                ++individuals;
        }
    }
    const QString class_word = n == 1 ? QStringLiteral("class") : QStringLiteral("classes");
    QString text;
    if (keeps_one) {
        text = QStringLiteral("%1 %2, %3 %4 on the sheets")
                   .arg(n)
                   .arg(class_word)
                   .arg(individuals)
                   .arg(individuals == 1 ? QStringLiteral("individual") : QStringLiteral("individuals"));
        // For 24 individuals, 1 teacher and 31 photos, 31 differs from 25 and ", from 31 images"
        // is added.
        if (photos != individuals + teachers) text += QStringLiteral(", from %1 images").arg(photos);
    } else {
        text = QStringLiteral("%1 %2, %3 %4")
                   .arg(n)
                   .arg(class_word)
                   .arg(photos)
                   .arg(photos == 1 ? QStringLiteral("image") : QStringLiteral("images"));
    }
    // In the image wording these teachers are already part of the image count, so the two numbers
    // must not be added together.
    if (teachers != 0)
        text += QStringLiteral(", %1 %2").arg(teachers).arg(teachers == 1 ? QStringLiteral("teacher")
                                                                          : QStringLiteral("teachers"));
    text += QStringLiteral(". Each crop is %1 × %2 px.")
                .arg(project.settings.crop.out_width())
                .arg(project.settings.crop.out_height);
    return text;
}

}  // namespace bc
