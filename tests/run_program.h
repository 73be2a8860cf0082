// Runs a program as a child and keeps what it wrote and how it ended.
#ifndef QUENDLE_RUN_PROGRAM_H
#define QUENDLE_RUN_PROGRAM_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

namespace quendle::test {

enum class Stdout { captured, full_disk, closed };

struct Result {
  std::string out, err;
  int status = -1;  // the exit status, or 128 + the signal that ended it
};

// A new folder under /tmp; the caller removes it.
inline std::string make_temporary_folder() {
  char pattern[] = "/tmp/quendle-test-XXXXXX";
  return mkdtemp(pattern) != nullptr ? pattern : "";
}

// The words of QUENDLE_EMULATOR, the command that runs the program under
// test when this host cannot (wine for the Windows build, qemu-user for a
// Linux build of another processor), split at blanks so that it may carry
// arguments of its own (`qemu-x86_64-static -cpu Nehalem`); none when unset.
inline std::vector<std::string> emulator_command() {
  std::vector<std::string> words;
  const char* emulator = std::getenv("QUENDLE_EMULATOR");
  std::string_view rest = emulator != nullptr ? emulator : "";
  while (true) {
    std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
    words.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  return words;
}

// True when an emulator runs the program under test, so that what a test
// sees of the process (its memory, its speed) is the emulator's.
inline bool testing_under_emulator() { return !emulator_command().empty(); }

// The command that runs the program under test: the build's own
// QUENDLE_BINARY, or the build named by the environment's QUENDLE_PROGRAM,
// behind the words of QUENDLE_EMULATOR.
inline std::vector<std::string> program_command() {
  std::vector<std::string> command = emulator_command();
  const char* program = std::getenv("QUENDLE_PROGRAM");
  command.emplace_back(program != nullptr && *program != '\0' ? program : QUENDLE_BINARY);
  return command;
}

// True when `r` is a run that the emulator, not the program, ended: every
// run of quendle that fails says why on standard error, so a failure with
// not a byte on either stream is the emulator's own (wine, on a loaded
// machine, now and then ends a process it has just started with status 1).
// A runner that can run the same again does so once, and says so.
inline bool emulator_failed_silently(const Result& r) {
  return testing_under_emulator() && r.status != 0 && r.out.empty() && r.err.empty();
}

// True when the program under test is the Windows build.
inline bool testing_windows_build() {
  const char* program = std::getenv("QUENDLE_PROGRAM");
  return program != nullptr && std::string_view(program).ends_with(".exe");
}

// A command line for execvp, made before a fork so that the child only
// has to start it; with `environment` (NAME=VALUE each), the test's own
// environment with those settings in place.
class Command {
 public:
  explicit Command(std::vector<std::string> words, std::vector<std::string> environment = {})
      : words_(std::move(words)), environment_(std::move(environment)) {
    for (std::string& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
    if (environment_.empty()) return;
    for (std::string& setting : environment_) envp_.push_back(setting.data());
    for (char** inherited = environ; *inherited != nullptr; ++inherited) {
      std::string_view setting = *inherited;
      auto same_name = [&](const std::string& own) {
        return setting.substr(0, setting.find('=') + 1) == own.substr(0, own.find('=') + 1);
      };
      if (std::none_of(environment_.begin(), environment_.end(), same_name)) {
        envp_.push_back(*inherited);
      }
    }
    envp_.push_back(nullptr);
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Starts the command in place of the child, looked up on PATH; a command
  // that cannot be started ends the child with status 127.
  [[noreturn]] void exec() {
    if (envp_.empty()) {
      execvp(argv_[0], argv_.data());
    } else {
      execvpe(argv_[0], argv_.data(), envp_.data());
    }
    _exit(127);
  }

 private:
  std::vector<std::string> words_;
  std::vector<std::string> environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Waits for `child` and gives its exit status, or 128 + the signal that
// ended it.
inline int wait_for(pid_t child) {
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Runs argv[0], looked up on PATH, in `dir` with `input` on standard input.
// A program that cannot be started ends with status 127.
inline Result run_program(const std::vector<std::string>& args, const std::string& dir,
                          std::string_view input = "", Stdout out_mode = Stdout::captured,
                          bool stdin_closed = false) {
  std::FILE* in = file_holding(input);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Command command(args);

  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    if (stdin_closed) {
      close(0);
    } else {
      dup2(fileno(in), 0);
    }
    if (out_mode == Stdout::closed) {
      close(1);
    } else if (out_mode == Stdout::full_disk) {
      int full = open("/dev/full", O_WRONLY);
      dup2(full, 1);
    } else {
      dup2(fileno(out), 1);
    }
    dup2(fileno(err), 2);
    command.exec();
  }
  const int status = wait_for(child);
  std::fclose(in);
  Result result;
  result.out = contents_of(out);
  result.err = contents_of(err);
  std::fclose(out);
  std::fclose(err);
  result.status = status;
  return result;
}

}  // namespace quendle::test

#endif
