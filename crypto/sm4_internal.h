// sm4_internal.h - SMS4 below the interface of crypto_internal.h: the parts
// of the traced block path that the WPI modes (wpi.cc) use on their own, and
// a form of the cipher that the processor would not choose, for its tests.
// Hidden; nothing here is exported.
#pragma once

#include "crypto/crypto_internal.h"

namespace quorv::crypto {

// sm4_aesni_crypt - key schedule and one block by the AES-instruction form
// alone, the computation of x86-64 processors with AES instructions but
// without GFNI (those with GFNI take the GFNI form); for the tests of that
// path. False, with nothing written, where the processor lacks them.
[[nodiscard]] QUORV_HIDDEN bool sm4_aesni_crypt(Sm4KeyBytes key, bool decrypt, Sm4Block in,
                                                Sm4MutBlock out);

// sm4_crypt_trace_only - the two trace lines of sm4_crypt_traced alone, for
// a block encryption whose result nothing would read (WPI-OFB's stream
// block after a final full block).
QUORV_HIDDEN void sm4_crypt_trace_only();

}  // namespace quorv::crypto
