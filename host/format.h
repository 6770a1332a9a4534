// SPDX-License-Identifier: BSD-3-Clause
// format.h - bounded printf-style formatting without the stdio machinery.
//
// vformat(buf, size, fmt, ap) is std::vsnprintf(buf, size, fmt, ap): the
// same bytes, the same result, the same cut. At most size - 1 characters
// go into buf, which is always terminated when size > 0 (buf may be null
// when size is 0); the result is the length the whole text would have.
//
// The conversions the library's own messages use are formatted here
// directly: %d %i %u %x %X with the flags '-' '+' ' ' '0' '#', a width and
// a precision (digits or '*'), and the length modifiers hh h l ll z j t;
// %s with '-', a width and a precision; %c with '-' and a width; %p with
// '-' and a width; and %%. Anything else (floating point, %n, %o, wide
// characters, positional arguments, a null string or pointer, any other
// flag on %s %c %p, a width or precision above 4095, a text longer than
// INT_MAX) hands the whole message to std::vsnprintf from the start, so
// the text never differs from the C library's. The format is never read
// past its terminator and buf never written past size bytes.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "base/hidden.h"

namespace quorv::host {

// vformat_direct - the text of the conversions formatted here, without the
// fallback: false, with ap consumed in part and buf's content unspecified,
// when fmt holds anything left to the C library; else the result in
// result. A variadic function that formats its own arguments calls this
// and, when it returns false, va_end / va_start and std::vsnprintf: that
// spares vformat's va_copy.
[[gnu::format(printf, 3, 0)]] QUORV_HIDDEN bool vformat_direct(char* buf, size_t size,
                                                               const char* fmt, va_list* ap,
                                                               int& result);
// vformat / format - the text of std::vsnprintf / std::snprintf.
[[gnu::format(printf, 3, 0)]] QUORV_HIDDEN int vformat(char* buf, size_t size, const char* fmt,
                                                       va_list ap);
[[gnu::format(printf, 3, 4)]] QUORV_HIDDEN int format(char* buf, size_t size, const char* fmt, ...);

}  // namespace quorv::host
