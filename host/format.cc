// SPDX-License-Identifier: BSD-3-Clause
// format.cc - bounded printf-style formatting (see format.h).
//
// One pass over the format: literal runs are copied as they are, each
// conversion is parsed and its argument fetched with va_arg, and the text
// is written through an Out that counts every character but stores only
// the first size - 1. A conversion this file does not format sends the
// whole message to std::vsnprintf with the arguments from the first:
// vformat formats from a copy of them (C11 7.16.1.2), a variadic caller
// starts them afresh with a second va_start, which costs nothing.
#include "host/format.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace quorv::host {
namespace {

// Widths and precisions above this go to the C library, which also
// decides what an overflowing field means.
constexpr unsigned kMaxField = 4095;

// The output: n counts the characters of the whole text, only the first
// room of them are stored.
struct Out {
  char* buf;
  size_t room;
  size_t n;

  void put(const char* s, size_t len) {
    if (n < room) std::memcpy(buf + n, s, room - n < len ? room - n : len);
    n += len;
  }
  void put(char c) {
    if (n < room) buf[n] = c;
    ++n;
  }
  void fill(char c, size_t len) {
    if (n < room) std::memset(buf + n, c, room - n < len ? room - n : len);
    n += len;
  }
};

struct FieldFlags {
  bool left = false;   // '-'
  bool plus = false;   // '+'
  bool space = false;  // ' '
  bool zero = false;   // '0'
  bool alt = false;    // '#'
  unsigned width = 0;
  int prec = -1;  // -1: none
};

// Pads len characters of text to the field width, on the side the '-'
// flag chooses.
void put_field(Out& o, const FieldFlags& s, const char* text, size_t len) {
  const size_t pad = s.width > len ? s.width - len : 0;
  if (!s.left) o.fill(' ', pad);
  o.put(text, len);
  if (s.left) o.fill(' ', pad);
}

// An integer conversion (C11 7.21.6.1): the sign or "0x" prefix, the
// zeros the precision asks for, the digits (none for a zero value with
// precision 0), and the padding to the width: zeros after the prefix under
// '0' without a precision and without '-', spaces otherwise.
void put_integer(Out& o, const FieldFlags& s, uintmax_t mag, char sign, unsigned base, bool upper) {
  char digits[3 * sizeof(uintmax_t)];
  char* const end = digits + sizeof digits;
  char* p = end;
  if (base == 10) {
    while (mag != 0) {
      *--p = static_cast<char>('0' + mag % 10);
      mag /= 10;
    }
  } else {
    const bool prefix = s.alt && mag != 0;
    const char* const hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    while (mag != 0) {
      *--p = hex[mag & 15];
      mag >>= 4;
    }
    sign = prefix ? (upper ? 'X' : 'x') : '\0';
  }
  if (p == end && s.prec != 0) *--p = '0';
  const size_t ndigits = static_cast<size_t>(end - p);
  if (sign == '\0' && s.width == 0 && s.prec < 0) {  // the plain %d %u %x of most messages
    o.put(p, ndigits);
    return;
  }
  const size_t zeros = s.prec > 0 && static_cast<size_t>(s.prec) > ndigits
                           ? static_cast<size_t>(s.prec) - ndigits
                           : 0;
  // Hexadecimal "prefix" is "0x" / "0X": its 'x' is held in sign.
  const size_t nprefix = sign == '\0' ? 0 : (base == 16 ? 2 : 1);
  const size_t body = nprefix + zeros + ndigits;
  const size_t pad = s.width > body ? s.width - body : 0;
  const bool zero_pad = s.zero && !s.left && s.prec < 0;
  if (!s.left && !zero_pad) o.fill(' ', pad);
  if (nprefix == 2) o.put('0');
  if (nprefix != 0) o.put(sign);
  o.fill('0', zeros + (zero_pad ? pad : 0));
  o.put(p, ndigits);
  if (s.left) o.fill(' ', pad);
}

enum class Len { none, hh, h, l, ll, z, j, t };

intmax_t signed_arg(Len len, va_list* ap) {
  switch (len) {
    case Len::hh:
      return static_cast<signed char>(va_arg(*ap, int));
    case Len::h:
      return static_cast<short>(va_arg(*ap, int));
    case Len::l:
      return va_arg(*ap, long);
    case Len::ll:
      return va_arg(*ap, long long);
    case Len::z:
      return va_arg(*ap, std::make_signed_t<size_t>);
    case Len::j:
      return va_arg(*ap, intmax_t);
    case Len::t:
      return va_arg(*ap, ptrdiff_t);
    case Len::none:
      break;
  }
  return va_arg(*ap, int);
}

uintmax_t unsigned_arg(Len len, va_list* ap) {
  switch (len) {
    case Len::hh:
      return static_cast<unsigned char>(va_arg(*ap, unsigned));
    case Len::h:
      return static_cast<unsigned short>(va_arg(*ap, unsigned));
    case Len::l:
      return va_arg(*ap, unsigned long);
    case Len::ll:
      return va_arg(*ap, unsigned long long);
    case Len::z:
      return va_arg(*ap, size_t);
    case Len::j:
      return va_arg(*ap, uintmax_t);
    case Len::t:
      return va_arg(*ap, std::make_unsigned_t<ptrdiff_t>);
    case Len::none:
      break;
  }
  return va_arg(*ap, unsigned);
}

const char* find_percent(const char* f) {
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return strchrnul(f, '%');
#else
  return f + std::strcspn(f, "%");
#endif
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of decimal digits at f; false if its value exceeds kMaxField.
bool read_number(const char*& f, unsigned& value) {
  value = 0;
  while (is_digit(*f)) {
    value = value * 10 + static_cast<unsigned>(*f - '0');
    if (value > kMaxField) return false;
    ++f;
  }
  return true;
}

// The flags, the width and the precision of a conversion, at f; false for
// what is left to the C library.
[[gnu::noinline]] bool parse_field(const char*& f, FieldFlags& s, va_list* ap) {
  for (;; ++f) {
    if (*f == '-')
      s.left = true;
    else if (*f == '+')
      s.plus = true;
    else if (*f == ' ')
      s.space = true;
    else if (*f == '0')
      s.zero = true;
    else if (*f == '#')
      s.alt = true;
    else
      break;
  }
  if (*f == '*') {
    ++f;
    if (is_digit(*f)) return false;  // "*m$": positional
    const long long w = va_arg(*ap, int);
    if (w < 0) s.left = true;
    const long long mag = w < 0 ? -w : w;
    if (mag > kMaxField) return false;
    s.width = static_cast<unsigned>(mag);
  } else {
    if (!read_number(f, s.width)) return false;
    if (*f == '$') return false;  // "n$": positional
  }
  if (*f == '.') {
    ++f;
    if (*f == '*') {
      ++f;
      if (is_digit(*f)) return false;
      const int p = va_arg(*ap, int);
      if (p > static_cast<int>(kMaxField)) return false;
      s.prec = p < 0 ? -1 : p;  // a negative precision is taken as omitted
    } else {
      unsigned p = 0;
      if (!read_number(f, p)) return false;
      s.prec = static_cast<int>(p);
    }
  }
  return true;
}

// Formats fmt with ap into o; false at the first conversion it leaves to
// the C library (o's text is then incomplete and is discarded).
bool format_into(Out& o, const char* f, va_list* ap) {
  for (;;) {
    // The literal run up to the next '%' or the terminator, found by the
    // C library's vectorised scan, which reads nothing past the terminator.
    const char* const next = find_percent(f);
    o.put(f, static_cast<size_t>(next - f));
    f = next;
    if (*f == '\0') return true;
    ++f;  // past '%'
    if (*f == '%') {
      o.put('%');
      ++f;
      continue;
    }
    FieldFlags s;
    // Flags, digits, '*' and '.' all sort below 'A'; length modifiers and
    // conversions do not.
    if (static_cast<unsigned char>(*f) < 'A' && !parse_field(f, s, ap)) return false;
    Len len = Len::none;
    if (*f == 'h' || *f == 'l') {
      const bool twice = f[1] == *f;  // f[1] exists: *f is not the terminator
      len = *f == 'h' ? (twice ? Len::hh : Len::h) : (twice ? Len::ll : Len::l);
      f += twice ? 2 : 1;
    } else if (*f == 'z' || *f == 'j' || *f == 't') {
      len = *f == 'z' ? Len::z : *f == 'j' ? Len::j : Len::t;
      ++f;
    }
    const char conv = *f;
    switch (conv) {
      case 'd':
      case 'i': {
        const intmax_t v = signed_arg(len, ap);
        const uintmax_t mag =
            v < 0 ? uintmax_t{0} - static_cast<uintmax_t>(v) : static_cast<uintmax_t>(v);
        const char sign = v < 0 ? '-' : s.plus ? '+' : s.space ? ' ' : '\0';
        put_integer(o, s, mag, sign, 10, false);
        break;
      }
      case 'u':
        // '+' and ' ' have no effect on an unsigned conversion.
        put_integer(o, s, unsigned_arg(len, ap), '\0', 10, false);
        break;
      case 'x':
      case 'X':
        put_integer(o, s, unsigned_arg(len, ap), '\0', 16, conv == 'X');
        break;
      case 's': {
        if (len != Len::none || s.plus || s.space || s.zero || s.alt) return false;
        const char* str = va_arg(*ap, const char*);
        if (str == nullptr) return false;
        const size_t n = s.prec >= 0 ? strnlen(str, static_cast<size_t>(s.prec)) : std::strlen(str);
        put_field(o, s, str, n);
        break;
      }
      case 'c': {
        if (len != Len::none || s.plus || s.space || s.zero || s.alt || s.prec >= 0) return false;
        const char c = static_cast<char>(static_cast<unsigned char>(va_arg(*ap, int)));
        put_field(o, s, &c, 1);
        break;
      }
      case 'p': {
        if (len != Len::none || s.plus || s.space || s.zero || s.alt || s.prec >= 0) return false;
        const void* ptr = va_arg(*ap, void*);
        if (ptr == nullptr) return false;
        FieldFlags hex;
        hex.left = s.left;
        hex.width = s.width;
        hex.alt = true;
        put_integer(o, hex, reinterpret_cast<uintptr_t>(ptr), '\0', 16, false);
        break;
      }
      default:
        return false;  // including the terminator right after a '%'
    }
    ++f;
  }
}

}  // namespace

bool vformat_direct(char* buf, size_t size, const char* fmt, va_list* ap, int& result) {
  if (fmt == nullptr || size > INT_MAX) return false;
  Out o{buf, size != 0 ? size - 1 : 0, 0};
  if (!format_into(o, fmt, ap) || o.n > INT_MAX) return false;
  if (size != 0) buf[o.n < o.room ? o.n : o.room] = '\0';
  result = static_cast<int>(o.n);
  return true;
}

int vformat(char* buf, size_t size, const char* fmt, va_list ap) {
  // The formatting consumes a copy; ap itself stays untouched for the C
  // library when a conversion is left to it.
  va_list args;
  va_copy(args, ap);
  int n = 0;
  const bool done = vformat_direct(buf, size, fmt, &args, n);
  va_end(args);
  return done ? n : std::vsnprintf(buf, size, fmt, ap);
}

int format(char* buf, size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = 0;
  const bool done = vformat_direct(buf, size, fmt, &ap, n);
  va_end(ap);
  if (!done) {
    va_start(ap, fmt);
    n = std::vsnprintf(buf, size, fmt, ap);
    va_end(ap);
  }
  return n;
}

}  // namespace quorv::host
