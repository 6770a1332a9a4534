// SPDX-License-Identifier: BSD-3-Clause
// tool_options.h - the command-line helpers shared by the C++ tools:
// --version, and numbers read strictly (the whole argument, decimal digits,
// a sign only where the range has negative values, inside the range), with
// one message that names the option and its range, and exit status 2.
// (wapi-station, a C program on the public headers, has its own few lines.)
#ifndef QUORV_TOOLS_TOOL_OPTIONS_H
#define QUORV_TOOLS_TOOL_OPTIONS_H

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "host/quorv.h"

namespace quorv::tools {

// whole_number - TEXT as a decimal integer from MIN to MAX, or nothing.
inline std::optional<long long> whole_number(std::string_view text, long long min, long long max) {
  if (text.empty() || (text.front() == '-' && min >= 0)) return std::nullopt;
  long long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || v < min || v > max) return std::nullopt;
  return v;
}

// number_option - the value given to OPTION, or the message and exit 2.
inline long long number_option(const char* tool, std::string_view option, const char* text,
                               long long min, long long max) {
  if (const auto v = whole_number(text, min, max)) return *v;
  std::fprintf(stderr, "%s: %.*s takes a whole number from %lld to %lld, not '%s'\n", tool,
               static_cast<int>(option.size()), option.data(), min, max, text);
  std::exit(2);
}

// mac_address - "xx:xx:xx:xx:xx:xx", one or two hexadecimal digits a
// group, and nothing else.
inline std::optional<std::array<uint8_t, 6>> mac_address(std::string_view text) {
  std::array<uint8_t, 6> mac{};
  for (size_t i = 0; i < mac.size(); ++i) {
    if (i > 0) {
      if (text.empty() || text.front() != ':') return std::nullopt;
      text.remove_prefix(1);
    }
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    const size_t digits = static_cast<size_t>(end - text.data());
    if (ec != std::errc{} || digits == 0 || digits > 2) return std::nullopt;
    mac[i] = static_cast<uint8_t>(v);
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return mac;
}

// is_version - true when ARG asks for the version, which it then prints.
inline bool is_version(const char* tool, std::string_view arg) {
  if (arg != "--version") return false;
  std::printf("%s %s\n", tool, QUORV_VERSION_STRING);
  return true;
}

}  // namespace quorv::tools

#endif
