#include "converter.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace quendle {
namespace {

std::string body_of(std::string_view input, const JobSettings& settings) {
  test::MemoryInput in(input);
  test::MemoryOutput out;
  convert_file(*in.stream, settings, *out.stream);
  return out.bytes();
}

JobSettings layout(std::int16_t tab_width, std::int16_t width, std::int16_t length) {
  JobSettings settings;
  settings.tab_width = tab_width;
  settings.width = width;
  settings.length = length;
  return settings;
}

TEST(ConvertFile, WorkedExample) {
  std::string input = "a\tb\nABCDEFGHIJKL\nxy\r__\n\f(c)\x7f\xe9\n";
  EXPECT_EQ(body_of(input, layout(8, 10, 3)),
            test::dos("(a       b) n\n"
                      "(ABCDEFGHIJ) n\n"
                      "(KL) n\n"
                      "p\n"
                      "(xy) r\n"
                      "(__) n\n"
                      "() n p\n"
                      "(\\(c\\)\\177?) n\n"
                      "() n p\n\f"));
}

TEST(ConvertFile, LaysOutLinesPagesAndTabs) {
  struct Case {
    std::string_view input;
    std::int16_t tab_width, width, length;
    std::string_view body;
  } cases[] = {
      {"", 8, 10000, 10000, "() n p\n\f"},
      {"a\n", 8, 10000, 10000, "(a) n\n() n p\n\f"},
      {"a\nb\n", 8, 10000, 2, "(a) n\n(b) n\np\n() n p\n\f"},
      {"abc\n", 8, 3, 10000, "(abc) n\n() n p\n\f"},
      {"abcd\n", 8, 3, 10000, "(abc) n\n(d) n\n() n p\n\f"},
      {"abc\tdef", 8, 3, 10000, "(abc     ) n\n(def) n p\n\f"},
      {"x\n", 8, 0, 10000, "() n\n(x) n\n() n p\n\f"},
      {"x\n", 8, -32768, 10000, "() n\n(x) n\n() n p\n\f"},
      {"a\nb", 8, 10000, 1, "(a) n\np\n(b) n p\n\f"},
      {"a\nb", 8, 10000, 0, "(a) n\np\n(b) n p\n\f"},
      {"a\nb", 8, 10000, -32768, "(a) n\np\n(b) n p\n\f"},
      {"abcde", 8, 2, 2, "(ab) n\n(cd) n\np\n(e) n p\n\f"},
      {"a\fb\nc\nd", 8, 10000, 2, "(a) n p\n(b) n\n(c) n\np\n(d) n p\n\f"},
      {"xy\r__\n", 8, 10000, 10000, "(xy) r\n(__) n\n() n p\n\f"},
      {"a\rb\n", 8, 10000, 1, "(a) r\n(b) n\np\n() n p\n\f"},
      {"a\r", 8, 10000, 10000, "(a) r\n() n p\n\f"},
      {"a\r\nb", 8, 10000, 10000, "(a) n\n(b) n p\n\f"},
      {"a\x1a" "b\n", 8, 10000, 10000, "(a) n p\n\f"},
      {"abcdefghij\f", 8, 10, 10000, "(abcdefghij) n p\n() n p\n\f"},
      {"\tx", 8, 10000, 10000, "(        x) n p\n\f"},  // on a stop: a whole interval
      {"abcdefg\tx", 8, 10000, 10000, "(abcdefg x) n p\n\f"},
      {"ab\t\tx", 3, 10000, 10000, "(ab    x) n p\n\f"},
      {"a\tb", 1, 10000, 10000, "(a b) n p\n\f"},
      {"a\tb", 0, 10000, 10000, "(a b) n p\n\f"},  // below 1, as with 1
      {"a\tb", -5, 10000, 10000, "(a b) n p\n\f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(body_of(c.input, layout(c.tab_width, c.width, c.length)), test::dos(c.body))
        << testing::PrintToString(c.input) << " -t" << c.tab_width << " -w" << c.width
        << " -l" << c.length;
  }
}

TEST(ConvertFile, CountsPastTheSixteenBitLimits) {
  // Three tabs of 32767 take the column past 32767 without a wrap; the next
  // printable byte still finds the line full.
  std::string spaces(3 * 32767, ' ');
  EXPECT_EQ(body_of("\t\t\tx", layout(32767, 32767, 10000)),
            test::dos("(" + spaces + ") n\n(x) n p\n\f"));

  // The page still breaks after line 32767.
  std::string lines;
  for (int i = 1; i < 32767; ++i) lines += "() n\n";
  EXPECT_EQ(body_of(std::string(32767, '\n'), layout(8, 10000, 32767)),
            test::dos(lines + "() n\np\n() n p\n\f"));
}

TEST(ConvertFile, ReplacesBytesThatCannotStand) {
  std::string input("\x00\x1b\x80\xff\x01\x1f%~ ", 9);
  EXPECT_EQ(body_of(input, JobSettings{}), test::dos("(??????%~ ) n p\n\f"));
  EXPECT_EQ(body_of(input, layout(8, 3, 10000)), test::dos("(???" ") n\n(???" ") n\n(%~ ) n p\n\f"));
}

TEST(PutTextChar, EscapesWhatAStringCannotHoldPlain) {
  struct Case {
    unsigned char c;
    std::string_view written;
  } cases[] = {
      {'a', "a"},      {' ', " "},     {'~', "~"},       {'%', "%"},       {'(', "\\("},
      {')', "\\)"},    {'\\', "\\\\"}, {127, "\\177"},   {0, "\\000"},     {31, "\\037"},
      {128, "\\200"},  {255, "\\377"},
  };
  for (const Case& c : cases) {
    test::MemoryOutput out;
    put_text_char(*out.stream, c.c);
    EXPECT_EQ(out.bytes(), c.written) << int{c.c};
  }
}

}  // namespace
}  // namespace quendle
