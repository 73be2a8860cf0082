#include "page_layout.h"

#include <gtest/gtest.h>

namespace quendle::cups {
namespace {

// US Letter printable inside 12 points, as the generic PostScript PPD has it.
constexpr Sheet LETTER = {612, 792, 12, 12, 600, 780};

TEST(LayOut, FitsTheTextToThePrintableArea) {
  struct Case {
    const char* what;
    void (*ask)(TextRequest&);
    float size, pitch, offset, topmargin;
    int width, length;
  } cases[] = {
      // 584 points from 4 past the left edge to the right one: 97 columns
      // of 6; 765.8 points under the top margin: 63 lines, less the one
      // at the foot.
      {"quendle's own settings", [](TextRequest&) {}, 10, 12, 0, 14.175f, 97, 61},
      // Six lines an inch whatever the size, as CUPS prints text.
      {"cpi=20", [](TextRequest& r) { r.chars_per_inch = 20; }, 6, 12, 0, 14.175f, 162, 61},
      {"cpi=10", [](TextRequest& r) { r.chars_per_inch = 10; }, 12, 12, 0, 14.175f, 81, 61},
      {"cpi=10 lpi=8", [](TextRequest& r) { r.chars_per_inch = 10, r.lines_per_inch = 8; }, 12, 9,
       0, 14.175f, 81, 82},
      {"page-left=72", [](TextRequest& r) { r.margin_left = 72; }, 10, 12, 56, 14.175f, 88, 61},
      {"page-left inside the unprintable margin", [](TextRequest& r) { r.margin_left = 5; }, 10, 12,
       -4, 14.175f, 98, 61},
      {"page-right=72", [](TextRequest& r) { r.margin_right = 72; }, 10, 12, 0, 14.175f, 87, 61},
      {"page-top=72", [](TextRequest& r) { r.margin_top = 72; }, 10, 12, 0, 60, 97, 58},
      {"page-bottom=100", [](TextRequest& r) { r.margin_bottom = 100; }, 10, 12, 0, 14.175f, 97,
       54},
      {"wrap=false", [](TextRequest& r) { r.wrap = false; }, 10, 12, 0, 14.175f, 10000, 61},
  };
  for (const Case& c : cases) {
    TextRequest request;
    c.ask(request);
    JobSettings settings;
    EXPECT_EQ(lay_out(LETTER, request, settings), "") << c.what;
    EXPECT_EQ(settings.size, c.size) << c.what;
    EXPECT_EQ(settings.pitch, c.pitch) << c.what;
    EXPECT_EQ(settings.offset, c.offset) << c.what;
    EXPECT_EQ(settings.even_offset, c.offset) << c.what;
    EXPECT_EQ(settings.topmargin, c.topmargin) << c.what;
    EXPECT_EQ(settings.width, c.width) << c.what;
    EXPECT_EQ(settings.length, c.length) << c.what;
    EXPECT_EQ(settings.angle, 0.0f) << c.what << ": pdftopdf turns the page, never the job";
  }
}

TEST(LayOut, SaysWhenNothingFits) {
  JobSettings settings, other_settings;
  TextRequest narrow, sparse;
  narrow.margin_left = 600;
  sparse.lines_per_inch = 0.05;
  EXPECT_EQ(lay_out(LETTER, narrow, settings),
            "not one column fits on the page with these margins and cpi");
  EXPECT_EQ(lay_out(LETTER, sparse, other_settings),
            "not one line fits on the page with these margins and lpi");
}

TEST(PageAsRead, TurnsTheSheetAndItsMargins) {
  // Margins of 10, 20, 12 and 22 points at the left, foot, right and head.
  constexpr Sheet sheet = {612, 792, 10, 20, 600, 770};
  struct Case {
    int angle;
    Sheet page;
  } cases[] = {
      {0, sheet},
      // Landscape: the page's left is the sheet's foot, its top the
      // sheet's left edge.
      {90, {792, 612, 20, 12, 770, 602}},
      {180, {612, 792, 12, 22, 602, 772}},
      {270, {792, 612, 22, 10, 772, 600}},
  };
  for (const Case& c : cases) {
    Sheet page = page_as_read(sheet, c.angle);
    EXPECT_EQ(page.width, c.page.width) << c.angle;
    EXPECT_EQ(page.length, c.page.length) << c.angle;
    EXPECT_EQ(page.left, c.page.left) << c.angle;
    EXPECT_EQ(page.bottom, c.page.bottom) << c.angle;
    EXPECT_EQ(page.right, c.page.right) << c.angle;
    EXPECT_EQ(page.top, c.page.top) << c.angle;
  }
}

}  // namespace
}  // namespace quendle::cups
