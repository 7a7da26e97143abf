#pragma once
// The one JSON reader of the program: settings, project files and presets
// are all read through it.
//
// It uses nlohmann's lexer and parser but builds the document itself, in time
// linear in the size of the text: the library's own builder inserts every key
// of an ordered object with a search through the keys before it, so an
// object of n keys would cost n² / 2 comparisons (80,000 keys take seconds).
// Results and messages are those of nlohmann's own reader: a repeated key
// keeps its first place and takes its last value.
#include <cstddef>
#include <optional>

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

namespace bc {

using ordered_json = nlohmann::ordered_json;

// Nesting deeper than this is refused.
inline constexpr int JSON_MAX_DEPTH = 256;
// A document that would take more memory than this (roughly) is refused while
// it is read. A project of 250000 portraits (a file near the size limit of
// job files) takes about a third of it; a file of nothing but "[], [], ..."
// would otherwise take thirty times its size.
inline constexpr std::size_t MAX_JSON_DOCUMENT_BYTES = std::size_t(1024) * 1024 * 1024;

// Parses bytes as one JSON value of UTF-8 text (an initial byte-order mark is
// allowed). Returns nullopt for invalid UTF-8, invalid JSON, nesting deeper
// than JSON_MAX_DEPTH or a document over MAX_JSON_DOCUMENT_BYTES, with error
// (if given) set to the reason; error is left alone on success. Never throws.
std::optional<ordered_json> parse_json(const QByteArray& bytes, QString* error = nullptr);
// As parse_json, and also nullopt when the top level is not an object.
std::optional<ordered_json> parse_json_object(const QByteArray& bytes, QString* error = nullptr);

// The value of key in object, or nullptr when it is absent or object is not
// an object.
const ordered_json* json_member(const ordered_json& object, const char* key);

}  // namespace bc
