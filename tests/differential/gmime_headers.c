/* Reads header values through GMime 3 for the differential tests.
 * Input lines: "<mode> <hex of the value>", mode addr, date or msgid.
 * Output, one line per input line:
 *   addr:  "-" for no address, else entries "<hex name>,<hex addr>" separated
 *          by blanks; members of a group are listed with the group name as a
 *          first entry "G<hex name>".
 *   date:  "invalid" or "Y-M-D h:m:s offset-minutes".
 *   msgid: "-" or the hex of the last identifier of a References-style value,
 *          between '<' and '>'. */
#include "gmime_files.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static char *unhex(const char *h) {
  size_t n = strlen(h) / 2;
  char *r = malloc(n + 1);
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    int a = hex_value(h[2 * i]), b = hex_value(h[2 * i + 1]);
    if (a < 0 || b < 0) break;
    r[k++] = (char)(a * 16 + b);
  }
  r[k] = 0;
  return r;
}

static int put_list(InternetAddressList *list, int first) {
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress *a = internet_address_list_get_address(list, i);
    if (!first) putchar(' ');
    first = 0;
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      putchar('G');
      put_hex(internet_address_get_name(a));
      first = put_list(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), 0);
    } else {
      put_hex(internet_address_get_name(a));
      putchar(',');
      put_hex(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
    }
  }
  return first;
}

int main(void) {
  g_mime_init();
  static char line[1 << 20];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    char *sp = strchr(line, ' ');
    char *value = unhex(sp ? sp + 1 : "");
    if (sp) *sp = 0;
    if (strcmp(line, "addr") == 0) {
      InternetAddressList *list = internet_address_list_parse(NULL, value);
      if (list == NULL || internet_address_list_length(list) == 0)
        putchar('-');
      else
        put_list(list, 1);
      if (list) g_object_unref(list);
    } else if (strcmp(line, "date") == 0) {
      GDateTime *dt = g_mime_utils_header_decode_date(value);
      if (dt == NULL) {
        fputs("invalid", stdout);
      } else {
        printf("%d-%d-%d %d:%d:%d %d", g_date_time_get_year(dt), g_date_time_get_month(dt),
               g_date_time_get_day_of_month(dt), g_date_time_get_hour(dt), g_date_time_get_minute(dt),
               g_date_time_get_second(dt), (int)(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_MINUTE));
        g_date_time_unref(dt);
      }
    } else if (strcmp(line, "msgid") == 0) {
      GMimeReferences *refs = g_mime_references_parse(NULL, value);
      int n = refs ? g_mime_references_length(refs) : 0;
      if (n == 0) {
        putchar('-');
      } else {
        char *id = g_strdup_printf("<%s>", g_mime_references_get_message_id(refs, n - 1));
        put_hex(id);
        g_free(id);
      }
      if (refs) g_mime_references_free(refs);
    } else {
      putchar('?');
    }
    putchar('\n');
    free(value);
  }
  g_mime_shutdown();
  return 0;
}
