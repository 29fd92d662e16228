#pragma once
// The browser-hosted HTML view: TMsgWinHTMLViewer shows an HTML part in a
// web-browser control instead of the program's own engine, and
// TMsgRssEntireTextViewer shows the entire text of an RSS item by letting
// that control load the item's address. Message content never reaches the
// browser from the network: the viewer hands the control its HTML, which the
// control serves to itself under the internal address "lsp://<serial>";
// "cid:" pictures are answered from the parts of the shown messages; every
// other request is refused, except in the RSS entire-text view.
//
// The control itself (TWebBrowserControl) lives on the window side, in a
// module that is built only when the browser engine is there and is loaded
// the first time a browser view is made; it fills WebBrowserServices().
// Without it no browser view is offered and HTML always goes to the
// program's own viewer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/streams.h"
#include "viewer/parts/part_viewer.h"

class TRemoteImageSource;

// The web-browser control as the viewers drive it.
class TWebBrowserControl : public TViewControl {
public:
  // The control's serial number: 1 for the first control of the process,
  // then 2, 3 ... (never reused); the internal address of its page.
  virtual int WwbId() const = 0;
  // Copies the HTML of Stream (from its position) and shows it under
  // "lsp://<WwbId>"; LoadState is true until the page has loaded.
  virtual void LoadFromStream(TStream &Stream) = 0;
  // Loads URL (the RSS entire-text view).
  virtual void Navigate(const std::u16string &URL) = 0;
  // The selected text and HTML of the document as UTF-8; empty without one.
  virtual std::string GetSelectedTxt() = 0;
  virtual std::string GetSelectedHtml() = 0;
  std::int64_t SelectionLength() { return static_cast<std::int64_t>(GetSelectedTxt().size()); }
  // One page down when the document reaches further; false at its end.
  virtual bool ScrollContent() = 0;
  // The hint over the control (empty: none) and its context menu.
  virtual void SetHint(const std::u16string &Hint) = 0;
  virtual std::u16string Hint() const = 0;
  virtual void SetPopup(TViewPopup *Popup) = 0;
  // Hands a key to the window the control sits in, after the current event,
  // so that the window's own command of that key runs (not the browser's).
  virtual void PostKeyToWindow(int Key, std::uint16_t Shift) = 0;
  // The copy of the HTML last given to LoadFromStream.
  virtual const std::string &LastLoad() const = 0;

  // The character set the user chose, and the part's default one.
  std::string UserCharSetStr, DefCharSetStr;
  // True while a load started by LoadFromStream is in progress.
  bool LoadState = false;
  // Only the control's own page may be shown; off in the RSS entire-text
  // view, which may load web pages (http and https) and follow their links.
  bool OnlyLocalBrowsingIsAllowed = true;
  // The link under the mouse (empty: none).
  std::function<void(const std::u16string &URL)> OnHotSpotCovered;
  // A link was chosen; Handled true keeps the browser from following it.
  std::function<void(const std::u16string &URL, bool &Handled)> OnHotSpotClick;
  // Ctrl+N was pressed in the document.
  std::function<void()> OnCtrlN;
  // The document finished loading.
  std::function<void()> OnDocumentComplete;
};

// What the browser-hosted view needs of the window side; both slots are
// unset when the program has no browser engine.
struct TWebBrowserServices {
  // A new control inside Parent (the frame's view panel), hidden and
  // filling it; nullptr when Parent cannot hold one.
  std::function<std::unique_ptr<TWebBrowserControl>(TViewParent *Parent)> MakeBrowser;
  // Set while the engine is there but not loaded yet: loads it, which fills
  // MakeBrowser, and empties itself (also when the engine cannot be loaded).
  std::function<void()> Load;
};
TWebBrowserServices &WebBrowserServices();
// True when the program offers the browser-hosted view (without loading the engine).
bool WebBrowserAvailable();
// Loads the engine when it is not loaded yet; true when controls can be made.
bool LoadWebBrowser();

// The page the control serves under its internal address: Last (the copy of
// the loaded HTML), headed by a META line naming UserCharSet while a load is
// in progress, else naming DefCharSet when the first "<META" tag of Last's
// first 3000 bytes declares no charset.
std::string InternalPageAnswer(const std::string &Last, bool LoadState, const std::string &UserCharSet,
                               const std::string &DefCharSet);

// The serial number an internal "lsp" address names: Rest is the address
// after "lsp:" with up to two leading "/" removed; "/" counts as "\", one
// trailing separator is dropped, and anything but a decimal number gives 0.
int InternalPageSerial(const std::u16string &Rest);

class TMsgWinHTMLViewer : public TMsgPartViewer {
public:
  explicit TMsgWinHTMLViewer(TPartViewerFrame *AFrame);
  ~TMsgWinHTMLViewer() override;
  const char *ClassName() const override { return "TMsgWinHTMLViewer"; }

  // Makes the browser control once inside ParentCtl with the viewer's event
  // handlers; every time it gets the frame's view menu.
  void Activate(TViewParent *ParentCtl) override;
  void DestroyCtl() override;
  TViewControl *MainControl() override { return eMsg.get(); }
  bool BeforeLoadContent() override { return true; }
  bool LoadContent(TAttach &A, std::int64_t &DecodedSize) override;
  void ClearContent() override {}
  std::u16string LastURLW() override { return fLastURLW; }
  bool HasSelection() override { return eMsg && eMsg->SelectionLength() > 0; }
  std::string _SelectedText() override { return eMsg ? eMsg->GetSelectedTxt() : std::string(); }
  std::u16string _SelectedTextW() override;
  std::string SelectedHtmlPart() override { return eMsg ? eMsg->GetSelectedHtml() : std::string(); }
  TMsgTextSelection::TSelRange SelectedTextPos() override;
  std::string Text() override { return {}; }
  std::u16string TextW(bool) override { return {}; }
  virtual bool IsActuallyPlain() { return false; }
  void CopyToClipboard() override {}
  void SelectAll() override {}
  void ClearSearch() override {}
  void ViewProfileChanged(int) override {}
  void SetTopViewPos(int) override {}
  void Zoom(bool) override {}
  int PreferencePage() override { return 7; }
  TVFViewSearchCapabilities SearchCapabilities() override;
  bool Search(const std::u16string &, TVFViewSearchCapabilities) override { return false; }
  bool SearchNext(TVFViewSearchCapability) override { return false; }
  // A page down when possible, whatever the code.
  bool ScrollContent(TVFScrollCode ScrollCode) override;
  TMsgPartViewType ViewType() override { return vtHTML; }
  int GetTopViewPos() override { return 0; }

  // The control's events.
  void HotSpotClick(const std::u16string &URL, bool &Handled);
  void HotSpotCovered(const std::u16string &URL);
  void CtrlN();

  TWebBrowserControl *Control() { return eMsg.get(); }

  // Kept like the HTML viewer's: forgotten when another part loads.
  TAttach *OverrideFor = nullptr;
  // The download manager whose blocked list each load clears.
  TRemoteImageSource *RemoteImages;

protected:
  // The control's settings that the entire-text view changes.
  virtual void Configure(TWebBrowserControl &) {}

  std::unique_ptr<TWebBrowserControl> eMsg;
  std::u16string fLastURLW;
};

class TMsgRssEntireTextViewer : public TMsgWinHTMLViewer {
public:
  using TMsgWinHTMLViewer::TMsgWinHTMLViewer;
  const char *ClassName() const override { return "TMsgRssEntireTextViewer"; }
  // Loads the part's entire-text address into the control.
  bool LoadContent(TAttach &A, std::int64_t &DecodedSize) override;

  // Told once the page has finished loading (the frame stops its tab's
  // loading images).
  std::function<void()> OnLoadFinished;

protected:
  void Configure(TWebBrowserControl &C) override;
};
