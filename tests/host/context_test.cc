// SPDX-License-Identifier: BSD-3-Clause
// context_test.cc - lifecycle of the library context, the allocator, the
// byte-order helpers and the state query.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/host_internal.h"
#include "host/quorv.h"
#include "test_host.h"
#include "wai/quorv_wai.h"
#include "wai/station.h"

namespace {

using quorv::test::RecordingHost;

// Checks the state a new context must start in. It returns void because ASSERT_NE needs that, and
// a null context ends only this helper, not the calling test. sa and timer must point at storage
// inside the same context, so a pointer left over from an earlier context fails here.
void expect_fresh(const asue_context* ctx) {
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->sa, &ctx->sa_data);
  EXPECT_EQ(ctx->timer, &ctx->timer_data);
  EXPECT_EQ(ctx->wapi_state, 0u);
  // Not everything starts at zero: both key indices begin at 1 and the key length at 16, so a
  // context that was merely zero-filled would fail.
  EXPECT_EQ(ctx->sa->uskid, 1);
  EXPECT_EQ(ctx->sa->mskid, 1);
  EXPECT_EQ(ctx->sa->bk_len, 16u);
  EXPECT_EQ(ctx->ap_type, 0u);
  EXPECT_EQ(ctx->timer->t, 0);
  EXPECT_EQ(ctx->defrag, nullptr);
  const uint8_t zero[6] = {};
  EXPECT_EQ(std::memcmp(ctx->bssid, zero, 6), 0);
}

TEST(Lifecycle, InitExitInit) {
  RecordingHost host;
  ASSERT_EQ(host.init(), 0);
  EXPECT_EQ(quorv::host::s_init, 1);
  EXPECT_EQ(quorv::host::little_endian, 1);
  expect_fresh(s_asue);
  EXPECT_EQ(s_asue->wapi_cb, host.table());

  // The banner goes straight to the host with the library's own format;
  // the version lines precede the context and so are not seen.
  ASSERT_FALSE(host.logs().empty());
  // Level 2 arrives although the threshold is 3, so the banner bypasses the filter that drops the
  // level 2 line checked below.
  EXPECT_EQ(host.logs()[0].level, 2);
  EXPECT_EQ(host.logs()[0].format, "[WAPI]%s => !!!wapi_lib_init!!! in libquorv.so");
  EXPECT_EQ(host.logs()[0].text, "[WAPI]wapi_lib_init => !!!wapi_lib_init!!! in libquorv.so");
  EXPECT_FALSE(host.has_log("version = "));
  EXPECT_FALSE(host.has_log("log testing"));  // level 2 under threshold 3

  // Dirty two fields that expect_fresh wants at zero, so the second init fails the check if it
  // carries old values over.
  s_asue->ap_type = 2;
  s_asue->wapi_state = 5;
  EXPECT_EQ(host.exit(), 0);
  EXPECT_EQ(s_asue, nullptr);
  EXPECT_EQ(quorv::host::s_init, 0);

  ASSERT_EQ(host.init(), 0);
  expect_fresh(s_asue);
}

// The threshold is set before init because the line is logged during init. It is process-wide, so
// it goes back to 3 at once.
TEST(Lifecycle, LevelTwoBannerWithLowThreshold) {
  RecordingHost host;
  wapi_set_log_level(2);
  ASSERT_EQ(host.init(), 0);
  wapi_set_log_level(3);
  EXPECT_EQ(host.count_log_exact("[WAPI] log testing in ddms"), 1u);
}

TEST(Lifecycle, SecondInitRefusedFirstContextKeepsWorking) {
  RecordingHost host;
  ASSERT_EQ(host.init(), 0);
  asue_context* first = s_asue;
  wapi_cb* table = host.table();
  // Drop the lines of the first init, so the two counted below come from the refused call alone.
  host.clear();

  wapi_cb* second = host.make_table();
  EXPECT_EQ(wapi_lib_init(second), -1);
  std::free(second);  // still the host's after a refused init
  EXPECT_EQ(s_asue, first);
  EXPECT_EQ(s_asue->wapi_cb, table);
  // The version lines are logged before the refusal. They reach the host this time because the
  // first context is still there to carry them.
  ASSERT_EQ(host.logs().size(), 2u);
  EXPECT_EQ(host.logs()[0].level, 3);
  EXPECT_EQ(host.logs()[0].format, "%s");
  EXPECT_EQ(host.logs()[0].text, "version = IPAW_V1.2_20111110\n");
  EXPECT_EQ(host.logs()[1].text, "20121203: updated for handle unicast key retry\n");

  zel_wpa_printf(3, "still here %d", 1);
  EXPECT_EQ(host.count_log_exact("still here 1"), 1u);
}

TEST(Lifecycle, SecondExitTouchesNothing) {
  RecordingHost host;
  ASSERT_EQ(host.init(), 0);
  EXPECT_EQ(host.exit(), 0);
  host.clear();
  EXPECT_EQ(wapi_lib_exit(), 0);
  EXPECT_EQ(wapi_lib_exit(), 0);
  EXPECT_TRUE(host.logs().empty());
  EXPECT_TRUE(host.events().empty());
  EXPECT_EQ(s_asue, nullptr);
}

TEST(Lifecycle, ExitCancelsTickAndReleasesPendingReassembly) {
  RecordingHost host;
  ASSERT_EQ(host.init(), 0);
  // A reassembly in progress, as the receive path leaves it.
  auto* rec = static_cast<wai_buf*>(zel_get_buffer(sizeof(wai_buf)));
  ASSERT_NE(rec, nullptr);
  rec->data = static_cast<u8*>(zel_get_buffer(WAI_DEFRAG_LEN));
  rec->cap = WAI_DEFRAG_LEN;
  rec->len = 12;
  s_asue->defrag = rec;
  host.clear();
  EXPECT_EQ(host.exit(), 0);  // LeakSanitizer reports the record if it stays
  ASSERT_EQ(host.cancellations().size(), 1u);
  EXPECT_EQ(host.cancellations()[0].handler, &quorv::host::timer_run);
  EXPECT_EQ(host.cancellations()[0].eloop_data, nullptr);
  EXPECT_EQ(host.cancellations()[0].user_data, nullptr);
  EXPECT_EQ(host.count_log_exact("[WAPI-Timer] timer destory"), 1u);
}

TEST(Lifecycle, NullTableIsRefused) {
  RecordingHost host;
  EXPECT_EQ(wapi_lib_init(nullptr), -1);
  EXPECT_EQ(s_asue, nullptr);
  EXPECT_EQ(quorv::host::s_init, 0);
}

TEST(Lifecycle, EmptySlotsAreNeverCalled) {
  // Every slot empty, host_ctx and log included: the library runs silently.
  RecordingHost host(~0u);
  ASSERT_EQ(host.init(), 0);
  zel_wpa_printf(5, "nobody hears this");
  // With no register_timeout slot no host would ever fire the tick, so the test runs the timer and
  // the resends by hand.
  timer_set(2, reinterpret_cast<const u8*>("abc"), 3);
  quorv::host::timer_run(nullptr, nullptr);
  timer_resend();
  timer_resend();
  timer_resend();
  quorv::host::cb_msg(*s_asue, "x");
  quorv::host::cb_set_state(*s_asue, 7);
  EXPECT_EQ(host.exit(), 0);
  EXPECT_TRUE(host.logs().empty());
  EXPECT_TRUE(host.events().empty());
}

TEST(Lifecycle, ProcessWideFlagsOutliveTheContext) {
  RecordingHost host;
  ASSERT_EQ(host.init(), 0);
  quorv::host::station().bkid_mismatch_count = 2;
  wapi_set_log_level(4);
  EXPECT_EQ(host.exit(), 0);
  ASSERT_EQ(host.init(), 0);
  EXPECT_EQ(quorv::host::station().bkid_mismatch_count, 2);
  EXPECT_EQ(quorv::host::little_endian, 1);
  EXPECT_EQ(wapi_get_log_level(), 4);
  // Put the process-wide values back, since exit does not reset them and later tests would inherit
  // them.
  quorv::host::station().bkid_mismatch_count = 0;
  wapi_set_log_level(3);
}

struct StateCase {
  uint32_t rekeyed, ap_type, state;
  int expected;
};

TEST(GetState, Table) {
  RecordingHost host;
  EXPECT_EQ(wapi_get_state(), 0);  // no context
  ASSERT_EQ(host.init(), 0);
  // With usk_rekeyed set, ap_type 1 or 2 remaps some states: {1, 2, 4} gives 9, {1, 1, 4} gives 8
  // and {1, 1, 5} gives 7. States 0 and 6 come back as they are, and so do the rows with ap_type 0
  // or 3, such as {1, 3, 5} giving 5.
  const StateCase cases[] = {
      {1, 2, 4, 9}, {1, 2, 1, 9}, {1, 1, 2, 8}, {1, 1, 4, 8}, {1, 1, 5, 7}, {1, 2, 5, 7},
      {1, 1, 7, 7}, {1, 2, 6, 6}, {1, 2, 0, 0}, {1, 0, 3, 3}, {1, 3, 5, 5},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "rekeyed " << c.rekeyed << " ap_type " << c.ap_type
                                    << " state " << c.state);
    s_asue->usk_rekeyed = c.rekeyed;
    s_asue->ap_type = c.ap_type;
    s_asue->wapi_state = c.state;
    EXPECT_EQ(wapi_get_state(), c.expected);
  }
  // Without a rekey the stored state is returned unchanged for every pairing of ap_type 0 to 2
  // with state 0 to 7.
  s_asue->usk_rekeyed = 0;
  for (uint32_t ap = 0; ap <= 2; ++ap) {
    for (uint32_t s = 0; s <= 7; ++s) {
      s_asue->ap_type = ap;
      s_asue->wapi_state = s;
      EXPECT_EQ(wapi_get_state(), static_cast<int>(s));
    }
  }
}

TEST(Helpers, BufferIsZeroFilled) {
  auto* p = static_cast<uint8_t*>(zel_get_buffer(64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(zel_free_buffer(p, 64), 0);
  EXPECT_EQ(zel_free_buffer(nullptr, 64), 0);
  // A negative length must yield null; converted to size_t, -1 would ask for the largest possible
  // size.
  EXPECT_EQ(zel_get_buffer(-1), nullptr);
}

TEST(Helpers, ShortByteOrder) {
  u8 out[2] = {};
  // 258 is 0x0102, and the high byte is stored first whatever the machine's order.
  zel_setshort(out, 258);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);

  // little_endian is process-wide, so it is saved before both settings are forced. At 1
  // zel_getshort swaps the two bytes, at 0 it copies them in order.
  const int saved = quorv::host::little_endian;
  const u8 in[2] = {1, 2};
  quorv::host::little_endian = 1;
  zel_getshort(in, out);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 1);
  uint16_t v;
  std::memcpy(&v, out, 2);
  // Bytes {2, 1} read as 258 only on a little-endian machine; a big-endian one would read 513, so
  // the check is compiled in by native order.
  if constexpr (std::endian::native == std::endian::little) {
    EXPECT_EQ(v, 258);
  }
  quorv::host::little_endian = 0;
  zel_getshort(in, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  quorv::host::little_endian = saved;
}

}  // namespace
