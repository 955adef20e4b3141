// The code page that member names and comments are read in, and their conversion to UTF-8 for
// the Linux file system and a UTF-8 terminal.
//
// MS-DOS archives carry names in the code page of the machine that made them: 437 in most, 850,
// 852 or 866 in Europe, 932 (Shift-JIS) in Japan. The C library's iconv does the conversion;
// its results are gathered once per chosen code page, when select_code_page is called at the
// start of a run, and the conversions below are then table lookups.
//
// Guarantees of the conversion to UTF-8: bytes below 128 stay as they are (a '\' stays a
// separator, except a trail byte 0x5C of a double-byte character in 932, which is part of its
// character); the result is valid UTF-8; a character above 127 never becomes a byte below 128,
// a C1 control or anything else that is no printable character of its own: a byte that the code
// page does not define, or a lone lead byte of 932, becomes "%XX" (two capital hex digits).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oku::platform {

// The code pages names may come in; 437 unless the user names another.
constexpr int DEFAULT_CODE_PAGE = 437;
constexpr int KNOWN_CODE_PAGES[] = {437, 850, 852, 866, 932};

bool is_known_code_page(int page);
// The code page of a decimal text ("866"); nothing for anything else or an unknown page.
std::optional<int> parse_code_page(std::string_view text);

// Makes page (a known one) the code page names are read in, and sets the case map (casemap.hpp)
// to its own. False when the C library cannot convert it: the 437 case map and plain bytes are
// then used.
bool select_code_page(int page);
int selected_code_page();

// Archive bytes (a name, a path with '\' separators, a comment) as UTF-8.
std::string archive_text_to_utf8(std::string_view bytes);
// Archive bytes as UTF-8 through the page named (437 for one not known), whatever page a run
// selected, and whether the conversion is exact: false when a byte became "%XX". Safe on any
// number of threads; each page's tables are gathered on its first use.
struct ConvertedText {
    std::string text;
    bool exact;
};
ConvertedText convert_archive_text(std::string_view bytes, int page);
// The character of archive bytes that begins at bytes[at] (at < size): the byte itself below
// 128, else the code page's character (never below U+00A0), unless the page does not define the
// bytes. length is 2 for a double-byte character of 932 (defined or not), else 1.
struct ArchiveChar {
    bool defined;
    char32_t cp;
    std::size_t length;
};
ArchiveChar archive_char_at(std::string_view bytes, std::size_t at);
// UTF-8 text as bytes of the code page; nothing when it is no valid UTF-8 or holds a character
// the code page does not have. Text below 128 is returned as it is.
std::optional<std::string> utf8_to_archive_text(std::string_view utf8);

// Upper case of a name the user typed for a Linux path (the base directory, a file the program
// writes): UTF-8 beyond ASCII gets only 'a' to 'z' upper-cased, so that it stays the UTF-8 name
// it was; any other text goes through the code page's case map as names always did.
void upper_case_typed(std::string& text);

// Appends the character (at most U+10FFFF, no surrogate) in UTF-8.
void append_utf8(std::string& out, char32_t cp);

// True when the text is valid UTF-8 (ASCII included).
bool is_valid_utf8(std::string_view text);
// The UTF-8 character at text[at] (strictly: shortest form, no surrogates): the bytes it takes,
// 0 when the bytes there are no valid character.
std::size_t utf8_char_at(std::string_view text, std::size_t at, char32_t& cp);

// True when a locale name (the value of LC_ALL, LC_CTYPE or LANG) asks for UTF-8.
bool locale_is_utf8(std::string_view locale_name);

}  // namespace oku::platform
