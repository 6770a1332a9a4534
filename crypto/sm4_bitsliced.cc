// SPDX-License-Identifier: BSD-3-Clause
// sm4_bitsliced.cc - the SMS4 form that every processor runs in constant
// time: its S-box is a circuit of ANDs and XORs, never a table read at a
// secret index, which a process sharing the cache could observe.
//
// The S-box of SM4 is affine o inverse o affine over GF(2^8) with the field
// polynomial x^8+x^7+x^6+x^5+x^4+x^2+1. The inversion runs in the
// isomorphic tower field GF(((2^2)^2)^2) (Canright, "A very compact S-box
// for AES", CHES 2005), bitsliced: the four bytes of a word are processed
// together as eight bit planes, with AND and XOR alone, about 300
// instructions per tau. The decomposition is checked against the standard's
// table for all 256 bytes at compile time.
#include <utility>

#include "crypto/sm4_internal.h"

namespace quorv::crypto {
namespace {

// ---- the bitsliced S-box ----
//
// A plane word holds one bit of each of the four bytes of a word, at bit
// positions 0, 8, 16 and 24. Elements of GF(4) = GF(2)[W]/(W^2+W+1) are two
// planes (hi*W + lo), of GF(16) = GF(4)[Z]/(Z^2+Z+W) two GF(4) elements, of
// GF(256) = GF(16)[Y]/(Y^2+Y+W*Z) two GF(16) elements.
using Plane = uint32_t;
constexpr Plane kPlaneOnes = 0x01010101u;

struct G4 {
  Plane hi, lo;
};
struct G16 {
  G4 hi, lo;
};
struct G256 {
  G16 hi, lo;
};

constexpr G4 operator^(G4 a, G4 b) { return {a.hi ^ b.hi, a.lo ^ b.lo}; }
constexpr G16 operator^(G16 a, G16 b) { return {a.hi ^ b.hi, a.lo ^ b.lo}; }

// (a1 W + a0)(b1 W + b0) with W^2 = W + 1, in three ANDs.
constexpr G4 mul(G4 a, G4 b) {
  const Plane t = a.hi & b.hi, u = a.lo & b.lo;
  return {((a.hi ^ a.lo) & (b.hi ^ b.lo)) ^ u, t ^ u};
}
// a^2, which is also the inverse of a in GF(4) (0 for 0).
constexpr G4 sq(G4 a) { return {a.hi, a.hi ^ a.lo}; }
// a * W.
constexpr G4 mul_w(G4 a) { return {a.hi ^ a.lo, a.hi}; }

// (A1 Z + A0)(B1 Z + B0) with Z^2 = Z + W, in three GF(4) products.
constexpr G16 mul(G16 a, G16 b) {
  const G4 t = mul(a.hi, b.hi), u = mul(a.lo, b.lo);
  return {mul(a.hi ^ a.lo, b.hi ^ b.lo) ^ u, mul_w(t) ^ u};
}
constexpr G16 sq(G16 a) {
  const G4 h = sq(a.hi);
  return {h, mul_w(h) ^ sq(a.lo)};
}
// a * (W Z), the constant term of Y^2 + Y + W Z.
constexpr G16 mul_wz(G16 a) { return {mul_w(a.hi ^ a.lo), mul_w(mul_w(a.hi))}; }
// 1/a (0 for 0): with the norm d = A1^2 W + A1 A0 + A0^2 of GF(16) over
// GF(4), 1/(A1 Z + A0) = (A1 Z + A0 + A1) / d.
constexpr G16 inv(G16 a) {
  const G4 d = mul_w(sq(a.hi)) ^ mul(a.hi, a.lo) ^ sq(a.lo);
  const G4 di = sq(d);
  return {mul(a.hi, di), mul(a.hi ^ a.lo, di)};
}
// 1/a in GF(256) (0 for 0), by the same norm rule one level up.
constexpr G256 inv(G256 a) {
  const G16 d = mul_wz(sq(a.hi)) ^ mul(a.hi, a.lo) ^ sq(a.lo);
  const G16 di = inv(d);
  return {mul(a.hi, di), mul(a.hi ^ a.lo, di)};
}

using Planes = std::array<Plane, 8>;  // plane i: bit i of each byte

constexpr G256 to_field(const Planes& p) {
  return {{{p[7], p[6]}, {p[5], p[4]}}, {{p[3], p[2]}, {p[1], p[0]}}};
}
constexpr Planes from_field(const G256& a) {
  return {a.lo.lo.lo, a.lo.lo.hi, a.lo.hi.lo, a.lo.hi.hi,
          a.hi.lo.lo, a.hi.lo.hi, a.hi.hi.lo, a.hi.hi.hi};
}

// affine<M, C> - bit i of each byte becomes the parity of (byte AND row i)
// XOR bit i of C, where row i is byte i of M. The rows are constants, so
// the selection happens at compile time: XORs of planes, nothing else.
template <uint64_t M, uint8_t C>
constexpr Planes affine(const Planes& in) {
  Planes out{};
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((out[I / 8] ^= ((M >> I) & 1) ? in[I % 8] : Plane{0}), ...);
  }(std::make_index_sequence<64>{});
  for (size_t i = 0; i < 8; ++i) out[i] ^= ((C >> i) & 1) ? kPlaneOnes : Plane{0};
  return out;
}

// The two affine maps of the S-box with the change of basis between the
// field of the standard and the tower field folded in: with A the matrix
// whose rows are 0xa7 rotated, c = 0xd3, and B the isomorphism that sends x
// to the root 0x87 of the field polynomial in the tower field,
// S(x) = A B^-1 inv(B A x + B c) + c, that is kOut(inv(kIn(x))).
constexpr uint64_t kInRows = 0x7f844057e3db6566;   // B A
constexpr uint8_t kInConst = 0xed;                 // B c
constexpr uint64_t kOutRows = 0x7f13da7af1c661f5;  // A B^-1
constexpr uint8_t kOutConst = 0xd3;                // c

// tau_bitsliced: the S-box on each byte of a word, by the circuit.
constexpr uint32_t tau_bitsliced(uint32_t a) {
  Planes p;
  for (size_t i = 0; i < 8; ++i) p[i] = (a >> i) & kPlaneOnes;
  const Planes q = affine<kOutRows, kOutConst>(
      from_field(inv(to_field(affine<kInRows, kInConst>(p)))));
  uint32_t r = 0;
  for (size_t i = 0; i < 8; ++i) r |= q[i] << i;
  return r;
}

// Every byte value in every byte position of the word.
template <typename Tau>
constexpr bool matches_table(Tau tau) {
  for (uint32_t x = 0; x < 256; ++x) {
    const uint32_t b[4] = {x, 255 - x, x ^ 0xa5, (x + 1) & 0xff};
    const uint32_t w = b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3];
    const uint32_t want =
        kSm4Sbox[b[0]] << 24 | kSm4Sbox[b[1]] << 16 | kSm4Sbox[b[2]] << 8 | kSm4Sbox[b[3]];
    if (tau(w) != want) return false;
  }
  return true;
}
static_assert(matches_table(tau_bitsliced),
              "the computed S-box must equal the table of GB/T 32907");

constexpr uint32_t load_be32(std::span<const uint8_t, 4> b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
constexpr void store_be32(uint32_t v, std::span<uint8_t, 4> b) {
  b[0] = static_cast<uint8_t>(v >> 24);
  b[1] = static_cast<uint8_t>(v >> 16);
  b[2] = static_cast<uint8_t>(v >> 8);
  b[3] = static_cast<uint8_t>(v);
}

void load_block(Sm4Block in, std::array<uint32_t, 4>& x) {
  x[0] = load_be32(in.subspan<0, 4>());
  x[1] = load_be32(in.subspan<4, 4>());
  x[2] = load_be32(in.subspan<8, 4>());
  x[3] = load_be32(in.subspan<12, 4>());
}

}  // namespace

uint32_t sm4_tau_bitsliced(uint32_t a) { return tau_bitsliced(a); }

void sm4_key_schedule_bitsliced(Sm4KeyBytes key, Sm4MutRoundKeys rk) {
  std::array<uint32_t, 4> k;
  load_block(key, k);
  for (size_t j = 0; j < 4; ++j) k[j] ^= kSm4Fk[j];
  for (size_t i = 0; i < kSm4Rounds; ++i) {
    const uint32_t next = k[0] ^ sm4_lin_key(tau_bitsliced(k[1] ^ k[2] ^ k[3] ^ kSm4Ck[i]));
    rk[i] = next;
    k[0] = k[1];
    k[1] = k[2];
    k[2] = k[3];
    k[3] = next;
  }
  secure_wipe(k.data(), sizeof(k));
}

// The whole input is read before the output is written, so in and out may
// coincide.
void sm4_crypt_bitsliced(Sm4RoundKeys rk, bool decrypt, Sm4Block in, Sm4MutBlock out) {
  std::array<uint32_t, 4> x;
  load_block(in, x);
  for (size_t i = 0; i < kSm4Rounds; ++i) {
    const uint32_t k = rk[decrypt ? kSm4Rounds - 1 - i : i];
    const uint32_t next = x[0] ^ sm4_lin_enc(tau_bitsliced(x[1] ^ x[2] ^ x[3] ^ k));
    x[0] = x[1];
    x[1] = x[2];
    x[2] = x[3];
    x[3] = next;
  }
  // The output is X35, X34, X33, X32 (the reverse transform R).
  store_be32(x[3], out.subspan<0, 4>());
  store_be32(x[2], out.subspan<4, 4>());
  store_be32(x[1], out.subspan<8, 4>());
  store_be32(x[0], out.subspan<12, 4>());
  secure_wipe(x.data(), sizeof(x));
}

}  // namespace quorv::crypto
