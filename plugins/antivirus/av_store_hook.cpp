/*
 * Checks a fetched message before the filters see it and carries out the configured action on an
 * infected one. The hook owns duplicates of the checkers from its construction to its destruction.
 * BeforeFiltering checks the stream, reports the result, notifies the sender if that is wanted,
 * and then deletes the message, replaces its content through a temporary file or sends it to the
 * quarantine folder. Standard exceptions are logged and not passed on, so a failed check does not
 * stop the storing of mail.
 */
#include "plugins/antivirus/av_store_hook.h"

#include "config/store_files.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_services.h"
#include "foundation/text_utils.h"
#include "model/auto_makers.h"
#include "model/folder.h"
#include "model/message_maker.h"
#include "model/template_makers.h"
#include "platform/utf.h"
#include "plugins/antivirus/av_message_check.h"
#include "plugins/antivirus/av_settings.h"

namespace {

// Type is 2 where an action was taken and 1 where the check failed.
void PostHookLog(TUser *U, int Type, const std::u16string &Text) {
  TAccountLogEvent e;
  e.Id = 70;
  e.Type = Type;
  e.Category = 5;
  e.Args = {Text};
  AccountServicesHooks().PostLogEvent(U, e);
}

// The unfolded value of the first header field Name (case-insensitive) in
// the header block of Head; empty and Found false when there is none.
std::string HeaderField(const std::string &Head, std::string_view Name, bool &Found) {
  Found = false;
  std::size_t at = 0;
  while (at < Head.size()) {
    std::size_t end = Head.find('\n', at);
    if (end == std::string::npos) end = Head.size();
    std::string line = Head.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    // A line that starts with a blank continues some other field. Skipping it keeps a colon in
    // folded text from being taken for a field name.
    if (colon == std::string::npos || line[0] == ' ' || line[0] == '\t') continue;
    if (UpperCaseAsciiA(TrimA(line.substr(0, colon))) != UpperCaseAsciiA(Name)) continue;
    std::string value = line.substr(colon + 1);
    // Continuation lines belong to the field.
    while (at < Head.size() && (Head[at] == ' ' || Head[at] == '\t')) {
      std::size_t next = Head.find('\n', at);
      if (next == std::string::npos) next = Head.size();
      value += Head.substr(at, next - at);
      at = next + 1;
    }
    // Lets the caller tell a field that is present but empty from one that is missing; the
    // Return-Path test depends on that.
    Found = true;
    return TrimA(value);
  }
  return {};
}

// Tells the sender, unless the message is one that must not be answered. A
// failure here does not keep the action from being taken.
void NotifySender(TUser *U, TStream &S) {
  try {
    S.SetPosition(0);
    if (!AVMayNotifySender(S)) return;
    // AVMayNotifySender has read the header, so the reply maker needs the stream at its start
    // again.
    S.SetPosition(0);
    auto maker = std::make_unique<TAutoReplyMaker>(std::make_unique<TMsgMakerStreamSource>(&S, U));
    maker->SetUser(U);
    // The notification is an automatic reply, marked so that automatic
    // responders on the other side do not answer it in turn.
    maker->SetTemplate(u"%SETHEADER('Auto-Submitted','auto-replied')%-\r\n" + AVSettings().NotifyTemplate);
    maker->SetAfterMake(amaQueue);
    maker->_Execute();
  } catch (const std::exception &e) {
    WriteExLog(u"ANTIVIRUS", u"20", &e);
  }
  // Outside the try block, so the action that follows finds the stream at its start after a
  // failure too.
  S.SetPosition(0);
}

}  // namespace

bool AVMayNotifySender(TStream &S) {
  S.SetPosition(0);
  std::string head = S.ReadString(65536);
  const std::size_t end = head.find("\r\n\r\n");
  // Keeps the line end of the last field and drops the empty line and the body, so text in the
  // body cannot pass for a header field.
  if (end != std::string::npos) head.resize(end + 2);
  bool found = false;
  const std::string autoSubmitted = UpperCaseAsciiA(HeaderField(head, "Auto-Submitted", found));
  if (found && autoSubmitted.rfind("NO", 0) != 0) return false;
  const std::string precedence = UpperCaseAsciiA(HeaderField(head, "Precedence", found));
  if (precedence == "BULK" || precedence == "LIST" || precedence == "JUNK") return false;
  const std::string returnPath = HeaderField(head, "Return-Path", found);
  // An empty or "<>" return path is that of a delivery report, which must not be answered. A
  // message without the field may be.
  if (found && (returnPath.empty() || returnPath == "<>")) return false;
  return true;
}

// Duplicates are taken once, so a change of the list in the preferences does not reach a hook that
// already exists.
TAVPOPStoreHook::TAVPOPStoreHook(TObject *ASession) : TPOPStoreHook(ASession) { AVAttachThread(AVList); }

TAVPOPStoreHook::~TAVPOPStoreHook() { AVDetachThread(AVList); }

bool TAVPOPStoreHook::CanCreate(TUser *, TObject *) { return AVSettings().CheckMail; }

TMailFolder *AVQuarantineFolder(TUser *U) {
  TMailFolder *f = nullptr;
  try {
    f = U->CreateRootFolder(u"$QRNTN$", 0);
  } catch (const std::exception &e) {
    WriteExLog(u"ANTIVIRUS", u"19", &e);
  }
  // Trash takes the place of the quarantine folder both when creating it threw and when it gave no
  // folder.
  return f ? f : U->Trash;
}

void TAVPOPStoreHook::BeforeFiltering(TUser *U, TPOPQueueMessage &Q, bool &DeleteMsg) {
  try {
    auto pending = std::make_unique<TAccountLogEvent>();
    pending->Id = 80;
    pending->Type = 4;
    pending->Category = 5;
    TStream *s = Q.Stream();
    if (!s) return;
    s->SetPosition(0);
    std::u16string report;
    // Uses the hook's own checkers, not the shared list.
    const int r = ::AVCheckMessageStream(*s, report, GetLngString(1394), &AVList);
    s->SetPosition(0);
    ReportAVResult(U, report, r, std::move(pending), false, 0);
    // Results other than the two infected ones, a message that could not be checked among them,
    // leave the message as it came; they have been reported above.
    if (r != kAVInfectedCurable && r != kAVInfected) return;
    // Must come before the action, because the notification is made from the original message and
    // the actions below may replace it.
    if (AVSettings().SendNotify) NotifySender(U, *s);
    std::u16string logText;
    switch (AVSettings().AVAction) {
      case avaDelete:
        logText = GetLngString(1406);
        U->AddDelMessage(Q.ID);
        DeleteMsg = true;
        break;
      case avaCure:
      case avaRemovePart: {
        const bool remove = AVSettings().AVAction == avaRemovePart;
        const std::u16string name = MakeTempFileName();
        if (name.empty()) break;
        bool written = false;
        {
          // The enclosing block closes the file before ReplaceWithFileW or DeleteTempFile gets its
          // name.
          std::unique_ptr<TStream> out = WrapStoreStream(TDosStream::CreateW(name, foWrite | foNew));
          std::u16string ignored;
          // The two functions report success differently: removal with kAVMustRemove, cure with
          // kAVInfectedCurable. With another result the copy is not used, and the message keeps
          // its content.
          written = remove ? AVRemoveInfectedParts(*s, *out, ignored, AVList) == kAVMustRemove
                           : AVCureMessageParts(*s, *out, ignored, AVList) == kAVInfectedCurable;
        }
        if (written) {
          Q.ReplaceWithFileW(name);
          logText = GetLngString(remove ? 1407 : 1409);
        } else {
          DeleteTempFile(name);
        }
        break;
      }
      case avaForwardSelf: {
        // The forward that carries the message as an attachment takes its
        // place, unfiltered, in the quarantine folder.
        const std::u16string name = MakeTempFileName();
        bool written = false;
        if (!name.empty()) {
          TMsgForwardMaker maker(U, std::make_unique<TMsgMakerStreamSource>(s, U),
                                 FormatW(GetLngString(1414), {report}), Utf8ToUtf16(U->FromAddrA()));
          maker.SetIncludeOriginal(true);
          std::unique_ptr<TStream> out = WrapStoreStream(TDosStream::CreateW(name, foWrite | foNew));
          maker.SaveToStream(*out);
          written = out->GetSize() > 0;
        }
        // The maker's source was built on this stream and the content may be replaced next, so the
        // pointer is not to be used from here on.
        s = nullptr;
        if (written) {
          Q.ReplaceWithFileW(name);
          logText = GetLngString(1408);
        } else if (!name.empty()) {
          DeleteTempFile(name);
        }
        // Done whether or not the forward was written. If it was not, the original message itself
        // goes to the quarantine folder, still kept from the filters.
        Q.NoProcess = true;
        Q.Folder = AVQuarantineFolder(U);
        break;
      }
      case avaQuarantine: {
        TMailFolder *f = AVQuarantineFolder(U);
        Q.NoProcess = true;
        Q.Folder = f;
        // The folder can be null when there is no Trash to fall back on; the log text then has an
        // empty name.
        logText = FormatW(GetLngString(1405), {f ? f->DisplayName() : std::u16string()});
        break;
      }
      // A stored number that names no action ends here: the message stays as it is, and the empty
      // logText keeps the line below from posting.
      default:
        break;
    }
    if (!logText.empty()) PostHookLog(U, 2, logText);
  } catch (const std::exception &e) {
    WriteExLog(u"ANTIVIRUS", u"18", &e);
    // The message is stored as if unchecked: the account's log says so.
    try {
      // Has a try block of its own, so a failure to write the log does not leave the hook either.
      PostHookLog(U, 1, GetLngString(6811));
    } catch (const std::exception &) {
    }
  }
}

void RegisterAVStoreHook() { RegisterPOPStoreHook(POPStoreHookClass<TAVPOPStoreHook>()); }
