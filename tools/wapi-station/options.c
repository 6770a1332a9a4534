/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * options - the command line, and main.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "station.h"

/* number_arg - a whole decimal number from min to max, the whole argument,
 * no sign, no blanks; anything else ends the program with status 2. */
static long number_arg(const char *option, const char *text, long min, long max)
{
    char *end = NULL;
    errno = 0;
    const long v = text[0] >= '0' && text[0] <= '9' ? strtol(text, &end, 10) : 0;
    if (end == NULL || *end != 0 || errno != 0 || v < min || v > max)
        die(2, "%s takes a whole number from %ld to %ld, not '%s'", option, min, max, text);
    return v;
}

/* parse_mac - "xx:xx:xx:xx:xx:xx", one or two hexadecimal digits a group. */
static int parse_mac(const char *s, u8 out[6])
{
    for (int i = 0; i < 6; ++i) {
        if (i > 0 && *s++ != ':')
            return -1;
        int v = 0, digits = 0;
        for (; digits < 2 && isxdigit((unsigned char)*s); ++digits, ++s)
            v = v * 16 + (isdigit((unsigned char)*s) ? *s - '0' : (tolower((unsigned char)*s) - 'a' + 10));
        if (digits == 0)
            return -1;
        out[i] = (u8)v;
    }
    return *s == 0 ? 0 : -1;
}

static void usage(FILE *out)
{
    fprintf(out,
            "usage: wapi-station -i IFACE [--ae MAC] [--ae-ie HEX | --ae-ie-file FILE]\n"
            "                    (--psk-file FILE | --psk-hex-file FILE |\n"
            "                     --asu-cert FILE --user-cert FILE)\n"
            "                    [--once] [--timeout SECONDS] [--log-level N] [--timestamps]\n"
            "                    [--pcap FILE] [--key-hook PROGRAM]\n"
            "       wapi-station --version | --help\n"
            "A WAPI station (ASUE) on a real interface, driven by libquorv.so.\n"
            "  -i, --interface IFACE  the interface (WAI frames: EtherType 0x88B4)\n"
            "  --ae MAC               the AE's address (default: learned from its first\n"
            "                         WAI frame)\n"
            "  --ae-ie HEX            the AE's WAPI information element (from its beacon)\n"
            "  --ae-ie-file FILE      the same, as raw bytes in a file\n"
            "  --psk-file FILE        pre-shared key: a passphrase (text; a final line end\n"
            "                         is not part of it)\n"
            "  --psk-hex-file FILE    pre-shared key: hexadecimal\n"
            "                         (or WAPI_PSK / WAPI_PSK_HEX in the environment)\n"
            "  --asu-cert FILE        certificate mode: the ASU certificate (PEM)\n"
            "  --user-cert FILE       certificate mode: the user certificate and its EC\n"
            "                         private key (PEM)\n"
            "  --once                 exit 0 once the association has completed\n"
            "  --timeout SECONDS      exit 1 when no association has completed by then\n"
            "                         (1 to 1000000)\n"
            "  --log-level N          print the library's log lines from level N on (2 traces\n"
            "                         ... 5 errors; default 3), on standard error\n"
            "  --timestamps           begin each line with the monotonic time, [SECONDS.MICROS]\n"
            "  --pcap FILE            write the WAI frames of both directions\n"
            "  --key-hook PROGRAM     run PROGRAM for each key: WAPI_KEY_KIND, _INDEX, _LEN,\n"
            "                         _ADDR, _SEQ in its environment, the key in hex on its\n"
            "                         standard input; exit status 0 = installed\n"
            "  --version              print the version and exit\n"
            "Keys are printed by index, length and SHA-256 fingerprint only.\n"
            "Signals: SIGINT, SIGTERM disassociate and exit 0; SIGHUP reads the credential\n"
            "files again and starts the association anew.\n"
            "Exit status: 0 completed (--once) or stopped by a signal, 1 deauthenticated or\n"
            "timed out (the last line says why), 2 bad options, credentials or interface.\n");
}

int main(int argc, char **argv)
{
    struct station *s = &g_sta;
    struct credentials cred = {0};
    const char *pcap_path = NULL;
    int log_level = 3;

    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
#define VALUE() (i + 1 < argc ? argv[++i] : (die(2, "%s needs a value", a), (char *)0))
        if (!strcmp(a, "-i") || !strcmp(a, "--interface")) {
            s->ifname = VALUE();
        } else if (!strcmp(a, "--ae")) {
            const char *v = VALUE();
            if (parse_mac(v, s->ae) != 0)
                die(2, "--ae: not a MAC address (xx:xx:xx:xx:xx:xx): '%s'", v);
            s->ae_known = 1;
        } else if (!strcmp(a, "--ae-ie")) {
            const char *h = VALUE();
            s->ae_ie_len = parse_hex(h, strlen(h), s->ae_ie, sizeof s->ae_ie);
            if (s->ae_ie_len <= 0)
                die(2, "--ae-ie: not 1 to 255 bytes of hex");
        } else if (!strcmp(a, "--ae-ie-file")) {
            const char *path = VALUE();
            const long n = read_file("information element", path, (char *)s->ae_ie,
                                     sizeof s->ae_ie, 0);
            if (n < 0)
                die(2, "%s", g_why);
            if (n == 0)
                die(2, "%s: an information element has 1 to 255 bytes", path);
            s->ae_ie_len = (int)n;
        } else if (!strcmp(a, "--psk-file")) {
            cred.psk_file = VALUE();
        } else if (!strcmp(a, "--psk-hex-file")) {
            cred.psk_hex_file = VALUE();
        } else if (!strcmp(a, "--asu-cert")) {
            cred.asu_cert = VALUE();
        } else if (!strcmp(a, "--user-cert")) {
            cred.user_cert = VALUE();
        } else if (!strcmp(a, "--once")) {
            s->once = 1;
        } else if (!strcmp(a, "--timeout")) {
            s->timeout_s = number_arg(a, VALUE(), 1, 1000000);
        } else if (!strcmp(a, "--log-level")) {
            log_level = (int)number_arg(a, VALUE(), 2, 5);
        } else if (!strcmp(a, "--timestamps")) {
            g_timestamps = 1;
        } else if (!strcmp(a, "--pcap")) {
            pcap_path = VALUE();
        } else if (!strcmp(a, "--key-hook")) {
            s->key_hook = VALUE();
        } else if (!strcmp(a, "-h") || !strcmp(a, "--help")) {
            usage(stdout);
            return 0;
        } else if (!strcmp(a, "--version")) {
            printf("wapi-station %s\n", QUORV_VERSION_STRING);
            return 0;
        } else if (!strcmp(a, "--psk") || !strcmp(a, "--passphrase")) {
            die(2, "%s: keys are not taken from the command line, where other users can read "
                   "them; use --psk-file FILE or WAPI_PSK in the environment", a);
        } else {
            usage(stderr);
            die(2, "unknown option %s", a);
        }
#undef VALUE
    }
    if (!s->ifname) {
        usage(stderr);
        die(2, "no interface (-i IFACE)");
    }
    if (s->key_hook && access(s->key_hook, X_OK) != 0)
        die(2, "--key-hook: %s is not an executable program", s->key_hook);
    return run_station(s, &cred, pcap_path, log_level);
}
