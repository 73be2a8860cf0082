#include "text_input.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <iconv.h>
#include <locale.h>
#include <unistd.h>

#include "streams.h"

namespace quendle::cups {

namespace {

constexpr std::size_t BLOCK = std::size_t{64} * 1024;
// Room for a block's spelling: one UTF-8 byte never spells as more than a
// few ASCII ones ("1/2" for ½, three bytes in), and iconv says when the
// room runs out.
unsigned char input_block[BLOCK];
unsigned char spelled_block[4 * BLOCK];

std::string system_message(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The length of the UTF-8 character that `bytes` (`count` of them) opens,
// as iconv reads UTF-8: 0 where they open none, more than `count` where
// the character is cut short by their end.  iconv takes forms of up to six
// bytes, past U+10FFFF, but no overlong form and no surrogate.
std::size_t character_length(const unsigned char* bytes, std::size_t count) {
  const unsigned first = bytes[0];
  if (first < 0x80) return 1;
  // The length of a character by its first byte; 0 for a byte that opens
  // none.
  static constexpr auto LENGTH = [] {
    std::array<unsigned char, 256> length{};
    for (unsigned byte = 0xC2; byte <= 0xFD; ++byte) {
      length[byte] = byte <= 0xDF ? 2 : byte <= 0xEF ? 3 : byte <= 0xF7 ? 4 : byte <= 0xFB ? 5 : 6;
    }
    return length;
  }();
  const std::size_t length = LENGTH[first];
  if (length == 0) return 0;
  // The second byte's range: above the overlong forms of each length, and
  // below the surrogates after 0xED.
  const unsigned low = first == 0xE0   ? 0xA0
                       : first == 0xF0 ? 0x90
                       : first == 0xF8 ? 0x88
                       : first == 0xFC ? 0x84
                                       : 0x80;
  const unsigned high = first == 0xED ? 0x9F : 0xBF;
  for (std::size_t i = 1; i < length; ++i) {
    if (i == count) return length;  // cut short
    const unsigned next = bytes[i];
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

// Writes all `count` bytes to `fd`, again where a write is interrupted or
// cut short; false where one fails.
bool write_all(int fd, const void* bytes, std::size_t count) {
  const auto* next = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    ssize_t written = write(fd, next, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

// The spelled text on its way to the temporary file: written a block at a
// time, but for its last byte, which a backspace behind it may take back.
struct Spelled {
  int to;
  char* out = reinterpret_cast<char*>(spelled_block);
  std::size_t room = sizeof spelled_block;
  // Control-Zs not written yet: the DOS end of a text where only they
  // follow, and the job ends there; before more text, which would be lost
  // without a word, each prints as ? instead, as the control bytes with
  // no meaning for the page do.
  std::size_t control_zs = 0;

  // Writes all but the last `keep` bytes; false where the write fails.
  bool flush(std::size_t keep) {
    char* const start = reinterpret_cast<char*>(spelled_block);
    const auto count = static_cast<std::size_t>(out - start);
    keep = std::min(keep, count);
    const bool written = write_all(to, spelled_block, count - keep);
    std::memmove(start, out - keep, keep);
    out = start + keep;
    room = sizeof spelled_block - keep;
    return written;
  }
  // Writes the Control-Zs held back, each as `as`; false where a write
  // fails.
  bool put_control_zs(char as) {
    for (; control_zs > 0; --control_zs) {
      if (room == 0 && !flush(1)) return false;
      *out++ = as;
      --room;
    }
    return true;
  }

  // A backspace: an overstrike (X, backspace, X for bold; _, backspace, X
  // for underline, as nroff writes them) prints its last character alone,
  // as `col -b` leaves it.  Nothing but a character is taken back.
  void back_one() {
    if (out != reinterpret_cast<char*>(spelled_block) &&
        static_cast<unsigned char>(out[-1]) >= 32) {
      --out;
      ++room;
    }
  }
};

constexpr const char* WRITE_FAILED = "cannot write the text to a temporary file";

// Spells bytes[0..count) and gives back how many it could not take yet: the
// start of a character that the next block completes.  At the end of the
// input those go through as they are.  iconv takes each run of whole
// characters at once, and a run of ASCII needs no iconv at all; a byte
// that is not UTF-8 goes into the spelled block as it is, so that a text of
// them costs a look at each byte, not a call of iconv and a write.
std::string spell(iconv_t spelling, const unsigned char* bytes, std::size_t count, bool at_end,
                  Spelled& spelled, std::size_t& kept) {
  const unsigned char* next = bytes;
  const unsigned char* const end = bytes + count;
  while (next != end) {
    if (*next != CONTROL_Z && !spelled.put_control_zs('?')) return system_message(WRITE_FAILED);
    // One on past the characters that are whole, to the first that is not,
    // a backspace or a Control-Z.
    const unsigned char* run_end = next;
    std::size_t length = 0;
    bool ascii = true;
    while (run_end != end && *run_end != '\b' && *run_end != CONTROL_Z &&
           (length = character_length(run_end, static_cast<std::size_t>(end - run_end))) != 0 &&
           length <= static_cast<std::size_t>(end - run_end)) {
      ascii = ascii && length == 1;
      run_end += length;
    }
    char* in = const_cast<char*>(reinterpret_cast<const char*>(next));
    std::size_t left = static_cast<std::size_t>(run_end - next);
    // ASCII spells as itself: no call of iconv for it.  A run is never
    // longer than a block of input, so a flushed block takes it.
    if (ascii) {
      if (left > spelled.room && !spelled.flush(1)) return system_message(WRITE_FAILED);
      std::memcpy(spelled.out, in, left);
      spelled.out += left;
      spelled.room -= left;
      left = 0;
    }
    while (left > 0) {
      errno = 0;
      if (iconv(spelling, &in, &left, &spelled.out, &spelled.room) ==
          static_cast<std::size_t>(-1)) {
        if (errno != E2BIG) return system_message("iconv");
        if (!spelled.flush(1)) return system_message(WRITE_FAILED);
      }
    }
    next = run_end;
    if (next == end) break;
    if (*next == '\b') {
      spelled.back_one();
      ++next;
      continue;
    }
    if (*next == CONTROL_Z) {
      for (; next != end && *next == CONTROL_Z; ++next) ++spelled.control_zs;
      continue;
    }
    if (length != 0 && !at_end) break;  // a character that the next block completes
    // Not UTF-8 (or cut short by the end of the text): the bytes
    // themselves, which the converter prints as ?, up to one that opens a
    // character.
    do {
      if (spelled.room == 0 && !spelled.flush(1)) return system_message(WRITE_FAILED);
      *spelled.out++ = static_cast<char>(*next++);
      --spelled.room;
    } while (next != end && character_length(next, static_cast<std::size_t>(end - next)) == 0);
  }
  kept = static_cast<std::size_t>(end - next);
  return "";
}

// What iconv_open gives back when it fails.
const iconv_t NO_CONVERSION = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

}  // namespace

std::string copy_as_ascii(int from, int to) {
  errno = 0;
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  // Not there, or not to be read: out of descriptors, say.
  if (utf8 == nullptr && (errno == ENOENT || errno == 0))
    return "the C.UTF-8 locale is not installed";
  if (utf8 == nullptr) return system_message("cannot load the C.UTF-8 locale");
  locale_t previous = uselocale(utf8);
  iconv_t spelling = iconv_open("ASCII//TRANSLIT", "UTF-8");
  std::string problem;
  if (spelling == NO_CONVERSION) problem = system_message("iconv");

  std::size_t kept = 0;
  unsigned long long total = 0;
  Spelled spelled{to};
  while (problem.empty()) {
    ssize_t got = read(from, input_block + kept, BLOCK - kept);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = system_message("cannot read the text");
      break;
    }
    if (std::memchr(input_block + kept, 0, static_cast<std::size_t>(got)) != nullptr) {
      problem = "the input is binary data (it holds a NUL byte), not text: nothing printed";
      break;
    }
    total += static_cast<unsigned long long>(got);
    std::size_t count = kept + static_cast<std::size_t>(got);
    problem = spell(spelling, input_block, count, got == 0, spelled, kept);
    std::memmove(input_block, input_block + count - kept, kept);
    if (got == 0) break;
  }
  if (problem.empty() &&
      (!spelled.put_control_zs(static_cast<char>(CONTROL_Z)) || !spelled.flush(0))) {
    problem = system_message(WRITE_FAILED);
  }
  if (problem.empty() && total == 0) problem = "the input is empty: nothing printed";

  if (spelling != NO_CONVERSION) iconv_close(spelling);
  uselocale(previous);
  freelocale(utf8);
  return problem;
}

}  // namespace quendle::cups
