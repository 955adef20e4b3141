// The codeset of a locale and the conversion to and from it: the codeset found from the name
// alone (this machine has no locale but C, C.utf8 and POSIX installed), every byte of the
// single-byte codesets against iconv, a multi-byte codeset read back whole with its cut and
// stray bytes, and the codesets taken as ASCII.
#include <gtest/gtest.h>

#include <iconv.h>

#include <optional>
#include <string>

#include "platform/charset.hpp"

namespace okutest {
namespace {

using oku::platform::ASCII_CODESET;
using oku::platform::Charset;
using oku::platform::locale_codeset;

struct CodesetCase {
    const char* name;
    const char* locale;
    std::string codeset;
};

class LocaleCodeset : public testing::TestWithParam<CodesetCase> {};

TEST_P(LocaleCodeset, Found) { EXPECT_EQ(locale_codeset(GetParam().locale), GetParam().codeset); }

const CodesetCase CODESET_CASES[] = {
    {"InstalledC", "C", std::string(ASCII_CODESET)},
    {"InstalledPosix", "POSIX", std::string(ASCII_CODESET)},
    {"InstalledUtf8", "C.utf8", "UTF-8"},
    {"NamedLatin1", "xx_YY.ISO-8859-1", "ISO-8859-1"},
    {"NamedWithModifier", "xx_YY.ISO-8859-15@euro", "ISO-8859-15"},
    {"NamedLowerCase", "xx_YY.koi8r", "koi8r"},
    {"NoCodesetNamed", "xx_YY", std::string(ASCII_CODESET)},
    {"EmptyDot", "xx_YY.@euro", std::string(ASCII_CODESET)},
    {"Empty", "", std::string(ASCII_CODESET)},
};
INSTANTIATE_TEST_SUITE_P(Table, LocaleCodeset, testing::ValuesIn(CODESET_CASES),
                         [](const testing::TestParamInfo<CodesetCase>& i) { return std::string(i.param.name); });

// iconv's character for one byte of the codeset, or nothing.
std::optional<char32_t> iconv_char(const char* codeset, unsigned char byte) {
    const iconv_t cd = iconv_open("UTF-32LE", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char in = static_cast<char>(byte);
    unsigned char out[8] = {};
    char* in_p = &in;
    char* out_p = reinterpret_cast<char*>(out);
    std::size_t in_left = 1, out_left = sizeof out;
    const std::size_t r = iconv(cd, &in_p, &in_left, &out_p, &out_left);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || sizeof out - out_left != 4) return std::nullopt;
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

TEST(Charset, EveryByteOfASingleByteCodesetAsIconvReadsIt) {
    for (const char* codeset : {"ISO-8859-1", "KOI8-R", "CP1251", "ANSI_X3.4-1968"}) {
        Charset charset{std::string(codeset)};
        EXPECT_TRUE(charset.single_byte()) << codeset;
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const std::optional<char32_t> cp = iconv_char(codeset, static_cast<unsigned char>(b));
            EXPECT_EQ(charset.decode(byte), std::u32string(1, cp.value_or(0))) << codeset << " byte " << b;
            if (!cp) continue;
            std::string back;
            EXPECT_TRUE(charset.append(back, *cp)) << codeset << " byte " << b;
            EXPECT_EQ(back, byte) << codeset << " byte " << b;
        }
    }
}

TEST(Charset, CharactersTheCodesetLacks) {
    Charset latin1{std::string("ISO-8859-1")};
    Charset ascii;
    std::string out = "kept:";
    EXPECT_FALSE(latin1.append(out, U'\u0192'));  // f with hook
    EXPECT_FALSE(latin1.append(out, U'\u8868'));
    EXPECT_FALSE(ascii.append(out, U'\u00E9'));
    EXPECT_EQ(out, "kept:");
    EXPECT_TRUE(ascii.append(out, U'~'));
    EXPECT_TRUE(latin1.append(out, U'\u00E9'));
    EXPECT_EQ(out, "kept:~\xE9");
}

TEST(Charset, MultiByteCodeset) {
    Charset euc{std::string("EUC-JP")};
    EXPECT_FALSE(euc.single_byte());
    std::string out;
    EXPECT_TRUE(euc.append(out, U'\u8868'));
    EXPECT_TRUE(euc.append(out, U'\u8868'));  // asked again: from the map
    EXPECT_TRUE(euc.append(out, U'\uFF71'));  // half-width katakana, after the single shift 0x8E
    EXPECT_FALSE(euc.append(out, U'\uAC00'));  // no Hangul
    EXPECT_EQ(out, "\xC9\xBD\xC9\xBD\x8E\xB1");
    // Read back whole; a byte that begins nothing and a character cut short are 0 each.
    EXPECT_EQ(euc.decode("\xC9\xBD" "A\x8E\xB1\xFF" "B\xC9"), (std::u32string{U'\u8868', U'A', U'\uFF71', 0, U'B', 0}));
    // GB18030 has characters whose second byte is 0x9B: it is part of the character.
    Charset gb{std::string("GB18030")};
    EXPECT_EQ(gb.decode("\x81\x9B"), std::u32string(1, U'\u4EDC'));
}

TEST(Charset, TakenAsAscii) {
    // Unknown to iconv; no name; ASCII not itself (UTF-16); a stateful codeset, whose ESC begins
    // an escape sequence (ISO-2022-JP).
    for (const char* codeset : {"NO-SUCH-CODESET", "", "UTF-16", "ISO-2022-JP"}) {
        Charset charset{std::string(codeset)};
        std::string out;
        EXPECT_TRUE(charset.single_byte()) << codeset;
        EXPECT_FALSE(charset.append(out, U'\u00E9')) << codeset;
        EXPECT_EQ(charset.decode("A\xE9"), (std::u32string{U'A', 0})) << codeset;
    }
}

TEST(Charset, MovedKeepsItsConversion) {
    Charset a{std::string("EUC-JP")};
    Charset b = std::move(a);
    Charset c;
    c = std::move(b);
    std::string out;
    EXPECT_TRUE(c.append(out, U'\u8868'));
    EXPECT_EQ(out, "\xC9\xBD");
}

}  // namespace
}  // namespace okutest
