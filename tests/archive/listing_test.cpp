// The listing's number and date formats, and the names of volumes.
#include <gtest/gtest.h>

#include "archive/listing.hpp"
#include "archive/process.hpp"

namespace {

TEST(Ratio, PerMille) {
    struct Case {
        int64_t compressed, original;
        unsigned ratio;
    } cases[] = {
        {0, 0, 0},         {5, 0, 0},       {512, 1000, 512},  {1003, 1000, 1003},  // a member that grew
        {1, 3, 333},       {2, 3, 667},     {5, 3, 1667},      {0, 1000, 0},
        {300000000, 600000000, 500},        // large sizes: the original is divided, not the packed size multiplied
        {2147483647, 2147483647, 1000},     {1075, 2537, 424},
        {4000000000LL, 8000000000LL, 500},  // totals beyond 32 bits
    };
    for (const Case& c : cases) EXPECT_EQ(oku::ratio_per_mille(c.compressed, c.original), c.ratio) << c.compressed << "/" << c.original;
}

TEST(DateTime, Format) {
    EXPECT_EQ(oku::format_date_time(0x1EC16000), "1995-06-01 12:00:00");
    EXPECT_EQ(oku::format_date_time(0), "1980-00-00 00:00:00");
    EXPECT_EQ(oku::format_date_time(0xFFFFFFFF), "2107-15-31 31:63:62");  // damaged fields are shown as stored
}

TEST(Volumes, NamesKeepTheirDigits) {
    EXPECT_EQ(oku::volume_name("ARC.OKU", 1), "ARC.O01");
    EXPECT_EQ(oku::volume_name("ARC.O01", 2), "ARC.O02");
    EXPECT_EQ(oku::volume_name("ARC.O99", 0), "ARC.O00");
    EXPECT_EQ(oku::volume_name("ARC.001", 2), "ARC.002");
    EXPECT_EQ(oku::volume_name("ARC.999", 0), "ARC.000");
    EXPECT_EQ(oku::volume_name("DIR\\ARC.OKU", 12), "DIR\\ARC.O12");
    // Names shorter than their digits are replaced whole, never read outside.
    EXPECT_EQ(oku::volume_name("A", 1), "01");
    EXPECT_EQ(oku::volume_name("", 3), "03");
    EXPECT_EQ(oku::volume_name("12", 5), "05");
}

}  // namespace
