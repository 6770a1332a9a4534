#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""gen_tables.py [DIR] - writes the fixed-base tables of the curve.

Writes DIR/g_window_table.h and DIR/g_table.h (DIR defaults to the folder
of this script, ecc/), the precomputed multiples of the base point G that
the scalar multiplications read. Textbook affine arithmetic on Python's
integers; the tests check every entry against OpenSSL, and the test
ecc_tables_test checks that the committed headers are this script's output.
The build target ecc_tables runs it on ecc/.
"""
import os
import sys

# The 192-bit curve y^2 = x^3 + a x + b over GF(p) and its base point G.
P = 0xBDB6F4FE3E8B1D9E0DA8C0D46F4C318CEFE4AFE3B6B8551F
A = 0xBB8E5E8FBC115E139FE6A814FE48AAA6F0ADA1AA5DF91985
G = (0x4AD5F7048DE709AD51236DE65E4D4B482C836DC6E4106640,
     0x02BB3A02D4AAADACAE24817A4CA3A1B014B5270432DB27D2)
R = 1 << 192  # the Montgomery radix of field.h

# g_window_table.h: signed windows of WINDOW_BITS bits over the 192-bit
# scalar, each with the odd multiples 1, 3, ..., 2^WINDOW_BITS - 1 of its
# base 2^(WINDOW_BITS i) G (scalar_mul_ct.cc reads them).
WINDOW_BITS = 6
WINDOWS = (192 + WINDOW_BITS - 1) // WINDOW_BITS
WINDOW_ENTRIES = 1 << (WINDOW_BITS - 1)
# g_table.h: the odd multiples G, 3G, ..., (2^(NAF_WIDTH - 1) - 1) G of the
# width-NAF_WIDTH NAF of verification (scalar_mul.cc).
NAF_WIDTH = 8
G_ODD_MULTIPLES = 1 << (NAF_WIDTH - 2)


def add(p1, p2):
    """p1 + p2 (affine; neither the point at infinity nor p1 = -p2)."""
    (x1, y1), (x2, y2) = p1, p2
    if p1 == p2:
        lam = (3 * x1 * x1 + A) * pow(2 * y1, -1, P) % P
    else:
        lam = (y2 - y1) * pow(x2 - x1, -1, P) % P
    x3 = (lam * lam - x1 - x2) % P
    return x3, (lam * (x1 - x3) - y1) % P


def odd_multiples(base, count):
    """base, 3 base, 5 base, ..., (2 count - 1) base."""
    twice = add(base, base)
    out = [base]
    while len(out) < count:
        out.append(add(out[-1], twice))
    return out


def limbs(v):
    """v as three 64-bit limbs, least significant first, in C."""
    return ", ".join("0x%016XULL" % (v >> (64 * i) & (2**64 - 1)) for i in range(3))


def window_table():
    """Entry j of window i: (2j + 1) 2^(WINDOW_BITS i) G, as x R and y R mod p."""
    base = G
    lines = []
    for i in range(WINDOWS):
        lines.append("    {{  // window %d" % i)
        for x, y in odd_multiples(base, WINDOW_ENTRIES):
            lines.append("        {{%s}," % limbs(x * R % P))
            lines.append("         {%s}}," % limbs(y * R % P))
        lines.append("    }},")
        for _ in range(WINDOW_BITS):
            base = add(base, base)
    return """\
// SPDX-License-Identifier: BSD-3-Clause
// g_window_table.h - the fixed-base table of key generation and signing:
// entry j of window i is (2j + 1) 2^(%(bits)di) G (i = 0..%(wlast)d, j = 0..%(elast)d), affine,
// in the Montgomery form of field.h (x R mod p, y R mod p with R = 2^192),
// three 64-bit limbs per coordinate, least significant first. Written by
// ecc/gen_tables.py (build target ecc_tables): do not edit. The tests check
// every entry against OpenSSL.
#pragma once

#include <array>

#include "ecc/point_mont.h"

namespace quorv::ecc {

using GWindow = std::array<pm::Aff, %(entries)d>;
alignas(64) inline constexpr std::array<GWindow, %(windows)d> kGWindowTable = {{
%(body)s
}};

}  // namespace quorv::ecc
""" % {"bits": WINDOW_BITS, "wlast": WINDOWS - 1, "elast": WINDOW_ENTRIES - 1,
       "entries": WINDOW_ENTRIES, "windows": WINDOWS, "body": "\n".join(lines)}


def odd_table():
    """Row k: (2k + 1) G, x then y, normal form."""
    lines = []
    for k, (x, y) in enumerate(odd_multiples(G, G_ODD_MULTIPLES)):
        lines.append("    {%s," % limbs(x))
        lines.append("     %s},  // %dG" % (limbs(y), 2 * k + 1))
    return """\
// SPDX-License-Identifier: BSD-3-Clause
// g_table.h - the odd multiples G, 3G, 5G, ..., %(last)dG of the base point
// (affine, normal form, three 64-bit limbs each, least significant first),
// the fixed-base table of the width-%(width)d NAF of signature verification.
// Written by ecc/gen_tables.py (build target ecc_tables): do not edit. The
// tests check every entry against OpenSSL.
#pragma once

#include <array>
#include <cstdint>

namespace quorv::ecc {

using GRow = std::array<uint64_t, 6>;  // x, then y
inline constexpr std::array<GRow, %(count)d> kGOddMultiples = {{
%(body)s
}};

}  // namespace quorv::ecc
""" % {"last": 2 * G_ODD_MULTIPLES - 1, "width": NAF_WIDTH, "count": G_ODD_MULTIPLES,
       "body": "\n".join(lines)}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, text in (("g_window_table.h", window_table()), ("g_table.h", odd_table())):
        with open(os.path.join(out, name), "w", encoding="ascii", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
