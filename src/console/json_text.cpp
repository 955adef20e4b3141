// JSON strings, fields and hexadecimal bytes.
#include "console/json_text.hpp"

#include "platform/codepage.hpp"

namespace oku {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr char32_t DEL = 0x7F;
constexpr char32_t LAST_C1 = 0x9F;
constexpr char32_t LINE_SEPARATOR = 0x2028;
constexpr char32_t PARAGRAPH_SEPARATOR = 0x2029;

// \uXXXX for a character of the Basic Multilingual Plane.
void append_unicode_escape(std::string& out, char32_t cp) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += HEX_DIGITS[(cp >> shift) & 0xF];
}

bool needs_escape(char32_t cp) {
    return cp < 0x20 || (cp >= DEL && cp <= LAST_C1) || cp == LINE_SEPARATOR || cp == PARAGRAPH_SEPARATOR;
}

// Begins a field of an object: a comma unless it is the object's first.
void append_field_name(std::string& out, std::string_view name) {
    // Neither an empty out nor one just after '{' gets a comma, so the first field of an object
    // has none.
    if (!out.empty() && out.back() != '{') out += ',';
    append_json_string(out, name);
    out += ':';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        // Quote and backslash are single ASCII bytes, so they are escaped here before any UTF-8
        // decoding.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = platform::utf8_char_at(text, i, cp);
        // A length of 0 is taken as no valid character at i: one U+FFFD stands for that byte
        // alone, and the next byte is tried as a new start.
        if (length == 0) {
            out += REPLACEMENT_CHARACTER;
            ++i;
        } else if (needs_escape(cp)) {
            append_unicode_escape(out, cp);
            i += length;
        } else {
            // A valid character that needs no escape is copied as its original bytes.
            out.append(text, i, length);
            i += length;
        }
    }
    out += '"';
}

void append_json_field(std::string& out, std::string_view name, std::string_view text) {
    append_field_name(out, name);
    append_json_string(out, text);
}

void append_json_field(std::string& out, std::string_view name, uint64_t number) {
    append_field_name(out, name);
    out += std::to_string(number);
}

void append_json_bool(std::string& out, std::string_view name, bool value) {
    append_field_name(out, name);
    out += value ? "true" : "false";
}

std::string hex_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Unsigned, so that b >> 4 of a byte such as 0xC9 is 0xC, not a sign-extended value; 0xC9
        // gives "c9".
        const auto b = static_cast<uint8_t>(c);
        out += HEX_DIGITS[b >> 4];
        out += HEX_DIGITS[b & 0xF];
    }
    return out;
}

}  // namespace oku
