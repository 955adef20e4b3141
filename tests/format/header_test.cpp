// The basic header parser on its own: bytes in, a record and a status out, without a run.
#include <gtest/gtest.h>

#include <functional>

#include "format/header.hpp"
#include "writer/writer.hpp"

namespace {

// One table row: change edits a default header before it is turned into bytes, status is the parse
// result expected, and holds tests the parsed record (null when only the status is checked).
struct Case {
    const char* name;
    std::function<void(okutest::Header&)> change;
    oku::HeaderParse status;
    std::function<bool(const oku::HeaderRecord&)> holds;
};

// Traced examples: "DIR\FILE.TXT" gives entry_name_position 4, just past the backslash; from a
// non-MS-DOS host 0xE9 & 0x7F is 0x69, so "caf\xE9" reads "cafi", while byte 0x80 ends the name at
// "AB", moves entry_name_position from 4 down to 2 and leaves raw_comment whole; 511 name bytes
// are kept and 512 lose the last; a fixed part of 29 bytes is too short, and 33 is too short once
// extended_position is set.
const Case CASES[] = {
    {.name = "plain member", .change = [](okutest::Header&) {}, .status = oku::HeaderParse::Ok,
     .holds = [](const oku::HeaderRecord& r) { return r.name == "DIR\\FILE.TXT" && r.entry_name_position == 4 && r.comment == "note"; }},
    {.name = "slash path", .change = [](okutest::Header& h) { h.name = "A/B/C"; h.slash_path = true; },
     .status = oku::HeaderParse::Ok,
     .holds = [](const oku::HeaderRecord& r) { return r.name == "A\\B\\C" && r.entry_name_position == 4; }},
    {.name = "other host cut to 7 bits",
     .change = [](okutest::Header& h) { h.name = "caf\xE9"; h.host_os = okutest::HOST_UNIX; },
     .status = oku::HeaderParse::Ok, .holds = [](const oku::HeaderRecord& r) { return r.name == "cafi"; }},
    {.name = "other host byte 0x80 ends the name",
     .change = [](okutest::Header& h) { h.name = "AB\x80" "CD"; h.comment = "x\x80y"; h.host_os = okutest::HOST_UNIX; h.entry_name_position = 4; },
     .status = oku::HeaderParse::Ok,
     .holds = [](const oku::HeaderRecord& r) { return r.name == "AB" && r.comment == "x" && r.entry_name_position == 2 && r.raw_comment == "x\x80y"; }},
    {.name = "name of 511 kept whole", .change = [](okutest::Header& h) { h.name = std::string(507, 'N') + ".TXT"; },
     .status = oku::HeaderParse::Ok,
     .holds = [](const oku::HeaderRecord& r) { return r.name.size() == 511 && !r.name_cut; }},
    {.name = "name of 512 cut", .change = [](okutest::Header& h) { h.name = std::string(508, 'N') + ".TXT"; },
     .status = oku::HeaderParse::Ok,
     .holds = [](const oku::HeaderRecord& r) { return r.name == std::string(508, 'N') + ".TX" && r.name_cut; }},
    {.name = "continued member", .change = [](okutest::Header& h) { h.extended_position = 123456; },
     .status = oku::HeaderParse::Ok,
     .holds = [](const oku::HeaderRecord& r) { return r.is_continued && r.extended_position == 123456; }},
    {.name = "fixed part too short", .change = [](okutest::Header& h) { h.first_header_size = 29; },
     .status = oku::HeaderParse::BadHeader, .holds = nullptr},
    {.name = "fixed part too short to continue",
     .change = [](okutest::Header& h) { h.extended_position = 1; h.first_header_size = 33; },
     .status = oku::HeaderParse::BadHeader, .holds = nullptr},
    {.name = "name without its end",
     .change = [](okutest::Header& h) { h.name_terminator = false; h.comment_terminator = false; },
     .status = oku::HeaderParse::BadHeader, .holds = nullptr},
    {.name = "comment without its end", .change = [](okutest::Header& h) { h.comment_terminator = false; },
     .status = oku::HeaderParse::BadHeader, .holds = nullptr},
};

// Every case starts from the same stored member with comment "note", which the holds checks of
// later rows rely on.
TEST(ParseBasicHeader, Table) {
    for (const Case& c : CASES) {
        okutest::Header h = okutest::stored_member("DIR\\FILE.TXT", "data");
        h.comment = "note";
        c.change(h);
        const std::string bytes = okutest::basic_header(h);
        // Exactly the header's bytes in a buffer of their own: a read beyond them is seen.
        std::vector<uint8_t> buffer(bytes.begin(), bytes.end());
        // A fresh record for each case, so nothing from an earlier parse can make holds pass.
        oku::HeaderRecord r;
        EXPECT_EQ(oku::parse_basic_header(buffer.data(), buffer.size(), r), c.status) << c.name;
        // Rows that expect BadHeader have no holds, so for them only the status is compared.
        if (c.holds) {
            EXPECT_TRUE(c.holds(r)) << c.name << ": " << r.name;
        }
    }
}

// Every cut from 0 bytes up to one byte short of the whole header must be refused as BadHeader.
TEST(ParseBasicHeader, EveryShorterPrefixIsRefusedOrParsedInside) {
    okutest::Header h = okutest::stored_member("SUB\\NAME.EXT", "data");
    h.comment = "a comment";
    const std::string bytes = okutest::basic_header(h);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // A buffer of exactly n bytes, so a read past the cut runs off its end and the sanitizers
        // can report it.
        std::vector<uint8_t> buffer(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        oku::HeaderRecord r;
        EXPECT_EQ(oku::parse_basic_header(buffer.data(), buffer.size(), r), oku::HeaderParse::BadHeader) << n;
    }
}

}  // namespace
