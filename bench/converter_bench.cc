// The converter on each benchmark text, each kernel the processor supports
// beside the plain loop, with the input in a file the page cache holds and
// the output going to /dev/null: what is timed is the loop and its block
// moves.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "converter.h"
#include "converter/kernel.h"
#include "converter/reference.h"
#include "corpus.h"
#include "job_settings.h"
#include "streams.h"

namespace {

using quendle::InputStream;
using quendle::JobSettings;
using quendle::OutputStream;

constexpr std::uint64_t TEXT_SIZE = 8 << 20;

// A file holding the text, kept open for the whole run.
int text_file(const char* kind) {
  std::FILE* file = std::tmpfile();
  quendle::bench::make_corpus(kind, TEXT_SIZE, [file](std::string_view piece) {
    return std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
  });
  std::fflush(file);
  return fileno(file);
}

InputStream in;
OutputStream out;

using Converter = void (*)(InputStream&, const JobSettings&, OutputStream&);

void convert_text(benchmark::State& state, Converter convert, const char* kind,
                  JobSettings settings) {
  const int text = text_file(kind);
  out.fd = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    lseek(text, 0, SEEK_SET);
    quendle::attach_input(in, text);
    convert(in, settings, out);
    quendle::drain(out);
  }
  close(out.fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TEXT_SIZE));
}

JobSettings wide_tabs() {
  JobSettings settings;
  settings.width = 32767;
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  struct Text {
    const char* kind;
    JobSettings settings;
  };
  static const Text TEXTS[] = {
      {"ordinary", JobSettings{}},
      {"hostile", JobSettings{}},
      {"unbroken", JobSettings{}},
      {"tabs", wide_tabs()},
  };
  for (const Text& text : TEXTS) {
    for (const quendle::Kernel& kernel : quendle::kernels()) {
      if (!kernel.supported()) continue;
      benchmark::RegisterBenchmark(
          (std::string(text.kind) + "/" + std::string(kernel.name)).c_str(), convert_text,
          kernel.steps.convert, text.kind, text.settings);
    }
    benchmark::RegisterBenchmark((std::string(text.kind) + "/plain loop").c_str(), convert_text,
                                 quendle::reference::convert_file, text.kind, text.settings);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
