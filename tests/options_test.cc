/*
 * Pins down how command-line text becomes JobSettings, from single numbers up to whole argument
 * lists. The first tests feed read_number and to_integer directly, covering malformed, huge and
 * out-of-range input. The table test then passes complete argument vectors to parse_options and
 * compares the result with a default JobSettings that the case itself has edited, so an option
 * that disturbs an unrelated field fails too. Reals are compared exactly, because the arithmetic
 * is meant to give the same bits everywhere.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "near_midpoint_options.h"

namespace quendle {
namespace {

// Reading stops at the first character that cannot continue the number, and what was read so far
// is the value. There is no exponent or hexadecimal form, so "1e2" gives 1 and "0x10" gives 0.
// Blanks and tabs before the number are skipped but a line feed is not, and a sign must touch its
// number: "- 7" gives 0.
TEST(ReadNumber, ReadsTheNumberAtTheStart) {
  struct Case {
    std::string_view text;
    double value;
  } cases[] = {
      {"12", 12.0}, {"-2.5", -2.5}, {"+2.5", 2.5}, {".5", 0.5},       {"5.", 5.0},
      {"1e2", 1.0}, {"1.2.3", 1.2}, {"--2", 0.0},  {"+-2", 0.0},      {"-", 0.0},
      {".", 0.0},   {"", 0.0},      {"abc", 0.0},  {"80cols", 80.0},  {" \t 7", 7.0},
      {"- 7", 0.0}, {"\n7", 0.0},   {"0x10", 0.0}, {"\xd9\xa3", 0.0}, {"007.50", 7.5},
      {"-0", -0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_number(c.text), c.value) << testing::PrintToString(c.text);
  }
  // The table cannot check this, since -0.0 == 0.0 holds and EXPECT_EQ would accept either sign.
  EXPECT_TRUE(std::signbit(read_number("-0")));
  // The text ends where its view does, though digits follow in memory.
  EXPECT_EQ(read_number(std::string_view("12345", 2)), 12.0);
}

TEST(ReadNumber, WeightsEachFractionDigitByARunningScale) {
  // Not the nearest double to 0.3: 0 + 3 × (1 / 10) in double arithmetic.
  double scale = 1.0 / 10.0;
  // In doubles this product is 0.30000000000000004, so a correctly rounding parser such as strtod
  // would fail here.
  EXPECT_EQ(read_number("0.3"), 3 * scale);
  double value = 1.0;
  scale = 1.0;
  // Repeats the expected arithmetic digit by digit: the first pass makes scale 0.1 and adds 2 ×
  // 0.1 to 1. The division comes before the addition and each result is rounded, so another order
  // of operations could change the last bits.
  for (char digit : std::string_view("2345678901234567")) {
    scale = scale / 10.0;
    value = value + (digit - '0') * scale;
  }
  EXPECT_EQ(read_number("1.2345678901234567"), value);
}

// Five thousand nines pass the largest double, about 1.8e308, and become infinity with the sign
// kept. In the last case the scale has shrunk to zero long before the final 1 is reached, so that
// digit adds nothing.
TEST(ReadNumber, NeverFaultsOnHugeTexts) {
  EXPECT_EQ(read_number(std::string(5000, '9')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(read_number("-" + std::string(5000, '9')), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(read_number("1." + std::string(5000, '0') + "1"), 1.0);
}

// The rows sit on both sides of each limit: 32767.9 still truncates into range, while 32768.0 has
// to be clamped. Converting an out-of-range double or a NaN straight to an integer is undefined in
// C++, so those values must be dealt with before any cast.
TEST(ToInteger, TruncatesTowardZeroAndSaturates) {
  struct Case {
    double value;
    std::int16_t integer;
  } cases[] = {
      {3.9, 3},
      {-3.9, -3},
      {0.9, 0},
      {-0.9, 0},
      {32767.9, 32767},
      {32768.0, 32767},
      {1e300, 32767},
      {-32768.9, -32768},
      {-32769.0, -32768},
      {-1e300, -32768},
      {std::numeric_limits<double>::infinity(), 32767},
      {-std::numeric_limits<double>::infinity(), -32768},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(to_integer(c.value), c.integer) << c.value;
}

// Every field, with the reals exact, so that one comparison checks them all.
std::string describe(const JobSettings& s) {
  std::ostringstream text;
  // Hexfloat writes the exact binary value, so neighbouring floats give different texts. It also
  // tells -0.0 from 0.0, which a float comparison would not.
  text << std::hexfloat << "font=" << s.font << " size=" << s.size << " pitch=" << s.pitch
       << " space=" << s.space << " offset=" << s.offset << " even_offset=" << s.even_offset
       << " topmargin=" << s.topmargin << " angle=" << s.angle << " tab_width=" << s.tab_width
       << " width=" << s.width << " length=" << s.length;
  return text.str();
}

// A bare letter stores that option's default, and a value counts only when attached: in "-s",
// "12", "a.txt" the 12 is already the first name. Parsing stops at the first argument that is not
// an option, even an empty one, so a later "-s12" changes nothing.
TEST(ParseOptions, StoresEachOptionOfTheTable) {
  struct Case {
    std::vector<std::string> args;
    // Edits a default JobSettings into the expected one; fields it leaves alone must keep their
    // defaults.
    std::function<void(JobSettings&)> expect;
    // Index in args of the first argument that is not an option, equal to the number of arguments
    // when all are options.
    std::size_t first_name;
  } cases[] = {
      {{}, [](JobSettings&) {}, 0},
      {{"-r"}, [](JobSettings& s) { s.angle = 90.0f; }, 1},
      {{"-r0.04"}, [](JobSettings& s) { s.angle = 0.04f; }, 1},
      {{"-f"}, [](JobSettings& s) { s.font = "Times-Roman"; }, 1},
      {{"-fCourier-Bold"}, [](JobSettings& s) { s.font = "Courier-Bold"; }, 1},
      {{"-fTimes Roman"}, [](JobSettings& s) { s.font = "Times Roman"; }, 1},
      {{"-s"}, [](JobSettings& s) { s.size = 12.0f; }, 1},
      {{"-s20"}, [](JobSettings& s) { s.size = 20.0f; }, 1},
      {{"-sabc"}, [](JobSettings& s) { s.size = 0.0f; }, 1},
      {{"-s-2.5"}, [](JobSettings& s) { s.size = -2.5f; }, 1},
      {{"-s12w80"}, [](JobSettings& s) { s.size = 12.0f; }, 1},
      {{"-h"}, [](JobSettings& s) { s.space = 0.25f; }, 1},
      {{"-h0.5"}, [](JobSettings& s) { s.space = 0.5f; }, 1},
      {{"-p"}, [](JobSettings& s) { s.pitch = 0.0f; }, 1},
      {{"-p14"}, [](JobSettings& s) { s.pitch = 14.0f; }, 1},
      {{"-o"}, [](JobSettings& s) { s.offset = s.even_offset = 28.35f; }, 1},
      {{"-o2"},
       [](JobSettings& s) { s.offset = s.even_offset = static_cast<float>(2 * 28.35); },
       1},
      {{"-oE1"}, [](JobSettings& s) { s.offset = s.even_offset = 0.0f; }, 1},
      {{"-oe"}, [](JobSettings& s) { s.even_offset = 28.35f; }, 1},
      {{"-o2", "-oe1"},
       [](JobSettings& s) {
         // A plain -o sets both offsets and -oe only the even one, so order matters: here -oe1
         // overrides half of -o2, while in the next case the later -o2 overwrites both. The
         // product is formed in double and rounded to float once, as an exact match requires.
         s.offset = static_cast<float>(2 * 28.35);
         s.even_offset = 28.35f;
       },
       2},
      {{"-oe1", "-o2"},
       [](JobSettings& s) { s.offset = s.even_offset = static_cast<float>(2 * 28.35); },
       2},
      {{"-m"}, [](JobSettings& s) { s.topmargin = 42.525f; }, 1},
      {{"-m1"}, [](JobSettings& s) { s.topmargin = 28.35f; }, 1},
      {{"-m1.5"}, [](JobSettings& s) { s.topmargin = static_cast<float>(1.5 * 28.35); }, 1},
      {{"-t"}, [](JobSettings& s) { s.tab_width = 4; }, 1},
      {{"-t3.9"}, [](JobSettings& s) { s.tab_width = 3; }, 1},
      {{"-t-3.9"}, [](JobSettings& s) { s.tab_width = -3; }, 1},
      {{"-w"}, [](JobSettings& s) { s.width = 72; }, 1},
      {{"-w80cols"}, [](JobSettings& s) { s.width = 80; }, 1},
      {{"-w99999"}, [](JobSettings& s) { s.width = 32767; }, 1},
      {{"-l"}, [](JobSettings& s) { s.length = 60; }, 1},
      {{"-l-99999"}, [](JobSettings& s) { s.length = -32768; }, 1},
      {{"-s" + std::string(5000, '9')},
       [](JobSettings& s) { s.size = std::numeric_limits<float>::max(); },
       1},
      {{"-s10", "-s11"}, [](JobSettings& s) { s.size = 11.0f; }, 2},
      {{"-s", "12", "a.txt"}, [](JobSettings& s) { s.size = 12.0f; }, 1},
      {{"a.txt", "-s12"}, [](JobSettings&) {}, 0},
      {{"", "-s12"}, [](JobSettings&) {}, 0},
  };
  for (const Case& c : cases) {
    // The argument vector holds mutable char pointers, so the case's strings are copied first. The
    // pointers refer into texts, which must neither grow nor go away before parse_options returns.
    std::vector<std::string> texts = c.args;
    std::vector<char*> args;
    for (std::string& text : texts) args.push_back(text.data());
    JobSettings settings;
    JobSettings expected;
    c.expect(expected);
    int error_count = 0;
    std::size_t first_name = parse_options(args, settings, error_count);
    std::string label = testing::PrintToString(c.args);
    EXPECT_EQ(describe(settings), describe(expected)) << label;
    EXPECT_EQ(first_name, c.first_name) << label;
    EXPECT_EQ(error_count, 0) << label;
  }
}

// Each step rounds to double, so a value next to a single-precision
// midpoint, or just below an integer, gives the same setting on every host.
TEST(ParseOptions, RoundsEveryStepToDoubleNextToARoundingBoundary) {
  for (const test::NearMidpoint& c : test::NEAR_MIDPOINT_OPTIONS) {
    double setting = test::setting_of(c.option);
    // Exact equality is intended, as a difference of one bit is what these cases look for;
    // hexfloat makes such a difference visible in the message.
    EXPECT_EQ(setting, c.setting) << c.option << " gives " << std::hexfloat << setting << ", not "
                                  << c.setting;
  }
}

}  // namespace
}  // namespace quendle
