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
 * A failed run ends with one line that says why ("failed: ..."), from the
 * cause the library recorded (wapi_get_fail_cause).
 *
 * Only the public C API of the library is used: host/quorv.h for the host
 * interface and crypto/quorv_crypto.h for the fingerprint's SHA-256.
 *
 * The files, one concern each: options.c (the command line, main),
 * credentials.c (read and handed to the library), link.c (the socket, the
 * frames, the pcap, the keys), association.c (the event loop, the timers,
 * the states, SIGHUP), causes.c (why a run failed), output.c (the
 * station's lines and the library's). This header is what they share.
 */
#ifndef WAPI_STATION_STATION_H
#define WAPI_STATION_STATION_H

#include <stdio.h>
#include <time.h>

#include "host/quorv.h"

#define ETH_P_WAI 0x88B4
#define ETH_HLEN_ 14
#define MAX_TIMERS 8
/* Seconds a learned AE keeps its place while the library has not answered
 * it: the library's own limit for an exchange it has begun (three
 * ten-second periods). */
#define LEARNED_AE_TIMEOUT_S 30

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
    int ae_unanswered;         /* learned, and not yet answered by the library */
    struct timespec forget_at; /* then forgotten at this time */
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

    const char *key_hook;
    FILE *pcap;
    unsigned long dropped;
    struct host_timer timers[MAX_TIMERS];
};

struct credentials {
    const char *psk_file;     /* passphrase, as text */
    const char *psk_hex_file; /* key, as hexadecimal text */
    const char *asu_cert;     /* ASU certificate (PEM) */
    const char *user_cert;    /* user certificate and its EC private key (PEM) */
};

/* association.c */
extern struct station g_sta;
int run_station(struct station *s, const struct credentials *cred, const char *pcap_path,
                int log_level);
void associate(struct station *s);

/* output.c */
extern int g_timestamps; /* --timestamps */
extern int g_log_threshold; /* --log-level */
/* say - one line of the station's report, on its standard output. */
void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* complain - a problem worth a line on standard error. */
void complain(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void die(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3), noreturn));
const char *mac_text(const u8 m[6]);
void host_log(int level, const char *format, ...);
void host_msg(void *ctx, int level, const char *text);

/* credentials.c */
extern char g_why[512]; /* why the last reading of a file or of the credentials failed */
int parse_hex(const char *s, size_t n, u8 *out, size_t cap);
long read_file(const char *what, const char *path, char *buf, size_t cap, int secret);
const char *read_credentials(const struct credentials *c, wapi_user_param *p);
int hand_over(wapi_user_param *p, const char *mode);

/* link.c */
void open_link(struct station *s);
void receive_frames(struct station *s);
void pcap_open(const char *path);
int host_ether_send(void *ctx, const u8 *frame, size_t len);
int host_set_key(void *ctx, int alg, const u8 *addr, int key_idx, int set_tx, const u8 *seq,
                 size_t seq_len, const u8 *key, size_t key_len);

/* causes.c */
const char *failure_reason(const struct station *s, int timed_out);

#endif
