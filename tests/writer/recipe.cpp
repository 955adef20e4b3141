// Recipe parser and builder of the test archive writer (the language is described in recipe.hpp).
#include "writer/recipe.hpp"

#include "writer/pack.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace okutest {

namespace {

constexpr std::uint64_t BYTE_MAX = 0xFF;
constexpr std::uint64_t WORD_MAX = 0xFFFF;
// Upper bound for damage offsets, truncate lengths and member numbers. Any of these fits in 32
// bits.
constexpr std::uint64_t LONG_MAX32 = 0xFFFFFFFF;
// Largest byte count a recipe may ask for in one size= or data-size= token.
constexpr std::uint64_t SIZE_MAX_RECIPE = 256u * 1024 * 1024;

// One word of a line: either a bare `key` or `key=value`. has_value tells `key=` with an empty
// value apart from a bare `key`, which switches and directives rely on.
struct Token {
    std::string key;
    std::string value;
    bool has_value = false;
};

// '\r' counts as blank, so lines ending in CRLF tokenize like LF lines. '\n' never reaches here
// because parse_recipe splits lines on it.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Returns 0 to 15, or -1 for a non-digit. parse_number also compares the result against its base,
// so 'a' to 'f' are rejected in decimal numbers.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted value starting after its opening quote; on return i is past the closing quote.
std::string read_quoted(std::string_view line, std::size_t& i, std::string& out) {
    // An escaped quote is consumed as part of its escape pair, so only an unescaped '"' ends the
    // loop. On an error return, out may already hold part of the value.
    while (i < line.size() && line[i] != '"') {
        char c = line[i++];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // A backslash as the last character leaves the loop with i at the end, so the check after
        // the loop reports an unterminated value.
        if (i >= line.size()) break;
        const char e = line[i++];
        switch (e) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case '0': out.push_back('\0'); break;
            case '\\': out.push_back('\\'); break;
            case '"': out.push_back('"'); break;
            // Exactly two digits are taken. For example, \x4A gives 4*16+10 = 74, and \x4 followed
            // by a blank or the line end is an error.
            case 'x': {
                const int hi = i < line.size() ? hex_digit(line[i]) : -1;
                const int lo = i + 1 < line.size() ? hex_digit(line[i + 1]) : -1;
                if (hi < 0 || lo < 0) return "\\x needs two hexadecimal digits";
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                break;
            }
            default: return std::string("unknown escape \\") + e;
        }
    }
    if (i >= line.size()) return "unterminated quoted value";
    ++i;
    // A closing quote must be followed by a blank or the line end, so name="a"b is rejected
    // instead of being read as two tokens.
    if (i < line.size() && !is_blank(line[i])) return "blank expected after a quoted value";
    return "";
}

// Splits one line into tokens; returns an error message or "".
std::string tokenize(std::string_view line, std::vector<Token>& tokens) {
    // Tokens are appended to the caller's vector. A '#' only starts a comment where a new token
    // would begin; a '#' inside a key or value is kept.
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i >= line.size() || line[i] == '#') return "";
        Token t;
        while (i < line.size() && !is_blank(line[i]) && line[i] != '=') t.key.push_back(line[i++]);
        // Reached when a token begins with '=', for example a line "=5".
        if (t.key.empty()) return "token without a name";
        // Only the first '=' separates key from value. An unquoted value runs to the next blank
        // and may itself contain '=' characters.
        if (i < line.size() && line[i] == '=') {
            ++i;
            t.has_value = true;
            if (i < line.size() && line[i] == '"') {
                ++i;
                if (std::string err = read_quoted(line, i, t.value); !err.empty()) return t.key + ": " + err;
            } else {
                while (i < line.size() && !is_blank(line[i])) t.value.push_back(line[i++]);
            }
        }
        tokens.push_back(std::move(t));
    }
}

// Decimal or 0x hexadecimal, without sign, not above max.
std::string parse_number(const Token& t, std::uint64_t max, std::uint64_t& out) {
    // Leading zeros are allowed, so "007" parses as 7. No sign, blank or suffix is accepted.
    const std::string& s = t.value;
    // The prefix needs at least one digit after it. The bare "0x" is rejected just below, and "0"
    // or "09" are parsed as decimal.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const unsigned base = hex ? 16 : 10;
    std::uint64_t v = 0;
    if (s.empty() || s == "0x" || s == "0X") return t.key + ": number expected";
    for (std::size_t i = hex ? 2 : 0; i < s.size(); ++i) {
        const int d = hex_digit(s[i]);
        // The comparison with base rejects hex letters in decimal text, for example "1a" without
        // the 0x prefix.
        if (d < 0 || static_cast<unsigned>(d) >= base) return t.key + ": not a number: " + s;
        // Checks that v*base+d still fits in 64 bits before computing it. For example, with base
        // 10, v must be at most (2^64-1-d)/10.
        if (v > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / base)
            return t.key + ": number too large: " + s;
        v = v * base + static_cast<unsigned>(d);
    }
    // The range check comes only after the whole string has parsed, so an oversized value reports
    // the bound rather than a digit error.
    if (v > max) return t.key + ": " + s + " is above " + std::to_string(max);
    out = v;
    return "";
}

// The bound is the field type's own maximum, so the cast cannot truncate. For example, a uint8_t
// field rejects 256. On error out keeps its previous value.
template <typename T>
std::string parse_field(const Token& t, T& out) {
    std::uint64_t v = 0;
    std::string err = parse_number(t, std::numeric_limits<T>::max(), v);
    if (err.empty()) out = static_cast<T>(v);
    return err;
}

// For optional fields, the optional is set only when parsing succeeds. A key that is never given
// leaves it empty, which finish_member reads as "compute this".
template <typename T>
std::string parse_field(const Token& t, std::optional<T>& out) {
    T v{};
    std::string err = parse_field(t, v);
    if (err.empty()) out = v;
    return err;
}

// Reads the whole file in binary mode, so bytes reach the archive unchanged. The error names the
// path as resolved against base_dir.
std::string read_file(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read " + path.string();
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return "";
}

// A value that is a name from a table or a number.
template <std::size_t N>
std::string parse_named(const Token& t, const std::pair<std::string_view, std::uint8_t> (&names)[N],
                        std::uint8_t& out) {
    // Table names are tried first. Anything else must be a number within 0 to 255, so both
    // type=text and type=1 are accepted.
    for (const auto& [name, value] : names)
        if (t.value == name) {
            out = value;
            return "";
        }
    return parse_field(t, out);
}

constexpr std::pair<std::string_view, std::uint8_t> TYPE_NAMES[] = {
    {"binary", TYPE_BINARY}, {"text", TYPE_TEXT}, {"comment", TYPE_COMMENT_HEADER},
    {"dir", TYPE_DIRECTORY}, {"label", TYPE_VOLUME_LABEL}};
constexpr std::pair<std::string_view, std::uint8_t> HOST_NAMES[] = {
    {"msdos", HOST_MSDOS}, {"primos", HOST_PRIMOS}, {"unix", HOST_UNIX},
    {"amiga", HOST_AMIGA}, {"macos", HOST_MACOS}};

// Applies one header key to h; returns an error message or "".
std::string apply_header_key(Header& h, const Token& t, const std::filesystem::path& base_dir) {
    // Switches return first. Every other key is checked against KEYS and for a value before the
    // dispatch, so each branch below can assume t.value is present.
    const std::string& k = t.key;

    // Switches.
    bool* flag = k == "slash-path"    ? &h.slash_path
                 : k == "backup"      ? &h.backup
                 : k == "garbled"     ? &h.garbled
                 : k == "secured"     ? &h.secured
                 : k == "next-volume" ? &h.next_volume
                                      : nullptr;
    // no-name-end and no-comment-end clear a terminator instead of setting a flag, so they are
    // handled beside the pointer table rather than in it.
    if (flag || k == "no-name-end" || k == "no-comment-end") {
        if (t.has_value) return k + " takes no value";
        if (flag) *flag = true;
        if (k == "no-name-end") h.name_terminator = false;
        if (k == "no-comment-end") h.comment_terminator = false;
        return "";
    }

    // Every key handled in the chain below must also appear here. A key missing from this list is
    // rejected as unknown before the chain is reached.
    static const char* const KEYS[] = {
        "name", "comment", "type", "method", "host", "version", "min-version", "modifier", "flags",
        "date", "dos", "attr", "host-data", "continued", "data", "data-file", "data-size", "ext",
        "ext-size", "fixed-extra", "compressed-size", "original-size", "crc", "name-pos",
        "first-header-size", "basic-header-size", "header-crc", "raw"};
    bool known = false;
    for (const char* key : KEYS) known = known || k == key;
    if (!known) return "unknown key " + k;
    // An unknown key is reported before a missing value, so "nmae" without '=' says "unknown key
    // nmae".
    if (!t.has_value) return k + " needs a value";

    // Text values are stored as given. Quoted values may hold any byte through escapes such as \0
    // or \xFF.
    if (k == "name") h.name = t.value;
    else if (k == "comment") h.comment = t.value;
    else if (k == "type") return parse_named(t, TYPE_NAMES, h.file_type);
    else if (k == "method") return parse_field(t, h.method);
    else if (k == "host") return parse_named(t, HOST_NAMES, h.host_os);
    else if (k == "version") return parse_field(t, h.archiver_version);
    else if (k == "min-version") return parse_field(t, h.min_version);
    else if (k == "modifier") return parse_field(t, h.password_modifier);
    else if (k == "flags") return parse_field(t, h.flags);
    else if (k == "date") {
        // Both the full date-time form and a date alone are accepted; parse_dos_date describes
        // both.
        const std::optional<std::uint32_t> ts = parse_dos_date(t.value);
        if (!ts) return "date: expected \"YYYY-MM-DD HH:MM:SS\" from 1980 to 2107, got " + t.value;
        h.timestamp = *ts;
    }
    else if (k == "dos") return parse_field(t, h.timestamp);
    else if (k == "attr") return parse_field(t, h.file_access_mode);
    else if (k == "host-data") return parse_field(t, h.host_data);
    else if (k == "continued") return parse_field(t, h.extended_position);
    else if (k == "data") h.data = t.value;
    else if (k == "data-file") return read_file(base_dir / t.value, h.data);
    else if (k == "data-size") {
        // Replaces any earlier data, with at most SIZE_MAX_RECIPE bytes from pattern_bytes.
        std::uint64_t n = 0;
        if (std::string err = parse_number(t, SIZE_MAX_RECIPE, n); !err.empty()) return err;
        h.data = pattern_bytes(n);
    }
    else if (k == "ext") {
        // Each ext= appends one more extended header, in line order, with a length checked against
        // EXT_SIZE_MAX.
        if (t.value.empty() || t.value.size() > EXT_SIZE_MAX) return "ext: 1 to 65535 bytes";
        h.extended_headers.push_back({t.value, std::nullopt});
    }
    else if (k == "ext-size") {
        std::uint64_t n = 0;
        if (std::string err = parse_number(t, EXT_SIZE_MAX, n); !err.empty()) return err;
        // parse_number accepts 0, so an empty extended header has to be refused here.
        if (n == 0) return "ext-size: 1 to 65535 bytes";
        h.extended_headers.push_back({pattern_bytes(n), std::nullopt});
    }
    else if (k == "fixed-extra") h.extra_fixed = t.value;
    else if (k == "compressed-size") return parse_field(t, h.compressed_size);
    else if (k == "original-size") return parse_field(t, h.original_size);
    else if (k == "crc") return parse_field(t, h.file_crc);
    else if (k == "name-pos") return parse_field(t, h.entry_name_position);
    else if (k == "first-header-size") return parse_field(t, h.first_header_size);
    else if (k == "basic-header-size") return parse_field(t, h.basic_header_size);
    else if (k == "header-crc") return parse_field(t, h.header_crc);
    else if (k == "raw") h.raw_basic_header = t.value;
    // Keys that assign a value directly fall through to this success return.
    return "";
}

// Sizes separated by commas.
std::string parse_sizes(const Token& t, std::vector<std::size_t>& sizes) {
    // Sizes are appended, so two split= keys on one line add to the same list. For example, "3,5"
    // gives [3, 5].
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = t.value.find(',', start);
        // Each piece is parsed as its own token under the same key, so errors name the key. An
        // empty piece, as in "4,,6" or a trailing comma, fails with "number expected".
        Token part{t.key, t.value.substr(start, comma == std::string::npos ? std::string::npos : comma - start), true};
        std::uint64_t n = 0;
        if (std::string err = parse_number(part, SIZE_MAX_RECIPE, n); !err.empty()) return err;
        sizes.push_back(n);
        if (comma == std::string::npos) return "";
        start = comma + 1;
    }
}

// OFFSET or OFFSET:BYTE; second is left alone when the byte is absent and not required.
std::string parse_offset_byte(const Token& t, bool byte_required, std::size_t& offset, std::uint8_t& byte) {
    // Without a colon, substr(0, npos) is the whole value, so "16" is just the offset. For
    // example, "0x10:0xFF" gives offset 16 and byte 255.
    const std::size_t colon = t.value.find(':');
    if (byte_required && colon == std::string::npos) return t.key + ": expected OFFSET:VALUE";
    std::uint64_t off = 0;
    if (std::string err = parse_number(Token{t.key, t.value.substr(0, colon), true}, LONG_MAX32, off); !err.empty())
        return err;
    offset = off;
    // The byte is parsed with a uint8_t bound, so values above 255 are refused.
    if (colon != std::string::npos) return parse_field(Token{t.key, t.value.substr(colon + 1), true}, byte);
    return "";
}

std::string parse_damage(const std::vector<Token>& tokens, Damage& d) {
    // tokens[0] is the directive. Exactly one action is allowed, while base keys may repeat and
    // the last one wins. data is applied after the loop, so "data member=2" and "member=2 data"
    // mean the same.
    bool has_action = false, data = false;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const bool is_action = t.key == "flip" || t.key == "set" || t.key == "truncate" || t.key == "header-crc";
        if (is_action) {
            if (has_action) return "damage takes one action per line";
            has_action = true;
        }
        // member is the only non-action key that takes a value.
        const bool needs_value = t.key == "flip" || t.key == "set" || t.key == "truncate" || t.key == "member";
        const bool is_switch = t.key == "header-crc" || t.key == "data" || t.key == "archive" || t.key == "end-marker";
        if (!needs_value && !is_switch) return "unknown damage key " + t.key;
        if (needs_value && !t.has_value) return t.key + " needs a value";
        if (is_switch && t.has_value) return t.key + " takes no value";
        std::string err;
        if (t.key == "flip") {
            d.action = Damage::Action::Flip;
            err = parse_offset_byte(t, false, d.offset, d.value);
        } else if (t.key == "set") {
            d.action = Damage::Action::Set;
            err = parse_offset_byte(t, true, d.offset, d.value);
        } else if (t.key == "truncate") {
            d.action = Damage::Action::Truncate;
            std::uint64_t n = 0;
            err = parse_number(t, LONG_MAX32, n);
            d.offset = n;
        } else if (t.key == "header-crc") {
            d.action = Damage::Action::HeaderCrc;
        } else if (t.key == "member") {
            std::uint64_t n = 0;
            err = parse_number(t, LONG_MAX32, n);
            if (err.empty() && n == 0) err = "member: members count from 1";
            d.member = n;
            d.base = Damage::Base::Member;
        } else if (t.key == "data") {
            data = true;
        } else if (t.key == "archive") {
            d.base = Damage::Base::ArchiveHeader;
        } else if (t.key == "end-marker") {
            d.base = Damage::Base::EndMarker;
        }
        if (!err.empty()) return err;
    }
    if (!has_action) return "damage needs flip=, set=, truncate= or header-crc";
    // data turns a member base into that member's data base. For example, member=2 data flip=4
    // changes byte 4 of member 2's stored data.
    if (data) {
        if (d.base != Damage::Base::Member) return "data needs member=K";
        d.base = Damage::Base::MemberData;
    }
    // Runs after the data conversion, so header-crc combined with data is rejected as well.
    if (d.action == Damage::Action::HeaderCrc && d.base != Damage::Base::Member &&
        d.base != Damage::Base::ArchiveHeader)
        return "header-crc needs archive or member=K";
    return "";
}

// lead and trailing: appends the bytes the tokens describe to out.
std::string parse_bytes(const std::vector<Token>& tokens, const std::filesystem::path& base_dir, std::string& out) {
    // fill is read in a first pass, so it applies to every size= on the line wherever it stands.
    // If fill appears more than once, the last one wins.
    std::uint8_t fill = 0;
    for (std::size_t i = 1; i < tokens.size(); ++i)
        if (tokens[i].key == "fill") {
            if (std::string err = parse_field(tokens[i], fill); !err.empty()) return err;
        }
    bool any = false;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        // fill also needs a value, although its value was already parsed in the first pass.
        if (!t.has_value) return t.key + " needs a value";
        if (t.key == "fill") continue;
        // A line with only fill= adds nothing and is reported below. Bytes are appended in token
        // order: "lead text=AB size=3 fill=0x20" gives "AB" followed by three spaces.
        any = true;
        if (t.key == "text") {
            out += t.value;
        } else if (t.key == "file") {
            std::string bytes;
            if (std::string err = read_file(base_dir / t.value, bytes); !err.empty()) return err;
            out += bytes;
        } else if (t.key == "size") {
            std::uint64_t n = 0;
            if (std::string err = parse_number(t, SIZE_MAX_RECIPE, n); !err.empty()) return err;
            out.append(n, static_cast<char>(fill));
        } else {
            return "unknown key " + t.key;
        }
    }
    // tokens[0].key is "lead" or "trailing", so the message names the directive.
    if (!any) return tokens[0].key + " needs text=, file= or size=";
    return "";
}

// What a member line asks to be done to its data once all its keys are read.
struct MemberPacking {
    // Set by the bare pack key; finish_member then compresses the data with the header's method.
    bool pack = false;
    std::string password;  // empty: not garbled by the writer
};

// Quoted values can contain \0 through escapes, so the password is checked for it explicitly.
std::string parse_password(const Token& t, MemberPacking& packing) {
    if (!t.has_value) return "password needs a value";
    if (t.value.empty() || t.value.find('\0') != std::string::npos)
        return "password: 1 or more characters, none of them \\0";
    packing.password = t.value;
    return "";
}

// Packs the data given for the member, then garbles what is stored; original_size and file_crc
// are those of the data given unless the recipe gave them. A split member's parts come here one
// by one.
void finish_member(Header& h, const MemberPacking& packing) {
    // A member with neither pack nor password is stored as given, with only the sizes and CRC the
    // recipe set.
    if (!packing.pack && packing.password.empty()) return;
    // Sizes and CRC are taken before packing, so they describe the input. For example, 1000 bytes
    // packed to 400 keep original_size 1000 and the CRC of those 1000 bytes.
    if (!h.original_size) h.original_size = static_cast<std::uint32_t>(h.data.size());
    if (!h.file_crc) h.file_crc = crc32(h.data);
    // The method has already been limited to the packing methods by parse_member.
    if (packing.pack) h.data = pack(h.data, h.method);
    if (!packing.password.empty()) {
        // Garbling comes after packing and applies to the stored bytes, using the header's
        // password modifier. The garbled flag is then set to match.
        h.data = garble(h.data, packing.password, h.password_modifier);
        h.garbled = true;
    }
}

// Parser state while going through the lines.
struct ParseState {
    // parse_recipe starts this with one volume, so volumes.back() is always valid while lines are
    // parsed.
    Recipe recipe;
    std::vector<Header> pending_parts;  // split parts still to open the following volumes
    // Line of the split that filled pending_parts, used in the end-of-recipe error.
    int pending_line = 0;
};

// A member split into parts of the given sizes: the first in this volume, the others pending.
std::string place_split_member(ParseState& s, const Header& m, const std::vector<std::size_t>& split,
                               const MemberPacking& packing, int line_number) {
    if (split.size() < 2) return "split needs at least two sizes";
    // Explicit sizes or CRC are refused because each part gets its own values from finish_member.
    if (m.compressed_size || m.original_size || m.file_crc)
        return "split computes sizes and CRC per part; drop compressed-size, original-size and crc";
    // Only one split member may wait at a time, since each volume line takes exactly one pending
    // part.
    if (!s.pending_parts.empty()) return "an earlier split member still has parts to place";
    std::size_t total = 0;
    // The sizes must cover the data exactly. For example, data-size=10 with split=4,6 is accepted,
    // while split=4,5 reports 9 against 10.
    for (std::size_t n : split) total += n;
    if (total != m.data.size())
        return "split sizes add up to " + std::to_string(total) + ", the data has " +
               std::to_string(m.data.size()) + " bytes";
    std::vector<Header> parts = split_member(m, split);
    // Each part is packed and garbled on its own, so every part's sizes and CRC describe only that
    // part.
    for (Header& part : parts) finish_member(part, packing);
    s.recipe.volumes.back().archive.members.push_back(std::move(parts[0]));
    // The remaining parts wait in order. Each later volume line takes the front one as its first
    // member.
    s.pending_parts.assign(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
    s.pending_line = line_number;
    return "";
}

// A member line: its header keys, split, pack and password; a split member's first part goes into
// this volume and the others wait for the following ones.
std::string parse_member(ParseState& s, const std::vector<Token>& tokens, int line_number,
                         const std::filesystem::path& base_dir) {
    RecipeVolume& volume = s.recipe.volumes.back();
    Header m;
    std::vector<std::size_t> split;
    MemberPacking packing;
    // Keys apply in line order. Repeated scalar keys keep the last value, while ext and ext-size
    // keep adding headers.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        std::string err;
        if (t.key == "split") {
            err = t.has_value ? parse_sizes(t, split) : "split needs a value";
        } else if (t.key == "pack") {
            if (t.has_value) err = "pack takes no value";
            packing.pack = true;
        } else if (t.key == "password") {
            err = parse_password(t, packing);
        } else {
            err = apply_header_key(m, t, base_dir);
        }
        if (!err.empty()) return err;
    }
    // Packing is only allowed for methods from METHOD_HUFFMAN_FIRST to METHOD_FAST. It is checked
    // after all keys are read, so method= may come after pack.
    if (packing.pack && (m.method < METHOD_HUFFMAN_FIRST || m.method > METHOD_FAST))
        return "pack needs method=1, 2, 3 or 4";
    if (split.empty()) {
        finish_member(m, packing);
        volume.archive.members.push_back(std::move(m));
        return "";
    }
    return place_split_member(s, m, split, packing, line_number);
}

std::string parse_line(ParseState& s, const std::vector<Token>& tokens, int line_number,
                       const std::filesystem::path& base_dir) {
    // The caller passes only non-empty token lists, so tokens[0] exists.
    const Token& directive = tokens[0];
    if (directive.has_value) return "directive expected, got " + directive.key + "=";
    const std::string& d = directive.key;
    // The volume branch below goes through s.recipe.volumes.back() again rather than this
    // reference, because emplace_back may reallocate the vector.
    RecipeVolume& volume = s.recipe.volumes.back();

    const auto no_arguments = [&]() -> std::string {
        return tokens.size() > 1 ? d + " takes no arguments" : "";
    };

    // Several archive lines add to the same header. seal only marks the volume; the sealing
    // happens in build_recipe.
    if (d == "archive") {
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            if (tokens[i].key == "seal") {
                if (tokens[i].has_value) return "seal takes no value";
                volume.seal = true;
                continue;
            }
            if (std::string err = apply_header_key(volume.archive.header, tokens[i], base_dir); !err.empty())
                return err;
        }
        return "";
    }
    if (d == "member") return parse_member(s, tokens, line_number, base_dir);
    if (d == "lead") return parse_bytes(tokens, base_dir, volume.archive.leading);
    if (d == "trailing") return parse_bytes(tokens, base_dir, volume.archive.trailing);
    // The setting is changed before the argument check. A failed check still fails the whole
    // recipe.
    if (d == "no-end-marker") {
        volume.archive.end_marker = false;
        return no_arguments();
    }
    // Read by build_volumes through build_recipe.
    if (d == "manual-volume-flags") {
        s.recipe.mark_next_volume = false;
        return no_arguments();
    }
    if (d == "volume") {
        if (std::string err = no_arguments(); !err.empty()) return err;
        s.recipe.volumes.emplace_back();
        // The pending part is placed before any member lines that follow, so it is always member 1
        // of the new volume.
        if (!s.pending_parts.empty()) {
            s.recipe.volumes.back().archive.members.push_back(std::move(s.pending_parts.front()));
            s.pending_parts.erase(s.pending_parts.begin());
        }
        return "";
    }
    if (d == "damage") {
        Damage dmg;
        // The line is kept so that errors found later in build_recipe can point to this damage
        // line.
        dmg.line = line_number;
        if (std::string err = parse_damage(tokens, dmg); !err.empty()) return err;
        volume.damage.push_back(dmg);
        return "";
    }
    return "unknown directive " + d;
}

}  // namespace

// Accepts "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD", where the time is midnight. %n records how many
// characters were consumed, so trailing text makes the parse fail.
std::optional<std::uint32_t> parse_dos_date(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, used = 0;
    const std::string s(text);
    const bool full = std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &used) == 6 &&
                      static_cast<std::size_t>(used) == s.size();
    if (!full) {
        // The first sscanf may have filled the time fields before failing, so they are reset
        // before the date-only attempt.
        h = mi = sec = used = 0;
        if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 ||
            static_cast<std::size_t>(used) != s.size())
            return std::nullopt;
    }
    // Out-of-range values make dos_timestamp throw invalid_argument, which becomes nullopt and
    // then the date error in apply_header_key.
    try {
        return dos_timestamp(y, mo, d, h, mi, sec);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

// Errors stop parsing at the first bad line. The returned Recipe then carries only error, which
// build_recipe passes on.
Recipe parse_recipe(std::string_view text, const std::filesystem::path& base_dir) {
    ParseState s;
    // The first volume exists without a volume line. Empty text therefore gives one empty volume.
    s.recipe.volumes.emplace_back();
    int line_number = 0;
    std::size_t start = 0;
    // Using <= processes a last line that has no newline. Text ending in '\n' yields one extra
    // empty line, which tokenizes to nothing.
    while (start <= text.size()) {
        // find returns npos when there is no further newline; min turns it into the text end.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        ++line_number;
        start = end + 1;

        std::vector<Token> tokens;
        std::string err = tokenize(line, tokens);
        // Blank lines and comment-only lines produce no tokens and are skipped.
        if (err.empty() && !tokens.empty()) err = parse_line(s, tokens, line_number, base_dir);
        if (!err.empty()) {
            Recipe failed;
            failed.error = "line " + std::to_string(line_number) + ": " + err;
            return failed;
        }
    }
    // Every split part must have found a volume. For example, split=3,3,4 needs two volume lines
    // after its member.
    if (!s.pending_parts.empty()) {
        Recipe failed;
        failed.error = "line " + std::to_string(s.pending_line) + ": split needs " +
                       std::to_string(s.pending_parts.size()) + " more volume(s)";
        return failed;
    }
    return std::move(s.recipe);
}

std::string apply_damage(std::string& file, const Layout& layout, const Damage& d) {
    // The File base keeps 0, so offsets count from the start of the volume file.
    std::size_t base = 0;
    const FrameLayout* frame_layout = nullptr;
    switch (d.base) {
        case Damage::Base::File: break;
        case Damage::Base::ArchiveHeader: frame_layout = &layout.archive_header; break;
        case Damage::Base::Member:
        case Damage::Base::MemberData:
            // Member numbers count from 1 and are checked against this volume's layout only.
            if (d.member == 0 || d.member > layout.members.size())
                return "no member " + std::to_string(d.member) + " in this volume (it has " +
                       std::to_string(layout.members.size()) + ")";
            frame_layout = &layout.members[d.member - 1];
            break;
        case Damage::Base::EndMarker:
            if (!layout.end_marker) return "this volume has no end marker";
            base = *layout.end_marker;
            break;
    }
    // The data base uses the member's data offset; the archive header and member bases use the
    // start of the frame.
    if (frame_layout) base = d.base == Damage::Base::MemberData ? frame_layout->data : frame_layout->frame;

    // flip_byte, set_byte, truncate_to and damage_header_crc can throw out_of_range; it is caught
    // below and returned as the message.
    try {
        switch (d.action) {
            case Damage::Action::Flip: flip_byte(file, base + d.offset, d.value); break;
            case Damage::Action::Set: set_byte(file, base + d.offset, d.value); break;
            case Damage::Action::Truncate: truncate_to(file, base + d.offset); break;
            case Damage::Action::HeaderCrc:
                // The File and EndMarker bases have no frame, so there is no header CRC to change.
                if (!frame_layout) return "header-crc needs archive or member=K";
                damage_header_crc(file, *frame_layout);
                break;
        }
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "";
}

std::vector<std::string> build_recipe(const Recipe& recipe, std::string& error) {
    error.clear();
    // A parse error is returned as it is, with no files built.
    if (!recipe.error.empty()) {
        error = recipe.error;
        return {};
    }
    std::vector<Archive> archives;
    for (const RecipeVolume& v : recipe.volumes) {
        // Each archive is copied, so sealing changes the copy and the recipe stays as parsed.
        archives.push_back(v.archive);
        if (v.seal) seal(archives.back());
    }

    std::vector<Layout> layouts;
    std::vector<std::string> files;
    try {
        // Layouts are filled per volume. Any exception from building becomes the error and no
        // files are returned.
        files = build_volumes(archives, recipe.mark_next_volume, &layouts);
    } catch (const std::exception& e) {
        error = e.what();
        return {};
    }
    // Damage is applied after all volumes are built, in line order within each volume. Offsets
    // come from the undamaged layout, so a truncate listed earlier can make a later flip fall
    // outside the file.
    for (std::size_t i = 0; i < files.size(); ++i)
        for (const Damage& d : recipe.volumes[i].damage)
            if (std::string err = apply_damage(files[i], layouts[i], d); !err.empty()) {
                // The reported line is the damage line, not the line where the volume began.
                error = "line " + std::to_string(d.line) + ": " + err;
                return {};
            }
    return files;
}

}  // namespace okutest
