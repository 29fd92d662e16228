#include "security/smime/smime_process.h"

#include <algorithm>

#include "config/security_settings.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "foundation/log_events.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/message_maker.h"
#include "msgformat/address_lists.h"
#include "msgformat/message_parser.h"
#include "msgformat/message_writer.h"
#include "platform/utf.h"
#include "security/smime/passphrase_cache.h"
#include "security/smime/smime_layered_stream.h"
#include "security/smime/smime_store_internal.h"
#include "security/smime/smime_store_system.h"

namespace {

// The digest names of "Hash Algorithm" 1 to 4.
std::string HashNameOf(int Setting) {
  switch (Setting) {
    case 1: return "MD5";
    case 2: return "SHA1";
    case 4: return "SHA512";
    default: return "SHA256";
  }
}

// The back end that "Engine" names, or nullptr (reported) when this system has none for it.
TSmimeStoreAbstract *ChosenStore(HWND Owner) {
  const int engine = SMIMESettings().Engine;
  if (engine == 0) return &SmimeStore();
  if (engine == 1) return &SystemSmimeStore();
  const std::u16string text = u"The S/MIME engine " + Utf8ToUtf16(std::to_string(engine)) +
                              u" is not available; choose the internal implementation in the S/MIME preferences";
  WriteExLog(u"SmimeProcess", text);
  ErrorBox(text, Owner);
  return nullptr;
}

bool SignDetached(TSmimeStoreAbstract &Store, TStream &In, TStream &Out, TSmimeAccount &A, HWND Owner) {
  return Store.Sign(In, Out, A, Owner, false, true);
}

bool EncryptWhole(TSmimeStoreAbstract &Store, TStream &In, TStream &Out, TSmimeAccount &A, HWND Owner, bool Gost) {
  return Store.Encrypt(In, Out, A, Owner, nullptr, false, Gost);
}

// What the verbose log tells of a processed message: its senders (kind 2),
// recipients (13), size (7), date (16) and subject (10).
struct TProcessLogFacts {
  TStringList Senders, Recipients;
  std::int64_t Size = 0;
  TDateTimeEx Date;
  std::u16string Subject;
};

void CollectLogFacts(TRFCMessage &M, std::int64_t Size, TProcessLogFacts &F) {
  M.DecodeParams();
  std::vector<std::u16string> s, r;
  M.GetSendersRecipients(&s, &r);
  for (const auto &x : s) F.Senders.Add(x);
  for (const auto &x : r) F.Recipients.Add(x);
  F.Size = Size;
  F.Date = M.fDateEx;
  F.Subject = M.SubjectW();
}

// Event 123 for signing, 124 for sign-encrypt-sign, 72 for encryption; a
// success is information (8), a failure an error (16), both of category 1.
void LogProcessed(TUser *User, const TProcessLogFacts &F, int Mode, bool Ok) {
  const int event = Mode == 2 ? 123 : Mode == 3 ? 124 : 72;
  std::unique_ptr<TLogArgument> args = LogArgStrings(
      2, F.Senders,
      LogArgStrings(13, F.Recipients,
                    LogArgInt(7, LogArgDateTime(16, F.Date, LogArgStr(10, F.Subject, LogArgBool(17, Ok))), F.Size)));
  PostLogEvent(User, nullptr, Ok ? 8 : 16, std::move(args), event, 1);
}

}  // namespace

void ApplySmimeSettings() {
  const TSMIMESettings &s = SMIMESettings();
  TSmimeSettings &b = SmimeSettings();
  b.EncryptionAlgorithm = s.EncryptionAlgorithm;
  b.HashAlgorithm = HashNameOf(s.HashAlgorithm);
  b.Compress = s.Compress;
  b.EncryptToSenders = s.EncryptToSenders;
  PassphraseSettings().CachePassphrase = s.CachePassphrase;
  PassphraseSettings().CacheMinutes = s.CacheMinutes;
}

bool SmimeProcessStream(TStream &In, TStream &Out, int Mode, bool ForceAdminGost, HWND Owner,
                        TSmimeAccount &Account) {
  if (Mode < 1 || Mode > 3) return false;
  TSmimeStoreAbstract *store = ChosenStore(Owner);
  if (!store) return false;
  ApplySmimeSettings();
  switch (Mode) {
    case 2: return SignDetached(*store, In, Out, Account, Owner);
    case 1: return EncryptWhole(*store, In, Out, Account, Owner, ForceAdminGost);
    default: {
      // The internal back end passes each layer's output to the next as it
      // is made; the others take one whole step after the other.
      if (store == &SmimeStore() && CanLayerSmimeStream()) return SignEncryptSignLayered(In, Out, Account, Owner);
      TMemoryStream signedOnce;
      if (!SignDetached(*store, In, signedOnce, Account, Owner)) return false;
      signedOnce.SetPosition(0);
      TMemoryStream encrypted;
      if (!EncryptWhole(*store, signedOnce, encrypted, Account, Owner, ForceAdminGost)) return false;
      encrypted.SetPosition(0);
      return SignDetached(*store, encrypted, Out, Account, Owner);
    }
  }
}

namespace {
// Writes the parsed message again and processes it (with the Bcc copies).
std::unique_ptr<TMemoryStream> ProcessParsed(TRFCMessage &Parsed, int Mode, bool ForceAdminGost, HWND Owner,
                                             TSmimeAccount &Account, std::vector<TSmimeBccCopy> *BccCopies);
}  // namespace

std::unique_ptr<TMemoryStream> SmimeProcessMessage(TStream &In, int Mode, bool ForceAdminGost, HWND Owner,
                                                   TSmimeAccount &Account, bool &Unchanged,
                                                   std::vector<TSmimeBccCopy> *BccCopies) {
  Unchanged = true;
  if (Mode == 0) return nullptr;
  const std::int64_t size = In.GetSize() - In.GetPosition();
  TRFCMessageParser parser(&In);
  TRFCMessage *parsed = parser.Parse();
  if (!parsed) return nullptr;
  TUser *user = Account.User();
  std::unique_ptr<TProcessLogFacts> facts;
  if (user && TAccountSettings(*user).GetVerboseLog()) {
    facts = std::make_unique<TProcessLogFacts>();
    CollectLogFacts(*parsed, size, *facts);
  }
  std::unique_ptr<TMemoryStream> result = ProcessParsed(*parsed, Mode, ForceAdminGost, Owner, Account, BccCopies);
  if (facts) LogProcessed(user, *facts, Mode, result != nullptr);
  if (result) Unchanged = false;
  return result;
}

namespace {

std::unique_ptr<TMemoryStream> ProcessParsed(TRFCMessage &Parsed, int Mode, bool ForceAdminGost, HWND Owner,
                                             TSmimeAccount &Account, std::vector<TSmimeBccCopy> *BccCopies) {
  TRFCMessage *parsed = &Parsed;
  const bool encrypting = Mode == 1 || Mode == 3;
  std::vector<std::string> bcc;
  if (encrypting)
    if (TRFCAddressList *l = parsed->Addresses(TRFCMessage::alBcc))
      for (int i = 0; i < l->Count(); ++i) {
        const std::string a = LowerCaseAsciiA(l->GetAddr(i));
        if (!a.empty() && std::find(bcc.begin(), bcc.end(), a) == bcc.end()) bcc.push_back(a);
      }
  if (!bcc.empty() && !BccCopies) {
    WriteExLog(u"SmimeProcess", u"an encrypted message with Bcc recipients needs a copy for each of them");
    return nullptr;
  }
  auto composed = std::make_unique<TMemoryStream>();
  TRFCMsgComposeOptions options{mcoEncode64};
  if (!encrypting) options += mcoSaveBCC;
  if (!ComposeMsg(*parsed, composed.get(), nullptr, nullptr, options)) return nullptr;
  composed->SetPosition(0);
  auto result = std::make_unique<TMemoryStream>();
  if (!SmimeProcessStream(*composed, *result, Mode, ForceAdminGost, Owner, Account)) return nullptr;
  std::vector<TSmimeBccCopy> copies;
  for (const std::string &r : bcc) {
    TSmimeBccCopy c{r, std::make_unique<TMemoryStream>()};
    composed->SetPosition(0);
    Account.OnlyRecipients = {r};
    const bool ok = SmimeProcessStream(*composed, *c.Message, Mode, ForceAdminGost, Owner, Account);
    Account.OnlyRecipients.clear();
    if (!ok) return nullptr;
    c.Message->SetPosition(0);
    copies.push_back(std::move(c));
  }
  if (BccCopies) *BccCopies = std::move(copies);
  result->SetPosition(0);
  return result;
}

}  // namespace

namespace {

// The Bcc recipients of the message from In's position on (lower-case, each
// once); In is put back where it was.
std::vector<std::string> BccRecipientsOf(TStream &In) {
  const std::int64_t at = In.GetPosition();
  std::vector<std::string> out;
  TRFCMessageParser parser(&In);
  if (TRFCMessage *parsed = parser.Parse())
    if (TRFCAddressList *l = parsed->Addresses(TRFCMessage::alBcc))
      for (int i = 0; i < l->Count(); ++i) {
        const std::string a = LowerCaseAsciiA(l->GetAddr(i));
        if (!a.empty() && std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
      }
  In.SetPosition(at);
  return out;
}

}  // namespace

bool SmimeProcessMakerStream(TStream &In, TStream &Out, int Mode, TSmimeAccount &Account) {
  if ((Mode == 1 || Mode == 3) && !BccRecipientsOf(In).empty()) {
    // The whole message goes out as one stream here, with no copy of its
    // own for each Bcc recipient: encrypted, it would name them in its
    // header and envelope to every recipient.
    const std::u16string text =
        u"An encrypted message with Bcc recipients cannot be made here without showing them to the other "
        u"recipients. Send it to them as To or Cc recipients, or in a message of their own.";
    WriteExLog(u"SmimeProcess", text);
    ErrorBox(text, 0);
    return false;
  }
  return SmimeProcessStream(In, Out, Mode, false, 0, Account);
}

namespace {

// The message maker's S/MIME step (and the form and card-file messages) run
// through the account's certificates.
const bool kMakerHookFilled = [] {
  MessageMakerServices().SMIMEProcessStream = [](TStream &In, TStream &Out, int Mode, TUser *User) {
    if (!User) return false;
    TSmimeUserAccount account(*User);
    return SmimeProcessMakerStream(In, Out, Mode, account);
  };
  return true;
}();

}  // namespace
