// SPDX-License-Identifier: BSD-3-Clause
// station.h - the station: the library's own mutable state beside the
// context (hidden; nothing here is exported).
//
// asue_context is laid out for the host and holds what the protocol
// defines; what the library keeps for itself on top of it lives here, in
// one object that host/context.cc opens with the context (wapi_lib_init)
// and closes with it (wapi_lib_exit). Each member says once how long its
// value lasts. Handlers are handed the station by reference; nothing else
// reaches these members.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "host/host_internal.h"
#include "host/quorv.h"

namespace quorv::host {

// Buffers of the access authentication request builder: the frame and its
// signed part (2048 bytes each), and the 48-byte signature (r || s).
inline constexpr size_t kRequestBufferLen = 2048;
inline constexpr size_t kRequestSignatureLen = 48;

// AcceptedMsk - what this association has accepted of the multicast key
// announcements:
//   installed, index - whether the driver holds the current MSK, and under
//                      which key index (meaningful while the context's
//                      msk_installed is set);
//   have_id, last_id - the key announcement identifier of the last
//                      announcement answered. The AE counts it up for every
//                      announcement, so a lower one, or an equal one with
//                      another key, is a replay (or a reuse of the NMK's
//                      IV) and is refused.
struct AcceptedMsk {
  bool installed = false;
  uint8_t index = 0;
  bool have_id = false;
  uint8_t last_id[16] = {};
};

// CertRequestBuffers - the access authentication request is built in
// `frame`; its signed part is copied into `sign_data` (sign_len bytes) and
// the signature written into `signature`. Used inside one call of the
// builder only, which writes every byte it then reads: clear() at the
// start of a build only forgets the previous one's length (the bytes are
// the request, sent in the clear, so leaving them costs nothing), and
// wipe() zeroes all of it when the station closes.
struct CertRequestBuffers {
  std::array<uint8_t, kRequestBufferLen> frame{};
  std::array<uint8_t, kRequestBufferLen> sign_data{};
  size_t sign_len = 0;
  std::array<uint8_t, kRequestSignatureLen> signature{};

  void clear();
  void wipe();
};

// Awaited - what a frame sent waits for: its retransmission slot (the
// timer's t). The access authentication request awaits the response, the
// unicast key negotiation response the confirmation; the multicast key
// response awaits nothing and is never resent.
enum class Awaited : int { kAccessAuthResponse = 1, kUnicastConfirmation = 2, kNothing = 3 };

struct Station {
  // bkid_mismatch_count - unicast key negotiation requests whose BKID did
  // not match. Process-wide: it outlives the context (wapi_lib_exit keeps
  // it); association, an installed unicast key and an accepted access
  // authentication response set it back to 0.
  int bkid_mismatch_count = 0;
  // bk_proven - whether a unicast key negotiation under the current BK has
  // completed (its key is installed). From then on a request under another
  // BKID is not counted: the negotiation proved the key right, and such a
  // request can only be stray or forged. Association and disassociation
  // clear it (forget_association), and so does a new BK from an accepted
  // access authentication response.
  bool bk_proven = false;
  // accepted_msk - one association: association and disassociation forget
  // it (forget_association).
  AcceptedMsk accepted_msk;
  // cert_request - one call of the request builder (see above); wiped when
  // the station closes.
  CertRequestBuffers cert_request;
  // cert_members_written - whether a certificate exchange handler may have
  // written the context's certificate exchange members (ae_auth_flag to
  // ecdh_para, which disassociation clears) since they were last cleared.
  // While it is false they are all zero: the context starts zeroed and only
  // those handlers write them. Set before the activation and the response
  // are handled; disassociation clears the members and it.
  bool cert_members_written = false;
  // tick_pending - whether a registration of timer_run made through
  // cb_register_tick has neither fired nor been cancelled: from
  // registration to the tick's run or its cancellation.
  bool tick_pending = false;

  // forget_association - what one association accepted is forgotten
  // (association and disassociation).
  void forget_association() {
    accepted_msk = AcceptedMsk{};
    bk_proven = false;
  }

  // ---- the outbound port (host/port.cc) ----

  // send - hands the frame to the host (zel_wpa_ether_send) and keeps its
  // copy in the retransmission slot (timer_set). The frame stays the
  // caller's.
  void send(Bytes frame, Awaited slot);
  // install_unicast_key - the unicast key (uek || uck) to the driver under
  // key index `index` (wapi_set_unicastkey); true when the driver took it.
  [[nodiscard]] bool install_unicast_key(asue_context& ctx, std::span<const uint8_t, 32> key,
                                         uint8_t index);
  // install_group_key - the MSK to the driver under key index `index`
  // with the announcement's packet number as KEYSC (wapi_set_groupkey);
  // true when the driver took it.
  [[nodiscard]] bool install_group_key(asue_context& ctx, Bytes key, uint8_t index,
                                       std::span<const uint8_t, 16> keysc);
  // resend - an awaited message failed its checks (timer_resend).
  void resend();
  // awaited_arrived - the awaited message was accepted (timer_reset).
  void awaited_arrived();
  // give_up_on_ae - a fatal failure: deauthenticate and stop the timer
  // (wlan_deauth_for_otherc).
  void give_up_on_ae();
};

// station - the one station. Its members are meaningful between
// wapi_lib_init and wapi_lib_exit, except bkid_mismatch_count, which lasts
// as long as the process.
QUORV_HIDDEN Station& station();

// station_open / station_close - the station's per-context members start
// from their initial values with the context (wapi_lib_init) and are wiped
// with it (wapi_lib_exit); bkid_mismatch_count is kept.
QUORV_HIDDEN void station_open();
QUORV_HIDDEN void station_close();

}  // namespace quorv::host
