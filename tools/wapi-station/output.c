/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * output - the station's lines, optionally behind the monotonic time, and
 * the library's: its log and its event lines. The few lines the library
 * writes to standard output itself ("ASU sign error!!!", the BK derivation
 * lines) go there as they are, between the station's.
 */
#define _GNU_SOURCE
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "station.h"

/* ---- the station's lines ---- */

int g_timestamps;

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
    vput(stdout, "", fmt, ap);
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

/* ---- the library's log and event lines ---- */

/* --log-level. The library runs at it (wapi_set_log_level), so the lines
 * below it are not even formatted; the test here passes over the one line
 * the library hands over at any level (its banner at wapi_lib_init). */
int g_log_threshold = 3;

void host_log(int level, const char *format, ...)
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
    if (n > 0) {
        char full[1100];
        snprintf(full, sizeof full, "[lib %d] %s", level, line);
        put_line(stderr, full);
    }
}

void host_msg(void *ctx, int level, const char *text)
{
    (void)ctx;
    (void)level;
    say("event: %s", text);
}
