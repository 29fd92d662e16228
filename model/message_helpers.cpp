#include "model/message_helpers.h"

#include <algorithm>
#include <cstdio>

#include "config/workplace_settings.h"
#include "foundation/date_time.h"
#include "foundation/files_paths.h"
#include "foundation/lists.h"
#include "foundation/message_boxes.h"
#include "foundation/system_info.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/account_services.h"
#include "model/account_settings.h"
#include "model/folder_registry.h"
#include "model/model_startup.h"
#include "msgformat/address_lists.h"
#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mail_text_helpers.h"
#include "msgformat/message_ids.h"
#include "msgformat/new_header_maker.h"
#include "platform/utf.h"

namespace {

// The characters a domain of a Message-ID keeps (after its ASCII conversion).
bool IsDomainChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

std::string MessageIdDomain(TUser *Account) {
  std::u16string text;
  if (Account) {
    TAccountSettings S(*Account);
    text = TrimW(S.GetReplyAddr());
    if (text.empty()) text = TrimW(S.GetFromAddr());
    if (text.empty()) text = TrimW(S.GetSmtp());
    if (text.empty()) text = TrimW(S.GetReceiveHost());
  }
  const std::size_t at = text.find(u'@');
  if (at != std::u16string::npos) text.erase(0, at + 1);
  std::string ascii;
  if (!text.empty()) EncodeIDNAddress(text, false, ascii);
  std::string domain;
  for (char c : ascii)
    if (IsDomainChar(c)) domain += c;
  while (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
  return domain.empty() ? std::string(kPlaceholderMessageIdDomain) : domain;
}

std::u16string Cleaned(const std::u16string &S) { return CleanHeaderValueW(S); }

std::string PriorityText(int P) {
  static const char *const kTexts[] = {"2 (High)", "3 (Normal)", "4 (Low)"};
  return kTexts[P >= 0 && P <= 2 ? P : 1];
}

// "Name <address>" with the name quoted when it needs to be.
std::u16string NameAddr(const std::u16string &Name, const std::u16string &Addr) {
  const std::u16string n = TrimW(Cleaned(Name)), a = TrimW(Cleaned(Addr));
  if (n.empty()) return a;
  return QuotePhraseIfNeeded(n) + u" <" + a + u">";
}

bool IsRss(TUser *U) { return U && U->ProtocolType() == uptRSS; }

std::u16string JoinBlank(const std::vector<std::u16string> &L) {
  std::u16string r;
  for (const auto &s : L) r += (r.empty() ? u"" : u" ") + s;
  return r;
}

}  // namespace

// ---- Message identifiers

std::string MakeMessageID(TUser *Account) {
  const std::string domain = MessageIdDomain(Account);
  const TSystemTime t = DateTimeToSysTime(NowLocal());
  char buf[96];
  std::snprintf(buf, sizeof buf, "<%u%u.%4.4u%2.2u%2.2u%2.2u%2.2u%2.2u@", RandomBelow(200), RandomBelow(10737418),
                unsigned(t.wYear), unsigned(t.wMonth), unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute),
                unsigned(t.wSecond));
  return std::string(buf) + domain + ">";
}

void AddMessageIdHeader(TAnsiStringList &List, TUser *Account) { List.Add("Message-ID: " + MakeMessageID(Account)); }

namespace {
// The header maker's Message-IDs and header encoding are the account's.
struct TInstallMessageIdHook {
  TInstallMessageIdHook() {
    HeaderMakerServices().MakeMessageID = [](TObject *Account) {
      return MakeMessageID(dynamic_cast<TUser *>(Account));
    };
    HeaderMakerServices().AccountHeaderEncoding = [](TObject *Account) {
      TUser *U = dynamic_cast<TUser *>(Account);
      return U ? TAccountSettings(*U).Get_HeaderEncoding() : hemAuto;
    };
  }
} gInstallMessageIdHook;
}  // namespace

// ---- Header values

std::string EncodeHeaderValue(const std::u16string &Text, bool &Has8Bit, TAbstractXLAT *Table, bool Unstructured,
                              TUser *Account) {
  TAbstractXLAT *X = Table ? Table : XlatTables().DefaultXlat();
  const std::string bytes = X ? X->FromUnicode(Text) : Utf16ToUtf8(Text);
  bool control = false, high = false;
  for (unsigned char c : bytes) {
    if (c < 0x20) control = true;
    else if (c >= 0x80) high = true;
  }
  Has8Bit = high && !control;
  if (!control && !high) return bytes;
  THeaderEncodingMode mode = hemAuto;
  TUser8bitEncode eight = u8eNone;
  if (Account) {
    TAccountSettings S(*Account);
    mode = S.Get_HeaderEncoding();
    eight = S.Get_8BitEncode();
  }
  if ((mode == hemConversionOnly || mode == hemNone) && !control) return bytes;
  const bool qp = (control || eight != u8eNone) ? eight == u8eQP : true;
  const std::string charset = X ? X->Charset : std::string("utf-8");
  std::string r;
  if (Unstructured) EncodeHeaderWordW(Text, charset, qp, false, false, r);
  else EncodeAddressListW(Text, X, qp ? hemQuotedPrintable : hemBase64, r, true);
  return r;
}

void AddNewMessageHeaders(TAnsiStringList &List, TUser *Account, const TNewMessageHeaderValues &V,
                          TAbstractXLAT *Table) {
  bool has8 = false;
  auto address = [&](const std::u16string &S) { return EncodeHeaderValue(QuoteDisplayNames(Cleaned(S)), has8, Table, false, Account); };
  auto text = [&](const std::u16string &S) { return EncodeHeaderValue(Cleaned(S), has8, Table, true, Account); };

  if (!Cleaned(V.ReturnPath).empty()) {
    std::string a;
    EncodeIDNAddress(ExtractAddressW(Cleaned(V.ReturnPath)), true, a);
    List.Add("Return-Path: " + a);
  }
  List.Add("Date: " + DateTimeToRfc822Local(NowLocal()));

  std::u16string from = Cleaned(V.From), reply, org = Cleaned(V.Org);
  if (Account) {
    TAccountSettings S(*Account);
    if (from.empty()) from = NameAddr(S.GetFromName(), S.GetFromAddr());
    if (!TrimW(S.GetReplyAddr()).empty()) reply = NameAddr(S.GetReplyName(), S.GetReplyAddr());
    if (org.empty()) org = Cleaned(S.GetOrg());
  }
  const std::string replyPart = reply.empty() ? std::string() : "Reply-To: " + address(reply) + "\r\n";
  const std::string orgPart = org.empty() ? std::string() : "Organization: " + text(org) + "\r\n";
  std::string block = "From: " + address(from) + "\r\n";
  if (WorkplaceSettings().UseXMailerNew) block += "X-Mailer: " + Utf16ToUtf8(GetProgramNameVersionAscii()) + "\r\n";
  block += replyPart + orgPart + "X-Priority: " + PriorityText(V.Priority);
  List.Add(block);

  List.Add("Message-ID: " + MakeMessageID(Account));
  if (!Cleaned(V.To).empty()) List.Add("To: " + address(V.To));
  if (!Cleaned(V.CC).empty()) List.Add("CC: " + address(V.CC));
  if (!Cleaned(V.BCC).empty()) List.Add("BCC: " + address(V.BCC));
  if (!Cleaned(V.Subject).empty()) List.Add("Subject: " + text(V.Subject));
  if (!Cleaned(V.Comments).empty()) List.Add("Comments: " + text(V.Comments));

  std::string refs;
  for (char c : V.References)
    if (c != '\r' && c != '\n' && c != 0) refs += c;
  refs = TrimA(refs);
  if (!refs.empty()) {
    const std::string last = ExtractMsgID(refs);
    if (!last.empty()) List.Add("In-Reply-To: " + last);
    List.Add(WrapHeaderLineA("References: " + refs, "\r\n ", " \t", 80));
  }
}

// ---- Choosing an account

TUser *ChooseAccount(TUser *Account, std::uint32_t Flags) {
  TUser *root = RootUser();
  TUser *start = Account ? Account : root;
  if (IsRss(start) && !(Flags & kChooseAllowRss)) start = root;
  auto open = [](TUser *U) { return U && U->OKPassword(); };

  TUser *result = start;
  TUser *lastDefMailTo = nullptr;
  if (start == root) {
    if (TUser *logon = AccountServicesHooks().LogonUser()) {
      result = logon;
    } else {
      TUser *firstOpenDef = nullptr;
      for (TUser *U : UsersList()) {
        if (!U || !TAccountSettings(*U).Get_DefMailTo()) continue;
        lastDefMailTo = U;
        if (!firstOpenDef && open(U)) firstOpenDef = U;
      }
      if (firstOpenDef) {
        result = firstOpenDef;
      } else if (lastDefMailTo) {
        result = lastDefMailTo;
      } else {
        result = nullptr;
        if (root && root->XList)
          for (TObject *O : *root->XList)
            if (auto *U = dynamic_cast<TUser *>(O); U && open(U)) {
              result = U;
              break;
            }
        if (!result && !UsersList().empty()) result = UsersList().front();
        if (!result) result = root;
      }
    }
  }

  if ((Flags & kChooseOpen) && !open(result)) {
    if (Flags & kChooseAsk) {
      TUser *pre = lastDefMailTo;
      if (!pre) pre = (Account && Account == root) ? (UsersList().empty() ? nullptr : UsersList().front()) : Account;
      TUser *chosen = pre;
      if (ShowUserSelectDlg(chosen) && chosen) {
        result = chosen;
        if (Flags & kChooseCheckEmptyPsw) result->SetCurGuiPsw(std::u16string());
      } else {
        result = root;
      }
    } else {
      result = root;
      for (TUser *U : UsersList())
        if (open(U)) {
          result = U;
          break;
        }
    }
  }
  if (result == root && (Flags & kChooseNoRoot)) return nullptr;
  return result;
}

std::u16string GetLogonUserDir() {
  TUser *logon = AccountServicesHooks().LogonUser();
  if (logon && TAccountSettings(*logon).Get_Slave()) {
    std::u16string d = AccountFiles(*logon).HomeDir();
    if (d.empty() || d.back() != u'/') d += u'/';
    return d;
  }
  return GetDefaultMailDir();
}

// ---- Folder lists

void FolderListFromText(const std::u16string &Value, bool WithSubFolders, std::vector<TMailFolder *> &AList) {
  TFolderIDList ids;
  ids.fSubFolders = WithSubFolders;
  ids.SetText(Value);
  std::vector<TMailFolder *> found;
  ids.GetFolderList(found, WithSubFolders);
  for (TMailFolder *F : found)
    if (F) AList.push_back(F);
}

std::u16string FolderListToText(const std::vector<TObject *> &List) {
  TFolderIDList ids;
  for (TObject *O : List)
    if (auto *F = dynamic_cast<TMailFolder *>(O)) ids.AddFolder(F);
  return ids.Text();
}

// ---- Certificate choices

namespace {
constexpr std::uint32_t kTagEnd = 0, kTagEMail = 1, kTagSign = 2, kTagIssuer = 3, kTagSerial = 4;

bool WriteField(TStream &S, std::uint32_t Tag, const void *Data, std::size_t Len) {
  if (!WriteVarUInt(S, Tag) || !WriteVarUInt(S, static_cast<std::uint32_t>(Len))) return false;
  return Len == 0 || S.Write(Data, static_cast<std::int64_t>(Len)) == static_cast<std::int64_t>(Len);
}

bool ReadBytes(TStream &S, std::uint32_t Len, std::string &Out) {
  Out.assign(Len, '\0');
  return Len == 0 || S.Read(Out.data(), Len) == static_cast<std::int64_t>(Len);
}
}  // namespace

bool TSCEmailCrAPI::Store(TStream &S) const {
  std::string mail;
  mail.reserve(EMail.size() * 2);
  for (char16_t c : EMail) {
    mail += static_cast<char>(c & 0xFF);
    mail += static_cast<char>(c >> 8);
  }
  const char sign = Sign ? 1 : 0;
  if (mail.size() > UINT32_MAX || IssuerData.size() > UINT32_MAX || SerialData.size() > UINT32_MAX) return false;
  return WriteField(S, kTagEMail, mail.data(), mail.size()) && WriteField(S, kTagSign, &sign, 1) &&
         WriteField(S, kTagIssuer, IssuerData.data(), IssuerData.size()) &&
         WriteField(S, kTagSerial, SerialData.data(), SerialData.size()) && WriteField(S, kTagEnd, nullptr, 0);
}

bool TSCEmailCrAPI::Load(TStream &S) {
  for (;;) {
    std::uint32_t tag = 0, len = 0;
    if (!ReadVarUInt(S, tag) || !ReadVarUInt(S, len)) return false;
    if (tag == kTagEnd) return true;
    // Every field's bytes must lie within the stream.
    const std::int64_t left = S.GetSize() - S.GetPosition();
    if (left < 0 || static_cast<std::int64_t>(len) > left) return false;
    std::string bytes;
    switch (tag) {
      case kTagEMail: {
        if (!ReadBytes(S, len, bytes)) return false;
        EMail.clear();
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
          EMail += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8));
        break;
      }
      case kTagSign:
        if (!ReadBytes(S, len, bytes)) return false;
        if (len == 1) Sign = bytes[0] != 0;
        break;
      case kTagIssuer:
        if (!ReadBytes(S, len, bytes)) return false;
        IssuerData = std::move(bytes);
        break;
      case kTagSerial:
        if (!ReadBytes(S, len, bytes)) return false;
        SerialData = std::move(bytes);
        break;
      default:
        // An unknown field: skipped by its length.
        S.Seek(len, soCurrent);
        break;
    }
  }
}

// ---- Unencrypted send

bool ConfirmUnencryptedRecipients(HWND Owner, const std::vector<std::u16string> &Recipients) {
  if (Recipients.empty()) return false;
  const std::u16string caption = u"Confirm unencrypted send";
  std::vector<std::u16string> expected;
  for (const auto &R : Recipients) expected.push_back(TrimW(ExtractAddressW(R)));
  const bool single = Recipients.size() == 1;
  for (;;) {
    std::u16string typed;
    int r;
    if (single)
      r = EnterPasswordEx(caption,
                          FormatW(u"The message to the following recipient is going to be sent unencrypted. Please "
                                  u"confirm by typing the recipient address: %s",
                                  {Recipients.front()}),
                          typed, {}, std::u16string(), Owner, 255);
    else
      r = EnterPasswordEx(caption, u"Please confirm by typing all the recipient addresses, comma separated", typed,
                          Recipients, u"The message to the following recipients is going to be sent unencrypted",
                          Owner, 255);
    if (r != IDOK) return false;

    std::vector<std::u16string> addrs;
    if (auto pieces = SplitAddressListW(typed))
      for (int i = 0; i < pieces->Count(); ++i) {
        const std::u16string a = TrimW(ExtractAddressW(pieces->Strings(i)));
        if (!a.empty() && std::find(addrs.begin(), addrs.end(), a) == addrs.end()) addrs.push_back(a);
      }
    std::vector<bool> ticked(expected.size(), false);
    std::vector<std::u16string> notFound;
    for (const auto &a : addrs) {
      bool hit = false;
      for (std::size_t i = 0; i < expected.size(); ++i)
        if (CompareTextW(a, expected[i]) == 0) ticked[i] = hit = true;
      if (!hit) notFound.push_back(a);
    }
    std::u16string error;
    if (notFound.empty()) {
      std::vector<std::u16string> left;
      for (std::size_t i = 0; i < expected.size(); ++i)
        if (!ticked[i]) left.push_back(expected[i]);
      if (left.empty()) return true;
      error = left.size() == 1 ? FormatW(u"Please enter the recipient address: %s", {left.front()})
                               : FormatW(u"You didn't enter the following addresses: %s", {JoinBlank(left)});
    } else if (notFound.size() == 1) {
      error = single ? FormatW(u"The address that you've entered (%s) does not match the recipient address (%s). "
                               u"You've probably made a typo entering the address.",
                               {notFound.front(), expected.front()})
                     : FormatW(u"The address that you've entered (%s) was not found in the list of recipients. "
                               u"You've probably made a typo entering the address.",
                               {notFound.front()});
    } else {
      error = FormatW(u"The following addresses that you've entered (%s) were not found in the list of recipients. "
                      u"You've probably made a typo entering the addresses",
                      {JoinBlank(notFound)});
    }
    ErrorBox(error, Owner);
  }
}
