// The contract between the converter's generic steps and its kernels.  A
// kernel is one instruction set's primitives over a block of bytes; the
// steps (chunk_step.h, span_step.h, byte_step.h) are written once over
// those primitives, and each kernel's source file instantiates them.
//
// Glossary
//   chunk       CHUNK (64) bytes of input taken at once.  Classifying it
//               also reads the byte behind it, to see an LF there.
//   block       the bytes a kernel holds in one register: K::WIDTH of them.
//   lanes       a block's bytes as the kernel holds them; a test gives a
//               lane of all ones where it holds and zero elsewhere.
//   mask        one bit per byte of a chunk, bit i for byte i.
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
  int specials;  // how many of each
  int line_feeds;
  int tabs;
  bool stopper;
};

// What a kernel provides, as static members of one struct.  A block is
// WIDTH bytes; WIDTH divides CHUNK.  Loads and stores are unaligned.
template <class K>
concept KernelPrimitives = requires(const unsigned char* from, unsigned char* to,
                                    typename K::Lanes lanes, typename K::Counts counts,
                                    std::uint64_t bits, unsigned char byte) {
  requires CHUNK % K::WIDTH == 0;
  { K::load(from) } -> std::same_as<typename K::Lanes>;
  {K::store(to, lanes)};
  { K::equal(lanes, byte) } -> std::same_as<typename K::Lanes>;
  { K::plain(lanes) } -> std::same_as<typename K::Lanes>;    // is_plain()
  { K::control(lanes) } -> std::same_as<typename K::Lanes>;  // below 32
  { K::code(lanes) } -> std::same_as<typename K::Lanes>;     // min(byte, QUESTION_CODE)
  { K::splat(byte) } -> std::same_as<typename K::Lanes>;     // every lane `byte`
  { K::none() } -> std::same_as<typename K::Lanes>;          // every lane zero
  // Lanes of `a` where `where` holds, of `b` elsewhere.
  { K::select(lanes, lanes, lanes) } -> std::same_as<typename K::Lanes>;
  { K::both(lanes, lanes) } -> std::same_as<typename K::Lanes>;
  { K::either(lanes, lanes) } -> std::same_as<typename K::Lanes>;
  { K::but_not(lanes, lanes) } -> std::same_as<typename K::Lanes>;  // the first, less the second
  { K::any(lanes) } -> std::same_as<bool>;
  { K::bits(lanes) } -> std::same_as<std::uint64_t>;  // one bit a lane, the first lowest
  // Counters, one a lane, that `tally` raises where its lanes hold; `sum`
  // adds them up.  Each counts at most CHUNK / WIDTH.
  { K::no_counts() } -> std::same_as<typename K::Counts>;
  { K::tally(counts, lanes) } -> std::same_as<typename K::Counts>;
  { K::sum(counts) } -> std::same_as<int>;
  { K::count(bits) } -> std::same_as<int>;  // set bits
  // The selects of a span (bits.h): plain C++, or conditional moves.  A
  // kernel may also say SPECIALS_ONE_BY_ONE (span_step.h).
  { K::select_below(0u, 0u, bits, bits) } -> std::same_as<std::uint64_t>;
};

// A kernel's steps, compiled in its own source file with its own options.
struct KernelSteps {
  void (*convert)(InputStream& in, const JobSettings& settings, OutputStream& out);
  // One chunk at `from` classified as the loop classifies it, with its
  // codes; for the kernels' tests.
  ChunkClasses (*classify_chunk)(const unsigned char* from, unsigned char* codes, bool after_dense);
  SpanChunk (*classify_span_chunk)(const unsigned char* from, unsigned char* codes);
};

extern const KernelSteps PORTABLE_STEPS;
extern const KernelSteps SWAR_STEPS;
extern const KernelSteps SSE2_STEPS;
extern const KernelSteps AVX2_STEPS;

struct Kernel {
  std::string_view name;   // as the tests name it
  std::string_view needs;  // of the processor, beyond what the build targets
  bool (*supported)();     // whether this processor has it
  const KernelSteps& steps;
};

// The kernels of this build, best first; the last one runs anywhere.  The
// list is a file of its own for each kind of processor.
std::span<const Kernel> kernels();

// The first kernel of kernels() that the processor supports, asked once.
const Kernel& chosen_kernel();

}  // namespace quendle

#endif
