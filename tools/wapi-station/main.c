/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * wapi-station - a reference host of libquorv.so on a real link.
 *
 * It plays the supplicant's part around the library on one Ethernet-like
 * interface (a veth, a bridge port, or a Wi-Fi interface whose driver hands
 * WAI frames up as EtherType 0x88B4):
 *
 *   - one event loop: poll() over an AF_PACKET socket bound to the interface
 *     and EtherType 0x88B4, a signalfd for SIGINT/SIGTERM, and the poll
 *     timeout taken from a small list of one-shot timers, which is what the
 *     library's register_timeout / cancel_timeout slots need;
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
 * Only the public C API of the library is used: host/quorv.h for the host
 * interface and crypto/quorv_crypto.h for the fingerprint's SHA-256.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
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

    const char *key_hook;
    FILE *pcap;
    unsigned long dropped;
    struct host_timer timers[MAX_TIMERS];
};

static struct station g_sta = {.sock = -1};

/* ---- small helpers ---- */

static void die(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3), noreturn));
static void die(int code, const char *fmt, ...)
{
    va_list ap;
    fputs("wapi-station: ", stderr);
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
    exit(code);
}

static void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void say(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    putchar('\n');
    fflush(stdout);
}

static const char *mac_text(const u8 m[6])
{
    static char buf[2][18];
    static int which;
    char *b = buf[which ^= 1];
    snprintf(b, 18, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return b;
}

static int parse_mac(const char *s, u8 out[6])
{
    unsigned v[6];
    char tail;
    if (sscanf(s, "%x:%x:%x:%x:%x:%x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return -1;
    for (int i = 0; i < 6; ++i) {
        if (v[i] > 255)
            return -1;
        out[i] = (u8)v[i];
    }
    return 0;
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

/* read_credential_file - the whole file into buf (at most cap bytes); exits
 * 2 with a clear message when it is missing, unreadable or too large. A
 * file with a secret in it that others may read earns a warning. */
static size_t read_credential_file(const char *what, const char *path, char *buf, size_t cap,
                                   int secret)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        die(2, "cannot read the %s file %s: %s", what, path, strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        die(2, "the %s file %s is not a regular file", what, path);
    }
    if (secret && (st.st_mode & (S_IRWXG | S_IRWXO)))
        fprintf(stderr, "wapi-station: warning: %s is readable by other users (chmod 600 it)\n",
                path);
    size_t len = 0;
    for (;;) {
        if (len == cap) {
            char extra;
            const ssize_t more = read(fd, &extra, 1);
            close(fd);
            if (more != 0)
                die(2, "the %s file %s is larger than %zu bytes", what, path, cap);
            return len;
        }
        const ssize_t n = read(fd, buf + len, cap - len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            close(fd);
            die(2, "cannot read the %s file %s: %s", what, path, strerror(e));
        }
        if (n == 0)
            break;
        len += (size_t)n;
    }
    close(fd);
    return len;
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

/* load_credentials - fills the library's record from the files, or from
 * WAPI_PSK / WAPI_PSK_HEX in the environment, and hands it over. */
static const char *load_credentials(const struct credentials *c)
{
    static wapi_user_param p; /* large: off the stack; wiped below */
    char text[2 * WAPI_PSK_MAX_LEN + 8];
    const char *mode;
    memset(&p, 0, sizeof p);

    const int cert = c->asu_cert || c->user_cert;
    const int psk_given = c->psk_file || c->psk_hex_file;
    if (cert && psk_given)
        die(2, "give either a pre-shared key or certificates, not both");
    if (cert) {
        if (!c->asu_cert || !c->user_cert)
            die(2, "certificate mode needs both --asu-cert FILE and --user-cert FILE");
        p.auth_type = AUTH_TYPE_WAPI_CERT;
        /* Each PEM text must leave room for its terminating zero. */
        read_credential_file("ASU certificate", c->asu_cert, p.para.asu_cert,
                             WAPI_CERT_FIELD_LEN - 1, 0);
        /* The user's file holds the private key as well. */
        read_credential_file("user certificate", c->user_cert, p.para.user_cert,
                             WAPI_CERT_FIELD_LEN - 1, 1);
        mode = "certificate";
    } else {
        const char *env_text = getenv("WAPI_PSK");
        const char *env_hex = getenv("WAPI_PSK_HEX");
        size_t n;
        int is_hex;
        if (c->psk_file || c->psk_hex_file) {
            is_hex = c->psk_hex_file != NULL;
            n = read_credential_file(is_hex ? "pre-shared key (hex)" : "pre-shared key",
                                     is_hex ? c->psk_hex_file : c->psk_file, text,
                                     sizeof text - 1, 1);
        } else if (env_text || env_hex) {
            is_hex = env_text == NULL;
            const char *v = is_hex ? env_hex : env_text;
            n = strlen(v);
            if (n > sizeof text - 1)
                die(2, "the pre-shared key in the environment is too long");
            memcpy(text, v, n);
        } else {
            die(2, "no credentials: give --psk-file FILE, --psk-hex-file FILE, WAPI_PSK or "
                   "WAPI_PSK_HEX in the environment, or --asu-cert FILE --user-cert FILE");
        }
        n = trim_line_end(text, n);
        p.auth_type = AUTH_TYPE_WAPI_PSK;
        if (is_hex) {
            const int k = parse_hex(text, n, p.para.kv, WAPI_PSK_MAX_LEN);
            if (k <= 0)
                die(2, "the hexadecimal pre-shared key is not 1 to %d bytes of hex",
                    WAPI_PSK_MAX_LEN);
            p.para.kt = 1;
            p.para.kl = (uint32_t)k;
        } else {
            if (n == 0 || n > WAPI_PSK_MAX_LEN)
                die(2, "the passphrase must have 1 to %d bytes", WAPI_PSK_MAX_LEN);
            memcpy(p.para.kv, text, n);
            p.para.kt = 0;
            p.para.kl = (uint32_t)n;
        }
        explicit_bzero(text, sizeof text);
        mode = "pre-shared key";
    }
    const int r = wapi_set_user(&p);
    explicit_bzero(&p, sizeof p);
    if (r != 0)
        die(2, "the library refused the %s credentials", mode);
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

/* ---- the callback table ---- */

/* The threshold of --log-level, applied here as well: the library writes
 * one line of wapi_lib_init to the log slot without its own level test. */
static int g_log_threshold = 3;

static void host_log(int level, const char *format, ...)
{
    if (level < g_log_threshold)
        return;
    char line[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    size_t n = strlen(line);
    while (n > 0 && line[n - 1] == '\n')
        line[--n] = 0;
    if (n > 0)
        fprintf(stderr, "[lib %d] %s\n", level, line);
}

static void host_msg(void *ctx, int level, const char *text)
{
    (void)ctx;
    (void)level;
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
        fprintf(stderr, "wapi-station: send to %s failed: %s\n", mac_text(s->ae), strerror(errno));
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
    fprintf(stderr, "wapi-station: timer list full\n");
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
                fprintf(stderr, "wapi-station: receive failed: %s\n", strerror(errno));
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
            fprintf(stderr, "wapi-station: dropped a WAI frame from %s (not the AE)\n",
                    mac_text(buf + 6));
            continue;
        }
        if (!s->associated)
            associate(s);
        pcap_record(buf, (size_t)n);
        wapi_set_rx_wai(buf + ETH_HLEN_, (int)(n - ETH_HLEN_));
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
            "                    [--once] [--timeout SECONDS] [--log-level N] [--pcap FILE]\n"
            "                    [--key-hook PROGRAM]\n"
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
            "  --log-level N          the library's log threshold (2 traces ... 5 errors;\n"
            "                         default 3), printed on standard error\n"
            "  --pcap FILE            write the WAI frames of both directions\n"
            "  --key-hook PROGRAM     run PROGRAM for each key: WAPI_KEY_KIND, _INDEX, _LEN,\n"
            "                         _ADDR, _SEQ in its environment, the key in hex on its\n"
            "                         standard input; exit status 0 = installed\n"
            "Keys are printed by index, length and SHA-256 fingerprint only.\n"
            "Exit status: 0 completed (--once) or stopped by a signal, 1 deauthenticated or\n"
            "timed out, 2 bad options, credentials or interface.\n");
}

int main(int argc, char **argv)
{
    struct station *s = &g_sta;
    struct credentials cred = {0};
    const char *pcap_path = NULL;
    int log_level = -1;
    long timeout_s = 0;

    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
#define VALUE() (i + 1 < argc ? argv[++i] : (die(2, "%s needs a value", a), (char *)0))
        if (!strcmp(a, "-i") || !strcmp(a, "--interface")) {
            s->ifname = VALUE();
        } else if (!strcmp(a, "--ae")) {
            if (parse_mac(VALUE(), s->ae) != 0)
                die(2, "--ae: not a MAC address: %s", argv[i]);
            s->ae_known = 1;
        } else if (!strcmp(a, "--ae-ie")) {
            const char *h = VALUE();
            s->ae_ie_len = parse_hex(h, strlen(h), s->ae_ie, sizeof s->ae_ie);
            if (s->ae_ie_len <= 0)
                die(2, "--ae-ie: not 1 to 255 bytes of hex");
        } else if (!strcmp(a, "--ae-ie-file")) {
            const char *path = VALUE();
            FILE *f = fopen(path, "rb");
            if (!f)
                die(2, "cannot read %s: %s", path, strerror(errno));
            s->ae_ie_len = (int)fread(s->ae_ie, 1, sizeof s->ae_ie, f);
            const int more = fgetc(f) != EOF;
            fclose(f);
            if (s->ae_ie_len <= 0 || more)
                die(2, "%s: an information element has 1 to 255 bytes", path);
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
            timeout_s = strtol(VALUE(), NULL, 10);
            if (timeout_s <= 0)
                die(2, "--timeout: a positive number of seconds");
        } else if (!strcmp(a, "--log-level")) {
            log_level = (int)strtol(VALUE(), NULL, 10);
        } else if (!strcmp(a, "--pcap")) {
            pcap_path = VALUE();
        } else if (!strcmp(a, "--key-hook")) {
            s->key_hook = VALUE();
        } else if (!strcmp(a, "-h") || !strcmp(a, "--help")) {
            usage(stdout);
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
    setvbuf(stdout, NULL, _IOLBF, 0);

    /* Signals arrive through the event loop, not as asynchronous handlers. */
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGTERM);
    sigprocmask(SIG_BLOCK, &sigs, NULL);
    const int sigfd = signalfd(-1, &sigs, SFD_NONBLOCK | SFD_CLOEXEC);
    if (sigfd < 0)
        die(2, "signalfd: %s", strerror(errno));

    open_link(s);
    if (pcap_path)
        pcap_open(pcap_path);
    if (log_level >= 0) {
        wapi_set_log_level(log_level);
        g_log_threshold = log_level;
    }

    /* malloc'd: a successful wapi_lib_init takes it over, wapi_lib_exit
     * zeroes and frees it. */
    wapi_cb *cb = calloc(1, sizeof *cb);
    if (!cb)
        die(2, "out of memory");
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
        die(2, "wapi_lib_init failed");
    }
    const char *mode = load_credentials(&cred);
    say("wapi-station on %s (%s), %s mode", s->ifname, mac_text(s->own), mode);
    if (timeout_s > 0) {
        clock_gettime(CLOCK_MONOTONIC, &s->give_up);
        s->give_up.tv_sec += timeout_s;
        s->has_give_up = 1;
    }
    if (s->ae_known)
        associate(s);
    else
        say("waiting for the AE's first WAI frame");

    struct pollfd pfd[2] = {{.fd = s->sock, .events = POLLIN}, {.fd = sigfd, .events = POLLIN}};
    while (!s->stop) {
        const int r = poll(pfd, 2, next_timeout_ms(s));
        if (r < 0 && errno != EINTR) {
            fprintf(stderr, "wapi-station: poll: %s\n", strerror(errno));
            s->exit_code = 1;
            break;
        }
        if (r > 0 && (pfd[1].revents & POLLIN)) {
            struct signalfd_siginfo si;
            if (read(sigfd, &si, sizeof si) == (ssize_t)sizeof si) {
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
                say("timeout: no completed association after %ld s", timeout_s);
                s->exit_code = 1;
                break;
            }
        }
    }

    if (s->associated)
        wapi_set_msg(CONN_DISASSOC, s->ae, s->own, NULL, 0);
    wapi_lib_exit();
    if (s->dropped)
        say("%lu frame(s) not for this station dropped", s->dropped);
    if (s->pcap)
        fclose(s->pcap);
    close(s->sock);
    close(sigfd);
    return s->exit_code;
}
