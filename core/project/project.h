#pragma once
// The working document: a Project holds the run settings, the source folder
// and its classes; a ClassJob holds the portraits of one class folder; a
// CropItem is one portrait file with its crop rectangle, measured head and
// the operator's decisions about it.
//
// Stable addresses. The pages keep references to classes and items while the
// operator edits, so classes and items live in a StableList: each element is
// allocated on its own, and adding, removing or reordering other elements
// never moves it. A StableList copies deeply (a copy owns its own elements,
// which is what a worker taking a copy wants) and iterates as a plain list
// (range-for yields ClassJob& / CropItem&). Only removing an element, or
// assigning the whole list, ends the life of the elements concerned.
//
// Fields. Head, CropItem and ClassJob describe their fields through
// visit_fields (core/base/record_fields.h), so to_json, _apply and fields_equal
// work on them. The keys and their order are those of the project file;
// ClassJob lists "items" last, as the file does. The kinds the settings do
// not have (Rect, optional values, lists of records) get their writers and
// tolerant readers below; rules that depend on the field rather than its kind
// (role names, staff scale and place limits) are applied by
// apply_reading_rules after a read.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <QString>

#include "core/base/record_fields.h"
#include "core/base/rect.h"
#include "core/project/field_kinds.h"
#include "core/project/head.h"
#include "core/project/settings.h"

namespace bc {

class Detector;
struct DecodedPicture;
struct FitResult;
struct ClassFolder;

// A random-access iterator over a sequence of owning or plain pointers that
// yields the pointees.
template <class Base, class T>
class DerefIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = std::remove_cv_t<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    DerefIterator() = default;
    explicit DerefIterator(Base it) : it_(it) {}
    // iterator -> const_iterator
    template <class B2, class T2>
    requires std::is_convertible_v<B2, Base> && std::is_convertible_v<T2*, T*> DerefIterator(
        const DerefIterator<B2, T2>& other)
        : it_(other.base()) {}

    T& operator*() const { return **it_; }
    T* operator->() const { return &**it_; }
    T& operator[](difference_type n) const { return *it_[n]; }
    DerefIterator& operator++() {
        ++it_;
        return *this;
    }
    DerefIterator operator++(int) {
        auto t = *this;
        ++it_;
        return t;
    }
    DerefIterator& operator--() {
        --it_;
        return *this;
    }
    DerefIterator operator--(int) {
        auto t = *this;
        --it_;
        return t;
    }
    DerefIterator& operator+=(difference_type n) {
        it_ += n;
        return *this;
    }
    DerefIterator& operator-=(difference_type n) {
        it_ -= n;
        return *this;
    }
    friend DerefIterator operator+(DerefIterator a, difference_type n) { return a += n; }
    friend DerefIterator operator+(difference_type n, DerefIterator a) { return a += n; }
    friend DerefIterator operator-(DerefIterator a, difference_type n) { return a -= n; }
    friend difference_type operator-(const DerefIterator& a, const DerefIterator& b) { return a.it_ - b.it_; }
    friend bool operator==(const DerefIterator& a, const DerefIterator& b) { return a.it_ == b.it_; }
    friend auto operator<=>(const DerefIterator& a, const DerefIterator& b) { return a.it_ <=> b.it_; }

    const Base& base() const { return it_; }

private:
    Base it_{};
};

// An owning list whose elements keep their addresses (see the top of this
// file). Value semantics: copies are deep, equality compares elements.
template <class T>
class StableList {
    using Store = std::vector<std::unique_ptr<T>>;

public:
    using value_type = T;
    using size_type = std::size_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = DerefIterator<typename Store::iterator, T>;
    using const_iterator = DerefIterator<typename Store::const_iterator, const T>;

    StableList() = default;
    StableList(std::initializer_list<T> init) {
        for (const T& v : init) push_back(v);
    }
    StableList(const StableList& other) { copy_from(other); }
    StableList(StableList&&) noexcept = default;
    StableList& operator=(const StableList& other) {
        if (this != &other) {
            StableList copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    StableList& operator=(StableList&&) noexcept = default;

    size_type size() const { return store_.size(); }
    bool empty() const { return store_.empty(); }
    void reserve(size_type n) { store_.reserve(n); }

    T& operator[](size_type i) { return *store_[i]; }
    const T& operator[](size_type i) const { return *store_[i]; }
    T& at(size_type i) { return *store_.at(i); }
    const T& at(size_type i) const { return *store_.at(i); }
    T& front() { return *store_.front(); }
    const T& front() const { return *store_.front(); }
    T& back() { return *store_.back(); }
    const T& back() const { return *store_.back(); }

    iterator begin() { return iterator(store_.begin()); }
    iterator end() { return iterator(store_.end()); }
    const_iterator begin() const { return const_iterator(store_.cbegin()); }
    const_iterator end() const { return const_iterator(store_.cend()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Adds an element and returns the one now in the list.
    T& push_back(T value) { return insert(size(), std::move(value)); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        store_.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        return *store_.back();
    }
    // Inserts before position index (index == size() appends).
    T& insert(size_type index, T value) {
        auto it = store_.insert(store_.begin() + std::ptrdiff_t(index), std::make_unique<T>(std::move(value)));
        return **it;
    }

    // Removes one element; the element's own address dies with it.
    void erase(size_type index) { store_.erase(store_.begin() + std::ptrdiff_t(index)); }
    iterator erase(const_iterator pos) { return iterator(store_.erase(pos.base())); }
    // Removes every element for which pred is true; returns how many.
    template <class Pred>
    size_type erase_if(Pred pred) {
        return std::erase_if(store_, [&](const std::unique_ptr<T>& p) { return pred(std::as_const(*p)); });
    }
    // Removes an element and hands its value back.
    T take(size_type index) {
        T value = std::move(*store_[index]);
        erase(index);
        return value;
    }
    void clear() { store_.clear(); }

    // Moves the element at from so that it ends up at position to; every
    // element keeps its address.
    void move(size_type from, size_type to) {
        if (from == to) return;
        auto p = std::move(store_[from]);
        store_.erase(store_.begin() + std::ptrdiff_t(from));
        store_.insert(store_.begin() + std::ptrdiff_t(to), std::move(p));
    }
    // Stable sort of the elements themselves (not of their values): addresses
    // are kept.
    template <class Less>
    void sort(Less less) {
        std::stable_sort(store_.begin(), store_.end(),
                         [&](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) { return less(*a, *b); });
    }

    // Position of the element at this address, or none when it is not here.
    std::optional<size_type> index_of(const T* element) const {
        for (size_type i = 0; i < store_.size(); ++i)
            if (store_[i].get() == element) return i;
        return std::nullopt;
    }
    bool contains(const T* element) const { return index_of(element).has_value(); }

    friend bool operator==(const StableList& a, const StableList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void copy_from(const StableList& other) {
        store_.reserve(other.size());
        for (const auto& p : other.store_) store_.push_back(std::make_unique<T>(*p));
    }
    Store store_;
};

// A list of references into a StableList (for example the included items of
// a class): iterates and indexes as T&. Valid as long as the elements are.
template <class T>
class RefList {
    using Store = std::vector<T*>;

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = DerefIterator<typename Store::const_iterator, T>;
    using const_iterator = iterator;

    RefList() = default;
    void push_back(T& element) { refs_.push_back(&element); }

    size_type size() const { return refs_.size(); }
    bool empty() const { return refs_.empty(); }
    T& operator[](size_type i) const { return *refs_[i]; }
    T& front() const { return *refs_.front(); }
    T& back() const { return *refs_.back(); }
    iterator begin() const { return iterator(refs_.cbegin()); }
    iterator end() const { return iterator(refs_.cend()); }
    const std::vector<T*>& pointers() const { return refs_; }

private:
    Store refs_;
};

// ---------------------------------------------------------------------------
// Lists of records as fields.

template <class T>
ordered_json field_to_json(const StableList<T>& list, FieldTag) {
    ordered_json out = ordered_json::array();
    for (const T& v : list) out.push_back(field_to_json(v, FieldTag{}));
    return out;
}
// An array replaces the list with one element per object in it (other
// elements are skipped); anything else leaves the list unchanged.
template <class T>
void field_from_json(StableList<T>& list, const ordered_json& value, FieldTag) {
    if (!value.is_array()) return;
    list.clear();
    for (const ordered_json& element : value) {
        if (!element.is_object()) continue;
        _apply(list.emplace_back(), element);
    }
}

// ---------------------------------------------------------------------------

inline const QString ROLE_LEARNER = QStringLiteral("learner");
inline const QString ROLE_STAFF = QStringLiteral("staff");

// The staff size used when a stored value is not a usable number.
inline constexpr double DEFAULT_STAFF_SCALE = 140.0;
inline constexpr double MIN_STAFF_SCALE = 50.0;
inline constexpr double MAX_STAFF_SCALE = 250.0;
// value clamped to 50 ... 250, or 140 when it is not a finite number.
double clamp_staff_scale(double value);

// One portrait file.
struct CropItem {
    QString path;   // the portrait image
    QString name;   // display name, learner_name of the path
    int img_w = 0;  // upright size when analysed; 0 when not read
    int img_h = 0;
    Rect rect;  // crop rectangle in pixels of the upright img_w x img_h image
    std::optional<Head> head;
    bool manual = false;                // the operator set this frame by hand
    bool included = true;               // goes on the composite
    bool analysed = false;              // detection has run (successfully or not)
    QString role = ROLE_LEARNER;        // "learner" or "staff"
    std::optional<double> staff_scale;  // percent of a learner portrait; none: class or run value
    QString name_override;              // printed name set by hand or by a roster
    bool extra_shot = false;            // set aside by best-shot matching
    int group_id = 0;                   // best-shot group; 0: not grouped
    std::optional<int> team_row;        // pinned slot; a pin needs both
    std::optional<int> team_col;
    double staff_dx = 0.0;  // offset of a staff portrait from its place, canvas pixels
    double staff_dy = 0.0;

    // There is a head and it was detected.
    bool found() const { return head.has_value() && head->found(); }
    // Analysed automatically without a face: the operator should look.
    bool needs_attention() const { return analysed && !manual && !found(); }
    // role, trimmed and lower-cased, is "staff", "teacher" or "coach".
    bool is_staff() const;
    // Makes the person staff or a learner; a learner loses pins and offsets.
    void set_role(bool staff);
    // The name drawn under the portrait: name_override when set; otherwise the
    // file stem as written for staff (or name when that is empty), and name
    // for learners.
    QString printed_name() const;
    // staff_scale when set, else fallback; clamped to 50 ... 250 (140 for a
    // value that is not a finite number).
    double effective_staff_scale(double fallback) const;

    // Portrait analysis and re-framing: defined in core/crops/portrait_analysis.cpp.
    // A worker analyses a copy of the item and hands back an AnalysedFrame,
    // which take_frame applies to the live item on the thread that owns it
    // (core/crops/portrait_analysis.h).
    void analyse(const AppSettings& settings, Detector* detector = nullptr);
    // The same, handing the caller the picture as decoded for it (in keep,
    // when not null), so the crop can be cut from the same decode. keep is
    // left empty when the file could not be read.
    void analyse(const AppSettings& settings, Detector* detector, DecodedPicture* keep);
    // The same with the detection step handed to `find_head` (given the
    // reduced picture, it gives the head in full-size pixels or none), so a
    // caller can lend a detector for that step only.
    using HeadFinder = std::function<std::optional<Head>(const FitResult& reduced)>;
    void analyse(const AppSettings& settings, const HeadFinder& find_head, DecodedPicture* keep);
    void recompute(const AppSettings& settings);
    void reset(const AppSettings& settings);

    friend bool operator==(const CropItem&, const CropItem&) = default;
};

// role is written as stored; a project file writes "staff" or "learner"
// (is_staff) in its place.
template <RecordOf<CropItem> R, class V>
void visit_fields(R& r, V&& v) {
    v("path", r.path);
    v("name", r.name);
    v("img_w", r.img_w);
    v("img_h", r.img_h);
    v("rect", r.rect);
    v("manual", r.manual);
    v("included", r.included);
    v("analysed", r.analysed);
    v("role", r.role);
    v("staff_scale", r.staff_scale);
    v("name_override", r.name_override);
    v("extra_shot", r.extra_shot);
    v("group_id", r.group_id);
    v("team_row", r.team_row);
    v("team_col", r.team_col);
    v("staff_dx", r.staff_dx);
    v("staff_dy", r.staff_dy);
    v("head", r.head);
}

inline const QStringList STAFF_PLACES = {QStringLiteral("above"), QStringLiteral("below"), QStringLiteral("left"),
                                         QStringLiteral("right")};

// The portraits of one class folder.
struct ClassJob {
    QString name;                // class name, from the scanner
    QString folder;              // the class folder
    StableList<CropItem> items;  // in scan order
    QString background;          // this class's background; empty: the run background
    bool selected = true;        // ticked for this run
    QString title_override;
    std::optional<int> max_columns;      // none: the run setting
    std::optional<QString> staff_place;  // none or empty: the run setting
    std::optional<double> staff_scale;   // none: the run setting
    bool duplicates_checked = false;     // best-shot matching has run on this class
    bool keep_one = false;               // keeps one image per individual

    RefList<CropItem> included_items();
    RefList<const CropItem> included_items() const;
    // title_override trimmed when set, else the run title for this class.
    QString display_title(const TextSettings& text) const;
    // The class limit when set (at least 0), else the run's (at least 0).
    int effective_max_columns(const LayoutSettings& layout) const;
    // "above", "below", "left" or "right": the class place when set, else the
    // run's; anything else gives "above".
    QString effective_staff_place(const LayoutSettings& layout) const;
    // The class size when set, else the run's; clamped to 50 ... 250.
    double effective_staff_scale(const LayoutSettings& layout) const;
    // "27 images": every item, included or not.
    QString image_count_phrase() const;
    // How many people the class places on its composite ("24 individuals,
    // 1 teacher from 31 images") once it keeps one image per individual;
    // otherwise image_count_phrase().
    QString sheet_phrase() const;

    // A class named and filled from the scanner's result, items in scan order.
    static ClassJob from_folder(const ClassFolder& folder);

    friend bool operator==(const ClassJob&, const ClassJob&) = default;
};

template <RecordOf<ClassJob> R, class V>
void visit_fields(R& r, V&& v) {
    v("name", r.name);
    v("folder", r.folder);
    v("background", r.background);
    v("selected", r.selected);
    v("title_override", r.title_override);
    v("max_columns", r.max_columns);
    v("staff_place", r.staff_place);
    v("staff_scale", r.staff_scale);
    v("duplicates_checked", r.duplicates_checked);
    v("keep_one", r.keep_one);
    v("items", r.items);
}

// The rules a stored item or class is read with beyond its field kinds:
// role becomes "staff" when it names staff ("staff", "teacher", "coach") and
// "learner" otherwise; a staff scale of 0 or less becomes none, any other is
// clamped to 50 ... 250; a class staff place other than "above", "below",
// "left" or "right" (trimmed, lower-cased) becomes none. The class form
// applies the item rules to every item.
void apply_reading_rules(CropItem& item);
void apply_reading_rules(ClassJob& job);

// The working document.
struct Project {
    AppSettings settings;
    StableList<ClassJob> classes;
    std::optional<QString> source;  // the source folder

    // Selected classes that have at least one included item, in order.
    RefList<ClassJob> selected_classes();
    RefList<const ClassJob> selected_classes() const;
    // Every item, included or not, of the selected classes, class by class.
    RefList<CropItem> all_items();
    RefList<const CropItem> all_items() const;

    friend bool operator==(const Project&, const Project&) = default;
};

// An item has a usable crop when it is analysed or manual and its rectangle is
// at least 8 x 8 pixels.
bool _item_has_usable_crop(const CropItem& item);
// Every item of the selected classes (included or not) exists and has a
// usable crop.
bool _crops_prepared(const Project& project);

// The one-line description of the job the window shows: "No photos loaded"
// without portraits; otherwise the selected classes, their images (or, once a
// class keeps one image per individual, the individuals on the sheets and the
// images they come from), the teachers, and the crop size, e.g.
// "3 classes, 71 images, 2 teachers. Each crop is 1120 × 1400 px."
QString project_summary(const Project& project);

}  // namespace bc
