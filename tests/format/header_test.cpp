// The basic header parser on its own: bytes in, a record and a status out, without a run.
#include <gtest/gtest.h>

#include <functional>

#include "format/header.hpp"
#include "writer/writer.hpp"

namespace {

struct Case {
    const char* name;
    std::function<void(okutest::Header&)> change;
    oku::HeaderParse status;
    std::function<bool(const oku::HeaderRecord&)> holds;
};

const Case CASES[] = {
    {"plain member", [](okutest::Header&) {}, oku::HeaderParse::Ok,
     [](const oku::HeaderRecord& r) { return r.name == "DIR\\FILE.TXT" && r.entry_name_position == 4 && r.comment == "note"; }},
    {"slash path", [](okutest::Header& h) { h.name = "A/B/C"; h.slash_path = true; }, oku::HeaderParse::Ok,
     [](const oku::HeaderRecord& r) { return r.name == "A\\B\\C" && r.entry_name_position == 4; }},
    {"other host cut to 7 bits", [](okutest::Header& h) { h.name = "caf\xE9"; h.host_os = okutest::HOST_UNIX; },
     oku::HeaderParse::Ok, [](const oku::HeaderRecord& r) { return r.name == "cafi"; }},
    {"other host byte 0x80 ends the name",
     [](okutest::Header& h) {
         h.name = "AB\x80" "CD";
         h.comment = "x\x80y";
         h.host_os = okutest::HOST_UNIX;
         h.entry_name_position = 4;
     },
     oku::HeaderParse::Ok,
     [](const oku::HeaderRecord& r) { return r.name == "AB" && r.comment == "x" && r.entry_name_position == 2 && r.raw_comment == "x\x80y"; }},
    {"name of 511 kept whole", [](okutest::Header& h) { h.name = std::string(507, 'N') + ".TXT"; }, oku::HeaderParse::Ok,
     [](const oku::HeaderRecord& r) { return r.name.size() == 511 && !r.name_cut; }},
    {"name of 512 cut", [](okutest::Header& h) { h.name = std::string(508, 'N') + ".TXT"; }, oku::HeaderParse::Ok,
     [](const oku::HeaderRecord& r) { return r.name == std::string(508, 'N') + ".TX" && r.name_cut; }},
    {"continued member", [](okutest::Header& h) { h.extended_position = 123456; }, oku::HeaderParse::Ok,
     [](const oku::HeaderRecord& r) { return r.is_continued && r.extended_position == 123456; }},
    {"fixed part too short", [](okutest::Header& h) { h.first_header_size = 29; }, oku::HeaderParse::BadHeader, nullptr},
    {"fixed part too short to continue", [](okutest::Header& h) { h.extended_position = 1; h.first_header_size = 33; },
     oku::HeaderParse::BadHeader, nullptr},
    {"name without its end", [](okutest::Header& h) { h.name_terminator = false; h.comment_terminator = false; },
     oku::HeaderParse::BadHeader, nullptr},
    {"comment without its end", [](okutest::Header& h) { h.comment_terminator = false; }, oku::HeaderParse::BadHeader,
     nullptr},
};

TEST(ParseBasicHeader, Table) {
    for (const Case& c : CASES) {
        okutest::Header h = okutest::stored_member("DIR\\FILE.TXT", "data");
        h.comment = "note";
        c.change(h);
        const std::string bytes = okutest::basic_header(h);
        // Exactly the header's bytes in a buffer of their own: a read beyond them is seen.
        std::vector<uint8_t> buffer(bytes.begin(), bytes.end());
        oku::HeaderRecord r;
        EXPECT_EQ(oku::parse_basic_header(buffer.data(), buffer.size(), r), c.status) << c.name;
        if (c.holds) {
            EXPECT_TRUE(c.holds(r)) << c.name << ": " << r.name;
        }
    }
}

TEST(ParseBasicHeader, EveryShorterPrefixIsRefusedOrParsedInside) {
    okutest::Header h = okutest::stored_member("SUB\\NAME.EXT", "data");
    h.comment = "a comment";
    const std::string bytes = okutest::basic_header(h);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> buffer(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        oku::HeaderRecord r;
        EXPECT_EQ(oku::parse_basic_header(buffer.data(), buffer.size(), r), oku::HeaderParse::BadHeader) << n;
    }
}

}  // namespace
