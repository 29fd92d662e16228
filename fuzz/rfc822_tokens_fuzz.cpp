// Feeds arbitrary bytes to the RFC 822 tokenizer and the readers built on it:
// addresses, MIME parameters, dates and message identifiers. None may read
// out of range or loop, and every token must lie inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "msgformat/address_lists.h"
#include "msgformat/mail_dates.h"
#include "msgformat/message_ids.h"
#include "msgformat/rfc822_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  TRFCTokenList tokens;
  bool complete = true;
  TokenizeRFC822(bytes, tokens, complete);
  if (static_cast<std::size_t>(tokens.Count()) > size) std::abort();
  int lastPos = -1;
  for (int i = 0; i < tokens.Count(); ++i) {
    const TRFCToken &t = tokens.GetToken(i);
    if (t.fPos <= lastPos || static_cast<std::size_t>(t.fPos) >= size) std::abort();
    if (t.fText.size() > size) std::abort();
    lastPos = t.fPos;
    tokens.GetItemFullText(i);
  }

  for (int i = 0; i < tokens.Count();) {
    std::string n, p, b, d, c;
    int next = tokens.GetAddressInfo(i, n, p, b, d, c);
    if (next <= i) std::abort();
    i = next;
  }
  for (int i = 0; i < tokens.Count();) {
    std::string param;
    int next = tokens.GetMimeParam(i, param);
    if (next <= i) std::abort();
    i = next;
  }
  TDateTime dt = 0;
  TDateTimeEx ex;
  tokens.GetDate(0, &dt, &ex);
  ParseRFCDate(bytes, dt, ex);
  ExtractMsgID(bytes);

  TRFCAddressList list;
  list.AddFromString(std::string_view(bytes));
  for (int i = 0; i < list.Count(); ++i) {
    list.GetNameWithAddr(i);
    list.GetNameWithAddrW(i);
    list.GetAddr(i);
  }
  list.RemoveDuplicates();
  if (auto pieces = SplitAddressList(bytes)) pieces->Count();
  std::string name, addr;
  SplitAddress(bytes, name, addr);
  UnquoteDisplayName(bytes);
  QuoteIfNeeded(bytes);
  return 0;
}
