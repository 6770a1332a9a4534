// SPDX-License-Identifier: BSD-3-Clause
// context.cc - the library's single context and its lifecycle, the
// zero-filling allocator, the byte-order helpers, the state query and the
// wrappers through which the host's callback slots are called.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cert/cert_internal.h"
#include "cert/quorv_cert.h"
#include "crypto/crypto_internal.h"
#include "ecc/quorv_ecc.h"
#include "base/alloc_faults.h"
#include "base/bytes.h"
#include "host/host_internal.h"
#include "host/quorv.h"
#include "host/secure.h"
#include "host/station.h"
#include "wai/wai_internal.h"

// The callback table is eleven pointer-sized slots in a fixed order; the
// host fills it by position.
static_assert(sizeof(wapi_cb) == 11 * sizeof(void*));
static_assert(offsetof(wapi_cb, host_ctx) == 0 * sizeof(void*));
static_assert(offsetof(wapi_cb, log) == 2 * sizeof(void*));
static_assert(offsetof(wapi_cb, msg) == 3 * sizeof(void*));
static_assert(offsetof(wapi_cb, set_key) == 4 * sizeof(void*));
static_assert(offsetof(wapi_cb, ether_send) == 5 * sizeof(void*));
static_assert(offsetof(wapi_cb, set_state) == 6 * sizeof(void*));
static_assert(offsetof(wapi_cb, deauth) == 8 * sizeof(void*));
static_assert(offsetof(wapi_cb, register_timeout) == 9 * sizeof(void*));
static_assert(offsetof(wapi_cb, cancel_timeout) == 10 * sizeof(void*));
// The record orders that the other subsystems rely on.
static_assert(offsetof(wapi_usksa, uek) == 0 && offsetof(wapi_usksa, next_challenge) == 64 &&
              sizeof(wapi_usksa) == 128);
static_assert(offsetof(asue_context, own_addr) == 0 && offsetof(asue_context, bssid) == 6);
static_assert(offsetof(asue_context, sa) < offsetof(asue_context, wapi_cb) &&
              offsetof(asue_context, wapi_cb) < offsetof(asue_context, defrag) &&
              offsetof(asue_context, defrag) < offsetof(asue_context, rx_seq) &&
              offsetof(asue_context, timer) < offsetof(asue_context, sa_data) &&
              offsetof(asue_context, sa_data) < offsetof(asue_context, timer_data) &&
              offsetof(asue_context, timer_data) < offsetof(asue_context, ap_type) &&
              offsetof(asue_context, ap_type) < offsetof(asue_context, psk_bk));

asue_context* s_asue = nullptr;

namespace quorv::host {

int s_init = 0;
int little_endian = 0;

namespace {

// The one station (host/station.h). Static storage: opening and closing it
// takes no allocation of its own.
Station g_station;

constexpr const char* kVersion = "IPAW_V1.2_20111110";

// cert_object_ready - whether X509_init registered the certificate object
// (its registration takes the one allocation it needs).
bool cert_object_ready() {
  const cert_obj* obj = cert::object(zel_eloop.cert_index);
  return obj != nullptr && obj->cert_bin != nullptr;
}

asue_context* init(wapi_cb* cb) {
  zel_wpa_printf(3, "version = %s\n", kVersion);
  zel_wpa_printf(3, "20121203: updated for handle unicast key retry\n");
  if (s_init) return nullptr;
  // Without a table every later step (and every later log line) would
  // dereference a null pointer: refuse, the library stays uninitialised.
  if (cb == nullptr) return nullptr;
  little_endian = 1;

  auto* ctx = static_cast<asue_context*>(zel_get_buffer(static_cast<int>(sizeof(asue_context))));
  if (ctx == nullptr) return nullptr;
  s_asue = ctx;
  // The curve record and its precomputed table.
  ECC_Init();

  ctx->sa = &ctx->sa_data;
  ctx->timer = &ctx->timer_data;
  ctx->sa->uskid = 1;
  ctx->sa->mskid = 1;
  ctx->sa->bk_len = 16;
  ctx->wapi_cb = cb;
  station_open();

  // Straight to the host, without the level test.
  cb_log(2, "[WAPI]%s => !!!wapi_lib_init!!! in libquorv.so", "wapi_lib_init");
  zel_wpa_printf(2, "[WAPI] log testing in ddms");
  // Registers the certificate object and its handlers. Without it every
  // certificate credential would be refused later: a library that cannot
  // do what the host may ask is not initialised, and gives back what it
  // made (the table stays the host's).
  X509_init();
  if (!cert_object_ready()) {
    X509_exit();
    station_close();
    ctx->wapi_cb = nullptr;
    s_asue = nullptr;
    zel_free_buffer(ctx, static_cast<int>(sizeof(asue_context)));
    return nullptr;
  }
  s_init = 1;
  return ctx;
}

void exit_library() {
  // Raw random bytes drawn ahead are not kept past the library's use.
  crypto::random_pool_forget();
  if (!s_init) return;
  asue_context* ctx = s_asue;
  timer_destroy();
  cleanup_cert();
  X509_exit();
  if (ctx != nullptr) {
    wapi_cb* cb = ctx->wapi_cb;
    // No log line may reach the table once it is released.
    ctx->wapi_cb = nullptr;
    zel_free_buffer(cb, static_cast<int>(sizeof(wapi_cb)));
    wai::defrag_release(*ctx);
    s_asue = nullptr;
    zel_free_buffer(ctx, static_cast<int>(sizeof(asue_context)));
  }
  station_close();
  s_init = 0;
  s_asue = nullptr;
}

// State number for the host. After a completed USK rekeying the host's
// state numbers are reported instead of the protocol state for the states
// of a running negotiation: 8 (group handshake) or 9 (completed) while a
// new key exchange runs, 7 (4-way handshake) once the unicast key is in.
int host_state(const asue_context& ctx) {
  const uint32_t s = ctx.wapi_state;
  if (ctx.usk_rekeyed == 0) return static_cast<int>(s);
  if (ctx.ap_type != AUTH_TYPE_WAPI_CERT && ctx.ap_type != AUTH_TYPE_WAPI_PSK)
    return static_cast<int>(s);
  if (s >= WAPISM_AL_ASSOC && s <= WAPISM_USK_RSP)
    return ctx.ap_type == AUTH_TYPE_WAPI_CERT ? 8 : 9;
  if (s == WAPISM_USK_DONE) return 7;
  return static_cast<int>(s);
}

}  // namespace

void CertRequestBuffers::clear() { sign_len = 0; }

void CertRequestBuffers::wipe() {
  secure_wipe(frame.data(), frame.size());
  secure_wipe(sign_data.data(), sign_data.size());
  sign_len = 0;
  secure_wipe(signature.data(), signature.size());
}

Station& station() { return g_station; }

void station_open() {
  const int mismatches = g_station.bkid_mismatch_count;
  station_close();
  g_station.bkid_mismatch_count = mismatches;
}

void station_close() {
  g_station.forget_association();
  g_station.cert_request.wipe();
  g_station.tick_pending = false;
}

wapi_cb* callbacks() { return s_asue != nullptr ? s_asue->wapi_cb : nullptr; }

void cb_msg(const char* text) {
  wapi_cb* cb = callbacks();
  if (cb != nullptr && cb->msg != nullptr) cb->msg(cb->host_ctx, 3, text);
}

void cb_set_state(int state) {
  wapi_cb* cb = callbacks();
  if (cb != nullptr && cb->set_state != nullptr) cb->set_state(cb->host_ctx, state);
}

bool cb_register_tick() {
  wapi_cb* cb = callbacks();
  if (cb == nullptr || cb->register_timeout == nullptr) return false;
  g_station.tick_pending = true;
  cb->register_timeout(0, 1000000, timer_run, nullptr, nullptr);
  return true;
}

bool cb_cancel_tick() {
  g_station.tick_pending = false;
  wapi_cb* cb = callbacks();
  if (cb == nullptr || cb->cancel_timeout == nullptr) return false;
  cb->cancel_timeout(timer_run, nullptr, nullptr);
  return true;
}

bool tick_pending() { return g_station.tick_pending; }
void tick_fired() { g_station.tick_pending = false; }

bool set_key_ready(const asue_context* ctx) {
  if (ctx == nullptr) return false;
  const wapi_cb* cb = ctx->wapi_cb;
  return cb != nullptr && cb->set_key != nullptr && cb->host_ctx != nullptr;
}

int cb_set_key(const asue_context& ctx, int alg, const u8* addr, int key_idx, int set_tx,
               const u8* seq, size_t seq_len, const u8* key, size_t key_len) {
  if (!set_key_ready(&ctx)) return -1;
  wapi_cb* cb = ctx.wapi_cb;
  return cb->set_key(cb->host_ctx, alg, addr, key_idx, set_tx, seq, seq_len, key, key_len);
}

void cb_log(int level, const char* format, const char* text) {
  wapi_cb* cb = callbacks();
  if (cb != nullptr && cb->log != nullptr) cb->log(level, format, text);
}

bool cb_deauth(int reason) {
  wapi_cb* cb = callbacks();
  if (cb == nullptr || cb->deauth == nullptr) return false;
  cb->deauth(cb->host_ctx, reason);
  return true;
}

bool cb_ether_send(std::span<const uint8_t> frame) {
  wapi_cb* cb = callbacks();
  if (cb == nullptr || cb->ether_send == nullptr) return false;
  cb->ether_send(cb->host_ctx, frame.data(), frame.size());
  return true;
}

#ifdef QUORV_HAVE_ALLOC_FAULTS
namespace {
struct AllocFaults {
  bool armed = false;
  bool and_later = false;
  uint64_t nth = 0;
  uint64_t calls = 0;
  uint64_t failed = 0;
};
AllocFaults g_faults;
int64_t g_live = 0;

// fail_this_allocation - counts one zel_get_buffer call and says whether
// it is to fail.
bool fail_this_allocation() {
  if (!g_faults.armed) return false;
  const uint64_t n = ++g_faults.calls;
  const bool fail = g_faults.nth != 0 && (n == g_faults.nth || (g_faults.and_later && n > g_faults.nth));
  if (fail) ++g_faults.failed;
  return fail;
}
}  // namespace

void alloc_faults_arm(uint64_t nth, bool and_later) {
  g_faults = AllocFaults{true, and_later, nth, 0, 0};
}
void alloc_faults_disarm() { g_faults.armed = false; }
uint64_t alloc_faults_calls() { return g_faults.calls; }
uint64_t alloc_faults_failed() { return g_faults.failed; }
int64_t alloc_faults_live() { return g_live; }
void alloc_faults_count(int64_t d) { g_live += d; }
#endif

}  // namespace quorv::host

extern "C" {

int wapi_lib_init(wapi_cb* cb) { return quorv::host::init(cb) != nullptr ? 0 : -1; }

int wapi_lib_exit(void) {
  quorv::host::exit_library();
  return 0;
}

// Without a context nothing is associated: report WAPISM_UNASSOC.
int wapi_get_state(void) {
  return s_asue != nullptr ? quorv::host::host_state(*s_asue) : WAPISM_UNASSOC;
}

void* zel_get_buffer(int size) {
  // A negative size would become a huge unsigned one.
  if (size < 0) return nullptr;
#ifdef QUORV_HAVE_ALLOC_FAULTS
  if (quorv::host::fail_this_allocation()) return nullptr;
#endif
  const size_t n = static_cast<size_t>(size);
  void* p = std::malloc(n != 0 ? n : 1);
  if (p != nullptr) std::memset(p, 0, n);
#ifdef QUORV_HAVE_ALLOC_FAULTS
  if (p != nullptr) quorv::host::alloc_faults_count(1);
#endif
  return p;
}

int zel_free_buffer(void* ptr, int size) {
  if (ptr == nullptr) return 0;
#ifdef QUORV_HAVE_ALLOC_FAULTS
  quorv::host::alloc_faults_count(-1);
#endif
  if (size > 0) quorv::secure_wipe(ptr, static_cast<size_t>(size));
  std::free(ptr);
  return 0;
}

void zel_getshort(const u8* src, u8* dst) {
  if (dst == nullptr) return;
  quorv::ByteReader in(src, 2);
  uint16_t v = 0;
  if (!in.u16be(v)) return;
  // The two bytes as read (high byte first); swapped with little_endian set.
  const u8 hi = static_cast<u8>(v >> 8);
  const u8 lo = static_cast<u8>(v);
  dst[0] = quorv::host::little_endian ? lo : hi;
  dst[1] = quorv::host::little_endian ? hi : lo;
}

void zel_setshort(u8* dst, uint16_t value) {
  if (dst == nullptr) return;
  dst[0] = static_cast<u8>(value >> 8);
  dst[1] = static_cast<u8>(value);
}

void show_wapi_pack(const u8*, int) {}

}  // extern "C"
