#include "text_options.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace quendle::cups {

namespace {

// The whole value as a finite number, or nothing: "10cpi" is not 10.
std::optional<double> read_number(const char* value) {
  // strtod would consume nothing from an empty string and leave end at its terminator, which would
  // pass below as 0.
  if (value == nullptr || *value == '\0') return std::nullopt;
  char* end = nullptr;
  double number = std::strtod(value, &end);
  // The finite test refuses "inf", "nan" and values too large for a double.
  if (*end != '\0' || !std::isfinite(number)) return std::nullopt;
  return number;
}

std::string bad_value(std::string_view name, const char* value, std::string_view wanted) {
  return std::string(name) + "=" + value + " cannot be used: give " + std::string(wanted);
}

// The boolean forms CUPS itself accepts; an option given without a value
// (`-o landscape`) is true.
std::optional<bool> read_switch(const char* value) {
  // The match is exact and case-sensitive, so "True" is refused. The value must not be null;
  // callers test that first.
  for (std::string_view yes : {"", "true", "yes", "on"}) {
    if (value == yes) return true;
  }
  for (std::string_view no : {"false", "no", "off"}) {
    if (value == no) return false;
  }
  return std::nullopt;
}

// A number option and the values it takes, from `least` to `most`.
struct NumberOption {
  const char* name;
  const char* wanted;
  double least;
  double most;
};

// A size and a pitch that a printer prints: Courier of 1.2 to 120 points,
// lines 0.72 to 72 points apart.
constexpr double MOST_PER_INCH = 100;
constexpr double NO_MOST = HUGE_VAL;

}  // namespace

std::string read_text_options(int option_count, cups_option_t* options, TextRequest& request) {
  auto option = [&](const char* name) { return cupsGetOption(name, option_count, options); };

  const NumberOption numbers[] = {
      {"cpi", "1 to 100 characters per inch", 1, MOST_PER_INCH},
      {"lpi", "1 to 100 lines per inch", 1, MOST_PER_INCH},
      {"page-left", "points from the left edge, 0 or more", 0, NO_MOST},
      {"page-right", "points from the right edge, 0 or more", 0, NO_MOST},
      {"page-top", "points from the top edge, 0 or more", 0, NO_MOST},
      {"page-bottom", "points from the bottom edge, 0 or more", 0, NO_MOST},
  };
  std::optional<double> values[std::size(numbers)];
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    const char* value = option(numbers[i].name);
    if (value == nullptr) continue;
    values[i] = read_number(value);
    if (!values[i] || *values[i] < numbers[i].least || *values[i] > numbers[i].most) {
      return bad_value(numbers[i].name, value, numbers[i].wanted);
    }
  }
  request.chars_per_inch = values[0].value_or(0);
  request.lines_per_inch = values[1].value_or(0);
  request.margin_left = values[2];
  request.margin_right = values[3];
  request.margin_top = values[4];
  request.margin_bottom = values[5];

  // orientation-requested as IPP numbers it: 3 portrait, 4 landscape (a
  // quarter turn counter-clockwise), 5 reverse landscape, 6 reverse portrait.
  if (const char* value = option("orientation-requested"); value != nullptr) {
    std::optional<double> number = read_number(value);
    constexpr int angles[] = {0, 90, 270, 180};
    if (!number || *number != std::floor(*number) || *number < 3 || *number > 6) {
      return bad_value("orientation-requested", value, "3, 4, 5 or 6");
    }
    request.angle = angles[static_cast<int>(*number) - 3];
  } else if (const char* value = option("landscape"); value != nullptr) {
    std::optional<bool> landscape = read_switch(value);
    if (!landscape) return bad_value("landscape", value, "true or false");
    request.angle = *landscape ? 90 : 0;
  }

  if (const char* value = option("wrap"); value != nullptr) {
    std::optional<bool> wrap = read_switch(value);
    if (!wrap) return bad_value("wrap", value, "true or false");
    request.wrap = *wrap;
  }
  return "";
}

}  // namespace quendle::cups
