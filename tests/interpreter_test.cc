// Runs the jobs that quendle writes on a real PostScript interpreter,
// Ghostscript, and checks what the printer does with them: no error, the
// operand stack left as it was, the pages, where every string lands and
// what text comes back out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace quendle {
namespace {

using test::Result;

// Defined before the job runs: every string shown is reported with where it
// starts and ends in the default coordinates of the page (points from the
// lower-left corner), and every transmitted page as "page".
constexpr std::string_view TRACE = R"(
/trace-point { transform matrix defaultmatrix itransform
  exch 100 mul round 100 div =only ( ) print 100 mul round 100 div =only } bind def
/ashow { (show ) print currentpoint trace-point ( ) print
  dup length =only ( ) print dup print //ashow
  ( to ) print currentpoint trace-point (\n) print } bind def
/copypage { (page\n) print //copypage } bind def
)";

struct Show {
  double x, y;
  std::string text;
  double end_x, end_y;
};
using Page = std::vector<Show>;

// A box of 612 by 720 points, the height the page layout is reckoned for.
constexpr int BOX_WIDTH = 612;
constexpr int BOX_HEIGHT = 720;

class Interpreter : public testing::Test {
 protected:
  void SetUp() override {
    static const bool have_gs = test::run_program({"gs", "--version"}, "/").status == 0;
    if (!have_gs) {
      GTEST_SKIP() << "Ghostscript (gs) is not installed; the interpreter tests need it "
                      "(Debian: apt-get install ghostscript)";
    }
    dir_ = test::make_temporary_folder();
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }

  // The job quendle writes for `args` and `input`, kept as job.ps.
  void make_job(std::vector<std::string> args, std::string_view input = "") {
    args.insert(args.begin(), QUENDLE_BINARY);
    Result r = test::run_program(args, dir_, input);
    ASSERT_EQ(r.status, 0) << r.err;
    write_file("job.ps", r.out);
  }

  // Runs job.ps on `device` in a fixed box, then reports the operand stack.
  Result interpret(const std::string& device, std::vector<std::string> before = {},
                   int width = BOX_WIDTH, int height = BOX_HEIGHT) {
    std::vector<std::string> args{"gs",
                                  "-q",
                                  "-dSAFER",
                                  "-dBATCH",
                                  "-dNOPAUSE",
                                  "-sDEVICE=" + device,
                                  "-dDEVICEWIDTHPOINTS=" + std::to_string(width),
                                  "-dDEVICEHEIGHTPOINTS=" + std::to_string(height),
                                  "-dFIXEDMEDIA"};
    args.insert(args.end(), before.begin(), before.end());
    args.insert(args.end(), {"job.ps", "-c", "(stack ) print count = flush"});
    return test::run_program(args, dir_);
  }

  // The pages of job.ps and the strings shown on each.
  std::vector<Page> trace(int width = BOX_WIDTH, int height = BOX_HEIGHT) {
    write_file("trace.ps", TRACE);
    Result r = interpret("nullpage", {"trace.ps"}, width, height);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<Page> pages(1);
    std::istringstream lines(r.out);
    for (std::string word; lines >> word;) {
      if (word == "page") {
        pages.emplace_back();
      } else if (word == "show") {
        Show show;
        std::size_t length = 0;
        lines >> show.x >> show.y >> length;
        lines.get();
        show.text.resize(length);
        lines.read(show.text.data(), static_cast<std::streamsize>(length));
        lines >> word >> show.end_x >> show.end_y;
        pages.back().push_back(show);
      } else if (word == "stack") {
        lines >> word;
        EXPECT_EQ(word, "0") << "the job left operands on the stack";
      }
    }
    EXPECT_TRUE(pages.back().empty()) << "strings shown after the last page";
    pages.pop_back();
    return pages;
  }

  // The bounding box of the ink on each page: left, bottom, right, top.
  std::vector<std::array<double, 4>> bounding_boxes() {
    Result r = interpret("bbox");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::array<double, 4>> boxes;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string tag;
      std::array<double, 4> box{};
      if (words >> tag >> box[0] >> box[1] >> box[2] >> box[3] && tag == "%%HiResBoundingBox:") {
        boxes.push_back(box);
      }
    }
    return boxes;
  }

  std::string dir_;
};

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST_F(Interpreter, RunsEveryJobToItsEndWithTheStackClean) {
  const std::string input =
      "plain (parens) back\\slash\ttab\r\nover\rprint\n\fnew page\n\x01\x7f\xe9\xff\n" +
      numbered_lines(130);
  const std::vector<std::vector<std::string>> option_sets = {
      {},
      {"-r90"},
      {"-r0.04"},
      {"-r-90", "-o1", "-oe2"},
      {"-o-1", "-oe-2", "-m-1", "-p-3", "-h-0.5"},
      {"-s-5", "-r180"},
      {"-w5", "-l3", "-t3"},
      {"-w0", "-l0", "-t0"},
      {"-fTimes-Roman"},
      {"-f", "-s20"},
      {"-h0.5", "-h"},
      {"-m30", "-p50"},  // the first line lies below the box
      {"-p0"},
  };
  for (const auto& options : option_sets) {
    SCOPED_TRACE(testing::PrintToString(options));
    make_job(options, input);
    Result r = interpret("nullpage");
    EXPECT_EQ(r.out, "stack 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Interpreter, FitsFiftyEightLinesInASevenHundredTwentyPointBox) {
  make_job({}, numbered_lines(120));
  std::vector<Page> pages = trace();
  // 58 and 58 lines, then 4 and the empty string that ends the input.
  ASSERT_EQ(pages.size(), 3u);
  ASSERT_EQ(pages[0].size(), 58u);
  ASSERT_EQ(pages[1].size(), 58u);
  ASSERT_EQ(pages[2].size(), 5u);
  for (const Page& page : pages) {
    EXPECT_DOUBLE_EQ(page.front().y, BOX_HEIGHT - 26.2);  // 14.2 + 12 below the top
    for (std::size_t i = 1; i < page.size(); ++i) {
      EXPECT_NEAR(page[i - 1].y - page[i].y, 12.0, 1e-9) << "line " << i + 1;
      EXPECT_DOUBLE_EQ(page[i].x, 4.0);
    }
  }
  EXPECT_NEAR(pages[0].back().y, 9.8, 1e-9);  // above the bottom of the box
  EXPECT_EQ(pages[0].back().text, "line 58");
  EXPECT_EQ(pages[1].front().text, "line 59");
}

TEST_F(Interpreter, StartsPagesAtFormFeedsLengthAndTheEndOfEachInput) {
  write_file("a.txt", "a1\na2\na3\na4\fa5\n");
  write_file("b.txt", "b1");
  make_job({"-l3", "a.txt", "b.txt"});
  std::vector<std::vector<std::string>> texts;
  for (const Page& page : trace()) {
    texts.emplace_back();
    for (const Show& show : page) texts.back().push_back(show.text);
  }
  const std::vector<std::vector<std::string>> expected = {
      {"a1", "a2", "a3"}, {"a4"}, {"a5", ""}, {"b1"}};
  EXPECT_EQ(texts, expected);
}

TEST_F(Interpreter, KeepsPageOffsetsAlternatingAcrossInputs) {
  write_file("one.txt", "H\n");
  write_file("two.txt", "H\fH\n");
  make_job({"-o1", "-oe2", "one.txt", "two.txt", "one.txt"});
  std::vector<Page> pages = trace();
  ASSERT_EQ(pages.size(), 4u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    // 1 cm and 2 cm (28.35 and 56.7 points) plus 4, as the job writes them
    double offset = i % 2 == 0 ? 32.4 : 60.7;
    EXPECT_NEAR(pages[i].front().x, offset, 1e-9);
    EXPECT_DOUBLE_EQ(pages[i].front().y, BOX_HEIGHT - 26.2);
    EXPECT_NEAR(pages[i].front().end_x - pages[i].front().x, 6.0, 1e-9);  // Courier 10
  }
  // The ink agrees: each page's H starts just right of its offset, at the
  // same height with the same size.
  std::vector<std::array<double, 4>> boxes = bounding_boxes();
  ASSERT_EQ(boxes.size(), 4u);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    double left = i % 2 == 0 ? 32.4 : 60.7;
    EXPECT_GE(boxes[i][0], left);
    EXPECT_LT(boxes[i][0], left + 1);
    EXPECT_DOUBLE_EQ(boxes[i][1], boxes[0][1]);
    EXPECT_DOUBLE_EQ(boxes[i][3], boxes[0][3]);
    EXPECT_NEAR(boxes[i][2] - boxes[i][0], boxes[0][2] - boxes[0][0], 1e-6);
  }
}

TEST_F(Interpreter, AddsSpacingToEveryAdvanceAndOverprintsAtACarriageReturn) {
  make_job({"-h0.5"}, "abc\rXY\nd");
  std::vector<Page> pages = trace();
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].size(), 3u);
  const Page& page = pages[0];
  EXPECT_NEAR(page[0].end_x - page[0].x, 3 * (6 + 5), 1e-9);  // spacing 0.5 * 10
  EXPECT_EQ(page[1].text, "XY");
  EXPECT_DOUBLE_EQ(page[1].x, page[0].x);  // back to the left edge
  EXPECT_DOUBLE_EQ(page[1].y, page[0].y);  // of the same line
  EXPECT_NEAR(page[1].end_x - page[1].x, 2 * (6 + 5), 1e-9);
  EXPECT_NEAR(page[0].y - page[2].y, 12.0, 1e-9);
}

TEST_F(Interpreter, RunsTheLinesAlongTheLongSideWhenRotated) {
  const std::string line(100, 'x');
  make_job({"-r90"}, line + "\n" + line + "\f" + line);
  std::vector<Page> pages = trace(BOX_WIDTH, 792);
  ASSERT_EQ(pages.size(), 2u);
  const Page& page = pages[0];
  // On the page as it lies, a line runs up the 792-point side, and the next
  // line lies one pitch further across.
  EXPECT_DOUBLE_EQ(page[0].end_x, page[0].x);
  EXPECT_NEAR(page[0].end_y - page[0].y, 600.0, 1e-9);
  EXPECT_NEAR(page[1].x - page[0].x, 12.0, 1e-9);
  EXPECT_DOUBLE_EQ(page[1].y, page[0].y);
  // The next page keeps the rotation.
  EXPECT_DOUBLE_EQ(pages[1][0].x, page[0].x);
  EXPECT_DOUBLE_EQ(pages[1][0].end_y, page[0].end_y);
}

TEST_F(Interpreter, GivesBackTheTextOnExtraction) {
  make_job({}, "left\tright (paren) back\\slash\n\x01\xe9 end\n");
  Result r = interpret("txtwrite", {"-sOutputFile=-"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The 4-point offset reads as one leading space; tabs come back as the
  // spaces they were expanded to.
  EXPECT_EQ(r.out, " left    right (paren) back\\slash\r\n ?? end\r\nstack 0\n");
}

}  // namespace
}  // namespace quendle
