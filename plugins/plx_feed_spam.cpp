#include "plugins/plx_feed_spam.h"

#include <algorithm>
#include <map>

#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/file_streams.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "msgformat/message_parser.h"
#include "msgformat/rfc_message.h"
#include "net/tasks/task_executor.h"
#include "plugins/pellam_plugin.h"
#include "plugins/plx_antispam.h"

namespace {

constexpr int kTextNoLearner = 1838;

// A stored message, copied for feedback; nullptr when it cannot be read.
std::unique_ptr<TStream> StoredMessage(TMailMessage *M) {
  TStoredMessageRead R;
  if (!M || !ReadStoredMessage(M->Folder, M->BaseIdx, R)) return nullptr;
  std::unique_ptr<TStream> copy = FeedSpamStream(R.Stream->GetSize());
  copy->CopyFrom(*R.Stream, 0);
  copy->SetPosition(0);
  return copy;
}

// Feeds one message to the learners when it parses as one.
bool Feed(TStream &S, const std::vector<TPellamPlugin *> &Learners, bool IsSpam) {
  TRFCMessageParser parser(&S);
  if (!parser.Parse()) return false;
  std::unique_ptr<TRFCMessage> message = parser.TakeMessage();
  TPLXMessageRegistration id(*message);
  for (TPellamPlugin *p : Learners) p->FeedSpam(id.Id(), IsSpam);
  return true;
}

// Where feedback moves a message: spam to its account's junk folder when the
// settings ask for it, not spam out of that junk folder to the Inbox.
TMailFolder *FeedbackTarget(TMailMessage *M, bool IsSpam, const TAntiSpamSettings &S) {
  TMailFolder *F = M ? M->Folder : nullptr;
  TUser *U = F ? F->User : nullptr;
  if (!U) return nullptr;
  if (IsSpam) return S.MarkJunkToJunk ? U->GetJunkFolder(true) : nullptr;
  return F == U->GetJunkFolder(false) ? U->Inbox : nullptr;
}

}  // namespace

std::unique_ptr<TStream> FeedSpamStream(std::int64_t Size) {
  if (Size < kFeedInMemoryBelow) return std::make_unique<TMemoryStream>();
  return std::make_unique<TTempBufStream>(8192, true);
}

int FeedSelectedAsSpam(const std::vector<TMailMessage *> &Messages, bool IsSpam) {
  const std::shared_ptr<const TPluginList> plugins = PluginList();
  std::vector<TPellamPlugin *> learners;
  for (const auto &p : *plugins)
    if (p->Capa & PLXC_FEEDSPAM) learners.push_back(p.get());
  if (learners.empty()) {
    ErrorBox(GetLngString(kTextNoLearner));
    return 0;
  }
  const TAntiSpamSettings settings = AntiSpamSettingsCopy();
  int fed = 0;
  // One move per pair of folders.
  std::map<std::pair<TMailFolder *, TMailFolder *>, std::vector<TMailMessage *>> moves;
  for (TMailMessage *M : Messages) {
    try {
      // The copy goes as soon as the message is fed.
      if (std::unique_ptr<TStream> S = StoredMessage(M); S && Feed(*S, learners, IsSpam)) ++fed;
    } catch (const std::exception &e) {
      WriteExLog(u"TPellamPlugin", u"TFeedSpamTask.MainAction", &e);
    }
    // A message that could not be read is still moved.
    TMailFolder *target = FeedbackTarget(M, IsSpam, settings);
    if (target && target != M->Folder) moves[{M->Folder, target}].push_back(M);
  }
  for (auto &[pair, list] : moves) {
    std::unique_ptr<TMsgCopyAction> c = CreateMsgCopyAction(pair.first, pair.second);
    if (!c) continue;
    c->SetBool(copyv::Move, true);
    c->SetBool(copyv::MarkSourceRead, settings.MarkJunkRead);
    for (TMailMessage *M : list) c->AddMsg(M);
    StdActionRunner()(c.get(), emaWait | emaKeep);
  }
  return fed;
}
