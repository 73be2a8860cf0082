// Runs the program under test in surroundings that a test sets up: its
// descriptors, its limits, its environment, and what the test does to it
// while it runs.  The attacks of a hostile system are made of these.
#ifndef QUENDLE_SURROUNDINGS_H
#define QUENDLE_SURROUNDINGS_H

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "run_program.h"
#include "test_support.h"

namespace quendle::test {

struct Surroundings {
  std::vector<std::string> args;         // after the program's name
  std::vector<std::string> environment;  // NAME=VALUE, over the test's own
  std::string program;                   // in place of the program under test
  std::string input;                     // standard input, unless a descriptor gives it
  // Descriptors the run is given, as (its number, the test's descriptor);
  // the test's descriptor -1 leaves the number closed.  The run owns them:
  // the test's copies are closed once it has started.  Standard input,
  // output and error not named here are files of the test's own.
  std::vector<std::pair<int, int>> descriptors;
  // Standard output when a descriptor above gives it: the file whose
  // contents are the output, or the test's end of the pipe or terminal that
  // carries it, read once `during` has returned.
  std::string output_file;
  int output_reader = -1;
  // Limits of the run; a file size limit also ignores SIGXFSZ, so that a
  // write beyond it fails with EFBIG instead of ending the run.
  rlim_t file_size_limit = RLIM_INFINITY;
  rlim_t open_files_limit = RLIM_INFINITY;
  // What the test does while the run goes, given its process id.
  std::function<void(pid_t)> during;
};

// Everything left to read on `fd`, up to its end (or, for a terminal, until
// its last writer has gone); closes it.
inline std::string read_to_end(int fd) {
  std::string bytes;
  char chunk[65536];
  for (long got; (got = read(fd, chunk, sizeof chunk)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  return bytes;
}

// Runs the program under test in `dir`, in `surroundings`, once.
inline Result run_once_in(const Surroundings& surroundings, const std::string& dir) {
  std::vector<std::string> argv = program_command();
  if (!surroundings.program.empty()) argv.back() = surroundings.program;
  argv.insert(argv.end(), surroundings.args.begin(), surroundings.args.end());
  Command command(argv, surroundings.environment);

  std::FILE* in = file_holding(surroundings.input);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::vector<std::pair<int, int>> descriptors = {
      {0, fileno(in)}, {1, fileno(out)}, {2, fileno(err)}};
  for (std::pair<int, int> given : surroundings.descriptors) {
    auto same_number = [&](std::pair<int, int> d) { return d.first == given.first; };
    descriptors.erase(std::remove_if(descriptors.begin(), descriptors.end(), same_number),
                      descriptors.end());
    descriptors.push_back(given);
  }

  // The numbers the run keeps, in order, found before the fork: the child
  // of a test that may run threads allocates nothing.
  std::vector<int> kept;
  for (auto [number, given] : descriptors) kept.push_back(number);
  std::sort(kept.begin(), kept.end());

  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    // Out of the way of the numbers first, so that no dup2 closes a
    // descriptor still to be given.
    for (auto& [number, given] : descriptors) {
      if (given >= 0) given = fcntl(given, F_DUPFD, 100);
    }
    for (auto [number, given] : descriptors) {
      if (given >= 0) {
        dup2(given, number);
      } else {
        close(number);
      }
    }
    // Nothing else of the test's stays open in the run.
    unsigned next = 3;
    for (int number : kept) {
      auto kept_number = static_cast<unsigned>(number);
      if (kept_number > next) close_range(next, kept_number - 1, 0);
      next = std::max(next, kept_number + 1);
    }
    close_range(next, ~0U, 0);
    if (surroundings.file_size_limit != RLIM_INFINITY) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{surroundings.file_size_limit, surroundings.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
    }
    if (surroundings.open_files_limit != RLIM_INFINITY) {
      rlimit limit{surroundings.open_files_limit, surroundings.open_files_limit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(122);
    }
    command.exec();
  }
  for (auto [number, given] : surroundings.descriptors) {
    if (given >= 0) close(given);
  }
  if (surroundings.during) surroundings.during(child);
  Result result;
  if (surroundings.output_reader >= 0) result.out = read_to_end(surroundings.output_reader);
  result.status = wait_for(child);
  if (!surroundings.output_file.empty()) {
    std::FILE* output = std::fopen((dir + "/" + surroundings.output_file).c_str(), "rb");
    if (output != nullptr) {
      result.out = contents_of(output);
      std::fclose(output);
    }
  } else if (surroundings.output_reader < 0) {
    result.out = contents_of(out);
  }
  result.err = contents_of(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return result;
}

// Runs the program under test in `dir`, in `surroundings`; once more where
// the emulator ended the run and the surroundings are only files that the
// runner makes anew (no descriptors given, nothing done during the run).
inline Result run_in(const Surroundings& surroundings, const std::string& dir) {
  Result result = run_once_in(surroundings, dir);
  if (emulator_failed_silently(result) && surroundings.descriptors.empty() &&
      !surroundings.during) {
    std::fprintf(stderr, "the emulator ended a run with status %d and no output; run again\n",
                 result.status);
    result = run_once_in(surroundings, dir);
  }
  return result;
}

}  // namespace quendle::test

#endif
