/* The spam scorer that comes with the program: it asks a SpamAssassin spamd
 * on this machine (127.0.0.1, port 783 or the one PELLAM_SPAMD_PORT names)
 * for each message's score and tells it what the user marks as spam or not
 * spam. It speaks the SPAMC protocol: CHECK for a score, TELL (spamd started
 * with --allow-tell) for the feedback. A score at spamd's threshold is 50,
 * twice the threshold or more 100. The message travels only over the
 * loopback connection; nothing is stored. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "plugins/pellam_plx.h"

#define EXPORT __attribute__((visibility("default")))

/* The data callback's identifier of the whole raw message. */
#define MSG_RAW_SOURCE 100005
/* spamd is asked nothing about a message larger than this (as spamc's default). */
#define MAX_MESSAGE (512 * 1024)
/* A connection that stalls this long gives up (seconds). */
#define IO_TIMEOUT 30

static int32_t CopyText(const char *text, char *buf, int32_t size) {
  int32_t n = (int32_t)strlen(text);
  if (!buf || size <= 0) return n;
  if (size < n) n = size;
  memcpy(buf, text, (size_t)n);
  return n;
}

EXPORT int32_t PLX_GetName(char *buf, int32_t size) { return CopyText("spamd Spam Scorer", buf, size); }
EXPORT int32_t PLX_GetVersion(char *buf, int32_t size) { return CopyText("1.0", buf, size); }
EXPORT int32_t PLX_GetInfo(char *buf, int32_t size) {
  return CopyText("Scores messages through SpamAssassin's spamd on 127.0.0.1 (port 783, or the port named by "
                  "PELLAM_SPAMD_PORT) and tells spamd the messages marked as spam or not spam (spamd "
                  "--allow-tell).",
                  buf, size);
}
EXPORT int32_t PLX_GetStatus(void) { return 0; }

static int Port(void) {
  const char *env = getenv("PELLAM_SPAMD_PORT");
  if (env && *env) {
    char *end = NULL;
    long p = strtol(env, &end, 10);
    if (end && *end == 0 && p > 0 && p < 65536) return (int)p;
  }
  return 783;
}

/* The raw message (malloc'ed) and its size, NULL when there is none or it is too large. */
static char *RawMessage(int32_t msgId, PLXDataCallback cb, int32_t *size) {
  int32_t n = cb(msgId, MSG_RAW_SOURCE, NULL, 0);
  if (n <= 0 || n > MAX_MESSAGE) return NULL;
  char *buf = malloc((size_t)n);
  if (!buf) return NULL;
  *size = cb(msgId, MSG_RAW_SOURCE, buf, n);
  if (*size <= 0 || *size > n) {
    free(buf);
    return NULL;
  }
  return buf;
}

static int WriteAll(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

/* Sends the request head and the message to spamd and reads its reply (at
 * most size - 1 bytes, NUL-terminated); -1 when spamd cannot be reached. */
static int Ask(const char *head, const char *msg, int32_t msgSize, char *reply, size_t size) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct timeval tv = {IO_TIMEOUT, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)Port());
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int result = -1;
  if (connect(fd, (struct sockaddr *)&sa, sizeof sa) == 0 && WriteAll(fd, head, strlen(head)) == 0 &&
      WriteAll(fd, msg, (size_t)msgSize) == 0) {
    shutdown(fd, SHUT_WR);
    size_t got = 0;
    for (;;) {
      ssize_t r = got < size - 1 ? read(fd, reply + got, size - 1 - got) : 0;
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += (size_t)r;
    }
    reply[got] = 0;
    result = got > 0 ? 0 : -1;
  }
  close(fd);
  return result;
}

/* 0 .. 100, or -1 when spamd gave no score. */
EXPORT int32_t PLX_GetSpamScore(int32_t msgId, PLXDataCallback cb) {
  int32_t size = 0;
  char *raw = RawMessage(msgId, cb, &size);
  if (!raw) return -1;
  char head[128];
  snprintf(head, sizeof head, "CHECK SPAMC/1.5\r\nContent-length: %d\r\n\r\n", (int)size);
  char reply[1024];
  int32_t result = -1;
  if (Ask(head, raw, size, reply, sizeof reply) == 0 && strstr(reply, " 0 EX_OK")) {
    /* "Spam: True ; 1000.0 / 5.0" */
    const char *line = strstr(reply, "Spam: ");
    const char *semi = line ? strchr(line, ';') : NULL;
    double score = 0, threshold = 0;
    if (semi && sscanf(semi + 1, " %lf / %lf", &score, &threshold) == 2 && threshold > 0) {
      double scaled = score * 50.0 / threshold;
      result = scaled < 0 ? 0 : scaled > 100 ? 100 : (int32_t)scaled;
    }
  }
  free(raw);
  return result;
}

/* Tells spamd's local learning what the message is; 0 when it took it. */
EXPORT int32_t PLX_FeedSpam(int32_t msgId, int32_t isSpam, PLXDataCallback cb) {
  int32_t size = 0;
  char *raw = RawMessage(msgId, cb, &size);
  if (!raw) return -1;
  char head[160];
  snprintf(head, sizeof head, "TELL SPAMC/1.5\r\nMessage-class: %s\r\nSet: local\r\nContent-length: %d\r\n\r\n",
           isSpam ? "spam" : "ham", (int)size);
  char reply[512];
  const int ok = Ask(head, raw, size, reply, sizeof reply) == 0 && strstr(reply, " 0 EX_OK") != NULL;
  free(raw);
  return ok ? 0 : -1;
}
