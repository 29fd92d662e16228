/*
 * Computes the state of the remote-image button and carries out its commands on the download
 * manager and the rules manager. Update takes a snapshot of glyph, rule value and panel state,
 * which the getters return until the next Update. Held-back addresses are looked up under a key
 * made from the message, so whoever files them must build the same key. Commands that change rules
 * do so first and then have the waiting addresses checked again. Most commands then post a refresh
 * request to the main window, while SetDownloadRule updates this object directly.
 */
#include "viewer/frame/remote_image_button.h"

#include <algorithm>

#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/content_loader.h"
#include "model/model_services.h"

namespace {

void RefreshButtons() {
  if (MainWindowServices().MainWindowExists()) MainWindowServices().PostToMainWindow(kRemoteImagesMainMessage, 1, 0);
}

// The length test comes first, so text shorter than the prefix fails without a comparison.
bool StartsWithCI(const std::u16string &S, const std::u16string &Prefix) {
  return S.size() >= Prefix.size() && UpperCaseW(S.substr(0, Prefix.size())) == UpperCaseW(Prefix);
}

}  // namespace

std::u16string RemoteImageMsgKey(TMsgContent *C) {
  if (!C) return {};
  const std::u16string Folder = C->Folder ? C->Folder->DisplayName() : std::u16string();
  return MakeImgRequestContext(Folder, C->GetStdFieldW(74), C->GetStdFieldW(1));
}

std::u16string RemoteImageSite(const std::u16string &Url) {
  const std::size_t Slash = Url.size() > 9 ? Url.find(u'/', 9) : std::u16string::npos;
  if (Slash == std::u16string::npos) return Url;
  std::u16string S = Url.substr(0, Slash);
  if (StartsWithCI(S, u"http://")) S.erase(0, 7);
  return S;
}

std::vector<std::u16string> RemoteImageSiteItems(const std::vector<std::u16string> &Urls) {
  std::vector<std::u16string> Sites;
  for (const auto &U : Urls) Sites.push_back(RemoteImageSite(U));
  // std::unique removes only neighbouring repeats, so the sites must be sorted first.
  std::sort(Sites.begin(), Sites.end());
  Sites.erase(std::unique(Sites.begin(), Sites.end()), Sites.end());
  std::vector<std::u16string> R;
  for (const auto &S : Sites) R.push_back(std::u16string(kAllowSiteCaption) + u"   " + S);
  return R;
}

// The two blanket rules decide the glyph first; UnknownHeld matters only for the remaining ones.
std::u16string RemoteImageGlyph(TMainRule Rule, bool UnknownHeld) {
  if (Rule == mrAllDisable) return u"bDownloadImageManagerForbidAll";
  if (Rule == mrAllEnable) return u"bDownloadImageManagerAllowAll";
  return UnknownHeld ? u"bDownloadImageManagerUncertainURL" : u"bDownloadImageManagerSpecialRule";
}

int DownloadRuleValue(TMainRule Rule) {
  switch (Rule) {
    case mrAllDisable: return 1;
    case mrAllEnable: return 2;
    case mrDenyUnknown: return 3;
    default: return 4;
  }
}

// Not a full inverse of DownloadRuleValue: 4 covers several rules, so it is refused. Rule is left
// untouched on false.
bool DownloadRuleOfValue(std::intptr_t Value, TMainRule &Rule) {
  switch (Value) {
    case 1: Rule = mrAllDisable; return true;
    case 2: Rule = mrAllEnable; return true;
    case 3: Rule = mrDenyUnknown; return true;
    default: return false;
  }
}

std::vector<std::u16string> TVFRemoteImages::HeldBack() {
  std::vector<std::u16string> Urls;
  TDLManager *M = Manager();
  TMsgContent *C = Content();
  if (M && C) M->HaveInfo(RemoteImageMsgKey(C), &Urls);
  return Urls;
}

void TVFRemoteImages::Update() {
  TImgRulesMngr *R = Rules();
  TDLManager *M = Manager();
  // Counts unknown addresses of any message, whereas fPanel below concerns the shown message
  // alone.
  fUnknown = M && M->GetUnknownUrlsCount() > 0;
  // Without a rules manager the state is that of mrDenyUnknown, value 3.
  const TMainRule Rule = R ? R->MainRule() : mrDenyUnknown;
  fGlyph = RemoteImageGlyph(Rule, fUnknown);
  fRuleValue = DownloadRuleValue(Rule);
  TMsgContent *C = Content();
  fPanel = M && C && M->HaveInfo(RemoteImageMsgKey(C));
  // Comes last so that a listener reads the new state.
  if (OnChanged) OnChanged();
}

std::vector<std::u16string> TVFRemoteImages::MenuItems() {
  TMsgContent *C = Content();
  std::vector<std::u16string> R{std::u16string(kAllowSenderCaption) + u"   " +
                                (C ? C->GetStdFieldW(74) : std::u16string())};
  for (auto &S : RemoteImageSiteItems(HeldBack())) R.push_back(S);
  return R;
}

void TVFRemoteImages::AllowItem(const std::u16string &Caption, int Tag) {
  const std::size_t Colon = Caption.find(u':');
  const std::u16string Value = Colon == std::u16string::npos ? std::u16string() : TrimW(Caption.substr(Colon + 1));
  TImgRulesMngr *R = Rules();
  if (Value.empty() || !R) return;
  // A sender must match exactly, while a site is matched as the beginning of an address.
  if (Tag == -1) R->AddRuleN(stEmail, uctEqual, Value);
  else R->AddRuleN(stUrl, uctBegin, Value);
  if (TDLManager *M = Manager()) M->ReCheckWaitedUrls();
  RefreshButtons();
}

void TVFRemoteImages::DownloadImagesForCurrentMsg() {
  TDLManager *M = Manager();
  TMsgContent *C = Content();
  if (M && C) M->ForceDownloadUrlFilterInfo(RemoteImageMsgKey(C));
  RefreshButtons();
}

void TVFRemoteImages::DownloadAllImages() {
  const HWND W = HtmlViewerWindow();
  if (!W) return;
  if (TDLManager *M = Manager()) M->ForceDownloadAll(W);
  RefreshButtons();
}

void TVFRemoteImages::ClearImageList() {
  if (TDLManager *M = Manager()) M->ForceDeleteAll();
  RefreshButtons();
}

void TVFRemoteImages::SetDownloadRule(std::intptr_t Value) {
  TMainRule Rule;
  TImgRulesMngr *R = Rules();
  // Values other than 1, 2 and 3 leave the rule and the displayed state as they are.
  if (!R || !DownloadRuleOfValue(Value, Rule)) return;
  R->SetMainRuleAndSave(Rule);
  if (TDLManager *M = Manager()) M->ReCheckWaitedUrls();
  Update();
}

void TVFRemoteImages::ShowURLManager() { OpenImageRules(); }
