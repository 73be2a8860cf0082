/*
 * Checks how a string of print options becomes the settings of a TextRequest, or a message that
 * refuses one of them. Each case goes through the CUPS parser and then read_text_options(), and is
 * judged by the returned message, empty when all is accepted, and by the fields filled in. Cases
 * share no state: each starts from a new request.
 */
#include "text_options.h"

#include <gtest/gtest.h>

namespace quendle::cups {
namespace {

// Reads the options as CUPS writes them in a filter's fifth argument.
std::string read(const char* text, TextRequest& request) {
  // The parser allocates the array and stores its address here; count and array go together to the
  // reader and to cupsFreeOptions().
  cups_option_t* options = nullptr;
  int count = cupsParseOptions(text, 0, &options);
  std::string problem = read_text_options(count, options, request);
  // The message is a std::string with its own bytes, so it outlives the options freed here.
  cupsFreeOptions(count, options);
  return problem;
}

TEST(TextOptions, ReadsTheTextOptions) {
  TextRequest request;
  // The parser turns a bare name starting with "no" into a false value, so nowrap arrives as
  // wrap=false. An option that sets no text field, such as media, must raise no message.
  EXPECT_EQ(read("cpi=12.5 lpi=8 page-left=0 page-right=36 page-top=72 page-bottom=18.5 "
                 "orientation-requested=4 nowrap media=A4",
                 request),
            "");
  EXPECT_EQ(request.chars_per_inch, 12.5);
  EXPECT_EQ(request.lines_per_inch, 8);
  EXPECT_EQ(request.margin_left, 0);
  EXPECT_EQ(request.margin_right, 36);
  EXPECT_EQ(request.margin_top, 72);
  EXPECT_EQ(request.margin_bottom, 18.5);
  EXPECT_EQ(request.angle, 90);
  EXPECT_FALSE(request.wrap);
}

TEST(TextOptions, DefaultsLeaveTheSettingsToThePage) {
  TextRequest request;
  EXPECT_EQ(read("job-uuid=urn:uuid:x number-up=2", request), "");
  // Zero means not given; it cannot be mistaken for a request, since cpi=0 is refused.
  EXPECT_EQ(request.chars_per_inch, 0);
  EXPECT_EQ(request.lines_per_inch, 0);
  EXPECT_FALSE(request.margin_left || request.margin_right || request.margin_top ||
               request.margin_bottom);
  EXPECT_EQ(request.angle, 0);
  EXPECT_TRUE(request.wrap);
}

TEST(TextOptions, TurnsThePageAsAsked) {
  // The angles do not rise with the IPP numbers: 5 gives 270 and 6 gives 180. A bare landscape
  // reaches the reader as landscape=true.
  struct Case {
    const char* options;
    int angle;
  } cases[] = {
      {"landscape", 90},
      {"landscape=true", 90},
      {"landscape=false", 0},
      {"orientation-requested=3", 0},
      {"orientation-requested=5", 270},
      {"orientation-requested=6", 180},
      {"landscape orientation-requested=3", 0},  // the IPP attribute wins
  };
  for (const Case& c : cases) {
    // Made anew, so that the 90 of one case cannot linger into landscape=false, which expects 0.
    TextRequest request;
    EXPECT_EQ(read(c.options, request), "") << c.options;
    EXPECT_EQ(request.angle, c.angle) << c.options;
  }
}

TEST(TextOptions, NamesTheValueThatCannotBeUsed) {
  // The message repeats the value as written, so 1e308 is not reformatted. Trailing letters, an
  // empty value and a fraction such as 4.5 are refused, not cut down to a usable number.
  struct Case {
    const char* options;
    const char* problem;
  } cases[] = {
      {"cpi=0", "cpi=0 cannot be used: give 1 to 100 characters per inch"},
      {"cpi=abc", "cpi=abc cannot be used: give 1 to 100 characters per inch"},
      {"cpi=10cpi", "cpi=10cpi cannot be used: give 1 to 100 characters per inch"},
      {"cpi=inf", "cpi=inf cannot be used: give 1 to 100 characters per inch"},
      {"cpi=3000", "cpi=3000 cannot be used: give 1 to 100 characters per inch"},
      {"cpi=1e308", "cpi=1e308 cannot be used: give 1 to 100 characters per inch"},
      {"lpi=-6", "lpi=-6 cannot be used: give 1 to 100 lines per inch"},
      {"lpi=10000", "lpi=10000 cannot be used: give 1 to 100 lines per inch"},
      {"lpi=1e300", "lpi=1e300 cannot be used: give 1 to 100 lines per inch"},
      {"lpi=0.01", "lpi=0.01 cannot be used: give 1 to 100 lines per inch"},
      {"page-left=-5", "page-left=-5 cannot be used: give points from the left edge, 0 or more"},
      {"page-top=", "page-top= cannot be used: give points from the top edge, 0 or more"},
      {"orientation-requested=4.5", "orientation-requested=4.5 cannot be used: give 3, 4, 5 or 6"},
      {"orientation-requested=7", "orientation-requested=7 cannot be used: give 3, 4, 5 or 6"},
      {"landscape=maybe", "landscape=maybe cannot be used: give true or false"},
      {"wrap=2", "wrap=2 cannot be used: give true or false"},
  };
  for (const Case& c : cases) {
    TextRequest request;
    EXPECT_EQ(read(c.options, request), c.problem) << c.options;
  }
}

}  // namespace
}  // namespace quendle::cups
