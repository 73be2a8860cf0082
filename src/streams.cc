#include "streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quendle {

namespace {

OutputStream standard_output;
OutputStream standard_error;
#ifndef _WIN32
// Standard output's device and inode, where it is a regular file.
bool output_is_file = false;
std::uint64_t output_device = 0;
std::uint64_t output_inode = 0;
#endif

// The host's unbuffered calls.  The streams buffer for themselves, so a
// second copy in stdio would only cost time.
#ifdef _WIN32
long read_some(int fd, void* bytes, std::size_t count) {
  return _read(fd, bytes, static_cast<unsigned>(count));
}
long write_some(int fd, const void* bytes, std::size_t count) {
  return _write(fd, bytes, static_cast<unsigned>(count));
}
int open_for_reading(const char* name) {
  int fd = _open(name, _O_RDONLY | _O_BINARY);
  // Windows refuses to open a directory at all, as "Permission denied";
  // say what POSIX hosts say.
  struct _stat64 status;
  if (fd < 0 && errno == EACCES && _stat64(name, &status) == 0 && (status.st_mode & _S_IFDIR)) {
    errno = EISDIR;
  }
  return fd;
}
int close_file(int fd) { return _close(fd); }
#else
long read_some(int fd, void* bytes, std::size_t count) { return read(fd, bytes, count); }
long write_some(int fd, const void* bytes, std::size_t count) { return write(fd, bytes, count); }
int open_for_reading(const char* name) { return open(name, O_RDONLY | O_CLOEXEC); }
int close_file(int fd) { return close(fd); }
#endif

// errno after a failed call; a failure must never be reported as "Success".
int last_error() { return errno != 0 ? errno : EIO; }

}  // namespace

void open_standard_streams() {
#ifdef _WIN32
  // The C library must not translate line ends: the streams do that here.
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
#endif
#ifdef __linux__
  // Where standard output is a pipe, ask once for 1 MiB of it, not Linux's
  // 64 KiB: a reader on another core is woken far less often, and
  // `quendle | cat` ran 1.7 times as fast.  A refusal (a user past the
  // system's limit, or no pipe at all) leaves things as they were.
  constexpr int OUTPUT_PIPE_SIZE = 1 << 20;
  if (fcntl(1, F_GETPIPE_SZ) < OUTPUT_PIPE_SIZE) fcntl(1, F_SETPIPE_SZ, OUTPUT_PIPE_SIZE);
#endif
  standard_output.fd = 1;
  standard_error.fd = 2;
#ifndef _WIN32
  struct stat output;
  if (fstat(1, &output) == 0 && S_ISREG(output.st_mode)) {
    output_is_file = true;
    output_device = output.st_dev;
    output_inode = output.st_ino;
  }
#endif
}

OutputStream& output_stream() { return standard_output; }

void attach_input(InputStream& in, int fd) {
  in.fd = fd;
  in.next = in.limit = in.buffer;
  in.ended = false;
  in.read_error = 0;
  in.identified = false;
}

int open_input(InputStream& in, const char* name) {
  errno = 0;
  int fd = open_for_reading(name);
  if (fd < 0) return last_error();
  struct stat status;
  const bool known = fstat(fd, &status) == 0;
  if (known && S_ISDIR(status.st_mode)) {
    close_file(fd);
    return EISDIR;
  }
  attach_input(in, fd);
  in.identified = known;
  in.device = known ? status.st_dev : 0;
  in.inode = known ? status.st_ino : 0;
  return 0;
}

void close_input(InputStream& in) {
  close_file(in.fd);
  in.fd = -1;
}

bool is_output_file([[maybe_unused]] InputStream& in) {
#ifdef _WIN32
  return false;
#else
  // With standard output closed, an input may open as its number.
  if (!output_is_file || in.fd == standard_output.fd) return false;
  if (!in.identified) {
    struct stat input;
    if (fstat(in.fd, &input) != 0) return false;
    in.identified = true;
    in.device = input.st_dev;
    in.inode = input.st_ino;
  }
  return in.device == output_device && in.inode == output_inode;
#endif
}

bool refill(InputStream& in) {
  in.next = in.limit = in.buffer;
  if (in.ended) return false;
  long got;
  do {
    errno = 0;
    got = read_some(in.fd, in.buffer, STREAM_BUFFER_SIZE);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    // Asking again after the end or a failure would only repeat it, or wait
    // on a terminal for nothing.
    in.ended = true;
    if (got < 0) in.read_error = last_error();
    return false;
  }
  in.limit = in.buffer + got;
  return true;
}

void drain(OutputStream& out) {
  const unsigned char* from = out.buffer;
  std::size_t left = out.write_error == 0 ? out.used : 0;
  if (left > 0) out.carried_bytes = true;
  while (left > 0) {
    errno = 0;
    long written = write_some(out.fd, from, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      out.write_error = last_error();
      break;
    }
    from += written;
    left -= static_cast<std::size_t>(written);
  }
  out.used = 0;
}

int finish_output(OutputStream& out) {
  drain(out);
  errno = 0;
  // Closing a stream that never carried a byte cannot lose output, so its
  // result matters only when something was written.
  if (close_file(out.fd) != 0 && out.carried_bytes && out.write_error == 0) {
    out.write_error = last_error();
  }
  out.fd = -1;
  return out.write_error;
}

void write_message(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) put_text(standard_error, piece);
  drain(standard_error);
}

void report_failure(std::string_view name, std::string_view message) {
  if (name.empty()) {
    write_message({message, "\n"});
  } else {
    write_message({name, ": ", message, "\n"});
  }
}

void report_error(std::string_view name, int error) { report_failure(name, std::strerror(error)); }

namespace {

// Every end of the run: standard error's own failure is reported nowhere,
// and counts only when `answer_on_error` says that it carried the answer.
[[noreturn]] void exit_with_status(int error_count, bool answer_on_error) {
  int status = std::clamp(error_count, 0, 255);
  if (int error = finish_output(standard_output); error != 0) {
    report_error("standard output", error);
    status = std::max(status, 1);
  }
  if (finish_output(standard_error) != 0 && answer_on_error) status = std::max(status, 1);
  std::exit(status);
}

}  // namespace

void end_run(int error_count) { exit_with_status(error_count, false); }

void end_answered_run(int error_count) { exit_with_status(error_count, true); }

}  // namespace quendle
