// The general case: one byte at a time, the definition the chunk and span
// steps keep to, and the step for whatever they leave (a wrap, a full page,
// a wide tab, a Control-Z, the last bytes in hand).
#ifndef QUENDLE_CONVERTER_BYTE_STEP_H
#define QUENDLE_CONVERTER_BYTE_STEP_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "converter/conversion.h"
#include "converter/kernel.h"
#include "converter/rules.h"

namespace quendle {
namespace {  // see rules.h

// Copies the plain bytes that open `from`, at most `most` of them, and
// returns how many it copied.  It may load up to a block past them, which
// the slack of the input buffer allows, and store up to a block past them
// into `to`.
template <KernelPrimitives K>
[[gnu::always_inline]] inline std::size_t copy_plain_run(const unsigned char* from,
                                                         unsigned char* to, std::size_t most) {
  constexpr std::uint64_t ALL_PLAIN = ~std::uint64_t{0} >> (64 - K::WIDTH);
  for (std::size_t run = 0; run < most; run += K::WIDTH) {
    const typename K::Lanes block = K::load(from + run);
    K::store(to + run, block);
    const std::uint64_t plain = K::bits(K::plain(block));
    if (plain != ALL_PLAIN) {
      return std::min(run + static_cast<std::size_t>(std::countr_one(plain)), most);
    }
  }
  return most;
}

// Takes the byte at `next`, and for a plain character the plain run behind
// it.
template <KernelPrimitives K>
[[gnu::always_inline]] inline void take_one_byte(Conversion& c) {
  reserve_output(c, STEP_OUTPUT);
  const unsigned char b = *c.next++;
  switch (BYTE_CLASS[b]) {
    case ByteClass::character:
      if (c.column >= c.layout.width) end_line(c);
      if (PLAIN[b]) {
        // The plain bytes behind this one go out in one copy, up to the
        // next wrap, the end of the bytes in hand or of the output buffer.
        *c.to++ = b;
        ++c.column;
        const std::int64_t before_wrap = std::max<std::int64_t>(c.layout.width - c.column, 0);
        const std::size_t writable = output_left(c) > K::WIDTH ? output_left(c) - K::WIDTH : 0;
        const std::size_t most = std::min({static_cast<std::size_t>(c.limit - c.next),
                                           static_cast<std::size_t>(before_wrap), writable});
        const std::size_t run = copy_plain_run<K>(c.next, c.to, most);
        c.to += run;
        c.next += run;
        c.column += static_cast<std::int64_t>(run);
      } else {
        const CharText& text = CHARACTER_TEXT[b];
        std::memcpy(c.to, text.bytes.data(), text.bytes.size());
        c.to += text.length;
        ++c.column;
      }
      break;
    case ByteClass::tab: {
      std::int64_t spaces = tab_spaces(c.column, c.layout.tab_width);
      c.column += spaces;
      for (;;) {
        auto fill = static_cast<std::size_t>(
            std::min<std::int64_t>(spaces, static_cast<std::int64_t>(output_left(c))));
        std::memset(c.to, ' ', fill);
        c.to += fill;
        spaces -= static_cast<std::int64_t>(fill);
        if (spaces == 0) break;
        reserve_output(c, STEP_OUTPUT);
      }
      break;
    }
    case ByteClass::line_feed: end_line(c); break;
    case ByteClass::carriage_return:
      // The LF of CR LF may open the next buffer of input.
      if (more_input(c) && joins(b, *c.next)) {
        ++c.next;
        end_line(c);
      } else {
        put(c, RETURN_ENDING);
        c.column = 0;
      }
      break;
    case ByteClass::form_feed:
      put(c, FORM_FEED_ENDING);
      c.page_line = 1;
      c.column = 0;
      break;
    case ByteClass::end_of_text: end_input(c); break;
  }
}

}  // namespace
}  // namespace quendle

#endif
