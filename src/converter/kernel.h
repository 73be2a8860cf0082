// The contract between the converter's steps and its kernels: the
// primitives a kernel gives over a block of bytes, the optional parts it
// declares, and what a chunk's classification yields.  The steps
// (chunk_step.h, dense_step.h, span_step.h, byte_step.h) are written once
// over the primitives; each kernel's source file instantiates them.  The
// method and the words it uses are in docs/converter.md.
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

// The widest tab interval that the chunk and span steps take in: the
// spaces of one tab fit in one code text.
inline constexpr std::int64_t CHUNK_TAB_WIDTH = 16;

// A chunk classified in full, one bit per byte.  Every mask is exact, but
// for `special` in a dense chunk, which may count plain bytes too: a dense
// chunk goes out code by code, and a plain byte's code writes the byte.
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
  // bytes.  Where it is true the codes of joined CRs are NOTHING_CODE.
  bool dense;
};

// A chunk classified for a span, which needs less.  The masks and counts
// are exact only where `other_control` is false: a span does not take the
// chunk otherwise.
struct SpanChunk {
  std::uint64_t special;  // all but the plain bytes and joined CRs
  std::uint64_t line_feed;
  std::int64_t specials;  // how many of each
  std::int64_t line_feeds;
  std::int64_t tabs;
  bool other_control;  // a control byte but LF, tab and a joined CR
};

// What a kernel has beyond the primitives, declared by each as K::PARTS.
// The steps check that a kernel provides exactly what it declares.
struct KernelParts {
  // Writes a dense chunk two codes at a time from the texts of pairs
  // (x86_64_dense.h): K::PairIndices, pair_indices_of(), put_tab_in_pair(),
  // put_pairs() and put_codes().
  bool pair_texts;
  // Classifies a span's chunk by its plain bytes in lanes and sorts its few
  // specials one by one: for kernels whose tests by lanes cost more than a
  // look at each special.
  bool span_specials_one_by_one;
  // Counts a word's bits in one instruction; where it does not, a span's
  // chunk counts its specials and LFs in lanes.
  bool population_count;
  // Classifies a span's chunk itself, K::classify_span_chunk(from).
  bool own_span_classifier;
};

// The primitives, as static members of one struct.  A block is WIDTH
// bytes, any width that divides CHUNK.  Loads and stores are unaligned: the
// steps load a block at any byte of a chunk and at the byte behind it, and
// up to a block past a plain run, which the slack of the input buffer
// allows; they store up to a block past what they write, into the output
// they reserved.
template <class K>
concept KernelPrimitives = requires(const unsigned char* from, unsigned char* to,
                                    typename K::Lanes lanes, typename K::Mask mask,
                                    typename K::Counts counts, std::uint64_t bits,
                                    unsigned char byte) {
  requires K::WIDTH >= 1 && CHUNK % K::WIDTH == 0;
  { K::PARTS } -> std::convertible_to<KernelParts>;
  { K::load(from) } -> std::same_as<typename K::Lanes>;
  {K::store(to, lanes)};
  { K::splat(byte) } -> std::same_as<typename K::Lanes>;  // every lane `byte`
  { K::code(lanes) } -> std::same_as<typename K::Lanes>;  // min(byte, QUESTION_CODE)
  // The tests, each giving a mask: lanes of all ones where it holds, or a
  // mask register, as the kernel's compares give them.
  { K::equal(lanes, byte) } -> std::same_as<typename K::Mask>;
  { K::plain(lanes) } -> std::same_as<typename K::Mask>;    // is_plain()
  { K::control(lanes) } -> std::same_as<typename K::Mask>;  // below 32
  { K::none() } -> std::same_as<typename K::Mask>;
  { K::both(mask, mask) } -> std::same_as<typename K::Mask>;
  { K::either(mask, mask) } -> std::same_as<typename K::Mask>;
  { K::but_not(mask, mask) } -> std::same_as<typename K::Mask>;  // the first, less the second
  { K::any(mask) } -> std::same_as<bool>;
  { K::bits(mask) } -> std::same_as<std::uint64_t>;  // WIDTH bits, the first byte's lowest
  // Lanes of `a` where `where` holds, of `b` elsewhere.
  { K::select(mask, lanes, lanes) } -> std::same_as<typename K::Lanes>;
  // Counters that `tally` raises by how many bytes a mask holds for, one of
  // a chunk's CHUNK / WIDTH blocks each; `sum` adds them up.
  { K::no_counts() } -> std::same_as<typename K::Counts>;
  { K::tally(counts, mask) } -> std::same_as<typename K::Counts>;
  { K::sum(counts) } -> std::same_as<int>;
  { K::count(bits) } -> std::same_as<int>;  // set bits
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
  // The extensions of the processor its source is compiled for beyond
  // what the build targets, as the compiler names them (-mNAME), a space
  // between two; empty for none.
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
