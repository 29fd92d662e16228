/* Prints the MIME part structure of messages as GMime 3 parses them, for the
 * differential parser test. Input: one file name per line. Output: one line
 * per file, "type/subtype" in lower case, children of a multipart between
 * parentheses and separated by commas, the body of an embedded message
 * between brackets; "!" when the file cannot be parsed. */
#include "gmime_files.h"

static void put_type(GMimeObject *o) {
  GMimeContentType *ct = g_mime_object_get_content_type(o);
  const char *t = ct ? g_mime_content_type_get_media_type(ct) : NULL;
  const char *s = ct ? g_mime_content_type_get_media_subtype(ct) : NULL;
  char *lt = g_ascii_strdown(t ? t : "", -1), *ls = g_ascii_strdown(s ? s : "", -1);
  printf("%s/%s", lt, ls);
  g_free(lt);
  g_free(ls);
}

static void put_object(GMimeObject *o, int depth) {
  if (o == NULL) {
    fputs("-", stdout);
    return;
  }
  put_type(o);
  if (depth > 200) return;
  if (GMIME_IS_MULTIPART(o)) {
    GMimeMultipart *mp = GMIME_MULTIPART(o);
    int n = g_mime_multipart_get_count(mp);
    if (n > 0) {
      putchar('(');
      for (int i = 0; i < n; ++i) {
        if (i) putchar(',');
        put_object(g_mime_multipart_get_part(mp, i), depth + 1);
      }
      putchar(')');
    }
  } else if (GMIME_IS_MESSAGE_PART(o)) {
    GMimeMessage *m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(o));
    if (m) {
      putchar('[');
      put_object(g_mime_message_get_mime_part(m), depth + 1);
      putchar(']');
    }
  }
}

static void print_structure(GMimeMessage *m) { put_object(g_mime_message_get_mime_part(m), 0); }

int main(void) { return for_each_message_file(print_structure); }
