// The envelope value beside the test writer's own computation of it, and its rules.
#include <gtest/gtest.h>

#include <random>

#include "format/envelope.hpp"
#include "writer/writer.hpp"

namespace {

TEST(EnvelopeValue, AgreesWithTheWritersOwnOnManyComments) {
    std::mt19937 rng(7);
    for (int i = 0; i < 500; ++i) {
        std::string comment(rng() % 300, '\0');
        for (char& c : comment) c = static_cast<char>(rng() % 256);
        if (i % 3 == 0) comment.insert(rng() % (comment.size() + 1), std::string(oku::ENVELOPE_MARKER));
        const auto modifier = static_cast<int8_t>(rng());
        const auto position = static_cast<int16_t>(i % 4 == 0 ? static_cast<int>(rng() % 400) - 50 : 0);
        EXPECT_EQ(oku::envelope_value(comment, modifier, position), okutest::envelope_value(comment, modifier, position));
    }
}

TEST(EnvelopeValue, Rules) {
    // No marker and no position: the modifier term alone.
    const uint32_t m = static_cast<uint32_t>(-3);
    EXPECT_EQ(oku::envelope_value("no marker here", -3, 0), (m * oku::ENVELOPE_FACTOR_1) * (m * oku::ENVELOPE_FACTOR_2));
    EXPECT_EQ(oku::envelope_value("", 0, 0), 0u);
    // The text after the last marker is signed.
    const std::string twice = "OKU archive created by A, OKU archive created by B";
    EXPECT_EQ(oku::envelope_value(twice, 0, 0), oku::envelope_value("xB", 0, 1));
    EXPECT_NE(oku::envelope_value(twice, 0, 0), oku::envelope_value("xA, OKU archive created by B", 0, 1));
    // A position at or beyond the end signs the empty text, never more.
    EXPECT_EQ(oku::envelope_value("short", 0, 5), oku::envelope_value("short", 0, 30000));
    EXPECT_NE(oku::envelope_value("short", 0, 5), 0u);
}

}  // namespace
