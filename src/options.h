// The leading options of the command line.
#ifndef QUENDLE_OPTIONS_H
#define QUENDLE_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "job_settings.h"

namespace quendle {

inline constexpr std::string_view VERSION_TEXT = "Version 1.04\n";

inline constexpr std::string_view USAGE_TEXT =
    "Valid quendle options:\n"
    "\t-r[angle]\n"
    "\t-f[font]\n"
    "\t-s[size]\n"
    "\t-h[space]\n"
    "\t-p[pitch]\n"
    "\t-o[offset]\n"
    "\t-oe[offset]\n"
    "\t-m[topmargin]\n"
    "\t-w[width]\n"
    "\t-l[length]\n"
    "\t-v\n"
    "\t-?\n";

// Centimetres to points for -o, -oe and -m.
inline constexpr double POINTS_PER_CM = 28.35;

// Reads the options at the front of `args` (the arguments after the program
// name) into `settings` and returns the position of the first input name.
// Does not return for -v, -?, or when any option was illegal: the run then
// ends with error_count as status.
std::size_t parse_options(std::span<char* const> args, JobSettings& settings, int& error_count);

// The number at the start of `text`: blanks and tabs, one sign, digits, a
// point and digits; no exponent.  Anything else ends it; no digit reads as 0.
double read_number(std::string_view text);

// Truncates toward zero; a value outside the 16-bit range saturates.
std::int16_t to_integer(double value);

}  // namespace quendle

#endif
