// Names in the archive's code page: conversion to UTF-8 and back, the case map of each code
// page, and double-byte characters of 932 kept whole by the text functions and the wildcard.
#include <gtest/gtest.h>


#include <optional>
#include <string>

#include "platform/casemap.hpp"
#include "platform/codepage.hpp"
#include "platform/wildcard.hpp"
#include "support/iconv.hpp"

namespace okutest {
namespace {

using namespace oku::platform;

// Every test chooses its code page; the next finds 437 again, as every run starts with it.
class CodePage : public testing::Test {
protected:
    // select_code_page changes state that outlives a test. TearDown runs even after a failed
    // ASSERT, so the default page is always back in place.
    void TearDown() override { select_code_page(DEFAULT_CODE_PAGE); }
};

// For each high byte, the UTF-8 form must equal iconv's CP437 reading and be valid. Every byte of
// it must be 0x80 or above, so none of it reads as an ASCII character such as a separator. It must
// also convert back to the same single byte.
TEST_F(CodePage, EveryByteOf437IsTheCharacterIconvGives) {
    ASSERT_TRUE(select_code_page(437));
    for (int b = 128; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = archive_text_to_utf8(byte);
        EXPECT_EQ(utf8, iconv_to_utf8("CP437", byte)) << "byte " << b;
        EXPECT_TRUE(is_valid_utf8(utf8)) << "byte " << b;
        for (char c : utf8) EXPECT_GE(static_cast<unsigned char>(c), 0x80) << "byte " << b;
        EXPECT_EQ(utf8_to_archive_text(utf8), byte) << "byte " << b;
    }
    // In a whole name, the ASCII parts and the backslash pass through unchanged around the
    // converted bytes.
    EXPECT_EQ(archive_text_to_utf8("\x81" "BER\\\xE1.TXT"), "\u00FC" "BER\\\u00DF.TXT");
    EXPECT_EQ(archive_text_to_utf8("\x9B\xFF"), "\u00A2\u00A0");
}

struct Conversion {
    const char* name;
    int page;
    std::string bytes;
    std::string utf8;
};

// Deriving from CodePage gives every table row the same TearDown reset of the code page.
class Converts : public CodePage, public testing::WithParamInterface<Conversion> {};

TEST_P(Converts, ToUtf8) {
    const Conversion& c = GetParam();
    ASSERT_TRUE(select_code_page(c.page));
    EXPECT_EQ(archive_text_to_utf8(c.bytes), c.utf8);
    // Converting the same bytes a second time also proves that the output is valid UTF-8, even for
    // bytes the page does not define.
    EXPECT_TRUE(is_valid_utf8(archive_text_to_utf8(c.bytes)));
}

// The 932 rows show a trail byte of 0x5C staying inside its character instead of acting as a
// separator. A lead byte with no trail byte, whether at the end or before a byte that cannot
// follow it, becomes "%" and two hex digits, as does an undefined single byte. Control bytes pass
// through unchanged.
const Conversion CONVERSIONS[] = {
    {.name = "Ascii437KeptAsItIs", .page = 437, .bytes = "DIR\\A B.TXT", .utf8 = "DIR\\A B.TXT"},
    {.name = "ControlBytesKeptForTheFilter", .page = 437, .bytes = "A\x01\x1F", .utf8 = "A\x01\x1F"},
    {.name = "Cyrillic866", .page = 866, .bytes = "\x94\x80\x89\x8B.TXT", .utf8 = "\u0424\u0410\u0419\u041B.TXT"},
    {.name = "Cyrillic866LowerCase", .page = 866, .bytes = "\xE4\xA0\xA9\xAB", .utf8 = "\u0444\u0430\u0439\u043B"},
    {.name = "Latin850", .page = 850, .bytes = "\x90\x82", .utf8 = "\u00C9\u00E9"},
    {.name = "Latin852", .page = 852, .bytes = "\x9D\x88", .utf8 = "\u0141\u0142"},
    {.name = "ShiftJisTrailBackslashIsPartOfTheCharacter", .page = 932, .bytes = "\x95\x5C.TXT", .utf8 = "\u8868.TXT"},
    {.name = "ShiftJisSeparatorAfterACharacter", .page = 932, .bytes = "\x95\x5C\\\x95\x5C", .utf8 = "\u8868\\\u8868"},
    {.name = "ShiftJisHalfWidthKatakana", .page = 932, .bytes = "\xB1", .utf8 = "\uFF71"},
    {.name = "ShiftJisLoneLeadAtTheEnd", .page = 932, .bytes = "A\x95", .utf8 = "A%95"},
    {.name = "ShiftJisLeadBeforeNoTrail", .page = 932, .bytes = "\x95.", .utf8 = "%95."},
    {.name = "ShiftJisUndefinedSingleByte", .page = 932, .bytes = "\x80\xFD", .utf8 = "%80%FD"},
    {.name = "ShiftJisAsciiStaysAscii", .page = 932, .bytes = "\\~", .utf8 = "\\~"},
};
INSTANTIATE_TEST_SUITE_P(Table, Converts, testing::ValuesIn(CONVERSIONS),
                         [](const testing::TestParamInfo<Conversion>& i) { return std::string(i.param.name); });

// The way back fails as a whole, giving nullopt, for a character the page lacks, for UTF-8 cut
// short and for an overlong form. No partial text is returned.
TEST_F(CodePage, BackFromUtf8) {
    ASSERT_TRUE(select_code_page(866));
    EXPECT_EQ(utf8_to_archive_text("\u0444\u0430\u0439\u043B.txt"), "\xE4\xA0\xA9\xAB.txt");
    EXPECT_EQ(utf8_to_archive_text("\u00FC"), std::nullopt);   // no ü in 866
    EXPECT_EQ(utf8_to_archive_text("\xD0"), std::nullopt);     // cut short
    EXPECT_EQ(utf8_to_archive_text("\xC0\x80"), std::nullopt); // overlong
    ASSERT_TRUE(select_code_page(932));
    EXPECT_EQ(utf8_to_archive_text("\u8868"), "\x95\x5C");
}

// Only the five listed numbers are taken. An empty string, another page, a prefix or suffix, a
// sign and words are all refused.
TEST_F(CodePage, OnlyKnownCodePagesAreTaken) {
    for (const char* text : {"437", "850", "852", "866", "932"}) EXPECT_TRUE(parse_code_page(text)) << text;
    for (const char* text : {"", "1252", "43", "4370", "437x", "-437", "utf8"}) EXPECT_FALSE(parse_code_page(text)) << text;
}

// The codeset after the dot decides, written "utf8" or "utf-8" in either case. A modifier after
// '@' is ignored.
TEST(Locale, Utf8IsTheCodesetNamed) {
    for (const char* name : {"C.UTF-8", "en_US.utf8", "de_DE.UTF-8@euro", "C.utf-8"}) EXPECT_TRUE(locale_is_utf8(name)) << name;
    for (const char* name : {"C", "POSIX", "en_US.ISO-8859-1", "ru_RU.KOI8-R"}) EXPECT_FALSE(locale_is_utf8(name)) << name;
}

// Going through 866 first shows that selecting 437 again restores the whole DOS table. The
// expected result folds the accented é (0x82) to a plain 'E', unlike 850.
TEST_F(CodePage, Page437KeepsTheDosCaseMap) {
    ASSERT_TRUE(select_code_page(866));
    ASSERT_TRUE(select_code_page(437));
    EXPECT_EQ(upper_table(), CP437_UPPER_TABLE);
    EXPECT_EQ(upper_cased("\x81\x82\x87\xA4z"), "\x9A" "E\x80\xA5Z");
}

struct CaseCase {
    const char* name;
    int page;
    std::string lower;
    std::string upper;
};

class UpperCase : public CodePage, public testing::WithParamInterface<CaseCase> {};

// Each pair is checked both ways: upper_cased must produce the capitals, and equal_ignoring_case
// must accept the two spellings as equal.
TEST_P(UpperCase, OfTheCodePage) {
    const CaseCase& c = GetParam();
    ASSERT_TRUE(select_code_page(c.page));
    EXPECT_EQ(upper_cased(c.lower), c.upper);
    EXPECT_TRUE(equal_ignoring_case(c.lower, c.upper));
}

const CaseCase CASES[] = {
    // а..п are 0xA0..0xAF, р..я 0xE0..0xEF; their capitals 0x80..0x9F.
    {.name = "Cyrillic866", .page = 866, .lower = "\xE4\xA0\xA9\xAB.txt", .upper = "\x94\x80\x89\x8B.TXT"},
    {.name = "Cyrillic866YoAndBoxDrawingKept", .page = 866, .lower = "\xF1\xB0\xC4", .upper = "\xF0\xB0\xC4"},
    // 437 would make é a plain E; 850 has its own É.
    {.name = "Latin850", .page = 850, .lower = "\x82\x81\x87", .upper = "\x90\x9A\x80"},
    {.name = "Latin852", .page = 852, .lower = "\x88\xA5", .upper = "\x9D\xA4"},
    // A double-byte character stays whole, even with a trail byte from a to z.
    {.name = "ShiftJisTrailNotUpperCased", .page = 932, .lower = "\x82\x61" "a\x95\x5C",
     .upper = "\x82\x61" "A\x95\x5C"},
    {.name = "ShiftJisHalfWidthUnchanged", .page = 932, .lower = "\xB1\xDF", .upper = "\xB1\xDF"},
};
INSTANTIATE_TEST_SUITE_P(Table, UpperCase, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<CaseCase>& i) { return std::string(i.param.name); });

// A double-byte character is compared as one unit by both equal_ignoring_case and
// dos_wildcard_match. Single-byte parts still fold, as ".TXT" against ".txt" shows.
TEST_F(CodePage, ShiftJisCharactersAreDifferentCharactersWhateverTheirTrailByte) {
    ASSERT_TRUE(select_code_page(932));
    // 0x82 0x61 and 0x82 0x41 are two characters, not one in two cases.
    EXPECT_FALSE(equal_ignoring_case("\x82\x61", "\x82\x41"));
    EXPECT_FALSE(dos_wildcard_match("\x82\x61", "\x82\x41"));
    EXPECT_TRUE(dos_wildcard_match("\x82\x61.TXT", "\x82\x61.txt"));
    // '?' takes a whole character; '*' never stops inside one.
    EXPECT_TRUE(dos_wildcard_match("\x95\x5C" "A", "?A"));
    EXPECT_TRUE(dos_wildcard_match("\x95\x5C" "A", "?a"));
    EXPECT_TRUE(dos_wildcard_match("\x95\x5C\x95\x5C.TXT", "*.TXT"));
}

// For each known page and each target byte t, the test counts the bytes whose table entry is t. No
// target may gather more than 8 source bytes.
TEST_F(CodePage, OtherPagesFoldNoMoreThanASearchProbeHolds) {
    for (int page : KNOWN_CODE_PAGES) {
        ASSERT_TRUE(select_code_page(page));
        for (int t = 0; t < 256; ++t) {
            int n = 0;
            // The table is indexed with every byte value from 0 to 255.
            for (int b = 0; b < 256; ++b) n += upper_table()[static_cast<std::size_t>(b)] == t;
            EXPECT_LE(n, 8) << "page " << page << " byte " << t;
        }
    }
}

}  // namespace
}  // namespace okutest
