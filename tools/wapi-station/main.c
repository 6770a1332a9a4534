/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * wapi-station - a reference host of libquorv.so on a real link.
 *
 * It plays the supplicant's part around the library on one Ethernet-like
 * interface (a veth, a bridge port, or a Wi-Fi interface whose driver hands
 * WAI frames up as EtherType 0x88B4):
 *
 *   - one event loop: poll() over an AF_PACKET socket bound to the interface
 *     and EtherType 0x88B4, a signalfd for SIGINT/SIGTERM (disassociate and
 *     exit) and SIGHUP (read the credentials again and associate anew, as a
 *     supplicant reloads its configuration), and the poll timeout taken from
 *     a small list of one-shot timers, which is what the library's
 *     register_timeout / cancel_timeout slots need;
 *   - ether_send puts the library's WAI frame behind an Ethernet header to
 *     the AE and writes it to the socket;
 *   - every frame received for this station (its MAC or broadcast) from the
 *     AE goes to wapi_set_rx_wai with the length exactly as received;
 *   - set_key prints the key index, the length and a SHA-256 fingerprint of
 *     the key (never the key), and optionally hands the key to a hook
 *     program on its standard input, which stands where a driver would be.
 *
 * Credentials come from files or the environment, never from the command
 * line, where every user of the machine could read them.
 *
 * A failed run ends with one line that says why ("failed: ..."), taken from
 * what the library reported on the way: its log lines, its event lines and
 * the few lines it writes to standard output, which this host reads back
 * through a pipe (see capture_library_stdout).
 *
 * Only the public C API of the library is used: host/quorv.h for the host
 * interface and crypto/quorv_crypto.h for the fingerprint's SHA-256.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "crypto/quorv_crypto.h"
#include "host/quorv.h"

#define ETH_P_WAI 0x88B4
#define ETH_HLEN_ 14
#define MAX_TIMERS 8

static const u8 k_broadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

/* One registration of register_timeout: called once at `due`. */
struct host_timer {
    int used;
    struct timespec due;
    wapi_timeout_handler handler;
    void *eloop_data;
    void *user_data;
};

struct station {
    const char *ifname;
    int sock;
    int ifindex;
    u8 own[6];
    u8 ae[6];
    int ae_known;   /* given with --ae, or learned from the first WAI frame */
    int associated; /* CONN_ASSOC has been reported to the library */
    u8 ae_ie[255];
    int ae_ie_len;

    int once;
    int completed;
    int last_state; /* the last set_state report */
    int stop;      /* leave the event loop */
    int exit_code; /* the process's exit status once stopped */
    struct timespec give_up; /* --timeout: no completed association by then */
    int has_give_up;

    long timeout_s;          /* --timeout, 0 = none */
    unsigned long rx_frames; /* WAI frames from the AE since the association began */
    const char *cause;       /* the library's latest reason for a failure, or NULL */

    const char *key_hook;
    FILE *pcap;
    unsigned long dropped;
    struct host_timer timers[MAX_TIMERS];
};

static struct station g_sta = {.sock = -1};

/* ---- output: every line, optionally behind the monotonic time ---- */

static int g_timestamps; /* --timestamps */
/* The station's own standard output. The process's standard output (fd 1)
 * is a pipe that collects what the library writes there. */
static FILE *g_out;

static void put_line(FILE *f, const char *text)
{
    if (g_timestamps) {
        struct timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        fprintf(f, "[%5lld.%06ld] ", (long long)t.tv_sec, t.tv_nsec / 1000);
    }
    fputs(text, f);
    fputc('\n', f);
    fflush(f);
}

static void vput(FILE *f, const char *prefix, const char *fmt, va_list ap)
{
    char text[2048];
    const size_t n = strlen(prefix);
    memcpy(text, prefix, n + 1);
    vsnprintf(text + n, sizeof text - n, fmt, ap);
    put_line(f, text);
}

/* say - one line of the station's report, on its standard output. */
static void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void say(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vput(g_out ? g_out : stdout, "", fmt, ap);
    va_end(ap);
}

/* warn - a problem worth a line on standard error. */
static void warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void warn(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vput(stderr, "wapi-station: ", fmt, ap);
    va_end(ap);
}

static void die(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3), noreturn));
static void die(int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vput(stderr, "wapi-station: ", fmt, ap);
    va_end(ap);
    exit(code);
}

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

static const char *mac_text(const u8 m[6])
{
    static char buf[2][18];
    static int which;
    char *b = buf[which ^= 1];
    snprintf(b, 18, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return b;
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

static int hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* parse_hex - hexadecimal text (blanks and colons ignored) into at most cap
 * bytes; the number of bytes, or -1. */
static int parse_hex(const char *s, size_t n, u8 *out, size_t cap)
{
    size_t len = 0;
    int hi = -1;
    for (size_t i = 0; i < n; ++i) {
        const int c = (unsigned char)s[i];
        if (c == ' ' || c == ':' || c == '\n' || c == '\r' || c == '\t')
            continue;
        const int v = hex_value(c);
        if (v < 0)
            return -1;
        if (hi < 0) {
            hi = v;
            continue;
        }
        if (len == cap)
            return -1;
        out[len++] = (u8)(hi << 4 | v);
        hi = -1;
    }
    return hi < 0 ? (int)len : -1;
}

static void timespec_add_us(struct timespec *t, long long us)
{
    t->tv_sec += (time_t)(us / 1000000);
    t->tv_nsec += (long)(us % 1000000) * 1000;
    if (t->tv_nsec >= 1000000000L) {
        t->tv_sec += 1;
        t->tv_nsec -= 1000000000L;
    }
}

static long long ms_until(const struct timespec *due, const struct timespec *now)
{
    long long ms = (long long)(due->tv_sec - now->tv_sec) * 1000 +
                   (due->tv_nsec - now->tv_nsec) / 1000000;
    /* Round up, so that poll does not wake a millisecond early and spin. */
    if ((due->tv_nsec - now->tv_nsec) % 1000000 > 0)
        ++ms;
    return ms;
}

static int before_or_at(const struct timespec *a, const struct timespec *b)
{
    return a->tv_sec < b->tv_sec || (a->tv_sec == b->tv_sec && a->tv_nsec <= b->tv_nsec);
}

/* ---- credentials: files or the environment, never argv ---- */

/* Why the last reading of a file or of the credentials failed. */
static char g_why[512];

static int fail_why(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static int fail_why(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(g_why, sizeof g_why, fmt, ap);
    va_end(ap);
    return -1;
}

/* read_file - the whole of a regular file into buf (at most cap bytes): its
 * length, or -1 with the reason in g_why when it is missing, unreadable,
 * not a regular file or too large. O_NONBLOCK: a FIFO must not block in
 * open(); it is refused by the check that follows, before any read. A file
 * with a secret in it that others may read earns a warning. */
static long read_file(const char *what, const char *path, char *buf, size_t cap, int secret)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail_why("cannot read the %s file %s: %s", what, path, strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail_why("the %s file %s is not a regular file", what, path);
    }
    if (secret && (st.st_mode & (S_IRWXG | S_IRWXO)))
        warn("warning: %s is readable by other users (chmod 600 it)", path);
    size_t len = 0;
    for (;;) {
        if (len == cap) {
            char extra;
            const ssize_t more = read(fd, &extra, 1);
            close(fd);
            if (more != 0)
                return fail_why("the %s file %s is larger than %zu bytes", what, path, cap);
            return (long)len;
        }
        const ssize_t n = read(fd, buf + len, cap - len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            close(fd);
            return fail_why("cannot read the %s file %s: %s", what, path, strerror(e));
        }
        if (n == 0)
            break;
        len += (size_t)n;
    }
    close(fd);
    return (long)len;
}

static size_t trim_line_end(const char *s, size_t n)
{
    while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r'))
        --n;
    return n;
}

struct credentials {
    const char *psk_file;     /* passphrase, as text */
    const char *psk_hex_file; /* key, as hexadecimal text */
    const char *asu_cert;     /* ASU certificate (PEM) */
    const char *user_cert;    /* user certificate and its EC private key (PEM) */
};

/* read_credentials - fills the library's record from the files, or from
 * WAPI_PSK / WAPI_PSK_HEX in the environment: the mode's name, or NULL with
 * the reason in g_why. The library is not touched. */
static const char *read_credentials(const struct credentials *c, wapi_user_param *p)
{
    char text[2 * WAPI_PSK_MAX_LEN + 8];
    memset(p, 0, sizeof *p);
    const int cert = c->asu_cert || c->user_cert;
    const int psk_given = c->psk_file || c->psk_hex_file;
    if (cert && psk_given)
        return fail_why("give either a pre-shared key or certificates, not both"), NULL;
    if (cert) {
        if (!c->asu_cert || !c->user_cert)
            return fail_why("certificate mode needs both --asu-cert FILE and --user-cert FILE"), NULL;
        p->auth_type = AUTH_TYPE_WAPI_CERT;
        /* Each PEM text must leave room for its terminating zero; the
         * user's file holds the private key as well. */
        if (read_file("ASU certificate", c->asu_cert, p->para.asu_cert, WAPI_CERT_FIELD_LEN - 1, 0) < 0 ||
            read_file("user certificate", c->user_cert, p->para.user_cert, WAPI_CERT_FIELD_LEN - 1, 1) < 0) {
            explicit_bzero(p, sizeof *p);
            return NULL;
        }
        return "certificate";
    }
    const char *env_text = getenv("WAPI_PSK");
    const char *env_hex = getenv("WAPI_PSK_HEX");
    long n;
    int is_hex;
    if (psk_given) {
        is_hex = c->psk_hex_file != NULL;
        n = read_file(is_hex ? "pre-shared key (hex)" : "pre-shared key",
                      is_hex ? c->psk_hex_file : c->psk_file, text, sizeof text - 1, 1);
        if (n < 0) {
            explicit_bzero(text, sizeof text); /* a failed read may have filled it */
            return NULL;
        }
    } else if (env_text || env_hex) {
        is_hex = env_text == NULL;
        const char *v = is_hex ? env_hex : env_text;
        n = (long)strlen(v);
        if ((size_t)n > sizeof text - 1)
            return fail_why("the pre-shared key in the environment is too long"), NULL;
        memcpy(text, v, (size_t)n);
    } else {
        return fail_why("no credentials: give --psk-file FILE, --psk-hex-file FILE, WAPI_PSK or "
                        "WAPI_PSK_HEX in the environment, or --asu-cert FILE --user-cert FILE"),
               NULL;
    }
    const size_t len = trim_line_end(text, (size_t)n);
    const char *mode = "pre-shared key";
    p->auth_type = AUTH_TYPE_WAPI_PSK;
    if (is_hex) {
        const int k = parse_hex(text, len, p->para.kv, WAPI_PSK_MAX_LEN);
        if (k <= 0)
            mode = NULL, fail_why("the hexadecimal pre-shared key is not 1 to %d bytes of hex",
                                  WAPI_PSK_MAX_LEN);
        p->para.kt = 1;
        p->para.kl = k > 0 ? (uint32_t)k : 0;
    } else if (len == 0 || len > WAPI_PSK_MAX_LEN) {
        mode = NULL;
        fail_why("the passphrase must have 1 to %d bytes", WAPI_PSK_MAX_LEN);
    } else {
        memcpy(p->para.kv, text, len);
        p->para.kt = 0;
        p->para.kl = (uint32_t)len;
    }
    explicit_bzero(text, sizeof text);
    if (!mode)
        explicit_bzero(p, sizeof *p);
    return mode;
}

/* ---- pcap of both directions ---- */

static void pcap_put(FILE *f, const void *p, size_t n) { (void)fwrite(p, 1, n, f); }

static void pcap_open(const char *path)
{
    g_sta.pcap = fopen(path, "wbe");
    if (!g_sta.pcap)
        die(2, "cannot write %s: %s", path, strerror(errno));
    const uint32_t h32[] = {0xa1b2c3d4u};
    const uint16_t ver[] = {2, 4};
    const uint32_t rest[] = {0, 0, 65535, 1 /* LINKTYPE_ETHERNET */};
    pcap_put(g_sta.pcap, h32, sizeof h32);
    pcap_put(g_sta.pcap, ver, sizeof ver);
    pcap_put(g_sta.pcap, rest, sizeof rest);
    fflush(g_sta.pcap);
}

static void pcap_record(const u8 *frame, size_t len)
{
    if (!g_sta.pcap)
        return;
    struct timeval tv;
    gettimeofday(&tv, NULL);
    const uint32_t rec[] = {(uint32_t)tv.tv_sec, (uint32_t)tv.tv_usec, (uint32_t)len,
                            (uint32_t)len};
    pcap_put(g_sta.pcap, rec, sizeof rec);
    pcap_put(g_sta.pcap, frame, len);
    fflush(g_sta.pcap);
}

/* ---- why an association failed: from what the library reported ---- */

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

static void note_cause(struct station *s, const char *text)
{
    for (size_t i = 0; i < sizeof k_causes / sizeof k_causes[0]; ++i) {
        if (strstr(text, k_causes[i].line)) {
            s->cause = k_causes[i].why;
            return;
        }
    }
}

/* failure_reason - the line a failed association ends with. */
static const char *failure_reason(const struct station *s, int timed_out)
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

/* ---- what the library writes to standard output ---- */

/* The library writes a few diagnostics to the process's standard output
 * ("ASU sign error!!!", "AE sign error!!!", the BK derivation lines). fd 1
 * becomes a pipe that the station reads after each call into the library,
 * so that those lines are timestamped like the rest and can explain a
 * failure; the station's own report goes to the original standard output
 * (g_out). Both ends are non-blocking: a library line that cannot be
 * written is lost rather than the station stalled. */
static int g_lib_stdout = -1;

static void capture_library_stdout(void)
{
    int fds[2];
    const int own = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (own < 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0 || dup2(fds[1], STDOUT_FILENO) < 0)
        die(2, "cannot set up the pipe for the library's standard output: %s", strerror(errno));
    close(fds[1]);
    g_lib_stdout = fds[0];
    g_out = fdopen(own, "w");
    if (!g_out)
        die(2, "fdopen: %s", strerror(errno));
    setvbuf(g_out, NULL, _IOLBF, 0);
    setvbuf(stdout, NULL, _IOLBF, 0);
}

static void relay_library_line(struct station *s, const char *line)
{
    if (!*line)
        return;
    say("[lib stdout] %s", line);
    note_cause(s, line);
}

/* drain_library_stdout - relays each complete line the library wrote. */
static void drain_library_stdout(struct station *s)
{
    static char buf[4096];
    static size_t len;
    if (g_lib_stdout < 0)
        return;
    fflush(stdout);
    clearerr(stdout);
    for (;;) {
        const ssize_t n = read(g_lib_stdout, buf + len, sizeof buf - 1 - len);
        if (n <= 0)
            return;
        len += (size_t)n;
        size_t start = 0;
        for (size_t i = 0; i < len; ++i) {
            if (buf[i] != '\n')
                continue;
            buf[i] = 0;
            relay_library_line(s, buf + start);
            start = i + 1;
        }
        if (start == 0 && len == sizeof buf - 1) {
            buf[len] = 0; /* a line longer than the buffer: relayed in parts */
            relay_library_line(s, buf);
            start = len;
        }
        memmove(buf, buf + start, len - start);
        len -= start;
    }
}

/* ---- the callback table ---- */

/* The threshold of --log-level, applied here. The library runs at that
 * level, but at most 3, where the lines that explain a failed association
 * are logged (its level-2 traces are then neither formatted nor read), and
 * at 2 while it loads credentials, whose refusals it gives at level 2 too;
 * only lines at or above this threshold are printed. */
static int g_log_threshold = 3;
static int library_level(void)
{
    return g_log_threshold < 3 ? g_log_threshold : 3;
}

static void host_log(int level, const char *format, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    note_cause(&g_sta, line);
    if (level < g_log_threshold)
        return;
    size_t n = strlen(line);
    while (n > 0 && line[n - 1] == '\n')
        line[--n] = 0;
    if (n > 0) {
        char full[1100];
        snprintf(full, sizeof full, "[lib %d] %s", level, line);
        put_line(stderr, full);
    }
}

static void host_msg(void *ctx, int level, const char *text)
{
    struct station *s = ctx;
    (void)level;
    note_cause(s, text);
    say("event: %s", text);
}

/* run_key_hook - hands one key to the hook program: what it is in the
 * environment, the key bytes as hex on its standard input (never on its
 * command line or in its environment). Its exit status 0 means "installed". */
static int run_key_hook(const char *kind, int key_idx, const u8 *addr, const u8 *seq,
                        size_t seq_len, const u8 *key, size_t key_len)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    fflush(stdout);
    if (g_out)
        fflush(g_out);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        char idx[16], len[16], seqhex[2 * 32 + 1] = "";
        snprintf(idx, sizeof idx, "%d", key_idx);
        snprintf(len, sizeof len, "%zu", key_len);
        for (size_t i = 0; i < seq_len && i < 32; ++i)
            snprintf(seqhex + 2 * i, 3, "%02x", seq[i]);
        setenv("WAPI_KEY_KIND", kind, 1);
        setenv("WAPI_KEY_INDEX", idx, 1);
        setenv("WAPI_KEY_LEN", len, 1);
        setenv("WAPI_KEY_ADDR", mac_text(addr), 1);
        setenv("WAPI_KEY_SEQ", seqhex, 1);
        setenv("WAPI_IFACE", g_sta.ifname, 1);
        dup2(fds[0], STDIN_FILENO);
        if (g_out)
            dup2(fileno(g_out), STDOUT_FILENO); /* not the library's pipe */
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, NULL); /* ours are blocked for the signalfd */
        execl(g_sta.key_hook, g_sta.key_hook, (char *)NULL);
        _exit(127);
    }
    close(fds[0]);
    char hex[2 * 64 + 2];
    size_t n = 0;
    for (size_t i = 0; i < key_len && i < 64; ++i)
        n += (size_t)snprintf(hex + n, sizeof hex - n, "%02x", key[i]);
    hex[n++] = '\n';
    const struct sigaction ign = {.sa_handler = SIG_IGN};
    struct sigaction old;
    sigaction(SIGPIPE, &ign, &old); /* a hook that does not read must not kill us */
    const ssize_t w = write(fds[1], hex, n);
    sigaction(SIGPIPE, &old, NULL);
    explicit_bzero(hex, sizeof hex);
    close(fds[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    (void)w;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

/* set_key - what a driver would be given. alg is 7 (WAPI SMS4), seq the
 * 16-byte packet number, key 32 bytes: UEK || UCK for the unicast key (addr
 * = the AE), MEK || MCK for the multicast key (addr = broadcast). */
static int host_set_key(void *ctx, int alg, const u8 *addr, int key_idx, int set_tx,
                        const u8 *seq, size_t seq_len, const u8 *key, size_t key_len)
{
    struct station *s = ctx;
    (void)alg;
    (void)set_tx;
    const int group = memcmp(addr, k_broadcast, 6) == 0;
    const char *kind = group ? "multicast" : "unicast";
    /* mhash_sha256_ecc is a pure function of the library (no log, no
     * state), so calling it from inside a callback is safe. */
    u8 digest[32];
    char fp[65];
    mhash_sha256_ecc(key, (uint32_t)key_len, digest);
    for (int i = 0; i < 32; ++i)
        snprintf(fp + 2 * i, 3, "%02x", digest[i]);
    int r = 0;
    if (s->key_hook)
        r = run_key_hook(kind, key_idx, addr, seq, seq_len, key, key_len);
    say("key installed: %s, index %d, %zu bytes, sha256 %s%s", kind, key_idx, key_len, fp,
        r == 0 ? "" : " (refused by the hook)");
    return r;
}

static int host_ether_send(void *ctx, const u8 *frame, size_t len)
{
    struct station *s = ctx;
    u8 buf[ETH_HLEN_ + WAI_TIMER_FRAME_LEN];
    if (len > WAI_TIMER_FRAME_LEN)
        return -1;
    memcpy(buf, s->ae, 6);
    memcpy(buf + 6, s->own, 6);
    buf[12] = ETH_P_WAI >> 8;
    buf[13] = ETH_P_WAI & 0xff;
    memcpy(buf + ETH_HLEN_, frame, len);
    struct sockaddr_ll to = {.sll_family = AF_PACKET,
                             .sll_protocol = htons(ETH_P_WAI),
                             .sll_ifindex = s->ifindex,
                             .sll_halen = 6};
    memcpy(to.sll_addr, s->ae, 6);
    const ssize_t n = sendto(s->sock, buf, ETH_HLEN_ + len, 0, (struct sockaddr *)&to, sizeof to);
    if (n < 0) {
        warn("send to %s failed: %s", mac_text(s->ae), strerror(errno));
        return -1;
    }
    pcap_record(buf, ETH_HLEN_ + len);
    return 0;
}

static void host_set_state(void *ctx, int state)
{
    struct station *s = ctx;
    if (state == s->last_state)
        return; /* the library repeats a report for every repeated request */
    s->last_state = state;
    const char *name = state == QUORV_SUPPLICANT_4WAY_HANDSHAKE    ? "WPA_4WAY_HANDSHAKE"
                       : state == QUORV_SUPPLICANT_GROUP_HANDSHAKE ? "WPA_GROUP_HANDSHAKE"
                       : state == QUORV_SUPPLICANT_COMPLETED       ? "WPA_COMPLETED"
                                                                   : "?";
    say("state: %d (%s)", state, name);
    if (state == QUORV_SUPPLICANT_COMPLETED && !s->completed) {
        s->completed = 1;
        s->cause = NULL; /* what went wrong on the way was overcome */
        say("association completed with %s", mac_text(s->ae));
        if (s->once) {
            s->stop = 1;
            s->exit_code = 0;
        }
    }
}

/* deauth - on Wi-Fi the supplicant would send a deauthentication frame and
 * scan again; here the association is over and the program ends. */
static void host_deauth(void *ctx, int reason)
{
    struct station *s = ctx;
    say("deauthenticated by the library (reason %d): the association failed", reason);
    s->associated = 0; /* the library has already reset itself */
    s->stop = 1;
    s->exit_code = 1;
}

static int host_register_timeout(unsigned int secs, unsigned int usecs,
                                 wapi_timeout_handler handler, void *eloop_data,
                                 void *user_data)
{
    for (int i = 0; i < MAX_TIMERS; ++i) {
        struct host_timer *t = &g_sta.timers[i];
        if (t->used)
            continue;
        clock_gettime(CLOCK_MONOTONIC, &t->due);
        timespec_add_us(&t->due, (long long)secs * 1000000 + usecs);
        t->handler = handler;
        t->eloop_data = eloop_data;
        t->user_data = user_data;
        t->used = 1;
        return 0;
    }
    warn("timer list full");
    return -1;
}

static int host_cancel_timeout(wapi_timeout_handler handler, void *eloop_data, void *user_data)
{
    int removed = 0;
    for (int i = 0; i < MAX_TIMERS; ++i) {
        struct host_timer *t = &g_sta.timers[i];
        if (t->used && t->handler == handler && t->eloop_data == eloop_data &&
            t->user_data == user_data) {
            t->used = 0;
            ++removed;
        }
    }
    return removed;
}

/* ---- the link ---- */

static void open_link(struct station *s)
{
    s->ifindex = (int)if_nametoindex(s->ifname);
    if (s->ifindex == 0)
        die(2, "no interface %s: %s", s->ifname, strerror(errno));
    s->sock = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_WAI));
    if (s->sock < 0) {
        if (errno == EPERM || errno == EACCES)
            die(2, "cannot open a raw packet socket: %s. It needs the capability CAP_NET_RAW "
                   "(run as root, or: setcap cap_net_raw+ep wapi-station)",
                strerror(errno));
        die(2, "cannot open a raw packet socket: %s", strerror(errno));
    }
    struct sockaddr_ll addr = {.sll_family = AF_PACKET,
                               .sll_protocol = htons(ETH_P_WAI),
                               .sll_ifindex = s->ifindex};
    if (bind(s->sock, (struct sockaddr *)&addr, sizeof addr) != 0)
        die(2, "cannot bind to %s: %s", s->ifname, strerror(errno));
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", s->ifname);
    if (ioctl(s->sock, SIOCGIFHWADDR, &ifr) != 0)
        die(2, "cannot read the MAC address of %s: %s", s->ifname, strerror(errno));
    memcpy(s->own, ifr.ifr_hwaddr.sa_data, 6);
}

static void associate(struct station *s)
{
    s->associated = 1;
    s->rx_frames = 0;
    s->cause = NULL;
    say("associated with %s (own address %s), starting WAI", mac_text(s->ae), mac_text(s->own));
    wapi_set_msg(CONN_ASSOC, s->ae, s->own, s->ae_ie_len ? s->ae_ie : NULL, (u8)s->ae_ie_len);
}

/* receive_frames - drains the socket. A driver delivers only frames for its
 * own address (or broadcast) from the AE it is associated with; the same
 * filter stands here. The rest goes to the library unchanged. */
static void receive_frames(struct station *s)
{
    u8 buf[65536];
    for (;;) {
        struct sockaddr_ll from;
        socklen_t fl = sizeof from;
        const ssize_t n = recvfrom(s->sock, buf, sizeof buf, 0, (struct sockaddr *)&from, &fl);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR)
                warn("receive failed: %s", strerror(errno));
            return;
        }
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue; /* our own frames, seen on the way out */
        if (n < ETH_HLEN_ || buf[12] != (ETH_P_WAI >> 8) || buf[13] != (ETH_P_WAI & 0xff)) {
            ++s->dropped;
            continue;
        }
        if (memcmp(buf, s->own, 6) != 0 && memcmp(buf, k_broadcast, 6) != 0) {
            ++s->dropped; /* addressed to another station */
            continue;
        }
        if (!s->ae_known) {
            memcpy(s->ae, buf + 6, 6);
            s->ae_known = 1;
            say("AE %s learned from its first WAI frame", mac_text(s->ae));
        }
        if (memcmp(buf + 6, s->ae, 6) != 0) {
            ++s->dropped;
            warn("dropped a WAI frame from %s (not the AE)", mac_text(buf + 6));
            continue;
        }
        if (!s->associated)
            associate(s);
        pcap_record(buf, (size_t)n);
        ++s->rx_frames;
        wapi_set_rx_wai(buf + ETH_HLEN_, (int)(n - ETH_HLEN_));
        drain_library_stdout(s);
        if (s->stop)
            return;
    }
}

/* run_due_timers - each registration runs once; it is removed before its
 * handler is called, so the handler may register itself again. */
static void run_due_timers(struct station *s)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    for (int i = 0; i < MAX_TIMERS && !s->stop; ++i) {
        struct host_timer *t = &s->timers[i];
        if (!t->used || !before_or_at(&t->due, &now))
            continue;
        const struct host_timer fire = *t;
        t->used = 0;
        fire.handler(fire.eloop_data, fire.user_data);
        drain_library_stdout(s);
    }
}

static int next_timeout_ms(const struct station *s)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long best = -1;
    for (int i = 0; i < MAX_TIMERS; ++i) {
        if (!s->timers[i].used)
            continue;
        long long ms = ms_until(&s->timers[i].due, &now);
        if (ms < 0)
            ms = 0;
        if (best < 0 || ms < best)
            best = ms;
    }
    if (s->has_give_up && !s->completed) {
        long long ms = ms_until(&s->give_up, &now);
        if (ms < 0)
            ms = 0;
        if (best < 0 || ms < best)
            best = ms;
    }
    return best > INT_MAX ? INT_MAX : (int)best;
}

/* ---- command line ---- */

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

/* hand_over - wapi_set_user with the record read, which is wiped; 0, or -1
 * with the library's reason (if it gave one) in g_why. */
static int hand_over(struct station *s, wapi_user_param *p, const char *mode)
{
    s->cause = NULL;
    wapi_set_log_level(2);
    const int r = wapi_set_user(p);
    wapi_set_log_level(library_level());
    const uint32_t type = p->auth_type;
    explicit_bzero(p, sizeof *p);
    drain_library_stdout(s);
    if (r == 0)
        return 0;
    if (s->cause)
        return fail_why("the library refused the %s credentials: %s", mode, s->cause);
    return fail_why("the library refused the %s credentials%s", mode,
                    type == AUTH_TYPE_WAPI_CERT ? " (wapi-certcheck says which check failed)"
                                                        : "");
}

static void start_timeout(struct station *s)
{
    if (s->timeout_s <= 0)
        return;
    clock_gettime(CLOCK_MONOTONIC, &s->give_up);
    s->give_up.tv_sec += s->timeout_s;
    s->has_give_up = 1;
}

/* reload - SIGHUP, as a supplicant reloads its configuration: the
 * credentials are read again; only when that succeeds is the association
 * ended (CONN_DISASSOC), the new credentials handed to the library and the
 * association started again with the AE, if it is known. Credentials that
 * cannot be read leave everything as it was (the station keeps running on
 * the ones it has, and says so); credentials that the library refuses end
 * the run with status 2, as at start-up, since the old ones are gone. */
static void reload(struct station *s, const struct credentials *c)
{
    static wapi_user_param p; /* large: off the stack; wiped after use */
    say("SIGHUP: reading the credentials again");
    const char *mode = read_credentials(c, &p);
    if (!mode) {
        say("reload failed: %s; the station keeps the credentials it had", g_why);
        return;
    }
    if (s->associated) {
        say("disassociating from %s to use the new credentials", mac_text(s->ae));
        wapi_set_msg(CONN_DISASSOC, s->ae, s->own, NULL, 0);
        s->associated = 0;
        drain_library_stdout(s);
    }
    if (hand_over(s, &p, mode) != 0) {
        say("%s; ending", g_why);
        s->stop = 1;
        s->exit_code = 2;
        return;
    }
    s->completed = 0;
    s->last_state = 0;
    start_timeout(s);
    say("credentials reloaded, %s mode", mode);
    if (s->ae_known)
        associate(s);
    else
        say("waiting for the AE's first WAI frame");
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
    capture_library_stdout();

    /* Signals arrive through the event loop, not as asynchronous handlers. */
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGHUP);
    sigprocmask(SIG_BLOCK, &sigs, NULL);
    const int sigfd = signalfd(-1, &sigs, SFD_NONBLOCK | SFD_CLOEXEC);
    if (sigfd < 0)
        die(2, "signalfd: %s", strerror(errno));

    open_link(s);
    if (pcap_path)
        pcap_open(pcap_path);
    static wapi_user_param param; /* large: off the stack; wiped after use */
    const char *mode = read_credentials(&cred, &param);
    if (!mode)
        die(2, "%s", g_why);
    g_log_threshold = log_level;
    wapi_set_log_level(library_level());

    /* malloc'd: a successful wapi_lib_init takes it over, wapi_lib_exit
     * zeroes and frees it. */
    wapi_cb *cb = calloc(1, sizeof *cb);
    if (!cb) {
        explicit_bzero(&param, sizeof param);
        die(2, "out of memory");
    }
    cb->host_ctx = s;
    cb->log = host_log;
    cb->msg = host_msg;
    cb->set_key = host_set_key;
    cb->ether_send = host_ether_send;
    cb->set_state = host_set_state;
    cb->deauth = host_deauth;
    cb->register_timeout = host_register_timeout;
    cb->cancel_timeout = host_cancel_timeout;
    if (wapi_lib_init(cb) != 0) {
        free(cb);
        explicit_bzero(&param, sizeof param);
        die(2, "wapi_lib_init failed");
    }
    if (hand_over(s, &param, mode) != 0) {
        wapi_lib_exit();
        die(2, "%s", g_why);
    }
    say("wapi-station on %s (%s), %s mode", s->ifname, mac_text(s->own), mode);
    start_timeout(s);
    if (s->ae_known)
        associate(s);
    else
        say("waiting for the AE's first WAI frame");

    int timed_out = 0;
    struct pollfd pfd[2] = {{.fd = s->sock, .events = POLLIN}, {.fd = sigfd, .events = POLLIN}};
    while (!s->stop) {
        const int r = poll(pfd, 2, next_timeout_ms(s));
        if (r < 0 && errno != EINTR) {
            warn("poll: %s", strerror(errno));
            s->exit_code = 1;
            break;
        }
        if (r > 0 && (pfd[1].revents & POLLIN)) {
            struct signalfd_siginfo si;
            if (read(sigfd, &si, sizeof si) == (ssize_t)sizeof si) {
                if (si.ssi_signo == SIGHUP) {
                    reload(s, &cred);
                    continue;
                }
                say("signal %u: disassociating", si.ssi_signo);
                s->exit_code = 0;
                break;
            }
        }
        if (r > 0 && (pfd[0].revents & POLLIN))
            receive_frames(s);
        if (!s->stop)
            run_due_timers(s);
        if (!s->stop && s->has_give_up && !s->completed) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (before_or_at(&s->give_up, &now)) {
                say("timeout: no completed association after %ld s", s->timeout_s);
                s->exit_code = 1;
                timed_out = 1;
                break;
            }
        }
    }

    const char *why = s->exit_code == 1 ? failure_reason(s, timed_out) : NULL;
    if (s->associated)
        wapi_set_msg(CONN_DISASSOC, s->ae, s->own, NULL, 0);
    wapi_lib_exit();
    drain_library_stdout(s);
    if (s->dropped)
        say("%lu frame(s) not for this station dropped", s->dropped);
    if (why)
        say("failed: %s", why); /* the last line */
    if (s->pcap)
        fclose(s->pcap);
    close(s->sock);
    close(sigfd);
    return s->exit_code;
}
