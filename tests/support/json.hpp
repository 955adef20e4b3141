// Test support: a strict JSON reader for what the program writes with --json, so that tests check
// the fields themselves and that every line is valid JSON (RFC 8259): no trailing commas, no
// control characters or invalid UTF-8 in strings, escapes and numbers as the grammar has them,
// no key twice in one object, nothing after the value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace okutest {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;        // a string's characters in UTF-8; a number as written
    std::vector<JsonValue> items;                             // an array's values
    // An object's fields, in order: keys[i] names values[i] (two lists, as a pair would need the
    // type complete here).
    std::vector<std::string> keys;
    std::vector<JsonValue> values;

    bool has(std::string_view key) const;
    // The field's value; a test failure (and a null value) when it is missing.
    const JsonValue& operator[](std::string_view key) const;
    // A number without sign, fraction or exponent; a test failure otherwise.
    uint64_t whole() const;
};

// The value of one JSON text, or nothing with the reason in error.
std::optional<JsonValue> parse_json(std::string_view text, std::string& error);
// One value per line of JSON Lines text (every line ends in LF); nothing, with the line's number
// and the reason in error, when a line is no JSON text.
std::optional<std::vector<JsonValue>> parse_json_lines(std::string_view text, std::string& error);

}  // namespace okutest
