#include "text_input.h"

#include <cerrno>
#include <cstring>

#include <iconv.h>
#include <locale.h>
#include <unistd.h>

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

bool write_all(int fd, const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

// Spells bytes[0..count) into `to` and gives back how many it could not
// take yet: the start of a character that the next block completes.  At
// the end of the input those go through as they are.
std::string spell(iconv_t spelling, const unsigned char* bytes, std::size_t count, bool at_end,
                  int to, std::size_t& kept) {
  char* next = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  std::size_t left = count;
  while (left > 0) {
    char* out = reinterpret_cast<char*>(spelled_block);
    std::size_t room = sizeof spelled_block;
    errno = 0;
    std::size_t result = iconv(spelling, &next, &left, &out, &room);
    int error = result == static_cast<std::size_t>(-1) ? errno : 0;
    if (!write_all(to, spelled_block,
                   static_cast<std::size_t>(out - reinterpret_cast<char*>(spelled_block)))) {
      return system_message("cannot write the text to a temporary file");
    }
    if (error == EINVAL && !at_end) break;
    if (error == EILSEQ || error == EINVAL) {
      // Not UTF-8: the byte itself, which the converter prints as ?.
      if (!write_all(to, reinterpret_cast<unsigned char*>(next), 1)) {
        return system_message("cannot write the text to a temporary file");
      }
      ++next;
      --left;
    }
  }
  kept = left;
  return "";
}

// What iconv_open gives back when it fails.
const iconv_t NO_CONVERSION = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

}  // namespace

std::string copy_as_ascii(int from, int to) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr) return "the C.UTF-8 locale is not installed";
  locale_t previous = uselocale(utf8);
  iconv_t spelling = iconv_open("ASCII//TRANSLIT", "UTF-8");
  std::string problem;
  if (spelling == NO_CONVERSION) problem = system_message("iconv");

  std::size_t kept = 0;
  unsigned long long total = 0;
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
    problem = spell(spelling, input_block, count, got == 0, to, kept);
    std::memmove(input_block, input_block + count - kept, kept);
    if (got == 0) break;
  }
  if (problem.empty() && total == 0) problem = "the input is empty: nothing printed";

  if (spelling != NO_CONVERSION) iconv_close(spelling);
  uselocale(previous);
  freelocale(utf8);
  return problem;
}

}  // namespace quendle::cups
