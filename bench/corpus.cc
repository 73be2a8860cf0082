// The generators of the benchmark texts that corpus.h lists.
#include "corpus.h"

#include <cctype>
#include <iterator>
#include <span>
#include <vector>

namespace quendle::bench {

namespace {

// xorshift64: the sequence is fixed by the seed alone, unlike the
// distributions of the standard library.
std::uint64_t state = 0x9E3779B97F4A7C15u;
// The seed must not be zero, since these shifts would keep a zero state at zero.
unsigned next_random(unsigned bound) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return static_cast<unsigned>(state % bound);
}

constexpr std::string_view WORDS[] = {
    "the",     "job",    "of",     "a",       "printer", "is",     "to",      "put",
    "text",    "on",     "paper",  "line",    "after",   "page",   "and",     "every",
    "filter",  "reads",  "writes", "report",  "status",  "column", "margin",  "font",
    "courier", "points", "inch",   "offset",  "width",   "length", "quendle", "stream",
    "buffer",  "byte",   "end",    "options", "value",   "counts", "number",  "setting"};

void ordinary(std::string& line) {
  line.clear();
  if (next_random(8) == 0) line += '\t';
  // The limit is drawn anew for each word: below 40 bytes the line always grows, from 59 on it
  // always stops.
  while (line.size() < 40 + next_random(20)) {
    unsigned pick = next_random(40);
    if (pick == 0) {
      line += "(see below)";
    } else if (pick == 1) {
      line += "C:\\DOS";
    } else if (pick == 2) {
      line += '\t';
    } else {
      line += WORDS[next_random(std::size(WORDS))];
    }
    line += pick % 9 == 0 ? ", " : " ";
  }
  line += "\r\n";
}

void hostile(std::string& piece) {
  static constexpr std::string_view SPECIAL[] = {"(",    ")",    "\\",   "\t",   "\r",
                                                 "\n",   "\r\n", "\f",   "\x01", "\x1b",
                                                 "\x7f", "\x80", "\xe9", "\xff"};
  unsigned pick = next_random(16);
  // Picks 0 to 13 index SPECIAL; 14 and 15 give a letter.
  if (pick < std::size(SPECIAL)) {
    piece = SPECIAL[pick];
  } else {
    piece = static_cast<char>('a' + next_random(26));
  }
}

// The texts below imitate what people print.  A place in the document (the
// clock of a log, the section of a manual) is kept beside the random state,
// since the document is made a piece at a time.

std::string_view any(std::span<const std::string_view> list) {
  return list[next_random(static_cast<unsigned>(list.size()))];
}

// `number` in `base`, with zeros in front to `width` digits.
std::string digits(unsigned number, unsigned width = 1, unsigned base = 10) {
  std::string text;
  do {
    text.insert(text.begin(), "0123456789abcdef"[number % base]);
    number /= base;
  } while (number > 0 || text.size() < width);
  return text;
}

// Appends to a string with <<, whose operands C++17 evaluates from left to
// right: the picks of one line fall in the same order under every compiler,
// as they would not among the arguments of a call.
class Text {
 public:
  explicit Text(std::string& out) : out_(out) {}
  Text& operator<<(std::string_view part) {
    out_ += part;
    return *this;
  }
  Text& operator<<(char c) {
    out_ += c;
    return *this;
  }
  Text& operator<<(unsigned number) { return *this << digits(number); }

 private:
  std::string& out_;
};

std::string two_digits(unsigned number) { return digits(number, 2); }

constexpr std::string_view PROSE[] = {
    "the",     "a",       "of",      "and",     "to",       "in",       "that",    "was",
    "it",      "for",     "with",    "as",      "on",       "by",       "we",      "they",
    "which",   "from",    "morning", "river",   "house",    "letter",   "garden",  "winter",
    "people",  "evening", "road",    "window",  "years",    "small",    "old",     "quiet",
    "long",    "said",    "walked",  "found",   "before",   "after",    "town",    "market",
    "council", "light",   "through", "never",   "always",   "question", "meeting", "week",
    "north",   "water",   "bridge",  "station", "children", "remember", "nothing", "every"};

constexpr std::string_view LEGAL[] = {
    "the",        "software",  "licence",  "licensor",   "copyright",      "holders",
    "any",        "person",    "copy",     "of",         "this",           "work",
    "and",        "or",        "to",       "in",         "shall",          "not",
    "be",         "liable",    "for",      "damages",    "warranty",       "without",
    "limitation", "including", "provided", "that",       "following",      "conditions",
    "are",        "met",       "notice",   "permission", "distribute",     "modify",
    "source",     "form",      "binary",   "use",        "redistribution", "subject",
    "terms",      "express",   "implied",  "fitness",    "particular",     "purpose"};

// A sentence of 6 to 21 words, a capital first, now and then a comma, and
// a space after its full stop.
std::string sentence(std::span<const std::string_view> words) {
  std::string text;
  for (unsigned count = 6 + next_random(16); count > 0; --count) {
    Text(text) << any(words) << (count == 1 ? "" : next_random(9) == 0 ? ", " : " ");
  }
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  text += next_random(20) == 0 ? "? " : ". ";
  return text;
}

// Lays words into lines of at most `width` columns after `indent`, as a
// formatter fills a paragraph.  A word shows `columns` columns, fewer than
// its bytes when it is overstruck; a justified line is spread to the width.
class Filler {
 public:
  Filler(std::string& out, std::string_view indent, std::size_t width, std::string_view end,
         bool justify)
      : out_(out), indent_(indent), width_(width), end_(end), justify_(justify) {}

  void word(std::string_view bytes, std::size_t columns) {
    if (!line_.empty() && used_ + 1 + columns > width_) flush(justify_);
    used_ += (line_.empty() ? 0 : 1) + columns;
    line_.emplace_back(bytes);
  }
  void words(std::string_view text) {
    for (std::size_t start = 0, space; start < text.size(); start = space + 1) {
      space = std::min(text.find(' ', start), text.size());
      if (space > start) word(text.substr(start, space - start), space - start);
    }
  }
  // The paragraph's last line is left ragged.
  void end() { flush(false); }

 private:
  void flush(bool justify) {
    if (line_.empty()) return;
    std::size_t gaps = line_.size() - 1;
    std::size_t extra = justify && gaps > 0 && used_ < width_ ? width_ - used_ : 0;
    out_ += indent_;
    for (std::size_t i = 0; i < line_.size(); ++i) {
      out_ += line_[i];
      if (i < gaps) out_.append(1 + extra / gaps + (i < extra % gaps ? 1 : 0), ' ');
    }
    out_ += end_;
    line_.clear();
    used_ = 0;
  }

  std::string& out_;
  std::string_view indent_;
  std::size_t width_;
  std::string_view end_;
  bool justify_;
  std::vector<std::string> line_;
  std::size_t used_ = 0;
};

// listing: C as three hands indent it: by tabs, by four spaces, and by
// four columns with a tab for every eight.
constexpr std::string_view C_NAMES[] = {"buf",  "len",  "line",  "count", "page",  "col", "width",
                                        "fp",   "name", "path",  "out",   "err",   "pos", "next",
                                        "node", "size", "flags", "tab",   "state", "opt", "total"};
// Each type ends where a name follows it: "char *name", "int name".
constexpr std::string_view C_TYPES[] = {"int ",  "size_t ", "char *", "const char *", "unsigned ",
                                        "long ", "bool ",   "FILE *", "struct page *"};
constexpr std::string_view C_HEADERS[] = {"stdio.h",  "stdlib.h",    "string.h",   "errno.h",
                                          "unistd.h", "sys/types.h", "sys/stat.h", "fcntl.h",
                                          "stdint.h", "ctype.h",     "stdbool.h",  "limits.h"};
constexpr std::string_view C_FORMATS[] = {"%s: cannot open %s\\n", "line %d: %s\\n",
                                          "\\t%-8s %5zu\\n",       "\\\"%s\\\": too long\\n",
                                          "%s\\\\%s\\r\\n",        "(%d, %d)\\n"};
unsigned listing_style = 0;

void indent(std::string& out, unsigned depth) {
  unsigned columns = depth * (listing_style == 0 ? 8 : 4);
  unsigned tabs = listing_style == 1 ? 0 : columns / 8;
  out.append(tabs, '\t').append(columns - tabs * 8, ' ');
}

void statements(std::string& out, unsigned depth, unsigned count) {
  Text text(out);
  for (; count > 0; --count) {
    unsigned pick = next_random(depth < 4 ? 10 : 5);
    if (pick == 0) {
      out += '\n';
      continue;
    }
    std::string_view a = any(C_NAMES), b = any(C_NAMES);
    indent(out, depth);
    switch (pick) {
      case 1:
        text << a << " = " << b << "_" << any(C_NAMES) << "(" << a << ", " << next_random(512)
             << ");\n";
        break;
      case 2:
        text << "fprintf(stderr, \"" << any(C_FORMATS) << "\", " << a << ", " << b << ");\n";
        break;
      case 3:
        text << a << " += " << 1 + next_random(8) << (next_random(3) == 0 ? ";\t/* " : ";  /* ")
             << any(PROSE) << " " << any(PROSE) << " */\n";
        break;
      case 4: text << "return " << a << ";\n"; break;
      case 5:
      case 6:
      case 7:
        if (pick == 5) text << "if (" << a << " == NULL) {\n";
        if (pick == 6) text << "while ((" << a << " = getc(fp)) != EOF) {\n";
        if (pick == 7) text << "for (i = 0; i < " << a << "; i++) {\n";
        statements(out, depth + 1, 1 + next_random(3));
        indent(out, depth);
        out += "}\n";
        break;
      default:
        if (pick == 8) text << "if (c == '\\t' || c == '\\n')\n";
        if (pick == 9) text << "if (c == '\\\\' && " << a << "[1] != '\\0')\n";
        statements(out, depth + 1, 1);
    }
  }
}

// A comment on a line of its own, or filled into a block when it is long.
void comment(std::string& out, std::string_view text) {
  if (text.size() < 70) {
    Text(out) << "/* " << text << "*/\n";
    return;
  }
  out += "/*\n";
  Filler filler(out, " * ", 72, "\n", false);
  filler.words(text);
  filler.end();
  out += " */\n";
}

void listing(std::string& piece) {
  piece.clear();
  Text text(piece);
  if (next_random(12) == 0) {
    listing_style = next_random(3);
    std::string head;
    Text(head) << any(C_NAMES) << ".c: " << sentence(PROSE) << sentence(PROSE);
    comment(piece, head);
    piece += '\n';
    for (unsigned count = 2 + next_random(6); count > 0; --count) {
      text << "#include <" << any(C_HEADERS) << ">\n";
    }
    text << "#include \"" << any(C_NAMES) << ".h\"\n\n#define BUF_MAX " << (64u << next_random(8))
         << "\n\n";
  }
  comment(piece, sentence(PROSE));
  text << "static " << any(C_TYPES) << any(C_NAMES) << "_" << any(C_NAMES) << "(" << any(C_TYPES)
       << any(C_NAMES) << ", int c)\n{\n";
  for (unsigned count = 1 + next_random(3); count > 0; --count) {
    indent(piece, 1);
    std::string_view type = any(C_TYPES);
    // Where tabs indent, a tab also parts a type from its name.
    if (listing_style == 0 && type.back() == ' ')
      text << type.substr(0, type.size() - 1) << '\t';
    else
      text << type;
    text << any(C_NAMES) << ";\n";
  }
  piece += '\n';
  statements(piece, 1, 3 + next_random(8));
  piece += "}\n\n";
}

// manpage: a manual page as nroff sets it for a terminal, bold as X BS X
// and underline as _ BS X, justified at 65 columns after an indent of 7.
constexpr std::string_view SECTIONS[] = {"NAME",        "SYNOPSIS",    "DESCRIPTION", "OPTIONS",
                                         "EXIT STATUS", "ENVIRONMENT", "FILES",       "SEE ALSO"};
unsigned manpage_section = 0;
std::string manpage_name;

std::string overstrike(std::string_view text, bool bold) {
  std::string struck;
  for (char c : text) Text(struck) << (bold ? c : '_') << '\b' << c;
  return struck;
}

void manual_paragraph(std::string& out, std::string_view indent, std::size_t width) {
  Filler filler(out, indent, width, "\n", true);
  for (unsigned count = 2 + next_random(4); count > 0; --count) {
    std::string text = sentence(PROSE);
    for (std::size_t start = 0, space; start + 1 < text.size(); start = space + 1) {
      space = text.find(' ', start);
      std::string_view word = std::string_view(text).substr(start, space - start);
      // A word set in bold or italic leaves its stop or comma in roman.
      std::size_t letters = word.find_last_not_of(".,?") + 1;
      unsigned pick = next_random(24);
      filler.word(pick > 1
                      ? std::string(word)
                      : overstrike(word.substr(0, letters), pick == 0).append(word.substr(letters)),
                  word.size());
    }
  }
  filler.end();
  out += '\n';
}

void manpage(std::string& piece) {
  piece.clear();
  Text text(piece);
  unsigned section = manpage_section++ % std::size(SECTIONS);
  if (section == 0) {
    manpage_name.clear();
    Text(manpage_name) << any(WORDS) << any(C_NAMES);
    std::string title = manpage_name + "(1)";
    for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string gap((72 - 23 - 2 * title.size()) / 2, ' ');
    text << title << gap << "General Commands Manual" << gap << title << "\n\n";
  }
  text << overstrike(SECTIONS[section], true) << "\n";
  if (section == 0) {
    text << "       " << manpage_name << " - " << any(PROSE) << " " << any(PROSE) << " text\n\n";
  } else if (section == 1) {
    text << "       " << overstrike(manpage_name, true) << " [" << overstrike("-sw", true) << "] ["
         << overstrike("file", false) << "...]\n\n";
  } else if (section == 3) {
    for (unsigned count = 3 + next_random(5); count > 0; --count) {
      char letter = static_cast<char>('a' + next_random(26));
      text << "       " << overstrike(std::string{'-', letter}, true);
      if (next_random(2) == 0) text << " " << overstrike(any(C_NAMES), false);
      piece += '\n';
      manual_paragraph(piece, "              ", 58);
    }
  } else {
    for (unsigned count = 1 + next_random(3); count > 0; --count) {
      manual_paragraph(piece, "       ", 65);
    }
  }
  if (section + 1 == std::size(SECTIONS)) {
    text << "Version 1.4                     2024-03-01                     " << manpage_name
         << "(1)\n";
  }
}

// log: a service's log as a terminal shows it, the level coloured, and
// now and then a long line that carries a trace.
std::uint64_t log_clock = 0;  // milliseconds since the first line

void service_log(std::string& line) {
  static constexpr std::string_view LEVELS[] = {"\x1b[36mDEBUG\x1b[0m", "\x1b[32mINFO\x1b[0m ",
                                                "\x1b[1;33mWARN\x1b[0m ", "\x1b[1;31mERROR\x1b[0m"};
  static constexpr std::string_view EVENTS[] = {
      "request done",          "job queued", "job printed", "cache miss",
      "spool file written",    "retrying",   "slow reply",  "connection reset by peer",
      "configuration reloaded"};
  line.clear();
  Text text(line);
  log_clock += next_random(1500);
  auto seconds = static_cast<unsigned>(log_clock / 1000), days = seconds / 86400;
  text << "2024-" << two_digits(1 + days / 28 % 12) << "-" << two_digits(1 + days % 28) << " "
       << two_digits(seconds / 3600 % 24) << ":" << two_digits(seconds / 60 % 60) << ":"
       << two_digits(seconds % 60) << "." << digits(static_cast<unsigned>(log_clock % 1000), 3)
       << " ";
  unsigned level = next_random(20);
  level = level < 3 ? 0 : level < 17 ? 1 : level < 19 ? 2 : 3;
  text << LEVELS[level] << " spoold[" << 1000 + next_random(30000) << "]: " << any(EVENTS)
       << " method=" << (next_random(4) == 0 ? "POST" : "GET") << " path=/spool/" << any(C_NAMES)
       << "/job-" << next_random(100000) << ".ps status="
       << (level < 2    ? "200"
           : level == 2 ? "429"
                        : "500")
       << " bytes=" << next_random(1 << 20) << " took=" << next_random(900) << "."
       << next_random(10) << "ms user=" << any(C_NAMES) << " peer=10.0." << next_random(256) << "."
       << next_random(256);
  if (level == 3 && next_random(2) == 0) {
    text << " trace=\"";
    for (unsigned count = 10 + next_random(20); count > 0; --count) {
      text << any(C_NAMES) << "_" << any(C_NAMES) << "+0x" << digits(next_random(4096), 1, 16)
           << " (" << any(C_NAMES) << ".c:" << 1 + next_random(2000) << ")"
           << (count > 1 ? " < " : "\"");
    }
  }
  line += '\n';
}

// licence: numbered sections of prose filled to 76 columns with CR LF
// ends, a form feed before every fourth.
constexpr std::string_view HEADINGS[] = {"Definitions",
                                         "Grant of Copyright Licence",
                                         "Redistribution",
                                         "Disclaimer of Warranty",
                                         "Limitation of Liability",
                                         "Termination",
                                         "Trademarks",
                                         "General"};
unsigned licence_section = 0;

void licence(std::string& piece) {
  piece.clear();
  if (++licence_section % 4 == 0) piece += "\f\r\n";
  Text(piece) << licence_section << ". " << HEADINGS[licence_section % std::size(HEADINGS)]
              << ".\r\n\r\n";
  for (unsigned count = 1 + next_random(4); count > 0; --count) {
    Filler filler(piece, "", 76, "\r\n", false);
    for (unsigned sentences = 2 + next_random(4); sentences > 0; --sentences) {
      filler.words(sentence(LEGAL));
      if (next_random(6) == 0) filler.words("The \"Work\" is provided \"AS IS\".");
    }
    filler.end();
    piece += "\r\n";
  }
}

// csv: an export of orders, each customer's name quoted for its comma and
// a note quoted with its own quotes doubled.
constexpr std::string_view SURNAMES[] = {"Smith",    "Okafor", "Garcia", "Nguyen", "Jansen",
                                         "Kowalski", "Rossi",  "Brown",  "Haddad", "Lindqvist"};
constexpr std::string_view GIVEN[] = {"Alice",  "Tomasz", "Mei",  "Olu",  "Ines",
                                      "Pieter", "Sara",   "Omar", "Lena", "Jack"};
constexpr std::string_view NOTES[] = {"", "", "\"call first, then deliver\"",
                                      "\"marked \"\"urgent\"\", paid\"", "gift"};
unsigned csv_row = 0;

void csv(std::string& row) {
  row.clear();
  Text text(row);
  if (csv_row++ % 1000 == 0) text << "id,date,customer,item,quantity,unit_price,total,note\n";
  unsigned quantity = 1 + next_random(40), cents = 50 + next_random(20000);
  text << 100000 + csv_row << ",2023-" << two_digits(1 + next_random(12)) << "-"
       << two_digits(1 + next_random(28)) << ",\"" << any(SURNAMES) << ", " << any(GIVEN) << "\","
       << any(WORDS) << (next_random(3) == 0 ? " (blue)," : ",") << quantity << "," << cents / 100
       << "." << two_digits(cents % 100) << "," << quantity * cents / 100 << "."
       << two_digits(quantity * cents % 100) << "," << any(NOTES) << "\n";
}

// tsv: a table whose fields are of every width, so that a tab moves the
// column by one to eight places; now and then a field is empty.
void tsv(std::string& row) {
  row.clear();
  Text text(row);
  for (unsigned column = 0; column < 7; ++column) {
    if (column > 0) row += '\t';
    if (next_random(15) == 0) continue;
    if (column == 0 || column == 3) {
      text << next_random(1u << (4 * (1 + next_random(6))));
    } else if (column == 5) {
      text << "2024-" << two_digits(1 + next_random(12)) << "-" << two_digits(1 + next_random(28));
    } else {
      for (unsigned count = 1 + next_random(3); count > 0; --count) {
        text << (column == 2 ? any(C_NAMES) : any(WORDS))
             << (count == 1    ? ""
                 : column == 2 ? "/"
                               : " ");
      }
    }
  }
  row += '\n';
}

// prose: a paragraph on one line of 300 to 1500 bytes, as a word processor
// saves its text, then a blank line.
void prose(std::string& paragraph) {
  paragraph.clear();
  for (std::size_t length = 300 + next_random(1000); paragraph.size() < length;) {
    paragraph += sentence(PROSE);
  }
  paragraph.back() = '\n';
  paragraph += '\n';
}

}  // namespace

PieceMaker piece_maker(std::string_view kind) {
  if (kind == "ordinary") return ordinary;
  if (kind == "hostile") return hostile;
  if (kind == "unbroken") return [](std::string& piece) { piece = "unbroken text "; };
  if (kind == "tabs") return [](std::string& piece) { piece = "\t\t\t\t\t\t\t\t"; };
  if (kind == "listing") return listing;
  if (kind == "manpage") return manpage;
  if (kind == "log") return service_log;
  if (kind == "licence") return licence;
  if (kind == "csv") return csv;
  if (kind == "tsv") return tsv;
  if (kind == "prose") return prose;
  return nullptr;
}

}  // namespace quendle::bench
