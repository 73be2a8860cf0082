// The options next to a rounding boundary, checked without GoogleTest, so
// that a cross build can run the check on its own host (tests/cross_suite.sh):
// writes each setting that differs and exits with 1 if any does.
#include <cstdio>
#include <iterator>

#include "near_midpoint_options.h"

int main() {
  int differing = 0;
  for (const quendle::test::NearMidpoint& c : quendle::test::NEAR_MIDPOINT_OPTIONS) {
    double setting = quendle::test::setting_of(c.option);
    if (setting != c.setting) {
      std::printf("%.*s: %a, expected %a\n", static_cast<int>(c.option.size()), c.option.data(),
                  setting, c.setting);
      ++differing;
    }
  }
  std::printf("%d of %zu options next to a rounding boundary differ\n", differing,
              std::size(quendle::test::NEAR_MIDPOINT_OPTIONS));
  return differing == 0 ? 0 : 1;
}
