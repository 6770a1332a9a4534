// SPDX-License-Identifier: BSD-3-Clause
// station.h - the station as the protocol sees it: the library's own
// mutable state beside the context, and the station's one way out to its
// host (hidden; nothing here is exported).
//
// asue_context is laid out for the host and holds what the protocol
// defines; what the library keeps for itself on top of it lives here, in
// one object that the host's edge opens with the context (wapi_lib_init)
// and closes with it (wapi_lib_exit). Each member says once how long its
// value lasts. Handlers are handed the station by reference; nothing else
// reaches these members.
//
// The way out (frames to the host, the retransmission timer, the keys to
// the driver, deauthentication, the host's event and state reports) is the
// interface HostPort, declared here, where the protocol needs it. host/,
// the edge to the host, implements it and hands it down with the station;
// the protocol reaches the host through nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/hidden.h"
#include "base/quorv_base.h"
#include "base/secure.h"

namespace quorv::wai {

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

// Awaited - what a frame sent waits for: its retransmission slot (the
// timer's t). The access authentication request awaits the response, the
// unicast key negotiation response the confirmation; the multicast key
// response awaits nothing and is never resent.
enum class Awaited : int { kAccessAuthResponse = 1, kUnicastConfirmation = 2, kNothing = 3 };

// FrameInForce - the last frame this association acted on anew (answered
// or moved on by), by the SHA-256 of its subtype and body: the header,
// and with it the packet number, is not part of it. The same content
// again, under any packet number, is a repeat of it (the AE's
// retransmission, or someone's copy), handled as such and never taken for
// a new frame.
struct FrameInForce {
  bool have = false;
  uint8_t digest[32] = {};
};

// Failure - why the association is failing, for wapi_get_fail_cause.
//   cause, code       - the failure of the last association that failed
//                       (WAPI_FAIL_NONE from association on until one
//                       fails); code is the verdict or access result of
//                       the causes that carry one, else 0;
//   suspect,          - why the latest frame of the AE was refused since
//   suspect_code        the last one accepted (note_failure): what the
//                       association fails of if it ends before another
//                       frame is accepted;
//   completed         - whether this association has completed (its
//                       multicast key installed).
// Only refusals that the host can act on are noted; a frame dropped for
// its form alone leaves the suspect as it was, and a resend with none
// noted ends as WAPI_FAIL_PROTOCOL (host/timer.cc).
struct Failure {
  int cause = WAPI_FAIL_NONE;
  int code = 0;
  int suspect = WAPI_FAIL_NONE;
  int suspect_code = 0;
  bool completed = false;

  // commit - the association has failed: the suspect, or `otherwise` when
  // none was noted, becomes its cause.
  void commit(int otherwise) {
    cause = suspect != WAPI_FAIL_NONE ? suspect : otherwise;
    code = suspect != WAPI_FAIL_NONE ? suspect_code : 0;
  }
  // accepted - a frame of the AE was taken: earlier refusals are history.
  void accepted() {
    suspect = WAPI_FAIL_NONE;
    suspect_code = 0;
  }
};

// failure - the one record (process-wide, like the context it describes:
// the refusals are noted deep in the checks, which see the context and the
// frame alone). note_failure - the frame being handled is refused for
// `cause` (code: the verdict or result it carried). Neither changes what
// the station sends.
QUORV_HIDDEN Failure& failure();
QUORV_HIDDEN void note_failure(wapi_fail_cause cause, int code = 0);

// HostPort - what the protocol needs from its host, each call on the
// context it works on. Implemented by host/ (host/port.cc), which hands it
// down as the station's `port`.
class HostPort {
 public:
  // send_and_keep - the frame to the host, and its copy kept in the
  // retransmission slot as what it awaits. The frame stays the caller's.
  // It answers a frame of the AE: refusals noted before it are forgotten
  // (Failure::accepted).
  virtual void send_and_keep(asue_context& ctx, Bytes frame, Awaited awaited) = 0;
  // timer_clear - the awaited message was accepted: the timer idle, the
  // stored frame wiped.
  virtual void timer_clear(asue_context& ctx) = 0;
  // timer_retry - an awaited message failed its checks: the stored frame
  // goes out again, or the retry limit deauthenticates with the noted
  // refusal as the failure's cause (WAPI_FAIL_PROTOCOL if none).
  virtual void timer_retry(asue_context& ctx) = 0;
  // give_up - a fatal failure: its cause is the noted refusal
  // (WAPI_FAIL_PROTOCOL if none); then deauthenticate, stop the timer and
  // leave it idle.
  virtual void give_up(asue_context& ctx) = 0;
  // install_unicast - uek || uck (32 bytes at key) to the driver under
  // key_idx; install_group - key_len key bytes under key_idx with the
  // 16-byte KEYSC. Each: whether the driver took the key.
  [[nodiscard]] virtual bool install_unicast(asue_context& ctx, const u8* key, int key_idx) = 0;
  [[nodiscard]] virtual bool install_group(asue_context& ctx, const u8* key, int key_len,
                                           int key_idx, const u8* keysc) = 0;
  // event - a control-interface event line for the host.
  virtual void event(asue_context& ctx, const char* text) = 0;
  // report_state - a supplicant state number for the host.
  virtual void report_state(asue_context& ctx, int state) = 0;

 protected:
  ~HostPort() = default;
};

struct Station {
  constexpr explicit Station(HostPort& way_out) : port(way_out) {}
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // port - the way out to the host, for as long as the station exists.
  HostPort& port;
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
  // cert_members_written - whether a certificate exchange handler may have
  // written the context's certificate exchange members (ae_auth_flag to
  // ecdh_para, which disassociation clears) since they were last cleared.
  // While it is false they are all zero: the context starts zeroed and only
  // those handlers write them. Set before the activation and the response
  // are handled; disassociation clears the members and it.
  bool cert_members_written = false;
  // in_force - one association: association and disassociation forget
  // it (forget_association).
  FrameInForce in_force;
  // forget_association - what one association accepted is forgotten
  // (association and disassociation).
  void forget_association() {
    accepted_msk = AcceptedMsk{};
    bk_proven = false;
    in_force = FrameInForce{};
  }
};

}  // namespace quorv::wai
