// Option values that sit next to a rounding boundary, with the setting that
// IEEE double arithmetic, rounding every step, gives each: the unit tests
// and the small check that the cross builds run on their own host share
// them.
#ifndef QUENDLE_NEAR_MIDPOINT_OPTIONS_H
#define QUENDLE_NEAR_MIDPOINT_OPTIONS_H

#include <string>
#include <string_view>

#include "job_settings.h"
#include "options.h"

namespace quendle::test {

struct NearMidpoint {
  std::string_view option;
  double setting;  // the single or integer value the option stores
};

// A real option's value (in points, for the centimetre options) lies within
// a few units of a double's last place from the midpoint between two
// neighbouring single values, and an integer option's just below an
// integer.  Wider intermediates (the 80-bit registers of the x87 unit of
// 32-bit x86) round such a value twice and give the other neighbour for
// every one of them; the first two differ in the text of the job too.
inline constexpr NearMidpoint NEAR_MIDPOINT_OPTIONS[] = {
    {"-r1.050000011920929", 1.05000007f},  // "1.1 rotate", not "1.0 rotate"
    {"-m0.94003529355219", 26.6500015f},   // "y sub 26.7 sub", not "26.6"
    {"-r352.1602630615234", 352.160278f},
    {"-r81.84206771850586", 81.8420639f},
    {"-s89.90082168579102", 89.9008255f},
    {"-s40.6998462677002", 40.6998444f},
    {"-h0.05972939170897007", 0.0597293936f},
    {"-h0.7021523416042328", 0.702152312f},
    {"-p49.12150001525879", 49.1215019f},
    {"-p32.91482353210449", 32.9148216f},
    {"-o2.581230715258832", 73.1778946f},
    {"-o19.5329238918513", 553.758362f},
    {"-oe15.83298294632523", 448.865082f},
    {"-oe28.60873321587026", 811.057556f},
    {"-m6.149462341631531", 174.337265f},
    {"-m9.519074724254574", 269.865753f},
    {"-t7.9999999999999996", 8},
    {"-w2.9999999999999999999", 2},
    {"-l8.999999999999999", 9},
    {"-l99.99999999999999", 100},
};

// The setting that `option`, alone on the command line, stores.
inline double setting_of(std::string_view option) {
  std::string text(option);
  char* args[] = {text.data()};
  JobSettings settings;
  int error_count = 0;
  parse_options(args, settings, error_count);
  switch (option.size() > 1 ? option[1] : '\0') {
    case 'r': return settings.angle;
    case 's': return settings.size;
    case 'h': return settings.space;
    case 'p': return settings.pitch;
    case 'o': return option.starts_with("-oe") ? settings.even_offset : settings.offset;
    case 'm': return settings.topmargin;
    case 't': return settings.tab_width;
    case 'w': return settings.width;
    case 'l': return settings.length;
    default: return -1.0;
  }
}

}  // namespace quendle::test

#endif
