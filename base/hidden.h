// SPDX-License-Identifier: BSD-3-Clause
// hidden.h - QUORV_HIDDEN, the one visibility mark of the library's
// internal declarations.
//
// The library is built with hidden visibility by default, so only what
// QUORV_API (base/quorv_base.h) marks is exported; QUORV_HIDDEN says the same
// on the declarations of the internal headers, where a reader looks for
// it, and keeps them hidden in any unit built without the default.
#pragma once

#define QUORV_HIDDEN __attribute__((visibility("hidden")))
