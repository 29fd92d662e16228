/* The loop every GMime peer helper shares: reads one file name per line from
 * standard input, parses each file as a message and lets the helper print its
 * line; "!" alone when the file cannot be opened or parsed. Also the hex form
 * in which the helpers print texts. */
#ifndef PELLAM_GMIME_FILES_H
#define PELLAM_GMIME_FILES_H

#include <fcntl.h>
#include <gmime/gmime.h>
#include <stdio.h>
#include <string.h>

static inline void put_hex(const char *s) {
  static const char digits[] = "0123456789abcdef";
  if (s == NULL) s = "";
  for (const unsigned char *p = (const unsigned char *)s; *p; ++p) {
    putchar(digits[*p >> 4]);
    putchar(digits[*p & 15]);
  }
}

/* print_message writes one line's text without its line end. */
static inline int for_each_message_file(void (*print_message)(GMimeMessage *m)) {
  g_mime_init();
  static char line[1 << 16];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    GMimeStream *s = g_mime_stream_fs_open(line, O_RDONLY, 0, NULL);
    GMimeParser *p = s ? g_mime_parser_new_with_stream(s) : NULL;
    GMimeMessage *m = p ? g_mime_parser_construct_message(p, NULL) : NULL;
    if (m)
      print_message(m);
    else
      putchar('!');
    putchar('\n');
    fflush(stdout);
    if (m) g_object_unref(m);
    if (p) g_object_unref(p);
    if (s) g_object_unref(s);
  }
  g_mime_shutdown();
  return 0;
}

#endif
