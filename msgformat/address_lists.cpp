#include "msgformat/address_lists.h"

#include <array>
#include <unordered_map>

#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"
#include "msgformat/header_encoding.h"
#include "platform/utf.h"

namespace {

std::u16string DecodeWordsW(const std::string &S, bool Quote) {
  std::u16string w;
  DecodeHeaderW(S, Quote, w);
  return w;
}

std::string DecodeWordsA(const std::string &S, bool Quote) {
  std::string a;
  DecodeHeaderToAnsi(S, Quote, a);
  return a;
}

std::string EncodeIDN(const std::u16string &W) {
  std::string a;
  EncodeIDNAddress(W, true, a);
  return a;
}

std::u16string DecodeIDN(const std::string &A) {
  std::u16string w;
  DecodeIDNAddress(A, true, w);
  return w;
}

// W as header text through the registry's default converter, automatic mode,
// folded with CR LF and a blank.
std::string EncodeHeaderDefault(const std::u16string &W) {
  return XlatTables().DefaultXlat()->EncodeHeader(W, hemAuto, "\r\n ");
}

// The text without one pair of outer parentheses.
std::string StripParens(const std::string &S) {
  if (S.size() >= 2 && S.front() == '(' && S.back() == ')') return S.substr(1, S.size() - 2);
  return S;
}

void JoinAddr(std::string &A, const std::string &Path, const std::string &Mailbox, const std::string &Domain) {
  A.clear();
  if (!Path.empty()) A += Path + ':';
  A += Mailbox;
  if (!Domain.empty()) A += '@' + Domain;
}

std::string EncodedComment(const std::string &Utf8Comment) {
  return '(' + EncodeHeaderDefault(Utf8ToUtf16(StripParens(Utf8Comment))) + ')';
}

// When the tokens from Idx open a group (RFC 5322: a display name of words
// and then ':'), the index after the ':'; otherwise -1. The name may hold the
// '.' of obsolete phrases; anything else before the ':' (a '<', an '@', a
// ',') makes it an ordinary address, so a route such as '<@relay:jd@host>'
// is no group.
int GroupMembersStart(const TRFCTokenList &L, int Idx) {
  bool word = false;
  for (int i = Idx; L.Has(i); ++i) {
    switch (L.GetItemType(i)) {
      case rttWhiteSpace:
      case rttComment: break;
      case rttAtom:
      case rttQuoted: word = true; break;
      case rttSpecial:
        if (L.GetItemChar(i) == '.') break;
        return L.GetItemChar(i) == ':' && word ? i + 1 : -1;
      default: return -1;
    }
  }
  return -1;
}

}  // namespace

// ---- TRFCAddressItem

const std::shared_ptr<IPLXAddress> &TRFCAddressItem::PlxIntf() const {
  static const std::shared_ptr<IPLXAddress> none;
  return fPlxIntf ? *fPlxIntf : none;
}

void TRFCAddressItem::SetPlxIntf(std::shared_ptr<IPLXAddress> V) {
  if (!V)
    fPlxIntf.reset();
  else if (fPlxIntf)
    *fPlxIntf = std::move(V);
  else
    fPlxIntf = std::make_unique<std::shared_ptr<IPLXAddress>>(std::move(V));
}

std::u16string TRFCAddressItem::PathW() { return DecodeIDN(Path()); }
void TRFCAddressItem::SetPathW(const std::u16string &V) { SetPath(EncodeIDN(V)); }
std::u16string TRFCAddressItem::MailboxW() { return DecodeIDN(Mailbox()); }
void TRFCAddressItem::SetMailboxW(const std::u16string &V) { SetMailbox(EncodeIDN(V)); }
std::u16string TRFCAddressItem::DomainW() { return DecodeIDN(Domain()); }
void TRFCAddressItem::SetDomainW(const std::u16string &V) { SetDomain(EncodeIDN(V)); }
std::u16string TRFCAddressItem::AddrW() { return DecodeIDN(Addr()); }

std::string TRFCAddressItem::NameDecodedA() { return DecodeWordsA(Name(), true); }
std::u16string TRFCAddressItem::NameDecodedW() { return DecodeWordsW(Name(), true); }
std::string TRFCAddressItem::CommentDecodedA() { return DecodeWordsA(Comment(), true); }
std::u16string TRFCAddressItem::CommentDecodedW() { return DecodeWordsW(Comment(), true); }

void TRFCAddressItem::SetNameDecodedW(const std::u16string &V) {
  std::string s = Unquote(Utf16ToUtf8(V));
  if (NeedsHeaderEncoding(s))
    SetName(EncodeHeaderDefault(Utf8ToUtf16(s)));
  else
    SetName(s);
}

void TRFCAddressItem::SetCommentDecodedW(const std::u16string &V) {
  std::string s = Utf16ToUtf8(V);
  if (NeedsHeaderEncoding(s))
    SetComment(EncodedComment(s));
  else
    SetComment(s);
}

std::string TRFCAddressItem::Addr() {
  const std::string path = Path(), box = Mailbox(), domain = Domain();
  if (path.empty() && domain.empty() && box.find("=?") != std::string::npos) return DecodeWordsA(box, false);
  std::string a;
  JoinAddr(a, path, box.empty() ? std::string("Postmaster") : box, domain);
  return a;
}

std::string TRFCAddressItem::NameWithAddr() {
  const std::string box = Mailbox();
  std::string a;
  JoinAddr(a, Path(), box.empty() ? std::string("Postmaster") : box, Domain());
  const std::string name = Name(), comment = Comment();
  std::string r = name.empty() ? a : name + " <" + a + ">";
  if (!comment.empty()) r += ' ' + comment;
  return r;
}

std::u16string TRFCAddressItem::NameWithAddrW() {
  std::u16string a;
  const std::string path = Path(), box = Mailbox(), domain = Domain();
  if (!path.empty()) a += DecodeIDN(path) + u':';
  a += box.empty() ? std::u16string(u"Postmaster") : DecodeIDN(box);
  if (!domain.empty()) a += u'@' + DecodeIDN(domain);
  const std::string name = Name(), comment = Comment();
  std::u16string r = name.empty() ? a : DecodeWordsW(name, true) + u" <" + a + u">";
  if (!comment.empty()) r += u' ' + DecodeWordsW(comment, true);
  return r;
}

// ---- TRFCAddressList

TRFCAddressItem *EmptyAddressItem() {
  static TRFCAddressItem empty;
  return &empty;
}

void TRFCAddressList::DeleteAddr(int Index) {
  if (InRange(Index)) fItems.erase(fItems.begin() + Index);
}

void TRFCAddressList::MoveAddr(int Cur, int New) {
  if (!InRange(Cur) || !InRange(New) || Cur == New) return;
  std::unique_ptr<TRFCAddressItem> item = std::move(fItems[static_cast<std::size_t>(Cur)]);
  fItems.erase(fItems.begin() + Cur);
  fItems.insert(fItems.begin() + New, std::move(item));
}

void TRFCAddressList::ExchangeAddr(int A, int B) {
  if (InRange(A) && InRange(B)) std::swap(fItems[static_cast<std::size_t>(A)], fItems[static_cast<std::size_t>(B)]);
}

TRFCAddressItem *TRFCAddressList::GetAddress(int Idx) const {
  if (!InRange(Idx)) return EmptyAddressItem();
  return fItems[static_cast<std::size_t>(Idx)].get();
}

TRFCAddressItem *TRFCAddressList::AddItem() {
  fItems.push_back(std::make_unique<TRFCAddressItem>());
  return fItems.back().get();
}

void TRFCAddressList::Assign(const TRFCAddressList *A) {
  Clear();
  if (A == nullptr) return;
  for (const auto &item : A->fItems) AddItem()->Assign(item.get());
}

TGroupMembersHook &GroupMembersHook() {
  static TGroupMembersHook Hook;
  return Hook;
}

namespace {

// How deep group expansions nest on this thread: a group among the members
// of another expands too, but a cycle of groups ends.
thread_local int gGroupDepth = 0;
constexpr int kMaxGroupDepth = 4;

// The mailbox "list" of a group recipient, in any case.
bool IsListMarker(std::string_view Mailbox) {
  const std::string m = TrimA(Mailbox);
  return m.size() == 4 && std::equal(m.begin(), m.end(), "list",
                                     [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

}  // namespace

void TRFCAddressList::AddFromList(const TRFCTokenList &L, int Idx) {
  if (Idx < 0) Idx = 0;
  while (L.Has(Idx)) {
    // One address at a time: the tokens of those already read are not
    // needed again, so a huge field is read through a small window.
    L.Forget(Idx);
    // A group's name is no address: its members follow the ':' and end at
    // the ';', which ends an address as a ',' does. So 'undisclosed-recipients:;'
    // adds nothing.
    int members = GroupMembersStart(L, Idx);
    if (members >= 0) Idx = members;
    TRFCAddressInfo info;
    Idx = L.GetAddressInfo(Idx, info);
    // An empty '<>' is an address too (it reads as Postmaster); a comment
    // alone is not.
    if (info.Name.empty() && info.Mailbox.empty() && info.Domain.empty() && !info.HadAngle) continue;
    // An angle-addr without '@' ('<Undisclosed Recipients>') is no address:
    // an entry for it would be a recipient that replies are sent to. The
    // group and file markers of the program's own messages stay.
    if (info.HadAngle && info.Domain.empty() && !info.Mailbox.empty() && !IsPseudoAddress(info.Mailbox)) continue;
    // "handle <list>": the members of the address book's group of that handle.
    if (info.HadAngle && info.Domain.empty() && IsListMarker(info.Mailbox) && GroupMembersHook() &&
        gGroupDepth < kMaxGroupDepth) {
      std::vector<std::u16string> members;
      GroupMembersHook()(Utf8ToUtf16(Unquote(TrimA(info.Name))), members);
      if (!members.empty()) {
        ++gGroupDepth;
        for (const std::u16string &m : members) AddFromString(std::u16string_view(m));
        --gGroupDepth;
        continue;
      }
    }
    TRFCAddressItem *item = AddItem();
    item->SetName(info.Name);
    item->SetPath(info.Path);
    item->SetMailbox(info.Mailbox);
    item->SetDomain(info.Domain);
    item->SetComment(info.Comment);
  }
}

void TRFCAddressList::AddFromString(std::string_view S) {
  // S outlives the list, so the tokens are cut from it as they are read.
  TRFCTokenList tokens;
  tokens.Attach(S);
  AddFromList(tokens, 0);
}

void TRFCAddressList::AddFromString(std::u16string_view WS) {
  const int first = Count();
  AddFromString(std::string_view(Utf16ToUtf8(WS)));
  for (int i = first; i < Count(); ++i) {
    TRFCAddressItem *item = GetAddress(i);
    const std::string name = item->Name();
    if (NeedsHeaderEncoding(name)) item->SetName(EncodeHeaderDefault(Utf8ToUtf16(Unquote(name))));
    const std::string comment = item->Comment();
    if (NeedsHeaderEncoding(comment)) item->SetComment(EncodedComment(comment));
  }
}

void TRFCAddressList::RemoveDuplicates() {
  // Among addresses with the same path, mailbox and domain the first one that
  // stores the most stays, in its place; the others go. Grouping by a key map
  // gives the same result as comparing each address with every later one,
  // and keeps long hostile lists linear.
  const int n = Count();
  std::vector<std::string> keys(static_cast<std::size_t>(n));
  std::vector<std::int32_t> sizes(static_cast<std::size_t>(n));
  std::unordered_map<std::string, int> best;
  for (int i = 0; i < n; ++i) {
    TRFCAddressItem *a = GetAddress(i);
    std::string &key = keys[static_cast<std::size_t>(i)];
    const std::string path = a->Path(), box = a->Mailbox(), domain = a->Domain();
    // Lengths first, so that no choice of bytes makes two keys collide.
    key = std::to_string(path.size()) + ':' + std::to_string(box.size()) + ':' + path + box + domain;
    sizes[static_cast<std::size_t>(i)] = a->GetStreamDataSize();
    auto [it, inserted] = best.try_emplace(key, i);
    if (!inserted && sizes[static_cast<std::size_t>(i)] > sizes[static_cast<std::size_t>(it->second)]) it->second = i;
  }
  std::vector<std::unique_ptr<TRFCAddressItem>> kept;
  kept.reserve(static_cast<std::size_t>(best.size()));
  for (int i = 0; i < n; ++i) {
    if (best[keys[static_cast<std::size_t>(i)]] == i) kept.push_back(std::move(fItems[static_cast<std::size_t>(i)]));
  }
  fItems = std::move(kept);
}

std::string TRFCAddressList::EncodeTextW(std::u16string_view AList, TAbstractXLAT *CSet, THeaderEncodingMode Encoding,
                                         bool Wrap) {
  // The addresses are read from the UTF-8 form of AList, so that names and
  // comments reach the steps below unencoded and are written in CSet and the
  // mode asked for (the UTF-16 AddFromString would already have encoded them
  // with the default converter in automatic mode).
  AddFromString(std::string_view(Utf16ToUtf8(AList)));
  if (CSet == nullptr) CSet = XlatTables().DefaultXlat();
  std::string result;
  for (int i = 0; i < Count(); ++i) {
    TRFCAddressItem *item = GetAddress(i);
    std::string t = item->Name();
    if (NeedsHeaderEncoding(t)) {
      const std::u16string w = Utf8ToUtf16(Unquote(t));
      TAbstractXLAT *x = CSet->CanEncode(w, static_cast<int>(w.size())) ? CSet : GetXlatByName("utf-8");
      t = x->EncodeHeader(w, Encoding, "\r\n ");
    }
    const std::string path = item->Path(), box = item->Mailbox(), domain = item->Domain();
    std::string a;
    JoinAddr(a, path, box, domain);
    bool high = false;
    for (unsigned char c : a) high = high || c >= 128;
    if (high) EncodeIDNAddress(DecodeUtf8OrAnsi(a), true, a);
    t = t.empty() ? a : t + " <" + a + ">";
    const std::string comment = item->Comment();
    if (NeedsHeaderEncoding(comment))
      t += " (" + CSet->EncodeHeader(Utf8ToUtf16(StripParens(comment)), Encoding, "\r\n ") + ")";
    else if (!comment.empty())
      t += ' ' + comment;
    if (t.empty()) continue;
    if (!result.empty()) {
      result += ", ";
      if (Wrap) {
        const std::size_t lf = result.rfind('\n');
        const std::size_t lastLine = lf == std::string::npos ? result.size() : result.size() - lf - 1;
        const std::size_t cr = t.find('\r');
        const std::size_t firstLine = cr == std::string::npos ? t.size() : cr;
        if (lastLine + firstLine > 76) result += "\r\n ";
      }
    }
    result += t;
  }
  return result;
}

void TRFCAddressList::SaveToStream(TStream *S) const {
  if (S == nullptr) return;
  const auto n = static_cast<std::uint32_t>(fItems.size());
  const std::array<std::uint8_t, 4> b{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                      static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  S->WriteBuffer(b.data(), 4);
  for (const auto &item : fItems) item->SaveToStream(*S);
}

void TRFCAddressList::LoadFromStream(TStream *S) {
  if (S == nullptr) return;
  Clear();
  std::array<std::uint8_t, 4> b{};
  if (!ReadFully(*S, b.data(), 4)) return;
  const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                           static_cast<std::uint32_t>(b[2]) << 16 |
                                           static_cast<std::uint32_t>(b[3]) << 24);
  // Each item reads at least its 12-byte header, so a damaged count cannot
  // run on beyond the data: the string container raises at the first short read.
  for (std::int32_t i = 0; i < n; ++i) AddItem()->LoadFromStream(*S);
}

// ---- Quoting helpers

namespace {
template <class C> std::basic_string<C> UnquoteT(std::basic_string_view<C> S) {
  std::basic_string<C> r;
  r.reserve(S.size());
  for (std::size_t i = 0; i < S.size(); ++i) {
    C c = S[i];
    if (c == C('"')) continue;
    if (c == C('\\')) {
      if (i + 1 < S.size()) r.push_back(S[++i]);
      continue;
    }
    r.push_back(c);
  }
  return r;
}
}  // namespace

bool IsPseudoAddress(std::string_view Addr) {
  const std::string a = TrimA(Addr);
  return CompareTextA(a, "LIST") == 0 || CompareTextA(a, "FILE") == 0;
}

std::string Unquote(std::string_view S) { return UnquoteT<char>(S); }
std::u16string UnquoteW(std::u16string_view S) { return UnquoteT<char16_t>(S); }

std::string QuoteIfNeeded(std::string_view S) {
  for (char c : S) {
    if (IsRFC822Special(static_cast<unsigned char>(c))) return '"' + EscapeSpecials(S, true, false) + '"';
  }
  return std::string(S);
}

std::u16string QuoteIfNeededW(std::u16string_view S) {
  bool needed = false;
  for (char16_t c : S) {
    if (c <= 254 && IsRFC822Special(c)) {
      needed = true;
      break;
    }
  }
  if (!needed) return std::u16string(S);
  std::u16string r = u"\"";
  for (char16_t c : S) {
    if (c == u'"' || c == u'\\') r.push_back(u'\\');
    r.push_back(c);
  }
  r.push_back(u'"');
  return r;
}

std::string UnquoteDisplayName(std::string_view S) {
  std::string r = Unquote(S);
  bool quoted = false;
  for (std::size_t i = 0; i < r.size(); ++i) {
    char c = r[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (c == ',' || c == ':' || c == ';' || c == '<')) return std::string(S);
  }
  return r;
}

// ---- Splitting helpers

void SplitAddress(std::string_view S, std::string &Name, std::string &Addr) {
  Name.clear();
  Addr.clear();
  TRFCAddressList list;
  list.AddFromString(S);
  if (list.Count() > 0) {
    TRFCAddressItem *a = list.GetAddress(0);
    Name = a->Name();
    if (!Name.empty() && Name[0] == '"') Name = Unquote(Name);
    if (Name.empty()) {
      const std::string c = a->Comment();
      if (c.size() >= 2) Name = c.substr(1, c.size() - 2);
    }
    JoinAddr(Addr, a->Path(), a->Mailbox(), a->Domain());
  }
  if (Addr.empty()) Addr = Name;
  if (Name.empty()) Name = Addr;
}

void SplitAddressW(std::u16string_view S, std::u16string &Name, std::u16string &Addr) {
  std::string n, a;
  SplitAddress(Utf16ToUtf8(S), n, a);
  Name = Utf8ToUtf16(n);
  Addr = Utf8ToUtf16(a);
}

std::u16string ExtractAddressW(std::u16string_view S) {
  std::u16string n, a;
  SplitAddressW(S, n, a);
  return a;
}

namespace {
std::string TrimT(std::string_view S) { return TrimA(S); }
std::u16string TrimT(std::u16string_view S) { return TrimW(S); }

// The pieces of S between ',' and ';' outside quotes and comments.
template <class C> std::vector<std::basic_string<C>> SplitAddressPieces(std::basic_string_view<C> S) {
  std::vector<std::basic_string<C>> out;
  std::basic_string<C> piece;
  bool quoted = false, comment = false;
  const auto flush = [&] {
    std::basic_string<C> t = TrimT(std::basic_string_view<C>(piece));
    if (!t.empty()) out.push_back(std::move(t));
    piece.clear();
  };
  for (std::size_t i = 0; i < S.size(); ++i) {
    C c = S[i];
    if (c == C('\\')) {
      piece.push_back(c);
      if (i + 1 < S.size()) piece.push_back(S[++i]);
      continue;
    }
    if (comment) {
      if (c == C(')')) comment = false;
    } else if (quoted) {
      if (c == C('"')) quoted = false;
    } else if (c == C('"')) {
      quoted = true;
    } else if (c == C('(')) {
      comment = true;
    } else if (c == C(',') || c == C(';')) {
      flush();
      continue;
    }
    piece.push_back(c);
  }
  flush();
  return out;
}
}  // namespace

std::unique_ptr<TAnsiStringList> SplitAddressList(std::string_view S) {
  std::vector<std::string> pieces = SplitAddressPieces<char>(TrimA(S));
  if (pieces.empty()) return nullptr;
  auto list = std::make_unique<TAnsiStringList>();
  for (const auto &p : pieces) list->Add(p);
  return list;
}

std::unique_ptr<TStringList> SplitAddressListW(std::u16string_view S) {
  std::vector<std::u16string> pieces = SplitAddressPieces<char16_t>(TrimW(S));
  if (pieces.empty()) return nullptr;
  auto list = std::make_unique<TStringList>();
  for (const auto &p : pieces) list->Add(p);
  return list;
}

void SplitQuotedList(std::string_view S, TAnsiStrings &List) {
  std::string piece;
  bool quoted = false, started = false;
  const auto flush = [&] {
    if (!piece.empty()) List.Add(piece);
    piece.clear();
    started = false;
  };
  for (std::size_t i = 0; i < S.size(); ++i) {
    char c = S[i];
    if (!started && !quoted && c == ' ') continue;
    started = true;
    if (c == '\\') {
      if (i + 1 < S.size()) piece.push_back(S[++i]);
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (c == ',' || c == ';')) {
      flush();
      continue;
    }
    piece.push_back(c);
  }
  flush();
}

void SplitListSimple(std::string_view S, TAnsiStrings &List) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= S.size(); ++i) {
    if (i < S.size() && S[i] != ',' && S[i] != ';') continue;
    std::string piece = TrimA(S.substr(start, i - start));
    // The piece after the last separator counts only when it holds text.
    if (i < S.size() || !piece.empty()) List.Add(piece);
    start = i + 1;
  }
}

void GetNameWithAddrAnsiW(TRFCAddressList &List, int Index, std::u16string &Text) {
  Text = CodePageToUnicode(List.GetNameWithAddr(Index), LegacyAnsiCodePage());
}

void GetAddrLowerW(TRFCAddressList &List, int Index, std::u16string &Text) { Text = LowerCaseW(List.GetAddrW(Index)); }

void EncodeAddressListW(std::u16string_view AList, TAbstractXLAT *CSet, THeaderEncodingMode Encoding,
                        std::string &Result, bool Wrap) {
  TRFCAddressList list;
  Result = list.EncodeTextW(AList, CSet, Encoding, Wrap);
}

TStrings *AddressListToStrings(std::u16string_view WS, const TAddressTextGetter &Getter, TStrings *List) {
  if (List == nullptr) List = new TStringList();
  TRFCAddressList addrs;
  addrs.AddFromString(WS);
  for (int i = 0; i < addrs.Count(); ++i) {
    std::u16string t;
    if (Getter) Getter(addrs, i, t);
    List->Add(t);
  }
  return List;
}

bool NeedsHeaderEncoding(std::string_view S) {
  for (char ch : S) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 31 || c >= 128) return true;
  }
  return false;
}

bool NeedsHeaderEncodingW(std::u16string_view S) {
  for (char16_t c : S) {
    if (c < 31 || c > 127) return true;
  }
  return false;
}
