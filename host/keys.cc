// SPDX-License-Identifier: BSD-3-Clause
// keys.cc - installation of the negotiated keys into the Wi-Fi driver
// through the host's set_key slot.
//
// Both keys go in as WPI-SMS4 keys (algorithm 7), as transmit keys, with a
// 16-byte packet number: zero for a fresh unicast key, the announcement's
// KEYSC for the multicast key. The key bytes are never logged.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/ct.h"
#include "base/secure.h"
#include "host/host_internal.h"
#include "host/quorv.h"

namespace quorv::host {
namespace {

constexpr int kAlgSms4 = 7;
constexpr int kSetTx = 1;
constexpr size_t kSeqLen = 16;
constexpr size_t kUnicastKeyLen = 32;  // uek followed by uck
constexpr u8 kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// DriverKey - the copy of a key that set_key is handed. From there on it
// is the host's (taint build: public for the host's own code), while the
// library's own copy stays secret. The library installs 32-byte keys; a
// longer one comes from the host's own call and goes over as it is.
class DriverKey {
 public:
  DriverKey(const u8* key, size_t len) : p_(key) {
    if (key != nullptr && len <= copy_.size()) {
      std::memcpy(copy_.data(), key, len);
      p_ = copy_.data();
    }
    ct::mark_public(p_, len);
  }
  const u8* data() const { return p_; }

 private:
  Secret<32> copy_;
  const u8* p_;
};

}  // namespace

int install_unicast(asue_context* ctx, const u8* key, int key_idx) {
  zel_wpa_printf(2, "WIFI_unicast_key_set: Installing USK to the driver.");
  if (!set_key_ready(ctx) || key == nullptr) {
    zel_wpa_printf(2, "[WAPI libquorv.so !!>_<!!] wpa_s->wapi_cb->set_key is NULL in %s",
                   "wapi_set_unicastkey");
    return -1;
  }
  zel_wpa_printf(2,
                 "[WAPI libquorv.so !!^_^!!]WIFI_unicast_key_set: alg = %d, key_idx = %d , "
                 "rsclen = %d ,keylen = %d",
                 kAlgSms4, key_idx, static_cast<int>(kSeqLen), static_cast<int>(kUnicastKeyLen));
  const u8* a = ctx->bssid;
  zel_wpa_printf(2, "[WAPI libquorv.so !!^_^!!]WIFI_unicast_key_set: ssid=%02x:%02x:%02x:%02x:%02x:%02x",
                 a[0], a[1], a[2], a[3], a[4], a[5]);
  const u8 seq[kSeqLen] = {};
  const DriverKey handed(key, kUnicastKeyLen);
  const int r = cb_set_key(*ctx, kAlgSms4, ctx->bssid, key_idx, kSetTx, seq, kSeqLen,
                           handed.data(), kUnicastKeyLen);
  if (r < 0) {
    zel_wpa_printf(2,
                   "[WAPI libquorv.so !!>_<!!] WIFI_unicast_key_set: Failed to set PTK to the "
                   "driver in %s",
                   "wapi_set_unicastkey");
    zel_wpa_printf(4, "WIFI_unicast_key_set: Failed to set PTK to the driver");
    return -1;
  }
  zel_wpa_printf(2, "WIFI_unicast_key_set: Installing USK to the driver. Done");
  return 0;
}

int install_group(asue_context* ctx, const u8* key, int key_len, int key_idx, const u8* keysc) {
  // The host reads key_len key bytes and 16 KEYSC bytes from these.
  if (keysc == nullptr || key_len < 0 || (key == nullptr && key_len > 0)) return -1;
  hexdump(2, "[WAPI-DEBUG]WIFI_group_key_set: KEYSC", Bytes(keysc, kSeqLen));
  log_key(2, "[WAPI-DEBUG]WIFI_group_key_set: KEY", static_cast<size_t>(key_len));
  if (!set_key_ready(ctx)) return -1;
  zel_wpa_printf(2, "WIFI_unicast_key_set: Installing MSK to the driver.");
  const DriverKey handed(key, static_cast<size_t>(key_len));
  const int r = cb_set_key(*ctx, kAlgSms4, kBroadcast, key_idx, kSetTx, keysc, kSeqLen,
                           handed.data(), static_cast<size_t>(key_len));
  if (r < 0) {
    zel_wpa_printf(4, "WPA: Failed to set MSK to the driver.");
    return -1;
  }
  zel_wpa_printf(2, "WIFI_unicast_key_set: Installing MSK to the driver. Done");
  return 0;
}

}  // namespace quorv::host

extern "C" {

// The key length is not used: the unicast key is always uek || uck.
int wapi_set_unicastkey(asue_context* ctx, const u8* key, int /*key_len*/, int key_idx) {
  return quorv::host::install_unicast(ctx, key, key_idx);
}

int wapi_set_groupkey(asue_context* ctx, const u8* key, int key_len, int key_idx,
                      const u8* keysc) {
  return quorv::host::install_group(ctx, key, key_len, key_idx, keysc);
}

}  // extern "C"
