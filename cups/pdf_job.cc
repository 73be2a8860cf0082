// How the body becomes PDF.  The converter's body is a run of lines
//   (string) n     show, then go to the next line
//   (string) r     show, then go back to the left edge of the same line
//   (string) n p   show, go to the next line, end the page
//   p              end the page (it holds `length` lines)
// and a PostScript string, with its escapes \( \) \\ \ooo, is spelled as a
// PDF literal string.  So each string is copied as it stands, behind
// "Tj", and each procedure becomes its few operators: n is "T*" (the
// leading is the pitch), r is "0 0 Td", p ends the page's content stream.
// The PostScript job's own rules come along:
//   - a line whose baseline would fall below the printable area ends the
//     page first, as n does (the filter's length never lets it);
//   - odd and even pages take their own offsets, as p swaps them;
//   - the empty page that a form feed or the text's end gives right behind
//     a full page is left out, so that no blank sheet prints there.
// Every length is reckoned in tenths of a point from the values the
// PostScript job writes (one decimal each), so that the pages stand where
// the interpreter would put them, and the page test is exact.
// Memory stays the same for any job: a page is written as it ends, each
// /Length is an object behind its stream, and the cross-reference entries
// wait in the scratch file.
#include "pdf_job.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <unistd.h>

#include "prologue.h"

namespace quendle::cups {

namespace {

using Tenths = std::int64_t;

// A value as the PostScript job writes it, in tenths of a point.
Tenths tenths(double value) {
  RealText text;
  std::string_view real = format_real(value, text);
  const bool negative = real.front() == '-';
  Tenths magnitude = 0;
  for (char c : real) {
    if (c >= '0' && c <= '9')
      magnitude = std::min<Tenths>(magnitude * 10 + (c - '0'), INT64_MAX / 20);
  }
  return negative ? -magnitude : magnitude;
}

// The objects that come first; a page's three follow them (page_object).
constexpr int CATALOG = 1, PAGES = 2, FONT = 3, FIRST_PAGE_OBJECT = 4;
constexpr std::size_t XREF_ENTRY = 20;  // "oooooooooo 00000 n\r\n"
constexpr std::size_t XREF_BATCH = 512;

struct PdfFile {
  OutputStream& out;
  int scratch;
  int error = 0;  // errno of a failed use of the scratch file
  std::uint64_t written = 0;
  // The entries of objects from `batch_first` on, on their way to the
  // scratch file.
  int batch_first = 0;
  std::size_t batched = 0;
  char batch[XREF_BATCH * XREF_ENTRY] = {};
};

void put(PdfFile& pdf, const void* bytes, std::size_t count) {
  pdf.written += count;
  const auto* from = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    if (pdf.out.used == STREAM_BUFFER_SIZE) drain(pdf.out);
    const std::size_t part = std::min(count, STREAM_BUFFER_SIZE - pdf.out.used);
    std::memcpy(pdf.out.buffer + pdf.out.used, from, part);
    pdf.out.used += part;
    from += part;
    count -= part;
  }
}

void put(PdfFile& pdf, std::string_view text) { put(pdf, text.data(), text.size()); }

void put_number(PdfFile& pdf, std::uint64_t number) {
  char digits[24];
  put(pdf, digits,
      static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits));
}

void put_tenths(PdfFile& pdf, Tenths value) {
  if (value < 0) put(pdf, "-");
  const auto magnitude = static_cast<std::uint64_t>(value < 0 ? -value : value);
  put_number(pdf, magnitude / 10);
  const char decimal[2] = {'.', static_cast<char>('0' + magnitude % 10)};
  put(pdf, decimal, 2);
}

void write_at(PdfFile& pdf, const char* bytes, std::size_t count, std::uint64_t offset) {
  while (count > 0 && pdf.error == 0) {
    const ssize_t done = pwrite(pdf.scratch, bytes, count, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      pdf.error = done < 0 ? errno : EIO;
      return;
    }
    bytes += done;
    count -= static_cast<std::size_t>(done);
    offset += static_cast<std::uint64_t>(done);
  }
}

void flush_entries(PdfFile& pdf) {
  write_at(pdf, pdf.batch, pdf.batched * XREF_ENTRY,
           static_cast<std::uint64_t>(pdf.batch_first) * XREF_ENTRY);
  pdf.batch_first += static_cast<int>(pdf.batched);
  pdf.batched = 0;
}

// Starts object `number` here, noting where for the cross-reference table.
void begin_object(PdfFile& pdf, int number) {
  if (pdf.batched == XREF_BATCH || number != pdf.batch_first + static_cast<int>(pdf.batched)) {
    flush_entries(pdf);
    pdf.batch_first = number;
  }
  char* entry = pdf.batch + pdf.batched++ * XREF_ENTRY;
  std::memset(entry, '0', 10);
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, pdf.written).ptr;
  const auto length = std::min<std::size_t>(static_cast<std::size_t>(end - digits), 10);
  std::memcpy(entry + 10 - length, end - length, length);
  constexpr std::string_view IN_USE = " 00000 n\r\n";
  std::copy(IN_USE.begin(), IN_USE.end(), entry + 10);
  put_number(pdf, static_cast<std::uint64_t>(number));
  put(pdf, " 0 obj\n");
}

// Where the lines go, in tenths of a point from the sheet's lower left
// corner, as the PostScript job measures them.
struct Layout {
  Tenths clip_left, clip_bottom, clip_width, clip_height;
  Tenths left[2];         // the first column of odd pages, then of even ones
  Tenths first_baseline;  // above the printable area's foot
  Tenths pitch;
  Tenths size, spacing;
  Tenths sheet_width, sheet_length;
};

// The page being written, and the job's count of pages.
struct Pages {
  int count = 0;
  bool open = false;
  std::uint64_t content_start = 0;
  Tenths baseline = 0;  // the current line's, above the printable area's foot
};

int page_object(int page) { return FIRST_PAGE_OBJECT + 3 * page; }

void open_page(PdfFile& pdf, const Layout& layout, Pages& pages) {
  const int object = page_object(pages.count);
  begin_object(pdf, object);
  put(pdf, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ");
  put_tenths(pdf, layout.sheet_width);
  put(pdf, " ");
  put_tenths(pdf, layout.sheet_length);
  put(pdf, "]\n/Resources << /Font << /F1 3 0 R >> /ProcSet [/PDF /Text] >> /Contents ");
  put_number(pdf, static_cast<std::uint64_t>(object) + 1);
  put(pdf, " 0 R >>\nendobj\n");
  begin_object(pdf, object + 1);
  put(pdf, "<< /Length ");
  put_number(pdf, static_cast<std::uint64_t>(object) + 2);
  put(pdf, " 0 R >>\nstream\n");
  pages.content_start = pdf.written;
  // The clip to the printable area, then the text's state: Courier at its
  // size, the spacing of every character, the pitch as the leading, and
  // the first line's start.
  const Tenths values[] = {layout.clip_left, layout.clip_bottom, layout.clip_width,
                           layout.clip_height};
  for (Tenths value : values) {
    put_tenths(pdf, value);
    put(pdf, " ");
  }
  put(pdf, "re W n\nBT\n/F1 ");
  put_tenths(pdf, layout.size);
  put(pdf, " Tf ");
  put_tenths(pdf, layout.spacing);
  put(pdf, " Tc ");
  put_tenths(pdf, layout.pitch);
  put(pdf, " TL\n");
  put_tenths(pdf, layout.left[pages.count % 2]);
  put(pdf, " ");
  put_tenths(pdf, layout.clip_bottom + layout.first_baseline);
  put(pdf, " Td\n");
  pages.open = true;
  pages.baseline = layout.first_baseline;
}

// Ends the page, as p does: one that nothing was shown on is a page too.
void end_page(PdfFile& pdf, const Layout& layout, Pages& pages) {
  if (!pages.open) open_page(pdf, layout, pages);
  put(pdf, "ET\n");
  const std::uint64_t length = pdf.written - pages.content_start;
  put(pdf, "\nendstream\nendobj\n");
  begin_object(pdf, page_object(pages.count) + 2);
  put_number(pdf, length);
  put(pdf, "\nendobj\n");
  ++pages.count;
  pages.open = false;
}

// Where the reading of the body stands.
enum class Reading { LINE, STRING_START, STRING, ESCAPE, ENDING, PAGE_LINE };

// The ending of a string, read up to its line end.
struct Ending {
  bool empty = false;      // the string held nothing
  bool next_line = false;  // n, not r
  bool ends_page = false;  // n p
};

// Does what the string's ending asks, its string shown (or empty): goes
// to the next line, or back to the start of this one, and ends the page.
// The empty page that a form feed or the end gives behind a full page is
// left out.
void end_line(PdfFile& pdf, const Layout& layout, const Ending& ending, bool behind_full_page,
              Pages& pages) {
  if (ending.empty && ending.ends_page && behind_full_page) return;
  if (!pages.open) open_page(pdf, layout, pages);
  if (ending.next_line) {
    put(pdf, ending.empty ? "T*\n" : " T*\n");
    pages.baseline -= layout.pitch;
    if (pages.baseline < 0) end_page(pdf, layout, pages);
  } else if (!ending.empty) {
    put(pdf, " 0 0 Td\n");
  }
  if (ending.ends_page) end_page(pdf, layout, pages);
}

int translate_body(PdfFile& pdf, const Layout& layout, int body, Pages& pages) {
  static InputStream input;
  attach_input(input, body);
  Reading reading = Reading::LINE;
  Ending ending;
  bool behind_full_page = false;
  while (refill(input)) {
    const unsigned char* at = input.next;
    const unsigned char* const end = input.limit;
    while (at < end) {
      const unsigned char c = *at;
      switch (reading) {
        case Reading::LINE:
          ++at;
          if (c == '(') reading = Reading::STRING_START;
          if (c == 'p') reading = Reading::PAGE_LINE;
          break;
        case Reading::PAGE_LINE:
          ++at;
          if (c == '\n') {
            end_page(pdf, layout, pages);
            behind_full_page = true;
            reading = Reading::LINE;
          }
          break;
        case Reading::STRING_START:
          ending = Ending{};
          if (c == ')') {
            ++at;
            ending.empty = true;
            reading = Reading::ENDING;
            break;
          }
          if (!pages.open) open_page(pdf, layout, pages);
          put(pdf, "(");
          reading = Reading::STRING;
          break;
        case Reading::STRING: {
          const unsigned char* run = at;
          while (at < end && *at != ')' && *at != '\\') ++at;
          put(pdf, run, static_cast<std::size_t>(at - run));
          if (at == end) break;
          put(pdf, at, 1);
          reading = *at++ == '\\' ? Reading::ESCAPE : Reading::ENDING;
          if (reading == Reading::ENDING) put(pdf, "Tj");
          break;
        }
        case Reading::ESCAPE:
          put(pdf, at++, 1);
          reading = Reading::STRING;
          break;
        case Reading::ENDING:
          ++at;
          if (c == 'n') ending.next_line = true;
          if (c == 'p') ending.ends_page = true;
          if (c != '\n') break;
          end_line(pdf, layout, ending, behind_full_page, pages);
          behind_full_page = false;
          reading = Reading::LINE;
          break;
      }
    }
  }
  return input.read_error;
}

// The cross-reference table from the scratch file, object 0 first.
void put_cross_references(PdfFile& pdf, int objects) {
  put(pdf, "xref\n0 ");
  put_number(pdf, static_cast<std::uint64_t>(objects));
  put(pdf, "\n0000000000 65535 f\r\n");
  static char block[XREF_BATCH * XREF_ENTRY];
  std::uint64_t from = XREF_ENTRY;
  const std::uint64_t end = static_cast<std::uint64_t>(objects) * XREF_ENTRY;
  while (from < end && pdf.error == 0) {
    const ssize_t got = pread(pdf.scratch, block, std::min<std::uint64_t>(sizeof block, end - from),
                              static_cast<off_t>(from));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      pdf.error = got < 0 ? errno : EIO;
      return;
    }
    put(pdf, block, static_cast<std::size_t>(got));
    from += static_cast<std::uint64_t>(got);
  }
}

}  // namespace

int write_pdf_job(int body, int scratch, const Sheet& page, const JobSettings& settings,
                  double spacing, OutputStream& out) {
  PdfFile pdf{out, scratch};
  Layout layout{};
  layout.clip_left = tenths(page.left);
  layout.clip_bottom = tenths(page.bottom);
  layout.clip_width = tenths(page.right) - layout.clip_left;
  layout.clip_height = tenths(page.top) - layout.clip_bottom;
  layout.left[0] = layout.clip_left + tenths(static_cast<double>(settings.offset) + 4.0);
  layout.left[1] = layout.clip_left + tenths(static_cast<double>(settings.even_offset) + 4.0);
  layout.pitch = tenths(settings.pitch);
  layout.first_baseline = layout.clip_height - tenths(settings.topmargin) - layout.pitch;
  layout.size = tenths(settings.size);
  layout.spacing = tenths(spacing);
  layout.sheet_width = tenths(page.width);
  layout.sheet_length = tenths(page.length);

  put(pdf, "%PDF-1.4\n%\xC7\xEC\x8F\xA2\n");
  begin_object(pdf, CATALOG);
  put(pdf, "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  // Courier is one of the fonts every PDF reader has, and the PostScript
  // job names it the same way; StandardEncoding, its own, as there.
  begin_object(pdf, FONT);
  put(pdf, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n");
  Pages pages;
  if (int error = translate_body(pdf, layout, body, pages); error != 0) return error;
  if (pages.open) end_page(pdf, layout, pages);

  begin_object(pdf, PAGES);
  put(pdf, "<< /Type /Pages /Count ");
  put_number(pdf, static_cast<std::uint64_t>(pages.count));
  put(pdf, " /Kids [");
  for (int page_number = 0; page_number < pages.count; ++page_number) {
    put_number(pdf, static_cast<std::uint64_t>(page_object(page_number)));
    put(pdf, page_number % 8 == 7 ? " 0 R\n" : " 0 R ");
  }
  put(pdf, "] >>\nendobj\n");
  flush_entries(pdf);
  const std::uint64_t cross_references = pdf.written;
  const int objects = page_object(pages.count);
  put_cross_references(pdf, objects);
  put(pdf, "trailer\n<< /Size ");
  put_number(pdf, static_cast<std::uint64_t>(objects));
  put(pdf, " /Root 1 0 R >>\nstartxref\n");
  put_number(pdf, cross_references);
  put(pdf, "\n%%EOF\n");
  return pdf.error;
}

}  // namespace quendle::cups
