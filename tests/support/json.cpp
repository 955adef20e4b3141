// A strict JSON reader by recursive descent.
#include "support/json.hpp"

#include <gtest/gtest.h>

#include "platform/codepage.hpp"

namespace okutest {
namespace {

// value fails once depth passes 64; the top value is at depth 0, so 65 nested arrays read and a
// 66th fails.
constexpr int MAX_DEPTH = 64;

// A cursor over the text: every method returns false on failure and leaves at where it stopped,
// and error holds the message of the first failure.
struct Reader {
    std::string_view text;
    std::size_t at = 0;
    std::string error;

    bool fail(const std::string& why) {
        if (error.empty()) error = why + " at offset " + std::to_string(at);
        return false;
    }
    // Only the four blanks JSON allows are skipped; a form feed or any other character stops here.
    void skip_blanks() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    }
    bool take(char c) {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // The whole word must be there; "tru" at the end of the text is shorter than "true" and fails.
    bool literal(std::string_view word) {
        if (text.substr(at, word.size()) != word) return fail("unknown literal");
        at += word.size();
        return true;
    }
    bool value(JsonValue& v, int depth);
    bool string(std::string& out);
    bool escape(std::string& out);
    bool hex4(uint32_t& unit);
    bool utf8_char(std::string& out);
    bool number(std::string& out);
    bool array(JsonValue& v, int depth);
    bool object(JsonValue& v, int depth);
};

// Exactly four hex digits of either case, most significant first: "00e9" gives 0xE9, and at passes
// each digit as it is read.
bool Reader::hex4(uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i, ++at) {
        if (at >= text.size()) return fail("short \\u escape");
        const char c = text[at];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return fail("bad hex digit in \\u escape");
        unit = unit * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

bool Reader::escape(std::string& out) {
    if (at >= text.size()) return fail("unfinished escape");
    const char c = text[at++];
    switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail("unknown escape");
    }
    uint32_t unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone low surrogate");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        uint32_t low = 0;
        if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return fail("lone high surrogate");
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    oku::platform::append_utf8(out, unit);
    return true;
}

// One UTF-8 character in its shortest form, no surrogate. Checked here on its own, not by the
// program's platform::utf8_char_at, on which the JSON writer relies.
bool Reader::utf8_char(std::string& out) {
    const auto b0 = static_cast<uint8_t>(text[at]);
    // The lead byte gives the length (C2 to DF two bytes, F0 to F4 four); below C2 it is zero and
    // fails, so a stray continuation byte and the leads C0 and C1 are refused.
    const std::size_t n = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
    if (n == 0 || at + n > text.size()) return fail("invalid UTF-8");
    // 0x7F >> n keeps the lead's payload bits: for E2 82 AC, 0x2, then 0x82, then 0x20AC.
    uint32_t cp = b0 & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<uint8_t>(text[at + i]);
        if ((b & 0xC0) != 0x80) return fail("invalid UTF-8");
        cp = (cp << 6) | (b & 0x3F);
    }
    // The shortest-form check: E0 80 80 decodes to 0, below 0x800, and fails.
    const uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail("invalid UTF-8");
    // The bytes are copied as they stand, not encoded again.
    out.append(text.substr(at, n));
    at += n;
    return true;
}

// Called at the opening quote; bytes below 0x20 must come escaped, other ASCII bytes are copied
// one by one.
bool Reader::string(std::string& out) {
    if (!take('"')) return fail("string expected");
    for (;;) {
        if (at >= text.size()) return fail("unfinished string");
        const auto c = static_cast<uint8_t>(text[at]);
        if (c == '"') {
            ++at;
            return true;
        }
        if (c < 0x20) return fail("control character in string");
        if (c == '\\') {
            ++at;
            if (!escape(out)) return false;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++at;
        } else if (!utf8_char(out)) {
            return false;
        }
    }
}

// An optional minus, then 0 alone or digits, an optional fraction and an optional exponent; the
// number stays as its text. "01" fails with a leading zero, "1." and "-" fail, and value sends any
// unknown first character here, so "x" fails as "number expected".
bool Reader::number(std::string& out) {
    const std::size_t start = at;
    const auto digits = [this] {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at > from;
    };
    take('-');
    if (take('0')) {
        if (at < text.size() && text[at] >= '0' && text[at] <= '9') return fail("leading zero");
    } else if (!digits()) {
        return fail("number expected");
    }
    if (take('.') && !digits()) return fail("digits expected after '.'");
    if (take('e') || take('E')) {
        // At most one sign, + or -, before the exponent's digits.
        if (!take('+')) take('-');
        if (!digits()) return fail("digits expected in exponent");
    }
    out = std::string(text.substr(start, at - start));
    return true;
}

// Called after '['; a trailing comma fails, as in "[1,]" the ']' reaches number.
bool Reader::array(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::Array;
    skip_blanks();
    if (take(']')) return true;
    for (;;) {
        // The element is added before it is read, so it is filled in place.
        v.items.emplace_back();
        if (!value(v.items.back(), depth + 1)) return false;
        skip_blanks();
        if (take(']')) return true;
        if (!take(',')) return fail("',' or ']' expected");
    }
}

// Called after '{'; keys and values are parallel vectors in input order, and a trailing comma
// fails because a key string is expected.
bool Reader::object(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::Object;
    skip_blanks();
    if (take('}')) return true;
    for (;;) {
        skip_blanks();
        std::string key;
        if (!string(key)) return false;
        // A key already read fails the object.
        if (v.has(key)) return fail("key \"" + key + "\" twice");
        skip_blanks();
        if (!take(':')) return fail("':' expected");
        v.keys.push_back(key);
        v.values.emplace_back();
        if (!value(v.values.back(), depth + 1)) return false;
        skip_blanks();
        if (take('}')) return true;
        if (!take(',')) return fail("',' or '}' expected");
    }
}

// null sets no kind, so v keeps the one it had; for 't' the flag is set before the literal is
// checked, and a failure discards v anyway.
bool Reader::value(JsonValue& v, int depth) {
    if (depth > MAX_DEPTH) return fail("nested too deeply");
    skip_blanks();
    if (at >= text.size()) return fail("value expected");
    switch (text[at]) {
    case '{': ++at; return object(v, depth);
    case '[': ++at; return array(v, depth);
    case '"': v.kind = JsonValue::Kind::String; return string(v.text);
    case 't': v.kind = JsonValue::Kind::Bool; v.boolean = true; return literal("true");
    case 'f': v.kind = JsonValue::Kind::Bool; return literal("false");
    case 'n': return literal("null");
    default: v.kind = JsonValue::Kind::Number; return number(v.text);
    }
}

}  // namespace

bool JsonValue::has(std::string_view key) const {
    for (const std::string& k : keys)
        if (k == key) return true;
    return false;
}

// The first matching key wins; a missing one records a non-fatal test failure and gives a shared
// empty value, so the test goes on.
const JsonValue& JsonValue::operator[](std::string_view key) const {
    static const JsonValue missing;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return values[i];
    ADD_FAILURE() << "no field \"" << key << "\"";
    return missing;
}

// Only plain digits count: "-1", "1.5" and "1e3" record a failure and give 0.
uint64_t JsonValue::whole() const {
    const bool digits = kind == Kind::Number && !text.empty() &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
        ADD_FAILURE() << "not a whole number: " << text;
        return 0;
    }
    return std::stoull(text);
}

// The whole text must be one value and blanks: "1 2" fails with "text after the value at offset
// 2".
std::optional<JsonValue> parse_json(std::string_view text, std::string& error) {
    Reader r{.text = text, .at = 0, .error = {}};
    JsonValue v;
    if (!r.value(v, 0)) {
        error = r.error;
        return std::nullopt;
    }
    r.skip_blanks();
    if (r.at != text.size()) {
        r.fail("text after the value");
        error = r.error;
        return std::nullopt;
    }
    return v;
}

// Each line must end in LF and hold one value; empty text gives no values, an empty line fails as
// "value expected", and a valid last line without LF fails too. Messages start with the line's
// number, counted from 1.
std::optional<std::vector<JsonValue>> parse_json_lines(std::string_view text, std::string& error) {
    std::vector<JsonValue> values;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            error = "line " + std::to_string(values.size() + 1) + " does not end in LF";
            return std::nullopt;
        }
        std::optional<JsonValue> v = parse_json(text.substr(start, end - start), error);
        if (!v) {
            error = "line " + std::to_string(values.size() + 1) + ": " + error;
            return std::nullopt;
        }
        values.push_back(std::move(*v));
        start = end + 1;
    }
    return values;
}

}  // namespace okutest
