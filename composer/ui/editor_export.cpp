/*
 * Exports the message being written as a one-task list run by the save-as hooker. ExportMessage
 * composes the message into an action and adds its Subject and sender; MainAction then requests a
 * target from the updater, copies the bytes into it and reports it back. If the DeliverContent
 * flag is set, before or during that request, the updater receives the parsed message instead.
 */
#include "composer/ui/editor_export.h"

#include "composer/header_fields.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_editor_commands.h"
#include "filters/msgactions/export_actions.h"
#include "filters/msgactions/save_as_hooker.h"
#include "msgformat/address_lists.h"
#include "net/tasks/task_executor.h"
#include "foundation/date_time.h"
#include "foundation/messages.h"
#include "foundation/streams.h"
#include "model/content_loader.h"
#include "model/message_record.h"
#include "platform/utf.h"

namespace {
constexpr int kMsgExporting = 3306;
}  // namespace

TMsgActionExportStream::TMsgActionExportStream() : TUpdaterMsgAction(u"exportFromEditor") {}
TMsgActionExportStream::~TMsgActionExportStream() = default;

void TMsgActionExportStream::MainAction() {
  UpdateStr(exportv::ProgressCaption, GetLngString(kMsgExporting));
  if (!Message) return;
  Message->SetPosition(0);
  auto deliverParsed = [this] {
    if (!fUpdater) return;
    Message->SetPosition(0);
    TMsgContentLoader loader;
    if (std::unique_ptr<TMsgContent> c = loader.LoadFromStream(Message.get())) {
      std::unique_ptr<TStream> unused;
      fUpdater->TaskRequestStream(this, c.get(), unused);
    }
  };
  if (GetBool(exportv::DeliverContent)) {
    deliverParsed();
    return;
  }
  auto *m = new TMailMessage();
  // This reference keeps the record alive across both updater calls, until DecUse at the end.
  m->IncUse();
  m->SetFromAddr(FromAddress);
  m->SetItem(47, Utf16ToUtf8(Subject));
  std::unique_ptr<TStream> target;
  if (fUpdater && !fStopped && !CheckCancelled()) fUpdater->TaskRequestStream(this, m, target);
  if (!fStopped && !CheckCancelled()) {
    // The flag was false on entry, so true here means it was set during the request; a second
    // request then carries the parsed content.
    if (GetBool(exportv::DeliverContent)) {
      deliverParsed();
    } else if (fUpdater && target) {
      Message->SetPosition(0);
      const std::int64_t size = Message->GetSize();
      std::int64_t copied = 0;
      try {
        copied = target->CopyFrom(*Message, 0);
      } catch (const EStreamError &) {
        // No size equals -1, so a failed copy is never reported. Likewise, 600 bytes taken of 1000
        // leaves TaskGotStream uncalled.
        copied = -1;
      }
      // A target that took less than the whole message is not complete.
      if (copied == size) fUpdater->TaskGotStream(this, m, target);
    }
  }
  m->DecUse();
}

void TMsgEditor::ExportMessage() {
  auto &compose = MsgEditorCommandHooks().ComposeForExport;
  if (!compose) return;
  auto a = std::make_unique<TMsgActionExportStream>();
  if (!compose(*this, a->Message) || !a->Message) return;
  a->Subject = gInfo->GetField(u"Subject");
  TRFCAddressList from;
  from.AddFromString(std::u16string_view(gInfo->GetField(u"From")));
  // Only the first From address is used; with none, FromAddress stays empty.
  if (from.Count() > 0) a->FromAddress = from.GetMailbox(0) + "@" + from.GetDomain(0);
  TTaskList tasks;
  // The action leaves the unique_ptr here, so its fields must be filled before this line.
  tasks.push_back(a.release());
  RunHookerInvisible(fHandle, new TMsgSaveAsHooker(fHandle, nullptr, tasks));
  Refocus(false);
}
