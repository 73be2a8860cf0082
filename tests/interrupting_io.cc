// A library preloaded into the program under test (LD_PRELOAD) that stands
// in for read() and write() as a busy system may answer them: of every
// hundred calls, QUENDLE_INTERRUPT_PERCENT fail with EINTR before moving a
// byte or move fewer bytes than asked, half of each.  At exit it writes the
// number of calls it meddled with to the file QUENDLE_INTERRUPT_LOG, so
// that a test can tell that it was loaded at all.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::uint64_t random_state = 0x9e3779b97f4a7c15;
unsigned long meddled = 0;

std::uint64_t next_random() {
  random_state ^= random_state << 13;
  random_state ^= random_state >> 7;
  random_state ^= random_state << 17;
  return random_state;
}

int interrupt_percent() {
  static const int percent = [] {
    const char* text = std::getenv("QUENDLE_INTERRUPT_PERCENT");
    return text != nullptr ? std::atoi(text) : 0;
  }();
  return percent;
}

// What the next call gets: -1 for EINTR, else the count to pass on.
long meddle(std::size_t count) {
  if (count == 0 || static_cast<int>(next_random() % 100) >= interrupt_percent()) {
    return static_cast<long>(count);
  }
  ++meddled;
  if (next_random() % 2 == 0) return -1;
  return static_cast<long>(1 + next_random() % count);
}

__attribute__((destructor)) void write_log() {
  const char* name = std::getenv("QUENDLE_INTERRUPT_LOG");
  if (name == nullptr) return;
  char text[32];
  int length = std::snprintf(text, sizeof text, "%lu\n", meddled);
  int fd =
      static_cast<int>(syscall(SYS_openat, AT_FDCWD, name, O_WRONLY | O_CREAT | O_TRUNC, 0644));
  if (fd < 0) return;
  syscall(SYS_write, fd, text, static_cast<std::size_t>(length));
  syscall(SYS_close, fd);
}

}  // namespace

extern "C" ssize_t read(int fd, void* bytes, std::size_t count) {
  long passed = meddle(count);
  if (passed < 0) {
    errno = EINTR;
    return -1;
  }
  return syscall(SYS_read, fd, bytes, static_cast<std::size_t>(passed));
}

extern "C" ssize_t write(int fd, const void* bytes, std::size_t count) {
  long passed = meddle(count);
  if (passed < 0) {
    errno = EINTR;
    return -1;
  }
  return syscall(SYS_write, fd, bytes, static_cast<std::size_t>(passed));
}
