// What the C library's iconv makes of bytes of a code page, for tests that check the program's
// own conversion against it.
#pragma once

#include <iconv.h>

#include <string>

namespace okutest {

// The bytes, read in the named code page ("CP437"), as UTF-8; "<no iconv>" when the C library
// does not know the page, "<not converted>" when the bytes are not all its characters.
inline std::string iconv_to_utf8(const char* page, const std::string& bytes) {
    const iconv_t cd = iconv_open("UTF-8", page);
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv>";
    std::string in = bytes, out(bytes.size() * 4 + 4, '\0');
    char* in_p = in.data();
    char* out_p = out.data();
    std::size_t in_left = in.size(), out_left = out.size();
    const std::size_t r = iconv(cd, &in_p, &in_left, &out_p, &out_left);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) return "<not converted>";
    out.resize(out.size() - out_left);
    return out;
}

}  // namespace okutest
