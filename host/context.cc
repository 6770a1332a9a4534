// SPDX-License-Identifier: BSD-3-Clause
// context.cc - the library's single context and its lifecycle, the
// byte-order helpers, the state query and the wrappers through which the
// host's callback slots are called.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/bytes.h"
#include "base/secure.h"
#include "cert/cert_internal.h"
#include "cert/quorv_cert.h"
#include "ecc/quorv_ecc.h"
#include "host/host_internal.h"
#include "host/quorv.h"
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

namespace {

// The log sink is the log slot of whatever context s_asue names, so it is
// registered once, before the host can make a context, by the unit that
// defines s_asue: every program that can have a context has this unit.
[[gnu::constructor]] void register_log_slot() { set_log_sink(log_slot()); }

}  // namespace

int s_init = 0;
int little_endian = 0;

namespace {

// The one station (wai/station.h) and its way out. Static storage: opening
// and closing it takes no allocation of its own.
Port g_port;
wai::Station g_station{g_port};
// g_tick_pending - whether a registration of timer_run made through
// cb_register_tick has neither fired nor been cancelled: from registration
// to the tick's run or its cancellation.
bool g_tick_pending = false;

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
  if (!s_init) return;
  asue_context* ctx = s_asue;
  if (ctx != nullptr) timer_destroy(*ctx);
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

wai::Station& station() { return g_station; }

void station_open() {
  wai::failure() = wai::Failure{};
  const int mismatches = g_station.bkid_mismatch_count;
  station_close();
  g_station.bkid_mismatch_count = mismatches;
}

void station_close() {
  g_station.forget_association();
  g_tick_pending = false;
}

wapi_cb* callbacks() { return s_asue != nullptr ? s_asue->wapi_cb : nullptr; }

void cb_msg(const asue_context& ctx, const char* text) {
  wapi_cb* cb = ctx.wapi_cb;
  if (cb != nullptr && cb->msg != nullptr) cb->msg(cb->host_ctx, 3, text);
}

void cb_set_state(const asue_context& ctx, int state) {
  wapi_cb* cb = ctx.wapi_cb;
  if (state == QUORV_SUPPLICANT_COMPLETED) wai::failure().completed = true;
  if (cb != nullptr && cb->set_state != nullptr) cb->set_state(cb->host_ctx, state);
}

bool cb_register_tick(const asue_context& ctx) {
  wapi_cb* cb = ctx.wapi_cb;
  if (cb == nullptr || cb->register_timeout == nullptr) return false;
  g_tick_pending = true;
  cb->register_timeout(0, 1000000, timer_run, nullptr, nullptr);
  return true;
}

bool cb_cancel_tick(const asue_context& ctx) {
  g_tick_pending = false;
  wapi_cb* cb = ctx.wapi_cb;
  if (cb == nullptr || cb->cancel_timeout == nullptr) return false;
  cb->cancel_timeout(timer_run, nullptr, nullptr);
  return true;
}

bool tick_pending() { return g_tick_pending; }
void tick_fired() { g_tick_pending = false; }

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

bool cb_deauth(const asue_context& ctx, int reason) {
  wapi_cb* cb = ctx.wapi_cb;
  if (cb == nullptr || cb->deauth == nullptr) return false;
  cb->deauth(cb->host_ctx, reason);
  return true;
}

bool cb_ether_send(const asue_context& ctx, std::span<const uint8_t> frame) {
  wapi_cb* cb = ctx.wapi_cb;
  if (cb == nullptr || cb->ether_send == nullptr) return false;
  cb->ether_send(cb->host_ctx, frame.data(), frame.size());
  return true;
}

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
