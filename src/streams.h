// The program's own text streams, kept over the host's unbuffered file
// descriptors in binary mode so that every host sees the same bytes: on
// reading, CR LF reads as LF and Control-Z ends the stream; on writing, LF
// goes out as CR LF.  Standard output and standard error both follow the
// convention.  Each stream moves its bytes in blocks of STREAM_BUFFER_SIZE
// through one fixed buffer, so a run holds the same memory for any input.
#ifndef QUENDLE_STREAMS_H
#define QUENDLE_STREAMS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace quendle {

inline constexpr int END_OF_STREAM = -1;
inline constexpr std::size_t STREAM_BUFFER_SIZE = std::size_t{128} * 1024;
// Bytes behind an input buffer that a copy may read past the block, so
// that it can copy a whole vector or chunk without looking at the end.
inline constexpr std::size_t INPUT_SLACK = 64;

inline constexpr unsigned char END_OF_JOB = 4;  // Control-D
inline constexpr unsigned char CONTROL_Z = 26;

struct InputStream {
  int fd = -1;
  const unsigned char* next = nullptr;
  const unsigned char* limit = nullptr;
  bool ended = false;  // end of file, Control-Z, a read error or a failed
                       // output: no more reads
  int read_error = 0;  // errno of a failed read, 0 when none failed
  // The file's device and inode, once looked up (is_output_file).
  bool identified = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  unsigned char buffer[STREAM_BUFFER_SIZE + INPUT_SLACK];
};

struct OutputStream {
  int fd = -1;
  std::size_t used = 0;
  bool carried_bytes = false;  // something was handed to the file
  int write_error = 0;         // errno of the first failed write, 0 when none
  unsigned char buffer[STREAM_BUFFER_SIZE];
};

// Puts the standard streams into binary mode and hands standard output to
// output_stream().  Called once, before anything is read or written.
void open_standard_streams();

// The one stream that all PostScript goes to: standard output.
OutputStream& output_stream();

// Starts reading the open file descriptor `fd`, which must be in binary mode.
void attach_input(InputStream& in, int fd);

// Opens the named file for reading.  Returns 0, or the errno that made the
// open fail; a directory fails here with EISDIR rather than at its first read.
int open_input(InputStream& in, const char* name);

// Closes a stream that open_input() opened.
void close_input(InputStream& in);

// True when `in` reads the file that standard output writes, a regular
// file: a job that took it as an input would read back its own output and
// grow until the disk is full.  Standard output is looked up once a run,
// an input once (open_input() has done it for a named one).  Only a host
// that numbers its files can tell; Windows gives every file inode 0, so
// there no input is taken for the output.
bool is_output_file(InputStream& in);

// Fills the buffer with what one read gives; false when the stream has
// nothing more to give.
bool refill(InputStream& in);

// The next byte as the text-stream convention delivers it, or END_OF_STREAM.
inline int read_byte(InputStream& in) {
  if (in.next == in.limit && !refill(in)) return END_OF_STREAM;
  int c = *in.next++;
  if (c == CONTROL_Z) {
    in.ended = true;
    in.next = in.limit;
    return END_OF_STREAM;
  }
  if (c == '\r' && (in.next != in.limit || refill(in)) && *in.next == '\n') {
    ++in.next;
    c = '\n';
  }
  return c;
}

// Hands the buffered bytes to the file; after a failed write the rest of the
// stream's output is dropped and the failure kept for finish_output().
void drain(OutputStream& out);

// Writes one byte as it is.
inline void put_raw(OutputStream& out, unsigned char c) {
  if (out.used == STREAM_BUFFER_SIZE) drain(out);
  out.buffer[out.used++] = c;
}

// Writes one byte by the text-stream convention: LF as CR LF.
inline void put_byte(OutputStream& out, unsigned char c) {
  if (c == '\n') put_raw(out, '\r');
  put_raw(out, c);
}

inline void put_text(OutputStream& out, std::string_view text) {
  for (char c : text) put_byte(out, static_cast<unsigned char>(c));
}

// Flushes, closes and checks the stream: 0 when every byte reached the file,
// or the errno of the first failure.
int finish_output(OutputStream& out);

// Writes one message, in pieces, to standard error at once.
void write_message(std::initializer_list<std::string_view> pieces);

// A failure reported in one line: "NAME: MESSAGE", or the message alone
// when the name is empty.
void report_failure(std::string_view name, std::string_view message);

// The system error report: report_failure() with the system's message for
// `error`.
void report_error(std::string_view name, int error);

// Ends the run: finishes standard output, reports a failure to write it, and
// exits with error_count as status, at most 255 and at least 1 when standard
// output failed, so that no failure reaches the caller as success.
[[noreturn]] void end_run(int error_count);

// Ends a run whose whole work was a text on standard error (-v, -?) as
// end_run() does, with a status of at least 1 when that text was lost.
[[noreturn]] void end_answered_run(int error_count);

}  // namespace quendle

#endif
