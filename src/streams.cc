#include "streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace quendle {

namespace {

OutputStream standard_output;
OutputStream standard_error;

// errno after a failed stdio call; a C library need not set it, and a
// failure must never be reported as "Success".
int last_error() { return errno != 0 ? errno : EIO; }

}  // namespace

void open_standard_streams() {
#ifdef _WIN32
  // The C library must not translate line ends: the streams do that here.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  // The streams keep their own buffers; a second copy in stdio buys nothing.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  standard_output.file = stdout;
  standard_error.file = stderr;
}

OutputStream& output_stream() { return standard_output; }

void attach_input(InputStream& in, std::FILE* file) {
  in.file = file;
  in.next = in.limit = in.buffer;
  in.ended = false;
  in.read_error = 0;
}

int open_input(InputStream& in, const char* name) {
  errno = 0;
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return last_error();
  struct stat status;
  if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    return EISDIR;
  }
  attach_input(in, file);
  return 0;
}

void close_input(InputStream& in) {
  std::fclose(in.file);
  in.file = nullptr;
}

bool refill(InputStream& in) {
  if (in.ended) return false;
  errno = 0;
  std::size_t got = std::fread(in.buffer, 1, STREAM_BUFFER_SIZE, in.file);
  if (got < STREAM_BUFFER_SIZE) {
    // fread gives a short count only at the end or on an error; asking again
    // would only repeat the failure, or wait on a terminal for nothing.
    in.ended = true;
    if (std::ferror(in.file)) in.read_error = last_error();
  }
  in.next = in.buffer;
  in.limit = in.buffer + got;
  return got > 0;
}

void drain(OutputStream& out) {
  if (out.used > 0 && out.write_error == 0) {
    out.carried_bytes = true;
    errno = 0;
    if (std::fwrite(out.buffer, 1, out.used, out.file) != out.used) {
      out.write_error = last_error();
    }
  }
  out.used = 0;
}

int finish_output(OutputStream& out) {
  drain(out);
  errno = 0;
  if (std::fflush(out.file) != 0 && out.write_error == 0) {
    out.write_error = last_error();
  }
  errno = 0;
  // Closing a stream that never carried a byte cannot lose output, so its
  // result matters only when something was written.
  if (std::fclose(out.file) != 0 && out.carried_bytes && out.write_error == 0) {
    out.write_error = last_error();
  }
  out.file = nullptr;
  return out.write_error;
}

void write_message(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) put_text(standard_error, piece);
  drain(standard_error);
}

void report_error(std::string_view name, int error) {
  if (name.empty()) {
    write_message({std::strerror(error), "\n"});
  } else {
    write_message({name, ": ", std::strerror(error), "\n"});
  }
}

void end_run(int error_count) {
  int status = std::clamp(error_count, 0, 255);
  if (int error = finish_output(standard_output); error != 0) {
    report_error("standard output", error);
    status = std::max(status, 1);
  }
  finish_output(standard_error);
  std::exit(status);
}

}  // namespace quendle
