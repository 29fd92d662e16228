/* Prints what a reader sees of whole messages as GMime 3 reads them, for the
 * differential test of header semantics. Input: one file name per line.
 * Output: one line per file with four fields separated by TABs:
 *   the decoded subject in hex ("-" when there is none);
 *   the From, To and Cc addresses: entries "<hex name>,<hex addr>" separated
 *   by blanks, members of a group in place of the group ("-" for none);
 *   the file names of the leaf parts in depth-first order, each as
 *   "f<hex name>" and separated by blanks (an attached message is one leaf).
 * "!" alone when the file cannot be parsed. */
#include "gmime_files.h"

static int put_list(InternetAddressList *list, int first, int depth) {
  int n = list ? internet_address_list_length(list) : 0;
  for (int i = 0; i < n; ++i) {
    InternetAddress *a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      if (depth < 8)
        first = put_list(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), first, depth + 1);
      continue;
    }
    if (!first) putchar(' ');
    first = 0;
    put_hex(internet_address_get_name(a));
    putchar(',');
    put_hex(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
  }
  return first;
}

static int first_leaf;

static void walk(GMimeObject *o, int depth) {
  if (!o || depth > 100) return;
  if (GMIME_IS_MULTIPART(o)) {
    GMimeMultipart *mp = GMIME_MULTIPART(o);
    int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) walk(g_mime_multipart_get_part(mp, i), depth + 1);
    return;
  }
  if (!first_leaf) putchar(' ');
  first_leaf = 0;
  putchar('f');
  if (GMIME_IS_PART(o)) put_hex(g_mime_part_get_filename(GMIME_PART(o)));
}

static void print_heads(GMimeMessage *m) {
  const char *subject = g_mime_message_get_subject(m);
  if (subject)
    put_hex(subject);
  else
    putchar('-');
  GMimeAddressType kinds[] = {GMIME_ADDRESS_TYPE_FROM, GMIME_ADDRESS_TYPE_TO, GMIME_ADDRESS_TYPE_CC};
  for (int k = 0; k < 3; ++k) {
    putchar('\t');
    if (put_list(g_mime_message_get_addresses(m, kinds[k]), 1, 0)) putchar('-');
  }
  putchar('\t');
  first_leaf = 1;
  walk(g_mime_message_get_mime_part(m), 0);
}

int main(void) { return for_each_message_file(print_heads); }
