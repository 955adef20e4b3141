// Recipes: a small text language that describes an archive, or a set of volumes, for the test
// archive writer, so that fixtures can be kept as readable text beside the files built from them.
//
// Syntax
//   One directive per line: a word, then tokens separated by blanks. A token is a bare word (a
//   switch) or KEY=VALUE. A value is either plain, running to the next blank and taken literally
//   (DIR\FILE.TXT needs no escapes), or double-quoted with the escapes \n \t \r \0 \\ \" \xNN.
//   A token that starts with '#' starts a comment that runs to the end of the line. Numbers
//   are decimal or 0x hexadecimal; each must fit the field it goes to.
//
// Directives
//   archive HEADER-KEYS     fields of the current volume's archive header; by default
//                           name=TEST.OKU type=comment attr=0, the other fields as for members
//   member HEADER-KEYS [pack] [password=S] [split=N,N,...]
//                           appends a member to the current volume; split cuts its data into
//                           parts of these sizes: the first part stays here, and each `volume`
//                           that follows begins with the next part
//     pack                  packs the data with the member's method=1, 2, 3 or 4 as an archiver
//                           would: compressed-size is that of the packed bytes
//     password=S            garbles the bytes stored for the member (packed or not) with S and the
//                           member's modifier=, and sets the garbled flag
//     With either, original-size and crc are those of the data given (unless the line gives them).
//     With split, the sizes count the data given, and each part is packed and garbled on its own.
//   lead text=S | file=PATH | size=N [fill=B]     appends bytes before the archive header, in
//                                                 the order given (fill applies to every size)
//   trailing text=S | file=PATH | size=N [fill=B] the same after the end marker
//   no-end-marker           the current volume has no end marker
//   volume                  starts the next volume
//   manual-volume-flags     archive headers keep their own next-volume flag; by default every
//                           volume but the last gets it
//   damage [WHERE] ACTION   changes the built volume file, in recipe order
//     WHERE   none: offsets from the start of the file; archive: from the archive header's frame;
//             member=K: from the frame of the K-th member of this volume (from 1, continued
//             parts included); member=K data: from that member's first data byte;
//             end-marker: from the end marker
//     ACTION  flip=OFFSET[:MASK]  XOR one byte with MASK (default 0xFF)
//             set=OFFSET:VALUE    store VALUE in one byte
//             truncate=SIZE       cut the file SIZE bytes after WHERE
//             header-crc          flip the low byte of the stored header CRC (archive or member=K)
//
// Header keys (archive and member)
//   name=S comment=S slash-path type=binary|text|comment|dir|label|N method=N
//   host=msdos|primos|unix|amiga|macos|N version=N min-version=N modifier=N (password modifier)
//   flags=N (further flag bits) date="YYYY-MM-DD HH:MM:SS" | date=YYYY-MM-DD | dos=N attr=N
//   host-data=N backup garbled secured next-volume continued=POSITION
//   data=S | data-file=PATH (relative to the recipe's folder) | data-size=N (pattern bytes)
//   ext=S | ext-size=N      one more extended header each time (its check value is its CRC-32)
//   fixed-extra=S           bytes after the fixed fields (first_header_size grows)
//   stored values in place of the computed ones:
//     compressed-size=N original-size=N crc=N name-pos=N
//   damaged frames: first-header-size=N basic-header-size=N header-crc=N raw=S (the whole basic
//     header) no-name-end no-comment-end (no 0 byte after the name or the comment)
//
// Example: a text member, a member split over two volumes, a packed garbled one, a flipped byte.
//   archive comment="Test archive\n" date="1996-02-29 10:30:00"
//   lead text=MZ size=98 fill=0x00       # 100 bytes of stub before the archive
//   member name=DOC\README.TXT type=text data="Hello\r\n" attr=0x21
//   member name=BIG.BIN data-size=3000 split=2000,1000
//   member name=PACKED.TXT method=1 pack data="abcabcabcabc" password=Secret modifier=3
//   volume
//   member name=AFTER.BIN data="x"
//   damage member=1 data flip=10:0x01    # in the rest of BIG.BIN, this volume's first member
#pragma once

#include "writer/writer.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace okutest {

// One change to a built volume file.
struct Damage {
    enum class Action { Flip, Set, Truncate, HeaderCrc };
    enum class Base { File, ArchiveHeader, Member, MemberData, EndMarker };
    Action action = Action::Flip;
    Base base = Base::File;
    std::size_t member = 0;      // from 1, with Base::Member and Base::MemberData
    std::size_t offset = 0;      // from the base; for Truncate the size kept after the base
    std::uint8_t value = 0xFF;   // Flip: the mask; Set: the byte
    int line = 0;                // recipe line, for messages
};

struct RecipeVolume {
    Archive archive;
    std::vector<Damage> damage;
};

struct Recipe {
    std::vector<RecipeVolume> volumes;
    bool mark_next_volume = true;
    std::string error;           // empty on success, else "line N: what is wrong"
};

// Parses a recipe; data-file and file paths are taken relative to base_dir.
Recipe parse_recipe(std::string_view text, const std::filesystem::path& base_dir);

// Builds the volume files of a parsed recipe and applies its damage. On failure returns nothing
// and sets error ("line N: ..." for damage that does not fit the file).
std::vector<std::string> build_recipe(const Recipe& recipe, std::string& error);

// Applies one damage to a built file; returns an error message, or "" when done.
std::string apply_damage(std::string& file, const Layout& layout, const Damage& damage);

// "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD" as a DOS timestamp; nothing for any other text.
std::optional<std::uint32_t> parse_dos_date(std::string_view text);

}  // namespace okutest
