// The contract between the converter's generic steps and its kernels.  A
// kernel is one instruction set's primitives over a block of bytes; the
// steps (chunk_step.h, dense_step.h, span_step.h, byte_step.h) are written
// once over those primitives, and each kernel's source file instantiates
// them.
//
// Glossary
//   chunk       CHUNK (64) bytes of input taken at once.  Classifying it
//               also reads the byte behind it, to see an LF there.
//   block       the bytes a kernel holds in one register: K::WIDTH of them.
//   lanes       a block's bytes as the kernel holds them.
//   mask        where a test holds, one mark per byte.  A block's mask is
//               the kernel's own type, K::Mask: lanes of all ones where it
//               holds in the kernels whose compares give lanes, a mask
//               register in one whose compares give those.  A chunk's mask
//               is a word, one bit per byte, bit i for byte i; K::bits()
//               turns a block's mask into its bits.
//   plain       a byte that goes into the string as it stands (is_plain).
//   special     a byte of a chunk that is not plain: it is written from the
//               text of its code.
//   code        one byte per input byte that picks its text from a table.
//   joined CR   the CR of CR LF (joins()); it writes nothing.
//   line start  a byte behind which a line starts: LF, FF and a lone CR.
//   dense       a chunk with so many control bytes that it goes out code by
//               code rather than as copies of the plain runs between them.
//   usual chunk one that cannot wrap, fill the page or meet a Control-Z or
//               a tab it cannot take: it is taken whole, with no test per
//               byte.
//   span        a run of usual chunks taken in two passes (span_step.h).
//   stopper     a control byte that ends a span: any but LF, tab and the CR
//               of CR LF.
//   listed      a byte at which a span's writing pass stops: a special, or
//               the byte at which a plain run would outgrow a chunk copy.
#ifndef QUENDLE_CONVERTER_KERNEL_H
#define QUENDLE_CONVERTER_KERNEL_H

#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>

#include "job_settings.h"
#include "streams.h"

namespace quendle {

inline constexpr int CHUNK = 64;
// A block loaded past a plain run, or a chunk copied, stays in the slack.
static_assert(INPUT_SLACK >= CHUNK);

// The codes that a chunk's classification writes: codes below 128 are the
// bytes themselves, QUESTION_CODE stands for every byte from 128 up (each
// prints as "?"), and the steps write SPACES_CODE + k for a tab of k
// spaces.  NOTHING_CODE is the code of a joined CR where it must write
// nothing: Control-Z's own code, free since a chunk taken never holds one.
inline constexpr unsigned QUESTION_CODE = 128;
inline constexpr unsigned SPACES_CODE = 128;
inline constexpr unsigned NOTHING_CODE = CONTROL_Z;

// The widest tab interval that the chunk and span steps take in: the
// spaces of one tab fit in one code text.
inline constexpr std::int64_t CHUNK_TAB_WIDTH = 16;

// A chunk classified in full, for the chunk step.  Every mask is exact for
// all CHUNK bytes, but for `special` in a dense chunk, which may count
// plain bytes too: a dense chunk goes out code by code, and a plain byte's
// code writes the byte.
struct ChunkClasses {
  std::uint64_t special;
  std::uint64_t line_feed;
  std::uint64_t carriage_return;
  std::uint64_t form_feed;
  std::uint64_t tab;
  std::uint64_t end_of_text;  // Control-Z
  std::uint64_t joined;
  std::uint64_t line_start;
  // Only a choice of how the chunk goes out: either value writes the same
  // bytes.  Where it is true the codes of joined CRs are NOTHING_CODE;
  // where it is false they may be either, and the chunk step sets the one
  // it reads.
  bool dense;
};

// A chunk classified for a span, which needs less.  The masks and counts
// are exact only where `stopper` is false: a span does not take the chunk
// otherwise.  The codes are the bytes themselves.
struct SpanChunk {
  std::uint64_t special;  // all but the plain bytes and joined CRs
  std::uint64_t line_feed;
  std::int64_t specials;  // how many of each
  std::int64_t line_feeds;
  std::int64_t tabs;
  bool stopper;
};

// What a kernel provides, as static members of one struct.  A block is
// WIDTH bytes: any width that divides CHUNK, from one byte to a whole
// chunk.  Loads and stores are unaligned: the steps load a block at any
// byte of a chunk and at the byte behind it, and up to a block past a plain
// run, which the slack of the input buffer allows; they store up to a block
// past what they write, into the room they made.
template <class K>
concept KernelPrimitives = requires(const unsigned char* from, unsigned char* to,
                                    typename K::Lanes lanes, typename K::Mask mask,
                                    typename K::Counts counts, std::uint64_t bits,
                                    unsigned char byte) {
  requires K::WIDTH >= 1 && CHUNK % K::WIDTH == 0;  // so WIDTH is at most CHUNK
  { K::load(from) } -> std::same_as<typename K::Lanes>;
  {K::store(to, lanes)};
  { K::splat(byte) } -> std::same_as<typename K::Lanes>;  // every lane `byte`
  { K::code(lanes) } -> std::same_as<typename K::Lanes>;  // min(byte, QUESTION_CODE)
  // The tests, each giving a mask.
  { K::equal(lanes, byte) } -> std::same_as<typename K::Mask>;
  { K::plain(lanes) } -> std::same_as<typename K::Mask>;    // is_plain()
  { K::control(lanes) } -> std::same_as<typename K::Mask>;  // below 32
  { K::none() } -> std::same_as<typename K::Mask>;          // holds nowhere
  { K::both(mask, mask) } -> std::same_as<typename K::Mask>;
  { K::either(mask, mask) } -> std::same_as<typename K::Mask>;
  { K::but_not(mask, mask) } -> std::same_as<typename K::Mask>;  // the first, less the second
  { K::any(mask) } -> std::same_as<bool>;
  { K::bits(mask) } -> std::same_as<std::uint64_t>;  // WIDTH bits, the first byte's lowest
  // Lanes of `a` where `where` holds, of `b` elsewhere.
  { K::select(mask, lanes, lanes) } -> std::same_as<typename K::Lanes>;
  // Counters that `tally` raises by how many bytes a mask holds for; `sum`
  // adds them up.  Each mask tallied is one of a chunk's CHUNK / WIDTH
  // blocks.
  { K::no_counts() } -> std::same_as<typename K::Counts>;
  { K::tally(counts, mask) } -> std::same_as<typename K::Counts>;
  { K::sum(counts) } -> std::same_as<int>;
  { K::count(bits) } -> std::same_as<int>;  // set bits
  // The selects and bit steps of a span (bits.h): plain C++, or
  // conditional moves.  A kernel may also say SPECIALS_ONE_BY_ONE,
  // COUNTS_BY_LANES or RUN_CLASSES_LEAN, give a classify_span_chunk() of
  // its own (span_step.h), and a put_codes() of its own for dense chunks;
  // and either the keys of a whole one's pairs (Keys, keys_of(),
  // put_tab_key(), put_keys()), which a run of them writes from, each tab
  // put into its pair's key, or a mask_of_bits(bits, at), the inverse of
  // bits() for the block at `at`, where that costs nothing, by which a run
  // writes its tabs' codes all at once (dense_step.h).
  { K::select_below(0u, 0u, bits, bits) } -> std::same_as<std::uint64_t>;
  { K::bit_above_highest(bits) } -> std::same_as<std::uint64_t>;
};

// A kernel's steps, compiled in its own source file with its own options.
struct KernelSteps {
  void (*convert)(InputStream& in, const JobSettings& settings, OutputStream& out);
  // One chunk at `from` classified as the loop classifies it, with its
  // codes; for the kernels' tests.
  ChunkClasses (*classify_chunk)(const unsigned char* from, unsigned char* codes, bool after_dense);
  SpanChunk (*classify_span_chunk)(const unsigned char* from, unsigned char* codes);
};

// A kernel of the build, as CMakeLists.txt declares it (quendle_kernel):
// its source is converter/kernel_NAME.cc, which defines its steps.
struct Kernel {
  std::string_view name;  // as the tests and the benchmark name it
  // What it needs of the processor beyond what the build targets: the
  // extensions its source is compiled for, as the compiler names them
  // (-mNAME), a space between two; empty for none.
  std::string_view needs;
  bool (*supported)();  // whether this processor has them, asked once
  const KernelSteps& steps;
};

// The kernels of this build in the order CMakeLists.txt declares them, best
// first; the last one runs anywhere (kernels.cc).
std::span<const Kernel> kernels();

// An extension of the processor that a kernel may need, by the name the
// compiler gives it, with the test of whether the processor has it.
struct Extension {
  std::string_view name;
  bool (*present)();
};

// The extensions that a build for this kind of processor can ask about; a
// kernel that needs one it cannot ask about never runs.  A file for each
// kind of processor (processor_*.cc).
std::span<const Extension> known_extensions();

// The first kernel of kernels() that the processor supports, asked once.
const Kernel& chosen_kernel();

}  // namespace quendle

#endif
