/* Prints the leaf parts of messages as GMime 3 decodes them, for the
 * round-trip test of the message writer. Input: one file name per line.
 * Output: one line per file: for each leaf part in depth-first order
 * "type/subtype|file name|hex of the decoded body", separated by ";";
 * an attached message is one leaf without a body; "!" when the file cannot
 * be parsed. */
#include "gmime_files.h"

static int first;

static void put_leaf(GMimeObject *o) {
  GMimeContentType *ct = g_mime_object_get_content_type(o);
  char *lt = g_ascii_strdown(ct ? g_mime_content_type_get_media_type(ct) : "", -1);
  char *ls = g_ascii_strdown(ct ? g_mime_content_type_get_media_subtype(ct) : "", -1);
  if (!first) putchar(';');
  first = 0;
  printf("%s/%s|", lt, ls);
  g_free(lt);
  g_free(ls);
  if (GMIME_IS_PART(o)) {
    const char *fn = g_mime_part_get_filename(GMIME_PART(o));
    if (fn) fputs(fn, stdout);
    putchar('|');
    GMimeDataWrapper *w = g_mime_part_get_content(GMIME_PART(o));
    if (w) {
      GMimeStream *mem = g_mime_stream_mem_new();
      g_mime_data_wrapper_write_to_stream(w, mem);
      GByteArray *a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
      for (guint i = 0; i < a->len; ++i) printf("%02x", a->data[i]);
      g_object_unref(mem);
    }
  } else {
    putchar('|');
  }
}

static void walk(GMimeObject *o, int depth) {
  if (!o || depth > 100) return;
  if (GMIME_IS_MULTIPART(o)) {
    GMimeMultipart *mp = GMIME_MULTIPART(o);
    int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) walk(g_mime_multipart_get_part(mp, i), depth + 1);
  } else {
    put_leaf(o);
  }
}

static void print_leaves(GMimeMessage *m) {
  first = 1;
  walk(g_mime_message_get_mime_part(m), 0);
}

int main(void) { return for_each_message_file(print_leaves); }
