// Fuzzes the stream layer and the converter.  The first six bytes give
// tab_width, width and length, the seventh how the text is cut into reads,
// and the rest is the text.  Every kernel the processor supports, reading
// in those pieces, must write what the plain loop writes reading it whole,
// and the job must hold together: CR LF line ends, balanced strings, wraps
// and pages where the settings put them.
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "converter.h"
#include "converter/kernel.h"
#include "converter/reference.h"
#include "fuzz_support.h"
#include "job_settings.h"
#include "prologue.h"
#include "streams.h"

namespace quendle::fuzz {
namespace {

// A socket that hands the text over in `pieces` reads, each one message.
int chunked_socket(std::string_view text, unsigned seed) {
  int ends[2];
  check(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) == 0, "socketpair");
  std::size_t pieces = 1 + seed % 16;
  std::uint32_t random = seed * 2654435761u + 1;
  while (!text.empty()) {
    random = random * 1103515245u + 12345u;
    std::size_t size = pieces-- <= 1 ? text.size() : 1 + (random >> 8) % text.size();
    check(send(ends[1], text.data(), size, MSG_NOSIGNAL) == static_cast<long>(size), "send");
    text.remove_prefix(size);
  }
  close(ends[1]);
  return ends[0];
}

std::int16_t field(const std::uint8_t* at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | at[1] << 8));
}

// The strings of the body: each "(" TEXT ")" and its ending, TEXT made of
// printable bytes with "(", ")" and "\" only behind a backslash.
NOT_COVERED void check_body(std::string_view body, const JobSettings& settings, bool has_tabs) {
  const std::int64_t most_characters = std::max<std::int64_t>(settings.width, 1);
  const std::int64_t most_lines = std::max<std::int64_t>(settings.length, 1);
  std::int64_t lines = 0;
  std::size_t i = 0;
  for (;;) {
    check(i < body.size() && body[i] == '(', "a string opens", body.substr(i));
    ++i;
    std::int64_t characters = 0;
    bool spaces = false;
    for (; i < body.size() && body[i] != ')'; ++i, ++characters) {
      auto c = static_cast<unsigned char>(body[i]);
      check(c >= 32 && c <= 126 && c != '(', "a raw byte in a string", body.substr(i));
      spaces |= c == ' ';
      if (c == '\\') {
        ++i;
        check(i < body.size(), "a backslash ends the body");
        char e = body[i];
        if (e >= '0' && e <= '7') {
          check(i + 2 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7' &&
                    body[i + 2] >= '0' && body[i + 2] <= '7',
                "three octal digits", body.substr(i));
          i += 2;
        } else {
          check(e == '(' || e == ')' || e == '\\', "a known escape", body.substr(i));
        }
      }
    }
    check(i < body.size(), "a string closes");
    if (!has_tabs || !spaces) {
      check(characters <= most_characters, "a line no wider than width", body.substr(i));
    }
    std::string_view rest = body.substr(i);
    if (rest == ") n p\r\n\f") return;
    if (rest.starts_with(") r\r\n")) {
      i += 5;
    } else if (rest.starts_with(") n p\r\n")) {
      i += 7;
      lines = 0;
    } else if (rest.starts_with(") n\r\n")) {
      i += 5;
      if (body.substr(i).starts_with("p\r\n")) {
        i += 3;
        lines = 0;
      } else {
        check(++lines < most_lines, "a page no longer than length", rest);
      }
    } else {
      fail("a string ends in n, r or n p", rest);
    }
  }
}

}  // namespace
}  // namespace quendle::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendle;
  using namespace quendle::fuzz;
  if (size < 7) return 0;
  JobSettings settings;
  settings.tab_width = field(data);
  settings.width = field(data + 2);
  settings.length = field(data + 4);
  const unsigned seed = data[6];
  std::string_view text(reinterpret_cast<const char*>(data + 7), size - 7);
  // Bounds on the run, not on the properties: a message of the socket must
  // fit its buffer, and wide tabs must not make megabytes of
  // spaces.
  text = text.substr(0, std::size_t{32} * 1024);
  const std::size_t tab_spaces = std::max<std::int64_t>(settings.tab_width, 1);
  const std::size_t most_spaces = std::max<std::size_t>(1u << 14, 2 * tab_spaces);
  for (std::size_t i = 0, spaces = 0; i < text.size(); ++i) {
    if (text[i] == '\t' && (spaces += tab_spaces) > most_spaces) text = text.substr(0, i);
  }

  static auto in = std::make_unique<InputStream>();
  static auto out = std::make_unique<OutputStream>();
  out->used = 0;
  out->write_error = 0;
  attach_input(*in, chunked_socket(text, seed));
  out->fd = memory_file();
  JobSettings prologue_settings = settings;
  prologue_settings.pitch = 12.0f;
  write_prologue(*out, prologue_settings, 0.0);
  drain(*out);
  const std::size_t prologue_size = contents(out->fd).size();
  convert_file(*in, settings, *out);
  put_raw(*out, END_OF_JOB);
  drain(*out);
  close(in->fd);
  const std::string job = contents(out->fd);
  close(out->fd);

  attach_input(*in, memory_file(text));
  out->fd = memory_file();
  out->used = 0;
  reference::convert_file(*in, settings, *out);
  drain(*out);
  close(in->fd);
  const std::string plain = contents(out->fd);
  close(out->fd);

  check(job.starts_with("\x04\r\n"), "the job starts with the end-of-job byte");
  check(job.ends_with(") n p\r\n\f\x04"),
        "the job ends with n p, a form feed and the end-of-job byte");
  check_line_ends(job);
  std::string_view body =
      std::string_view(job).substr(prologue_size, job.size() - prologue_size - 1);
  check(body == plain, "the chosen kernel writes what the plain loop writes");
  bool has_tabs = text.find('\t') != std::string_view::npos;
  // Control-Z ends the text, and what follows is not converted.
  check_body(body, settings, has_tabs);

  // The other kernels, on the same pieces.
  for (const Kernel& kernel : kernels()) {
    if (&kernel == &chosen_kernel() || !kernel.supported()) continue;
    attach_input(*in, chunked_socket(text, seed));
    out->fd = memory_file();
    out->used = 0;
    kernel.steps.convert(*in, settings, *out);
    drain(*out);
    close(in->fd);
    const std::string kernel_body = contents(out->fd);
    close(out->fd);
    if (kernel_body != plain) {
      std::fprintf(stderr, "kernel %.*s:\n", static_cast<int>(kernel.name.size()),
                   kernel.name.data());
      fail("every kernel writes what the plain loop writes");
    }
  }
  return 0;
}
