// Writes seed inputs for the whole-extraction fuzz target (extract_fuzz_case.hpp) into a folder:
// small archives built by the test writer, each behind several choices of the first byte (E or
// X, base directory or not, switch sets, the password, -jr). The archives hold stored, packed
// (methods 1 to 4), text, garbled, directory and split members, names with directories, drive
// letters, "..", leading separators, names that walk into the sandbox's links, duplicate names
// and names that differ only in case. Usage: make_extract_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "writer/pack.hpp"
#include "writer/writer.hpp"

namespace {

namespace fs = std::filesystem;
using okutest::Header;

// The password the fuzz target gives with -g.
constexpr std::string_view PASSWORD = "secret";

// First bytes: X -y, E -y, X into OUT/, -jf, -jf1 -c, -n, -u, -jo, directories only, every
// question asked, the password (also into OUT/), -jr, header CRCs set (also E into OUT/).
constexpr uint8_t CHOICES[] = {0x01, 0x00, 0x03, 0x05, 0x09, 0x0D, 0x11, 0x15,
                               0x19, 0x1D, 0x21, 0x23, 0x41, 0x81, 0x82};

Header text_member(std::string_view name, std::string_view data, uint8_t host = okutest::HOST_MSDOS) {
    Header h = okutest::stored_member(name, data);
    h.file_type = okutest::TYPE_TEXT;
    h.host_os = host;
    return h;
}

Header directory_member(std::string_view name, uint16_t attributes = 0x10) {
    Header h = okutest::stored_member(name, "");
    h.file_type = okutest::TYPE_DIRECTORY;
    h.file_access_mode = attributes;
    return h;
}

Header with_slashes(Header h) {
    h.slash_path = true;
    return h;
}

okutest::Archive archive_of(std::vector<Header> members) {
    okutest::Archive a;
    a.members = std::move(members);
    return a;
}

// The contents the members are made of.
struct Contents {
    std::string text;     // 3000 bytes and more of lines
    std::string binary;   // 1500 bytes of a pattern
    std::string high;     // lines with bytes above 127
};

Contents make_contents() {
    Contents c;
    while (c.text.size() < 3000) c.text += "line of a member packed by the archiver\n";
    c.binary = okutest::pattern_bytes(1500);
    c.high = "caf\xE9 na\xEFve\nsecond line\n";
    return c;
}

okutest::Archive methods_archive(const Contents& c) {
    return archive_of({
        text_member("README.TXT", "line one\nline two\r\nno end"),
        okutest::packed_member("DIR\\SUB\\DATA.BIN", c.text, 1),
        okutest::packed_member("DIR\\M2.BIN", c.binary, 2),
        okutest::packed_member("M3.BIN", c.text + c.binary, 3),
        okutest::packed_member("FAST.BIN", c.text, 4),
        directory_member("DIR\\EMPTY"),
        text_member("UNIX.TXT", c.high, okutest::HOST_UNIX),
    });
}

okutest::Archive packed_text_archive(const Contents& c) {
    Header packed_text = okutest::packed_member("PACKED.TXT", c.text, 1);
    packed_text.file_type = okutest::TYPE_TEXT;
    Header fast_text = okutest::packed_member("DIR\\FAST.TXT", c.high + c.text, 4);
    fast_text.file_type = okutest::TYPE_TEXT;
    fast_text.host_os = okutest::HOST_UNIX;
    return archive_of({packed_text, fast_text});
}

okutest::Archive garbled_archive(const Contents& c) {
    return archive_of({
        okutest::packed_member("G0.BIN", c.binary.substr(0, 300), 0, {}, PASSWORD, 0x11),
        okutest::packed_member("G1.TXT", c.text, 1, {}, PASSWORD, 0x00),
        okutest::packed_member("DIR\\G4.BIN", c.text, 4, {}, PASSWORD, 0xA5),
        okutest::packed_member("OTHER.BIN", c.text.substr(0, 200), 0, {}, "other", 0x01),
        okutest::stored_member("PLAIN.BIN", "plain"),
    });
}

okutest::Archive paths_archive() {
    return archive_of({
        okutest::stored_member("C:\\DRIVE.TXT", "drive"),
        okutest::stored_member("D:REL.TXT", "drive relative"),
        okutest::stored_member("\\ROOT.TXT", "root"),
        with_slashes(okutest::stored_member("/SLASH.TXT", "slash")),
        okutest::stored_member("..\\UP.TXT", "up"),
        okutest::stored_member("DIR\\..\\..\\UP2.TXT", "up twice"),
        okutest::stored_member(".\\DOT.TXT", "dot"),
        okutest::stored_member("A\\.\\B.TXT", "dot inside"),
        with_slashes(okutest::stored_member("DIR/SLASH/F.TXT", "slash path")),
        okutest::stored_member("C:\\..\\DRIVEUP.TXT", "drive up"),
        okutest::stored_member("\\\\SERVER\\SHARE\\UNC.TXT", "unc"),
    });
}

okutest::Archive links_archive() {
    return archive_of({
        okutest::stored_member("LINK\\FILE.TXT", "through the link"),
        okutest::stored_member("LINK\\NEW.TXT", "new through the link"),
        okutest::stored_member("FLINK.TXT", "over the file link"),
        okutest::stored_member("link\\file.txt", "lower case link"),
        okutest::stored_member("LINK\\SUB\\NEW.TXT", "deeper"),
        okutest::stored_member("LINK\\DIR\\FILE.TXT", "existing deeper"),
        directory_member("LINK"),
        directory_member("LINK\\SUB"),
        directory_member("FLINK.TXT"),
        okutest::stored_member("FLINK.TXT\\X.TXT", "below a file link"),
        okutest::stored_member("OUT\\LINK\\FILE.TXT", "target named again"),
        okutest::stored_member("LINK", "a file named as the link"),
    });
}

okutest::Archive duplicates_archive(const Contents& c) {
    Header older = okutest::stored_member("DUP.TXT", "first content");
    older.timestamp = okutest::dos_timestamp(1994, 1, 1, 0, 0, 0);
    Header newer = okutest::stored_member("DUP.TXT", "second, newer content");
    newer.timestamp = okutest::dos_timestamp(1996, 1, 1, 0, 0, 0);
    Header oldest = okutest::stored_member("DUP.TXT", "third, oldest");
    oldest.timestamp = okutest::dos_timestamp(1990, 1, 1, 0, 0, 0);
    return archive_of({
        older, newer, oldest,
        okutest::stored_member("case.txt", "lower"),
        okutest::stored_member("CASE.TXT", "upper"),
        okutest::stored_member("Dir\\F.TXT", "mixed directory"),
        okutest::stored_member("DIR\\F.TXT", "upper directory"),
        okutest::packed_member("DUP.TXT", c.text, 1),
    });
}

okutest::Archive split_archive(const Contents& c) {
    // Parts of members split as over volumes, here in one archive: each part continues the
    // file the one before began.
    std::vector<Header> members = okutest::split_member(okutest::stored_member("SPLIT.BIN", c.binary), {500, 600, 400});
    for (Header& part : okutest::split_member(text_member("SPLIT.TXT", "one\ntwo\nthree\nfour\n"), {5, 6, 8}))
        members.push_back(part);
    Header again = okutest::stored_member("SPLIT.BIN", c.binary.substr(0, 700));
    members.push_back(again);
    Header tail = okutest::stored_member("SPLIT.BIN", "continued at 100");
    tail.extended_position = 100;
    members.push_back(tail);
    Header beyond = okutest::stored_member("SPLIT.BIN", "continued beyond the end");
    beyond.extended_position = 5000;
    members.push_back(beyond);
    return archive_of(members);
}

okutest::Archive attributes_archive() {
    Header read_only = okutest::stored_member("RO.TXT", "read-only");
    read_only.file_access_mode = okutest::ATTR_READ_ONLY | okutest::ATTR_ARCHIVE;
    Header hidden = okutest::stored_member("HIDDEN.TXT", "hidden system");
    hidden.file_access_mode = okutest::ATTR_HIDDEN | okutest::ATTR_SYSTEM;
    return archive_of({
        read_only,
        okutest::stored_member("RO.TXT", "over the read-only one"),
        hidden,
        directory_member("CLOSED", 0x11),
        okutest::stored_member("CLOSED\\IN.TXT", "inside a read-only directory"),
        okutest::stored_member("CLOSED\\IN.TXT", "again"),
    });
}

okutest::Archive damaged_archive(const Contents& c) {
    Header wrong_crc = okutest::stored_member("BADCRC.TXT", "the crc does not match");
    wrong_crc.file_crc = 0x12345678;
    Header packed_wrong = okutest::packed_member("BADPACK.BIN", c.text, 1);
    packed_wrong.file_crc = 0x1;
    Header over_good = okutest::stored_member("GOOD.TXT", "good");
    Header over_bad = okutest::stored_member("GOOD.TXT", "bad over good");
    over_bad.file_crc = 0;
    Header empty = okutest::stored_member("EMPTY.TXT", "");
    Header claims = okutest::packed_member("CLAIMS.BIN", "", 4);
    return archive_of({wrong_crc, packed_wrong, over_good, over_bad, empty, claims});
}

// Every archive behind every choice of the first byte, in files named ARCHIVE-CHOICE.
void write_seeds(const fs::path& dir, const std::string& name, const std::string& bytes) {
    for (uint8_t choice : CHOICES)
        std::ofstream(dir / (name + "-" + std::to_string(choice)), std::ios::binary)
            << std::string(1, static_cast<char>(choice)) << bytes;
}

// An archive cut short in its last member's data.
std::string cut_archive_bytes(const Contents& c) {
    okutest::Archive cut = archive_of({okutest::stored_member("FIRST.TXT", "whole"),
                                        okutest::packed_member("CUT.BIN", c.text, 4)});
    std::string bytes = okutest::build(cut);
    bytes.resize(bytes.size() - 40);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_extract_seeds FOLDER\n");
        return 2;
    }
    const fs::path dir = argv[1];
    fs::create_directories(dir);

    const Contents c = make_contents();
    const std::pair<std::string, okutest::Archive> archives[] = {
        {"methods", methods_archive(c)},
        {"packed-text", packed_text_archive(c)},
        {"garbled", garbled_archive(c)},
        {"paths", paths_archive()},
        {"links", links_archive()},
        {"duplicates", duplicates_archive(c)},
        {"split", split_archive(c)},
        {"attributes", attributes_archive()},
        {"damaged", damaged_archive(c)},
    };
    write_seeds(dir, "cut", cut_archive_bytes(c));
    for (const auto& [name, archive] : archives) write_seeds(dir, name, okutest::build(archive));
    return 0;
}
