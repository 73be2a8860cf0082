// The converter as a plain loop, the definition of the body: one byte read
// through read_byte, one case, every output byte through put_byte.  It is
// slow and obviously right, and shares no code with the fast converter on
// purpose: every kernel must match it byte for byte, and the naive build of
// the program, which the benchmark runs beside the real one, is made with
// it.
#ifndef QUENDLE_CONVERTER_REFERENCE_H
#define QUENDLE_CONVERTER_REFERENCE_H

#include "job_settings.h"
#include "streams.h"

namespace quendle::reference {

void convert_file(InputStream& in, const JobSettings& settings, OutputStream& out);

}  // namespace quendle::reference

#endif
