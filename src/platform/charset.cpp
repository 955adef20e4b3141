// The locale's codeset and the conversion to and from it (see charset.hpp).
#include "platform/charset.hpp"

#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <utility>

namespace oku::platform {
namespace {

const iconv_t NO_ICONV = reinterpret_cast<iconv_t>(-1);
// The characters iconv reads and writes: UTF-32 little-endian, put together byte by byte.
constexpr const char* CHARACTERS = "UTF-32LE";
constexpr char32_t DEL = 0x7F;

void put_character(std::string& out, char32_t cp) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((cp >> shift) & 0xFF);
}

char32_t character_at(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<char32_t>(u[0]) | static_cast<char32_t>(u[1]) << 8 | static_cast<char32_t>(u[2]) << 16 |
           static_cast<char32_t>(u[3]) << 24;
}

// What one byte of the codeset reads as: the character, 0 when the byte is none, or nothing
// (false) when it only begins a longer character.
bool read_single_byte(iconv_t from, unsigned char byte, char32_t& cp) {
    iconv(from, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(byte);
    char out[8] = {};
    char* in_p = &in;
    char* out_p = out;
    std::size_t in_left = 1, out_left = sizeof out;
    cp = 0;
    if (iconv(from, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) return errno != EINVAL;
    if (sizeof out - out_left == 4) cp = character_at(out);
    return true;
}

}  // namespace

std::string locale_codeset(std::string_view locale_name) {
    const std::string name(locale_name);
    // An empty name would make newlocale read the process's environment, not the run's.
    if (!name.empty()) {
        const locale_t installed = newlocale(LC_CTYPE_MASK, name.c_str(), locale_t{});
        if (installed != locale_t{}) {
            std::string codeset = nl_langinfo_l(CODESET, installed);
            freelocale(installed);
            if (!codeset.empty()) return codeset;
        }
    }
    // language[_territory][.codeset][@modifier]
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos) {
        const std::size_t at = name.find('@', dot);
        std::string codeset = name.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1);
        if (!codeset.empty()) return codeset;
    }
    return std::string(ASCII_CODESET);
}

Charset::Charset() { make_ascii(); }

Charset::Charset(const std::string& codeset) {
    make_ascii();
    if (codeset.empty()) return;  // iconv would take the process's locale
    from_ = iconv_open(CHARACTERS, codeset.c_str());
    if (from_ == NO_ICONV) return;
    std::array<char32_t, 256> read{};
    bool single = true;
    for (int b = 0; b < 256; ++b) {
        char32_t cp = 0;
        if (!read_single_byte(from_, static_cast<unsigned char>(b), cp)) single = false;
        // A byte beyond ASCII that reads as an ASCII character counts as none.
        read[static_cast<std::size_t>(b)] = b < 128 || cp >= 128 ? cp : 0;
    }
    for (char32_t b = 0; b < 128; ++b) {
        if (read[b] != b) {
            close();
            return;
        }
    }
    if (!single) {
        to_ = iconv_open(codeset.c_str(), CHARACTERS);
        if (to_ == NO_ICONV) {
            close();
            return;
        }
        single_byte_ = false;
        return;
    }
    bytes_ = read;
    for (int b = 255; b >= 128; --b)  // the lowest byte of a character read from two wins
        if (const char32_t cp = bytes_[static_cast<std::size_t>(b)]; cp != 0)
            encoded_[cp] = std::string(1, static_cast<char>(b));
    iconv_close(from_);
    from_ = NO_ICONV;
}

Charset::~Charset() { close(); }

Charset::Charset(Charset&& other) noexcept
    : single_byte_(other.single_byte_), bytes_(other.bytes_), encoded_(std::move(other.encoded_)),
      to_(std::exchange(other.to_, NO_ICONV)), from_(std::exchange(other.from_, NO_ICONV)) {
    other.make_ascii();
}

Charset& Charset::operator=(Charset&& other) noexcept {
    if (this != &other) {
        close();
        single_byte_ = other.single_byte_;
        bytes_ = other.bytes_;
        encoded_ = std::move(other.encoded_);
        to_ = std::exchange(other.to_, NO_ICONV);
        from_ = std::exchange(other.from_, NO_ICONV);
        other.make_ascii();
    }
    return *this;
}

void Charset::make_ascii() {
    single_byte_ = true;
    bytes_.fill(0);
    for (char32_t b = 0; b < 128; ++b) bytes_[b] = b;
    encoded_.clear();
}

void Charset::close() {
    if (to_ != NO_ICONV) iconv_close(to_);
    if (from_ != NO_ICONV) iconv_close(from_);
    to_ = from_ = NO_ICONV;
    make_ascii();
}

bool Charset::append(std::string& out, char32_t cp) {
    if (cp < 128) {
        out += static_cast<char>(cp);
        return true;
    }
    auto it = encoded_.find(cp);
    if (it == encoded_.end()) {
        if (single_byte_) return false;  // the table holds every character it has
        it = encoded_.emplace(cp, convert_to(cp)).first;
    }
    out += it->second;
    return !it->second.empty();
}

std::string Charset::convert_to(char32_t cp) {
    std::string in;
    put_character(in, cp);
    char out[32];
    char* in_p = in.data();
    char* out_p = out;
    std::size_t in_left = in.size(), out_left = sizeof out;
    iconv(to_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(to_, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1) || in_left != 0) return "";
    // A stateful codeset ends in its initial state again, so that nothing after is read in another.
    if (iconv(to_, nullptr, nullptr, &out_p, &out_left) == static_cast<std::size_t>(-1)) return "";
    std::string bytes(out, sizeof out - out_left);
    for (char c : bytes)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) == DEL) return "";
    return bytes;
}

std::u32string Charset::decode(std::string_view text) {
    std::u32string chars;
    chars.reserve(text.size());
    if (single_byte_) {
        for (char c : text) chars += bytes_[static_cast<unsigned char>(c)];
        return chars;
    }
    std::string in(text);
    std::string out(4 * text.size() + 4, '\0');  // a byte reads as one character at most
    char* in_p = in.data();
    std::size_t in_left = in.size();
    iconv(from_, nullptr, nullptr, nullptr, nullptr);
    while (in_left > 0) {
        char* out_p = out.data();
        std::size_t out_left = out.size();
        const std::size_t r = iconv(from_, &in_p, &in_left, &out_p, &out_left);
        const int error = errno;
        for (const char* p = out.data(); p + 4 <= out_p; p += 4) chars += character_at(p);
        if (r != static_cast<std::size_t>(-1)) break;
        if (error == E2BIG) continue;
        if (error != EILSEQ && error != EINVAL) {
            chars.append(in_left, U'\0');
            break;
        }
        // A byte that begins no character of the codeset, or a character cut short at the end.
        chars += U'\0';
        ++in_p;
        --in_left;
        iconv(from_, nullptr, nullptr, nullptr, nullptr);
    }
    return chars;
}

}  // namespace oku::platform
