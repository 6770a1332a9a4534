// SPDX-License-Identifier: BSD-3-Clause
// fuzz_ecc.cc - the ECC entry points on arbitrary bytes. The first byte
// picks the entry point; the rest is read through a ByteReader:
//   0: ecc192_verify(pub[49], msg, sig[n]) with n from one byte (0..255)
//   1: ecc192_ecdh(priv[24], peer[49])
//   2: KTimesPoint(k[6 digits], count, P[12 digits]), digits big-endian
//   3: OctetStringToPubKey / OctetStringToPriKey with a length byte
// Every call must stay within its buffers; results are not judged here
// (the unit tests check them against OpenSSL).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ecc/quorv_ecc.h"
#include "base/bytes.h"

namespace {

bool g_ready = false;

// Words - n 32-bit digits, each read as 4 big-endian bytes.
bool Words(quorv::ByteReader& in, uint32_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!in.u32be(out[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_ready) {
    ECC_Init();
    g_ready = true;
  }
  quorv::ByteReader in(data, size);
  uint8_t op = 0;
  if (!in.u8(op)) return 0;
  switch (op % 4) {
    case 0: {
      quorv::Bytes pub, sig;
      uint8_t n = 0;
      if (!in.bytes(ECC192_PUBKEY_LEN, pub) || !in.u8(n) || !in.bytes(n, sig)) return 0;
      const quorv::Bytes msg = in.rest();
      (void)ecc192_verify(pub.data(), msg.data(), static_cast<uint32_t>(msg.size()), sig.data(), n);
      break;
    }
    case 1: {
      quorv::Bytes priv, peer;
      if (!in.bytes(ECC192_PRIVKEY_LEN, priv) || !in.bytes(ECC192_PUBKEY_LEN, peer)) return 0;
      u8 secret[ECC192_SECRET_LEN];
      (void)ecc192_ecdh(priv.data(), peer.data(), secret);
      break;
    }
    case 2: {
      uint32_t k[6], px[6], py[6], rx[6], ry[6];
      uint8_t count = 0;
      if (!Words(in, k, 6) || !in.u8(count) || !Words(in, px, 6) || !Words(in, py, 6)) return 0;
      const int32_t nd = static_cast<int8_t>(count);
      const EccPointWords P{px, py};
      EccPointWords R{rx, ry};
      (void)KTimesPoint(k, &nd, &P, 192, &R, 192);
      break;
    }
    default: {
      uint8_t len = 0;
      if (!in.u8(len)) return 0;
      const quorv::Bytes rest = in.rest();
      if (len > rest.size()) return 0;
      uint32_t x[6], y[6], d[6];
      const EccPointWords w{x, y};
      int32_t nd = 0;
      (void)OctetStringToPubKey(rest.data(), len, &w);
      (void)OctetStringToPriKey(rest.data(), len, d, &nd);
      break;
    }
  }
  return 0;
}
