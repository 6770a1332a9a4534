// SPDX-License-Identifier: BSD-3-Clause
// log_gate.h - the library's own calls of zel_wpa_printf: the level test
// where they are written, and the messages of levels 3 and 4 formatted by
// code made for their format when it is compiled.
//
// Level test. Most calls are level-2 traces that the initial threshold (3)
// drops: well over a hundred in one association. Tested here, a dropped
// message costs one load and one comparison instead of entering a variadic
// function, whose entry saves every argument register before its own level
// test could run. The arguments of a dropped message are then not
// evaluated at all, so they must have no side effects (none of the
// library's have: sizes, fields, literals).
//
// Formatting. The messages of levels 3 and 4, which the initial threshold
// shows in every association (progress, ignored frames, a refused key),
// are formatted without parsing their format at run time: the format
// (which must be a string literal, and the level a constant) is cut at
// compile time into its literal runs and conversions, and each message
// gets straight-line code that copies the runs and formats the arguments.
// That is %d %i %u %x %X with the flag '0', a width below 64 and the
// length modifiers hh h l ll z; %s without flags; and %%. A format with
// anything else, a null string argument, the level-2 traces and the
// level-5 errors (rare, and many: compiled code for each would only make
// the library bigger) go through zel_wpa_printf as before. The text is the
// same as zel_wpa_printf's (std::vsnprintf's, cut to 255 characters) in
// zel_wpa_printf's buffer, and the host receives it the same way: as the
// single argument of the format "%s", after the same context, slot and
// level tests. The format and its arguments are still checked by the
// compiler's printf checks.
//
// The macro names the function itself; a macro is not expanded inside its
// own expansion, so the calls it makes are the exported function's. Include
// this header after host/quorv.h (it includes it), never in a file that
// defines zel_wpa_printf without parenthesising its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/hidden.h"
#include "host/quorv.h"

namespace quorv::host {

// callbacks - the callback table of the current context (host/context.cc).
QUORV_HIDDEN wapi_cb* callbacks();

namespace logline {

// g_text - zel_wpa_printf's buffer: the text of the current message,
// overwritten by the next one (host/log.cc).
QUORV_HIDDEN extern char g_text[256];
// The characters of a message kept; the rest is cut off.
inline constexpr size_t kRoom = sizeof g_text - 1;

// Format - a format string as a template argument.
template <size_t N>
struct Format {
  char text[N];
  consteval Format(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

enum class Conv : uint8_t { text, str, dec, udec, hex, upper_hex };
// The length modifier of an integer conversion.
enum class Size : uint8_t { none, hh, h, l, ll, z };

// Piece - a literal run (text[begin, begin + len)) or one conversion.
struct Piece {
  Conv conv = Conv::text;
  Size size = Size::none;
  bool zero = false;
  uint8_t width = 0;
  uint16_t begin = 0;
  uint16_t len = 0;
};

template <size_t N>
struct Plan {
  bool ok = true;       // every conversion is one of those formatted here
  size_t pieces = 0;
  size_t convs = 0;
  Piece piece[N] = {};  // a format of N - 1 characters has at most N - 1 pieces
  size_t arg[N] = {};   // the argument of each conversion piece
};

template <size_t N>
consteval Plan<N> plan_of(const char (&f)[N]) {
  Plan<N> p;
  size_t i = 0;
  while (f[i] != '\0') {
    Piece pc;
    if (f[i] != '%') {
      pc.begin = static_cast<uint16_t>(i);
      while (f[i] != '\0' && f[i] != '%') ++i;
      pc.len = static_cast<uint16_t>(i - pc.begin);
      p.piece[p.pieces++] = pc;
      continue;
    }
    ++i;
    if (f[i] == '%') {  // "%%": the second '%' as text
      pc.begin = static_cast<uint16_t>(i);
      pc.len = 1;
      p.piece[p.pieces++] = pc;
      ++i;
      continue;
    }
    while (f[i] == '0') {
      pc.zero = true;
      ++i;
    }
    unsigned width = 0;
    while (f[i] >= '0' && f[i] <= '9' && width < 64) {
      width = width * 10 + static_cast<unsigned>(f[i] - '0');
      ++i;
    }
    if (width >= 64 || f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#' || f[i] == '.' ||
        f[i] == '*' || f[i] == '$') {
      p.ok = false;
      return p;
    }
    pc.width = static_cast<uint8_t>(width);
    if (f[i] == 'h' || f[i] == 'l') {
      const bool twice = f[i + 1] == f[i];
      pc.size = f[i] == 'h' ? (twice ? Size::hh : Size::h) : (twice ? Size::ll : Size::l);
      i += twice ? 2 : 1;
    } else if (f[i] == 'z') {
      pc.size = Size::z;
      ++i;
    }
    switch (f[i]) {
      case 'd':
      case 'i':
        pc.conv = Conv::dec;
        break;
      case 'u':
        pc.conv = Conv::udec;
        break;
      case 'x':
        pc.conv = Conv::hex;
        break;
      case 'X':
        pc.conv = Conv::upper_hex;
        break;
      case 's':
        pc.conv = Conv::str;
        if (pc.zero || pc.width != 0 || pc.size != Size::none) p.ok = false;
        break;
      default:
        p.ok = false;
    }
    if (!p.ok) return p;
    ++i;
    p.arg[p.pieces] = p.convs++;
    p.piece[p.pieces++] = pc;
  }
  return p;
}

template <Format F>
inline constexpr Plan<sizeof F.text> kPlan = plan_of(F.text);

// The output: n characters of g_text written, never more than kRoom.
struct Out {
  char* p;
  size_t n;
};

// Out of line, shared by every message: a string argument, and the digits
// of an integer (its magnitude, its sign) padded to the width.
QUORV_HIDDEN void put_str(Out& o, const char* s);
QUORV_HIDDEN void put_dec(Out& o, unsigned long long mag, bool negative, unsigned width, bool zero);
QUORV_HIDDEN void put_hex(Out& o, unsigned long long v, bool upper, unsigned width, bool zero);

// A literal run of L characters (L known when compiled).
template <size_t L>
[[gnu::always_inline]] inline void put_text(Out& o, const char* s) {
  if (o.n > kRoom) __builtin_unreachable();
  if (o.n + L <= kRoom) {
    std::memcpy(o.p + o.n, s, L);
    o.n += L;
  } else {
    std::memcpy(o.p + o.n, s, kRoom - o.n);
    o.n = kRoom;
  }
}

// IntOf - the type of a conversion's value for its length modifier.
template <bool Signed, typename S, typename U>
using SignedOr = std::conditional_t<Signed, S, U>;
template <bool Signed, Size S>
struct IntOfSize {
  using type = SignedOr<Signed, int, unsigned>;
};
template <bool Signed>
struct IntOfSize<Signed, Size::hh> {
  using type = SignedOr<Signed, signed char, unsigned char>;
};
template <bool Signed>
struct IntOfSize<Signed, Size::h> {
  using type = SignedOr<Signed, short, unsigned short>;
};
template <bool Signed>
struct IntOfSize<Signed, Size::l> {
  using type = SignedOr<Signed, long, unsigned long>;
};
template <bool Signed>
struct IntOfSize<Signed, Size::ll> {
  using type = SignedOr<Signed, long long, unsigned long long>;
};
template <bool Signed>
struct IntOfSize<Signed, Size::z> {
  using type = SignedOr<Signed, std::make_signed_t<size_t>, size_t>;
};
template <bool Signed, Size S>
using IntOf = typename IntOfSize<Signed, S>::type;

// The value of an integer argument as printf reads it for the length
// modifier: the promoted argument (of the size the modifier's type is
// passed with: int for hh and h) converted to the modifier's type.
template <bool Signed, Size S, typename A>
constexpr IntOf<Signed, S> read_int(A a) {
  static_assert(std::is_integral_v<A> || std::is_enum_v<A>, "an integer conversion, an integer");
  using P = decltype(+a);  // the default argument promotion
  static_assert(std::is_integral_v<P>);
  static_assert(sizeof(P) == sizeof(decltype(+IntOf<Signed, S>{})), "the argument's size");
  return static_cast<IntOf<Signed, S>>(a);
}

template <Format F, size_t K, typename... A>
[[gnu::always_inline]] inline void put_piece(Out& o, const A&... a) {
  constexpr Piece pc = kPlan<F>.piece[K];
  if constexpr (pc.conv == Conv::text) {
    put_text<pc.len>(o, F.text + pc.begin);
  } else {
    const auto& v = std::get<kPlan<F>.arg[K]>(std::forward_as_tuple(a...));
    if constexpr (pc.conv == Conv::str) {
      put_str(o, v);
    } else if constexpr (pc.conv == Conv::dec) {
      const long long x = read_int<true, pc.size>(v);
      const unsigned long long mag =
          x < 0 ? 0ull - static_cast<unsigned long long>(x) : static_cast<unsigned long long>(x);
      put_dec(o, mag, x < 0, pc.width, pc.zero);
    } else if constexpr (pc.conv == Conv::udec) {
      put_dec(o, read_int<false, pc.size>(v), false, pc.width, pc.zero);
    } else {
      put_hex(o, read_int<false, pc.size>(v), pc.conv == Conv::upper_hex, pc.width, pc.zero);
    }
  }
}

template <typename A>
constexpr bool null_string(const A& a) {
  if constexpr (std::is_pointer_v<A>) return a == nullptr;
  else return false;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

// runtime_print - the exported zel_wpa_printf. Its format was checked at
// the call site; called through this pointer the compiler does not check
// it once more in the branch that passes a null string on purpose.
using RuntimePrint = void (*)(int, const char*, ...);
QUORV_HIDDEN extern const RuntimePrint runtime_print;

template <Format F, size_t... K, typename... A>
inline void put_all(Out& o, std::index_sequence<K...>, const A&... a) {
  (put_piece<F, K>(o, a...), ...);
}

// print - zel_wpa_printf(Level, F, a...), after the caller's level test.
template <int Level, Format F, typename... A>
inline void print(const A&... a) {
  constexpr const Plan<sizeof F.text>& plan = kPlan<F>;
  if constexpr (Level < 3 || Level > 4 || !plan.ok || plan.convs != sizeof...(A)) {
    runtime_print(Level, F.text, a...);
  } else {
    wapi_cb* cb = callbacks();
    if (cb == nullptr || cb->log == nullptr) return;
    if ((null_string(a) || ...)) {
      runtime_print(Level, F.text, a...);  // the C library's text for it
      return;
    }
    Out o{g_text, 0};
    put_all<F>(o, std::make_index_sequence<plan.pieces>(), a...);
    g_text[o.n] = '\0';
    cb->log(Level, "%s", g_text);
  }
}

#pragma GCC diagnostic pop

// format_check - never defined: an unevaluated call of it lets the
// compiler check a message's format and arguments.
[[gnu::format(printf, 1, 2)]] int format_check(const char* format, ...);

}  // namespace logline
}  // namespace quorv::host

#define zel_wpa_printf(level, format, ...)                                                    \
  ((void)sizeof(::quorv::host::logline::format_check(format __VA_OPT__(, ) __VA_ARGS__)),     \
   (zel_debug_level <= (level)) ? ::quorv::host::logline::print<(level), format>(__VA_ARGS__) \
                                : (void)0)
