#pragma once
// The part viewers' tests: a view panel that makes windowless controls (the
// HTML engine over a fake window, the editor without one), a frame that
// records what the viewers ask of it, and messages parsed by the project's
// loader from the fixtures.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "model/content_loader.h"
#include "render/paint/paint_test_support.h"
#include "viewer/parts/view_controls.h"

class TTestHtmlControl : public THtmlViewControl {
public:
  TTestHtmlControl() {
    W.Width = 400;
    W.Height = 120;
  }
  bool Visible() const override { return fVisible; }
  void SetVisible(bool V) override { fVisible = V; }
  TMsgViewerCss &Viewer() override { return V; }
  void SetHint(const std::u16string &H) override { fHint = H; }
  std::u16string Hint() const override { return fHint; }
  void SetPopup(TViewPopup *P) override { Popup = P; }

  render::TFakeScreenWindow W;
  TMsgViewerCss V{&W};
  TViewPopup *Popup = nullptr;

private:
  bool fVisible = false;
  std::u16string fHint;
};

class TTestTextControl : public TTextViewControl {
public:
  bool Visible() const override { return fVisible; }
  void SetVisible(bool V) override { fVisible = V; }
  TDizezAdW &Editor() override { return E; }
  void SetPopup(TViewPopup *P) override { Popup = P; }

  TDizezAdW E;
  TViewPopup *Popup = nullptr;

private:
  bool fVisible = false;
};

class TTestViewHost : public TViewControlHost {
public:
  std::unique_ptr<THtmlViewControl> MakeHtmlControl() override {
    auto C = std::make_unique<TTestHtmlControl>();
    LastHtml = C.get();
    return C;
  }
  std::unique_ptr<TTextViewControl> MakeTextControl() override {
    auto C = std::make_unique<TTestTextControl>();
    LastText = C.get();
    return C;
  }
  TTestHtmlControl *LastHtml = nullptr;
  TTestTextControl *LastText = nullptr;
};

// A frame that keeps what the viewers tell it.
class TRecordingFrame : public TPartViewerFrame {
public:
  TViewParent *ViewPanel() override { return Panel; }
  TMsgContent *Content() override { return Msg; }
  render::TPreprocessor *SmileyPreprocessor() override { return Preprocessor; }
  TViewPopup *ViewPopup() override { return &Popup; }
  int CurrentProfile() override { return Profile; }
  void DeafSetProfile(int Id) override { DeafProfiles.push_back(Id); }
  void ReloadContent() override { ++Reloads; }
  void SetMessageCharset(TAbstractXLAT *X) override { ShownCharset = X; }
  void OpenURL(const std::u16string &URL) override { Opened.push_back(URL); }
  void VFCmdOpenLink(const std::u16string &URL) override { LinkCommands.push_back(URL); }
  void ClearForcedURL() override { ++ForcedCleared; }
  void NotifySelectionChange() override { ++SelectionChanges; }
  void CheckImgDownLoadButton(bool) override { ++ButtonChecks; }
  void EnableZoomCommands() override { ZoomEnabled = true; }
  void ShowFindBar(const std::u16string &Text) override { FindBar.push_back(Text); }
  HWND OwnerForm() override { return Form; }

  TTestViewHost Host;
  // The panel the viewers make their controls in: the windowless one unless a test gives its own.
  TViewParent *Panel = &Host;
  TViewPopup Popup;
  TMsgContent *Msg = nullptr;
  render::TPreprocessor *Preprocessor = nullptr;
  int Profile = 0;
  std::vector<int> DeafProfiles;
  int Reloads = 0;
  TAbstractXLAT *ShownCharset = nullptr;
  std::vector<std::u16string> Opened, LinkCommands, FindBar;
  int ForcedCleared = 0, SelectionChanges = 0, ButtonChecks = 0;
  bool ZoomEnabled = false;
  HWND Form = 0;
};

inline std::string ViewerFixture(const std::string &Name) {
  std::ifstream in(std::string(PELLAM_SOURCE_DIR) + "/testdata/viewer/" + Name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A message parsed by the project's loader; the stream it was read from
// lives as long as the holder.
struct TParsedMessage {
  explicit TParsedMessage(const std::string &Src, TMailFolder *Folder = nullptr) {
    fStream = std::make_unique<TMemoryStream>(Src);
    TMsgContentLoader L;
    L.Folder = Folder;
    Msg = L.LoadFromStream(fStream.get());
  }
  // The first part of the major and minor type (upper case), nullptr when none.
  TAttach *Part(const std::string &Type) {
    for (int i = 0; Msg && i < Msg->PartCount(); ++i) {
      TAttach *A = Msg->GetPart(i);
      std::string T = A->GetAStr(8) + "/" + A->GetAStr(9);
      if (T == Type) return A;
    }
    return nullptr;
  }
  std::unique_ptr<TMemoryStream> fStream;
  std::unique_ptr<TMsgContent> Msg;
};
