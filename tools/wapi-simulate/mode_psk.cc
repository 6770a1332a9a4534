// SPDX-License-Identifier: BSD-3-Clause
// mode_psk.cc - --mode psk: the station and the AE share a pre-shared key.
#include <cstring>

#include "simulation.h"

namespace wapisim {
namespace {

bool setup_psk(Simulation& sim, std::string& why) {
  const std::string& k = sim.options().psk;
  if (k.empty() || k.size() > WAPI_PSK_MAX_LEN) {
    why = "the pre-shared key must have 1 to " + std::to_string(WAPI_PSK_MAX_LEN) + " bytes";
    return false;
  }
  wapi_user_param p{};
  p.auth_type = AUTH_TYPE_WAPI_PSK;
  p.para.kt = 0;  // ASCII passphrase
  p.para.kl = static_cast<uint32_t>(k.size());
  std::memcpy(p.para.kv, k.data(), k.size());
  if (wapi_set_user(&p) != 0) {
    why = "wapi_set_user refused the key";
    return false;
  }
  sim.say("  credentials: pre-shared key of %zu bytes (not shown)", k.size());
  return true;
}

const bool registered = [] {
  register_mode({"psk", "pre-shared key (--psk TEXT)", setup_psk});
  return true;
}();

}  // namespace
}  // namespace wapisim
