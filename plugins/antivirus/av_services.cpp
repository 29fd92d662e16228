// Fills the hooks through which the rest of the program reaches the
// anti-virus checkers: the loading of the settings at start, the checks of
// the sender, the message editor and the attachment files, the store hook
// of fetched mail and the preferences' page.
#include "plugins/antivirus/av_services.h"

#include <algorithm>

#include "composer/msg_send.h"
#include "config/pref_plugin_pages.h"
#include "foundation/app_hooker.h"
#include "foundation/neighbour_services.h"
#include "model/attachment_files.h"
#include "plugins/antivirus/av_message_check.h"
#include "plugins/antivirus/av_settings.h"
#include "plugins/antivirus/av_store_hook.h"
#include "plugins/plx_antispam.h"

namespace {

class TPrefAVCheckerOf : public TPrefAVChecker {
public:
  explicit TPrefAVCheckerOf(std::shared_ptr<TAVChecker> C) : Checker(std::move(C)) {}
  std::u16string Name() override { return Checker->GetName(); }
  std::u16string Version() override { return Checker->GetVersion(); }
  bool Status() override { return Checker->GetStatus(); }
  std::u16string DLLPath() override { return Checker->GetDLLPath(); }
  bool ConfigNeeded() override { return Checker->ConfigNeeded(); }
  bool Setup() override { return Checker->Setup(); }
  std::u16string LoadError() override {
    auto *library = dynamic_cast<TAVDLLPlugin *>(Checker.get());
    return library ? library->LoadError() : std::u16string();
  }
  std::shared_ptr<TAVChecker> Checker;
};

class TAVPrefHost : public TPrefAVHost {
public:
  std::vector<TPrefAVChecker *> Checkers() override {
    std::vector<std::unique_ptr<TPrefAVCheckerOf>> views;
    for (const auto &entry : *AVCheckers()) {
      auto it = std::find_if(fViews.begin(), fViews.end(),
                             [&](const auto &v) { return v && v->Checker == entry.Checker; });
      views.push_back(it != fViews.end() ? std::move(*it) : std::make_unique<TPrefAVCheckerOf>(entry.Checker));
    }
    fViews = std::move(views);
    std::vector<TPrefAVChecker *> result;
    for (const auto &v : fViews) result.push_back(v.get());
    return result;
  }
  std::unique_ptr<TPrefAVChecker> Initialize(const std::u16string &Path) override {
    auto c = std::make_shared<TAVDLLPlugin>();
    c->Initialize(Path);
    return std::make_unique<TPrefAVCheckerOf>(std::move(c));
  }
  void Replace(const std::vector<TPrefAVChecker *> &Order, std::vector<std::unique_ptr<TPrefAVChecker>>,
               const std::vector<TPrefAVChecker *> &) override {
    // The added views are among Order; what the new list no longer holds is
    // freed with the old list.
    TAVCheckerList next;
    for (TPrefAVChecker *p : Order)
      if (auto *view = dynamic_cast<TPrefAVCheckerOf *>(p))
        next.push_back({AVCheckerLabel(*view->Checker), view->Checker});
    SetAVCheckers(std::move(next));
    SaveAVSettings(false);
  }
  TAntiVirusSettings Settings() override {
    const TAVSettings &s = AVSettings();
    TAntiVirusSettings r;
    r.OpenAttach = s.CheckOpenAttach;
    r.SaveAttach = s.CheckSaveAttach;
    r.CheckOutgoing = s.CheckOutgoing;
    r.CheckIncoming = s.CheckMail;
    r.SendNote = s.SendNotify;
    r.Template = s.NotifyTemplate;
    r.Action = s.AVAction;
    return r;
  }
  void StoreSettings(const TAntiVirusSettings &r) override {
    TAVSettings &s = AVSettings();
    s.CheckOpenAttach = r.OpenAttach;
    s.CheckSaveAttach = r.SaveAttach;
    s.CheckOutgoing = r.CheckOutgoing;
    s.CheckMail = r.CheckIncoming;
    s.SendNotify = r.SendNote;
    s.NotifyTemplate = r.Template;
    s.AVAction = r.Action;
    SaveAVSettings(false);
  }

private:
  std::vector<std::unique_ptr<TPrefAVCheckerOf>> fViews;
};

struct THooks {
  THooks() {
    PluginServices().LoadAVSettings = [] {
      LoadAVSettings();
      InstallAVServiceChecker();
    };
    AttachFileServices().AVCheckBeforeSave = [] { return AVSettings().CheckSaveAttach; };
    AttachFileServices().AVCheckBeforeOpen = [] { return AVSettings().CheckOpenAttach; };
    ComposeAntiVirusOptions().CheckOutgoing = [] { return AVSettings().CheckOutgoing; };
    // The store hooks of fetched mail: the anti-virus check first, then the
    // anti-spam scoring of the plug-ins.
    AppHookerServices().RegisterPopStoreHooks = [] {
      RegisterAVStoreHook();
      RegisterAntiSpamPOPStoreHook();
    };
  }
} gHooks;

}  // namespace

TPrefAVHost &AVPrefHost() {
  static TAVPrefHost host;
  return host;
}
