// Deterministic texts for the benchmarks: the same bytes on every machine,
// made here rather than downloaded.
//   ordinary   lines of about 50 bytes: words, now and then a tab,
//              parentheses or a backslash, CR LF ends
//   hostile    nearly every byte special: parentheses, backslashes, tabs,
//              CR, LF, CR LF, FF, control and high bytes
//   unbroken   one line with no line end at all
//   tabs       a line of tabs alone, with no line end
// and texts of the kinds people print, with LF ends unless said:
//   listing    C source, indented by tabs, by spaces and by both
//   manpage    a manual page from nroff, bold and underline by backspaces
//   log        a service's log, the levels coloured by ANSI escapes, now
//              and then a line of 400 to 1100 bytes carrying a trace
//   licence    numbered sections of prose at 76 columns, CR LF ends, a form
//              feed before every fourth
//   csv        comma separated orders, quoted fields holding commas
//   tsv        tab separated fields of every width, some empty
//   prose      paragraphs of one line each, 300 to 1500 bytes, a blank
//              line between
#ifndef QUENDLE_BENCH_CORPUS_H
#define QUENDLE_BENCH_CORPUS_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace quendle::bench {

// Hands the text of `kind`, `size` bytes of it, to `sink` piece by piece;
// false when there is no such kind.
template <typename Sink>
bool make_corpus(std::string_view kind, std::uint64_t size, Sink sink);

// The piece generators behind make_corpus.
using PieceMaker = void (*)(std::string& piece);
PieceMaker piece_maker(std::string_view kind);

template <typename Sink>
bool make_corpus(std::string_view kind, std::uint64_t size, Sink sink) {
  PieceMaker make_piece = piece_maker(kind);
  if (make_piece == nullptr) return false;
  std::string piece;
  for (std::uint64_t made = 0; made < size;) {
    make_piece(piece);
    std::uint64_t count = std::min<std::uint64_t>(piece.size(), size - made);
    if (!sink(std::string_view(piece).substr(0, count))) return false;
    made += count;
  }
  return true;
}

}  // namespace quendle::bench

#endif
