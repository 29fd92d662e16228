/*
 * Builds the plain-text message of the first run and stores it in an account's Inbox.
 * CreateWelcomeMessage collects the parts from the folder, the account and the language texts,
 * BuildWelcomeMessage turns them into bytes, and SaveMessageInFolder stores these. gFillHook
 * offers the same path through ModelServices to callers that name no account, by taking the first
 * in the users list.
 */
#include "model/welcome_message.h"

#include <atomic>
#include <memory>

#include "foundation/date_time.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/streams.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/after_store.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/message_helpers.h"
#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mail_services.h"
#include "platform/utf.h"

namespace {

std::atomic<bool> gCreated{false};

bool IsSevenBit(std::u16string_view S) {
  for (char16_t c : S)
    if (c > 127) return false;
  return true;
}

// A 7-bit display name that is not one plain phrase goes in quotes.
std::string DisplayName(const std::u16string &Name) {
  // Tested first because the quoting below casts each character to char, which is exact only for
  // 7-bit text.
  if (!IsSevenBit(Name)) {
    std::string word;
    EncodeHeaderWordB(Name, word);
    return word;
  }
  bool plain = !Name.empty();
  for (char16_t c : Name)
    plain = plain && c >= 32 && std::u16string_view(u"()<>[]:;@\\,.\"").find(c) == std::u16string_view::npos;
  if (plain) return Utf16ToUtf8(Name);
  std::string quoted = "\"";
  for (char16_t c : Name) {
    // Characters below 32 are dropped, so a line break in the name cannot end the To line early.
    if (c < 32) continue;
    if (c == u'"' || c == u'\\') quoted += '\\';
    quoted += static_cast<char>(c);
  }
  return quoted + "\"";
}

// Line ends of a text become CR LF.
std::u16string CrLf(const std::u16string &S) {
  std::u16string out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == u'\r') {
      out += u"\r\n";
      // Steps over the LF of a CR LF pair, which would otherwise come out as two line ends.
      if (i + 1 < S.size() && S[i + 1] == u'\n') ++i;
    } else if (S[i] == u'\n') {
      out += u"\r\n";
    } else {
      out += S[i];
    }
  }
  return out;
}

// A language template's text, or the program's own default when the
// language has none.
std::u16string TemplateText(const std::u16string &Name, int DefaultMessage) {
  std::u16string t = TemplateServices().ProcessLngTemplate(Name);
  return t.empty() ? GetLngString(DefaultMessage) : t;
}

// The folder's own value wins, and an empty one falls back to the account's getter, passed as a
// member pointer so that name and address share this code.
std::u16string FolderOrAccount(TMailFolder *F, std::int32_t Own, std::u16string (TAccountSettings::*Acc)()) {
  std::u16string v = F->TDataContainer::GetWStr(Own);
  if (v.empty() && F->User) {
    TAccountSettings s(*F->User);
    v = (s.*Acc)();
  }
  return v;
}

// The constructor of the one global object installs the hook during static initialization. The
// hook answers the first account's Inbox whether or not a message was stored, and null when there
// is no account.
struct TFillHook {
  TFillHook() {
    ModelServices().CreateWelcomeMessage = []() -> void * {
      TUser *first = nullptr;
      UsersListLock().Enter();
      if (!UsersList().empty()) first = UsersList().front();
      UsersListLock().Leave();
      if (!first) return nullptr;
      first->UpdateFolders();
      CreateWelcomeMessage(first);
      return first->Inbox;
    };
  }
} gFillHook;

}  // namespace

std::string BuildWelcomeMessage(const TWelcomeMessageParts &P) {
  std::string charset;
  // The charset found here both converts the body and is named in Content-Type, so the two agree.
  GetBestCharset(P.Body, charset);
  const std::string body = GetXlatByName(charset)->FromUnicode(CrLf(P.Body));
  std::string subject;
  EncodeHeaderWordB(P.Subject, subject);
  std::string to = Utf16ToUtf8(P.ToAddress);
  // Without a name the To line holds the bare address, with no angle brackets.
  if (!P.ToName.empty()) to = DisplayName(P.ToName) + " <" + to + ">";
  std::string m;
  m += "Date: " + P.Date + "\r\n";
  m += "Message-Id: " + P.MessageId + "\r\n";
  m += std::string("From: ") + kWelcomeSender + "\r\n";
  m += "To: " + to + "\r\n";
  m += "Subject: " + subject + "\r\n";
  m += "Content-Type: text/plain; charset=\"" + charset + "\"\r\n";
  m += "\r\n";
  m += body;
  return m;
}

bool CreateWelcomeMessage(TUser *Account) {
  if (!Account || !Account->Inbox) return false;
  // Tests and sets in one step, so of two threads only one goes on. It stands after the Inbox
  // check so that an account without an Inbox does not use up the single chance.
  if (gCreated.exchange(true)) return false;
  TMailFolder *inbox = Account->Inbox;
  TWelcomeMessageParts parts;
  parts.Date = DateTimeToRfc822Local(NowLocal());
  parts.MessageId = MakeMessageID(Account);
  parts.ToName = FolderOrAccount(inbox, fldv::FromName, &TAccountSettings::GetFromName);
  parts.ToAddress = FolderOrAccount(inbox, fldv::FromAddr, &TAccountSettings::GetFromAddr);
  parts.Subject = TemplateText(u"dlWelcomeMessageSubject", 4401);
  parts.Body = TemplateText(u"dlWelcomeMessageBody", 4402);
  TMemoryStream message(BuildWelcomeMessage(parts));
  return SaveMessageInFolder(inbox, message, 0, static_cast<std::uint32_t>(UnixTimeNow())).Stored();
}

void ResetWelcomeMessageForTest() { gCreated = false; }
