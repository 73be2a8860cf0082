#include "options.h"

#include <cfloat>

#include "streams.h"

namespace quendle {

// The settings must come out the same on every host, so every step of their
// double arithmetic must round to double.  A compiler that keeps wider
// intermediates (x87 code for 32-bit x86, where CMakeLists.txt asks for
// SSE2) could round a value twice and store the other single neighbour.
static_assert(FLT_EVAL_METHOD == 0 || FLT_EVAL_METHOD == 1,
              "double arithmetic must round to double: build 32-bit x86 for SSE2 "
              "(-msse2 -mfpmath=sse)");

namespace {

// An empty value text stands for the option's own default.
float real_or(std::string_view value, float if_empty) {
  return value.empty() ? if_empty : to_single(read_number(value));
}

float centimetres_or(std::string_view value, float if_empty) {
  return value.empty() ? if_empty : to_single(read_number(value) * POINTS_PER_CM);
}

std::int16_t integer_or(std::string_view value, std::int16_t if_empty) {
  return value.empty() ? if_empty : to_integer(read_number(value));
}

}  // namespace

std::size_t parse_options(std::span<char* const> args, JobSettings& settings, int& error_count) {
  std::size_t position = 0;
  for (; position < args.size() && args[position][0] == '-'; ++position) {
    std::string_view argument = args[position];
    char letter = argument.size() > 1 ? argument[1] : '\0';
    std::string_view value = argument.substr(argument.size() > 1 ? 2 : 1);
    if (letter == 'o' && value.starts_with('e')) {
      settings.even_offset = centimetres_or(value.substr(1), 28.35f);
      continue;
    }
    switch (letter) {
      case 'r': settings.angle = real_or(value, 90.0f); break;
      case 'f': settings.font = value.empty() ? "Times-Roman" : value; break;
      case 's': settings.size = real_or(value, 12.0f); break;
      case 'h': settings.space = real_or(value, 0.25f); break;
      case 'p': settings.pitch = to_single(read_number(value)); break;
      case 'o': settings.offset = settings.even_offset = centimetres_or(value, 28.35f); break;
      case 'm': settings.topmargin = centimetres_or(value, 42.525f); break;
      case 't': settings.tab_width = integer_or(value, 4); break;
      case 'w': settings.width = integer_or(value, 72); break;
      case 'l': settings.length = integer_or(value, 60); break;
      case 'v': write_message({VERSION_TEXT}); end_answered_run(error_count);
      case '?': write_message({USAGE_TEXT}); end_answered_run(error_count);
      default:
        write_message({"Illegal option: [", argument, "]\n"});
        ++error_count;
        break;
    }
  }
  if (error_count > 0) {
    write_message({USAGE_TEXT});
    end_run(error_count);
  }
  return position;
}

double read_number(std::string_view text) {
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (at(i) == ' ' || at(i) == '\t') ++i;
  bool negative = at(i) == '-';
  if (at(i) == '-' || at(i) == '+') ++i;
  double value = 0.0;
  for (; is_digit(at(i)); ++i) value = value * 10.0 + (at(i) - '0');
  if (at(i) == '.') {
    double scale = 1.0;
    for (++i; is_digit(at(i)); ++i) {
      scale = scale / 10.0;
      value = value + (at(i) - '0') * scale;
    }
  }
  return negative ? -value : value;
}

std::int16_t to_integer(double value) {
  if (value >= 32768.0) return 32767;
  if (value <= -32769.0) return -32768;
  if (value != value) return 0;  // converting NaN would be undefined
  return static_cast<std::int16_t>(value);
}

}  // namespace quendle
