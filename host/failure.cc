// SPDX-License-Identifier: BSD-3-Clause
// failure.cc - why the last association failed, for the host
// (wapi_get_fail_cause) and in words (wapi_fail_cause_text). The causes
// are recorded where the failures happen (wai/station.h, Failure).
#include <cstddef>

#include "host/host_internal.h"
#include "host/quorv.h"

namespace {

// The texts of the causes, by number (enum wapi_fail_cause).
constexpr const char* kTexts[] = {
    "no failure",
    "the pre-shared key differs from the AE's",
    "the ASU's signature does not verify under the ASU certificate",
    "the AE's signature does not verify under the AE's certificate",
    "the ASU refused the AE's certificate",
    "the ASU refused the station's certificate",
    "the AE refused access",
    "the AE's answer names another AE, station or certificate than the exchange's",
    "the AE asks for an ECDH parameter other than the 192-bit curve",
    "the station could not sign its access authentication request",
    "the driver refused a key",
    "no answer from the AE before the resends ran out",
    "a key message of the AE failed its MIC check",
    "the AE's messages failed the protocol's checks",
};
static_assert(sizeof kTexts / sizeof kTexts[0] == WAPI_FAIL_PROTOCOL + 1);

}  // namespace

extern "C" QUORV_API enum wapi_fail_cause wapi_get_fail_cause(int* code) {
  const bool have = quorv::host::s_init && s_asue != nullptr;
  const quorv::wai::Failure& f = quorv::wai::failure();
  if (code != nullptr) *code = have ? f.code : 0;
  return have ? static_cast<wapi_fail_cause>(f.cause) : WAPI_FAIL_NONE;
}

extern "C" QUORV_API const char* wapi_fail_cause_text(int cause) {
  if (cause < 0 || static_cast<size_t>(cause) >= sizeof kTexts / sizeof kTexts[0]) {
    return "unknown cause";
  }
  return kTexts[cause];
}
