// The job's text made ready for the converter: read to its end, refused
// when there is nothing to print or it is not text, and with UTF-8 spelled
// in ASCII, whatever locale CUPS gives the filter.
#ifndef QUENDLE_CUPS_TEXT_INPUT_H
#define QUENDLE_CUPS_TEXT_INPUT_H

#include <string>

namespace quendle::cups {

// Copies the text of `from` to `to`, each UTF-8 character as iconv's
// ASCII//TRANSLIT spells it under the C.UTF-8 locale (é as e, ß as ss, a
// character with no spelling as ?); a byte that is not UTF-8 goes through
// as it is.  Returns the message when the input is empty, holds a NUL byte
// (binary data) or cannot be read, or the copy cannot be written, else an
// empty string.
std::string copy_as_ascii(int from, int to);

}  // namespace quendle::cups

#endif
