// random.cc - the station's challenges (GB 15629.11: the ASUE challenges of
// the unicast key negotiation and of the access authentication request).
//
// Raw bytes come from the platform's secure random source, all of a
// challenge in one draw (one system call where the source is getrandom or
// glibc's arc4random_buf); they are then whitened with KD-HMAC-SHA256
// under the fixed public key kWhiteningKey (crypto_internal.h), so what
// leaves the station is always the output of that derivation and never
// the generator's raw output.
#include <stdlib.h>

#include "crypto/crypto_internal.h"
#include "host/ct.h"

#ifdef QUORV_RANDOM_GETRANDOM
#include <errno.h>
#include <sys/random.h>
#endif

namespace quorv::crypto {
namespace {

// secure_random - n bytes from the platform's secure random source:
// arc4random_buf (Android's bionic, the BSDs, glibc from 2.36 on), else the
// getrandom system call. A source that cannot deliver ends the process:
// handing out a predictable challenge would be worse. Nothing is drawn
// for n == 0 (p may then be null).
void secure_random(uint8_t* p, size_t n) {
  if (n == 0) return;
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
  arc4random_buf(p, n);
#endif
}

}  // namespace

void random_bytes(MutBytes buf) {
  secure_random(buf.data(), buf.size());
  // The raw bytes are secret: private keys, nonces and challenges before
  // their whitening (taint build).
  ct::mark_secret(buf.data(), buf.size());
}

namespace {

uint8_t rand_byte() {
  uint8_t b = 0;
  random_bytes(MutBytes(&b, 1));
  return b;
}

}  // namespace

// Every byte of the source is uniform and independent of the others, so
// one draw of n bytes has the distribution of n draws of one byte each.
void random_fill_raw(MutBytes buf) { random_bytes(buf); }

void whiten_random(MutBytes buf) {
  kd_hmac_sha256_traced(Bytes(kWhiteningKey), buf, buf);
}

void random_challenge(MutBytes buf) {
  random_fill_raw(buf);
  whiten_random(buf);
  // The whitened bytes are a challenge, sent in the clear.
  ct::mark_public(buf.data(), buf.size());
}

}  // namespace quorv::crypto

// ---- exported shims (see crypto/quorv_crypto.h) ----

extern "C" {

// WIFI_get_rand_byte - one random byte (0 to 255) from the secure source.
QUORV_API int WIFI_get_rand_byte(void) { return quorv::crypto::rand_byte(); }

// get_random - len whitened random bytes into buf. A length of 0 writes
// nothing; a negative length or a null buffer with a positive length does
// nothing at all.
QUORV_API void get_random(u8* buf, int len) {
  if (len < 0 || (!buf && len > 0)) return;
  quorv::crypto::random_challenge(quorv::MutBytes(buf, static_cast<size_t>(len)));
}

}  // extern "C"
