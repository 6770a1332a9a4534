// sm4_internal.h - SMS4 below the interface of crypto_internal.h: the parts
// of the traced block path that the WPI modes (wpi.cc) use on their own.
// Hidden; nothing here is exported.
#pragma once

#include "crypto/crypto_internal.h"

namespace quorv::crypto {

// sm4_crypt_trace_only - the two trace lines of sm4_crypt_traced alone, for
// a block encryption whose result nothing would read (WPI-OFB's stream
// block after a final full block).
QUORV_HIDDEN void sm4_crypt_trace_only();

}  // namespace quorv::crypto
