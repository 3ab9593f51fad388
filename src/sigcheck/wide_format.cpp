/*
 * Formats UTF-16 text in one walk over the format: ordinary characters are copied, and a percent
 * sign starts a specification that is parsed into fresh options. The conversion letter then
 * selects integer, character or string handling, which share one padding step that appends to the
 * output. A single argument list is passed by reference through these steps, so values must be
 * fetched in the order the format names them, star widths and precisions first.
 */
#include "sigcheck/wide_format.h"

#include <cstdint>
#include <new>

namespace {

struct Conversion {
  bool leftAlign = false;
  bool zeroPad = false;
  bool plusSign = false;
  bool spaceSign = false;
  bool alternate = false;
  int width = 0;
  // Negative means no precision; 0 is a real one that prints the integer zero as no digits and
  // cuts text to nothing.
  int precision = -1;
  int lengthBits = 32;  // h 16, default and l 32, ll and I64 64
};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string Digits(std::uint64_t value, unsigned base, bool upper) {
  const char16_t* digits = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
  std::u16string out;
  // Runs at least once, so 0 gives "0". Digits come lowest first and go in at the front: 26 in
  // base 16 gives "a", then "1a".
  do {
    out.insert(out.begin(), digits[value % base]);
    value /= base;
  } while (value != 0);
  return out;
}

// With width 6, prefix "-" and body "42" the fill is 3: "-42   " left-aligned, "-00042"
// zero-padded, "   -42" otherwise. Left alignment beats zero padding, and a given precision turns
// zeros into spaces.
void Pad(std::u16string& out, const std::u16string& body, const Conversion& spec, bool numeric,
         std::u16string_view prefix) {
  const std::size_t length = body.size() + prefix.size();
  const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  const std::size_t fill = width > length ? width - length : 0;
  if (spec.leftAlign) {
    out += prefix;
    out += body;
    out.append(fill, u' ');
  } else if (spec.zeroPad && numeric && spec.precision < 0) {
    out += prefix;
    out.append(fill, u'0');
    out += body;
  } else {
    out.append(fill, u' ');
    out += prefix;
    out += body;
  }
}

void FormatInteger(std::u16string& out, char16_t kind, const Conversion& spec, std::va_list& args) {
  const bool isSigned = kind == u'd' || kind == u'i';
  std::uint64_t magnitude = 0;
  bool negative = false;
  if (isSigned) {
    std::int64_t value = spec.lengthBits == 64 ? va_arg(args, long long) : va_arg(args, int);
    // Short arguments arrive promoted to int, so they are cut back here: 65535 under %hd prints
    // -1.
    if (spec.lengthBits == 16) value = static_cast<std::int16_t>(value);
    negative = value < 0;
    // Negating as unsigned also works for the lowest 64-bit value, whose magnitude no signed
    // 64-bit integer holds.
    magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  } else {
    magnitude = spec.lengthBits == 64 ? va_arg(args, unsigned long long) : va_arg(args, unsigned);
    if (spec.lengthBits == 16) magnitude = static_cast<std::uint16_t>(magnitude);
  }
  const unsigned base = (kind == u'x' || kind == u'X') ? 16 : kind == u'o' ? 8 : 10;
  std::u16string body = (spec.precision == 0 && magnitude == 0)
                            ? std::u16string()
                            : Digits(magnitude, base, kind == u'X');
  // Precision is the least number of digits: 42 under %.5d becomes 00042.
  if (spec.precision > 0 && body.size() < static_cast<std::size_t>(spec.precision)) {
    body.insert(body.begin(), static_cast<std::size_t>(spec.precision) - body.size(), u'0');
  }
  std::u16string prefix;
  if (negative) {
    prefix = u"-";
  } else if (isSigned && spec.plusSign) {
    prefix = u"+";
  } else if (isSigned && spec.spaceSign) {
    prefix = u" ";
  }
  if (spec.alternate && magnitude != 0 && base == 16) prefix += kind == u'X' ? u"0X" : u"0x";
  // Must follow the precision step, whose zeros already count as the octal mark: 8 gives 010, but
  // under %#.3o it stays 010.
  if (spec.alternate && base == 8 && (body.empty() || body[0] != u'0')) body.insert(body.begin(), u'0');
  Pad(out, body, spec, true, prefix);
}

void FormatText(std::u16string& out, const Conversion& spec, std::va_list& args) {
  const char16_t* text = va_arg(args, const char16_t*);
  if (text == nullptr) text = u"(null)";
  std::u16string body;
  for (std::size_t i = 0; text[i] != u'\0'; ++i) {
    // Precision counts char16_t units, so a surrogate pair uses two.
    if (spec.precision >= 0 && i >= static_cast<std::size_t>(spec.precision)) break;
    body += text[i];
  }
  Pad(out, body, spec, false, {});
}

// Reads flags, width, precision and length after '%'; returns the position of the conversion.
const char16_t* ReadConversion(const char16_t* p, Conversion& spec, std::va_list& args) {
  // Flags may come in any order and repeat. A zero here is a flag, so %08d reads zero padding,
  // then width 8.
  for (;; ++p) {
    if (*p == u'-') spec.leftAlign = true;
    else if (*p == u'0') spec.zeroPad = true;
    else if (*p == u'+') spec.plusSign = true;
    else if (*p == u' ') spec.spaceSign = true;
    else if (*p == u'#') spec.alternate = true;
    else break;
  }
  if (*p == u'*') {
    spec.width = va_arg(args, int);
    // A star width of -8 means left-aligned in 8.
    if (spec.width < 0) {
      spec.leftAlign = true;
      spec.width = -spec.width;
    }
    ++p;
  } else {
    while (IsDigit(*p)) spec.width = spec.width * 10 + (*p++ - u'0');
  }
  if (*p == u'.') {
    ++p;
    // A dot without digits means precision 0.
    spec.precision = 0;
    if (*p == u'*') {
      spec.precision = va_arg(args, int);
      ++p;
    } else {
      while (IsDigit(*p)) spec.precision = spec.precision * 10 + (*p++ - u'0');
    }
  }
  if (p[0] == u'h') {
    spec.lengthBits = 16;
    ++p;
  } else if (p[0] == u'l' && p[1] == u'l') {
    spec.lengthBits = 64;
    p += 2;
  } else if (p[0] == u'l') {
    // A single l keeps 32 bits, so %ld fetches an int.
    ++p;
  } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
    spec.lengthBits = 64;
    p += 3;
  }
  return p;
}

void FormatInto(std::u16string& out, const char16_t* format, std::va_list& args) {
  for (const char16_t* p = format; *p != u'\0'; ++p) {
    if (*p != u'%') {
      out += *p;
      continue;
    }
    const char16_t* start = p;
    Conversion spec;
    p = ReadConversion(p + 1, spec, args);
    switch (*p) {
      case u'%': out += u'%'; break;
      case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
        FormatInteger(out, *p, spec, args);
        break;
      case u'c': {
        const std::u16string body(1, static_cast<char16_t>(va_arg(args, int)));
        Pad(out, body, spec, false, {});
        break;
      }
      case u's': FormatText(out, spec, args); break;
      case u'\0':
        // The format ended inside a specification. Returning here matters, as the loop's increment
        // would step past the terminator.
        out.append(start, p);
        return;
      default:
        out.append(start, p + 1);
        break;
    }
  }
}

}  // namespace

std::u16string FormatWideV(const char16_t* format, std::va_list arguments) {
  std::u16string out;
  if (format == nullptr) return out;
  std::va_list args;
  // Formatting advances this copy, not the caller's list. Where va_list is an array type, the
  // parameter is a pointer and could not bind to the references used above.
  va_copy(args, arguments);
  try {
    FormatInto(out, format, args);
  } catch (const std::bad_alloc&) {
  }
  va_end(args);
  return out;
}

std::u16string FormatWide(const char16_t* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::u16string out = FormatWideV(format, args);
  va_end(args);
  return out;
}
