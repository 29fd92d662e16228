/*
 * Keeps one owner object that holds the rules manager, the download manager and the message target
 * the download threads report to. InitDownloadMngr fills it on first use; the choice functions and
 * OpenImageRules call it themselves, so they may come in any order. FreeDownloadMngr empties it,
 * after which the next use builds everything anew.
 */
#include "render/remote/remote_images.h"

#include <memory>

#include "config/store_files.h"
#include "config/settings_services.h"
#include "model/model_services.h"

namespace {

struct TRemoteImages {
  HWND Target = 0;
  std::unique_ptr<TImgRulesMngr> Rules;
  std::unique_ptr<TDLManager> Manager;
};

TRemoteImages &Owner() {
  static TRemoteImages owner;
  return owner;
}

}  // namespace

void InitDownloadMngr() {
  TRemoteImages &o = Owner();
  if (o.Manager) return;
  if (!o.Target)
    o.Target = AllocateMessageTarget([](TWindowMessage &M) -> LRESULT {
      // Owner() is asked again at each message, since the manager may be missing when one arrives;
      // the message is then dropped.
      if (M.Msg == kDownloadDoneMessage && Owner().Manager) Owner().Manager->NewFileDownloadInfo(M.WParam);
      return 0;
    });
  const std::u16string dir = SettingsWorkingDir();
  o.Rules = std::make_unique<TImgRulesMngr>(dir + GetDownloadRulesFileName());
  o.Manager = std::make_unique<TDLManager>(kDownloadDoneMessage, o.Target, o.Rules.get(), dir + u"imgfiles/");
  o.Manager->LoadFilesBD();
}

void FreeDownloadMngr() {
  TRemoteImages &o = Owner();
  // The manager was given the rules as a raw pointer and the target's handle, so it goes before
  // both.
  o.Manager.reset();
  o.Rules.reset();
  if (o.Target) DeallocateMessageTarget(o.Target);
  o.Target = 0;
}

TDLManager *DownloadManager() { return Owner().Manager.get(); }
TImgRulesMngr *ImgRulesManager() { return Owner().Rules.get(); }

int ImageRuleChoice() {
  InitDownloadMngr();
  const TMainRule r = ImgRulesManager()->MainRule();
  return r == mrAllDisable ? 0 : r == mrAllEnable ? 1 : 2;
}

void SetImageRuleChoice(int Choice) {
  InitDownloadMngr();
  TImgRulesMngr &rules = *ImgRulesManager();
  const TMainRule now = rules.MainRule();
  TMainRule want = now;
  if (Choice == 0)
    want = mrAllDisable;
  else if (Choice == 1)
    want = mrAllEnable;
  else if (now == mrAllDisable || now == mrAllEnable)
    want = mrDenyUnknown;
  if (want != now) rules.SetMainRuleAndSave(want);
}

void OpenImageRules() {
  InitDownloadMngr();
  MainWindowServices().PostToMainWindow(kRemoteImagesMainMessage, 0, 0);
}
