/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * causes - why an association failed, in the words of the person running
 * the station, from the cause the library recorded (wapi_get_fail_cause).
 */
#define _GNU_SOURCE
#include <stdio.h>

#include "station.h"

/* The station's words for the library's causes; a cause without words of
 * its own is given in the library's (wapi_fail_cause_text). */
struct words {
    int cause;
    const char *why;
};
static const struct words k_words[] = {
    {WAPI_FAIL_WRONG_PSK, "the pre-shared key differs from the AE's"},
    {WAPI_FAIL_ASU_SIGNATURE,
     "the AE's certificate was not issued by the ASU given with --asu-cert (the ASU's signature "
     "in the AE's answer does not verify under that certificate)"},
    {WAPI_FAIL_AE_SIGNATURE,
     "the AE's signature does not verify under the certificate it presented (its certificate "
     "and its private key do not belong together)"},
    {WAPI_FAIL_AE_CERT_REFUSED, "the ASU refused the AE's certificate"},
    {WAPI_FAIL_STA_CERT_REFUSED, "the ASU refused this station's certificate (--user-cert)"},
    {WAPI_FAIL_ACCESS_REFUSED, "the AE reports that its own certificate or this station's is not valid"},
    {WAPI_FAIL_IDENTITY_MISMATCH,
     "the AE's answer names another AE, station certificate or certificate verification than "
     "the exchange's (--user-cert, and the AE's certificate in its activation)"},
    {WAPI_FAIL_ECDH_PARAMETER, "the AE asks for another ECDH curve than WAPI's 192-bit curve"},
    {WAPI_FAIL_SIGN, "the station could not sign its request with the private key of --user-cert"},
    {WAPI_FAIL_KEY_REFUSED, "the driver refused a key"},
    {WAPI_FAIL_NO_ANSWER, "the AE stopped answering (the library's resends ran out)"},
    {WAPI_FAIL_PROTOCOL,
     "the AE's answers failed the library's checks (the log with --log-level 2 shows which)"},
};

/* failure_reason - the line a failed association ends with. Read after
 * the association has ended (the library's deauthentication, or the
 * station's CONN_DISASSOC), when the library has recorded why. */
const char *failure_reason(const struct station *s, int timed_out)
{
    static char text[512];
    int code = 0;
    const enum wapi_fail_cause cause = wapi_get_fail_cause(&code);
    if (cause == WAPI_FAIL_KEY_REFUSED && s->key_hook)
        return "the driver refused a key (the --key-hook program did not exit with status 0)";
    if (cause != WAPI_FAIL_NONE) {
        const char *why = wapi_fail_cause_text(cause);
        for (size_t i = 0; i < sizeof k_words / sizeof k_words[0]; ++i)
            if (k_words[i].cause == (int)cause)
                why = k_words[i].why;
        if (cause == WAPI_FAIL_AE_CERT_REFUSED || cause == WAPI_FAIL_STA_CERT_REFUSED) {
            snprintf(text, sizeof text, "%s (verdict %d)", why, code);
            return text;
        }
        if (cause == WAPI_FAIL_ACCESS_REFUSED) {
            snprintf(text, sizeof text, "%s (access result %d)", why, code);
            return text;
        }
        return why;
    }
    if (s->rx_frames == 0)
        return "no answer from the AE (no WAI frame came from it)";
    if (timed_out) {
        snprintf(text, sizeof text,
                 "the association did not complete within --timeout %ld s (the log with "
                 "--log-level 2 shows how far it came)", s->timeout_s);
        return text;
    }
    return "the AE stopped answering, or its answers failed the library's checks (the log with "
           "--log-level 2 shows which)";
}
