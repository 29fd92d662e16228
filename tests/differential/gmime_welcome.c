/* Prints what GMime 3 reads of a plain single-part message, for the test of
 * the welcome message. Input: one file name per line. Output: one line per
 * file with five fields separated by TABs: the To mailboxes as
 * "<hex name>,<hex addr>" separated by blanks ("-" for none); the charset
 * parameter of the Content-Type ("-" for none); "1" when a MIME-Version
 * header is present, else "0"; the decoded subject in hex; the body's bytes
 * as stored, in hex. "!" alone when the file cannot be parsed. */
#include "gmime_files.h"

static void print_message(GMimeMessage *m) {
  InternetAddressList *to = g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_TO);
  int n = to ? internet_address_list_length(to) : 0;
  if (n == 0) putchar('-');
  for (int i = 0; i < n; ++i) {
    InternetAddress *a = internet_address_list_get_address(to, i);
    if (i) putchar(' ');
    put_hex(internet_address_get_name(a));
    putchar(',');
    put_hex(INTERNET_ADDRESS_IS_MAILBOX(a) ? internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)) : "");
  }
  putchar('\t');
  GMimeObject *body = g_mime_message_get_mime_part(m);
  GMimeContentType *ct = body ? g_mime_object_get_content_type(body) : NULL;
  const char *charset = ct ? g_mime_content_type_get_parameter(ct, "charset") : NULL;
  fputs(charset ? charset : "-", stdout);
  putchar('\t');
  putchar(g_mime_object_get_header(GMIME_OBJECT(m), "MIME-Version") ? '1' : '0');
  putchar('\t');
  put_hex(g_mime_message_get_subject(m));
  putchar('\t');
  if (body && GMIME_IS_PART(body)) {
    GMimeDataWrapper *w = g_mime_part_get_content(GMIME_PART(body));
    GMimeStream *mem = g_mime_stream_mem_new();
    if (w) g_mime_data_wrapper_write_to_stream(w, mem);
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    g_byte_array_append(bytes, (const guint8 *)"", 1);
    put_hex((const char *)bytes->data);
    g_object_unref(mem);
  }
}

int main(void) { return for_each_message_file(print_message); }
