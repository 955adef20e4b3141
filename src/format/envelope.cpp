// The envelope value.
#include "format/envelope.hpp"

#include "format/crc32.hpp"

namespace oku {

uint32_t envelope_value(std::string_view comment, int8_t modifier, int16_t position) {
    uint32_t text_part = 0;
    std::size_t start = 0;
    bool signed_text = true;
    // A position above 0 is used as given; otherwise the text follows the last marker, and without
    // a marker the text part stays 0.
    if (position > 0) {
        start = static_cast<std::size_t>(position);
    } else {
        const std::size_t marker = comment.rfind(ENVELOPE_MARKER);
        signed_text = marker != std::string_view::npos;
        if (signed_text) start = marker + ENVELOPE_MARKER.size();
    }
    if (signed_text) {
        Crc32 acc;
        crc_preset(acc);
        if (start < comment.size()) crc_string(acc, comment.substr(start));
        // The register is mixed without its final XOR; a start at or past the end hashes nothing
        // and gives CRC_PRESET ^ ENVELOPE_MIX.
        text_part = acc.value ^ ENVELOPE_MIX;
        if (text_part == 0) text_part = ENVELOPE_DEFAULT;
    }
    // Sign-extended, so -1 becomes 0xFFFFFFFF; a modifier of 0 adds nothing.
    const uint32_t m = static_cast<uint32_t>(static_cast<int32_t>(modifier));
    const uint32_t modifier_term = (m * ENVELOPE_FACTOR_1) * (m * ENVELOPE_FACTOR_2);
    return text_part ^ modifier_term;
}

}  // namespace oku
