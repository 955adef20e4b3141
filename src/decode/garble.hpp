// Garble decryption: each byte of a garbled member's stream is XORed with the key byte
// (password_modifier + password[cursor]) mod 256, the cursor running on over every byte of the
// member and going back to the first character after the last.
//
// Assumes: the password outlives the state. A password ends at its first NUL, as a C string
// would; an empty one acts as a single NUL character, so the key is the modifier alone.
// Guarantees: the key stream depends only on the password, the modifier and the byte's offset
// in the member's stream; inactive states leave bytes unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace oku {

struct GarbleState {
    bool active = false;
    uint8_t modifier = 0;
    std::string_view password;  // never empty while active
    std::size_t cursor = 0;
};

inline GarbleState make_garble(bool garbled, uint8_t modifier, std::string_view password) {
    GarbleState g;
    g.active = garbled;
    g.modifier = modifier;
    const std::size_t nul = password.find('\0');
    if (nul != std::string_view::npos) password = password.substr(0, nul);
    static constexpr char ONE_NUL[1] = {'\0'};
    g.password = password.empty() ? std::string_view(ONE_NUL, 1) : password;
    return g;
}

// Applies the garble step to n bytes in place, in order, advancing the cursor.
inline void garble_decrypt(GarbleState& g, uint8_t* bytes, std::size_t n) {
    if (!g.active) return;
    const auto* key = reinterpret_cast<const uint8_t*>(g.password.data());
    const std::size_t length = g.password.size();
    std::size_t cursor = g.cursor;
    const uint8_t modifier = g.modifier;
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] ^= static_cast<uint8_t>(modifier + key[cursor]);
        if (++cursor == length) cursor = 0;
    }
    g.cursor = cursor;
}

}  // namespace oku
