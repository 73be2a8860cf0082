// The settings of one run: what the options set, what the prologue and the
// text converter read.
#ifndef QUENDLE_JOB_SETTINGS_H
#define QUENDLE_JOB_SETTINGS_H

#include <cstdint>
#include <string_view>

namespace quendle {

// Lengths in points, the angle in degrees, space as a fraction of the size.
struct JobSettings {
  std::string_view font = "Courier";  // refers to a built-in name or argv
  float size = 10.0f;
  float pitch = 0.0f;  // 0 asks derive_settings for size + 2
  float space = 0.0f;
  float offset = 0.0f;        // odd pages of the job
  float even_offset = 0.0f;   // even pages of the job
  float topmargin = 14.175f;  // half a centimetre
  float angle = 0.0f;
  std::int16_t tab_width = 8;
  std::int16_t width = 10000;
  std::int16_t length = 10000;
};

// A double rounded to single precision; a magnitude beyond the largest
// single value saturates to it, where a plain conversion would be undefined.
float to_single(double value);

// Turns a pitch of 0 into size + 2 and gives back the spacing value,
// size × space in points, exact in double precision.
double derive_settings(JobSettings& settings);

}  // namespace quendle

#endif
