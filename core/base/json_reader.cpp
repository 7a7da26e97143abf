#include "core/base/json_reader.h"

#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bc {

namespace {

QString without_code(const char* what) {
    // nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
    const QString text = QString::fromUtf8(what);
    if (text.startsWith(u'[')) {
        const qsizetype end = text.indexOf(QLatin1String("] "));
        if (end >= 0) return text.mid(end + 2);
    }
    return text;
}

// Builds the document from the parser's events. nlohmann's own builder
// inserts every key of an ordered object with a search through the keys
// before it, which makes one object of n keys cost n² / 2 comparisons; here
// small objects are searched (they are the rule) and large ones get an index.
class DocumentBuilder {
public:
    using string_t = ordered_json::string_t;
    using number_integer_t = ordered_json::number_integer_t;
    using number_unsigned_t = ordered_json::number_unsigned_t;
    using number_float_t = ordered_json::number_float_t;
    using binary_t = ordered_json::binary_t;
    using object_t = ordered_json::object_t;
    using array_t = ordered_json::array_t;

    ordered_json root;
    QString error;

    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(number_integer_t v) { return add(v); }
    bool number_unsigned(number_unsigned_t v) { return add(v); }
    bool number_float(number_float_t v, const string_t&) { return add(v); }
    bool string(string_t& v) { return charge(text_cost(v)) && add(std::move(v)); }
    bool binary(binary_t&) { return fail(QStringLiteral("The data could not be read.")); }

    bool start_object(std::size_t) { return open(ordered_json::object()); }
    bool key(string_t& k) {
        if (!charge(MEMBER_COST + text_cost(k))) return false;
        Frame& f = frames_.back();
        // The object's own list of pairs, passing by its key search.
        object_t::Container& object = f.value->get_ref<object_t&>();
        // A repeated key keeps its place and takes the new value, as the
        // library's own reader does.
        std::size_t slot = object.size();
        if (f.index) {
            if (!charge(INDEX_COST + text_cost(k))) return false;
            const auto [it, inserted] = f.index->try_emplace(k, object.size());
            slot = it->second;
        } else {
            for (std::size_t i = 0; i < object.size(); ++i)
                if (object[i].first == k) {
                    slot = i;
                    break;
                }
            if (slot == object.size() && object.size() + 1 >= INDEX_FROM) {
                if (!charge(INDEX_FROM * (INDEX_COST + MEMBER_COST))) return false;
                f.index = std::make_unique<std::unordered_map<string_t, std::size_t>>();
                f.index->reserve(object.size() * 2 + 2);
                for (std::size_t i = 0; i < object.size(); ++i) f.index->emplace(object[i].first, i);
                f.index->emplace(k, object.size());
            }
        }
        if (slot == object.size()) object.emplace_back(std::move(k), nullptr);
        f.slot = slot;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(ordered_json::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        return fail(without_code(e.what()));
    }

private:
    static constexpr std::size_t INDEX_FROM = 32;
    // What the document costs in memory, roughly, with the spare room of
    // growing lists: a value in a list, an object member, a list or object of
    // its own, an entry of a key index, and the heap part of a text.
    static constexpr std::size_t VALUE_COST = 2 * sizeof(ordered_json);
    static constexpr std::size_t MEMBER_COST = 3 * sizeof(object_t::value_type) / 2;
    static constexpr std::size_t CONTAINER_COST = 48;
    static constexpr std::size_t INDEX_COST = 64;
    static std::size_t text_cost(const string_t& text) { return text.size() < 16 ? 0 : text.size() + 17; }

    bool charge(std::size_t bytes) {
        used_ += bytes;
        if (used_ <= MAX_JSON_DOCUMENT_BYTES) return true;
        return fail(QStringLiteral("It holds more data than a job can (over %1 MB in memory).")
                        .arg(MAX_JSON_DOCUMENT_BYTES / (1024 * 1024)));
    }

    struct Frame {
        ordered_json* value = nullptr;
        std::size_t slot = 0;  // object: where the value of the last key goes
        std::unique_ptr<std::unordered_map<string_t, std::size_t>> index;
    };

    bool fail(const QString& why) {
        if (error.isEmpty()) error = why;
        return false;
    }

    // The place the next value goes: the root, the end of the open array, or
    // the slot of the last key of the open object.
    ordered_json* place(ordered_json&& value) {
        if (frames_.empty()) {
            root = std::move(value);
            return &root;
        }
        Frame& f = frames_.back();
        if (f.value->is_array()) {
            array_t& array = f.value->get_ref<array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        object_t::Container& pairs = f.value->get_ref<object_t&>();
        ordered_json& slot = pairs[f.slot].second;
        slot = std::move(value);
        return &slot;
    }

    bool add(ordered_json&& value) {
        if (!charge(VALUE_COST)) return false;
        place(std::move(value));
        return true;
    }

    bool open(ordered_json&& container) {
        if (frames_.size() >= static_cast<std::size_t>(JSON_MAX_DEPTH))
            return fail(QStringLiteral("The data is nested deeper than %1 levels.").arg(JSON_MAX_DEPTH));
        if (!charge(VALUE_COST + CONTAINER_COST)) return false;
        Frame f;
        f.value = place(std::move(container));
        frames_.push_back(std::move(f));
        return true;
    }

    bool close() {
        frames_.pop_back();
        return true;
    }

    std::vector<Frame> frames_;
    std::size_t used_ = 0;
};

}  // namespace

std::optional<ordered_json> parse_json(const QByteArray& bytes, QString* error) {
    DocumentBuilder builder;
    bool ok = false;
    try {
        ok = ordered_json::sax_parse(bytes.constBegin(), bytes.constEnd(), &builder, ordered_json::input_format_t::json,
                                     true, false);
    } catch (const std::bad_alloc&) {
        builder.error = QStringLiteral("There is not enough memory to read the data.");
    } catch (const std::exception& e) {
        builder.error = without_code(e.what());
    }
    if (!ok) {
        if (error) *error = builder.error.isEmpty() ? QStringLiteral("The data could not be read.") : builder.error;
        return std::nullopt;
    }
    return std::move(builder.root);
}

std::optional<ordered_json> parse_json_object(const QByteArray& bytes, QString* error) {
    std::optional<ordered_json> parsed = parse_json(bytes, error);
    if (parsed && !parsed->is_object()) {
        if (error) *error = QStringLiteral("The top level is not a JSON object.");
        return std::nullopt;
    }
    return parsed;
}

const ordered_json* json_member(const ordered_json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace bc
