/*
 * Builds the text part of new messages, replies, forwards and read reports by running a template
 * over the message being made. PrepareContent leads to MakeTextPart, where the reply maker first
 * fills in the headers and charset, since the template reads them through
 * TMsgMakerTemplate::Execute and may hand back changed ones. The finished text then becomes a
 * plain or HTML part, with local pictures embedded beside it when the template names them. Forward
 * and report makers change steps such as the subject. The free functions near the top hold the
 * subject, recipient and picture rules without needing a maker.
 */
#include "model/template_makers.h"

#include "foundation/hook_tables.h"

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <set>

#include "foundation/charsets.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/attachment_storage.h"
#include "model/content_loader.h"
#include "msgformat/charset_registry.h"
#include "msgformat/mail_services.h"
#include "msgformat/new_header_maker.h"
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

// Gives the bare address without its display name; comparisons between recipients go by this part
// alone.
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

// The picture references of an HTML text, in the list's order.
std::vector<std::u16string> ImageRefs(const std::u16string &Html) {
  std::vector<std::u16string> Out;
  if (std::unique_ptr<TStringList> L = ExtractHtmlImageRefs(Html))
    for (int i = 0; i < L->GetCount(); ++i) Out.push_back(L->Get(i));
  return Out;
}

// The references of an HTML text replaced by their replacements (matched
// without regard to ASCII case). A reference can lie inside a longer one
// ("pic.png" in "http://host/XPIC.PNG"), so the longer ones are replaced
// first, each by a marker made of a private-use character the text does not
// hold and lower-case letters that no upper-cased reference can match; the
// markers then become the replacements.
std::u16string ReplaceImageRefs(const std::u16string &Html, const std::vector<std::u16string> &Refs,
                                const std::vector<std::u16string> &Replacements) {
  // Only references that have a replacement take part, so each index used below is valid in both
  // lists.
  const std::size_t Count = std::min(Refs.size(), Replacements.size());
  std::set<char16_t> Used(Html.begin(), Html.end());
  char16_t Mark = 0xE000;
  while (Mark < 0xF8FF && Used.count(Mark)) ++Mark;
  // With all of the private-use characters taken, no marker can be told from text, so the
  // replacement runs in one direct pass.
  if (Used.count(Mark)) return ReplaceListNoCase(Html, Refs, Replacements);
  std::vector<std::size_t> Order(Count);
  for (std::size_t i = 0; i < Count; ++i) Order[i] = i;
  std::stable_sort(Order.begin(), Order.end(),
                   [&Refs](std::size_t A, std::size_t B) { return Refs[A].size() > Refs[B].size(); });
  std::vector<std::u16string> Search, Markers;
  for (std::size_t i : Order) {
    Search.push_back(Refs[i]);
    std::u16string M(1, Mark);
    // Writes the index in base 16, lowest digit first, with a for 0 up to p for 15. Index 18
    // becomes cb between two marks.
    for (std::size_t V = i;; V /= 16) {
      M += char16_t(u'a' + V % 16);
      if (V < 16) break;
    }
    Markers.push_back(M + Mark);
  }
  const std::u16string Marked = ReplaceListNoCase(Html, Search, Markers);
  std::u16string Out;
  Out.reserve(Marked.size());
  // Copies the text between markers and decodes each one: in cb, c gives 2 and b gives 1 times 16,
  // together 18. Inserted replacements are not searched again, so a reference inside one stays as
  // it is.
  for (std::size_t P = 0; P < Marked.size();) {
    const std::size_t M = Marked.find(Mark, P);
    const std::size_t E = M == std::u16string::npos ? M : Marked.find(Mark, M + 1);
    if (E == std::u16string::npos) {
      Out.append(Marked, P, std::u16string::npos);
      break;
    }
    Out.append(Marked, P, M - P);
    std::size_t Index = 0, Scale = 1;
    for (std::size_t K = M + 1; K < E; ++K, Scale *= 16) Index += std::size_t(Marked[K] - u'a') * Scale;
    Out += Replacements[Index];
    P = E + 1;
  }
  return Out;
}

// One generator for each thread, seeded on first use, so no lock is needed.
std::mt19937_64 &CidRandom() {
  thread_local std::mt19937_64 Gen{std::random_device{}()};
  return Gen;
}

}  // namespace

std::u16string ReplySubjectText(const std::u16string &Subject, bool CountPrefixes) {
  int Count = 0, Pos = 1;
  // ParseReplyPrefix reports a position counted from 1; when it finds no prefix, the whole subject
  // is kept.
  if (!ParseReplyPrefix(Subject, Count, Pos)) {
    Count = 0;
    Pos = 1;
  }
  std::size_t From = static_cast<std::size_t>(std::max(Pos, 1) - 1);
  std::u16string Rest = TrimW(From < Subject.size() ? Subject.substr(From) : std::u16string());
  if (Count <= 0 || !CountPrefixes) return u"Re: " + Rest;
  // The count goes up by one for this reply: a parsed count of 2 gives Re[3].
  return FormatW(u"Re[%d]: ", {Count + 1}) + Rest;
}

std::u16string ForwardSubjectText(const std::u16string &Subject) {
  // Existing forward marks are dropped in a loop, so Fwd: FWD: Plan ends as Fwd: Plan. A reply
  // mark stays.
  std::u16string S = TrimW(Subject);
  while (S.size() >= 4 && UpperCaseAsciiA(NarrowToAsciiA(S.substr(0, 4), '_')) == "FWD:") S = TrimW(S.substr(4));
  return u"Fwd: " + S;
}

bool IsPseudoRecipient(const std::u16string &Address) { return IsPseudoAddress(Utf16ToUtf8(AddressPart(Address))); }

std::u16string DropPseudoRecipients(const std::u16string &List) {
  std::vector<std::u16string> All = SplitAddresses(List), Kept;
  for (const auto &A : All)
    if (!IsPseudoRecipient(A)) Kept.push_back(A);
  // When nothing is dropped the caller gets the text unchanged instead of a rejoined list.
  return Kept.size() == All.size() ? List : JoinAddresses(Kept);
}

TReplyAllRecipients ReplyAllRecipients(const std::vector<std::u16string> &LeaveOut, const std::u16string &From,
                                       const std::u16string &ReplyTo, const std::u16string &To,
                                       const std::u16string &CC, const std::u16string &BCC) {
  // Holds upper-cased addresses already used or to be left out. The three results share it and are
  // collected in the order To, CC, BCC, so an address appears once, in the first that has it. With
  // M left out, From A, To M and B, and CC a and C, the result is To A, B and CC C.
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
    // A lone reply address without a name borrows the one from From. Text with a comma or
    // semicolon is not taken apart and goes back as it is.
    if (WithFromName && Single && (Name.empty() || Name == Addr)) {
      std::u16string FromName, FromAddr;
      SplitAddressW(DropPseudoRecipients(From), FromName, FromAddr);
      if (FromName == FromAddr) FromName.clear();
      return FormatNameAddr(TrimW(FromName), TrimW(Addr));
    }
    return Reply;
  }
  // Without a reply address the first usable field wins: From, then the return path, then the
  // sender.
  for (const std::u16string *F : {&From, &ReturnPath, &Sender}) {
    std::u16string V = TrimW(DropPseudoRecipients(*F));
    if (!V.empty()) return V;
  }
  return {};
}

std::u16string ReplyReferences(const std::u16string &References, const std::u16string &InReplyTo,
                               const std::u16string &MessageID) {
  std::u16string R = TrimW(References);
  // An original without References still links to its own parent through In-Reply-To.
  if (R.empty()) R = TrimW(InReplyTo);
  return R + TrimW(MessageID);
}

PL_HOOK_TABLE(THtmlTemplateServices, HtmlTemplateServices)

std::u16string ResolveTemplateImageFile(const std::u16string &Reference, const std::vector<std::u16string> &Roots) {
  std::u16string Ref = TrimW(Reference);
  // A null character would cut the path short when it is passed to stat as a C string.
  if (Ref.empty() || Ref.find(u'\0') != std::u16string::npos) return {};
  for (auto &C : Ref)
    if (C == u'\\') C = u'/';
  // A relative reference is resolved against the working directory, not against the roots.
  std::u16string Abs = Ref[0] == u'/' ? Ref : AppendPathW(ReadCurrentDir(), Ref);
  // The path is checked in canonical form, and each root too, so that the inside test compares
  // like with like.
  std::string Real = CanonicalPath(Abs);
  struct stat St {};
  if (Real.empty() || ::stat(Real.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return {};
  for (const auto &Root : Roots) {
    if (TrimW(Root).empty()) continue;
    if (IsPathInside(Real, CanonicalPath(Root))) return Utf8ToUtf16(Real);
  }
  return {};
}

std::u16string MakeEmbeddedImageCID() {
  auto &G = CidRandom();
  std::uniform_int_distribution<std::uint32_t> Below(0, 0x7FFFFFFE);
  std::uint64_t Time = DateTimeToFileTime(NowLocal());
  // Inverting a draw from 0 to 0x7FFFFFFE gives 0x80000001 to 0xFFFFFFFF, so the top bit is set
  // and the value fills all eight hex digits.
  std::uint32_t A = ~Below(G);
  std::uint64_t B = static_cast<std::uint64_t>(Below(G)) ^ Time;
  std::uint32_t C = ~Below(G);
  return FormatW(u"%8.8x.%16.16x@%8.8x.cid", {A, B, C});
}

// ============================================================================
// The template processor of a part maker

namespace {

struct THeaderValue {
  std::int32_t ID;
  const char *Name;
};
// The header fields handed to the template and read back.
const THeaderValue kTemplateHeaders[] = {
    {tplv::From, "From"},     {tplv::ReplyTo, "Reply-to"}, {tplv::Organization, "Organization"},
    {tplv::To, "To"},         {tplv::CC, "CC"},            {tplv::BCC, "BCC"},
    {tplv::Comments, "Comments"}, {tplv::ReturnPath, "Return-path"}, {tplv::References, "References"},
};

const std::vector<std::int32_t> kOptionsIn = {203, 204, 205, 206, 207, 208, 209, 213, 212, 281, 290};
// Value 281 goes in but does not come back, so a template's change to it ends with the run.
const std::vector<std::int32_t> kOptionsBack = {203, 204, 205, 206, 207, 208, 209, 213, 212, 290};

// A header name a template may add: printable ASCII without blanks and colons.
bool IsUsableHeaderName(const std::string &Name) {
  if (Name.empty()) return false;
  for (unsigned char C : Name)
    if (C <= 32 || C >= 127 || C == ':') return false;
  return true;
}

TMailFolder *OriginalFolder(TMsgMakerPart &Part) {
  TMessageMakerSource *Src = Part.Source();
  return Src ? Src->GetFolder() : nullptr;
}

}  // namespace

TMsgMakerTemplate::TMsgMakerTemplate(std::unique_ptr<IAccountTemplate> AProcessor)
    : fProcessor(std::move(AProcessor)) {}

TMsgMakerTemplate::~TMsgMakerTemplate() = default;

std::u16string TMsgMakerTemplate::Execute(const std::u16string &ATemplate, TMsgMakerPart &APart) {
  // Without a processor the template text itself is the result and the part stays unchanged.
  if (!fProcessor) return ATemplate;
  IAccountTemplate &P = *fProcessor;
  TDataContainer *V = P.Values();
  TUser *U = APart.User();

  // 1. The account, the folder and the original.
  if (TMsgContent *Org = APart.Content()) {
    TMailFolder *F = OriginalFolder(APart);
    P.SetAccountData(U, F);
    // The base index is passed only together with the folder it belongs to.
    if (F && V) V->SetInt64(tplv::OriginalBaseIndex, Org->BaseIndex);
    P.AssignMsg(Org, true);
  } else {
    P.SetAccountData(U, U ? U->Inbox : nullptr);
  }
  // 2. Security choices of the account, the header fields and the subject.
  if (V && U) {
    TAccountSettings S(*U);
    V->SetInt(tplv::SignCompleted, S.Get_SignCompleted() ? 1 : 0);
    V->SetInt(tplv::EncryptCompleted, S.Get_EncryptCompleted() ? 1 : 0);
    // The account stores these two as refusals, so they are turned round for the template.
    V->SetInt(tplv::UseSMIME, S.Get_DontUseSMIME() ? 0 : 1);
    V->SetInt(tplv::UsePGP, S.Get_DontUsePGP() ? 0 : 1);
  }
  if (V)
    for (const auto &H : kTemplateHeaders) V->SetWStr(H.ID, APart.GetHeader(H.Name));
  P.SetSubject(APart.GetHeader("Subject"));
  // 3. The other headers go in as extra headers.
  APart.ExportHeadersToTemplate(P);
  // 4. The original-message settings and the options.
  TDataContainer *Opt = APart.Options();
  if (V) {
    V->SetBool(tplv::IncludeOriginal, APart.IncludeOriginal());
    V->SetBool(tplv::IncludeOriginalHeader, APart.IncludeOriginalHeader());
    V->SetBool(tplv::SkipOriginalAttachments, APart.SkipOriginalAttachments());
    V->SetWStr(tplv::OriginalAttachMask, APart.AttachOriginalFiles());
    if (Opt) V->CopyFrom(Opt, kOptionsIn);
  }
  // 5. The text.
  std::u16string Result = P.Parse(ATemplate);
  // 6. The header fields and the extra headers come back.
  if (V) {
    // Runs after Parse, so what the template did to a field replaces the maker's value; an
    // untouched field is written back as it went in.
    for (const auto &H : kTemplateHeaders) APart.SetHeader(H.Name, V->GetWStr(H.ID));
    APart.SetHeader("Subject", V->GetWStr(tplv::Subject));
    // The count is held between 0 and the limit, which also bounds the identifiers built from i
    // below.
    int N = std::clamp(V->GetInt(tplv::ExtraHeaderCount), 0, kMaxTemplateExtraHeaders);
    for (int i = 0; i < N; ++i) {
      std::string Name = TrimA(UnicodeToCodePage(V->GetWStr(tplv::ExtraHeaderName + i), LegacyAnsiCodePage()));
      if (IsUsableHeaderName(Name)) APart.SetHeader(Name, V->GetWStr(tplv::ExtraHeaderValue + i));
    }
  }
  // 7. The files the template attaches.
  for (const auto &F : P.FilesToAttachW()) {
    if (TrimW(F).empty() || !IsExistingFile(F)) continue;
    std::unique_ptr<TAttach> A = TAttachDiskFile::CreateW(F, std::u16string(), APart.User());
    // A file of any kind travels safely only in base64.
    A->SetEncoding(dteBase64);
    APart.AddAttachment(std::make_unique<TMsgMakerSinglePart>(A.release(), true));
  }
  // 8. The account, the charset, the original-message settings and the options.
  if (TUser *NewU = dynamic_cast<TUser *>(P.User()); NewU && NewU != U) APart.SetUser(NewU);
  if (V) {
    std::string CS = TrimA(UnicodeToCodePage(V->GetWStr(tplv::Charset), LegacyAnsiCodePage()));
    if (!CS.empty()) APart.SetCharset(CS);
    APart.SetIncludeOriginal(V->GetBool(tplv::IncludeOriginal));
    APart.SetIncludeOriginalHeader(V->GetBool(tplv::IncludeOriginalHeader));
    APart.SetSkipOriginalAttachments(V->GetBool(tplv::SkipOriginalAttachments));
    APart.SetAttachOriginalFiles(V->GetWStr(tplv::OriginalAttachMask));
    if (Opt) Opt->CopyFrom(V, kOptionsBack);
  }
  return Result;
}

std::u16string ExecuteTemplate(TMsgMakerPart &APart, const std::u16string &ATemplate) {
  TMsgMakerTemplate T(APart.CreateTemplateProcessor());
  return T.Execute(ATemplate, APart);
}

// ============================================================================
// TMessageMakerTpl

TMessageMakerTpl::TMessageMakerTpl(TUser *AUser, std::unique_ptr<TMessageMakerSource> ASource,
                                   const std::u16string &ATemplate)
    : TMessageMaker(AUser, std::move(ASource)), fTemplate(ATemplate) {}

std::unique_ptr<TMessageMakerTpl> TMessageMakerTpl::CreateA(TUser *AUser, std::unique_ptr<TMessageMakerSource> ASource,
                                                            const std::string &ATemplate) {
  return std::make_unique<TMessageMakerTpl>(AUser, std::move(ASource),
                                            CodePageToUnicode(ATemplate, LegacyAnsiCodePage()));
}

void TMessageMakerTpl::PrepareContent() {
  TMessageMaker::PrepareContent();
  MakeTextPart();
  // The text part has to come first. It may have been made earlier, before other parts were put
  // ahead of it, so it is moved to the front when found elsewhere.
  if (!fText || (!fSubParts.empty() && fSubParts[0].get() == fText)) return;
  std::unique_ptr<TMsgMakerPart> T = ExtractPart(fText);
  if (T) InsertPart(0, std::move(T));
}

void TMessageMakerTpl::MakeTextPart() {
  // The text is made once. The flag is needed because ExecuteTemplate works on this same maker: a
  // call that comes back here while it runs returns instead of starting the template again.
  if (fText || fPreparingText) return;
  fPreparingText = true;
  std::u16string Result = ExecuteTemplate(*this, fTemplate);
  fPreparingText = false;
  // A text part set while the template ran is kept, and this result is dropped.
  if (fText) return;

  std::vector<std::unique_ptr<TAttach>> Embedded;
  bool Html = IsHtmlText(Result);
  if (Html) {
    // HTML is sent as UTF-8, whatever charset the template or the original chose.
    SetCharset("utf-8");
    std::vector<std::u16string> Refs = ImageRefs(Result), Replacements;
    // Pictures are embedded only where the template itself names them and
    // only from the template folders and the working directory: references
    // that came in with the original's text never open local files.
    std::vector<std::u16string> Roots = HtmlTemplateServices().TemplateFolders(User());
    Roots.push_back(ReadCurrentDir());
    std::set<std::u16string> OwnRefs;
    // References are gathered from the template before processing, both as written and with
    // entities decoded, so a name written with an entity for the ampersand also matches one with
    // the plain sign.
    for (const auto &R : ImageRefs(fTemplate)) {
      OwnRefs.insert(UpperCaseW(TrimW(R)));
      OwnRefs.insert(UpperCaseW(TrimW(DecodeHtmlEntities(R))));
    }
    bool Replaced = false;
    for (std::size_t i = 0; i < Refs.size(); ++i) {
      const std::u16string &Ref = Refs[i];
      std::u16string Replacement = Ref;
      if (!StartsTextW(Ref, u"CID:")) {
        std::u16string Decoded = DecodeHtmlEntities(Ref);
        bool Named = !TrimW(Ref).empty() && (OwnRefs.count(UpperCaseW(TrimW(Ref))) > 0 ||
                                             OwnRefs.count(UpperCaseW(TrimW(Decoded))) > 0);
        std::u16string File = Named ? ResolveTemplateImageFile(Decoded, Roots) : std::u16string();
        if (!File.empty()) {
          std::u16string Dir, Name, Ext;
          SplitFileNameW(File, Dir, Name, Ext);
          std::unique_ptr<TAttach> A = TAttachDiskFile::CreateW(File, Name + Ext, User());
          A->SetEncoding(dteBase64);
          // An attachment that already has a content ID keeps it; the reference and the part must
          // carry the same one.
          if (TrimW(A->GetCID()).empty()) A->SetCID(MakeEmbeddedImageCID());
          Replacement = u"cid:" + A->GetCID();
          Embedded.push_back(std::move(A));
          Replaced = true;
        }
      } else if (TMsgContent *Org = Content()) {
        // The part still belongs to the original, so false keeps the new part from owning it.
        if (TAttach *Part = Org->FindPart(Ref)) AddAttachment(std::make_unique<TMsgMakerSinglePart>(Part, false));
      }
      // One replacement is stored for every reference, changed or not, to keep both lists in step
      // by index.
      Replacements.push_back(Replacement);
    }
    if (Replaced) Result = ReplaceImageRefs(Result, Refs, Replacements);
  }

  auto Text = std::make_unique<TMsgMakerTextPart>(Result);
  if (Html) Text->SetContentType("text/html");
  std::unique_ptr<TMsgMakerPart> Made;
  if (Embedded.empty()) {
    Made = std::move(Text);
  } else {
    // In multipart/related the first part is by default the root, so the text goes in ahead of the
    // pictures it refers to.
    auto Related = std::make_unique<TMsgMakerMultiPart>();
    Related->SetSubType("related");
    Related->AddPart(std::move(Text));
    for (auto &A : Embedded) {
      A->SetBool(attach_id::Inline, true);
      Related->AddPart(std::make_unique<TMsgMakerSinglePart>(A.release(), true));
    }
    Made = std::move(Related);
  }
  // fText only points at the part, which the list of parts owns after the next call. With pictures
  // it is the whole related group, so moving it moves them too.
  fText = Made.get();
  InsertPart(0, std::move(Made));
}

// ============================================================================
// Replies, forwards and reports

std::u16string TMsgReplyMaker::OriginalField(std::int32_t ID) {
  TMsgContent *Org = Content();
  return Org ? TrimW(Org->GetStdFieldW(ID)) : std::u16string();
}

void TMsgReplyMaker::MakeTextPart() {
  // The same guards as in the base method keep a second call from overwriting headers the template
  // may have changed. The headers come first because the template reads them.
  if (!fText && !fPreparingText && Content()) {
    SetHeader("References", CleanHeaderValueW(ReplyReferences(OriginalField(57), OriginalField(4),
                                                              OriginalField(5))));
    SetHeader("Subject", CleanHeaderValueW(MakeSubject(OriginalField(1))));
    // For a reply to all, this call also sets CC and BCC.
    SetHeader("To", CleanHeaderValueW(PrepareRecipients()));
    AdoptOriginalCharset();
  }
  TMessageMakerTpl::MakeTextPart();
}

std::u16string TMsgReplyMaker::MakeSubject(const std::u16string &OSubj) {
  TUser *U = User();
  return ReplySubjectText(OSubj, U && !TAccountSettings(*U).Get_SingleRe());
}

std::u16string TMsgReplyMaker::PrepareRecipients() {
  TUser *U = User();
  TDataContainer *Opt = Options();
  std::u16string Reply;
  if (Opt && Opt->GetInt(mmopt::ReplyToAll) > 0) {
    std::vector<std::u16string> Own;
    if (U) {
      Own.push_back(TemplateServices().GetUserReplyToAddress(U).Address);
      Own.push_back(TemplateServices().GetUserFromAddress(U).Address);
    }
    TReplyAllRecipients R = ReplyAllRecipients(Own, OriginalField(74), OriginalField(78),
                                               OriginalField(75), OriginalField(76),
                                               OriginalField(77));
    SetHeader("CC", CleanHeaderValueW(R.CC));
    SetHeader("BCC", CleanHeaderValueW(R.BCC));
    // When the original names nobody but the user, To is empty and the ordinary reply address is
    // used below.
    if (!R.To.empty()) return R.To;
  } else if (Opt) {
    Reply = TrimW(Opt->GetWStr(mmopt::ReplyToAddress));
  }
  if (Reply.empty()) Reply = OriginalField(78);
  bool WithFromName = U && !TAccountSettings(*U).Get_NoFromInReply();
  return ReplyRecipientText(Reply, WithFromName, OriginalField(74), OriginalField(41),
                            OriginalField(79));
}

void TMsgReplyMaker::AdoptOriginalCharset() {
  TMsgContent *Org = Content();
  if (!Org) return;
  std::string CS;
  std::int32_t Idx = Org->GetInt(attach_id::XTableIndex);
  if (Idx >= 0) {
    TAbstractXLAT *X = XlatTables().GetXlat(static_cast<std::uint32_t>(Idx));
    // The default table says nothing about the original's charset, so the name declared in the
    // part is used then.
    if (X && X != XlatTables().DefaultXlat()) CS = X->Charset;
  }
  if (CS.empty()) CS = TrimA(Org->GetAStr(part_item::Charset));
  if (!CS.empty()) SetCharset(CS);
}

TMsgForwardMaker::TMsgForwardMaker(TUser *AUser, std::unique_ptr<TMessageMakerSource> ASource,
                                   const std::u16string &ATemplate, const std::u16string &ARcpt)
    : TMsgReplyMaker(AUser, std::move(ASource), ATemplate), fRcpt(ARcpt) {}

std::u16string TMsgForwardMaker::MakeSubject(const std::u16string &OSubj) { return ForwardSubjectText(OSubj); }

void TMsgMakerReporter::SaveToStream(TStream &AStream) {
  if (fSaver) fSaver->SaveToStream(&AStream);
}

TMsgReportMaker::~TMsgReportMaker() {
  // The reporter part points at the saver: free the parts first.
  fSubParts.clear();
}

TMessageReadConfirmationSender &TMsgReportMaker::Saver() {
  // Built on first use and owned here; the reporter part only borrows the pointer.
  if (!fSaver) fSaver = std::make_unique<TMessageReadConfirmationSender>(GetSource());
  return *fSaver;
}

void TMsgReportMaker::AddOriginalParts() {
  // The flag keeps a repeated call from adding a second report part. The first call adds it before
  // the base method adds the original's parts.
  if (!fReportAdded) {
    fReportAdded = true;
    AddPart(std::make_unique<TMsgMakerReporter>(&Saver()));
  }
  TMsgReplyMaker::AddOriginalParts();
}

std::string TMsgReportMaker::ContentHeader() {
  std::string H = TMsgReplyMaker::ContentHeader();
  const std::string Lead = "Content-Type: multipart/report;";
  // The parameter goes right after the type, giving Content-Type: multipart/report;
  // report-type=disposition-notification; and then the rest. A header of another form stays as it
  // is.
  if (H.compare(0, Lead.size(), Lead) == 0) H.insert(Lead.size(), " report-type=disposition-notification;");
  return H;
}

std::u16string TMsgReportMaker::MakeSubject(const std::u16string &) {
  // The subject is worked out before the template runs, so the choice made here already reaches
  // it.
  SetIncludeOriginalHeader(true);
  return kReadConfirmationSubject;
}

std::u16string TMsgReportMaker::PrepareRecipients() {
  // The first of these fields with a real recipient wins. Reply to all plays no part here, and CC
  // and BCC are not set.
  for (std::int32_t ID : {49, 78, 74}) {
    std::u16string V = TrimW(DropPseudoRecipients(OriginalField(ID)));
    if (!V.empty()) return V;
  }
  return {};
}
