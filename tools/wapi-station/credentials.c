/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * credentials - files or the environment, never argv, read into the
 * library's record and handed to it.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "station.h"

char g_why[512];

static int fail_why(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static int fail_why(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(g_why, sizeof g_why, fmt, ap);
    va_end(ap);
    return -1;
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
int parse_hex(const char *s, size_t n, u8 *out, size_t cap)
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

/* read_file - the whole of a regular file into buf (at most cap bytes): its
 * length, or -1 with the reason in g_why when it is missing, unreadable,
 * not a regular file or too large. O_NONBLOCK: a FIFO must not block in
 * open(); it is refused by the check that follows, before any read. A file
 * with a secret in it that others may read earns a warning. */
long read_file(const char *what, const char *path, char *buf, size_t cap, int secret)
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
        complain("warning: %s is readable by other users (chmod 600 it)", path);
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

/* read_credentials - fills the library's record from the files, or from
 * WAPI_PSK / WAPI_PSK_HEX in the environment: the mode's name, or NULL with
 * the reason in g_why. The library is not touched. */
const char *read_credentials(const struct credentials *c, wapi_user_param *p)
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

/* hand_over - wapi_set_user with the record read, which is wiped; 0, or -1
 * with the refusal in g_why (its reason is in the library's log at level
 * 2, and wapi-certcheck names the check that failed). */
int hand_over(wapi_user_param *p, const char *mode)
{
    const int r = wapi_set_user(p);
    const uint32_t type = p->auth_type;
    explicit_bzero(p, sizeof *p);
    if (r == 0)
        return 0;
    return fail_why("the library refused the %s credentials%s", mode,
                    type == AUTH_TYPE_WAPI_CERT ? " (wapi-certcheck says which check failed)"
                                                        : "");
}
