// Runs the built program and compares standard output, standard error and
// the exit status byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "converter/reference.h"
#include "run_program.h"
#include "surroundings.h"
#include "test_support.h"

namespace quendle {
namespace {

using test::dos;

using test::Result;
using test::Stdout;

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override { dir_ = test::make_temporary_folder(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }

  // Runs quendle in the test's folder with `args`, feeding it `input`;
  // once more where the emulator ended the run.
  Result run(const std::vector<std::string>& args, std::string_view input = "",
             Stdout out_mode = Stdout::captured, bool stdin_closed = false) {
    std::vector<std::string> argv = test::program_command();
    argv.insert(argv.end(), args.begin(), args.end());
    Result r = test::run_program(argv, dir_, input, out_mode, stdin_closed);
    if (test::emulator_failed_silently(r)) {
      std::cerr << "the emulator ended " << testing::PrintToString(args) << " with status "
                << r.status << " and no output; run again\n";
      r = test::run_program(argv, dir_, input, out_mode, stdin_closed);
    }
    return r;
  }

  std::string dir_;
};

// Standard error as the test compares it.  The Windows build words the
// system's messages its own way, so there only the form of each report
// line is compared: the message after its last ": " stands as MESSAGE.
std::string report_form(std::string_view err) {
  if (!test::testing_windows_build()) return std::string(err);
  std::string form;
  for (std::size_t end; (end = err.find("\r\n")) != std::string_view::npos;
       err.remove_prefix(end + 2)) {
    std::string_view line = err.substr(0, end);
    std::size_t colon = line.rfind(": ");
    form += colon == std::string_view::npos ? std::string(line)
                                            : std::string(line.substr(0, colon + 2)) + "MESSAGE";
    form += "\r\n";
  }
  return form + std::string(err);
}

// A whole job: the prologue, the bodies, the end-of-job byte.
std::string job(std::string_view bodies, std::string_view prologue = test::DEFAULT_PROLOGUE) {
  return dos(prologue) + dos(bodies) + "\x04";
}

// The default prologue with some of its setup lines replaced.
std::string prologue_with(
    std::initializer_list<std::pair<std::string_view, std::string_view>> changes) {
  std::string prologue(test::DEFAULT_PROLOGUE);
  for (auto [from, to] : changes) {
    std::size_t at = prologue.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) prologue.replace(at, from.size(), to);
  }
  return prologue;
}

const std::string USAGE =
    "Valid quendle options:\r\n\t-r[angle]\r\n\t-f[font]\r\n\t-s[size]\r\n\t-h[space]\r\n"
    "\t-p[pitch]\r\n\t-o[offset]\r\n\t-oe[offset]\r\n\t-m[topmargin]\r\n\t-w[width]\r\n"
    "\t-l[length]\r\n\t-v\r\n\t-?\r\n";

TEST_F(EndToEnd, ConvertsStandardInputWithoutArguments) {
  Result r = run({}, "hello\r\nworld\n");
  EXPECT_EQ(r.out, job("(hello) n\n(world) n\n() n p\n\f"));
  EXPECT_EQ(r.out.size(), 679u + 22u + 9u + 1u);
  EXPECT_EQ(report_form(r.err), report_form(""));
  EXPECT_EQ(r.status, 0);
}

TEST_F(EndToEnd, ConvertsStandardInputLikeAFile) {
  write_file("a.txt",
             "one\r\ntwo\rthree\x1a"
             "four");
  Result from_file = run({"a.txt"});
  Result from_stdin = run({},
                          "one\r\ntwo\rthree\x1a"
                          "four");
  EXPECT_EQ(from_file.out, from_stdin.out);
  EXPECT_EQ(from_file.out, job("(one) n\n(two) r\n(three) n p\n\f"));
  // Control-Z ends one input only: the next is read whole.
  EXPECT_EQ(run({"a.txt", "a.txt"}).out,
            job("(one) n\n(two) r\n(three) n p\n\f(one) n\n(two) r\n(three) n p\n\f"));
}

TEST_F(EndToEnd, WritesTheSettingsOfTheOptions) {
  write_file("a.txt", "x\n");
  Result r = run({"-fTimes-Roman", "-s", "-p14", "-h", "-o1", "-oe2", "-m", "-r", "a.txt"});
  EXPECT_EQ(r.out, job("(x) n\n() n p\n\f",
                       prologue_with({{"/Courier findfont 10.0", "/Times-Roman findfont 12.0"},
                                      {"/linepitch -12.0", "/linepitch -14.0"},
                                      {"/spacing 0.0", "/spacing 3.0"},
                                      {"/coffset 4.0", "/coffset 32.4"},
                                      {"/noffset 4.0 def\n", "/noffset 60.7 def\n90.0 rotate\n"},
                                      {"y sub 14.2 sub", "y sub 42.5 sub"}})));
  EXPECT_EQ(report_form(r.err), report_form(""));
  EXPECT_EQ(r.status, 0);
}

TEST_F(EndToEnd, DerivesThePitchFromTheFinalSize) {
  for (const auto& args :
       {std::vector<std::string>{"-p", "-s20"}, {"-s20", "-p0"}, {"-pabc", "-s20"}}) {
    Result r = run(args);
    EXPECT_EQ(r.out, job("() n p\n\f", prologue_with({{"findfont 10.0", "findfont 20.0"},
                                                      {"/linepitch -12.0", "/linepitch -22.0"}})))
        << testing::PrintToString(args);
  }
}

TEST_F(EndToEnd, AppliesTheLayoutOptions) {
  Result r = run({"-t4", "-w6", "-l2"}, "a\tbcdefg\nx\n");
  EXPECT_EQ(r.out, job("(a   bc) n\n(defg) n\np\n(x) n\n() n p\n\f"));
  EXPECT_EQ(r.status, 0);
}

TEST_F(EndToEnd, ReportsAMissingInputAndReadsNoStandardInput) {
  Result r = run({"missing.txt"}, "not read\n");
  EXPECT_EQ(r.out, job(""));
  EXPECT_EQ(report_form(r.err), report_form("missing.txt: No such file or directory\r\n"));
  EXPECT_EQ(r.status, 1);
}

TEST_F(EndToEnd, ReadsAFileThatOpensAsDescriptorZero) {
  // With standard input closed, the first file opens on its descriptor.
  write_file("a.txt", "A\n");
  Result r = run({"a.txt"}, "", Stdout::captured, /*stdin_closed=*/true);
  EXPECT_EQ(r.out, job("(A) n\n() n p\n\f"));
  EXPECT_EQ(report_form(r.err), report_form(""));
  EXPECT_EQ(r.status, 0);
}

TEST_F(EndToEnd, ConvertsTheInputsInOrderAroundAFailure) {
  write_file("a.txt", "A\n");
  write_file("b.txt", "B");
  Result r = run({"a.txt", "missing.txt", "b.txt", "a.txt"});
  EXPECT_EQ(r.out, job("(A) n\n() n p\n\f(B) n p\n\f(A) n\n() n p\n\f"));
  EXPECT_EQ(report_form(r.err), report_form("missing.txt: No such file or directory\r\n"));
  EXPECT_EQ(r.status, 1);
}

TEST_F(EndToEnd, TreatsEverythingAfterTheFirstNameAsNames) {
  write_file("a.txt", "A");
  Result r = run({"a.txt", "-s12", "-"});
  EXPECT_EQ(r.out, job("(A) n p\n\f"));
  EXPECT_EQ(report_form(r.err),
            report_form("-s12: No such file or directory\r\n-: No such file or directory\r\n"));
  EXPECT_EQ(r.status, 2);

  r = run({"-s", "12", "a.txt"});
  EXPECT_EQ(r.out, job("(A) n p\n\f", prologue_with({{"findfont 10.0", "findfont 12.0"},
                                                     {"/linepitch -12.0", "/linepitch -14.0"}})));
  EXPECT_EQ(report_form(r.err), report_form("12: No such file or directory\r\n"));
  EXPECT_EQ(r.status, 1);
}

TEST_F(EndToEnd, ReportsAnEmptyNameByTheMessageAlone) {
  Result r = run({""});
  EXPECT_EQ(r.out, job(""));
  EXPECT_EQ(report_form(r.err), report_form("No such file or directory\r\n"));
  EXPECT_EQ(r.status, 1);
}

TEST_F(EndToEnd, WritesLineFeedsInEchoedArgumentsAsCarriageReturnLineFeed) {
  Result r = run({"two\nlines"});
  EXPECT_EQ(report_form(r.err), report_form("two\r\nlines: No such file or directory\r\n"));
  r = run({"-x\ny"});
  EXPECT_EQ(report_form(r.err), report_form("Illegal option: [-x\r\ny]\r\n" + USAGE));
}

// Runs that end in the option parser write no job and read no input.
TEST_F(EndToEnd, EndsInTheOptionParser) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {{"-v"}, "Version 1.04\r\n", 0},
      {{"-vjunk", "-x"}, "Version 1.04\r\n", 0},
      {{"-x", "-v"}, "Illegal option: [-x]\r\nVersion 1.04\r\n", 1},
      {{"-?"}, USAGE, 0},
      {{"-x", "-?"}, "Illegal option: [-x]\r\n" + USAGE, 1},
      {{"-"}, "Illegal option: [-]\r\n" + USAGE, 1},
      {{"--", "-s12", "-x"}, "Illegal option: [--]\r\nIllegal option: [-x]\r\n" + USAGE, 2},
      {{"-S12"}, "Illegal option: [-S12]\r\n" + USAGE, 1},
      {{"-x", "-y", "-s12", "a.txt"},
       "Illegal option: [-x]\r\nIllegal option: [-y]\r\n" + USAGE,
       2},
  };
  for (const Case& c : cases) {
    Result r = run(c.args, "not read\n");
    EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
    EXPECT_EQ(report_form(r.err), report_form(c.err)) << testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
  }
}

TEST_F(EndToEnd, CapsTheExitStatusAt255) {
  for (int count : {255, 256, 1000}) {
    std::vector<std::string> names(count, "missing.txt");
    Result r = run(names);
    std::string reports;
    for (int i = 0; i < count; ++i) reports += "missing.txt: No such file or directory\r\n";
    EXPECT_EQ(report_form(r.err), report_form(reports));
    EXPECT_EQ(r.status, 255) << count << " failures";
  }
  std::vector<std::string> options(256, "-x");
  EXPECT_EQ(run(options).status, 255);
}

TEST_F(EndToEnd, RefusesADirectoryAtOpen) {
  ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0755), 0);
  Result r = run({"folder"});
  EXPECT_EQ(r.out, job(""));
  EXPECT_EQ(report_form(r.err), report_form("folder: Is a directory\r\n"));
  EXPECT_EQ(r.status, 1);
}

TEST_F(EndToEnd, ReportsAReadErrorAndKeepsTheJobComplete) {
  write_file("a.txt", "A");
  Result r = run({"/proc/self/mem", "a.txt"});
  EXPECT_EQ(r.out, job("() n p\n\f(A) n p\n\f"));
  EXPECT_EQ(report_form(r.err), report_form("/proc/self/mem: Input/output error\r\n"));
  EXPECT_EQ(r.status, 1);

  r = run({}, "", Stdout::captured, /*stdin_closed=*/true);
  EXPECT_EQ(r.out, job("() n p\n\f"));
  EXPECT_EQ(report_form(r.err), report_form("standard input: Bad file descriptor\r\n"));
  EXPECT_EQ(r.status, 1);
}

TEST_F(EndToEnd, ReportsAFailedStandardOutput) {
  Result r = run({}, "text\n", Stdout::full_disk);
  EXPECT_EQ(report_form(r.err), report_form("standard output: No space left on device\r\n"));
  EXPECT_EQ(r.status, 1);

  r = run({"missing.txt", "missing.txt"}, "", Stdout::full_disk);
  EXPECT_EQ(report_form(r.err), report_form("missing.txt: No such file or directory\r\n"
                                            "missing.txt: No such file or directory\r\n"
                                            "standard output: No space left on device\r\n"));
  EXPECT_EQ(r.status, 2);

  write_file("a.txt", std::string(200000, 'a'));
  r = run({"a.txt"}, "", Stdout::closed);
  EXPECT_EQ(report_form(r.err), report_form("standard output: Bad file descriptor\r\n"));
  EXPECT_EQ(r.status, 1);

  // Nothing was to be written, so nothing failed.
  r = run({"-v"}, "", Stdout::closed);
  EXPECT_EQ(report_form(r.err), report_form("Version 1.04\r\n"));
  EXPECT_EQ(r.status, 0);
}

TEST_F(EndToEnd, SurvivesValuesBeyondTheirFields) {
  // A Windows command line holds at most 32,767 characters.
  std::string digits(test::testing_windows_build() ? 3000 : 5000, '9');
  Result r = run({"-s" + digits, "-h-" + digits, "-t" + digits, "-w" + digits, "-l-" + digits,
                  "-o" + digits, "-m" + digits, "-r" + digits},
                 "\tx\n");
  const std::string largest = "340282346638528900000000000000000000000.0";
  EXPECT_EQ(r.out, job(std::string("(") + std::string(32767, ' ') + ") n\np\n(x) n\np\n() n p\n\f",
                       prologue_with({{"findfont 10.0", "findfont " + largest},
                                      {"/linepitch -12.0", "/linepitch -" + largest},
                                      {"/spacing 0.0",
                                       "/spacing "
                                       "-1157920754338239000000000000000000000000000000000000000000"
                                       "00000000000000000000.0"},
                                      {"/coffset 4.0", "/coffset " + largest},
                                      {"/noffset 4.0 def\n",
                                       "/noffset " + largest + " def\n" + largest + " rotate\n"},
                                      {"y sub 14.2 sub", "y sub " + largest + " sub"}})));
  EXPECT_EQ(report_form(r.err), report_form(""));
  EXPECT_EQ(r.status, 0);
}

// Each value lies next to the midpoint between two neighbouring single
// values whose one-decimal texts differ; double arithmetic that rounds
// every step picks the upper one, on every host.
TEST_F(EndToEnd, WritesRealsNextToASingleMidpointAsDoubleArithmeticRoundsThem) {
  Result r = run({"-r1.050000011920929", "-m0.94003529355219"});
  EXPECT_EQ(r.out, job("() n p\n\f",
                       prologue_with({{"/noffset 4.0 def\n", "/noffset 4.0 def\n1.1 rotate\n"},
                                      {"y sub 14.2 sub", "y sub 26.7 sub"}})));
  EXPECT_EQ(report_form(r.err), report_form(""));
  EXPECT_EQ(r.status, 0);
}

// The job of the plain loop for `input` under `settings`, which must leave
// the prologue at its defaults.
std::string plain_job(const JobSettings& settings, std::string_view input) {
  test::MemoryInput in(input);
  test::MemoryOutput out;
  reference::convert_file(*in.stream, settings, *out.stream);
  return dos(test::DEFAULT_PROLOGUE) + out.bytes() + "\x04";
}

TEST_F(EndToEnd, ConvertsAtTheExtremesOfTheLayoutSettings) {
  std::mt19937 random(1988);
  std::string binary(1 << 20, '\0');
  for (char& c : binary) c = static_cast<char>(random());
  struct Case {
    std::vector<std::string> args;
    std::int16_t tab_width, width, length;
    std::string input;
  };
  const Case cases[] = {
      {{"-w32767", "-l32767", "-t32767"}, 32767, 32767, 32767, std::string(300, '\t') + "x\n\t"},
      {{"-t-5", "-w-32768", "-l-32768"}, -5, -32768, -32768, "a\tb\nc\r\n\fd"},
      {{"-t0", "-w0", "-l0"}, 0, 0, 0, "ab\t\tc\n"},
      {{}, 8, 10000, 10000, binary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    JobSettings settings;
    settings.tab_width = c.tab_width;
    settings.width = c.width;
    settings.length = c.length;
    Result r = run(c.args, c.input);
    EXPECT_TRUE(r.out == plain_job(settings, c.input)) << r.out.size() << " bytes";
    EXPECT_EQ(report_form(r.err), report_form(""));
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(EndToEnd, ConvertsTenThousandInputsInOneRun) {
  if (test::testing_windows_build()) {
    GTEST_SKIP() << "a Windows command line holds at most 32,767 characters";
  }
  write_file("a.txt", "x\n");
  std::vector<std::string> names(10000, "a.txt");
  Result r = run(names);
  std::string bodies;
  for (int i = 0; i < 10000; ++i) bodies += "(x) n\n() n p\n\f";
  EXPECT_TRUE(r.out == job(bodies)) << r.out.size() << " bytes";
  EXPECT_EQ(report_form(r.err), report_form(""));
  EXPECT_EQ(r.status, 0);
}

TEST_F(EndToEnd, ReportsAFileItMayNotRead) {
  if (test::testing_windows_build()) GTEST_SKIP() << "file modes are POSIX";
  // As root every file is readable, so the run gives up root first.
  std::vector<std::string> args = test::program_command();
  args.emplace_back("secret.txt");
  if (geteuid() == 0) {
    if (test::run_program({"setpriv", "--version"}, "/").status != 0) {
      GTEST_SKIP() << "running as root without setpriv (util-linux) to drop privileges";
    }
    args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  write_file("secret.txt", "not to be read\n");
  ASSERT_EQ(chmod((dir_ + "/secret.txt").c_str(), 0), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  Result r = test::run_program(args, dir_);
  EXPECT_EQ(r.out, job(""));
  EXPECT_EQ(report_form(r.err), report_form("secret.txt: Permission denied\r\n"));
  EXPECT_EQ(r.status, 1);
}

// quendle reading from a pipe the test feeds, its output going to `out_fd`.
struct Fed {
  pid_t pid = -1;
  int feed = -1;
};

Fed start_fed(int out_fd, bool ignore_broken_pipe) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
  test::Command command(test::program_command());
  pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[0], 0);
    dup2(out_fd, 1);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    std::signal(SIGPIPE, ignore_broken_pipe ? SIG_IGN : SIG_DFL);
    command.exec();
  }
  close(pipe_ends[0]);
  return {child, pipe_ends[1]};
}

// Writes `text` again and again, up to `most` bytes; returns how many the
// reader took before it stopped reading.
std::size_t feed(int fd, std::string_view text, std::size_t most) {
  std::size_t fed = 0;
  while (fed < most) {
    long written = write(fd, text.data(), text.size());
    if (written < 0) break;
    fed += static_cast<std::size_t>(written);
  }
  return fed;
}

TEST_F(EndToEnd, StopsWhenTheReaderOfItsOutputGoesAway) {
  std::signal(SIGPIPE, SIG_IGN);  // the test's own writes must fail, not kill it
  const std::string text = std::string(1 << 20, 'a') + "\n";
  constexpr std::size_t MOST = std::size_t{1} << 30;
  for (bool ignore_broken_pipe : {false, true}) {
    SCOPED_TRACE(ignore_broken_pipe ? "SIGPIPE ignored" : "SIGPIPE as inherited by default");
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);  // no child may hold the read end
    std::FILE* err = std::tmpfile();
    int saved_err = dup(2);
    dup2(fileno(err), 2);
    Fed child = start_fed(output[1], ignore_broken_pipe);
    dup2(saved_err, 2);
    close(saved_err);
    close(output[1]);
    std::size_t fed = 0;
    std::thread feeder([&] {
      fed = feed(child.feed, text, MOST);
      close(child.feed);
    });
    char head[100];
    EXPECT_EQ(read(output[0], head, sizeof head), 100);  // like `| head -c 100`
    close(output[0]);
    feeder.join();
    // The run must stop taking input long before the feeder gives up.
    EXPECT_LT(fed, MOST / 4);
    int status = test::wait_for(child.pid);
    // Windows has no SIGPIPE: a write to a closed pipe fails there.
    if (ignore_broken_pipe || test::testing_windows_build()) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(report_form(test::contents_of(err)),
                report_form("standard output: Broken pipe\r\n"));
    } else {
      EXPECT_EQ(status, 128 + SIGPIPE);
      EXPECT_EQ(report_form(test::contents_of(err)), report_form(""));
    }
    std::fclose(err);
  }
}

#ifdef __linux__
TEST_F(EndToEnd, WidensAPipeForItsOutputToAMebibyte) {
  if (test::testing_windows_build()) GTEST_SKIP() << "the Windows build has pipes of its own";
  constexpr int MEBIBYTE = 1 << 20;
  // The system's pipe, and one wider already, which must not shrink.
  for (int wider : {0, 2 * MEBIBYTE}) {
    SCOPED_TRACE(testing::Message() << "a pipe of " << (wider != 0 ? wider : 65536) << " bytes");
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    if (wider != 0 && fcntl(output[1], F_SETPIPE_SZ, wider) != wider) {
      close(output[0]);
      close(output[1]);
      continue;  // only a privileged test may go past the system's limit
    }
    Fed child = start_fed(output[1], false);
    close(output[1]);
    close(child.feed);
    std::string out;
    char block[4096];
    for (long got; (got = read(output[0], block, sizeof block)) > 0;) out.append(block, got);
    EXPECT_EQ(test::wait_for(child.pid), 0);
    EXPECT_EQ(out, job("() n p\n\f"));
    EXPECT_EQ(fcntl(output[0], F_GETPIPE_SZ), std::max(wider, MEBIBYTE));
    close(output[0]);
  }
}
#endif

TEST_F(EndToEnd, StreamsAGigabyteWithNoLineEndInConstantMemory) {
  if (test::testing_under_emulator()) {
    GTEST_SKIP() << "an emulator runs the program, so the peak memory would be the "
                    "emulator's (about 12 MiB under qemu)";
  }
  std::signal(SIGPIPE, SIG_IGN);
  int null = open("/dev/null", O_WRONLY);
  Fed child = start_fed(null, false);
  close(null);
  const std::string text(1 << 20, 'x');
  constexpr std::size_t GIGABYTE = std::size_t{1} << 30;
  EXPECT_EQ(feed(child.feed, text, GIGABYTE), GIGABYTE);
  // The peak so far, read while the run still waits for the end of input.
  std::ifstream status_file("/proc/" + std::to_string(child.pid) + "/status");
  long peak_kib = -1;
  for (std::string line; std::getline(status_file, line);) {
    if (line.starts_with("VmHWM:")) peak_kib = std::stol(line.substr(6));
  }
  close(child.feed);
  EXPECT_EQ(test::wait_for(child.pid), 0);
  RecordProperty("peak_resident_kib", std::to_string(peak_kib));
#ifndef QUENDLE_SANITIZED  // the sanitizers keep shadow memory of their own
  EXPECT_GT(peak_kib, 0);
  EXPECT_LE(peak_kib, 4096) << "peak resident memory in KiB";
#endif
}

// The body that the plain loop writes for `input` at the default settings.
std::string plain_body(std::string_view input) {
  std::string whole = plain_job(JobSettings{}, input);
  return whole.substr(dos(test::DEFAULT_PROLOGUE).size(),
                      whole.size() - dos(test::DEFAULT_PROLOGUE).size() - 1);
}

// The test's descriptor of `name` in `dir`, opened with `flags`.
int open_in(const std::string& dir, const std::string& name, int flags) {
  return open((dir + "/" + name).c_str(), flags | O_CLOEXEC, 0644);
}

TEST_F(EndToEnd, RefusesTheOutputFileAsAnInput) {
  if (test::testing_windows_build()) {
    GTEST_SKIP() << "Windows gives its files no inode numbers, so there the output file is "
                    "not told from another";
  }
  // Longer than a block, so that a run that read its output would find its
  // own first block there, and grow until the limit stops it.
  std::string text;
  while (text.size() < 3 * STREAM_BUFFER_SIZE) text += "a line of the input file\n";
  const std::string prologue = dos(test::DEFAULT_PROLOGUE);
  const std::string body = plain_body(text);
  struct Case {
    const char* shell;
    std::vector<std::string> args;
    const char* standard_input;  // a file of the folder, or nullptr
    int output_flags;
    std::string out, err;
  } cases[] = {
      {"quendle a.txt out.ps a.txt > out.ps",
       {"a.txt", "out.ps", "a.txt"},
       nullptr,
       O_WRONLY | O_CREAT | O_TRUNC,
       prologue + body + body + "\x04",
       "out.ps: input file is output file\r\n"},
      {"quendle out.ps >> out.ps",
       {"out.ps"},
       nullptr,
       O_WRONLY | O_APPEND,
       text + job(""),
       "out.ps: input file is output file\r\n"},
      {"quendle < out.ps >> out.ps",
       {},
       "out.ps",
       O_WRONLY | O_APPEND,
       text + job(""),
       "standard input: input file is output file\r\n"},
      {"quendle a.txt /dev/stdout > out.ps",
       {"a.txt", "/dev/stdout"},
       nullptr,
       O_WRONLY | O_CREAT | O_TRUNC,
       prologue + body + "\x04",
       "/dev/stdout: input file is output file\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    write_file("a.txt", text);
    write_file("out.ps", text);
    test::Surroundings surroundings;
    surroundings.args = c.args;
    if (c.standard_input != nullptr) {
      surroundings.descriptors.emplace_back(0, open_in(dir_, c.standard_input, O_RDONLY));
    }
    surroundings.descriptors.emplace_back(1, open_in(dir_, "out.ps", c.output_flags));
    surroundings.output_file = "out.ps";
    surroundings.file_size_limit = 64 << 20;
    Result r = test::run_in(surroundings, dir_);
    EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes, " << c.out.size() << " expected";
    EXPECT_EQ(report_form(r.err), report_form(c.err));
    EXPECT_EQ(r.status, 1);
  }
}

// -v and -? do nothing but write their text, so a text that was lost fails
// the run; every other run's status keeps to its own failures.
TEST_F(EndToEnd, FailsWhenTheTextOfAnInformationalOptionIsLost) {
  write_file("a.txt", "A");
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{"-v"}, "", 1},
      {{"-?"}, "", 1},
      {{"a.txt"}, job("(A) n p\n\f"), 0},
      {{"missing.txt", "a.txt"}, job("(A) n p\n\f"), 1},
  };
  for (bool closed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.args) + (closed ? " 2>&-" : " 2>/dev/full"));
      test::Surroundings surroundings;
      surroundings.args = c.args;
      surroundings.descriptors.emplace_back(2, closed ? -1 : open("/dev/full", O_WRONLY));
      Result r = test::run_in(surroundings, dir_);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.status, c.status);
    }
  }
}

// What a hostile system does to a run, and what the run must still write.
// The bytes the run must write are the job of its inputs' texts, or the
// first `out_length` bytes of it; a length of 0 takes all of it, and
// ANY_PART any proper part that is not empty (a pipe holds what it holds).
struct Attack {
  const char* name;
  // Sets the run up in the test's folder and gives "", or says what this
  // host or build lacks for it.
  std::function<std::string(test::Surroundings&, const std::string& dir)> set_up;
  std::vector<std::string_view> texts;  // the texts that the run converts, in order
  std::size_t out_length;
  std::string err;
  int status;
  // A further check, of what the run left in the test's folder.
  std::function<void(const std::string& dir)> check = nullptr;
};

constexpr std::size_t ALL = 0;
constexpr std::size_t ANY_PART = std::size_t(-1);

// Lines of words, tabs, parentheses, CR LF and the odd lone CR and form
// feed: 4 MiB, more than any pipe holds and many blocks of the streams.  A
// piece of some 64 KiB over and over, made at once when the tests start;
// its length is not a power of two, so each block ends somewhere else in it.
const std::string& ordinary_text() {
  static const std::string text = [] {
    std::mt19937 random(19);
    const char* words[] = {"the ", "printer ", "(page) ", "C:\\DOS ", "\t", "margin, ", "job "};
    const char* ends[] = {"\r\n", "\n", "\n", "\r", "\f"};
    std::string piece;
    while (piece.size() < 65536) {
      for (unsigned n = random() % 12; n > 0; --n) piece += words[random() % 7];
      piece += ends[random() % 5];
    }
    std::string built;
    while (built.size() < (std::size_t{4} << 20)) built += piece;
    return built;
  }();
  return text;
}

// Writes all of `bytes` to `fd`.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    long written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Waits until the run has ended, and leaves it to be waited for.
void wait_until_ended(pid_t child) {
  siginfo_t info;
  waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
}

// True while the run has not ended.
bool running(pid_t child) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// The ends of a new pipe, one for the test and one for the run.
struct Pipe {
  int reader = -1;
  int writer = -1;
};

Pipe new_pipe() {
  int ends[2] = {-1, -1};
  EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
  return {ends[0], ends[1]};
}

// Why a run cannot take this build's own programs, or "": the programs
// under test are another build's, or run under an emulator.
std::string needs_this_build() {
  if (test::testing_under_emulator() || std::getenv("QUENDLE_PROGRAM") != nullptr) {
    return "the attack needs this build's own dynamically linked program";
  }
  return "";
}

// The environment that preloads the shim, meddling with `percent` of the
// calls and counting them in DIR/log.  Under g++'s AddressSanitizer, whose
// runtime is a shared library that insists on coming first, the run is
// told to accept the shim ahead of it.
std::vector<std::string> preloading_the_shim(const char* percent, const std::string& dir) {
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  return {std::string("LD_PRELOAD=") + QUENDLE_INTERRUPTING_IO,
          std::string("QUENDLE_INTERRUPT_PERCENT=") + percent,
          "QUENDLE_INTERRUPT_LOG=" + dir + "/log",
          std::string("ASAN_OPTIONS=") + (asan_options != nullptr ? asan_options : "") +
              ":verify_asan_link_order=0"};
}

// The shim was loaded, and meddled with some calls.
void shim_meddled(const std::string& dir) {
  std::ifstream log(dir + "/log");
  long meddled = 0;
  log >> meddled;
  EXPECT_GT(meddled, 0) << "calls the shim made fail or fall short";
}

// The run through the preloaded shim, which makes `percent` of the reads
// and writes fail with EINTR or fall short.  The program is linked
// statically, so a copy linked dynamically from the same libraries takes it.
Attack interrupted_io(const char* name, const char* percent) {
  return {name,
          [percent](test::Surroundings& run, const std::string& dir) {
            run.program = QUENDLE_DYNAMIC_BINARY;
            run.environment = preloading_the_shim(percent, dir);
            run.input = ordinary_text();
            return needs_this_build();
          },
          {ordinary_text()},
          ALL,
          "",
          0,
          shim_meddled};
}

// Sets a run up in `locale`, every category of it; where the host lacks
// the locale the run would show nothing, so the row is skipped.
std::function<std::string(test::Surroundings&, const std::string&)> in_locale(
    const std::string& locale) {
  return [locale](test::Surroundings& run, const std::string&) {
    locale_t installed = newlocale(LC_ALL_MASK, locale.c_str(), nullptr);
    if (installed == nullptr) return locale + " is not installed (Debian: locales-all)";
    freelocale(installed);
    run.environment = {"LANG=" + locale, "LC_ALL=" + locale};
    run.input = ordinary_text();
    return std::string();
  };
}

// The attacks.  Each holds on the hosts where it runs; where one cannot be
// set up it is skipped by name.
const std::vector<Attack>& attacks() {
  static const std::vector<Attack> table = {
      // Reads and writes that fail with EINTR or fall short: the job is the
      // same, byte for byte.
      interrupted_io("InterruptedAndShortReadsAndWritesAtTenPercent", "10"),
      interrupted_io("InterruptedAndShortReadsAndWritesAtNinetyPercent", "90"),
      // A non-blocking standard output that nobody reads fills, and the
      // write that finds it full fails: what it held is the job's start.
      {"NonBlockingStandardOutput",
       [](test::Surroundings& run, const std::string&) {
         if (test::testing_windows_build()) {
           return "a full pipe holds a Windows program up: wine waits, as Windows does";
         }
         Pipe pipe = new_pipe();
         int reader = pipe.reader;
         int writer = pipe.writer;
         fcntl(writer, F_SETFL, O_NONBLOCK);
         run.descriptors = {{1, writer}};
         run.output_reader = reader;
         run.during = wait_until_ended;
         run.input = ordinary_text();
         return "";
       },
       {ordinary_text()},
       ANY_PART,
       "standard output: Resource temporarily unavailable\r\n",
       1},
      // A non-blocking standard input with nothing more in it yet: a read
      // error, after the body of what was there.
      {"NonBlockingStandardInput",
       [](test::Surroundings& run, const std::string&) {
         if (test::testing_windows_build()) {
           return "an empty pipe holds a Windows program up: wine waits, as Windows does";
         }
         Pipe pipe = new_pipe();
         int reader = pipe.reader;
         int writer = pipe.writer;
         fcntl(reader, F_SETFL, O_NONBLOCK);
         write_all(writer, "hello\n");
         run.descriptors = {{0, reader}};
         run.during = [writer](pid_t child) {
           wait_until_ended(child);
           close(writer);
         };
         return "";
       },
       {"hello\n"},
       ALL,
       "standard input: Resource temporarily unavailable\r\n",
       1},
      // Stopped and continued, and flooded with signals whose default is
      // to be ignored, while it waits for a pipe fed in pieces: the same job.
      {"StopContinueAndFloodsOfSignalsWhileReading",
       [](test::Surroundings& run, const std::string&) {
         Pipe pipe = new_pipe();
         int reader = pipe.reader;
         int writer = pipe.writer;
         run.descriptors = {{0, reader}};
         run.during = [writer](pid_t child) {
           std::signal(SIGPIPE, SIG_IGN);  // a run that ends early fails the test, not kill it
           std::string_view text = ordinary_text();
           for (std::size_t at = 0; at < text.size() && running(child); at += 65536) {
             write_all(writer, text.substr(at, 65536));
             // Once the run has taken the piece, and converted it, it waits
             // for the next.
             for (int waiting = 1;
                  waiting > 0 && ioctl(writer, FIONREAD, &waiting) == 0 && running(child);) {
               std::this_thread::yield();
             }
             std::this_thread::sleep_for(std::chrono::milliseconds(1));
             if (at % (std::size_t{8} * 65536) == 0) {
               kill(child, SIGSTOP);
               kill(child, SIGCONT);
             }
             for (int i = 0; i < 20; ++i) {
               kill(child, SIGCHLD);
               kill(child, SIGWINCH);
             }
           }
           close(writer);
         };
         return "";
       },
       {ordinary_text()},
       ALL,
       "",
       0},
      // A FIFO by name, its writer coming once the run has opened it.
      {"ANamedPipe",
       [](test::Surroundings& run, const std::string& dir) {
         if (test::testing_windows_build()) return "Windows has no FIFOs: wine reads one as empty";
         std::string fifo = dir + "/fifo";
         if (mkfifo(fifo.c_str(), 0600) != 0) return "mkfifo failed";
         run.args = {"fifo"};
         run.during = [fifo](pid_t child) {
           // Opened without waiting, so that a run that never opens it
           // cannot hold the test up.
           int fd;
           while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
                  running(child)) {
             std::this_thread::sleep_for(std::chrono::milliseconds(1));
           }
           if (fd < 0) return;
           fcntl(fd, F_SETFL, 0);
           std::signal(SIGPIPE, SIG_IGN);  // a run that closes it early fails the test, not kill it
           write_all(fd, ordinary_text());
           close(fd);
         };
         return "";
       },
       {ordinary_text()},
       ALL,
       "",
       0},
      // The system's names for descriptors already open.
      {"DevStdinAndDevFd",
       [](test::Surroundings& run, const std::string&) {
         if (test::testing_windows_build()) return "/dev/stdin and /dev/fd are Linux's names";
         Pipe pipe = new_pipe();
         int reader = pipe.reader;
         int writer = pipe.writer;
         write_all(writer, "B");
         close(writer);
         run.input = "A";
         run.descriptors = {{5, reader}};
         run.args = {"/dev/stdin", "/dev/fd/5"};
         return "";
       },
       {"A", "B"},
       ALL,
       "",
       0},
      // Truncated to half while the run is held up in its first blocks by a
      // pipe it fills: the job of the half that is left.
      {"AFileTruncatedWhileRead",
       [](test::Surroundings& run, const std::string& dir) {
         std::ofstream(dir + "/big.txt", std::ios::binary) << ordinary_text();
         Pipe pipe = new_pipe();
         int reader = pipe.reader;
         int writer = pipe.writer;
         run.args = {"big.txt"};
         run.descriptors = {{1, writer}};
         run.output_reader = reader;
         run.during = [reader, file = dir + "/big.txt"](pid_t) {
           pollfd output{reader, POLLIN, 0};
           poll(&output, 1, 60000);
           EXPECT_EQ(truncate(file.c_str(), static_cast<off_t>(ordinary_text().size() / 2)), 0);
         };
         return "";
       },
       {std::string_view(ordinary_text()).substr(0, ordinary_text().size() / 2)},
       ALL,
       "",
       0},
      // A write past the file size limit, SIGXFSZ ignored, fails part-way:
      // the job up to the limit, then the report.
      {"AFileSizeLimitReachedPartWay",
       [](test::Surroundings& run, const std::string& dir) {
         run.descriptors = {{1, open_in(dir, "out.ps", O_WRONLY | O_CREAT | O_TRUNC)}};
         run.output_file = "out.ps";
         run.file_size_limit = 100000;
         run.input = ordinary_text();
         return "";
       },
       {ordinary_text()},
       100000,
       "standard output: File too large\r\n",
       1},
      // Room for one input at a time: every input is closed after it.
      {"ADescriptorLimitOfFourWithAThousandNames",
       [](test::Surroundings& run, const std::string& dir) {
         if (test::testing_under_emulator()) return "an emulator needs descriptors of its own";
         std::ofstream(dir + "/a.txt", std::ios::binary) << "x\n";
         run.args = std::vector<std::string>(1000, "a.txt");
         run.open_files_limit = 4;
         return "";
       },
       std::vector<std::string_view>(1000, "x\n"), ALL, "", 0},
      // A terminal, in raw mode so that it passes the bytes as they are.
      {"ATerminalAsStandardOutput",
       [](test::Surroundings& run, const std::string&) {
         if (test::testing_windows_build()) {
           return "wine makes a terminal a console of its own, which writes bytes of its own";
         }
         int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
         if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
           return "no pseudo-terminal";
         }
         int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
         termios mode;
         tcgetattr(terminal, &mode);
         cfmakeraw(&mode);
         tcsetattr(terminal, TCSANOW, &mode);
         run.descriptors = {{1, terminal}};
         run.output_reader = master;
         run.input = ordinary_text().substr(0, 65536);
         return "";
       },
       {std::string_view(ordinary_text()).substr(0, 65536)},
       ALL,
       "",
       0},
      // Locales whose numbers take a decimal comma and whose letters case
      // their own way: the same job.  Where one is not installed, asking for
      // it must not change the bytes either.
      {"ATurkishLocale", in_locale("tr_TR.UTF-8"), {ordinary_text()}, ALL, "", 0},
      {"AGermanLocale", in_locale("de_DE.UTF-8"), {ordinary_text()}, ALL, "", 0},
      {"AFrenchLocale", in_locale("fr_FR.UTF-8"), {ordinary_text()}, ALL, "", 0},
  };
  return table;
}

// One attack, run as a test of its own named after it.
class UnderAttack : public EndToEnd {
 public:
  explicit UnderAttack(const Attack& attack) : attack_(attack) {}
  void TestBody() override {
    test::Surroundings surroundings;
    if (std::string lacking = attack_.set_up(surroundings, dir_); !lacking.empty()) {
      GTEST_SKIP() << lacking;
    }
    Result r = test::run_in(surroundings, dir_);
    std::string bodies;
    for (std::string_view text : attack_.texts) bodies += plain_body(text);
    std::string expected = dos(test::DEFAULT_PROLOGUE) + bodies + "\x04";
    if (attack_.out_length == ANY_PART) {
      EXPECT_GT(r.out.size(), 0u);
      EXPECT_LT(r.out.size(), expected.size());
      expected.resize(std::min(expected.size(), r.out.size()));
    } else if (attack_.out_length != ALL) {
      expected.resize(attack_.out_length);
    }
    EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes, " << expected.size() << " expected";
    EXPECT_EQ(report_form(r.err), report_form(attack_.err));
    EXPECT_EQ(r.status, attack_.status);
    if (attack_.check) attack_.check(dir_);
  }

 private:
  const Attack& attack_;
};

[[maybe_unused]] const bool attacks_registered = [] {
  for (const Attack& attack : attacks()) {
    testing::RegisterTest("EndToEnd", (std::string("Withstands") + attack.name).c_str(), nullptr,
                          nullptr, __FILE__, __LINE__,
                          [&attack]() -> EndToEnd* { return new UnderAttack(attack); });
  }
  return true;
}();

}  // namespace
}  // namespace quendle
