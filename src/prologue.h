// The front of the job: the end-of-job byte, the procedures p, n and r, and
// the setup lines that carry the settings to the printer.
#ifndef QUENDLE_PROLOGUE_H
#define QUENDLE_PROLOGUE_H

#include <array>
#include <string_view>

#include "job_settings.h"
#include "streams.h"

namespace quendle {

inline constexpr std::array<std::string_view, 21> PROLOGUE_PROCS = {
    "/p",
    "{ 0.0 coffset sub 0 translate",
    "  /temp coffset def",
    "  /coffset noffset def",
    "  /noffset temp def",
    "  coffset 0 translate",
    "  copypage erasepage newpath 0 pgtop moveto",
    "} def",
    "/n",
    "{ spacing 0 3 -1 roll ashow",
    "  0 linepitch rmoveto",
    "  /y currentpoint exch pop def",
    "  y 0 lt",
    "  { p }",
    "  { 0 y moveto } ifelse",
    "} def",
    "/r",
    "{ spacing 0 3 -1 roll ashow",
    "  /y currentpoint exch pop def",
    "  0 y moveto",
    "} def",
};

// Room for any finite double in the "%.1f" form: a sign, up to 310 integer
// digits, the point and one decimal.
using RealText = std::array<char, 320>;

// The "%.1f" form of the job: the magnitude rounded half up to 16
// significant digits, then half up to one decimal.  A zero of either sign is
// 0.0; a negative value that rounds to zero is -0.0.
std::string_view format_real(double value, RealText& text);

// `spacing` is the value derive_settings gave back for `settings`.
void write_prologue(OutputStream& out, const JobSettings& settings, double spacing);

}  // namespace quendle

#endif
