// Helpers shared by the tests: expected texts and in-memory runs of the
// stream layer.
#ifndef QUENDLE_TEST_SUPPORT_H
#define QUENDLE_TEST_SUPPORT_H

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include "streams.h"

namespace quendle::test {

// The prologue for the default settings, with LF line ends.
inline constexpr std::string_view DEFAULT_PROLOGUE =
    "\x04\n"
    "/p\n"
    "{ 0.0 coffset sub 0 translate\n"
    "  /temp coffset def\n"
    "  /coffset noffset def\n"
    "  /noffset temp def\n"
    "  coffset 0 translate\n"
    "  copypage erasepage newpath 0 pgtop moveto\n"
    "} def\n"
    "/n\n"
    "{ spacing 0 3 -1 roll ashow\n"
    "  0 linepitch rmoveto\n"
    "  /y currentpoint exch pop def\n"
    "  y 0 lt\n"
    "  { p }\n"
    "  { 0 y moveto } ifelse\n"
    "} def\n"
    "/r\n"
    "{ spacing 0 3 -1 roll ashow\n"
    "  /y currentpoint exch pop def\n"
    "  0 y moveto\n"
    "} def\n"
    "/Courier findfont 10.0 scalefont setfont\n"
    "/linepitch -12.0 def\n"
    "/spacing 0.0 def\n"
    "/coffset 4.0 def\n"
    "/noffset 4.0 def\n"
    "clippath pathbbox\n"
    "/pgtop exch def\n"
    "pop /y exch def y translate\n"
    "/pgtop pgtop y sub 14.2 sub linepitch add def\n"
    "coffset 0 translate\n"
    "newpath 0 pgtop moveto\n";

// `text` with every LF written as CR LF, as the streams write it.
inline std::string dos(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

// A temporary file holding `bytes`, positioned at its start.
inline std::FILE* file_holding(std::string_view bytes) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  return file;
}

// Everything in `file` from its start.
inline std::string contents_of(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string bytes;
  char chunk[65536];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    bytes.append(chunk, got);
  }
  return bytes;
}

// An input stream over `bytes`; the stream's buffer is too large for the
// stack of a test.
struct MemoryInput {
  std::unique_ptr<InputStream> stream = std::make_unique<InputStream>();
  std::FILE* file;
  explicit MemoryInput(std::string_view bytes) : file(file_holding(bytes)) {
    attach_input(*stream, fileno(file));
  }
  ~MemoryInput() { std::fclose(file); }
};

// An output stream whose bytes can be read back.  The stream writes to its
// own descriptor of the file, so finish_output() may close it.
struct MemoryOutput {
  std::unique_ptr<OutputStream> stream = std::make_unique<OutputStream>();
  std::FILE* file = std::tmpfile();
  MemoryOutput() { stream->fd = dup(fileno(file)); }
  ~MemoryOutput() {
    if (stream->fd >= 0) close(stream->fd);
    std::fclose(file);
  }
  std::string bytes() {
    drain(*stream);
    return contents_of(file);
  }
};

}  // namespace quendle::test

#endif
