/*
 * Gives account kinds their default behaviour: plain local folders, branches made in the account's
 * own tree, and a server step only for folders that implement IServerFolderDelete. The check for a
 * missing incoming server shows its message first and then throws, so a caller does not go on.
 */
#include "model/protocol_handlers.h"

#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_services.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/folder.h"

// The table follows the order of TUserProtocolType. Only the low seven bits count, so 0x81 gives
// IMAP4; 8 and above give an empty string.
std::u16string ProtocolName(TUserProtocolType T) {
  static const char16_t *const kNames[] = {u"POP3", u"IMAP4",         u"Exchange", u"NNTP",
                                           u"RSS",  u"ImapToPOP", u"SocialNetwork", u"EWS"};
  const unsigned i = static_cast<unsigned>(T) & 0x7F;
  return i < std::size(kNames) ? kNames[i] : std::u16string();
}

TProtocolHandler::~TProtocolHandler() = default;

std::unique_ptr<TMailFolder> TProtocolHandler::NewFolderOfKind() const {
  auto F = std::make_unique<TMailFolder>();
  // Called by hand, because make_unique runs only the C++ constructor.
  F->AfterConstruction();
  return F;
}

TMailFolder *TProtocolHandler::CreateFolderBranch(std::uint32_t, const std::u16string &Path, std::int32_t,
                                                  TMailFolder *Parent, std::int32_t) {
  return MakeFolderBranch(Path, 0, fUser, Parent, false);
}

bool TProtocolHandler::CanMoveFolderInto(TMailFolder *ATarget, TMailFolder *AFolder) {
  if (!AFolder) return true;
  // The target itself, or any folder on its way up to the root.
  for (TMailFolder *F = ATarget; F; F = F->Owner)
    if (F == AFolder) return false;
  return true;
}

bool TProtocolHandler::DeleteFolderOnServer(TMailFolder *F, TFolderDeleteMode Mode) {
  // A null F gives a null Server as well, so the answer is true.
  auto *Server = dynamic_cast<IServerFolderDelete *>(F);
  return !Server || Server->DoServerDelete(Mode);
}

void TProtocolHandler::CheckReceiveHostName() {
  // Without an account nothing is checked and nothing is thrown.
  if (!fUser) return;
  TAccountSettings S(*fUser);
  if (!S.GetReceiveHost().empty()) return;
  const std::u16string proto = ProtocolName(ProtocolID());
  const std::u16string text = FormatW(GetLngString(2365), {proto, fUser->Name()});
  const std::u16string caption = FormatW(GetLngString(2366), {proto});
  MessageBoxCaption(text, MB_OK | MB_ICONERROR, AccountServicesHooks().ActiveForm(), caption);
  throw ENoServerSpecified(text);
}
