/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * association - the event loop around the library: the one-shot timers of
 * register_timeout, the association's states, SIGHUP's reload, and the run
 * from wapi_lib_init to wapi_lib_exit.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include "station.h"

struct station g_sta = {.sock = -1};

/* ---- the one-shot timers of register_timeout ---- */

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
    complain("timer list full");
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
    if (s->ae_unanswered) {
        long long ms = ms_until(&s->forget_at, &now);
        if (ms < 0)
            ms = 0;
        if (best < 0 || ms < best)
            best = ms;
    }
    return best > INT_MAX ? INT_MAX : (int)best;
}

/* ---- the association ---- */

void associate(struct station *s)
{
    s->associated = 1;
    s->rx_frames = 0;
    say("associated with %s (own address %s), starting WAI", mac_text(s->ae), mac_text(s->own));
    wapi_set_msg(CONN_ASSOC, s->ae, s->own, s->ae_ie_len ? s->ae_ie : NULL, (u8)s->ae_ie_len);
}

/* forget_unanswered_ae - anyone on the link can send the first WAI frame.
 * An AE learned from one that the library has not answered within
 * LEARNED_AE_TIMEOUT_S is forgotten: the association with it ends, and the
 * next WAI frame is learned instead. Once the library has answered, its
 * retransmission limit ends an exchange that stalls. */
static void forget_unanswered_ae(struct station *s)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!s->ae_unanswered || !before_or_at(&s->forget_at, &now))
        return;
    say("no answer to AE %s in %d s: forgetting it; waiting for the AE's first WAI frame",
        mac_text(s->ae), LEARNED_AE_TIMEOUT_S);
    if (s->associated) {
        wapi_set_msg(CONN_DISASSOC, s->ae, s->own, NULL, 0);
        s->associated = 0;
    }
    s->ae_known = 0;
    s->ae_unanswered = 0;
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
    }
    if (hand_over(&p, mode) != 0) {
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

/* ---- the run ---- */

/* run_station - the station's run once the command line is read: from the
 * library's initialisation through the event loop to wapi_lib_exit; the
 * process's exit status. */
int run_station(struct station *s, const struct credentials *cred, const char *pcap_path,
                int log_level)
{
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
    const char *mode = read_credentials(cred, &param);
    if (!mode)
        die(2, "%s", g_why);
    g_log_threshold = log_level;
    wapi_set_log_level(log_level);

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
    if (hand_over(&param, mode) != 0) {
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
            complain("poll: %s", strerror(errno));
            s->exit_code = 1;
            break;
        }
        if (r > 0 && (pfd[1].revents & POLLIN)) {
            struct signalfd_siginfo si;
            if (read(sigfd, &si, sizeof si) == (ssize_t)sizeof si) {
                if (si.ssi_signo == SIGHUP) {
                    reload(s, cred);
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
        if (!s->stop)
            forget_unanswered_ae(s);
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

    /* The association ends before its cause is read: the library records
     * one for an association that never completed only then. */
    if (s->associated)
        wapi_set_msg(CONN_DISASSOC, s->ae, s->own, NULL, 0);
    const char *why = s->exit_code == 1 ? failure_reason(s, timed_out) : NULL;
    wapi_lib_exit();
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
