#include "msgformat/message_ids.h"

#include "msgformat/rfc822_tokens.h"

void TRFCTokenList::GetMsgID(int Idx, int &Len, std::string &ID) const {
  if (Idx < 0) Idx = 0;
  int open = Idx;
  while (open < Count() && !IsSpecial(open, '<')) ++open;
  if (open >= Count()) {
    ID = "<>";
    Len = 1;
    return;
  }
  std::string body;
  int i = open + 1;
  for (; i < Count(); ++i) {
    const TRFCToken &t = GetToken(i);
    if (t.fType == rttSpecial && t.fChar == '>') break;
    switch (t.fType) {
      case rttAtom:
      case rttQuoted:
      case rttDomain: body += GetItemFullText(i); break;
      case rttSpecial: body += t.fText; break;
      default: break;
    }
  }
  ID = '<' + body + '>';
  // Up to and including the closing '>'; without one, to the end plus one.
  Len = i < Count() ? i - Idx + 1 : Count() - Idx + 1;
}

void ExtractMsgID(std::string_view S, std::string &ID) {
  ID.clear();
  TRFCTokenList list;
  bool complete = true;
  TokenizeRFC822(S, list, complete);
  int i = 0;
  while (i < list.Count()) {
    int len = 0;
    std::string id;
    list.GetMsgID(i, len, id);
    // GetMsgID uses one token only when it found no '<' at all: nothing
    // further can follow, and stopping keeps long values linear.
    if (len == 1) break;
    if (id != "<>") ID = id;
    i += len < 1 ? 1 : len;
  }
}

std::string ExtractMsgID(std::string_view S) {
  std::string id;
  ExtractMsgID(S, id);
  return id;
}
