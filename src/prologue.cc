#include "prologue.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quendle {

namespace {

constexpr int SIGNIFICANT_DIGITS = 16;

// Every finite double has at most 767 significant decimal digits, so this
// many gives its exact expansion: no rounding happens before ours.
constexpr int EXACT_DIGITS = 767;

}  // namespace

std::string_view format_real(double value, RealText& text) {
  char* out = text.data();
  if (value < 0) *out++ = '-';
  double magnitude = std::fabs(value);
  if (!std::isfinite(magnitude)) {
    std::string_view word = std::isnan(magnitude) ? "nan" : "inf";
    out = std::copy(word.begin(), word.end(), out);
    return {text.data(), static_cast<std::size_t>(out - text.data())};
  }

  // d.ddd…e±x: the digits without the point, and the power of ten of the
  // first one.
  char expansion[EXACT_DIGITS + 16];
  char* end = std::to_chars(expansion, expansion + sizeof expansion, magnitude,
                            std::chars_format::scientific, EXACT_DIGITS - 1)
                  .ptr;
  char digits[SIGNIFICANT_DIGITS + 1];
  digits[0] = expansion[0];
  std::copy_n(expansion + 2, SIGNIFICANT_DIGITS, digits + 1);
  int exponent = 0;
  const char* e = std::find(expansion, end, 'e');
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);

  // Step 1: 16 significant digits, half up.
  if (digits[SIGNIFICANT_DIGITS] >= '5') {
    int i = SIGNIFICANT_DIGITS - 1;
    for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      ++exponent;
    }
  }
  // The digit of 10^place; those past the 16th significant one are 0.
  auto digit_at = [&](int place) {
    int i = exponent - place;
    return i >= 0 && i < SIGNIFICANT_DIGITS ? digits[i] : '0';
  };

  // Step 2: one decimal, half up.  kept[] holds the places from the highest
  // down to tenths, with room in front for a carry.
  int top = std::max(exponent, 0);
  char kept[std::tuple_size_v<RealText>];
  int count = 0;
  kept[count++] = '0';
  for (int place = top; place >= -1; --place) kept[count++] = digit_at(place);
  if (digit_at(-2) >= '5') {
    int i = count - 1;
    for (; kept[i] == '9'; --i) kept[i] = '0';
    ++kept[i];
  }
  int first = kept[0] == '0' ? 1 : 0;  // the carry place, when unused
  out = std::copy(kept + first, kept + count - 1, out);
  *out++ = '.';
  *out++ = kept[count - 1];
  return {text.data(), static_cast<std::size_t>(out - text.data())};
}

namespace {

void put_real(OutputStream& out, double value) {
  RealText text;
  put_text(out, format_real(value, text));
}

}  // namespace

void write_prologue(OutputStream& out, const JobSettings& settings, double spacing) {
  put_byte(out, END_OF_JOB);
  put_byte(out, '\n');
  for (std::string_view line : PROLOGUE_PROCS) {
    put_text(out, line);
    put_byte(out, '\n');
  }
  put_text(out, "/");
  put_text(out, settings.font);
  put_text(out, " findfont ");
  put_real(out, settings.size);
  put_text(out, " scalefont setfont\n/linepitch ");
  put_real(out, -static_cast<double>(settings.pitch));
  put_text(out, " def\n/spacing ");
  put_real(out, spacing);
  put_text(out, " def\n/coffset ");
  put_real(out, static_cast<double>(settings.offset) + 4.0);
  put_text(out, " def\n/noffset ");
  put_real(out, static_cast<double>(settings.even_offset) + 4.0);
  put_text(out, " def\n");
  if (settings.angle != 0) {
    put_real(out, settings.angle);
    put_text(out, " rotate\n");
  }
  put_text(out,
           "clippath pathbbox\n"
           "/pgtop exch def\n"
           "pop /y exch def y translate\n"
           "/pgtop pgtop y sub ");
  put_real(out, settings.topmargin);
  put_text(out,
           " sub linepitch add def\n"
           "coffset 0 translate\n"
           "newpath 0 pgtop moveto\n");
}

}  // namespace quendle
