// The naive build: the program with its converter replaced by the plain
// byte-at-a-time loop, so that the benchmark can show what the fast loop
// buys on the same input in the same run.
#include "converter.h"
#include "converter/reference.h"

namespace quendle {

void convert_file(InputStream& in, const JobSettings& settings, OutputStream& out) {
  reference::convert_file(in, settings, out);
}

}  // namespace quendle
