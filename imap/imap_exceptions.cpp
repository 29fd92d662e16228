/*
 * Turns a socket status into message text and a caught exception into a completion status.
 */
#include "imap/imap_exceptions.h"

#include "foundation/sys_errors.h"

namespace {

std::u16string StatusMessage(std::int32_t AStatus) {
  if (AStatus == 0) return std::u16string();
  std::string code = std::to_string(AStatus);
  // The digits are ASCII, so widening each char keeps them; a negative status shows its sign here
  // but is looked up as unsigned.
  return std::u16string(code.begin(), code.end()) + u" " + GetWin32ErrorText(static_cast<std::uint32_t>(AStatus));
}

}  // namespace

EImapUnexpectedSocketErrorWithStatus::EImapUnexpectedSocketErrorWithStatus(std::int32_t AStatus)
    : EImapException(StatusMessage(AStatus)), fStatus(AStatus) {}

TImapThreadCompletionStatus CompletionStatusOf(const std::exception &E) {
  if (auto *imap = dynamic_cast<const EImapException *>(&E)) return imap->ThreadCompletionStatus();
  return itcsUnexpectedException;
}
