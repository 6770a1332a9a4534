/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * output - the station's lines, optionally behind the monotonic time, and
 * the library's: its log, its event lines and what it writes to standard
 * output.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "station.h"

/* ---- the station's lines ---- */

int g_timestamps;
/* The station's own standard output. The process's standard output (fd 1)
 * is a pipe that collects what the library writes there. */
FILE *g_out;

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

void say(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vput(g_out ? g_out : stdout, "", fmt, ap);
    va_end(ap);
}

void complain(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vput(stderr, "wapi-station: ", fmt, ap);
    va_end(ap);
}

void die(int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vput(stderr, "wapi-station: ", fmt, ap);
    va_end(ap);
    exit(code);
}

const char *mac_text(const u8 m[6])
{
    static char buf[2][18];
    static int which;
    char *b = buf[which ^= 1];
    snprintf(b, 18, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return b;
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

void capture_library_stdout(void)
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
void drain_library_stdout(struct station *s)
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

/* ---- the library's log and event lines ---- */

/* The threshold of --log-level, applied here. The library runs at that
 * level, but at most 3, where the lines that explain a failed association
 * are logged (its level-2 traces are then neither formatted nor read), and
 * at 2 while it loads credentials, whose refusals it gives at level 2 too;
 * only lines at or above this threshold are printed. */
int g_log_threshold = 3;

int library_level(void)
{
    return g_log_threshold < 3 ? g_log_threshold : 3;
}

void host_log(int level, const char *format, ...)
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

void host_msg(void *ctx, int level, const char *text)
{
    struct station *s = ctx;
    (void)level;
    note_cause(s, text);
    say("event: %s", text);
}
