#include "text_input.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <iterator>
#include <random>
#include <string>

#include <iconv.h>
#include <locale.h>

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
      // Overstrikes as nroff writes them, bold and underline, print their
      // last character; a backspace takes back nothing but a character.
      {"N\bNA\bAM\bME\bE _\bu_\bn", "NAME un"},
      {"\bstart\n\bnext\t\bx", "start\nnext\tx"},
      {std::string(65535, 'a') + "\bb", std::string(65534, 'a') + "b"},
      // A Control-Z ends the text where only Control-Zs follow; before more
      // text, which would be lost, it prints as ?.
      {"end\r\n\x1a\x1a", "end\r\n\x1a\x1a"},
      {"before\x1a\x1a after\x1a", "before?? after\x1a"},
      {std::string(65535, 'a') + "\x1a" + "b", std::string(65535, 'a') + "?b"},
      {std::string(65535, 'a') + "\x1a", std::string(65535, 'a') + "\x1a"},
      // A run of them longer than a block, text behind it.
      {std::string(32768, 'a') + std::string(70000, '\x1a') + "b",
       std::string(32768, 'a') + std::string(70000, '?') + "b"},
      // Blocks of bytes that are not UTF-8, between characters that are.
      {std::string(150000, '\xff') + "\xc3\xa9" + std::string(70000, '\x80'),
       std::string(150000, '\xff') + "e" + std::string(70000, '\x80')},
  };
  for (const Case& c : cases) {
    Copy result = copy(c.input);
    EXPECT_EQ(result.problem, "") << c.input.substr(0, 40);
    EXPECT_EQ(result.text, c.text) << c.input.substr(0, 40);
  }
}

// The spelling as iconv gives it byte by byte, where a byte that does not
// open a character goes through as it is: what copy_as_ascii() must write,
// however it finds the characters.
std::string spelled_by_iconv(const std::string& input) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  locale_t previous = uselocale(utf8);
  iconv_t spelling = iconv_open("ASCII//TRANSLIT", "UTF-8");
  std::string text;
  char* next = const_cast<char*>(input.data());
  std::size_t left = input.size();
  while (left > 0) {
    char block[64];
    char* out = block;
    std::size_t room = sizeof block;
    const bool stuck = iconv(spelling, &next, &left, &out, &room) == static_cast<std::size_t>(-1) &&
                       errno != E2BIG;
    text.append(block, static_cast<std::size_t>(out - block));
    if (stuck) {
      text += *next++;
      --left;
    }
  }
  iconv_close(spelling);
  uselocale(previous);
  freelocale(utf8);
  return text;
}

TEST(CopyAsAscii, SpellsAsIconvDoesByteByByte) {
  // Bytes of every kind, UTF-8 of every length, long forms and forms
  // past U+10FFFF, overlong forms, surrogates, lead bytes cut short, and
  // runs longer than a block.
  std::mt19937 random(31);
  const std::string pieces[] = {"a",
                                "\xc3\xa9",
                                "\xe2\x82\xac",
                                "\xf0\x9f\x98\x80",
                                "\xf4\x90\x80\x80",
                                "\xf7\xbf\xbf\xbf",
                                "\xf8\x88\x80\x80\x80",
                                "\xfc\x84\x80\x80\x80\x80",
                                "\xe0\x80\x80",
                                "\xed\xa0\x80",
                                "\xf0\x80\x80\x80",
                                "\xc0\x80",
                                "\xe2\x82",
                                "\xfe",
                                "\n"};
  std::string input;
  while (input.size() < 300000) {
    if (random() % 3 == 0) {
      input += static_cast<char>(128 + random() % 128);
    } else {
      input += pieces[random() % std::size(pieces)];
    }
  }
  const Copy result = copy(input);
  EXPECT_EQ(result.problem, "");
  EXPECT_TRUE(result.text == spelled_by_iconv(input));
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
