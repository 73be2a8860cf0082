/*
 * Checks the PostScript text written at the head of a job, byte for byte. The first tests cover
 * format_real, which turns each real into text with one decimal. The others run settings through
 * derive_settings and write_prologue into memory, then compare either the whole prologue or just
 * the setup lines that depend on the settings. Expected texts are written with plain line feeds
 * and passed through test::dos, because the output ends its lines with carriage return and line
 * feed.
 */
#include "prologue.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "job_settings.h"
#include "test_support.h"

namespace quendle {
namespace {

// The result is copied into a string while the local buffer given to format_real still exists, so
// it can outlive this call.
std::string formatted(double value) {
  RealText text;
  return std::string(format_real(value, text));
}

// The value is first rounded to 16 significant digits and then, half away from zero, to one
// decimal. For example 0.95 is stored as 0.94999999999999996, becomes 0.9500000000000000 at 16
// digits, and that tie goes up to 1.0. Rounding once from the stored value would give 0.9. Zero
// itself loses its minus sign, but a nonzero negative that rounds to zero keeps it.
TEST(FormatReal, RoundsHalfUpTwice) {
  struct Case {
    double value;
    std::string_view text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "0.0"},
      {1.0, "1.0"},
      {2.25, "2.3"},  // a tie goes away from zero, where printf goes to even
      {0.25, "0.3"},
      {-6.25, "-6.3"},
      {8.25, "8.3"},
      {0.04, "0.0"},
      {-0.04, "-0.0"},  // a negative value that rounds to zero keeps its sign
      {0.05, "0.1"},
      {-0.05, "-0.1"},
      {0.049, "0.0"},
      {0.15, "0.2"},  // 0.1499999999999999944… is 0.1500000000000000 at 16 digits
      {0.95, "1.0"},
      {9.95, "9.9"},  // 9.949999999999999289… stays below the tie at 16 digits
      {99.95, "100.0"},
      {9.96, "10.0"},
      {static_cast<double>(14.175f), "14.2"},
      {static_cast<double>(42.525f), "42.5"},
      {static_cast<double>(28.35f), "28.4"},
      {static_cast<double>(28.35f) + 4.0, "32.4"},
      {static_cast<double>(56.7f) + 4.0, "60.7"},
      {1234567890123456.5, "1234567890123457.0"},  // the 16th digit rounds first
      {1234567890123456.25, "1234567890123456.0"},
      {1.9999999999999998, "2.0"},            // 1.999999999999999|78: a carry to the first
      {1e24, "1000000000000000000000000.0"},  // 9.99999999999999983e23: past all sixteen
      {1152921504606846976.0, "1152921504606847000.0"},  // 2^60: zeros past 16 digits
      {1e20, "100000000000000000000.0"},
      {static_cast<double>(std::numeric_limits<float>::max()),
       "340282346638528900000000000000000000000.0"},
      {std::numeric_limits<double>::denorm_min(), "0.0"},
      {-std::numeric_limits<double>::denorm_min(), "-0.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatted(c.value), c.text) << std::hexfloat << c.value;
}

TEST(FormatReal, WritesTheLargestDoubleInFull) {
  std::string text = formatted(-std::numeric_limits<double>::max());
  // The largest double has 309 digits before the point: 16 significant ones, the last rounded up
  // from 5 to 6, and 293 zeros. With the sign and ".0" that makes 312 characters, which RealText
  // must have room for.
  EXPECT_EQ(text, "-1797693134862316" + std::string(293, '0') + ".0");
}

// The prologue for `settings`, derived as the driver derives it.
std::string prologue_for(JobSettings settings) {
  // Derivation has to come first, since write_prologue needs the spacing it returns. The settings
  // are taken by value, so the caller's copy stays as it was.
  double spacing = derive_settings(settings);
  test::MemoryOutput output;
  write_prologue(*output.stream, settings, spacing);
  return output.bytes();
}

// The setup lines, which follow the procedures.
std::string setup_of(JobSettings settings) {
  // The cut is found in the default prologue, not in the one at hand, whose font may not be
  // Courier. This works only while the procedures before the setup are the same bytes for every
  // job. The search runs on the converted text because each added carriage return shifts the
  // offset.
  return prologue_for(settings).substr(test::dos(test::DEFAULT_PROLOGUE).find("/Courier"));
}

TEST(WritePrologue, WritesTheDefaultJobHead) {
  std::string prologue = prologue_for(JobSettings{});
  EXPECT_EQ(prologue, test::dos(test::DEFAULT_PROLOGUE));
  // A fixed size guards the length independently of the expected text and of test::dos, which the
  // comparison above relies on.
  EXPECT_EQ(prologue.size(), 679u);
}

TEST(WritePrologue, CarriesEverySettingIntoTheSetup) {
  JobSettings settings;
  settings.font = "Times-Roman";
  settings.size = 12.0f;
  settings.pitch = 14.0f;
  settings.space = 0.25f;
  settings.offset = 28.35f;
  settings.even_offset = to_single(2 * 28.35);
  settings.topmargin = 42.525f;
  settings.angle = 90.0f;
  // Spacing is size times space, 12 × 0.25 = 3.0. Both offsets are written with 4 points added:
  // 28.35 + 4 gives 32.4 and 56.7 + 4 gives 60.7. The line pitch is negated, as PostScript's y
  // axis points up and lines run down the page.
  EXPECT_EQ(setup_of(settings), test::dos("/Times-Roman findfont 12.0 scalefont setfont\n"
                                          "/linepitch -14.0 def\n"
                                          "/spacing 3.0 def\n"
                                          "/coffset 32.4 def\n"
                                          "/noffset 60.7 def\n"
                                          "90.0 rotate\n"
                                          "clippath pathbbox\n"
                                          "/pgtop exch def\n"
                                          "pop /y exch def y translate\n"
                                          "/pgtop pgtop y sub 42.5 sub linepitch add def\n"
                                          "coffset 0 translate\n"
                                          "newpath 0 pgtop moveto\n"));
}

// The decision rests on the angle's value, not on its printed form: 0.04 still gets a line
// although it reads "0.0 rotate". Negative zero compares equal to zero and gets none.
TEST(WritePrologue, WritesTheRotateLineForEveryAngleButZero) {
  struct Case {
    float angle;
    std::string_view line;
  } cases[] = {
      {90.0f, "90.0 rotate\n"},
      {0.04f, "0.0 rotate\n"},
      {-0.04f, "-0.0 rotate\n"},
      {0.0f, ""},
      {-0.0f, ""},
  };
  for (const Case& c : cases) {
    JobSettings settings;
    settings.angle = c.angle;
    std::string setup = setup_of(settings);
    // Skips the 18 characters of the line searched for, including its carriage return and line
    // feed. What lies between there and "clippath" is the rotate line, or nothing.
    std::size_t rotate = setup.find("/noffset 4.0 def\r\n") + 18;
    EXPECT_EQ(setup.substr(rotate, setup.find("clippath") - rotate), test::dos(c.line)) << c.angle;
  }
}

// Products are rounded when written, so 9 × 0.25 = 2.25 appears as 2.3. A size of -5 times a space
// of 0 is negative zero, which must appear as 0.0 without a sign. A font name goes in unchanged,
// even with a blank in it.
TEST(WritePrologue, FormatsEachValueInItsLine) {
  struct Case {
    float size, pitch, space;
    std::string_view font;
    std::string_view expected;  // a line the setup must hold
  } cases[] = {
      {8.25f, 0.0f, 0.0f, "Courier", "/Courier findfont 8.3 scalefont setfont\n"},
      {10.0f, 6.25f, 0.0f, "Courier", "/linepitch -6.3 def\n"},
      {9.0f, 0.0f, 0.25f, "Courier", "/spacing 2.3 def\n"},
      {-5.0f, 0.0f, 0.0f, "Courier", "/spacing 0.0 def\n"},  // a negative zero
      {-2.0f, 0.0f, 0.0f, "Courier", "/linepitch 0.0 def\n"},
      {10.0f, 0.0f, 0.0f, "Times Roman", "/Times Roman findfont 10.0 scalefont setfont\n"},
  };
  for (const Case& c : cases) {
    JobSettings settings;
    settings.size = c.size;
    settings.pitch = c.pitch;
    settings.space = c.space;
    settings.font = c.font;
    // Each expected text ends with its line ending, so a number with further digits or trailing
    // text would not match.
    EXPECT_NE(setup_of(settings).find(test::dos(c.expected)), std::string::npos) << c.expected;
  }
}

}  // namespace
}  // namespace quendle
