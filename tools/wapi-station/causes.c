/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * causes - why an association failed, in the words of the person running
 * the station, from what the library reported on the way.
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <string.h>

#include "station.h"

/* What the library's lines mean for the person running the station. The
 * library gives its reasons in its log lines (at every level), its event
 * lines (msg) and a few lines on standard output; each line is looked up
 * here, and the latest match is the reason a failed run ends with. */
struct cause {
    const char *line; /* a part of the library's text */
    const char *why;
};
static const char k_driver_refused[] = "the driver refused a key";
static const struct cause k_causes[] = {
    {"Your Password is wrong !!!!", "the pre-shared key differs from the AE's"},
    {"WPA: 4-Way Handshake failed - pre-shared key may be incorrect",
     "the pre-shared key differs from the AE's"},
    {"ASU sign error!!!",
     "the AE's certificate was not issued by the ASU given with --asu-cert (the ASU's signature "
     "in the AE's answer does not verify under that certificate)"},
    {"AE sign error!!!",
     "the AE's signature does not verify under the certificate it presented (its certificate "
     "and its private key do not belong together)"},
    {"AE cert result is not ok!", "the ASU refused the AE's certificate"},
    {"ASUE cert result is not ok!", "the ASU refused this station's certificate (--user-cert)"},
    {"WPA: AP or STA's certificate is not valid !",
     "the AE reports that its own certificate or this station's is not valid"},
    {"WPA: not same asue id!",
     "the AE's answer names another station certificate than the one given with --user-cert"},
    {"WPA: not same ae id!", "the AE's answer names another AE than its activation did"},
    {"WPA: ECDH para is error", "the AE asks for another ECDH curve than WAPI's 192-bit curve"},
    {"WPA: AE_CERT type is not support", "the AE's certificate is not an X.509 certificate"},
    {"fail to sign data and will exit",
     "the station could not sign its request with the private key of --user-cert"},
    {"Failed to set PTK to the driver", k_driver_refused},
    {"WPA: Failed to set MSK to the driver", k_driver_refused},
    /* Why the library refuses certificate credentials (wapi-certcheck
     * explains every case). */
    {"X509_verify(user_cert) failure", "the certificate of --user-cert was not issued by the ASU of --asu-cert"},
    {"X509_verify(asu_cert) failure", "the certificate of --asu-cert is not self-signed"},
    {"user cert public key does not match the private key",
     "the private key in --user-cert does not belong to its certificate"},
    {"verify_key the public_private_key fail", "the private key in --user-cert is damaged"},
};

void note_cause(struct station *s, const char *text)
{
    for (size_t i = 0; i < sizeof k_causes / sizeof k_causes[0]; ++i) {
        if (strstr(text, k_causes[i].line)) {
            s->cause = k_causes[i].why;
            return;
        }
    }
}

/* failure_reason - the line a failed association ends with. */
const char *failure_reason(const struct station *s, int timed_out)
{
    static char text[256];
    if (s->cause == k_driver_refused && s->key_hook)
        return "the driver refused a key (the --key-hook program did not exit with status 0)";
    if (s->cause)
        return s->cause;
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
