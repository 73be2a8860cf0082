#include "text_input.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include <stdio.h>
#include <unistd.h>

namespace quendle::cups {
namespace {

struct Copy {
  std::string text, problem;
};

// Copies `input` through temporary files, as the filter does.
Copy copy(const std::string& input) {
  FILE* from = tmpfile();
  FILE* to = tmpfile();
  fwrite(input.data(), 1, input.size(), from);
  fflush(from);
  rewind(from);
  Copy result;
  result.problem = copy_as_ascii(fileno(from), fileno(to));
  rewind(to);
  char block[4096];
  for (std::size_t got; (got = fread(block, 1, sizeof block, to)) > 0;)
    result.text.append(block, got);
  fclose(from);
  fclose(to);
  return result;
}

TEST(CopyAsAscii, SpellsUtf8InAsciiWhateverTheLocale) {
  // CUPS gives filters a locale that is often not installed: C, then.
  std::setlocale(LC_ALL, "C");
  struct Case {
    std::string input, text;
  } cases[] = {
      {"plain\ttext\r\n\f\x1a", "plain\ttext\r\n\f\x1a"},  // the converter's own controls
      {"caf\xc3\xa9 Stra\xc3\x9f"
       "e",
       "cafe Strasse"},
      {"\xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\x94 \xe2\x82\xac", "\"q\" -- EUR"},
      {"\xe6\x97\xa5", "?"},               // no spelling in ASCII
      {"Latin-1 \xe9!", "Latin-1 \xe9!"},  // not UTF-8: the byte as it is
      {"cut short \xc3", "cut short \xc3"},
      // A character across the end of a 64 KiB block.
      {std::string(65535, 'a') + "\xc3\xa9", std::string(65535, 'a') + "e"},
  };
  for (const Case& c : cases) {
    Copy result = copy(c.input);
    EXPECT_EQ(result.problem, "") << c.input.substr(0, 40);
    EXPECT_EQ(result.text, c.text) << c.input.substr(0, 40);
  }
}

TEST(CopyAsAscii, RefusesWhatIsNotText) {
  EXPECT_EQ(copy("").problem, "the input is empty: nothing printed");
  EXPECT_EQ(copy(std::string("text\0more", 9)).problem,
            "the input is binary data (it holds a NUL byte), not text: nothing printed");
  EXPECT_EQ(copy(std::string(70000, 'a') + '\0').problem,
            "the input is binary data (it holds a NUL byte), not text: nothing printed");
}

}  // namespace
}  // namespace quendle::cups
