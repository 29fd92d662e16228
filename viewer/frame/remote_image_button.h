#pragma once
// The remote-image button of the message view frame: whether the shown
// message has remote images that the download rules held back, the glyph
// that tells the main rule, the menu that offers to allow the sender or a
// site, and the commands that download, forget or change the main rule.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/remote/dl_manager.h"
#include "render/remote/img_rules.h"
#include "render/remote/remote_images.h"

class TMsgContent;

// The key the download manager files a message's held-back addresses under:
// folder display name, sender (field 74) and subject (field 1).
std::u16string RemoteImageMsgKey(TMsgContent *C);
// The site of an address as the menu offers it: cut before the first "/"
// from the tenth character on (a plain-web scheme dropped), or whole.
std::u16string RemoteImageSite(const std::u16string &Url);
// The site captions of the menu, sorted and without duplicates.
std::vector<std::u16string> RemoteImageSiteItems(const std::vector<std::u16string> &Urls);
// The glyph of the button for the main rule; UnknownHeld: the download
// manager holds addresses of unknown sites.
std::u16string RemoteImageGlyph(TMainRule Rule, bool UnknownHeld);
// The command value of a main rule (1 all disabled, 2 all enabled, 3 deny
// unknown, 4 any other), and back (false for a value naming no rule).
int DownloadRuleValue(TMainRule Rule);
bool DownloadRuleOfValue(std::intptr_t Value, TMainRule &Rule);

inline constexpr char16_t kAllowSenderCaption[] = u"Allow all from this sender:";
inline constexpr char16_t kAllowSiteCaption[] = u"Allow all from this site:";

class TVFRemoteImages {
public:
  // The managers in use (the program's by default).
  std::function<TDLManager *()> Manager = [] { return DownloadManager(); };
  std::function<TImgRulesMngr *()> Rules = [] { return ImgRulesManager(); };
  // The shown message (nullptr without one).
  std::function<TMsgContent *()> Content = [] { return nullptr; };
  // The window that gets the downloads of "DownloadAllImages" (0: none).
  std::function<HWND()> HtmlViewerWindow = [] { return HWND(0); };

  // Recomputes the state after a load: the glyph, the commands' states and
  // whether the panel shows.
  void Update();
  const std::u16string &Glyph() const { return fGlyph; }
  bool PanelVisible() const { return fPanel; }
  bool DownloadCurrentEnabled() const { return fPanel; }
  bool DownloadAllEnabled() const { return fUnknown; }
  int DownloadRule() const { return fRuleValue; }

  // The download menu's items: the sender item first, then one per site.
  std::vector<std::u16string> MenuItems();
  // A chosen allow item (Tag -1: the sender item): adds the rule, re-checks
  // the held-back addresses and asks the main window to refresh.
  void AllowItem(const std::u16string &Caption, int Tag);

  // The commands.
  void DownloadImagesForCurrentMsg();
  void DownloadAllImages();
  void ClearImageList();
  void SetDownloadRule(std::intptr_t Value);
  void ShowURLManager();

  // The panel or glyph changed (the widget listens).
  std::function<void()> OnChanged;

private:
  std::vector<std::u16string> HeldBack();
  std::u16string fGlyph;
  bool fPanel = false;
  bool fUnknown = false;
  int fRuleValue = 4;
};
