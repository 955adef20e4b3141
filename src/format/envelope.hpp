// The authenticity envelope of a secured archive (OKU-SECURITY): values in the archive header
// that tie the archive comment, every member header and the archive's length together.
//
// The archive header of a secured archive (FLAG_SECURED) carries:
//   password_modifier  signed byte: the modifier m of the envelope value
//   file_access_mode   signed 16 bits: where the signed text starts in the comment when above 0;
//                      otherwise the text after the last marker "OKU archive created by "
//   original_size      the envelope value of the comment, m and the position
//   file_crc           the XOR over all member headers of header_crc XOR file_crc
//   compressed_size    the archive length: first byte of the archive header to the last of the
//                      end marker
// This file computes the first of these checks; the reader gathers the member headers' XOR and
// the length and tests the rest after the end marker.
#pragma once

#include <cstdint>
#include <string_view>

namespace oku {

// The marker in front of the signed text ("OKU archive created by " and the creator's name).
constexpr std::string_view ENVELOPE_MARKER = "OKU archive created by ";

// The constants of the envelope value. Archives secured by a program that uses other values are
// not recognised; these are ours, and our test writer seals archives with the same ones.
//   ENVELOPE_MIX      mixed into the comment's CRC: "OKU!" in ASCII, so that a comment whose
//                     CRC happens to be 0 still gives a value that depends on the archive
//   ENVELOPE_DEFAULT  the text part when the mixed CRC is 0 (which must not be 0): "SEAL"
//   ENVELOPE_FACTOR_1, ENVELOPE_FACTOR_2  the odd multipliers of the modifier (the golden-ratio
//                     constant and a well-mixing hash prime), so that every modifier spreads
//                     over all 32 bits
constexpr uint32_t ENVELOPE_MIX = 0x4F4B5521u;
constexpr uint32_t ENVELOPE_DEFAULT = 0x5345414Cu;
constexpr uint32_t ENVELOPE_FACTOR_1 = 0x9E3779B1u;
constexpr uint32_t ENVELOPE_FACTOR_2 = 0x85EBCA77u;

// The envelope value of a raw (unconverted) archive comment with the modifier and the signed-text
// position. A position at or beyond the comment's end signs an empty text; the comment is never
// read beyond its end.
uint32_t envelope_value(std::string_view raw_comment, int8_t modifier, int16_t position);

}  // namespace oku
