// JSON text for the lines --json writes: strings escaped so that every line is valid JSON and
// safe to show on a terminal, and raw bytes as hexadecimal.
//
// A string is written between quotes with '"' and '\' escaped, every control character (below
// 32, DEL and the C1 controls U+0080 to U+009F) and U+2028 and U+2029 as \u00XX (\u2028,
// \u2029). Text that is not valid UTF-8 (a Linux file name may be any bytes) has each byte
// that begins no valid character written as U+FFFD; the caller keeps its bytes as hex beside it
// when they matter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oku {

// Appends "text" as a JSON string.
void append_json_string(std::string& out, std::string_view text);
// Appends "name": followed by the string, the number or the truth value, after a comma unless
// the object has just been opened (out ends in '{').
void append_json_field(std::string& out, std::string_view name, std::string_view text);
void append_json_field(std::string& out, std::string_view name, uint64_t number);
void append_json_bool(std::string& out, std::string_view name, bool value);
// The bytes as lower-case hexadecimal digits, two a byte ("c9ff").
std::string hex_bytes(std::string_view bytes);

}  // namespace oku
