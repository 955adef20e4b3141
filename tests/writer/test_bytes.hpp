// Little-endian field readers for the writer's own tests: they read what was written at a fixed
// offset without going through any of the writer's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace okutest {

inline std::uint8_t byte_at(const std::string& b, std::size_t at) {
    return static_cast<std::uint8_t>(b.at(at));
}
inline std::uint16_t word_at(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(byte_at(b, at) | byte_at(b, at + 1) << 8);
}
inline std::uint32_t long_at(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(word_at(b, at)) | static_cast<std::uint32_t>(word_at(b, at + 2)) << 16;
}

}  // namespace okutest
