// The character set of a terminal whose locale is not UTF-8: the codeset the locale names, and
// the conversion of characters to its bytes and of its bytes to characters, through iconv.
//
// Assumes what holds for every codeset a Linux locale can have: ASCII is itself in it. A codeset
// that iconv cannot open, or in which ASCII is not itself, is taken as ASCII.
//
// A single-byte codeset (ISO-8859-1, KOI8-R, CP1251, ASCII) is read into a table of its 256
// bytes once, when the Charset is made; iconv is not called after that. A multi-byte one
// (EUC-JP, GB18030, Big5) keeps its iconv handles: each character is converted once and then
// found in a map, a text is read back with one call.
//
// Guarantees: bytes appended for a character never hold a byte below 32 or DEL (a stateful
// codeset's escape sequences would): such a character counts as one the codeset lacks.
#pragma once

#include <iconv.h>

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace oku::platform {

// iconv's name of ASCII, the codeset of the C and POSIX locales.
constexpr std::string_view ASCII_CODESET = "ANSI_X3.4-1968";

// The codeset of the locale of that name (the value of LC_ALL, LC_CTYPE or LANG): the C
// library's answer when the locale is installed; else the name's ".CODESET" part
// ("en_US.ISO-8859-1@euro" -> "ISO-8859-1"); else ASCII ("C", "POSIX", "en_US", "").
std::string locale_codeset(std::string_view locale_name);

class Charset {
public:
    // ASCII.
    Charset();
    // The codeset named as iconv knows it ("ISO-8859-1", "koi8r", "EUC-JP"); ASCII for an empty
    // name and as said above.
    explicit Charset(const std::string& codeset);
    ~Charset();
    Charset(Charset&& other) noexcept;
    Charset& operator=(Charset&& other) noexcept;
    Charset(const Charset&) = delete;
    Charset& operator=(const Charset&) = delete;

    // True when every character of the codeset is one byte, so that its bytes count columns.
    bool single_byte() const { return single_byte_; }
    // Appends the codeset's bytes for the character; false, with nothing appended, when the
    // codeset lacks it. A character below 128 is its own byte.
    bool append(std::string& out, char32_t cp);
    // The characters of text in the codeset, in order, with 0 for each byte that begins none.
    std::u32string decode(std::string_view text);

private:
    void make_ascii();
    void close();
    // The bytes of a character beyond ASCII, by iconv (multi-byte codesets); "" when it lacks it.
    std::string convert_to(char32_t cp);

    bool single_byte_ = true;
    std::array<char32_t, 256> bytes_{};                  // single-byte: each byte's character, 0 none
    std::unordered_map<char32_t, std::string> encoded_;  // character -> its bytes; "" when lacking
    iconv_t to_ = reinterpret_cast<iconv_t>(-1);         // multi-byte: characters -> codeset
    iconv_t from_ = reinterpret_cast<iconv_t>(-1);       // multi-byte: codeset -> characters
};

}  // namespace oku::platform
