/*
 * Turns header values, message parts and template texts into what the editor starts with. Most
 * functions work on their arguments alone; the part functions read through the given message
 * objects, and the cookie choice draws on the caller's random generator. Subject handling peels
 * off one prefix at a time and adds up the counts, reply to all shares one set of seen addresses
 * between its two fields, and the part functions rest on a common reading of the content type.
 */
#include "composer/msg_fill.h"

#include <algorithm>

#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "msgformat/address_lists.h"
#include "msgformat/part_items.h"
#include "platform/utf.h"

namespace {

bool IsBlankChar(char16_t C) { return C == u' ' || C == u'\t'; }

char16_t Up(char16_t C) { return C >= u'a' && C <= u'z' ? static_cast<char16_t>(C - 32) : C; }

// One prefix at the start of S: its count and the place after it; false when none.
bool OnePrefix(const std::u16string &S, int &Count, std::size_t &After) {
  // Three characters are needed for the reads of S[0] to S[2] below; the text must already be
  // trimmed at its start, as the caller does.
  if (S.size() <= 2) return false;
  const char16_t a = Up(S[0]), b = Up(S[1]);
  if (!((a == u'R' && b == u'E') || (a == u'A' && b == u'W'))) return false;
  if (S[2] == u':') {
    Count = 1;
    After = 3;
    return true;
  }
  if (S[2] != u'[') return false;
  const std::size_t close = S.find(u']', 3);
  if (close == std::u16string::npos) return false;
  std::u16string inner = S.substr(3, close - 3);
  std::u16string digits;
  for (char16_t c : inner) {
    if (c >= u'0' && c <= u'9')
      digits += c;
    else if (!IsBlankChar(c))
      digits = u"x";
  }
  // Blanks may stand between the bracket and the colon, so "Re[2] : Hi" is still a prefix; without
  // a colon the bracket belongs to the subject text.
  std::size_t p = close + 1;
  while (p < S.size() && IsBlankChar(S[p])) ++p;
  if (p >= S.size() || S[p] != u':') return false;
  Count = -1;
  if (!digits.empty() && digits != u"x" && digits.size() < 9) Count = std::stoi(Utf16ToUtf8(digits));
  After = p + 1;
  return true;
}

std::vector<std::u16string> Addresses(const std::u16string &List) {
  std::vector<std::u16string> out;
  auto l = SplitAddressListW(List);
  if (!l) return out;
  for (int i = 0; i < l->GetCount(); ++i) out.push_back(l->Get(i));
  return out;
}

std::u16string AddressOf(const std::u16string &One) {
  std::u16string name, addr;
  SplitAddressW(One, name, addr);
  return TrimW(addr);
}

// The main type and subtype of a part, upper-cased.
void PartType(TAttach &A, std::u16string &Main, std::u16string &Sub) {
  // The full type is read from the wide item, then from the narrow one under the same id.
  // "text/html; charset=utf-8" gives TEXT and HTML, the parameters being cut at the semicolon. A
  // value without a slash is not used; the separate type and subtype items then decide, narrow
  // before wide.
  std::u16string ct = A.GetWStr(attach_id::ContentType);
  if (ct.empty()) ct = Utf8ToUtf16(A.GetAStr(attach_id::ContentType));
  const std::size_t slash = ct.find(u'/');
  if (slash != std::u16string::npos) {
    Main = UpperCaseW(TrimW(ct.substr(0, slash)));
    Sub = ct.substr(slash + 1);
    const std::size_t semi = Sub.find(u';');
    if (semi != std::u16string::npos) Sub.resize(semi);
    Sub = UpperCaseW(TrimW(Sub));
    return;
  }
  Main = UpperCaseW(TrimW(Utf8ToUtf16(A.GetAStr(part_item::MainType))));
  Sub = UpperCaseW(TrimW(Utf8ToUtf16(A.GetAStr(part_item::SubType))));
  if (Main.empty()) Main = UpperCaseW(TrimW(A.GetWStr(part_item::MainType)));
  if (Sub.empty()) Sub = UpperCaseW(TrimW(A.GetWStr(part_item::SubType)));
}

}  // namespace

int ReplyPrefixCount(const std::u16string &Subject, std::u16string &Rest) {
  std::u16string s = TrimW(Subject);
  int total = 0;
  // Kept apart from the total, which can be 0 although prefixes were found: "Re[0]: Hi" counts 0
  // but still leaves "Hi" as Rest.
  bool any = false;
  // Ends because every prefix found takes at least three characters off s. "Re[2]: AW: Hi" adds 2
  // and 1, giving 3 with Rest "Hi".
  for (;;) {
    int count = 0;
    std::size_t after = 0;
    if (!OnePrefix(s, count, after)) break;
    any = true;
    total += count;
    s = TrimW(s.substr(after));
  }
  Rest = any ? s : TrimW(Subject);
  return total;
}

std::u16string EditorReplySubject(const std::u16string &Subject, bool SingleRe) {
  std::u16string rest;
  const int count = ReplyPrefixCount(Subject, rest);
  // With the count 3 from "Re[2]: AW: Hi" the reply becomes "Re[4]: Hi". A total of 0 or below
  // falls through to the line after, which puts "Re: " before the whole subject and keeps its old
  // prefixes.
  if (count > 0) return SingleRe ? u"Re: " + rest : FormatW(u"Re[%d]: %s", {count + 1, rest});
  return u"Re: " + TrimW(Subject);
}

bool TakeDecryptedEnding(std::u16string &Subject, bool &PGP, bool &SMIME) {
  PGP = SMIME = false;
  std::u16string s = TrimW(Subject);
  auto ends = [&](std::u16string_view E) {
    return s.size() >= E.size() && UpperCaseW(s.substr(s.size() - E.size())) == UpperCaseW(E);
  };
  // The numbers taken off below are the lengths of the endings (18, 15 and 11 characters) and must
  // change with them. Just one ending is removed per call; without a match Subject stays
  // untouched, while both flags have already been cleared.
  if (ends(u"(S/MIME Decrypted)")) {
    SMIME = true;
    s.resize(s.size() - 18);
  } else if (ends(u"(PGP Decrypted)")) {
    PGP = true;
    s.resize(s.size() - 15);
  } else if (ends(u"(Decrypted)")) {
    PGP = true;
    s.resize(s.size() - 11);
  } else {
    return false;
  }
  Subject = TrimW(s);
  return true;
}

std::u16string EditorReplyRecipient(const TReplySource &S, bool ToSender, bool AllowFromName) {
  const std::u16string replyTo = TrimW(S.ReplyTo);
  if (replyTo.empty() || ToSender) {
    // Reply-to remains in this list for the ToSender case, where it serves only if From and
    // Return-path are blank.
    for (const std::u16string *f : {&S.From, &S.ReturnPath, &S.ReplyTo, &S.Sender}) {
      std::u16string v = TrimW(*f);
      if (!v.empty()) return v;
    }
    return {};
  }
  // A comma or semicolon anywhere, even inside a display name, counts as a sign of several
  // addresses, and the Reply-to is then returned as it stands.
  if (AllowFromName && replyTo.find_first_of(u",;") == std::u16string::npos) {
    std::u16string rName, rAddr, fName, fAddr;
    SplitAddressW(replyTo, rName, rAddr);
    SplitAddressW(TrimW(S.From), fName, fAddr);
    // A name equal to the address counts as no name, on both sides. If From has the name Ann and
    // the Reply-to holds only the address b, the result is "Ann <b>".
    if ((TrimW(rName).empty() || rName == rAddr) && !TrimW(fName).empty() && fName != fAddr)
      return FormatW(u"%s <%s>", {TrimW(fName), TrimW(rAddr)});
  }
  return replyTo;
}

TReplyAllText EditorReplyAll(const std::vector<std::u16string> &Own, const TReplySource &S) {
  // Upper-cased addresses already used. It starts with the user's own, so these are left out of
  // both fields.
  std::set<std::u16string> seen;
  for (const auto &a : Own) {
    std::u16string u = UpperCaseW(AddressOf(a));
    if (!u.empty()) seen.insert(u);
  }
  auto collect = [&seen](std::initializer_list<const std::u16string *> Fields) {
    std::u16string out;
    for (const std::u16string *f : Fields)
      for (const auto &a : Addresses(*f)) {
        std::u16string u = UpperCaseW(AddressOf(a));
        // The insert both tests and records the address. Entries without an address are dropped,
        // and of duplicates the first survives in its full form, display name included, since just
        // the address is compared.
        if (u.empty() || !seen.insert(u).second) continue;
        if (!out.empty()) out += u", ";
        out += a;
      }
    return out;
  };
  TReplyAllText r;
  // To must be collected before CC: the shared set then keeps an address already in To out of CC.
  r.To = collect({&S.From, &S.ReplyTo, &S.To});
  r.CC = collect({&S.CC, &S.BCC});
  return r;
}

std::u16string EditorReferences(const std::u16string &References, const std::u16string &InReplyTo,
                                const std::u16string &MessageID) {
  std::u16string r = TrimW(References);
  if (r.empty()) r = TrimW(InReplyTo);
  if (!r.empty()) r += u' ';
  return r + TrimW(MessageID);
}

std::vector<std::unique_ptr<TAttach>> CopyMessagePartsForEditor(TMsgContent &C,
                                                                const std::set<std::u16string> &EditorContentIDs) {
  std::vector<std::unique_ptr<TAttach>> out;
  int unnamed = 0;
  for (int i = 0; i < C.PartCount(); ++i) {
    TAttach *p = C.GetPart(i);
    if (!p) continue;
    std::u16string main, sub;
    PartType(*p, main, sub);
    const bool isInline = p->GetBool(attach_id::Inline);
    // Inline body text is left out before the naming step, so the ".html" name below goes only to
    // HTML parts that are not inline.
    if (isInline && main == u"TEXT" && (sub == u"PLAIN" || sub == u"HTML" || sub == u"X-HTML")) continue;
    const std::u16string cid = p->GetCID();
    // An empty content id never counts as shown by the editor, so parts without one are kept.
    if (!cid.empty() && EditorContentIDs.count(cid)) continue;
    std::u16string name = TrimW(p->GetFileNameW());
    if (name.empty()) {
      std::u16string ext;
      if (main == u"TEXT") {
        if (sub == u"RICHTEXT")
          ext = u".rtf";
        else if (sub == u"HTML")
          ext = u".html";
        else if (!isInline)
          ext = u".txt";
        else
          continue;
      } else if (main == u"MESSAGE") {
        ext = u".eml";
      } else {
        ext = u".att";
      }
      // The number rises only when a name is made: an unnamed HTML attachment, a named part and an
      // unnamed message give "Part1.html", the own name and "Part2.eml".
      name = FormatW(u"Part%d", {++unnamed}) + ext;
    }
    std::unique_ptr<TAttach> copy = p->GetCopy();
    if (!copy) continue;
    // The name is set on the copy, so the part in the loaded message keeps its own.
    copy->SetFileNameW(name);
    out.push_back(std::move(copy));
  }
  return out;
}

bool IsHtmlTextPart(TAttach &A) {
  std::u16string main, sub;
  PartType(A, main, sub);
  return main == u"TEXT" && (sub == u"HTML" || sub == u"X-HTML");
}

bool IsTextPart(TAttach &A) {
  std::u16string main, sub;
  PartType(A, main, sub);
  return main == u"TEXT";
}

bool LooksLikeHtmlText(const std::u16string &Text) {
  const std::size_t b = Text.find_first_not_of(u" \t\r\n");
  if (b == std::u16string::npos || Text[b] != u'<') return false;
  // Eight characters are enough for the longest marker, "!DOCTYPE"; a shorter remainder simply
  // fails to match.
  const std::u16string rest = UpperCaseW(std::u16string_view(Text).substr(b + 1, 8));
  return rest.rfind(u"HTML>", 0) == 0 || rest.rfind(u"X-HTML>", 0) == 0 || rest.rfind(u"!DOCTYPE", 0) == 0;
}

bool IsStandardEditorField(const std::u16string &Name) {
  // Entries must be in upper case, because the name is upper-cased before the comparison.
  static const char16_t *const kNames[] = {u"TO",           u"FROM",        u"REPLY-TO", u"CC",
                                           u"SUBJECT",      u"BCC",         u"REFERENCES", u"ORGANIZATION",
                                           u"RETURN-PATH",  u"COMMENTS",    u"NEWSGROUPS", u"X-MESSAGE-TAGS"};
  const std::u16string n = UpperCaseW(TrimW(Name));
  for (const char16_t *k : kNames)
    if (n == k) return true;
  return false;
}

std::u16string AppendFieldValue(const std::u16string &Present, const std::u16string &Value, bool AddressList) {
  if (TrimW(Present).empty()) return Value;
  return Present + (AddressList ? u", " : u" ") + Value;
}

int ReferredMessageAction(const std::u16string &Url) {
  const std::u16string u = UpperCaseW(Url);
  for (std::size_t at = u.find(u"ACTION="); at != std::u16string::npos; at = u.find(u"ACTION=", at + 1)) {
    // The key must start the text or follow "&" or "?", so in "reaction=reply&action=forward" the
    // first hit is passed over and the result is 2. The first real key decides, even when its
    // value is unknown.
    if (at > 0 && u[at - 1] != u'&' && u[at - 1] != u'?') continue;
    const std::size_t b = at + 7, e = u.find(u'&', b);
    const std::u16string v = u.substr(b, e == std::u16string::npos ? std::u16string::npos : e - b);
    if (v == u"REPLY") return 1;
    if (v == u"FORWARD") return 2;
    return 0;
  }
  return 0;
}

bool ApplyRecipientTemplate(std::u16string &Template, const std::u16string &Found, bool &ClearModifiedHeaders) {
  ClearModifiedHeaders = false;
  const std::size_t breaks = static_cast<std::size_t>(std::count(Found.begin(), Found.end(), u'\n'));
  // A charset entry with two or more line breaks is treated as a full template and replaces the
  // current one.
  if (breaks <= 1 && StartsTextW(Found, u"%CHARSET=")) {
    // Finding the same entry again changes nothing, so repeated lookups for one recipient do not
    // pile up copies.
    if (Template.find(Found) != std::u16string::npos) return false;
    Template += Found;
    return true;
  }
  if (Found == Template) return false;
  Template = Found;
  ClearModifiedHeaders = true;
  return true;
}

std::u16string ExpandCookieEscapes(const std::u16string &Text) {
  // The backslash pair is protected first, so "\\n" stays a backslash and n.
  std::u16string out;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    // A backslash at the very end, or before any other character, is copied unchanged.
    if (Text[i] == u'\\' && i + 1 < Text.size()) {
      const char16_t n = Text[i + 1];
      if (n == u'\\') {
        out += u'\\';
        ++i;
        continue;
      }
      if (n == u'n' || n == u'N') {
        out += u"\r\n";
        ++i;
        continue;
      }
    }
    out += Text[i];
  }
  return out;
}

std::u16string ChooseTemplateCookie(const std::u16string &Cookies, std::mt19937 &Random,
                                    const std::function<std::u16string(const std::u16string &File)> &FromFile) {
  std::vector<std::u16string> lines;
  std::u16string cur;
  // Runs one step past the end so that a last line without a break is also stored. CR LF counts as
  // one break, and a break at the end adds no empty line. Empty lines in between do count:
  // "A\n\nB" gives three choices, one of them empty.
  for (std::size_t i = 0; i <= Cookies.size(); ++i) {
    if (i == Cookies.size() || Cookies[i] == u'\n' || Cookies[i] == u'\r') {
      if (i < Cookies.size() && Cookies[i] == u'\r' && i + 1 < Cookies.size() && Cookies[i + 1] == u'\n') ++i;
      if (i < Cookies.size() || !cur.empty()) lines.push_back(cur);
      cur.clear();
    } else {
      cur += Cookies[i];
    }
  }
  // Must come before the draw, since size() - 1 would wrap around for an empty list.
  if (lines.empty()) return {};
  std::uniform_int_distribution<std::size_t> pick(0, lines.size() - 1);
  std::u16string line = lines[pick(Random)];
  // A lone "#" is kept as text. Text drawn through FromFile is not checked for "#" again, but its
  // escapes are expanded like those of any other line.
  if (line.size() > 1 && line[0] == u'#') {
    if (line[1] == u'#')
      line.erase(0, 1);
    else
      line = FromFile ? FromFile(TrimW(line.substr(1))) : std::u16string();
  }
  return ExpandCookieEscapes(line);
}

std::vector<std::pair<std::u16string, std::u16string>> PostponedSendingPairs(const std::vector<std::u16string> &List) {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  // Testing i + 1 keeps the second read inside the list: five entries give two pairs.
  for (std::size_t i = 0; i + 1 < List.size(); i += 2) out.emplace_back(List[i], List[i + 1]);
  return out;
}

int SendDelayChoice(const std::vector<std::pair<std::u16string, std::u16string>> &Pairs, const std::u16string &Delay) {
  const std::u16string d = UpperCaseW(TrimW(Delay));
  if (d.empty()) return kDelayNone;
  // The first of several pairs with equal delay texts wins. The result is a position in Pairs, so
  // it is valid only for a list in that same order.
  for (std::size_t i = 0; i < Pairs.size(); ++i)
    if (UpperCaseW(TrimW(Pairs[i].second)) == d) return static_cast<int>(i);
  return kDelayUser;
}
