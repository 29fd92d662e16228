/* Rebuilds a message from its message/partial pieces with GMime 3, for the
 * test of message splitting. Input: one file name per line, the pieces in
 * any order. Output: the rebuilt message as GMime writes it; exit status 1
 * when a piece cannot be parsed or is not message/partial, 2 when GMime
 * cannot rebuild the message. */
#include <fcntl.h>
#include <gmime/gmime.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  g_mime_init();
  static char line[1 << 16];
  GMimeMessagePartial *parts[256];
  GMimeMessage *holders[256];
  size_t n = 0;
  while (n < 256 && fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    if (!*line) continue;
    GMimeStream *s = g_mime_stream_fs_open(line, O_RDONLY, 0, NULL);
    GMimeParser *p = s ? g_mime_parser_new_with_stream(s) : NULL;
    GMimeMessage *m = p ? g_mime_parser_construct_message(p, NULL) : NULL;
    if (p) g_object_unref(p);
    if (s) g_object_unref(s);
    if (!m) return 1;
    GMimeObject *body = g_mime_message_get_mime_part(m);
    if (!GMIME_IS_MESSAGE_PARTIAL(body)) return 1;
    holders[n] = m;
    parts[n++] = GMIME_MESSAGE_PARTIAL(body);
  }
  GMimeMessage *whole = g_mime_message_partial_reconstruct_message(parts, n);
  if (!whole) return 2;
  GMimeStream *mem = g_mime_stream_mem_new();
  /* The pieces carry CR LF line ends, and so does the rebuilt message. */
  GMimeFormatOptions *opts = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(opts, GMIME_NEWLINE_FORMAT_DOS);
  g_mime_object_write_to_stream(GMIME_OBJECT(whole), opts, mem);
  g_mime_format_options_free(opts);
  GByteArray *a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  fwrite(a->data, 1, a->len, stdout);
  fflush(stdout);
  g_object_unref(mem);
  g_object_unref(whole);
  for (size_t i = 0; i < n; ++i) g_object_unref(holders[i]);
  return 0;
}
