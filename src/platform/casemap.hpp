// The country case map of code page 437, fixed: what the DOS country information of the United
// States gives for bytes 128 to 255. Letters a to z are handled by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace oku::platform {

constexpr std::array<uint8_t, 128> build_cp437_upper_map() {
    std::array<uint8_t, 128> map{};
    for (int i = 0; i < 128; ++i) map[i] = static_cast<uint8_t>(128 + i);
    // Lower-case letters of code page 437: those with a capital in the code page get it, the
    // others the plain ASCII capital, as the DOS case map gives them.
    constexpr uint8_t pairs[][2] = {
        {0x81, 0x9A}, {0x82, 'E'}, {0x83, 'A'}, {0x84, 0x8E}, {0x85, 'A'}, {0x86, 0x8F},
        {0x87, 0x80}, {0x88, 'E'}, {0x89, 'E'}, {0x8A, 'E'}, {0x8B, 'I'}, {0x8C, 'I'},
        {0x8D, 'I'}, {0x91, 0x92}, {0x93, 'O'}, {0x94, 0x99}, {0x95, 'O'}, {0x96, 'U'},
        {0x97, 'U'}, {0x98, 'Y'}, {0xA0, 'A'}, {0xA1, 'I'}, {0xA2, 'O'}, {0xA3, 'U'},
        {0xA4, 0xA5},
    };
    for (const auto& p : pairs) map[p[0] - 128] = p[1];
    return map;
}
inline constexpr std::array<uint8_t, 128> CP437_UPPER = build_cp437_upper_map();

// Upper case of one byte: a to z, and bytes 128 to 255 through the country case map.
constexpr uint8_t upper_byte(uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
    if (c >= 128) return CP437_UPPER[c - 128];
    return c;
}

// The same for every byte at once, for texts upper-cased in bulk (the search of W).
constexpr std::array<uint8_t, 256> build_upper_table() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = upper_byte(static_cast<uint8_t>(i));
    return t;
}
inline constexpr std::array<uint8_t, 256> UPPER_TABLE = build_upper_table();

constexpr char upper_char(char c) { return static_cast<char>(UPPER_TABLE[static_cast<uint8_t>(c)]); }

// In-place and copying upper case of a text.
inline void upper_case(char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) text[i] = upper_char(text[i]);
}
inline void upper_case_string(std::string& text) { upper_case(text.data(), text.size()); }
inline std::string upper_cased(std::string_view text) {
    std::string s(text);
    upper_case_string(s);
    return s;
}

// True when the two names are equal in upper case.
constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_char(a[i]) != upper_char(b[i])) return false;
    return true;
}

}  // namespace oku::platform
