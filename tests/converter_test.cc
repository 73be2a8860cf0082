// The converter's tests, run once for every kernel of the build, each
// named by its kernel and skipped where the processor lacks it.  The plain
// loop (converter/reference.cc) is the oracle.
#include "converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "converter/kernel.h"
#include "converter/reference.h"
#include "each_kernel.h"
#include "test_support.h"

namespace quendle {
namespace {

// The tests of one kernel, which convert() runs.
class ConvertFile : public test::EachKernel {
 protected:
  static void convert(InputStream& in, const JobSettings& settings, OutputStream& out) {
    steps().convert(in, settings, out);
  }
  static std::string body_of(std::string_view input, const JobSettings& settings) {
    test::MemoryInput in(input);
    test::MemoryOutput out;
    convert(*in.stream, settings, *out.stream);
    return out.bytes();
  }
};

JobSettings layout(std::int16_t tab_width, std::int16_t width, std::int16_t length) {
  JobSettings settings;
  settings.tab_width = tab_width;
  settings.width = width;
  settings.length = length;
  return settings;
}

TEST_P(ConvertFile, WorkedExample) {
  std::string input = "a\tb\nABCDEFGHIJKL\nxy\r__\n\f(c)\x7f\xe9\n";
  EXPECT_EQ(body_of(input, layout(8, 10, 3)), test::dos("(a       b) n\n"
                                                        "(ABCDEFGHIJ) n\n"
                                                        "(KL) n\n"
                                                        "p\n"
                                                        "(xy) r\n"
                                                        "(__) n\n"
                                                        "() n p\n"
                                                        "(\\(c\\)\\177?) n\n"
                                                        "() n p\n\f"));
}

TEST_P(ConvertFile, LaysOutLinesPagesAndTabs) {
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
      {"a\x1a"
       "b\n",
       8, 10000, 10000, "(a) n p\n\f"},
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
        << testing::PrintToString(c.input) << " -t" << c.tab_width << " -w" << c.width << " -l"
        << c.length;
  }
}

TEST_P(ConvertFile, CountsPastTheSixteenBitLimits) {
  // Three tabs of 32767 take the column past 32767 without a wrap; the next
  // printable byte still finds the line full.
  std::string spaces(std::size_t{3} * 32767, ' ');
  EXPECT_EQ(body_of("\t\t\tx", layout(32767, 32767, 10000)),
            test::dos("(" + spaces + ") n\n(x) n p\n\f"));

  // The page still breaks after line 32767.
  std::string lines;
  for (int i = 1; i < 32767; ++i) lines += "() n\n";
  EXPECT_EQ(body_of(std::string(32767, '\n'), layout(8, 10000, 32767)),
            test::dos(lines + "() n\np\n() n p\n\f"));
}

TEST_P(ConvertFile, ReplacesBytesThatCannotStand) {
  std::string input("\x00\x1b\x80\xff\x01\x1f%~ ", 9);
  EXPECT_EQ(body_of(input, JobSettings{}), test::dos("(??????%~ ) n p\n\f"));
  EXPECT_EQ(body_of(input, layout(8, 3, 10000)), test::dos("(???"
                                                           ") n\n(???"
                                                           ") n\n(%~ ) n p\n\f"));
}

TEST(PutTextChar, EscapesWhatAStringCannotHoldPlain) {
  struct Case {
    unsigned char c;
    std::string_view written;
  } cases[] = {
      {'a', "a"},     {' ', " "},     {'~', "~"},   {'%', "%"},    {'(', "\\("},   {')', "\\)"},
      {'\\', "\\\\"}, {127, "\\177"}, {0, "\\000"}, {31, "\\037"}, {128, "\\200"}, {255, "\\377"},
  };
  for (const Case& c : cases) {
    test::MemoryOutput out;
    put_text_char(*out.stream, c.c);
    EXPECT_EQ(out.bytes(), c.written) << int{c.c};
  }
}

// An input whose reads end exactly where the test says: every chunk is one
// message on a sequenced-packet socket, and each read returns one message.
class ChunkedInput {
 public:
  ChunkedInput(std::string bytes, std::vector<std::size_t> chunks) {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    attach_input(*stream, ends[0]);
    writer_ = std::thread([bytes = std::move(bytes), chunks = std::move(chunks), fd = ends[1]] {
      std::size_t at = 0;
      for (std::size_t i = 0; at < bytes.size(); ++i) {
        std::size_t size = std::min(chunks[i % chunks.size()], bytes.size() - at);
        // The reader stops early at a Control-Z, and then closes its end;
        // any other failure passes (a full or busy socket, a signal), and a
        // writer that gave up on it would end the input short.
        ssize_t sent;
        while ((sent = send(fd, bytes.data() + at, size, MSG_NOSIGNAL)) < 0 &&
               (errno == EINTR || errno == EAGAIN || errno == ENOBUFS || errno == ENOMEM)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (sent != static_cast<ssize_t>(size)) break;
        at += size;
      }
      close(fd);
    });
  }
  ~ChunkedInput() {
    close(stream->fd);
    writer_.join();
  }
  std::unique_ptr<InputStream> stream = std::make_unique<InputStream>();

 private:
  std::thread writer_;
};

// Text made to reach every case of the loop often: runs of plain bytes of
// any length, the escaped characters, the layout bytes, CR LF, high and
// control bytes, and now and then a Control-Z.  The mix varies with
// `flavour`: mixed, lines of a few bytes without form feeds (to fill pages
// many lines at a time), long lines of plain bytes and tabs (to carry the
// column past wide widths), or prose: words and lines of any length, now
// and then a tab, an escaped or high byte, and rarely a byte that breaks
// the usual run of chunks.
std::string random_text(std::mt19937& random, std::size_t size, unsigned flavour) {
  static constexpr std::string_view SPECIAL[] = {"\t", "\n",   "\r",   "\r\n", "\f",   "(",   ")",
                                                 "\\", "\x7f", "\x80", "\xff", "\x01", "\x1b"};
  static constexpr std::string_view SHORT_LINE_END[] = {"\n", "\r\n"};
  std::string text;
  while (text.size() < size) {
    unsigned pick = random() % 100;
    if (flavour == 3) {
      static constexpr std::string_view WORD[] = {"the ", "printer ", "(page) ", "C:\\DOS ",
                                                  "\t",   "caf\xe9 ", "\x7f",    "margin, "};
      static constexpr std::string_view END[] = {"\r\n", "\n", "\r", "\f", "\x01"};
      if (pick < 88) {
        text += WORD[random() % std::size(WORD)];
      } else {
        text += END[pick < 97 ? random() % 2 : 2 + random() % 3];
      }
    } else if (pick == 99) {
      text += '\x1a';
    } else if (flavour == 1) {
      text.append(random() % 4, 'l');
      text += SHORT_LINE_END[random() % 2];
    } else if (flavour == 2 && pick < 96) {
      text.append(random() % 30, pick % 2 == 0 ? '\t' : 'w');
    } else if (pick < 45) {
      text.append(random() % 40, static_cast<char>('!' + random() % 7));
      text += "plain text ";
    } else {
      text += SPECIAL[random() % std::size(SPECIAL)];
    }
  }
  return text;
}

TEST_P(ConvertFile, MatchesThePlainLoopAtEveryBoundary) {
  // Widths and lengths about 64, the bytes the loop takes in one piece,
  // about 128, the narrowest width for a run of such pieces, and about
  // 1024, the furthest that one piece moves the column.
  constexpr std::int16_t TAB_WIDTHS[] = {-5, 0, 1, 2, 3, 4, 7, 8, 16, 17, 32767};
  constexpr std::int16_t WIDTHS[] = {-32768, 0,   1,   2,   7,    63,   64,    65,
                                     80,     127, 128, 200, 1000, 1030, 10000, 32767};
  constexpr std::int16_t LENGTHS[] = {-32768, 0, 1, 2, 5, 20, 63, 64, 65, 10000, 32767};
  std::mt19937 random(1988);
  for (int round = 0; round < 600; ++round) {
    // Mostly small inputs cut into reads of up to 64 or 600 bytes; every
    // tenth one, and every third of prose, is long enough to fill several
    // blocks of the stream in both directions.
    const unsigned flavour = round % 4;
    const bool long_text = round % 10 == 0 || (flavour == 3 && round % 3 == 0);
    std::size_t size = long_text ? 3 * STREAM_BUFFER_SIZE : random() % 3000;
    std::string text = random_text(random, size, flavour);
    if (round % 20 == 0) text.resize(text.size() + random() % 3, '\x1a');  // a trailing end of text
    std::vector<std::size_t> chunks;
    std::size_t most = long_text ? STREAM_BUFFER_SIZE : 1 + random() % (round % 3 == 0 ? 64 : 600);
    for (int i = 0; i < 7; ++i) chunks.push_back(1 + random() % most);
    JobSettings settings =
        layout(TAB_WIDTHS[random() % std::size(TAB_WIDTHS)], WIDTHS[random() % std::size(WIDTHS)],
               LENGTHS[random() % std::size(LENGTHS)]);
    // Whatever stands in the output buffer before the body moves where the
    // buffer fills.
    std::string before(random() % 100, 'x');

    test::MemoryInput plain_in(text);
    test::MemoryOutput expected;
    put_text(*expected.stream, before);
    reference::convert_file(*plain_in.stream, settings, *expected.stream);

    ChunkedInput chunked_in(text, chunks);
    test::MemoryOutput fast;
    put_text(*fast.stream, before);
    convert(*chunked_in.stream, settings, *fast.stream);

    ASSERT_EQ(fast.bytes(), expected.bytes())
        << "round " << round << ": -t" << settings.tab_width << " -w" << settings.width << " -l"
        << settings.length << ", " << text.size() << " bytes";
  }
}

TEST_P(ConvertFile, JoinsOrKeepsCarriageReturnWhereAReadEnds) {
  struct Case {
    std::vector<std::size_t> chunks;
    std::string_view input, body;
  } cases[] = {
      {{2}, "a\r\nb", "(a) n\n(b) n p\n\f"},
      {{2}, "a\rb", "(a) r\n(b) n p\n\f"},
      {{2}, "a\r", "(a) r\n() n p\n\f"},
      {{2}, "a\r\x1a\n", "(a) r\n() n p\n\f"},
      {{1}, "\r\r\n\r", "() r\n() n\n() r\n() n p\n\f"},
      {{2, 0}, "a\rb", "(a) r\n() n p\n\f"},  // a read of nothing ends the input
  };
  for (const Case& c : cases) {
    ChunkedInput in(std::string(c.input), c.chunks);
    test::MemoryOutput out;
    convert(*in.stream, JobSettings{}, *out.stream);
    EXPECT_EQ(out.bytes(), test::dos(c.body)) << testing::PrintToString(c.input);
  }
}

TEST_P(ConvertFile, TakesSpansOnlyForTabsTheyCanWrite) {
  // Spans write a tab's spaces from one text of at most 16 and bound the
  // column by the tab width: at 17 columns and more the loop must leave
  // them, or these long sparse lines of tabs lose spaces.
  std::string text;
  for (int line = 0; line < 2000; ++line) {
    text += "word\tand\tmore words";
    text.append(static_cast<std::size_t>(line % 50), 'x');
    text += line % 3 == 0 ? "\r\n" : "\n";
  }
  for (std::int16_t tab_width : std::initializer_list<std::int16_t>{15, 16, 17, 31, 32, 100}) {
    const JobSettings settings = layout(tab_width, 10000, 10000);
    test::MemoryInput plain_in(text);
    test::MemoryOutput expected;
    reference::convert_file(*plain_in.stream, settings, *expected.stream);
    EXPECT_EQ(body_of(text, settings), expected.bytes()) << "-t" << tab_width;
  }
}

TEST_P(ConvertFile, WritesEveryPairOfBytesInADenseChunk) {
  // Each byte value followed by each other, in chunks that hold so many
  // control bytes that they go out code by code, two codes at a time where
  // a kernel writes pairs: every pair in both places of a pair, and tabs
  // of every width up to the narrow texts among them.
  std::string text;
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      if (first == CONTROL_Z || second == CONTROL_Z) continue;
      text += static_cast<char>(first);
      text += static_cast<char>(second);
      if (second % 3 == 0) text += '\x01';
    }
    text += "\n\t";
  }
  for (std::int16_t tab_width = 1; tab_width <= 8; ++tab_width) {
    const JobSettings settings = layout(tab_width, 10000, 10000);
    for (std::size_t skip : {0, 1}) {
      const std::string_view shifted = std::string_view(text).substr(skip);
      test::MemoryInput plain_in(shifted);
      test::MemoryOutput expected;
      reference::convert_file(*plain_in.stream, settings, *expected.stream);
      const std::string written = body_of(shifted, settings);
      const std::string want = expected.bytes();
      // The bodies run to megabytes: where they part says enough.
      const std::size_t same =
          std::mismatch(written.begin(), written.end(), want.begin(), want.end()).first -
          written.begin();
      ASSERT_TRUE(written == want)
          << "-t" << tab_width << ", from byte " << skip << ": the first difference at byte "
          << same << " of " << want.size();
    }
  }
}

TEST_P(ConvertFile, FillsPagesAcrossFormFeedsInARunOfDenseChunks) {
  // Chunks of nothing but control bytes, an LF every third byte and a form
  // feed every `gap` bytes, so that it falls at every place of a chunk: a
  // page that fills in a run of dense chunks counts its lines from the last
  // form feed, which may stand in the same chunk as the LF that fills it.
  std::string text;
  for (std::size_t gap = 1; gap < std::size_t{3} * CHUNK; ++gap) {
    for (std::size_t at = 0; at < std::size_t{4} * CHUNK; ++at) {
      text += at % gap == gap - 1 ? '\f' : at % 3 == 0 ? '\n' : '\x01';
    }
  }
  for (std::int16_t length : std::initializer_list<std::int16_t>{2, 7, 30, 63, 64, 65}) {
    const JobSettings settings = layout(8, 10000, length);
    test::MemoryInput plain_in(text);
    test::MemoryOutput expected;
    reference::convert_file(*plain_in.stream, settings, *expected.stream);
    EXPECT_EQ(body_of(text, settings), expected.bytes()) << "-l" << length;
  }
}

TEST_P(ConvertFile, TellsALoneCarriageReturnFromCrLfAtEveryPlaceOfAChunk) {
  // Each line end a CR makes, after a plain run of a chunk and one byte
  // behind an escaped character, at every place of two chunks in the
  // middle of ordinary text.
  for (std::string_view line_end : {"\r\n", "\r", "\r?\n", "\r\r\n", "\r\t\n"}) {
    for (std::size_t place = 0; place < std::size_t{2} * CHUNK; ++place) {
      std::string text = std::string(place, 'x') + "(" + std::string(CHUNK, 'y');
      text += line_end;
      text += std::string(std::size_t{3} * CHUNK, 'z') + "\n";
      test::MemoryInput plain_in(text);
      test::MemoryOutput expected;
      reference::convert_file(*plain_in.stream, JobSettings{}, *expected.stream);
      ASSERT_EQ(body_of(text, JobSettings{}), expected.bytes())
          << testing::PrintToString(line_end) << " after " << place + 1 + CHUNK << " bytes";
    }
  }
}

TEST_P(ConvertFile, CopiesPlainRunsOfAnyLengthBetweenEscapes) {
  // Two escaped characters with a plain run between them as long as a
  // chunk, or about one or two, the first at every place of three chunks:
  // a run longer than one copy, and a chunk with no escape at all, between
  // two that end and open with one.
  for (std::size_t run : {0, 1, 62, 63, 64, 65, 127, 128, 129}) {
    for (std::size_t place = 0; place < std::size_t{3} * CHUNK; ++place) {
      const std::string text = std::string(place, 'a') + "(" + std::string(run, 'b') + "\\" +
                               std::string(std::size_t{2} * CHUNK, 'c') + "\n";
      test::MemoryInput plain_in(text);
      test::MemoryOutput expected;
      reference::convert_file(*plain_in.stream, JobSettings{}, *expected.stream);
      ASSERT_EQ(body_of(text, JobSettings{}), expected.bytes())
          << "a run of " << run << " after " << place << " bytes";
    }
  }
}

TEST_P(ConvertFile, WrapsALongLineAtEveryWidthARunOfChunksReaches) {
  // Lines of several chunks, one starting at the front of a chunk, one in
  // its middle and one of tabs that each move a whole interval, at every
  // width from the narrowest at which the loop takes runs of chunks to
  // three chunks beyond: each wrap falls on its byte however many whole
  // chunks lead to it.
  std::string text = std::string(std::size_t{5} * CHUNK, 'w') + "\n" +
                     std::string(std::size_t{5} * CHUNK - 17, 'v') + "\n";
  for (int i = 0; i < 40; ++i) text += "\tabcdefgh";
  for (std::int16_t width = 2 * CHUNK; width <= 5 * CHUNK; ++width) {
    const JobSettings settings = layout(8, width, 10000);
    test::MemoryInput plain_in(text);
    test::MemoryOutput expected;
    reference::convert_file(*plain_in.stream, settings, *expected.stream);
    ASSERT_EQ(body_of(text, settings), expected.bytes()) << "-w" << width;
  }
}

TEST_P(ConvertFile, WritesUpToTheEndOfTheOutputBuffer) {
  // The body starts at every place of the last bytes of the output buffer:
  // a plain run that the general case copies by blocks, and chunks of tabs
  // of 16 spaces, the widest output a chunk writes.  Every copy must stay
  // inside the buffer, which the sanitized build checks.
  struct Case {
    std::string_view what;
    std::string text;
    std::int16_t tab_width;
    std::size_t nearest_end, farthest_end;  // free bytes left when the body starts
  } cases[] = {
      {"a plain run", std::string(40, 'a'), 8, 0, 80},
      {"chunks of wide tabs", std::string(std::size_t{3} * CHUNK, '\t') + "x", 16, 900, 1300},
  };
  for (const Case& c : cases) {
    const JobSettings settings = layout(c.tab_width, 10000, 10000);
    test::MemoryInput plain_in(c.text);
    test::MemoryOutput expected;
    reference::convert_file(*plain_in.stream, settings, *expected.stream);
    for (std::size_t left = c.nearest_end; left <= c.farthest_end; ++left) {
      test::MemoryInput in(c.text);
      test::MemoryOutput out;
      out.stream->used = STREAM_BUFFER_SIZE - left;
      std::fill_n(out.stream->buffer, out.stream->used, 'x');
      convert(*in.stream, settings, *out.stream);
      const std::string bytes = out.bytes();
      ASSERT_EQ(bytes.substr(STREAM_BUFFER_SIZE - left), expected.bytes())
          << c.what << ", " << left << " bytes left";
    }
  }
}

QUENDLE_FOR_EACH_KERNEL(ConvertFile);

TEST(ChosenKernel, ConvertsAsThePlainLoop) {
  const std::string input = "a\tb\r\nc\fd";
  test::MemoryInput in(input);
  test::MemoryOutput out;
  convert_file(*in.stream, JobSettings{}, *out.stream);
  test::MemoryInput plain_in(input);
  test::MemoryOutput expected;
  reference::convert_file(*plain_in.stream, JobSettings{}, *expected.stream);
  EXPECT_EQ(out.bytes(), expected.bytes()) << chosen_kernel().name;
}

}  // namespace
}  // namespace quendle
