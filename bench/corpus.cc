/*
 * Makes benchmark text piece by piece. piece_maker picks a generator by kind, and make_corpus
 * calls it with one reused string until the size is reached. Each generator must therefore replace
 * the whole string and leave it non-empty, or that loop would not advance. The random kinds share
 * one state that is never reset, so their bytes also depend on earlier draws in the process.
 */
#include "corpus.h"

#include <iterator>

namespace quendle::bench {

namespace {

// xorshift64: the sequence is fixed by the seed alone, unlike the
// distributions of the standard library.
std::uint64_t state = 0x9E3779B97F4A7C15u;
// The seed must not be zero, since these shifts would keep a zero state at zero.
unsigned next_random(unsigned bound) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return static_cast<unsigned>(state % bound);
}

constexpr std::string_view WORDS[] = {
    "the",     "job",    "of",     "a",       "printer", "is",     "to",      "put",
    "text",    "on",     "paper",  "line",    "after",   "page",   "and",     "every",
    "filter",  "reads",  "writes", "report",  "status",  "column", "margin",  "font",
    "courier", "points", "inch",   "offset",  "width",   "length", "quendle", "stream",
    "buffer",  "byte",   "end",    "options", "value",   "counts", "number",  "setting"};

void ordinary(std::string& line) {
  line.clear();
  if (next_random(8) == 0) line += '\t';
  // The limit is drawn anew for each word: below 40 bytes the line always grows, from 59 on it
  // always stops.
  while (line.size() < 40 + next_random(20)) {
    unsigned pick = next_random(40);
    if (pick == 0) {
      line += "(see below)";
    } else if (pick == 1) {
      line += "C:\\DOS";
    } else if (pick == 2) {
      line += '\t';
    } else {
      line += WORDS[next_random(std::size(WORDS))];
    }
    line += pick % 9 == 0 ? ", " : " ";
  }
  line += "\r\n";
}

void hostile(std::string& piece) {
  static constexpr std::string_view SPECIAL[] = {"(",    ")",    "\\",   "\t",   "\r",
                                                 "\n",   "\r\n", "\f",   "\x01", "\x1b",
                                                 "\x7f", "\x80", "\xe9", "\xff"};
  unsigned pick = next_random(16);
  // Picks 0 to 13 index SPECIAL; 14 and 15 give a letter.
  if (pick < std::size(SPECIAL)) {
    piece = SPECIAL[pick];
  } else {
    piece = static_cast<char>('a' + next_random(26));
  }
}

}  // namespace

PieceMaker piece_maker(std::string_view kind) {
  if (kind == "ordinary") return ordinary;
  if (kind == "hostile") return hostile;
  if (kind == "unbroken") return [](std::string& piece) { piece = "unbroken text "; };
  if (kind == "tabs") return [](std::string& piece) { piece = "\t\t\t\t\t\t\t\t"; };
  return nullptr;
}

}  // namespace quendle::bench
