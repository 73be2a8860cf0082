// Each kernel's classification of a chunk, against a plain oracle that
// applies the byte rules one byte at a time: a table of chunks that reach
// the corners of the masks, then random ones.  Every kernel the processor
// supports runs; the others are skipped, by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include "converter/codes.h"
#include "converter/kernel.h"
#include "converter/rules.h"
#include "each_kernel.h"

namespace quendle {
namespace {

// A chunk and the byte behind it, with room for the loads a kernel may
// make past them.
struct ChunkInput {
  std::array<unsigned char, CHUNK + 64> bytes{};
  explicit ChunkInput(std::string_view chunk, unsigned char behind = 'x') {
    for (int i = 0; i < CHUNK; ++i) bytes[i] = static_cast<unsigned char>(chunk[i % chunk.size()]);
    bytes[CHUNK] = behind;
  }
};

// The masks as the rules define them.
ChunkClasses oracle_chunk(const unsigned char* from) {
  ChunkClasses k{};
  for (int i = 0; i < CHUNK; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const unsigned char c = from[i];
    if (!is_plain(c)) k.special |= bit;
    if (c == '\n') k.line_feed |= bit;
    if (c == '\r') k.carriage_return |= bit;
    if (c == '\f') k.form_feed |= bit;
    if (c == '\t') k.tab |= bit;
    if (c == CONTROL_Z) k.end_of_text |= bit;
    if (joins(c, from[i + 1])) k.joined |= bit;
    if (c == '\n' || c == '\f' || (c == '\r' && !joins(c, from[i + 1]))) k.line_start |= bit;
  }
  return k;
}

SpanChunk oracle_span_chunk(const unsigned char* from) {
  SpanChunk k{};
  for (int i = 0; i < CHUNK; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const unsigned char c = from[i];
    const bool joined = joins(c, from[i + 1]);
    if (!is_plain(c) && !joined) k.special |= bit;
    if (c == '\n') k.line_feed |= bit;
    if (c == '\t') ++k.tabs;
    if (c == '\n') ++k.line_feeds;
    if (!is_plain(c) && !joined) ++k.specials;
    if (c < 32 && c != '\n' && c != '\t' && !joined) k.other_control = true;
  }
  return k;
}

std::string masks_of(const ChunkClasses& k) {
  char text[300];
  std::snprintf(
      text, sizeof text,
      "special %016llx lf %016llx cr %016llx ff %016llx tab %016llx eot %016llx "
      "joined %016llx line_start %016llx",
      static_cast<unsigned long long>(k.special), static_cast<unsigned long long>(k.line_feed),
      static_cast<unsigned long long>(k.carriage_return),
      static_cast<unsigned long long>(k.form_feed), static_cast<unsigned long long>(k.tab),
      static_cast<unsigned long long>(k.end_of_text), static_cast<unsigned long long>(k.joined),
      static_cast<unsigned long long>(k.line_start));
  return text;
}

class KernelClassifies : public test::EachKernel {
 protected:
  // The chunk as the kernel classifies it after a dense and after a sparse
  // chunk, against the oracle; a dense chunk must give each joined CR the
  // code that writes nothing, and every other byte its own code.
  void check_chunk(const ChunkInput& input, std::string_view what) {
    const ChunkClasses expected = oracle_chunk(input.bytes.data());
    for (bool after_dense : {false, true}) {
      alignas(32) unsigned char codes[CHUNK];
      const ChunkClasses k = steps().classify_chunk(input.bytes.data(), codes, after_dense);
      SCOPED_TRACE(testing::Message() << what << (after_dense ? ", after a dense chunk" : ""));
      // A dense chunk goes out code by code, and its plain bytes may count
      // as special.
      const bool covers = (k.special & expected.special) == expected.special;
      EXPECT_EQ(masks_of({k.dense && covers ? expected.special : k.special, k.line_feed,
                          k.carriage_return, k.form_feed, k.tab, k.end_of_text, k.joined,
                          k.line_start, false}),
                masks_of(expected));
      for (int i = 0; i < CHUNK; ++i) {
        const bool joined = ((expected.joined >> i) & 1) != 0;
        if (joined && !k.dense) continue;  // either code: the chunk step sets the one it reads
        const unsigned code =
            joined ? NOTHING_CODE : std::min<unsigned>(input.bytes[i], QUESTION_CODE);
        EXPECT_EQ(codes[i], code) << "byte " << i;
      }
    }
    alignas(32) unsigned char codes[CHUNK];
    const SpanChunk k = steps().classify_span_chunk(input.bytes.data(), codes);
    const SpanChunk span_expected = oracle_span_chunk(input.bytes.data());
    SCOPED_TRACE(testing::Message() << what << ", for a span");
    EXPECT_EQ(k.other_control, span_expected.other_control);
    if (!span_expected.other_control) {  // the masks of a chunk with another control byte go unread
      EXPECT_EQ(k.special, span_expected.special);
      EXPECT_EQ(k.line_feed, span_expected.line_feed);
      EXPECT_EQ(k.tabs, span_expected.tabs);
      EXPECT_EQ(k.specials, span_expected.specials);
      EXPECT_EQ(k.line_feeds, span_expected.line_feeds);
    }
    for (int i = 0; i < CHUNK; ++i) EXPECT_EQ(codes[i], input.bytes[i]) << "span code " << i;
  }
};

TEST_P(KernelClassifies, TheCornersOfAChunk) {
  struct Case {
    std::string_view what;
    std::string_view chunk;  // repeated to fill CHUNK bytes
    unsigned char behind;
  } cases[] = {
      {"plain bytes only", "The quick brown fox, 42% ~", 'x'},
      {"specials only", "\t\n\r\f()\\\x7f\x80\xff\x01\x1b", '\n'},
      {"CR LF across the chunk's end", "abcdefg\r", '\n'},  // 8 bytes: the last is a CR
      {"a lone CR at the chunk's end", "abcdefg\r", 'x'},
      {"CR LF inside and a CR before CR LF", "a\r\n\r\r\nb", 'x'},
      {"a Control-Z and a form feed", "ab\x1a\f", 'x'},
      {"other control bytes only before LFs, where a CR would join", "ab\f\ncd\x01\n", 'x'},
      {"every byte from 128 up", "\x80\x9f\xa0\xfe\xff", 'x'},
      {"the bytes next to the printable range", "\x1f \x7e\x7f", 'x'},
      {"tabs and line feeds, as ordinary text has them", "int x;\tif (y) {\n", '\t'},
      {"CR LF and tabs, as DOS text has them, and no other control byte", "a\tb(c)\r\nd", '\r'},
  };
  for (const Case& c : cases) check_chunk(ChunkInput(c.chunk, c.behind), c.what);

  // The oracle itself, on the chunk the loop most easily gets wrong: the
  // CR LF split by its end joins its last byte, which starts no line.
  const ChunkInput split("abcdefg\r", '\n');
  const ChunkClasses k = oracle_chunk(split.bytes.data());
  EXPECT_EQ(k.joined >> 63, 1u);
  EXPECT_EQ(k.line_start & k.carriage_return, (k.carriage_return & ~k.joined));
}

TEST_P(KernelClassifies, EveryByteValueInEveryPlaceOfABlock) {
  // Chunks of 64 consecutive values, then the same shifted by one place,
  // so that each value stands in an even and an odd place of each lane.
  for (unsigned shift = 0; shift < 2; ++shift) {
    for (unsigned first = 0; first < 256; first += CHUNK) {
      ChunkInput input("x");
      for (int i = 0; i <= CHUNK; ++i)
        input.bytes[i] = static_cast<unsigned char>(first + i + shift);
      check_chunk(input, "values from " + std::to_string(first + shift));
    }
  }
}

TEST_P(KernelClassifies, RandomChunks) {
  // Bytes drawn mostly from the classes that meet in one chunk, so that
  // every mask and its borders are reached.
  static constexpr std::string_view ALPHABET("aZ ~(\\)\t\t\n\n\r\r\f\x1a\x01\x7f\x80\xff", 19);
  std::mt19937 random(64);
  for (int round = 0; round < 3000; ++round) {
    ChunkInput input("x");
    const unsigned plain_share = random() % 100;
    for (int i = 0; i <= CHUNK; ++i) {
      input.bytes[i] = random() % 100 < plain_share
                           ? static_cast<unsigned char>('a' + random() % 26)
                           : static_cast<unsigned char>(ALPHABET[random() % ALPHABET.size()]);
    }
    check_chunk(input, "round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

QUENDLE_FOR_EACH_KERNEL(KernelClassifies);

TEST(KernelList, ChoosesTheFirstThatTheProcessorSupports) {
  const Kernel* first = nullptr;
  for (const Kernel& kernel : kernels()) {
    if (first == nullptr && kernel.supported()) first = &kernel;
  }
  EXPECT_EQ(&chosen_kernel(), first);
  EXPECT_TRUE(kernels().back().supported()) << "the last kernel must run anywhere";
  std::string names;
  for (const Kernel& kernel : kernels()) {
    names += std::string(kernel.name) + (kernel.supported() ? " " : " (not here) ");
  }
  RecordProperty("kernels", names);
  std::printf("kernels: %schosen: %s\n", names.c_str(), std::string(chosen_kernel().name).c_str());
}

TEST(KernelList, NeedsOnlyExtensionsTheBuildCanAskAbout) {
  // A name the build cannot ask about (a slip in CMakeLists.txt) would keep
  // its kernel from running anywhere, with every test of it skipped.
  for (const Kernel& kernel : kernels()) {
    std::string_view needs = kernel.needs;
    while (!needs.empty()) {
      const std::string_view extension = needs.substr(0, needs.find(' '));
      bool known = false;
      for (const Extension& each : known_extensions()) known = known || each.name == extension;
      EXPECT_TRUE(known) << kernel.name << " needs " << extension
                         << ", which the build cannot ask the processor about";
      needs.remove_prefix(std::min(needs.size(), extension.size() + 1));
    }
  }
}

// The features of the processor as the system lists them (the "flags" line
// of /proc/cpuinfo), between blanks; empty where it lists none.
std::string cpu_flags() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.starts_with("flags")) return line.substr(line.find(':') + 1) + " ";
  }
  return "";
}

TEST(KernelList, FindsEachExtensionWhereTheSystemListsIt) {
  // The build's own test of each extension against the system's list, so
  // that a processor that has a kernel's extensions runs it, and its tests.
  const std::string flags = cpu_flags();
  if (flags.empty() || known_extensions().empty()) GTEST_SKIP() << "no list, or nothing to ask";
  // The system's name for each extension, where it differs from the compiler's.
  const std::map<std::string_view, std::string_view> system_names = {
      {"sse4.1", "sse4_1"}, {"sse4.2", "sse4_2"}, {"bmi", "bmi1"}, {"lzcnt", "abm"}};
  for (const Extension& extension : known_extensions()) {
    const auto renamed = system_names.find(extension.name);
    std::string flag = " ";
    flag += renamed != system_names.end() ? renamed->second : extension.name;
    flag += ' ';
    EXPECT_EQ(extension.present(), flags.find(flag) != std::string::npos)
        << extension.name << "; flags:" << flags;
  }
}

}  // namespace
}  // namespace quendle
