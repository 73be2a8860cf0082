/*
 * Checks the starting values of the settings, the pitch and spacing derived from them, and the
 * narrowing of doubles to single precision. Each derivation case fills a fresh settings object, so
 * no pitch carries over. Results are compared exactly, with no tolerance, so a change in rounding
 * shows.
 */
#include "job_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quendle {
namespace {

TEST(JobSettings, StartsWithTheDefaults) {
  JobSettings settings;
  EXPECT_EQ(settings.font, "Courier");
  EXPECT_EQ(settings.size, 10.0f);
  EXPECT_EQ(settings.pitch, 0.0f);
  EXPECT_EQ(settings.space, 0.0f);
  EXPECT_EQ(settings.offset, 0.0f);
  EXPECT_EQ(settings.even_offset, 0.0f);
  EXPECT_EQ(settings.topmargin, 14.175f);
  EXPECT_GT(static_cast<double>(settings.topmargin), 14.175) << "held a little above 14.175";
  EXPECT_EQ(settings.angle, 0.0f);
  EXPECT_EQ(settings.tab_width, 8);
  EXPECT_EQ(settings.width, 10000);
  EXPECT_EQ(settings.length, 10000);
}

TEST(DeriveSettings, DerivesPitchAndSpacing) {
  struct Case {
    float size, pitch, space;
    // A pitch of 0 becomes size + 2, so size 20 gives 22; any other pitch stays.
    float derived_pitch;
    double spacing;
  } cases[] = {
      {10.0f, 0.0f, 0.0f, 12.0f, 0.0},
      {20.0f, 0.0f, 0.0f, 22.0f, 0.0},
      {20.0f, -0.0f, 0.0f, 22.0f, 0.0},  // a negative zero counts as 0
      {20.0f, 14.0f, 0.0f, 14.0f, 0.0},
      {20.0f, 1e-30f, 0.0f, 1e-30f, 0.0},  // however small, not 0
      {20.0f, 0.0f, 0.5f, 22.0f, 10.0},
      {10.0f, 0.0f, 0.25f, 12.0f, 2.5},
      {-2.0f, 0.0f, 0.0f, 0.0f, -0.0},
      // the product of two single values, exact and not rounded back
      {0.1f, 0.0f, 0.1f, 2.1f, static_cast<double>(0.1f) * static_cast<double>(0.1f)},
  };
  for (const Case& c : cases) {
    JobSettings settings;
    settings.size = c.size;
    settings.pitch = c.pitch;
    settings.space = c.space;
    // Replaces the pitch in place and returns the spacing, size times space: 20 * 0.5 = 10.
    double spacing = derive_settings(settings);
    EXPECT_EQ(settings.pitch, c.derived_pitch) << c.size << " " << c.pitch;
    // Zeros of either sign compare equal, so the sign of -0.0 goes unchecked.
    EXPECT_EQ(spacing, c.spacing) << c.size << " " << c.space;
  }
}

TEST(ToSingle, RoundsToNearestAndSaturates) {
  constexpr float largest = std::numeric_limits<float>::max();
  EXPECT_EQ(to_single(56.7), 56.7f);
  // Beyond the single range the result is the largest finite value, not infinity.
  EXPECT_EQ(to_single(1e300), largest);
  EXPECT_EQ(to_single(-1e300), -largest);
  EXPECT_EQ(to_single(std::numeric_limits<double>::infinity()), largest);
  EXPECT_EQ(to_single(-std::numeric_limits<double>::infinity()), -largest);
  EXPECT_EQ(to_single(1e-300), 0.0f);
}

}  // namespace
}  // namespace quendle
