// The case map names are upper-cased with, for the code page the run reads names in.
//
// Code page 437 (the default) keeps the fixed DOS country case map of the United States for bytes
// 128 to 255. Another single-byte page upper-cases its own letters (codepage.cpp derives the map
// when the page is chosen); code page 932 changes only 'a' to 'z', and a double-byte character
// (a lead byte and its trail byte) stays whole: its trail byte, which may be 'a' to 'z', is
// never upper-cased by the text functions below. The byte table itself (upper_table) knows
// nothing of double-byte characters; it is for bulk work on data (the search of W).
//
// The active map is one per process, set when a run starts (select_code_page); it is the 437
// map until then.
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

// The 437 map for every byte: a to z, and bytes 128 to 255 through the country case map.
constexpr std::array<uint8_t, 256> build_cp437_upper_table() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const auto c = static_cast<uint8_t>(i);
        t[static_cast<std::size_t>(i)] = c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A')
                                         : c >= 128           ? CP437_UPPER[c - 128]
                                                              : c;
    }
    return t;
}
inline constexpr std::array<uint8_t, 256> CP437_UPPER_TABLE = build_cp437_upper_table();

// The case map in use: an upper-case byte for every byte, and for a double-byte code page the
// bytes that begin a two-byte character and those that may follow such a byte.
struct CaseMap {
    std::array<uint8_t, 256> upper = CP437_UPPER_TABLE;
    std::array<bool, 256> lead{};
    std::array<bool, 256> trail{};
    bool double_byte = false;
};
inline CaseMap active_case_map;

inline const std::array<uint8_t, 256>& upper_table() { return active_case_map.upper; }

// Upper case of one byte taken alone.
inline uint8_t upper_byte(uint8_t c) { return active_case_map.upper[c]; }
inline char upper_char(char c) { return static_cast<char>(active_case_map.upper[static_cast<uint8_t>(c)]); }

// Bytes of the character that begins at text[i]: 2 for a lead byte followed by a trail byte in
// a double-byte code page, otherwise 1 (a lone lead byte is a character of its own).
inline std::size_t char_length(std::string_view text, std::size_t i) {
    const CaseMap& m = active_case_map;
    return m.double_byte && m.lead[static_cast<uint8_t>(text[i])] && i + 1 < text.size() &&
                   m.trail[static_cast<uint8_t>(text[i + 1])]
               ? 2
               : 1;
}

// In-place and copying upper case of a text, double-byte characters kept whole.
inline void upper_case(char* text, std::size_t length) {
    const std::string_view view(text, length);
    for (std::size_t i = 0; i < length;) {
        const std::size_t n = char_length(view, i);
        if (n == 1) text[i] = upper_char(text[i]);
        i += n;
    }
}
inline void upper_case_string(std::string& text) { upper_case(text.data(), text.size()); }
inline std::string upper_cased(std::string_view text) {
    std::string s(text);
    upper_case_string(s);
    return s;
}
// Every byte through the byte table, as the bulk work on data does it.
inline void upper_case_bytes(std::string& text) {
    for (char& c : text) c = upper_char(c);
}

// True when the two names are equal in upper case (a double-byte character only when it is the
// same character).
inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size();) {
        const std::size_t n = char_length(a, i);
        if (n == 2) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
        } else if (upper_char(a[i]) != upper_char(b[i])) {
            return false;
        }
        i += n;
    }
    return true;
}

}  // namespace oku::platform
