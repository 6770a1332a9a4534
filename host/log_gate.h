// log_gate.h - the library's own calls of zel_wpa_printf test the level
// where they are written.
//
// Most of them are level-2 traces that the initial threshold (3) drops:
// well over a hundred in one association. Tested here, a dropped message
// costs one load and one comparison instead of entering a variadic
// function, whose entry saves every argument register before its own
// level test could run. What reaches the host is the same: zel_wpa_printf
// (host/log.cc) makes the same test first. The arguments of a dropped
// message are then not evaluated at all, so they must have no side effects
// (none of the library's have: sizes, fields, literals).
//
// The macro names the function itself; a macro is not expanded inside its
// own expansion, so the call it makes is the exported function's. Include
// this header after host/quorv.h (it includes it), never in a file that
// defines zel_wpa_printf without parenthesising its name.
#pragma once
#include "host/quorv.h"

#define zel_wpa_printf(level, ...) \
  ((zel_debug_level <= (level)) ? zel_wpa_printf((level), __VA_ARGS__) : (void)0)
