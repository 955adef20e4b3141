// Code page conversion through iconv, gathered into tables once per chosen code page.
//
// For a single-byte page every byte from 128 to 255 is converted alone. For 932 the single
// bytes (half-width katakana) and every lead byte with every trail byte are converted the same
// way. A reverse map from character to bytes serves the conversion back, and the page's own
// case map is derived from the characters: a lower-case letter maps to the byte of its capital
// when the page has that capital (towupper in a UTF-8 locale), and stays as it is otherwise.
#include "platform/codepage.hpp"

#include <iconv.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/casemap.hpp"

namespace oku::platform {
namespace {

// Shift-JIS (932): the bytes that begin a two-byte character and those that may end one.
constexpr bool is_932_lead(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool is_932_trail(int b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Characters a converted name may hold: nothing below U+00A0 (ASCII comes only from ASCII
// bytes, and U+0080 to U+009F are terminal controls), no surrogate, nothing past Unicode.
constexpr bool acceptable(char32_t cp) { return cp >= 0xA0 && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF; }

// A capital may take at most this many bytes of the page besides itself: the search of W
// holds every byte that folds onto one in a probe of eight values.
constexpr int MOST_FOLDED_ONTO_ONE = 4;

struct PageTables {
    int page = DEFAULT_CODE_PAGE;
    std::array<char32_t, 128> single{};              // bytes 128 to 255; 0: not defined
    bool double_byte = false;
    std::vector<char32_t> pairs;                     // (lead - 128) * 256 + trail; 0: not defined
    std::unordered_map<char32_t, uint16_t> reverse;  // character -> byte, or lead << 8 | trail
    bool converted = false;                          // the C library could convert the page
};

// The one character the bytes convert to, or 0.
char32_t convert_one(iconv_t cd, const char* bytes, std::size_t length) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[2] = {bytes[0], length > 1 ? bytes[1] : '\0'};
    unsigned char out[8] = {};
    char* in_p = in;
    char* out_p = reinterpret_cast<char*>(out);
    std::size_t in_left = length, out_left = sizeof out;
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1) || in_left != 0 ||
        sizeof out - out_left != 4)
        return 0;
    const char32_t cp = static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
                        static_cast<char32_t>(out[2]) << 16 | static_cast<char32_t>(out[3]) << 24;
    return acceptable(cp) ? cp : 0;
}

const char* iconv_name(int page) {
    switch (page) {
    case 437: return "CP437";
    case 850: return "CP850";
    case 852: return "CP852";
    case 866: return "CP866";
    case 932: return "CP932";
    default: return nullptr;
    }
}

PageTables build_tables(int page) {
    PageTables tables;
    tables.page = page;
    tables.double_byte = page == 932;
    const char* name = iconv_name(page);
    if (name == nullptr) return tables;
    const iconv_t cd = iconv_open("UTF-32LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return tables;
    for (int b = 128; b < 256; ++b) {
        if (tables.double_byte && is_932_lead(b)) continue;
        const char byte = static_cast<char>(b);
        const char32_t cp = convert_one(cd, &byte, 1);
        tables.single[static_cast<std::size_t>(b - 128)] = cp;
        if (cp != 0) tables.reverse.emplace(cp, static_cast<uint16_t>(b));
    }
    if (tables.double_byte) {
        tables.pairs.assign(128 * 256, 0);
        for (int lead = 128; lead < 256; ++lead) {
            if (!is_932_lead(lead)) continue;
            for (int trail = 0; trail < 256; ++trail) {
                if (!is_932_trail(trail)) continue;
                const char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                const char32_t cp = convert_one(cd, two, 2);
                tables.pairs[static_cast<std::size_t>((lead - 128) * 256 + trail)] = cp;
                if (cp != 0) tables.reverse.emplace(cp, static_cast<uint16_t>(lead << 8 | trail));
            }
        }
    }
    iconv_close(cd);
    tables.converted = true;
    return tables;
}

// Every page's tables are gathered once, on first use, and kept for the life of the process, so
// that conversions through several pages may run on any number of threads.
const PageTables& tables_of(int page) {
    static std::mutex guard;
    static std::map<int, std::unique_ptr<const PageTables>> gathered;
    const std::lock_guard lock(guard);
    std::unique_ptr<const PageTables>& entry = gathered[page];
    if (!entry) entry = std::make_unique<const PageTables>(build_tables(page));
    return *entry;
}

// The page a run reads names in (select_code_page).
const PageTables* selected = nullptr;

const PageTables& selected_tables() {
    if (selected == nullptr) selected = &tables_of(DEFAULT_CODE_PAGE);
    return *selected;
}

// The page's own case map: ASCII letters, and for a single-byte page its letters whose capital
// it holds.
CaseMap derive_case_map(const PageTables& tables) {
    CaseMap m;
    for (int b = 0; b < 256; ++b)
        m.upper[static_cast<std::size_t>(b)] = b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 'a' + 'A') : static_cast<uint8_t>(b);
    if (tables.double_byte) {
        m.double_byte = true;
        for (int b = 0; b < 256; ++b) {
            m.lead[static_cast<std::size_t>(b)] = is_932_lead(b);
            m.trail[static_cast<std::size_t>(b)] = is_932_trail(b);
        }
        return m;
    }
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 == locale_t{}) utf8 = newlocale(LC_CTYPE_MASK, "C.utf8", locale_t{});
    if (utf8 == locale_t{}) return m;  // no Unicode case information: ASCII letters only
    std::array<int, 256> folded{};
    for (int b = 0; b < 256; ++b) folded[static_cast<std::size_t>(m.upper[static_cast<std::size_t>(b)])]++;
    for (int b = 128; b < 256; ++b) {
        const char32_t cp = tables.single[static_cast<std::size_t>(b - 128)];
        if (cp == 0) continue;
        const auto capital = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
        if (capital == cp) continue;
        uint16_t target = 0;
        if (capital < 128) {
            target = static_cast<uint16_t>(capital);
        } else {
            const auto it = tables.reverse.find(capital);
            if (it == tables.reverse.end() || it->second > 0xFF) continue;
            target = it->second;
        }
        if (folded[target] >= MOST_FOLDED_ONTO_ONE) continue;
        folded[static_cast<std::size_t>(b)]--;
        folded[target]++;
        m.upper[static_cast<std::size_t>(b)] = static_cast<uint8_t>(target);
    }
    freelocale(utf8);
    return m;
}

void append_escaped(std::string& out, uint8_t b) {
    constexpr char HEX[] = "0123456789ABCDEF";
    out += '%';
    out += HEX[b >> 4];
    out += HEX[b & 0xF];
}

ArchiveChar char_at(const PageTables& tables, std::string_view bytes, std::size_t at) {
    const auto b = static_cast<uint8_t>(bytes[at]);
    if (b < 0x80) return {true, b, 1};
    if (tables.double_byte && is_932_lead(b)) {
        if (at + 1 < bytes.size() && is_932_trail(static_cast<uint8_t>(bytes[at + 1]))) {
            const auto t = static_cast<uint8_t>(bytes[at + 1]);
            const char32_t cp = tables.pairs[static_cast<std::size_t>((b - 128) * 256 + t)];
            return {cp != 0, cp, 2};
        }
        return {false, 0, 1};  // a lone lead byte
    }
    const char32_t cp = tables.single[b - 128];
    return {cp != 0, cp, 1};
}

ConvertedText convert(const PageTables& tables, std::string_view bytes) {
    ConvertedText out{{}, true};
    out.text.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size();) {
        const ArchiveChar c = char_at(tables, bytes, i);
        if (c.defined) {
            append_utf8(out.text, c.cp);
        } else {
            for (std::size_t k = 0; k < c.length; ++k) append_escaped(out.text, static_cast<uint8_t>(bytes[i + k]));
            out.exact = false;
        }
        i += c.length;
    }
    return out;
}

}  // namespace

bool is_known_code_page(int page) {
    for (int known : KNOWN_CODE_PAGES)
        if (page == known) return true;
    return false;
}

std::optional<int> parse_code_page(std::string_view text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    int page = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        page = page * 10 + (c - '0');
    }
    if (!is_known_code_page(page)) return std::nullopt;
    return page;
}

bool select_code_page(int page) {
    selected = &tables_of(page);
    if (!selected->converted) {
        active_case_map = CaseMap{};
        return false;
    }
    active_case_map = page == DEFAULT_CODE_PAGE ? CaseMap{} : derive_case_map(*selected);
    return true;
}

int selected_code_page() { return selected_tables().page; }

ArchiveChar archive_char_at(std::string_view bytes, std::size_t at) { return char_at(selected_tables(), bytes, at); }

std::string archive_text_to_utf8(std::string_view bytes) { return convert(selected_tables(), bytes).text; }

ConvertedText convert_archive_text(std::string_view bytes, int page) {
    return convert(tables_of(is_known_code_page(page) ? page : DEFAULT_CODE_PAGE), bytes);
}

std::optional<std::string> utf8_to_archive_text(std::string_view utf8) {
    const PageTables& tables = selected_tables();
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const std::size_t n = utf8_char_at(utf8, i, cp);
        if (n == 0) return std::nullopt;
        i += n;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        const auto it = tables.reverse.find(cp);
        if (it == tables.reverse.end()) return std::nullopt;
        if (it->second > 0xFF) out += static_cast<char>(it->second >> 8);
        out += static_cast<char>(it->second & 0xFF);
    }
    return out;
}

void upper_case_typed(std::string& text) {
    const bool beyond_ascii = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
    if (!beyond_ascii || !is_valid_utf8(text)) {
        upper_case_string(text);
        return;
    }
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = utf8_char_at(text, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t utf8_char_at(std::string_view text, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<uint8_t>(text[i]);
    std::size_t n = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<uint8_t>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool locale_is_utf8(std::string_view name) {
    // "C.UTF-8", "en_US.utf8", "de_DE.UTF-8@euro": the codeset named anywhere, in either case.
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
}

}  // namespace oku::platform
