#include "pdf_job.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter.h"
#include "test_support.h"

namespace quendle::cups {
namespace {

// US Letter printable inside 12 points, as the generic PostScript PPD has it.
constexpr Sheet LETTER = {612, 792, 12, 12, 600, 780};

// A PDF file read back: its objects by number, checked against its
// cross-reference table on the way.
struct ReadPdf {
  std::string bytes;
  std::vector<std::string> objects;  // the text between "N 0 obj\n" and "endobj"

  std::string stream_of(int number) const {
    const std::string& object = objects.at(static_cast<std::size_t>(number));
    const std::size_t start = object.find("stream\n") + 7;
    return object.substr(start, object.rfind("\nendstream") - start);
  }
};

ReadPdf write_pdf(std::string_view body, const JobSettings& settings, const Sheet& page = LETTER) {
  std::FILE* body_file = test::file_holding(body);
  std::FILE* scratch = std::tmpfile();
  test::MemoryOutput out;
  JobSettings derived = settings;
  const double spacing = derive_settings(derived);
  EXPECT_EQ(write_pdf_job(fileno(body_file), fileno(scratch), page, derived, spacing, *out.stream),
            0);
  ReadPdf pdf{out.bytes(), {}};
  std::fclose(body_file);
  std::fclose(scratch);

  // The table's offsets each start the object they name, and the trailer's
  // startxref is the table's own offset.
  const std::string& bytes = pdf.bytes;
  EXPECT_TRUE(bytes.starts_with("%PDF-1.4\n"));
  EXPECT_TRUE(bytes.ends_with("\n%%EOF\n"));
  const std::size_t startxref = bytes.rfind("startxref\n");
  const std::size_t table = std::strtoull(bytes.c_str() + startxref + 10, nullptr, 10);
  EXPECT_EQ(bytes.compare(table, 7, "xref\n0 "), 0);
  const int count = std::atoi(bytes.c_str() + table + 7);
  const std::size_t entries = bytes.find('\n', table + 7) + 1;
  EXPECT_EQ(bytes.compare(entries, 20, "0000000000 65535 f\r\n"), 0);
  EXPECT_NE(bytes.find("<< /Size " + std::to_string(count) + " /Root 1 0 R >>"), std::string::npos);
  pdf.objects.resize(static_cast<std::size_t>(count));
  for (int number = 1; number < count; ++number) {
    const std::string entry = bytes.substr(entries + 20 * static_cast<std::size_t>(number), 20);
    EXPECT_EQ(entry.substr(10), " 00000 n\r\n") << number;
    const std::size_t at = std::strtoull(entry.c_str(), nullptr, 10);
    const std::string opening = std::to_string(number) + " 0 obj\n";
    EXPECT_EQ(bytes.compare(at, opening.size(), opening), 0) << "object " << number;
    const std::size_t start = at + opening.size();
    pdf.objects[static_cast<std::size_t>(number)] =
        bytes.substr(start, bytes.find("endobj\n", start) - start);
  }
  return pdf;
}

// The pages' content streams, each without the opening that sets its clip,
// font and first line.
std::vector<std::string> page_texts(const ReadPdf& pdf) {
  std::vector<std::string> pages;
  const std::string& tree = pdf.objects.at(2);
  const std::size_t count = std::strtoull(tree.c_str() + tree.find("/Count ") + 7, nullptr, 10);
  std::string kids;
  for (std::size_t page = 0; page < count; ++page) {
    kids += std::to_string(4 + 3 * page) + " 0 R" + (page % 8 == 7 ? "\n" : " ");
  }
  EXPECT_NE(tree.find("/Kids [" + kids + "]"), std::string::npos) << tree;
  for (std::size_t page = 0; page < count; ++page) {
    const int object = 4 + 3 * static_cast<int>(page);
    EXPECT_NE(pdf.objects.at(static_cast<std::size_t>(object))
                  .find("/Contents " + std::to_string(object + 1) + " 0 R"),
              std::string::npos);
    const std::string content = pdf.stream_of(object + 1);
    // Each /Length is the object behind its stream, and says how long it is.
    EXPECT_NE(pdf.objects.at(static_cast<std::size_t>(object + 1))
                  .find("/Length " + std::to_string(object + 2) + " 0 R"),
              std::string::npos);
    EXPECT_EQ(
        std::strtoull(pdf.objects.at(static_cast<std::size_t>(object + 2)).c_str(), nullptr, 10),
        content.size());
    pages.push_back(content.substr(content.find(" Td\n") + 4));
  }
  return pages;
}

TEST(PdfJob, PlacesTheFirstLineAsThePostScriptJobDoes) {
  JobSettings settings;
  const ReadPdf pdf = write_pdf("(a) n p\r\n\f", settings);
  EXPECT_NE(pdf.objects.at(4).find("/MediaBox [0 0 612.0 792.0]"), std::string::npos);
  // The clip to the printable area; the first column 4 points inside it;
  // the first baseline the top margin (14.175 written as 14.2) and a pitch
  // below its top.
  EXPECT_EQ(pdf.stream_of(5),
            "12.0 12.0 588.0 768.0 re W n\nBT\n/F1 10.0 Tf 0.0 Tc 12.0 TL\n16.0 753.8 Td\n"
            "(a)Tj T*\nET\n");
  settings.size = 7.0588f;  // cpi=17
  settings.pitch = 9;
  settings.space = 0.25f;
  settings.offset = 30;
  settings.even_offset = -2;
  const std::vector<std::string> first_lines = [&] {
    const ReadPdf two = write_pdf("(a) n p\r\n(b) n p\r\n\f", settings);
    return std::vector<std::string>{two.stream_of(5), two.stream_of(8)};
  }();
  // The spacing is the size times space, each rounded as the job writes
  // them; odd and even pages take their own offsets.
  EXPECT_NE(first_lines[0].find("/F1 7.1 Tf 1.8 Tc 9.0 TL\n46.0 756.8 Td\n"), std::string::npos)
      << first_lines[0];
  EXPECT_NE(first_lines[1].find("\n14.0 756.8 Td\n"), std::string::npos) << first_lines[1];
}

TEST(PdfJob, TurnsEachLineIntoItsOperators) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> pages;
  } cases[] = {
      {"lines, and the empty line of the end",
       "(ab) n\r\n(c) n\r\n() n p\r\n\f",
       {"(ab)Tj T*\n(c)Tj T*\nT*\nET\n"}},
      {"a lone CR overprints its line",
       "(xy) r\r\n(__) n\r\n() n p\r\n\f",
       {"(xy)Tj 0 0 Td\n(__)Tj T*\nT*\nET\n"}},
      {"the escapes of a PostScript string, as PDF spells them",
       "(\\(c\\)\\\\ \\177?) n\r\n() n p\r\n\f",
       {"(\\(c\\)\\\\ \\177?)Tj T*\nT*\nET\n"}},
      {"a form feed", "(a) n p\r\n(b) n\r\n() n p\r\n\f", {"(a)Tj T*\nET\n", "(b)Tj T*\nT*\nET\n"}},
      {"a full page", "(a) n\r\np\r\n(b) n p\r\n\f", {"(a)Tj T*\nET\n", "(b)Tj T*\nET\n"}},
      // Behind a full page, the empty page of a form feed or of the end is
      // left out; a second form feed still gives its blank page.
      {"a form feed behind a full page",
       "(a) n\r\np\r\n() n p\r\n(b) n p\r\n\f",
       {"(a)Tj T*\nET\n", "(b)Tj T*\nET\n"}},
      {"the end behind a full page", "(a) n\r\np\r\n() n p\r\n\f", {"(a)Tj T*\nET\n"}},
      {"two form feeds behind a full page",
       "(a) n\r\np\r\n() n p\r\n() n p\r\n(b) n p\r\n\f",
       {"(a)Tj T*\nET\n", "T*\nET\n", "(b)Tj T*\nET\n"}},
      {"an empty page that is not behind a full one",
       "(a) n p\r\n() n p\r\n\f",
       {"(a)Tj T*\nET\n", "T*\nET\n"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_texts(write_pdf(c.body, JobSettings{})), c.pages) << c.what;
  }
}

TEST(PdfJob, StartsAPageWhereTheNextBaselineFallsBelowThePrintableArea) {
  // 768 points high, less 14.2 and a pitch of 100 above the first
  // baseline: seven lines fit, and the eighth starts a page, as n does.
  JobSettings settings;
  settings.pitch = 100;
  std::string body, first, second;
  for (int line = 1; line <= 9; ++line) {
    const std::string number = std::to_string(line);
    body.append("(").append(number).append(") n\r\n");
    (line <= 7 ? first : second).append("(").append(number).append(")Tj T*\n");
  }
  body += "() n p\r\n\f";
  EXPECT_EQ(page_texts(write_pdf(body, settings)),
            (std::vector<std::string>{first + "ET\n", second + "T*\nET\n"}));
}

TEST(PdfJob, WritesTheConvertersBodyOfALargeTextWhole) {
  // Strings across the blocks the body is read in, pages by the hundred:
  // every character reaches its page, and every offset of the table holds.
  std::string text;
  for (int line = 0; line < 30000; ++line) {
    text += "line " + std::to_string(line) + " (" + std::string(line % 97, 'x') + ")\\\n";
  }
  test::MemoryInput input(text);
  test::MemoryOutput body;
  JobSettings settings;
  settings.length = 61;
  convert_file(*input.stream, settings, *body.stream);
  const std::vector<std::string> pages = page_texts(write_pdf(body.bytes(), settings));
  ASSERT_EQ(pages.size(), 30000 / 61 + 1);
  std::string shown;
  for (const std::string& page : pages) {
    for (std::size_t at = 0, end; (end = page.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = page.substr(at, end - at);
      if (line.ends_with(")Tj T*")) shown += line.substr(1, line.size() - 7) + "\n";
    }
  }
  std::string escaped;
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') escaped += '\\';
    escaped += c;
  }
  EXPECT_EQ(shown, escaped);
}

}  // namespace
}  // namespace quendle::cups
