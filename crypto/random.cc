// SPDX-License-Identifier: BSD-3-Clause
// random.cc - the station's challenges (GB 15629.11: the ASUE challenges of
// the unicast key negotiation and of the access authentication request).
//
// Raw bytes come from the platform's secure random source on every draw; the
// library keeps no random state of its own. A challenge's raw bytes are then
// whitened with KD-HMAC-SHA256 under the fixed public key kWhiteningKey
// (crypto_internal.h), so what leaves the station is always the output of
// that derivation and never the generator's raw output.
#include <stdlib.h>

#include "crypto/crypto_internal.h"
#include "base/ct.h"

#ifdef QUORV_RANDOM_GETRANDOM
#include <errno.h>
#include <sys/random.h>
#endif

namespace quorv::crypto {

// The source does not fail: arc4random_buf has no error, and getrandom,
// which blocks until the kernel's generator is seeded, is called again on
// an interruption or a short read. Any other error (a kernel without the
// call) ends the process, since a predictable challenge or private key
// would be worse than no station.
void random_bytes(MutBytes buf) {
  uint8_t* p = buf.data();
  size_t n = buf.size();
#ifdef QUORV_RANDOM_GETRANDOM
  while (n > 0) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      abort();
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
#else
  if (n > 0) arc4random_buf(p, n);
#endif
  // The raw bytes are secret: private keys, nonces and challenges before
  // their whitening (taint build).
  ct::mark_secret(buf.data(), buf.size());
}

// Every byte of the source is uniform and independent of the others, so
// one draw of n bytes has the distribution of n draws of one byte each.
void random_challenge(MutBytes buf) {
  random_bytes(buf);
  kd_hmac_sha256_traced(Bytes(kWhiteningKey), buf, buf);
  // The whitened bytes are a challenge, sent in the clear.
  ct::mark_public(buf.data(), buf.size());
}

}  // namespace quorv::crypto

// ---- exported shims (see crypto/quorv_crypto.h) ----

extern "C" {

// WIFI_get_rand_byte - one random byte (0 to 255) from the secure source.
QUORV_API int WIFI_get_rand_byte(void) {
  uint8_t b = 0;
  quorv::crypto::random_bytes(quorv::MutBytes(&b, 1));
  return b;
}

// get_random - len whitened random bytes into buf. A length of 0 writes
// nothing; a negative length or a null buffer with a positive length does
// nothing at all.
QUORV_API void get_random(u8* buf, int len) {
  if (len < 0 || (!buf && len > 0)) return;
  quorv::crypto::random_challenge(quorv::MutBytes(buf, static_cast<size_t>(len)));
}

}  // extern "C"
