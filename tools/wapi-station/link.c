/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * link - what a driver would do: the AF_PACKET socket on the interface,
 * the frames of both directions (and their pcap), and the keys, which go
 * to the key hook where a driver would install them.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crypto/quorv_crypto.h"
#include "station.h"

static const u8 k_broadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

/* ---- pcap of both directions ---- */

static void pcap_put(FILE *f, const void *p, size_t n) { (void)fwrite(p, 1, n, f); }

void pcap_open(const char *path)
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

/* ---- the link ---- */

void open_link(struct station *s)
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

/* receive_frames - drains the socket. A driver delivers only frames for its
 * own address (or broadcast) from the AE it is associated with; the same
 * filter stands here. The rest goes to the library unchanged. */
void receive_frames(struct station *s)
{
    u8 buf[65536];
    for (;;) {
        struct sockaddr_ll from;
        socklen_t fl = sizeof from;
        const ssize_t n = recvfrom(s->sock, buf, sizeof buf, 0, (struct sockaddr *)&from, &fl);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR)
                complain("receive failed: %s", strerror(errno));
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
            s->ae_unanswered = 1;
            clock_gettime(CLOCK_MONOTONIC, &s->forget_at);
            s->forget_at.tv_sec += LEARNED_AE_TIMEOUT_S;
            say("AE %s learned from its first WAI frame", mac_text(s->ae));
        }
        if (memcmp(buf + 6, s->ae, 6) != 0) {
            ++s->dropped;
            complain("dropped a WAI frame from %s (not the AE)", mac_text(buf + 6));
            continue;
        }
        if (!s->associated)
            associate(s);
        pcap_record(buf, (size_t)n);
        ++s->rx_frames;
        wapi_set_rx_wai(buf + ETH_HLEN_, (int)(n - ETH_HLEN_));
        if (s->stop)
            return;
    }
}

int host_ether_send(void *ctx, const u8 *frame, size_t len)
{
    struct station *s = ctx;
    u8 buf[ETH_HLEN_ + WAI_TIMER_FRAME_LEN];
    if (len > WAI_TIMER_FRAME_LEN)
        return -1;
    s->ae_unanswered = 0; /* the library answers the AE: it is kept */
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
        complain("send to %s failed: %s", mac_text(s->ae), strerror(errno));
        return -1;
    }
    pcap_record(buf, ETH_HLEN_ + len);
    return 0;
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
int host_set_key(void *ctx, int alg, const u8 *addr, int key_idx, int set_tx, const u8 *seq,
                 size_t seq_len, const u8 *key, size_t key_len)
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
