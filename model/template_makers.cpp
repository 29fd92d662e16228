#include "model/template_makers.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <set>

#include "foundation/charsets.h"
#include "foundation/date_time.h"
#include "foundation/files_paths.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"

namespace {

std::vector<std::u16string> SplitAddresses(const std::u16string &List) {
  std::vector<std::u16string> Out;
  auto L = SplitAddressListW(List);
  if (!L) return Out;
  for (int i = 0; i < L->GetCount(); ++i) Out.push_back(L->Get(i));
  return Out;
}

std::u16string AddressPart(const std::u16string &One) {
  std::u16string Name, Addr;
  SplitAddressW(One, Name, Addr);
  return TrimW(Addr);
}

std::u16string JoinAddresses(const std::vector<std::u16string> &L) {
  std::u16string Out;
  for (const auto &A : L) {
    if (!Out.empty()) Out += u", ";
    Out += A;
  }
  return Out;
}

// Canonical absolute form of an existing path; empty when it cannot be resolved.
std::string RealPath(const std::string &Path) {
  char *R = ::realpath(Path.c_str(), nullptr);
  if (!R) return {};
  std::string Out(R);
  std::free(R);
  return Out;
}

bool IsUnder(const std::string &Path, const std::string &Root) {
  if (Root.empty() || Path.size() <= Root.size()) return false;
  if (Path.compare(0, Root.size(), Root) != 0) return false;
  return Root.back() == '/' || Path[Root.size()] == '/';
}

std::mt19937_64 &CidRandom() {
  thread_local std::mt19937_64 Gen{std::random_device{}()};
  return Gen;
}

}  // namespace

std::u16string ReplySubjectText(const std::u16string &Subject, bool CountPrefixes) {
  int Count = 0, Pos = 1;
  if (!ParseReplyPrefix(Subject, Count, Pos)) {
    Count = 0;
    Pos = 1;
  }
  std::size_t From = static_cast<std::size_t>(std::max(Pos, 1) - 1);
  std::u16string Rest = TrimW(From < Subject.size() ? Subject.substr(From) : std::u16string());
  if (Count <= 0 || !CountPrefixes) return u"Re: " + Rest;
  return FormatW(u"Re[%d]: ", {Count + 1}) + Rest;
}

std::u16string ForwardSubjectText(const std::u16string &Subject) {
  std::u16string S = TrimW(Subject);
  while (S.size() >= 4 && UpperCaseAsciiA(NarrowToAsciiA(S.substr(0, 4), '_')) == "FWD:") S = TrimW(S.substr(4));
  return u"Fwd: " + S;
}

bool IsPseudoRecipient(const std::u16string &Address) {
  std::u16string A = UpperCaseW(AddressPart(Address));
  return A == u"FILE" || A == u"LIST";
}

std::u16string DropPseudoRecipients(const std::u16string &List) {
  std::vector<std::u16string> All = SplitAddresses(List), Kept;
  for (const auto &A : All)
    if (!IsPseudoRecipient(A)) Kept.push_back(A);
  return Kept.size() == All.size() ? List : JoinAddresses(Kept);
}

TReplyAllRecipients ReplyAllRecipients(const std::vector<std::u16string> &LeaveOut, const std::u16string &From,
                                       const std::u16string &ReplyTo, const std::u16string &To,
                                       const std::u16string &CC, const std::u16string &BCC) {
  std::set<std::u16string> Seen;
  for (const auto &A : LeaveOut) {
    std::u16string U = UpperCaseW(AddressPart(A));
    if (!U.empty()) Seen.insert(U);
  }
  auto Collect = [&Seen](std::initializer_list<const std::u16string *> Fields) {
    std::vector<std::u16string> Out;
    for (const std::u16string *F : Fields)
      for (const auto &A : SplitAddresses(*F)) {
        if (IsPseudoRecipient(A)) continue;
        std::u16string U = UpperCaseW(AddressPart(A));
        if (U.empty() || !Seen.insert(U).second) continue;
        Out.push_back(A);
      }
    return JoinAddresses(Out);
  };
  TReplyAllRecipients R;
  R.To = Collect({&From, &ReplyTo, &To});
  R.CC = Collect({&CC});
  R.BCC = Collect({&BCC});
  return R;
}

std::u16string ReplyRecipientText(const std::u16string &ReplyAddress, bool WithFromName, const std::u16string &From,
                                  const std::u16string &ReturnPath, const std::u16string &Sender) {
  std::u16string Reply = TrimW(DropPseudoRecipients(ReplyAddress));
  if (!Reply.empty()) {
    std::u16string Name, Addr;
    SplitAddressW(Reply, Name, Addr);
    bool Single = Reply.find_first_of(u",;") == std::u16string::npos;
    if (WithFromName && Single && (Name.empty() || Name == Addr)) {
      std::u16string FromName, FromAddr;
      SplitAddressW(DropPseudoRecipients(From), FromName, FromAddr);
      if (FromName == FromAddr) FromName.clear();
      return FormatNameAddr(TrimW(FromName), TrimW(Addr));
    }
    return Reply;
  }
  for (const std::u16string *F : {&From, &ReturnPath, &Sender}) {
    std::u16string V = TrimW(DropPseudoRecipients(*F));
    if (!V.empty()) return V;
  }
  return {};
}

std::u16string ReplyReferences(const std::u16string &References, const std::u16string &InReplyTo,
                               const std::u16string &MessageID) {
  std::u16string R = TrimW(References);
  if (R.empty()) R = TrimW(InReplyTo);
  return R + TrimW(MessageID);
}

bool IsHtmlText(const std::u16string &Text) {
  return StartsTextW(Text, u"<!DOCTYPE HTML PUBLIC") || StartsTextW(Text, u"<HTML>");
}

THtmlTemplateServices &HtmlTemplateServices() {
  static THtmlTemplateServices Services;
  return Services;
}

std::u16string ResolveTemplateImageFile(const std::u16string &Reference, const std::vector<std::u16string> &Roots) {
  std::u16string Ref = TrimW(Reference);
  if (Ref.empty() || Ref.find(u'\0') != std::u16string::npos) return {};
  for (auto &C : Ref)
    if (C == u'\\') C = u'/';
  std::u16string Abs = Ref[0] == u'/' ? Ref : AppendPathW(ReadCurrentDir(), Ref);
  std::string Real = RealPath(Utf16ToUtf8(Abs));
  struct stat St {};
  if (Real.empty() || ::stat(Real.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return {};
  for (const auto &Root : Roots) {
    if (TrimW(Root).empty()) continue;
    if (IsUnder(Real, RealPath(Utf16ToUtf8(Root)))) return Utf8ToUtf16(Real);
  }
  return {};
}

std::u16string MakeEmbeddedImageCID() {
  auto &G = CidRandom();
  std::uniform_int_distribution<std::uint32_t> Below(0, 0x7FFFFFFE);
  std::uint64_t Time = DateTimeToFileTime(NowLocal());
  std::uint32_t A = ~Below(G);
  std::uint64_t B = static_cast<std::uint64_t>(Below(G)) ^ Time;
  std::uint32_t C = ~Below(G);
  return FormatW(u"%8.8x.%16.16x@%8.8x.cid", {A, B, C});
}
