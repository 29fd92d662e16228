/*
 * Answers one request of the Simple MAPI service on the main window: the code picks the work, the
 * hooks of MapiRequestUi do the part with windows, and the outcome goes into the request. For
 * codes 5 and 6 the files are read and the account is chosen here before an editor opens. The
 * event is set last, as the service owns the request and may go on with it once woken.
 */
#include "mainwindow/mapi_requests.h"

#include <exception>

#include "foundation/content_types.h"
#include "foundation/file_streams.h"
#include "foundation/hook_tables.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"

PL_HOOK_TABLE(TMapiRequestUi, MapiRequestUi)

namespace {

// The whole of a file as data; raises when it cannot be read.
std::string ReadWholeFile(const std::u16string &File) {
  TDosStream in(File, foRead | foShareAllowRead);
  const std::int64_t size = in.GetSize();
  std::string data(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  // A short read raises too, so an attachment is never passed on cut off.
  if (size > 0 && in.Read(data.data(), size) != size) throw EStreamError(u"Cannot read " + File);
  return data;
}

std::string ReadStream(TStream &S) {
  S.Seek(0, soBeginning);
  std::string data;
  char buf[65536];
  for (;;) {
    const std::int64_t n = S.Read(buf, sizeof buf);
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

// The request's own account wins, then the first one with Get_DefMailTo set, then the current one;
// the result may be null.
TUser *SendingAccount(TMapiAutoMsg &R) {
  if (R.User) return R.User;
  for (TUser *U : UsersList())
    if (U && TAccountSettings(*U).Get_DefMailTo()) return U;
  return MapiRequestUi().CurrentAccount();
}

// Codes 5 and 6; true when an editor took the request.
bool SendWithEditor(TMapiAutoMsg &R) {
  TUser *U = SendingAccount(R);
  R.Result = kMapiSuccess;
  std::vector<TMapiAttachment> attachments;
  for (std::size_t i = 0; i < R.Files.size(); ++i) {
    TMapiAttachment a;
    a.Name = i < R.FileNames.size() && !R.FileNames[i].empty() ? R.FileNames[i] : R.Files[i];
    try {
      a.Data = ReadWholeFile(R.Files[i]);
    } catch (const std::exception &e) {
      WriteExLog(u"MainForm", u"10", &e);
      R.Result = kMapiAttachmentNotFound;
      // Goes on with the other files so that each unreadable one is logged; the result stays 12
      // and no editor opens.
      continue;
    }
    a.ContentType = GetFileContentType(a.Name);
    attachments.push_back(std::move(a));
  }
  if (R.Result != kMapiSuccess || !U) {
    if (R.Result == kMapiSuccess) R.Result = kMapiFailure;
    return false;
  }
  try {
    const std::string message = R.TmpStream ? ReadStream(*R.TmpStream) : std::string();
    MapiRequestUi().OpenEditor(U, U->Inbox, message, attachments, R);
    // The editor hook may change Result; its default sets kMapiFailure, so the handler then
    // signals the event itself.
    return R.Result == kMapiSuccess;
  } catch (const std::exception &e) {
    WriteExLog(u"MainForm", u"11", &e);
    R.Result = kMapiFailure;
    return false;
  }
}

}  // namespace

void MAPICmdHandler(WPARAM Code, TMapiAutoMsg *Request) {
  if (!Request) return;
  TMapiAutoMsg &R = *Request;
  TMapiRequestUi &ui = MapiRequestUi();
  bool answered = true;
  switch (Code) {
    case 1: ui.ResolveName(R); break;
    case 2: ui.ShowDetails(R); break;
    case 3: R.Result = ui.PickAddresses(ui.CurrentAccount(), R._To, R._CC, R._BCC) ? kMapiSuccess : kMapiUserAbort; break;
    case 4: {
      R.ResultPtr = nullptr;
      // Cancel is the answer set beforehand, so an exception on the way leaves it in place.
      R.Result = kMapiUserAbort;
      try {
        TUser *pre = nullptr;
        const std::u16string wanted = UpperCaseW(R.UserNameW);
        for (TUser *U : UsersList())
          if (U && UpperCaseW(U->Name()) == wanted) pre = U;
        if (TUser *chosen = ui.SelectAccount(pre)) {
          R.ResultPtr = chosen;
          R.Result = kMapiSuccess;
        }
      } catch (const std::exception &e) {
        WriteExLog(u"MainForm", u"9", &e);
      }
      break;
    }
    case 5:
    case 6: answered = !SendWithEditor(R); break;
    default: break;
  }
  // An editor that took the request answers it itself.
  if (answered) TPellamEvent::SetEventByHandle(R.hEvent);
}
