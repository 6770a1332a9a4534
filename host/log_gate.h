// SPDX-License-Identifier: BSD-3-Clause
// log_gate.h - the level test of the library's own log lines.
//
// Most of the library's calls are level-2 traces that the initial
// threshold (3) drops: well over a hundred in one association. The macro
// below makes the level test where a line is written, one load of
// zel_debug_level and one comparison, and enters the exported function only
// for a line that will be shown. The arguments of a dropped line are not
// evaluated, so they must have no side effects (none of the library's have:
// sizes, fields, literals). The compiler still checks every format against
// its arguments, through the function's printf attribute.
//
// The macro names the function itself; a macro is not expanded inside its
// own expansion, so the call it makes is the exported function's. Include
// this header after host/quorv.h (it includes it), never in a file that
// declares zel_wpa_printf without parenthesising its name.
#pragma once

#include "host/quorv.h"

#define zel_wpa_printf(level, ...) \
  ((zel_debug_level <= (level)) ? (zel_wpa_printf)((level), __VA_ARGS__) : (void)0)
