// make_corpus KIND BYTES: writes BYTES bytes of the benchmark text KIND
// (ordinary, hostile, unbroken, tabs, listing, manpage, log, licence, csv,
// tsv, prose; corpus.h says what each is) to standard output.
#include <cstdio>
#include <cstdlib>

#include "corpus.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs(
        "usage: make_corpus ordinary|hostile|unbroken|tabs|listing|manpage|log|licence|csv|tsv|"
        "prose BYTES\n",
        stderr);
    return 2;
  }
  bool made = quendle::bench::make_corpus(
      argv[1], std::strtoull(argv[2], nullptr, 10), [](std::string_view piece) {
        return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
      });
  if (!made) {
    std::fprintf(stderr, "make_corpus: cannot make %s\n", argv[1]);
    return 2;
  }
  return std::fclose(stdout) == 0 ? 0 : 1;
}
