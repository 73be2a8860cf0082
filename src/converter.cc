#include "converter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quendle {

namespace {

enum class ByteClass : unsigned char {
  character,
  tab,
  line_feed,
  carriage_return,
  form_feed,
  end_of_text,  // Control-Z
};

constexpr std::array<ByteClass, 256> BYTE_CLASS = [] {
  std::array<ByteClass, 256> table{};
  table['\t'] = ByteClass::tab;
  table['\n'] = ByteClass::line_feed;
  table['\r'] = ByteClass::carriage_return;
  table['\f'] = ByteClass::form_feed;
  table[CONTROL_Z] = ByteClass::end_of_text;
  return table;
}();

// What one character becomes inside a string: one to four bytes, copied as
// four so that no length decides a branch.
struct CharText {
  std::array<unsigned char, 4> bytes;
  unsigned char length;
};

constexpr CharText escape(unsigned c) {
  if (c < 32 || c > 126) {
    return {{'\\', static_cast<unsigned char>('0' + (c >> 6)),
             static_cast<unsigned char>('0' + ((c >> 3) & 7)),
             static_cast<unsigned char>('0' + (c & 7))},
            4};
  }
  if (c == '(' || c == ')' || c == '\\') return {{'\\', static_cast<unsigned char>(c)}, 2};
  return {{static_cast<unsigned char>(c)}, 1};
}

constexpr std::array<CharText, 256> ESCAPED = [] {
  std::array<CharText, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = escape(c);
  return table;
}();

// A character byte of the input as it goes into the string: a byte that
// cannot stand in the output is printed as "?".
constexpr std::array<CharText, 256> CHARACTER_TEXT = [] {
  std::array<CharText, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = ESCAPED[c >= 32 && c < 128 ? c : '?'];
  return table;
}();

// A byte that goes into the string as it stands.
constexpr bool is_plain(unsigned c) {
  return c >= 32 && c <= 126 && c != '(' && c != ')' && c != '\\';
}

constexpr std::array<bool, 256> PLAIN = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = is_plain(c);
  return table;
}();

// The endings, already in the form the stream writes (LF as CR LF), so that
// each goes out in one copy.
constexpr std::string_view LINE_ENDING = ") n\r\n";
constexpr std::string_view FULL_PAGE = "p\r\n";
constexpr std::string_view NEXT_LINE = ") n\r\n(";  // a line feed that leaves room on the page
constexpr std::string_view RETURN_ENDING = ") r\r\n(";
constexpr std::string_view FORM_FEED_ENDING = ") n p\r\n(";
constexpr std::string_view LAST_ENDING = ") n p\r\n\f";

// What a byte does in the common case, where the loop takes it without a
// branch on its class: the text it writes and how it moves the line and
// page counts.  Everything else (a Control-Z, a wrap, a full page, a tab
// too wide for the loop) is a slow step, taken by the general case of the
// loop.
struct alignas(32) Step {
  std::array<unsigned char, 16> text;  // copied in full; `length` of it kept
  unsigned char length;
  bool character;               // takes a column, and may have to wrap first
  bool line_feed;               // counts a line, and may fill the page
  bool tab;                     // `text` is spaces, as many kept as reach the tab stop
  bool slow;                    // always a slow step
  std::int32_t page_kept = -1;  // page_line becomes page_line & page_kept
  std::int32_t page_added = 0;  //   + page_added
  std::int64_t line_kept = -1;  // 0 when the next byte is in column 0
};

constexpr Step step_for(unsigned c) {
  Step step{};
  auto say = [&step](std::string_view text) {
    for (unsigned char t : text) step.text[step.length++] = t;
  };
  switch (c) {
    case '\n':
      say(NEXT_LINE);
      step.line_feed = true;
      step.page_added = 1;
      step.line_kept = 0;
      break;
    case '\r':
      say(RETURN_ENDING);
      step.line_kept = 0;
      break;
    case '\f':
      say(FORM_FEED_ENDING);
      step.page_kept = 0;
      step.page_added = 1;
      step.line_kept = 0;
      break;
    case '\t':
      step.text.fill(' ');
      step.tab = true;
      break;
    case CONTROL_Z: step.slow = true; break;
    default: {
      const CharText& text = CHARACTER_TEXT[c];
      for (unsigned i = 0; i < text.length; ++i) step.text[step.length++] = text.bytes[i];
      step.character = true;
    }
  }
  return step;
}

// One more step than there are bytes: the one that writes nothing.
constexpr unsigned NOTHING = 256;

constexpr std::array<Step, 257> STEP = [] {
  std::array<Step, 257> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = step_for(c);
  return table;
}();

// The same for a tab interval too wide for one Step text: a tab is slow.
constexpr std::array<Step, 257> STEP_WIDE_TABS = [] {
  std::array<Step, 257> table = STEP;
  table['\t'].slow = true;
  return table;
}();

// Room that every step of the loop may count on without looking: a wrap
// with its full page and "(" and then an escaped character take 13 bytes.
constexpr std::size_t STEP_ROOM = 16;

// Copies the plain bytes that open `from`, at most `most` of them, and
// returns how many it copied.  It may load up to 16 bytes past them, as far
// as `loadable` bytes from `from`, and store up to 16 past them into `to`.
[[gnu::always_inline]] inline std::size_t copy_plain_run(const unsigned char* from,
                                                         std::size_t loadable, unsigned char* to,
                                                         std::size_t most) {
  std::size_t run = 0;
#if defined(__SSE2__)
  const __m128i shift = _mm_set1_epi8(96);
  const __m128i printable_below = _mm_set1_epi8(-33);
  const std::size_t vector_end = loadable >= 16 ? std::min(most, loadable - 15) : 0;
  while (run < vector_end) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + run));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + run), block);
    // Shifted by 96, with wrap, the bytes 32 to 126 become the signed bytes
    // -128 to -34 and no other byte falls below -33.
    __m128i printable = _mm_cmplt_epi8(_mm_add_epi8(block, shift), printable_below);
    __m128i escaped = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('(')),
                                                _mm_cmpeq_epi8(block, _mm_set1_epi8(')'))),
                                   _mm_cmpeq_epi8(block, _mm_set1_epi8('\\')));
    auto plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(escaped, printable)));
    if (plain != 0xFFFF) {
      return std::min(run + static_cast<std::size_t>(std::countr_one(plain)), most);
    }
    run += 16;
  }
  if (run >= most) return most;
#endif
  (void)loadable;
  while (run < most && PLAIN[from[run]]) {
    to[run] = from[run];
    ++run;
  }
  return run;
}

// n % d for n below 2^32 and d from 1 to 16, without a divide: the
// remainder by a multiplicative inverse that is exact in that range.
constexpr std::uint64_t small_remainder(std::uint64_t n, std::uint64_t inverse, std::uint64_t d) {
  const std::uint64_t fraction = inverse * n;  // wraps by design
  return ((fraction >> 32) * d + (((fraction & 0xFFFFFFFF) * d) >> 32)) >> 32;
}

constexpr std::uint64_t inverse_of(std::uint64_t d) { return UINT64_MAX / d + 1; }

constexpr bool small_remainder_is_exact() {
  for (std::uint64_t d = 1; d <= 16; ++d) {
    for (std::uint64_t n : {0ull, 1ull, 7ull, 8ull, 15ull, 16ull, 17ull, 4095ull, 65535ull,
                            1000003ull, 0x7FFFFFFFull, 0xFFFFFFF0ull, 0xFFFFFFFFull}) {
      if (small_remainder(n, inverse_of(d), d) != n % d) return false;
    }
  }
  return true;
}
static_assert(small_remainder_is_exact());

// The widest tab interval the common loop takes: the spaces of one tab fit
// in one Step text.
constexpr std::int64_t LOOP_TAB_WIDTH = 16;

}  // namespace

void put_text_char(OutputStream& out, unsigned char c) {
  const CharText& text = ESCAPED[c];
  for (unsigned i = 0; i < text.length; ++i) put_raw(out, text.bytes[i]);
}

void convert_file(InputStream& in, const JobSettings& settings, OutputStream& out) {
  // Wider than the settings: a line of tabs can run the column far past
  // 32767, and page_line must reach length + 1 for a length of 32767.
  std::int32_t page_line = 1;
  std::int64_t column = 0;
  // Below 1 a tab stop would divide by zero or lie behind the column;
  // such a TAB moves one column, as with tab_width 1.
  const std::int64_t tab_width = settings.tab_width < 1 ? 1 : settings.tab_width;
  const std::int64_t width = settings.width;
  const std::int32_t length = settings.length;

  // The block in hand and the free end of the output buffer live in locals:
  // a store into the buffer may alias any field of the streams, which would
  // force a reload of each for every byte.
  const unsigned char* next = in.next;
  const unsigned char* limit = in.limit;
  unsigned char* to = out.buffer + out.used;
  // A run's copy may load up to here, past the end of the block.
  const unsigned char* const end_of_buffer = in.buffer + STREAM_BUFFER_SIZE;

  auto room = [&] { return static_cast<std::size_t>(out.buffer + STREAM_BUFFER_SIZE - to); };
  auto make_room = [&] {
    if (room() < STEP_ROOM) {
      out.used = static_cast<std::size_t>(to - out.buffer);
      drain(out);
      to = out.buffer;
    }
  };
  auto put = [&](std::string_view piece) {
    std::memcpy(to, piece.data(), piece.size());
    to += piece.size();
  };
  auto next_block = [&] {
    // Once the output has failed, the rest of the input could only be
    // dropped: stop reading it, so that a reader that went away does not
    // leave the run reading a large file for nothing.
    if (out.write_error != 0) in.ended = true;
    bool more = refill(in);
    next = in.next;
    limit = in.limit;
    return more;
  };
  // Closes the line with n and opens the next string; the page is full when
  // page_line passes `length`.
  auto end_line = [&] {
    put(LINE_ENDING);
    if (++page_line > length) {
      put(FULL_PAGE);
      page_line = 1;
    }
    put("(");
    column = 0;
  };

  // A tab of the common loop finds its stop by a remainder without a divide.
  const Step* const step_table = tab_width <= LOOP_TAB_WIDTH ? STEP.data() : STEP_WIDE_TABS.data();
  const auto loop_tab_width = static_cast<std::uint64_t>(std::min(tab_width, LOOP_TAB_WIDTH));
  const std::uint64_t tab_inverse = inverse_of(loop_tab_width);

  // Takes, without a branch on their class, the bytes that need no slow
  // step, while each has the byte behind it in the block (to see CR LF) and
  // the buffer has room for a whole Step text.
  auto take_common_steps = [&] {
    const std::size_t steps = std::min(static_cast<std::size_t>(limit - next) - 1,
                                       room() / std::tuple_size_v<decltype(Step::text)>);
    const unsigned char* const stop = next + steps;
    const unsigned char* const base = in.buffer;
    // The next character wraps once its place in the block reaches wrap_at.
    std::int64_t wrap_at = (next - base) + width - column;
    while (next < stop) {
      const unsigned char c = next[0];
      const unsigned char after = next[1];
      // The CR of a CR LF pair writes nothing, and its LF ends the line.
      // Every step moves one byte on, so that where the next one starts
      // never waits for a load.
      const unsigned joined = ((c ^ '\r') | (after ^ '\n')) == 0;
      const Step& step = step_table[c + joined * (NOTHING - '\r')];
      const std::int64_t at = next - base;
      if (step.slow | (step.character & (at >= wrap_at)) |
          (step.line_feed & (page_line >= length))) {
        break;
      }
      if (PLAIN[c] + PLAIN[after] == 2) {  // one branch, taken in ordinary text
        auto run = copy_plain_run(
            next, static_cast<std::size_t>(end_of_buffer - next), to,
            static_cast<std::size_t>(std::min<std::int64_t>(stop - next, wrap_at - at)));
        to += run;
        next += run;
        // A run of ordinary text most often ends its line: end it here, as
        // the step of its LF would.
        if (next + 1 < stop && page_line < length) {
          const unsigned line_end = next[0] == '\n'                      ? 1
                                    : next[0] == '\r' && next[1] == '\n' ? 2
                                                                         : 0;
          if (line_end != 0) {
            std::memcpy(to, NEXT_LINE.data(), NEXT_LINE.size());
            to += NEXT_LINE.size();
            next += line_end;
            ++page_line;
            wrap_at = (next - base) + width;
          }
        }
        continue;
      }
      if (step.tab) {
        const auto here = static_cast<std::uint64_t>(at - wrap_at + width);  // the column
        if (here > 0xFFFFFFFF) break;
        const auto spaces = static_cast<std::int64_t>(
            loop_tab_width - small_remainder(here, tab_inverse, loop_tab_width));
        std::memcpy(to, step.text.data(), step.text.size());
        to += spaces;
        ++next;
        // The column moves by the spaces, the block by one byte.
        wrap_at -= spaces - 1;
        continue;
      }
      std::memcpy(to, step.text.data(), step.text.size());
      to += step.length;
      ++next;
      // Masks, not branches: the bytes of hostile text follow no pattern.
      wrap_at = (wrap_at & step.line_kept) | ((at + 1 + width) & ~step.line_kept);
      page_line = (page_line & step.page_kept) + step.page_added;
    }
    column = (next - base) - (wrap_at - width);
  };

  make_room();
  put("(");
  while (next != limit || next_block()) {
    take_common_steps();
    if (next == limit) continue;  // a CR LF pair ended the block
    make_room();
    const unsigned char c = *next++;
    switch (BYTE_CLASS[c]) {
      case ByteClass::character:
        if (column >= width) end_line();
        if (PLAIN[c]) {
          // The plain bytes behind this one go out in one copy, up to the
          // next wrap, the end of the block or the end of the buffer.
          *to++ = c;
          ++column;
          std::int64_t before_wrap = std::max<std::int64_t>(width - column, 0);
          // The copy may store 16 bytes past the run.
          std::size_t writable = room() > 16 ? room() - 16 : 0;
          std::size_t most = std::min({static_cast<std::size_t>(limit - next),
                                       static_cast<std::size_t>(before_wrap), writable});
          std::size_t run =
              copy_plain_run(next, static_cast<std::size_t>(end_of_buffer - next), to, most);
          to += run;
          next += run;
          column += static_cast<std::int64_t>(run);
        } else {
          const CharText& text = CHARACTER_TEXT[c];
          std::memcpy(to, text.bytes.data(), text.bytes.size());
          to += text.length;
          ++column;
        }
        break;
      case ByteClass::tab: {
        // No wrap for these spaces, however far they take the column.
        std::int64_t spaces = tab_width - column % tab_width;
        column += spaces;
        for (;;) {
          auto fill = static_cast<std::size_t>(
              std::min<std::int64_t>(spaces, static_cast<std::int64_t>(room())));
          std::memset(to, ' ', fill);
          to += fill;
          spaces -= static_cast<std::int64_t>(fill);
          if (spaces == 0) break;
          make_room();
        }
        break;
      }
      case ByteClass::line_feed: end_line(); break;
      case ByteClass::carriage_return:
        // CR LF is one LF, also when the LF opens the next block.
        if ((next != limit || next_block()) && *next == '\n') {
          ++next;
          end_line();
        } else {
          put(RETURN_ENDING);
          column = 0;
        }
        break;
      case ByteClass::form_feed:
        put(FORM_FEED_ENDING);
        page_line = 1;
        column = 0;
        break;
      case ByteClass::end_of_text:
        in.ended = true;
        next = limit;
        break;
    }
  }
  in.next = next;
  in.limit = limit;
  make_room();
  put(LAST_ENDING);
  out.used = static_cast<std::size_t>(to - out.buffer);
}

}  // namespace quendle
