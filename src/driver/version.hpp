// The program's name, version and release date, shown in the banner line.
#pragma once

namespace oku {

constexpr const char* PROGRAM_NAME = "OKU";
constexpr const char* PROGRAM_VERSION = "1.00";
// The date of this release; fixed in the source so that every build prints the same banner.
constexpr const char* RELEASE_DATE = "2026-12-12";

}  // namespace oku
