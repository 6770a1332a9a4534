#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# key_hook.sh - stands where a driver's key installation would be, for the
# link test: it records what wapi-station hands it, the key itself only as
# its SHA-256, in the file named by QLK_HOOK_LOG.
read -r key
fp=$(printf "$(sed 's/../\\x&/g' <<<"$key")" | sha256sum | cut -d' ' -f1)
echo "$WAPI_KEY_KIND $WAPI_KEY_INDEX $WAPI_KEY_LEN $WAPI_KEY_ADDR $fp" >>"$QLK_HOOK_LOG"
