// How names and comments are shown: every byte a terminal acts on becomes '?', every other byte
// (the code page's letters among them) stays, and a raw run (-ja) shows all as stored.
#include <gtest/gtest.h>

#include <string>

#include "console/console.hpp"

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

}  // namespace
