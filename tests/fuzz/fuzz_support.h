// What the fuzz targets share: files in memory for the streams, and the
// properties every job must have whatever its input.
#ifndef QUENDLE_FUZZ_SUPPORT_H
#define QUENDLE_FUZZ_SUPPORT_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "streams.h"

// The property checks walk every byte of the output; coverage of their own
// branches would only slow the fuzzer and lead it nowhere.
#if defined(__clang__)
#define NOT_COVERED __attribute__((no_sanitize("coverage")))
#else
#define NOT_COVERED
#endif

namespace quendle::fuzz {

// A property failed: say which, and abort so that the fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, std::string_view bytes = {}) {
  std::fprintf(stderr, "property failed: %s\n", what);
  if (!bytes.empty()) {
    std::fprintf(stderr, "near: ");
    std::fwrite(bytes.data(), 1, std::min<std::size_t>(bytes.size(), 80), stderr);
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

inline void check(bool holds, const char* what, std::string_view bytes = {}) {
  if (!holds) fail(what, bytes);
}

// A file in memory, for a stream's descriptor.
inline int memory_file(std::string_view bytes = {}) {
  int fd = memfd_create("quendle-fuzz", 0);
  check(fd >= 0, "memfd_create");
  if (!bytes.empty())
    check(write(fd, bytes.data(), bytes.size()) == static_cast<long>(bytes.size()), "write");
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// Everything written to a memory file.
inline std::string contents(int fd) {
  std::string bytes(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
  check(pread(fd, bytes.data(), bytes.size(), 0) == static_cast<long>(bytes.size()), "pread");
  return bytes;
}

// Every LF of a job goes out as CR LF, and every CR is the first of a pair.
NOT_COVERED inline void check_line_ends(std::string_view job) {
  for (std::size_t i = 0; i < job.size(); ++i) {
    if (job[i] == '\n')
      check(i > 0 && job[i - 1] == '\r', "a bare LF", job.substr(i > 20 ? i - 20 : 0));
    if (job[i] == '\r') check(i + 1 < job.size() && job[i + 1] == '\n', "a bare CR", job.substr(i));
  }
}

}  // namespace quendle::fuzz

#endif
