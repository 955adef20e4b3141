// How names and comments are shown. To a pipe or a file: every byte a terminal acts on becomes
// '?', every other byte (the code page's letters among them) stays, and a raw run (-ja) shows
// all as stored. On a terminal whose locale is not UTF-8: converted to the locale's codeset
// character by character, with '?' for controls and for what the codeset lacks; those runs write
// to a pseudo-terminal (nothing is written there: the shown texts are compared).
#include <gtest/gtest.h>

#include <iconv.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "console/console.hpp"
#include "platform/codepage.hpp"
#include "run/run.hpp"
#include "support/pty.hpp"

namespace {

using oku::append_shown;
using oku::Shown;

std::string shown(const std::string& text, Shown kind, bool raw = false) {
    std::string out = "kept:";
    append_shown(out, text, kind, raw);
    return out;
}

TEST(ShownText, EveryByte) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const bool acts = b < 32 || b == 0x7F || b == 0x9B;
        const bool lays_out_comment = b == '\t' || b == '\n' || b == '\r';
        const bool name_keeps = !acts || b == '\t';
        const bool comment_keeps = !acts || lays_out_comment;
        EXPECT_EQ(shown(one, Shown::Name), "kept:" + (name_keeps ? one : "?")) << b;
        EXPECT_EQ(shown(one, Shown::Comment), "kept:" + (comment_keeps ? one : "?")) << b;
        EXPECT_EQ(shown(one, Shown::Name, true), "kept:" + one) << b;
    }
}

TEST(ShownText, OrdinaryNamesAreUnchanged) {
    for (const std::string name : {"README.TXT", "SRC\\MAIN.C", "100%.TXT", "\x80\x81\xE1.DAT", "A B\tC"})
        EXPECT_EQ(shown(name, Shown::Name), "kept:" + name);
    EXPECT_EQ(shown("FORGED\nREADME.TXT", Shown::Name), "kept:FORGED?README.TXT");
    EXPECT_EQ(shown("Line one\r\nLine two\n", Shown::Comment), "kept:Line one\r\nLine two\n");
}

// A run whose standard output is a terminal of the codeset ("UTF-8" for a UTF-8 locale).
class TerminalRun {
public:
    explicit TerminalRun(const std::string& codeset, bool raw = false) {
        const okutest::PtyPair pair = okutest::open_pty_pair();
        master_ = pair.master;
        slave_ = pair.slave;
        oku::RunIo io;
        io.in_fd = io.out_fd = io.err_fd = slave_;
        io.getenv = [](const std::string&) { return std::optional<std::string>(); };
        run_ = std::make_unique<oku::Run>(io);
        run_->console.utf8_locale = codeset == "UTF-8";
        run_->console.locale_codeset = codeset;
        run_->settings.raw_control_chars = raw ? 1 : 0;
    }
    ~TerminalRun() {
        run_.reset();
        ::close(slave_);
        ::close(master_);
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    const oku::Run& run() const { return *run_; }
    std::string name(const std::string& archive_bytes) const { return oku::shown_member_name(*run_, archive_bytes); }
    std::string comment(const std::string& archive_bytes) const {
        std::string out;
        oku::append_shown_archive_text(*run_, out, archive_bytes, Shown::Comment);
        return out;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::unique_ptr<oku::Run> run_;
};

// The bytes converted by iconv from one encoding to another; nothing when it cannot.
std::optional<std::string> iconv_convert(const char* from, const char* to, const std::string& bytes) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in = bytes, out(bytes.size() * 8 + 8, '\0');
    char* in_p = in.data();
    char* out_p = out.data();
    std::size_t in_left = in.size(), out_left = out.size();
    const std::size_t r = iconv(cd, &in_p, &in_left, &out_p, &out_left);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
}

bool holds_c1_byte(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) <= 0x9F) return true;
    return false;
}

class ShownOnTerminal : public testing::Test {
protected:
    void TearDown() override { oku::platform::select_code_page(oku::platform::DEFAULT_CODE_PAGE); }
};

TEST_F(ShownOnTerminal, EveryByteOf437AsIconvPutsItInTheCodeset) {
    for (const char* codeset : {"ISO-8859-1", "ANSI_X3.4-1968", "KOI8-R"}) {
        const TerminalRun t(codeset);
        std::string all;
        for (int b = 0; b < 256; ++b) {
            const std::string one(1, static_cast<char>(b));
            std::string expected = iconv_convert("CP437", codeset, one).value_or("?");
            if (b < 32 || b == 0x7F) expected = "?";
            const bool lays_out = b == '\n' || b == '\r';
            EXPECT_EQ(t.name(one), b == '\t' ? one : expected) << codeset << " byte " << b;
            EXPECT_EQ(t.comment(one), b == '\t' || lays_out ? one : expected) << codeset << " byte " << b;
            all += t.name(one);
        }
        // KOI8-R has its box drawing there, which 437's is shown as.
        if (std::string(codeset) != "KOI8-R") {
            EXPECT_FALSE(holds_c1_byte(all)) << codeset;
        }
    }
    // Hand-checked: 0x82 is e acute, 0x9F f with hook, which Latin-1 lacks.
    EXPECT_EQ(TerminalRun("ISO-8859-1").name("CAF\x82\x9F"), "CAF\xE9?");
    EXPECT_EQ(TerminalRun("ANSI_X3.4-1968").name("CAF\x82\x9F"), "CAF??");
}

TEST_F(ShownOnTerminal, ShiftJisKeepsTheColumnsOfItsBytes) {
    ASSERT_TRUE(oku::platform::select_code_page(932));
    // A kanji whose trail byte is '\', a half-width katakana, an undefined pair, a lone lead byte.
    const std::string name = "\x95\x5C" "A\xB1\x85\x40\x95";
    EXPECT_EQ(TerminalRun("EUC-JP").name(name), "\xC9\xBD" "A\x8E\xB1???");
    EXPECT_EQ(TerminalRun("ISO-8859-1").name(name), "??A????");
    EXPECT_EQ(TerminalRun("UTF-8").name(name), "\u8868" "A\uFF71%85%40%95");  // as before
}

TEST_F(ShownOnTerminal, RawControlsStayButLettersAreConverted) {
    const TerminalRun t("ISO-8859-1", true);
    EXPECT_EQ(t.name("\x1B[2J\x82"), "\x1B[2J\xE9");
    EXPECT_EQ(oku::shown_name(t.run(), "\x1B\u00E9"), "\x1B\xE9");
}

struct DiskName {
    const char* name;
    const char* codeset;
    std::string text;
    std::string shown;
    std::size_t width;
};

void PrintTo(const DiskName& c, std::ostream* os) { *os << c.name; }

class ShownDiskNames : public testing::TestWithParam<DiskName> {};

TEST_P(ShownDiskNames, InTheCodeset) {
    const DiskName& c = GetParam();
    const TerminalRun t(c.codeset);
    const std::string shown = oku::shown_name(t.run(), c.text);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(oku::shown_width(t.run(), shown), c.width);
}

const DiskName DISK_NAMES[] = {
    {.name = "Utf8InLatin1", .codeset = "ISO-8859-1", .text = "caf\u00E9", .shown = "caf\xE9", .width = 4},
    {.name = "Latin1BytesInLatin1", .codeset = "ISO-8859-1", .text = "caf\xE9", .shown = "caf\xE9", .width = 4},
    {.name = "C1ByteInLatin1", .codeset = "ISO-8859-1", .text = "a\x85" "b\x9B" "c", .shown = "a?b?c", .width = 5},
    {.name = "C1CharacterInUtf8", .codeset = "ISO-8859-1", .text = "a\u0085" "b\u009B" "c", .shown = "a?b?c",
     .width = 5},
    {.name = "C0Controls", .codeset = "ISO-8859-1", .text = "\x1B[2J\x7F\tx\n", .shown = "?[2J?\tx?", .width = 8},
    {.name = "LackedCharacter", .codeset = "ISO-8859-1", .text = "\u8868.txt", .shown = "?.txt", .width = 5},
    {.name = "Utf8InAscii", .codeset = "ANSI_X3.4-1968", .text = "caf\u00E9", .shown = "caf?", .width = 4},
    {.name = "Latin1BytesInAscii", .codeset = "ANSI_X3.4-1968", .text = "caf\xE9", .shown = "caf?", .width = 4},
    {.name = "Utf8InEucJp", .codeset = "EUC-JP", .text = "\u8868\uFF71.txt", .shown = "\xC9\xBD\x8E\xB1.txt",
     .width = 6},
    {.name = "EucJpBytesKeepTheirSingleShift", .codeset = "EUC-JP", .text = "\xC9\xBD\x8E\xB1.txt",
     .shown = "\xC9\xBD\x8E\xB1.txt", .width = 6},
    {.name = "StrayByteInEucJp", .codeset = "EUC-JP", .text = "\x9B" "2J\xC9", .shown = "?2J?", .width = 4},
    {.name = "Gb18030TrailByteIsNoCsi", .codeset = "GB18030", .text = "\x81\x9B.txt", .shown = "\x81\x9B.txt",
     .width = 5},
};
INSTANTIATE_TEST_SUITE_P(Table, ShownDiskNames, testing::ValuesIn(DISK_NAMES),
                         [](const testing::TestParamInfo<DiskName>& i) { return std::string(i.param.name); });

}  // namespace
