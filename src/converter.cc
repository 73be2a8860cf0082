#include "converter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(QUENDLE_PORTABLE_SCAN) && \
    !defined(QUENDLE_BASELINE_SCAN)
// AVX2 is not in the x86-64 baseline: the wide scan is compiled for it
// function by function and chosen when the processor has it.
#define QUENDLE_WIDE_SCAN 1
#include <cpuid.h>
#include <immintrin.h>
#else
#define QUENDLE_WIDE_SCAN 0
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

// What a code of a chunk writes (see classify_chunk): codes below 128 are
// the bytes themselves, 128 stands for every byte that prints as "?", and
// 128 + k for a tab that takes k spaces.
constexpr unsigned QUESTION_CODE = 128;
constexpr unsigned SPACES_CODE = 128;
constexpr unsigned NOTHING_CODE = CONTROL_Z;  // the CR of CR LF; a chunk never holds a Control-Z

struct alignas(32) CodeText {
  std::array<unsigned char, 16> text;  // copied in full, so that no length decides a branch
  unsigned char length;
};

constexpr std::array<CodeText, 256> CODES = [] {
  std::array<CodeText, 256> table{};
  auto say = [&table](unsigned code, std::string_view text) {
    table[code].length = 0;
    for (unsigned char t : text) table[code].text[table[code].length++] = t;
  };
  for (unsigned code = 0; code <= QUESTION_CODE; ++code) {
    const CharText& text = CHARACTER_TEXT[code];
    for (unsigned i = 0; i < text.length; ++i) table[code].text[i] = text.bytes[i];
    table[code].length = text.length;
  }
  say('\n', NEXT_LINE);
  say('\r', RETURN_ENDING);
  say('\f', FORM_FEED_ENDING);
  say(NOTHING_CODE, "");
  for (unsigned spaces = 1; spaces <= 16; ++spaces) {
    table[SPACES_CODE + spaces].text.fill(' ');
    table[SPACES_CODE + spaces].length = static_cast<unsigned char>(spaces);
  }
  return table;
}();

// What a code of a span writes (see take_span).  A span holds no control
// byte but LF, CR LF and tab, so most codes are the bytes themselves and
// SPAN_SPACES_CODE + k, a free control code, stands for a tab that takes k
// spaces.  The CR of CR LF goes out as it stands, and its LF writes over
// it.
constexpr unsigned SPAN_SPACES_CODE = '\r';

constexpr std::array<CodeText, 256> SPAN_CODES = [] {
  std::array<CodeText, 256> table{};
  for (unsigned code = 32; code < 256; ++code) table[code] = CODES[std::min(code, QUESTION_CODE)];
  table['\n'] = CODES['\n'];
  table['\r'].text[0] = '\r';
  table['\r'].length = 1;
  for (unsigned spaces = 1; spaces <= 16; ++spaces) {
    table[SPAN_SPACES_CODE + spaces] = CODES[SPACES_CODE + spaces];
  }
  return table;
}();
static_assert(SPAN_SPACES_CODE + 1 > '\r' && SPAN_SPACES_CODE + 16 < ' ');

// The widest tab interval that a chunk takes in: the spaces of one tab fit
// in one code text.
constexpr std::int64_t CHUNK_TAB_WIDTH = 16;

constexpr std::int64_t CHUNK = 64;

// The bytes of a chunk by what they do, one bit per byte.
struct ChunkClasses {
  std::uint64_t special;  // not written as it stands; kept for sparse chunks
  std::uint64_t line_feed;
  std::uint64_t carriage_return;
  std::uint64_t form_feed;
  std::uint64_t tab;
  std::uint64_t end_of_text;
  std::uint64_t joined;      // the CR of CR LF
  std::uint64_t line_start;  // LF, FF or a lone CR: a line starts behind it
  bool dense;                // specials are many (see FEW_CONTROLS)
};

#if defined(__x86_64__) && !defined(__POPCNT__)
// The baseline has no population count instruction, and the library's
// fallback is a call.
constexpr int count_bits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}
#else
constexpr int count_bits(std::uint64_t x) { return std::popcount(x); }
#endif

// Past this many control bytes a chunk goes out byte by byte, not in runs
// between its specials.  The wide scan counts the specials themselves,
// which is what runs cost; the others count what they can count cheaply.
constexpr int FEW_CONTROLS = 12;

// The CRs of `carriage_return` that an LF follows, in the chunk at `from`
// or as the byte behind it.  (The SSE2 scan finds them with its vectors.)
[[maybe_unused]] inline std::uint64_t joined_crs(std::uint64_t carriage_return,
                                                 std::uint64_t line_feed,
                                                 const unsigned char* from) {
  return carriage_return &
         ((line_feed >> 1) | static_cast<std::uint64_t>(from[CHUNK] == '\n') << (CHUNK - 1));
}

// Gives the CR of each CR LF the code that writes nothing, as a chunk that
// goes out byte by byte needs.
inline void write_nothing_for(std::uint64_t joined, unsigned char* codes) {
  for (; joined != 0; joined &= joined - 1) codes[std::countr_zero(joined)] = NOTHING_CODE;
}

#if defined(__SSE2__) && !defined(QUENDLE_PORTABLE_SCAN)
#define QUENDLE_SSE2_SCAN 1

std::uint64_t lane_bits(__m128i lanes, int at) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lanes))) << at;
}

// The lanes of the bytes that go into a string as they stand.
inline __m128i plain_lanes(__m128i block) {
  // Shifted by 96, with wrap, the bytes 32 to 126 become the signed bytes
  // -128 to -34 and no other byte falls below -33.
  const __m128i printable =
      _mm_cmplt_epi8(_mm_add_epi8(block, _mm_set1_epi8(96)), _mm_set1_epi8(-33));
  // "(" and ")" differ in the lowest bit alone.
  const __m128i escaped =
      _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(block, _mm_set1_epi8(~1)), _mm_set1_epi8('(')),
                   _mm_cmpeq_epi8(block, _mm_set1_epi8('\\')));
  return _mm_andnot_si128(escaped, printable);
}

// The lanes of the control bytes: shifted by 96, with wrap, the bytes
// below 32 are the only ones above 95.
inline __m128i control_lanes(__m128i block) {
  return _mm_cmpgt_epi8(_mm_add_epi8(block, _mm_set1_epi8(96)), _mm_set1_epi8(95));
}

// The sum of the 16 bytes.
int lane_sum(__m128i counts) {
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
}
#else
#define QUENDLE_SSE2_SCAN 0
#endif

// The selects of a span are conditional moves in inline assembly where the
// scan is built for x86-64: the compiler would make some of them branches.
// The portable build keeps them plain, so that its tests try them.
#if QUENDLE_SSE2_SCAN && defined(__x86_64__) && defined(__GNUC__)
#define QUENDLE_MOVE_ASM 1
#else
#define QUENDLE_MOVE_ASM 0
#endif

// Classifies the CHUNK bytes at `from` and writes their codes, tabs still as
// tabs; reads the byte behind them, to join CR LF.  The CR of CR LF has
// NOTHING_CODE in a dense chunk; in a sparse one only the last byte can
// need it, and the caller sees to that.  The last chunk's density decides
// what to look for first.
template <bool after_dense>
[[gnu::always_inline]] inline ChunkClasses classify_chunk(const unsigned char* from,
                                                          unsigned char* codes) {
  ChunkClasses k{};
#if QUENDLE_SSE2_SCAN
  auto load = [from](int at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
  };
  auto is = [](__m128i block, char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
  // Every byte from 128 up prints as "?", so they share the one code.
  auto code_lanes = [](__m128i block) {
    return _mm_min_epu8(block, _mm_set1_epi8(static_cast<char>(QUESTION_CODE)));
  };
  auto joined_lanes = [&](__m128i block, int at) {
    return _mm_and_si128(is(block, '\r'), is(load(at + 1), '\n'));
  };
  std::uint64_t plain = 0;
  __m128i controls = _mm_setzero_si128();
  if constexpr (after_dense) {
    // Nearly every byte is special: sort them all in one pass, and look for
    // plain bytes only if the chunk turns out sparse after all.
    for (int at = 0; at < CHUNK; at += 16) {
      const __m128i block = load(at);
      const __m128i line_feed = is(block, '\n');
      const __m128i joined = joined_lanes(block, at);
      controls = _mm_sub_epi8(controls, control_lanes(block));
      k.line_feed |= lane_bits(line_feed, at);
      k.carriage_return |= lane_bits(is(block, '\r'), at);
      k.form_feed |= lane_bits(is(block, '\f'), at);
      k.tab |= lane_bits(is(block, '\t'), at);
      k.end_of_text |= lane_bits(is(block, CONTROL_Z), at);
      k.joined |= lane_bits(joined, at);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + at),
                       _mm_or_si128(_mm_andnot_si128(joined, code_lanes(block)),
                                    _mm_and_si128(joined, _mm_set1_epi8(NOTHING_CODE))));
    }
    k.dense = lane_sum(controls) > FEW_CONTROLS;
    if (!k.dense) {
      for (int at = 0; at < CHUNK; at += 16) plain |= lane_bits(plain_lanes(load(at)), at);
    }
  } else {
    // Mostly plain text, whose control bytes are line ends and tabs: sort
    // those first, and look for the rare ones only where the counts say
    // that there are any.
    __m128i known = _mm_setzero_si128();
    for (int at = 0; at < CHUNK; at += 16) {
      const __m128i block = load(at);
      const __m128i line_feed = is(block, '\n');
      const __m128i joined = joined_lanes(block, at);
      const __m128i tab = is(block, '\t');
      plain |= lane_bits(plain_lanes(block), at);
      controls = _mm_sub_epi8(controls, control_lanes(block));
      known = _mm_sub_epi8(known, _mm_or_si128(_mm_or_si128(line_feed, joined), tab));
      k.line_feed |= lane_bits(line_feed, at);
      k.tab |= lane_bits(tab, at);
      k.joined |= lane_bits(joined, at);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + at), code_lanes(block));
    }
    const int control_count = lane_sum(controls);
    if (control_count != lane_sum(known)) {
      for (int at = 0; at < CHUNK; at += 16) {
        const __m128i block = load(at);
        k.carriage_return |= lane_bits(is(block, '\r'), at);
        k.form_feed |= lane_bits(is(block, '\f'), at);
        k.end_of_text |= lane_bits(is(block, CONTROL_Z), at);
      }
    } else {
      k.carriage_return = k.joined;
    }
    k.dense = control_count > FEW_CONTROLS;
    if (k.dense) write_nothing_for(k.joined, codes);
  }
  k.special = ~plain;
#else
  std::uint64_t control = 0;
  for (int at = 0; at < CHUNK; ++at) {
    const unsigned char c = from[at];
    k.special |= static_cast<std::uint64_t>(!PLAIN[c]) << at;
    control |= static_cast<std::uint64_t>(c < 32) << at;
    codes[at] = static_cast<unsigned char>(std::min<unsigned>(c, QUESTION_CODE));
  }
  k.dense = count_bits(control) > FEW_CONTROLS;
  for (std::uint64_t rest = control; rest != 0; rest &= rest - 1) {
    const std::uint64_t bit = rest & (~rest + 1);
    switch (BYTE_CLASS[from[std::countr_zero(rest)]]) {
      case ByteClass::character: break;  // prints as "?"
      case ByteClass::tab: k.tab |= bit; break;
      case ByteClass::line_feed: k.line_feed |= bit; break;
      case ByteClass::carriage_return: k.carriage_return |= bit; break;
      case ByteClass::form_feed: k.form_feed |= bit; break;
      case ByteClass::end_of_text: k.end_of_text |= bit; break;
    }
  }
  k.joined = joined_crs(k.carriage_return, k.line_feed, from);
  write_nothing_for(k.joined, codes);
#endif
  k.line_start = k.line_feed | k.form_feed | (k.carriage_return & ~k.joined);
  return k;
}

// The value itself, hidden from the optimizer: what it could work out about
// the value would let it turn the selects behind into branches on it,
// which the text would then decide.
template <class T>
[[gnu::always_inline]] inline T opaque(T value) {
#if defined(__GNUC__)
  asm("" : "+r"(value));
#endif
  return value;
}

// `a` where `x` < `bound`, else `b`, by a conditional move: where the
// condition follows the text, a branch would be mispredicted.
template <class T>
[[gnu::always_inline]] inline T select_below(unsigned x, unsigned bound, T a, T b) {
#if QUENDLE_MOVE_ASM
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  asm("cmp %2, %1\n\tcmovb %3, %0" : "+r"(b) : "r"(x), "ri"(bound), "r"(a) : "cc");
  return b;
#else
  return x < bound ? a : b;
#endif
}

// Clears the lowest bit of `bits`, and where that leaves none, moves on
// to the next chunk of a span (see take_span): `bits` becomes what it
// lists, and `chunk` steps on by 8, the size of its bits.  By conditional
// moves on the flags of the test: which byte ends a chunk's list follows
// the text.
[[gnu::always_inline]] inline void next_listed(std::uint64_t& bits, std::int64_t& chunk,
                                               const std::uint64_t* listed) {
  std::uint64_t next;
  std::memcpy(&next, reinterpret_cast<const unsigned char*>(listed) + chunk + 8, 8);
  const std::int64_t later = chunk + 8;
  bits &= bits - 1;
#if QUENDLE_MOVE_ASM
  asm("test %[bits], %[bits]\n\t"
      "cmovz %[next], %[bits]\n\t"
      "cmovz %[later], %[chunk]"
      : [bits] "+r"(bits), [chunk] "+r"(chunk)
      : [next] "r"(next), [later] "r"(later)
      : "cc");
#else
  chunk = bits == 0 ? later : chunk;
  bits = bits == 0 ? next : bits;
#endif
}

// A chunk as a span sorts it (see take_span), which takes only the usual
// chunk: one whose control bytes are LF, tab and the CR of CR LF.
struct SpanChunk {
  std::uint64_t special;  // listed: all but the plain bytes and the CR of CR LF
  std::uint64_t line_feed;
  std::uint64_t tab;
  bool rare;  // another control byte
};

// Sorts the CHUNK bytes at `from` for a span and writes their span codes,
// tabs still as tabs; reads the byte behind them.
[[gnu::always_inline]] inline SpanChunk classify_span_chunk(const unsigned char* from,
                                                            unsigned char* codes) {
  SpanChunk k{};
#if QUENDLE_SSE2_SCAN
  auto is = [](__m128i block, char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
  __m128i rare = _mm_setzero_si128();
  std::uint64_t listed_not = 0;
  for (int at = 0; at < CHUNK; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + 1));
    const __m128i line_feed = is(block, '\n');
    const __m128i tab = is(block, '\t');
    const __m128i joined = _mm_and_si128(is(block, '\r'), is(next, '\n'));
    rare = _mm_or_si128(rare, _mm_andnot_si128(_mm_or_si128(_mm_or_si128(line_feed, tab), joined),
                                               control_lanes(block)));
    listed_not |= lane_bits(_mm_or_si128(plain_lanes(block), joined), at);
    k.line_feed |= lane_bits(line_feed, at);
    k.tab |= lane_bits(tab, at);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + at), block);
  }
  k.special = ~listed_not;
  k.rare = _mm_movemask_epi8(rare) != 0;
#else
  for (int at = 0; at < CHUNK; ++at) {
    const unsigned char c = from[at];
    const bool joined = c == '\r' && from[at + 1] == '\n';
    k.special |= static_cast<std::uint64_t>(!PLAIN[c] && !joined) << at;
    k.line_feed |= static_cast<std::uint64_t>(c == '\n') << at;
    k.tab |= static_cast<std::uint64_t>(c == '\t') << at;
    k.rare = k.rare || (c < 32 && c != '\n' && c != '\t' && !joined);
    codes[at] = c;
  }
#endif
  return k;
}

// The scan of the machine's baseline: SSE2 or the portable one.
struct BaselineScan {
  [[gnu::always_inline]] static SpanChunk classify_span(const unsigned char* from,
                                                        unsigned char* codes) {
    return classify_span_chunk(from, codes);
  }
  template <bool after_dense>
  [[gnu::always_inline]] static ChunkClasses classify(const unsigned char* from,
                                                      unsigned char* codes) {
    return classify_chunk<after_dense>(from, codes);
  }
  [[gnu::always_inline]] static int count(std::uint64_t x) { return count_bits(x); }
};

#if QUENDLE_WIDE_SCAN
#define QUENDLE_WIDE_TARGET gnu::target("avx2,bmi,bmi2,lzcnt,popcnt")

// The same classes from 32 bytes at a time, where a mask costs so little
// that one pass sorts every class that the last chunk makes likely.  After
// a sparse chunk, form feed and Control-Z wait until some control byte is
// none of the others, and the CR of CR LF is found from the masks.
struct WideScan {
  // The mask of 32 lanes, placed at bit `at` of the chunk's.
  [[QUENDLE_WIDE_TARGET]] static std::uint64_t bits(__m256i lanes, int at) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes)))
           << at;
  }
  [[QUENDLE_WIDE_TARGET]] static __m256i lanes_of(unsigned char c) {
    return _mm256_set1_epi8(static_cast<char>(c));
  }
  [[QUENDLE_WIDE_TARGET]] static __m256i is(__m256i block, unsigned char c) {
    return _mm256_cmpeq_epi8(block, lanes_of(c));
  }
  [[QUENDLE_WIDE_TARGET]] static __m256i load(const unsigned char* from) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  }
  // As in plain_lanes and control_lanes: shifted by 96, the printable
  // bytes are the signed bytes below -33 and the control bytes those above
  // 95.  Both take the block shifted once.
  [[QUENDLE_WIDE_TARGET]] static __m256i shifted(__m256i block) {
    return _mm256_add_epi8(block, lanes_of(96));
  }
  [[QUENDLE_WIDE_TARGET]] static __m256i plain(__m256i block, __m256i shifted) {
    const __m256i escaped =
        _mm256_or_si256(is(_mm256_and_si256(block, lanes_of(0xFE)), '('), is(block, '\\'));
    return _mm256_andnot_si256(escaped, _mm256_cmpgt_epi8(lanes_of(0xDF), shifted));
  }
  [[QUENDLE_WIDE_TARGET]] static __m256i controls(__m256i shifted) {
    return _mm256_cmpgt_epi8(shifted, lanes_of(95));
  }

  // Each half is turned into masks at once, so that few vectors are live
  // at a time.
  template <bool after_dense>
  [[QUENDLE_WIDE_TARGET]] static ChunkClasses classify(const unsigned char* from,
                                                       unsigned char* codes) {
    ChunkClasses k{};
    std::uint64_t plain = 0;
    std::uint64_t rare = 0;  // the other control bytes
    for (int at = 0; at < CHUNK; at += 32) {
      const __m256i block = load(from + at);
      const __m256i moved = shifted(block);
      plain |= bits(WideScan::plain(block, moved), at);
      const __m256i line_feed = is(block, '\n');
      const __m256i carriage_return = is(block, '\r');
      const __m256i tab = is(block, '\t');
      k.line_feed |= bits(line_feed, at);
      k.carriage_return |= bits(carriage_return, at);
      k.tab |= bits(tab, at);
      __m256i code = _mm256_min_epu8(block, lanes_of(QUESTION_CODE));
      if constexpr (after_dense) {
        const __m256i joined = _mm256_and_si256(carriage_return, is(load(from + at + 1), '\n'));
        k.form_feed |= bits(is(block, '\f'), at);
        k.end_of_text |= bits(is(block, CONTROL_Z), at);
        k.joined |= bits(joined, at);
        code = _mm256_blendv_epi8(code, lanes_of(NOTHING_CODE), joined);
      } else {
        rare |= bits(
            _mm256_andnot_si256(_mm256_or_si256(_mm256_or_si256(line_feed, carriage_return), tab),
                                controls(moved)),
            at);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + at), code);
    }
    k.special = ~plain;
    // Counted by their specials, which is what a sparse chunk pays for.
    k.dense = count(k.special) > FEW_CONTROLS;
    if constexpr (!after_dense) {
      k.joined = joined_crs(k.carriage_return, k.line_feed, from);
      if (rare != 0) {
        for (int at = 0; at < CHUNK; at += 32) {
          k.form_feed |= bits(is(load(from + at), '\f'), at);
          k.end_of_text |= bits(is(load(from + at), CONTROL_Z), at);
        }
      }
      if (k.dense) write_nothing_for(k.joined, codes);
    }
    k.line_start = k.line_feed | k.form_feed | (k.carriage_return & ~k.joined);
    return k;
  }
  // As classify_span_chunk, 32 bytes at a time.
  [[QUENDLE_WIDE_TARGET]] static SpanChunk classify_span(const unsigned char* from,
                                                         unsigned char* codes) {
    SpanChunk k{};
    __m256i rare = _mm256_setzero_si256();
    std::uint64_t listed_not = 0;
    for (int at = 0; at < CHUNK; at += 32) {
      const __m256i block = load(from + at);
      const __m256i moved = shifted(block);
      const __m256i line_feed = is(block, '\n');
      const __m256i tab = is(block, '\t');
      const __m256i joined = _mm256_and_si256(is(block, '\r'), is(load(from + at + 1), '\n'));
      rare = _mm256_or_si256(
          rare, _mm256_andnot_si256(_mm256_or_si256(_mm256_or_si256(line_feed, tab), joined),
                                    controls(moved)));
      listed_not |= bits(_mm256_or_si256(plain(block, moved), joined), at);
      k.line_feed |= bits(line_feed, at);
      k.tab |= bits(tab, at);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + at), block);
    }
    k.special = ~listed_not;
    k.rare = _mm256_testz_si256(rare, rare) == 0;
    return k;
  }
  // Inlined into code compiled for AVX2, this is one instruction.
  [[gnu::always_inline]] static int count(std::uint64_t x) { return std::popcount(x); }
};
#endif

// The longest text of a code that put_codes() writes: all but the tabs of
// more than 8 spaces.
constexpr std::size_t NARROW_TEXT = 8;
static_assert([] {
  for (unsigned code = 0; code <= SPACES_CODE + NARROW_TEXT; ++code) {
    if (CODES[code].length > NARROW_TEXT) return false;
  }
  return true;
}());

// Writes the texts of the first `count` codes, byte by byte, where no code
// stands for a tab of more than NARROW_TEXT spaces.
[[gnu::always_inline]] inline unsigned char* put_codes(const unsigned char* codes,
                                                       std::int64_t count, unsigned char* to) {
  // Offsets into the table, scaled ahead, so that each byte costs one load
  // of its text and one of its length.
  alignas(16) std::uint16_t offsets[CHUNK];
  static_assert(sizeof(CodeText) == 32 && offsetof(CodeText, length) == 16);
#if QUENDLE_SSE2_SCAN
  for (int at = 0; at < CHUNK; at += 16) {
    const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(codes + at));
    const __m128i zero = _mm_setzero_si128();
    _mm_store_si128(reinterpret_cast<__m128i*>(offsets + at),
                    _mm_slli_epi16(_mm_unpacklo_epi8(block, zero), 5));
    _mm_store_si128(reinterpret_cast<__m128i*>(offsets + at + 8),
                    _mm_slli_epi16(_mm_unpackhi_epi8(block, zero), 5));
  }
#else
  for (int at = 0; at < CHUNK; ++at) offsets[at] = static_cast<std::uint16_t>(codes[at] * 32);
#endif
  const auto* table = reinterpret_cast<const unsigned char*>(CODES.data());
  auto put = [&](std::int64_t at) {
    // Eight bytes, not all sixteen: a narrower store crosses fewer cache
    // lines, which made hostile text 10% faster.
    std::memcpy(to, table + offsets[at], NARROW_TEXT);
    to += table[offsets[at] + 16];
  };
  std::int64_t at = 0;
  for (; at + 8 <= count; at += 8) {
    for (int i = 0; i < 8; ++i) put(at + i);
  }
  for (; at < count; ++at) put(at);
  return to;
}

// Copies the plain bytes that open `from`, at most `most` of them, and
// returns how many it copied.  It may load up to 16 bytes past them, which
// the slack of the input buffer allows, and store up to 16 past them into
// `to`.
[[gnu::always_inline]] inline std::size_t copy_plain_run(const unsigned char* from,
                                                         unsigned char* to, std::size_t most) {
  std::size_t run = 0;
#if QUENDLE_SSE2_SCAN
  while (run < most) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + run));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + run), block);
    auto plain = static_cast<unsigned>(_mm_movemask_epi8(plain_lanes(block)));
    if (plain != 0xFFFF) {
      return std::min(run + static_cast<std::size_t>(std::countr_one(plain)), most);
    }
    run += 16;
  }
  return most;
#else
  while (run < most && PLAIN[from[run]]) {
    to[run] = from[run];
    ++run;
  }
  return run;
#endif
}

// Copies CHUNK bytes in vectors of 32 bytes: two stores where the code is
// compiled for AVX2, four elsewhere, which a plain copy would not give.
[[gnu::always_inline]] inline void copy_chunk(unsigned char* to, const unsigned char* from) {
  using Lanes = unsigned char __attribute__((vector_size(32)));
  Lanes low;
  Lanes high;
  std::memcpy(&low, from, 32);
  std::memcpy(&high, from + 32, 32);
  std::memcpy(to, &low, 32);
  std::memcpy(to + 32, &high, 32);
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

// The bits below bit `at`, for `at` from 0 to 64.
constexpr std::uint64_t below(std::int64_t at) {
  return at >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << at) - 1;
}

// Where the `count`th set bit of `bits` stands (from 1), or CHUNK when
// there are fewer.
template <class Scan>
[[gnu::always_inline]] inline std::int64_t nth_bit(std::uint64_t bits, std::int64_t count) {
  if (Scan::count(bits) < count) return CHUNK;
  for (; count > 1; --count) bits &= bits - 1;
  return std::countr_zero(bits);
}

// Room that every step of the general case may count on without looking:
// a wrap with its full page and "(" and then an escaped character take 13
// bytes.
constexpr std::size_t STEP_ROOM = 16;

// Output room a chunk may use without looking: a code text stored in full
// for each byte, each tab as wide as it gets, and a copy of a whole chunk.
constexpr std::size_t CHUNK_ROOM = CHUNK * 16 + CHUNK + 16;

// Spans are for lines that seldom reach `width`: they are taken where
// every tab fits a code text and `width` leaves room for a chunk behind
// most columns.  Below it, too few chunks pass for a span to pay for the
// chunk that stops it.
constexpr std::int64_t SPAN_WIDTH = 2 * CHUNK;

// The most chunks a span takes: enough that the loop over their specials
// seldom ends, few enough that its arrays stay small.
constexpr std::int64_t SPAN_CHUNKS = 64;

// The most output of a chunk in a span: its bytes, and for each byte it
// lists, a text that may be 15 bytes longer.
constexpr std::int64_t SPAN_CHUNK_ROOM = CHUNK + std::int64_t{FEW_CONTROLS + 1} * 15;

}  // namespace

void put_text_char(OutputStream& out, unsigned char c) {
  const CharText& text = ESCAPED[c];
  for (unsigned i = 0; i < text.length; ++i) put_raw(out, text.bytes[i]);
}

namespace {

// A conversion in progress.  The block in hand and the free end of the
// output buffer live here, not in the streams: a store into the buffer may
// alias any field of a stream, which would force a reload of each for
// every byte.  The steps below are inlined into the loop of each scan, so
// that the compiler keeps these fields in registers.
struct Conversion {
  InputStream& in;
  OutputStream& out;
  const unsigned char* next;
  const unsigned char* limit;
  unsigned char* to;
  // Wider than the settings: a line of tabs can run the column far past
  // 32767, and page_line must reach length + 1 for a length of 32767.
  std::int32_t page_line;
  std::int64_t column;
  std::int64_t tab_width;
  std::int64_t width;
  std::int32_t length;
  // A tab in a chunk finds its stop by a remainder without a divide.
  std::uint64_t chunk_tab_width;
  std::uint64_t tab_inverse;
  bool tab_width_is_power_of_two;
  bool dense_before;  // the density of the last chunk decides the next scan
  // Up to these columns a chunk cannot wrap, whatever its bytes, and can
  // take its tabs (see take_chunk).
  std::int64_t far_column;
  std::int64_t far_tab_column;
};

[[gnu::always_inline]] inline std::size_t room(const Conversion& c) {
  return static_cast<std::size_t>(c.out.buffer + STREAM_BUFFER_SIZE - c.to);
}

[[gnu::always_inline]] inline void make_room(Conversion& c, std::size_t needed) {
  if (room(c) < needed) {
    c.out.used = static_cast<std::size_t>(c.to - c.out.buffer);
    drain(c.out);
    c.to = c.out.buffer;
  }
}

[[gnu::always_inline]] inline void put(Conversion& c, std::string_view piece) {
  std::memcpy(c.to, piece.data(), piece.size());
  c.to += piece.size();
}

// Whether a byte is in hand, reading the next block when the last is done.
[[gnu::always_inline]] inline bool more_input(Conversion& c) {
  if (c.next != c.limit) return true;
  // Once the output has failed, the rest of the input could only be
  // dropped: stop reading it, so that a reader that went away does not
  // leave the run reading a large file for nothing.
  if (c.out.write_error != 0) c.in.ended = true;
  const bool more = refill(c.in);
  c.next = c.in.next;
  c.limit = c.in.limit;
  return more;
}

// Closes the line with n and opens the next string; the page is full when
// page_line passes `length`.
[[gnu::always_inline]] inline void end_line(Conversion& c) {
  put(c, LINE_ENDING);
  if (++c.page_line > c.length) {
    put(c, FULL_PAGE);
    c.page_line = 1;
  }
  put(c, "(");
  c.column = 0;
}

[[gnu::always_inline]] inline Conversion start_conversion(InputStream& in,
                                                          const JobSettings& settings,
                                                          OutputStream& out) {
  // Below 1 a tab stop would divide by zero or lie behind the column;
  // such a TAB moves one column, as with tab_width 1.
  const std::int64_t tab_width = settings.tab_width < 1 ? 1 : settings.tab_width;
  const auto chunk_tab_width = static_cast<std::uint64_t>(std::min(tab_width, CHUNK_TAB_WIDTH));
  Conversion c{
      in,
      out,
      in.next,
      in.limit,
      out.buffer + out.used,
      1,
      0,
      tab_width,
      settings.width,
      settings.length,
      chunk_tab_width,
      inverse_of(chunk_tab_width),
      std::has_single_bit(chunk_tab_width),
      false,
      settings.width - CHUNK * CHUNK_TAB_WIDTH,
      tab_width > CHUNK_TAB_WIDTH ? -1 : std::int64_t{0xFFFFFFFF} - CHUNK * CHUNK_TAB_WIDTH};
  make_room(c, STEP_ROOM);
  put(c, "(");
  return c;
}

[[gnu::always_inline]] inline void finish_conversion(Conversion& c) {
  c.in.next = c.next;
  c.in.limit = c.limit;
  make_room(c, STEP_ROOM);
  put(c, LAST_ENDING);
  c.out.used = static_cast<std::size_t>(c.to - c.out.buffer);
}

// Whether the block holds a chunk and the byte behind it (to see CR LF)
// that the chunk step may take; makes room for it.
[[gnu::always_inline]] inline bool chunk_ahead(Conversion& c) {
  if (c.limit - c.next <= CHUNK) return false;
  // A character that wraps, and the plain run behind it, the general case
  // takes in one copy.
  if (c.column >= c.width && BYTE_CLASS[*c.next] == ByteClass::character) return false;
  make_room(c, CHUNK_ROOM);
  return true;
}

// The spaces of a tab at `column` in a chunk, where the caller knows
// whether the tab width is a power of two.
template <bool power_of_two>
[[gnu::always_inline]] inline std::uint64_t tab_spaces(const Conversion& c, std::int64_t column) {
  const auto here = static_cast<std::uint64_t>(column);
  return c.chunk_tab_width - (power_of_two
                                  ? here & (c.chunk_tab_width - 1)
                                  : small_remainder(here, c.tab_inverse, c.chunk_tab_width));
}

// The spaces of a tab at `column` in a chunk.
[[gnu::always_inline]] inline std::uint64_t tab_spaces(const Conversion& c, std::int64_t column) {
  return c.tab_width_is_power_of_two ? tab_spaces<true>(c, column) : tab_spaces<false>(c, column);
}

// Whether no byte of a chunk can wrap that starts at `column` (or at most
// there) and holds `tabs` tabs: a byte of the chunk stands at most 63
// columns and the spaces of its tabs past `column`, each tab's at most
// chunk_tab_width - 1 more than the byte it stands for.
[[gnu::always_inline]] inline bool wraps_nowhere(const Conversion& c, std::int64_t column,
                                                 std::int64_t tabs) {
  return column <= c.far_column ||
         column + (CHUNK - 1) + tabs * static_cast<std::int64_t>(c.chunk_tab_width - 1) < c.width;
}

// Takes the first `taken` bytes of the chunk, and fewer where a tab
// behind them wraps; returns whether it took the whole chunk.  Inlined
// once for the usual chunk, with `taken` at CHUNK and no wrap in sight,
// and once for the rest.
template <class Scan>
[[gnu::always_inline]] inline bool take_bytes(Conversion& c, const ChunkClasses& k,
                                              unsigned char* codes, std::int64_t taken,
                                              bool may_wrap) {
  std::int64_t line_start = -c.column;
  // A line start behind the last tab taken (or behind none) moves the
  // line's column 0 there.
  std::int64_t last_tab = -1;
  auto start_line_after = [&](std::uint64_t ends) {
    // A select, not a branch: where lines end follows the text.
    const std::int64_t last_end = 63 - std::countl_zero(ends);  // -1 for none
    line_start = last_end > last_tab ? last_end + 1 : line_start;
  };
  // Each tab moves the column to its stop and the line's column 0 with it.
  for (std::uint64_t rest = k.tab; rest != 0; rest &= rest - 1) {
    const std::int64_t at = std::countr_zero(rest);
    if (at >= taken) break;
    start_line_after(k.line_start & ((std::uint64_t{1} << at) - 1));
    const std::uint64_t spaces = tab_spaces(c, at - line_start);
    codes[at] = static_cast<unsigned char>(SPACES_CODE + spaces);
    line_start -= static_cast<std::int64_t>(spaces) - 1;
    last_tab = at;
    if (may_wrap) {
      const std::uint64_t later = ((k.line_start | k.tab) >> at) >> 1;
      // As in take_chunk: the segment behind the tab wraps where it
      // reaches `width`.
      const std::int64_t end = later != 0 ? at + 1 + std::countr_zero(later) : CHUNK;
      const std::int64_t wrap = std::max(at + 1, line_start + c.width);
      if (wrap < end) taken = std::min(taken, wrap);
    }
  }
  if (taken == 0) return false;

  const std::uint64_t in_chunk = below(taken);
  const unsigned char* const next = c.next;
  unsigned char* to = c.to;
  if (k.dense && c.chunk_tab_width <= NARROW_TEXT) {
    to = put_codes(codes, taken, to);
  } else {
    // The plain bytes between the specials go out in whole copies of a
    // chunk, which the slack of the input buffer allows.  The CR of CR LF
    // goes out with them and its LF writes over it, unless the LF is left
    // to the next chunk.
    const std::uint64_t before_last = below(taken - 1);
    std::uint64_t rest = (k.special & ~k.joined & in_chunk) | (k.joined & ~before_last & in_chunk);
    const std::uint64_t overwritten = (k.joined & before_last) << 1;
    if (((k.joined >> (taken - 1)) & 1) != 0) codes[taken - 1] = NOTHING_CODE;
    std::int64_t from = 0;
    for (; rest != 0; rest &= rest - 1) {
      const std::int64_t i = std::countr_zero(rest);
      const CodeText& text = CODES[codes[i]];  // before a store through `to` may change codes
      copy_chunk(to, next + from);
      to += i - from - static_cast<std::int64_t>((overwritten >> i) & 1);
      std::memcpy(to, text.text.data(), 16);
      to += text.length;
      from = i + 1;
    }
    copy_chunk(to, next + from);
    to += taken - from;
  }
  c.to = to;

  start_line_after(k.line_start & in_chunk);
  c.column = taken - line_start;
  if ((k.form_feed & in_chunk) != 0) {
    c.page_line = 1 + Scan::count((k.line_feed & in_chunk) >>
                                  (63 - std::countl_zero(k.form_feed & in_chunk)));
  } else {
    c.page_line += Scan::count(k.line_feed & in_chunk);
  }
  c.next += taken;
  return taken == CHUNK;
}

// Takes the bytes of the chunk at `next`, sorted into `k` and `codes`, up
// to the first that may need the general case: a Control-Z, a wrap, a full
// page, a wide tab.  Returns whether it took the whole chunk.  Positions
// count from the start of the chunk; `line_start` is the position at which
// the current line would have had column 0.
template <class Scan>
[[gnu::always_inline]] inline bool take_chunk(Conversion& c, const ChunkClasses& k,
                                              unsigned char* codes) {
  c.dense_before = k.dense;
  // The usual chunk is taken whole: no byte of it can wrap, none of its
  // LFs fills the page (a form feed only lowers page_line), and it holds
  // no Control-Z and no tab it cannot take.
  const std::int64_t line_feeds = Scan::count(k.line_feed);
  if (wraps_nowhere(c, c.column, Scan::count(k.tab)) && c.page_line + line_feeds <= c.length &&
      k.end_of_text == 0 && (c.column <= c.far_tab_column || k.tab == 0)) {
    return take_bytes<Scan>(c, k, codes, CHUNK, false);
  }
  const std::uint64_t events = k.line_start | k.tab;
  std::int64_t line_start = -c.column;
  std::int64_t taken = std::countr_zero(k.end_of_text);  // CHUNK for none
  const std::int64_t width = c.width;
  // The first byte of a line segment that may wrap stands at
  // line_start + width, where that falls before the segment ends.
  auto wraps_from = [&](std::int64_t from, std::int64_t to) {
    const std::int64_t at = std::max(from, line_start + width);
    if (at < to) taken = std::min(taken, at);
  };
  // Up to far_column no byte of the chunk can wrap, whatever its tabs.
  const bool may_wrap = c.column > c.far_column;
  if (may_wrap) {
    wraps_from(0, events != 0 ? std::countr_zero(events) : CHUNK);
    // A line that starts in the chunk wraps, before any tab, at the first
    // byte that ends width + 1 bytes without a line start.  A bit of
    // `open` stays set where such a run ends: each shift and mask doubles
    // the run a bit stands for, the last one tops it up; the bits shifted
    // out at the top are dropped, as they should be.
    if (k.line_start != 0 && width < 1) {
      wraps_from(std::countr_zero(k.line_start) + 1, CHUNK);
    } else if (k.line_start != 0 && width < CHUNK) {
      const std::int64_t first = std::countr_zero(k.line_start);
      std::uint64_t open = ~k.line_start & ~below(first + 1);
      std::int64_t run = 1;
      for (; run * 2 <= width + 1; run *= 2) open &= open << run;
      open &= open << (width + 1 - run);
      if (open != 0) taken = std::min<std::int64_t>(taken, std::countr_zero(open));
    }
  }
  // The page fills at the LF that finds page_line at `length`; after a
  // form feed, page_line counts from 1.
  if (c.page_line + line_feeds > c.length) {
    const std::uint64_t before_form_feed =
        k.form_feed != 0 ? below(std::countr_zero(k.form_feed)) : ~std::uint64_t{0};
    taken = std::min(taken, nth_bit<Scan>(k.line_feed & before_form_feed,
                                          std::max<std::int64_t>(c.length - c.page_line + 1, 1)));
    taken = std::min(
        taken, nth_bit<Scan>(k.line_feed & ~before_form_feed, std::max<std::int64_t>(c.length, 1)));
  }
  // A tab wider than a code text, or one whose column the remainder cannot
  // take, is left to the general case.
  if (c.column > c.far_tab_column && k.tab != 0) {
    taken = std::min<std::int64_t>(taken, std::countr_zero(k.tab));
  }
  return take_bytes<Scan>(c, k, codes, taken, may_wrap);
}

// Where the highest set bit stands, or -1 for none, with no branch on
// whether there is one.
[[gnu::always_inline]] inline std::int64_t last_bit(std::uint64_t bits) {
  return 63 - opaque(std::countl_zero(bits));
}

// Takes a run of usual chunks in two passes, so that what varies with the
// text decides as few branches as it can.  The first sorts each chunk,
// bounds its column, counts its lines and lists its specials as bits.  The
// second writes the whole run from those bits in one loop, and works out
// each tab as it meets it.  Where a plain run would outgrow a chunk copy,
// its byte at that point is listed as well, to go out as it stands.  The
// CR of CR LF goes out with its run and its LF writes over it; where the
// run ends between the two, the CR is taken back.  Stops at the first
// chunk that is not usual (see take_chunk), has many specials or holds a
// byte of SpanChunk::rare, and returns false there.
template <class Scan>
[[gnu::always_inline]] inline bool take_span(Conversion& c) {
  // Before codes[0] stands the code before the span, which is never a CR
  // that its LF writes over.
  alignas(32) unsigned char code_space[32 + SPAN_CHUNKS * CHUNK];
  unsigned char* const codes = code_space + 32;
  codes[-1] = 0;
  // The bytes that each chunk lists, as bits.
  std::uint64_t listed[SPAN_CHUNKS + 1];
  const unsigned char* const base = c.next;
  // Each chunk with the byte behind it in the block, and room for each in
  // the output, and for the copies that end the last.
  const std::int64_t most =
      std::min({SPAN_CHUNKS, (c.limit - c.next - 1) / CHUNK,
                (static_cast<std::int64_t>(room(c)) - CHUNK - 16) / SPAN_CHUNK_ROOM});
  std::int64_t column = c.column;
  std::int64_t lines_left = c.length - c.page_line;  // the line feeds that the page holds
  std::int64_t last_listed = -1;
  std::int64_t n = 0;
  bool usual = true;
  for (; n < most; ++n) {
    unsigned char* const chunk_codes = codes + n * CHUNK;
    const SpanChunk k = Scan::classify_span(base + n * CHUNK, chunk_codes);
    const std::int64_t specials = Scan::count(k.special);
    const std::int64_t line_feeds = Scan::count(k.line_feed);
    const std::int64_t tabs = Scan::count(k.tab);
    if (k.rare || specials > FEW_CONTROLS || line_feeds > lines_left ||
        !wraps_nowhere(c, column, tabs)) {
      usual = false;
      break;
    }
    // From here on `column` bounds the column: a tab moves it at most
    // chunk_tab_width - 1 columns more than a byte.  The spaces of each
    // tab wait for the second pass, which meets every line feed and tab in
    // order; worked out here, they cost more than all the rest of the
    // chunk, and each chunk with a second tab a mispredicted branch.
    // With no line feed, last_bit() gives -1 and the chunk adds CHUNK.
    column = CHUNK - 1 - last_bit(k.line_feed) +
             select_below(static_cast<unsigned>(line_feeds), 1, column, std::int64_t{0}) +
             tabs * static_cast<std::int64_t>(c.chunk_tab_width - 1);
    lines_left -= line_feeds;
    // What the chunk lists.  No run may pass the byte a chunk copy behind
    // the last listed one; where no special comes first, that byte is
    // listed.  A chunk that would list nothing lists its last byte, so
    // that the second pass can move on from every chunk without looking.
    const std::int64_t at = n * CHUNK;
    std::uint64_t bits = k.special;
    const std::int64_t bound = last_listed + CHUNK + 1 - at;  // from 0 to CHUNK
    const bool open = bound < std::countr_zero(bits);         // never at CHUNK
    bits |= static_cast<std::uint64_t>(open) << (bound & (CHUNK - 1));
    bits |= static_cast<std::uint64_t>(bits == 0) << (CHUNK - 1);
    listed[n] = bits;
    last_listed = at + last_bit(bits);
  }

  const std::int64_t end = n * CHUNK;
  unsigned char* to = c.to;
  std::int64_t from = 0;
  // Where the column was last a multiple of the tab width: behind the last
  // line feed or tab, or where column 0 would stand before the span.  For
  // a tab only its column modulo the width counts.
  std::int64_t tab_start = -c.column;
  listed[n] = 0;  // read as the last byte listed moves on, and not used
  auto put_list = [&](auto text_size, auto power_of_two) {
    std::uint64_t bits = listed[0];
    // Counts 8 to a chunk, the size of its bits: one index finds them, and
    // the chunk starts at 8 * chunk.
    std::int64_t chunk = 0;
    // Every chunk lists a byte: the last one listed moves on past the span.
#pragma GCC unroll 2
    while (chunk != 8 * n) {
      const std::int64_t at = 8 * chunk + std::countr_zero(bits);
      next_listed(bits, chunk, listed);
      const unsigned byte = codes[at];
      const auto spaces = static_cast<unsigned>(tab_spaces<power_of_two>(c, at - tab_start));
      static_assert('\n' == '\t' + 1);
      const unsigned from_tab = byte - '\t';  // 0 for a tab, 1 for a line feed
      const CodeText& text = SPAN_CODES[select_below(from_tab, 1, SPAN_SPACES_CODE + spaces, byte)];
      tab_start = select_below(from_tab, 2, at + 1, tab_start);
      copy_chunk(to, base + from);
      // The LF of CR LF writes over its CR: a span holds no other CR, so
      // a CR before the byte says so.  Told by the codes, not by a field of
      // the text: a store whose place waits for a load from the table holds
      // the loop up.
      to += at - from - static_cast<std::int64_t>(codes[at - 1] == '\r');
      std::memcpy(to, text.text.data(), text_size);
      to += text.length;
      from = at + 1;
    }
  };
  // Each loop knows how wide its texts are and how its tabs find their
  // stops, so that it keeps no test of either.
  using Narrow = std::integral_constant<std::size_t, NARROW_TEXT>;
  using Wide = std::integral_constant<std::size_t, 16>;
  if (c.tab_width_is_power_of_two) {
    c.chunk_tab_width <= NARROW_TEXT ? put_list(Narrow{}, std::true_type{})
                                     : put_list(Wide{}, std::true_type{});
  } else {
    c.chunk_tab_width <= NARROW_TEXT ? put_list(Narrow{}, std::false_type{})
                                     : put_list(Wide{}, std::false_type{});
  }
  copy_chunk(to, base + from);
  // The column from the last line feed, or from the start, through the
  // tabs behind it: the bytes listed from the end back to a line feed, and
  // on from there.  A span seldom ends far from a line feed.
  auto last_line_end = [&] {
    for (std::int64_t chunk = n - 1; chunk >= 0; --chunk) {
      for (std::uint64_t rest = listed[chunk]; rest != 0;) {
        const std::int64_t bit = last_bit(rest);
        if (codes[chunk * CHUNK + bit] == '\n') return chunk * CHUNK + bit;
        rest &= ~(std::uint64_t{1} << bit);
      }
    }
    return std::int64_t{-1};
  };
  const std::int64_t line_end = last_line_end();
  column = line_end >= 0 ? 0 : c.column;
  std::int64_t column_at = line_end + 1;
  for (std::int64_t chunk = column_at / CHUNK; chunk < n; ++chunk) {
    std::uint64_t rest =
        listed[chunk] & ~below(std::max<std::int64_t>(column_at - chunk * CHUNK, 0));
    for (; rest != 0; rest &= rest - 1) {
      const std::int64_t at = chunk * CHUNK + std::countr_zero(rest);
      if (codes[at] != '\t') continue;
      column += at - column_at;
      column += static_cast<std::int64_t>(tab_spaces(c, column));
      column_at = at + 1;
    }
  }
  column += end - column_at;
  // The CR of a CR LF that the span cuts in two goes out with the LF.
  c.to = to + (end - from) -
         static_cast<std::int64_t>(n > 0 && base[end - 1] == '\r' && base[end] == '\n');
  c.next = base + end;
  c.column = column;
  c.page_line = static_cast<std::int32_t>(c.length - lines_left);
  return usual;
}

// The general case: takes the byte at `next`, and a character the plain
// run behind it.
[[gnu::always_inline]] inline void take_byte(Conversion& c) {
  make_room(c, STEP_ROOM);
  const unsigned char b = *c.next++;
  switch (BYTE_CLASS[b]) {
    case ByteClass::character:
      if (c.column >= c.width) end_line(c);
      if (PLAIN[b]) {
        // The plain bytes behind this one go out in one copy, up to the
        // next wrap, the end of the block or the end of the buffer.
        *c.to++ = b;
        ++c.column;
        std::int64_t before_wrap = std::max<std::int64_t>(c.width - c.column, 0);
        // The copy may store 16 bytes past the run.
        std::size_t writable = room(c) > 16 ? room(c) - 16 : 0;
        std::size_t most = std::min({static_cast<std::size_t>(c.limit - c.next),
                                     static_cast<std::size_t>(before_wrap), writable});
        std::size_t run = copy_plain_run(c.next, c.to, most);
        c.to += run;
        c.next += run;
        c.column += static_cast<std::int64_t>(run);
      } else {
        const CharText& text = CHARACTER_TEXT[b];
        std::memcpy(c.to, text.bytes.data(), text.bytes.size());
        c.to += text.length;
        ++c.column;
      }
      break;
    case ByteClass::tab: {
      // No wrap for these spaces, however far they take the column.
      std::int64_t spaces = c.tab_width - c.column % c.tab_width;
      c.column += spaces;
      for (;;) {
        auto fill = static_cast<std::size_t>(
            std::min<std::int64_t>(spaces, static_cast<std::int64_t>(room(c))));
        std::memset(c.to, ' ', fill);
        c.to += fill;
        spaces -= static_cast<std::int64_t>(fill);
        if (spaces == 0) break;
        make_room(c, STEP_ROOM);
      }
      break;
    }
    case ByteClass::line_feed: end_line(c); break;
    case ByteClass::carriage_return:
      // CR LF is one LF, also when the LF opens the next block.
      if (more_input(c) && *c.next == '\n') {
        ++c.next;
        end_line(c);
      } else {
        put(c, RETURN_ENDING);
        c.column = 0;
      }
      break;
    case ByteClass::form_feed:
      put(c, FORM_FEED_ENDING);
      c.page_line = 1;
      c.column = 0;
      break;
    case ByteClass::end_of_text:
      c.in.ended = true;
      c.next = c.limit;
      break;
  }
}

// The loop of each scan: chunks while they last, then one byte of the
// general case.  It is written out for each scan because the AVX2 scan
// can be inlined only into a function compiled for AVX2: the steps above
// are inlined into such a function, but cannot call the scan themselves.
template <bool spans>
void convert_baseline(InputStream& in, const JobSettings& settings, OutputStream& out) {
  Conversion c = start_conversion(in, settings, out);
  while (more_input(c)) {
    while (chunk_ahead(c)) {
      if (spans && !c.dense_before && take_span<BaselineScan>(c)) continue;
      alignas(16) unsigned char codes[CHUNK];
      const ChunkClasses k = c.dense_before ? BaselineScan::classify<true>(c.next, codes)
                                            : BaselineScan::classify<false>(c.next, codes);
      if (!take_chunk<BaselineScan>(c, k, codes)) break;
    }
    take_byte(c);  // the chunks leave at least one byte in the block
  }
  finish_conversion(c);
}

#if QUENDLE_WIDE_SCAN
// Whether the processor has what QUENDLE_WIDE_TARGET compiles for.  Not
// every compiler's own test knows LZCNT; CPUID tells it in bit 5 of ECX of
// leaf 0x80000001.
bool has_wide_scan() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  const bool lzcnt = __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
  return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

template <bool spans>
[[QUENDLE_WIDE_TARGET]] void convert_wide(InputStream& in, const JobSettings& settings,
                                          OutputStream& out) {
  Conversion c = start_conversion(in, settings, out);
  while (more_input(c)) {
    while (chunk_ahead(c)) {
      if (spans && !c.dense_before && take_span<WideScan>(c)) continue;
      alignas(32) unsigned char codes[CHUNK];
      const ChunkClasses k = c.dense_before ? WideScan::classify<true>(c.next, codes)
                                            : WideScan::classify<false>(c.next, codes);
      if (!take_chunk<WideScan>(c, k, codes)) break;
    }
    take_byte(c);  // the chunks leave at least one byte in the block
  }
  finish_conversion(c);
}
#endif

}  // namespace

void convert_file(InputStream& in, const JobSettings& settings, OutputStream& out) {
  // Each loop comes with spans and without: where they cannot pay, the
  // loop without them keeps its registers for the general case.  Below 1 a
  // tab moves one column (see start_conversion).
  const bool spans = settings.tab_width <= CHUNK_TAB_WIDTH && settings.width >= SPAN_WIDTH;
#if QUENDLE_WIDE_SCAN
  // Asked once: CPUID can cost a trip to the hypervisor, a few
  // microseconds for each of 10,000 small inputs.
  static const bool wide = has_wide_scan();
  if (wide) {
    spans ? convert_wide<true>(in, settings, out) : convert_wide<false>(in, settings, out);
    return;
  }
#endif
  spans ? convert_baseline<true>(in, settings, out) : convert_baseline<false>(in, settings, out);
}

}  // namespace quendle
