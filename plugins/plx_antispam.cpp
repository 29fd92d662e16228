#include "plugins/plx_antispam.h"

#include <algorithm>

#include "foundation/app_hooker.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/account_services.h"
#include "model/event_sounds.h"
#include "model/model_services.h"
#include "msgformat/message_parser.h"
#include "msgformat/rfc_message.h"
#include "platform/utf.h"
#include "plugins/pellam_plugin.h"

namespace {

constexpr int kLogText = 70;  // an event whose argument is the text
constexpr int kLogTypeInfo = 2;
constexpr int kLogCategory = 4;
constexpr int kTextDescription = 1972, kTextScored = 1973, kTextDeleted = 1974, kTextJunk = 1975;
// The parsed message's string items of the description.
constexpr std::int32_t kItemSender = 114, kItemRecipients = 117, kItemSubject = 116;

// "Message from … to … with subject … scored N, " for the account log.
std::u16string ScoredText(TRFCMessage &M, int Score) {
  const std::u16string description =
      FormatW(GetLngString(kTextDescription), {Utf8ToUtf16(M.GetItem(kItemSender)),
                                                Utf8ToUtf16(M.GetItem(kItemRecipients)),
                                                Utf8ToUtf16(M.GetItem(kItemSubject))});
  return FormatW(GetLngString(kTextScored), {description, Score});
}

void LogVerdict(TUser *U, std::u16string Text) {
  TAccountLogEvent E;
  E.Id = kLogText;
  E.Type = kLogTypeInfo;
  E.Category = kLogCategory;
  E.Args = {std::move(Text)};
  AccountServicesHooks().PostLogEvent(U, E);
}

}  // namespace

int CombineSpamScores(const std::vector<std::int32_t> &Scores, int ScoreType) {
  int count = 0, sum = 0, high = -1, low = 101;
  for (std::int32_t s : Scores) {
    if (s < 0) continue;
    const int v = std::min<std::int32_t>(s, 100);
    ++count;
    sum += v;
    high = std::max(high, v);
    low = std::min(low, v);
  }
  if (!count) return -1;
  switch (ScoreType) {
    case 1: return high;
    case 2: return low;
    default: return sum / count;
  }
}

TSpamVerdict SpamVerdict(int Score, const TAntiSpamSettings &Settings) {
  if (Score < 0) return TSpamVerdict::Keep;
  // A score equal to a threshold does not pass it.
  if (Settings.Delete && Score > Settings.DeleteScore) return TSpamVerdict::Delete;
  if (Settings.Junk && Score > Settings.JunkScore) return TSpamVerdict::Junk;
  return TSpamVerdict::Keep;
}

bool TAntiSpamPOPStoreHook::CanCreate(TUser *, TObject *) {
  for (const auto &p : *PluginList())
    if (p->Capa & PLXC_ANTISPAM) return true;
  return false;
}

void TAntiSpamPOPStoreHook::BeforeFiltering(TUser *U, TPOPQueueMessage &Q, bool &DeleteMsg) {
  // An earlier hook has decided the message is not to be processed.
  if (Q.NoProcess || !Q.Stream()) return;
  std::vector<std::int32_t> scores;
  std::unique_ptr<TRFCMessage> message;
  try {
    Q.Stream()->SetPosition(0);
    TRFCMessageParser parser(Q.Stream());
    if (!parser.Parse()) return;
    message = parser.TakeMessage();
    // The description's items come from the decoded parameters.
    message->DecodeParams();
    const std::shared_ptr<const TPluginList> plugins = PluginList();
    TPLXMessageRegistration id(*message);
    for (const auto &p : *plugins)
      if (p->Capa & PLXC_ANTISPAM) scores.push_back(p->GetSpamScore(id.Id()));
  } catch (const std::exception &e) {
    WriteExLog(u"TPellamPlugin", u"TAntiSpamPOPStoreHook.BeforeFiltering", &e);
    throw;
  }
  const TAntiSpamSettings s = AntiSpamSettingsCopy();
  const int score = CombineSpamScores(scores, s.ScoreType);
  switch (SpamVerdict(score, s)) {
    case TSpamVerdict::Keep:
      return;
    case TSpamVerdict::Delete:
      QueueEventSound(U, u"ActionSpamDeleted", 0);
      LogVerdict(U, ScoredText(*message, score) + GetLngString(kTextDeleted));
      DeleteMsg = true;
      return;
    case TSpamVerdict::Junk:
      if (TMailFolder *junk = U ? U->GetJunkFolder(true) : nullptr) {
        QueueEventSound(U, u"ActionSpamMoved", 0);
        LogVerdict(U, ScoredText(*message, score) + GetLngString(kTextJunk));
        Q.Folder = junk;
        Q.NoProcess = true;
        if (s.MarkJunkRead) Q.ForceRead = true;
      }
      return;
  }
}

void RegisterAntiSpamPOPStoreHook() { RegisterPOPStoreHook(POPStoreHookClass<TAntiSpamPOPStoreHook>()); }

namespace {

// The hooker's store-hook step, which the anti-virus checkers fill, registers
// the class after theirs. The junk folder of every account is the root
// account's when the settings say so.
struct TAntiSpamHooks {
  TAntiSpamHooks() {
    PluginModelServices().GlobalJunkFolder = [] { return AntiSpamSettingsCopy().GlobalJunkFolder; };
  }
} gAntiSpamHooks;

}  // namespace
