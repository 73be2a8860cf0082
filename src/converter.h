// The body of the job: the text of one input as PostScript strings, each
// closed by the procedure n (next line), r (back to the left edge) or p
// (next page).
#ifndef QUENDLE_CONVERTER_H
#define QUENDLE_CONVERTER_H

#include "job_settings.h"
#include "streams.h"

namespace quendle {

// Reads `in` to its end and writes its body to `out`, in one pass over the
// blocks of the stream; runs of plain characters go out in one copy, and
// the bytes are those of a loop that takes one byte at a time.  Does not
// close `in`.
void convert_file(InputStream& in, const JobSettings& settings, OutputStream& out);

// Writes one character into the open string: "(", ")" and "\" behind a
// backslash, a control character or DEL as a backslash and three octal
// digits.
void put_text_char(OutputStream& out, unsigned char c);

}  // namespace quendle

#endif
