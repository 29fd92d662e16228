#pragma once
// TMsgHTMLViewer, the part viewer most messages are read through: it shows
// an HTML part in the HTML view control with the part's character set and
// the viewer profile's fonts and colours, answers the control's picture
// requests (data URLs, the built-in placeholder, smiley pictures, parts of
// the message, remote pictures by the download rules), turns link clicks
// into the frame's "open URL", and passes selection, search, zoom and
// scrolling to the control. The HTML-route text viewers derive from it.

#include <cstdint>
#include <memory>
#include <string>

#include "render/remote/dl_manager.h"
#include "render/view/viewer_pictures.h"
#include "viewer/parts/part_viewer.h"
#include "viewer/parts/view_controls.h"

class TAbstractXLAT;
struct TMsgViewerSettings;

using render::BuiltInNoImageBitmap;
using render::DecodeImageDataUrl;
using render::IsDataUrl;
using render::kMaxDataUrlBytes;

// Where remote pictures come from: the program's download manager, which
// applies the download rules. Tests give a recording one.
class TRemoteImageSource {
public:
  virtual ~TRemoteImageSource() = default;
  // As TDLManager::DownLoadUrl: true with Out set when the picture is there now.
  virtual bool DownLoadUrl(const std::u16string &Url, const std::u16string &Context, const std::u16string &Base,
                           TStorageType Type, HWND Wnd, std::uint32_t Msg, std::uintptr_t Id,
                           TBackinfotype BackInfo, std::unique_ptr<TMemoryStream> &Out, bool Force) = 0;
  virtual void ClearBlocked() = 0;
};
// The program's manager, made on first use.
TRemoteImageSource &ProgramRemoteImages();

// Whether X is missing or the neutral table (no character set of its own).
bool IsNeutralXlat(TAbstractXLAT *X);
// The viewer profile bound to X's character set; 0 for none.
std::uint32_t BoundViewerProfile(TAbstractXLAT *X);

class TMsgHTMLViewer : public TMsgPartViewer {
public:
  explicit TMsgHTMLViewer(TPartViewerFrame *AFrame);
  ~TMsgHTMLViewer() override;
  const char *ClassName() const override { return "TMsgHTMLViewer"; }

  void DestroyCtl() override;
  // Makes the HTML control once in ParentCtl (a TViewControlHost), then
  // enables the frame's zoom commands and gives the control the view menu.
  void Activate(TViewParent *ParentCtl) override;
  TViewControl *MainControl() override { return eMsg.get(); }
  bool BeforeLoadContent() override { return true; }
  bool LoadContent(TAttach &A, std::int64_t &DecodedSize) override;
  void ClearContent() override;
  std::u16string LastURLW() override { return fLastURLW; }
  bool HasSelection() override;
  std::string Text() override;
  std::u16string TextW(bool ForQuote) override;
  std::string _SelectedText() override;
  std::u16string _SelectedTextW() override;
  // The selection's first and last character positions, (-1, -1) without one.
  TMsgTextSelection::TSelRange SelectedTextPos() override;
  std::string SelectedHtmlPart() override;
  // True for the viewers that show plain text converted to HTML.
  virtual bool IsActuallyPlain() { return false; }
  void CopyToClipboard() override;
  void SelectAll() override;
  // Zoom one step: percent × 110 / 100 larger, × 100 / 110 smaller.
  void Zoom(bool Hi) override;
  int PreferencePage() override { return 7; }
  TVFViewSearchCapabilities SearchCapabilities() override;
  bool Search(const std::u16string &AText, TVFViewSearchCapabilities Options) override;
  bool SearchNext(TVFViewSearchCapability Direction) override;
  void ClearSearch() override;
  // Posts the scroll request the code asks for; true when there was content
  // to scroll to.
  bool ScrollContent(TVFScrollCode ScrollCode) override;
  TMsgPartViewType ViewType() override { return vtHTML; }
  // A profile chosen by the user (Id >= 0) stays with the shown part; the
  // frame loads the part again.
  void ViewProfileChanged(int Id) override;
  int GetTopViewPos() override;
  void SetTopViewPos(int avpos) override;

  // The control's events.
  void HtmlImageRequest(TObject *Sender, const std::u16string &ASRC, TStream *&Stream, std::u16string &Name,
                        void *&ImgTask, int aimgid, int amsgid);
  void HtmlHotSpotChangeEx(TObject *Sender, const std::u16string &SRC, bool IsImage, const std::u16string &AltText);
  void HtmlHotSpotClick(TObject *Sender, const std::u16string &SRC, bool &Handled);
  void HTMLKeyDown(int &Key, std::uint16_t Shift);

  THtmlViewControl *Control() { return eMsg.get(); }
  TMsgViewerCss *Viewer() { return eMsg ? &eMsg->Viewer() : nullptr; }

  // The viewer profile in use (0 or below: the default viewer settings).
  int MyProfile = 0;
  // The part the user chose a profile for: its character set's profile is
  // not applied while it is shown again.
  TAttach *OverrideFor = nullptr;
  // Where remote pictures are asked for.
  TRemoteImageSource *RemoteImages;
  // A line of the scroll requests, in pixels.
  static constexpr int kScrollLine = 16;

protected:
  // Chooses the profile for X's character set and gives its fonts and
  // colours to the control.
  void ApplyProfile(TAbstractXLAT *X);
  // The view settings of MyProfile, else the default ones.
  TMsgViewerSettings ProfileSettings();
  // Starts a load: no control answers false; CurAttach is cleared and the
  // user's profile forgotten for any other part.
  bool BeginLoad(TAttach &A);
  // Starts the load of a text part: BeginLoad and the profile of A's
  // table; A's text as UTF-8 at position 0 (inline blocks checked on the
  // way), nullptr when the load cannot go on or the part has no data.
  std::unique_ptr<TMemoryStream> BeginTextLoad(TAttach &A);

  std::unique_ptr<THtmlViewControl> eMsg;
  std::u16string fLastURLW;
  std::u16string fLastSearchText;
  bool fLastSearchCase = false;
  bool fLastSearchAll = false;

private:
  // The target the scroll requests are posted to.
  HWND fScrollTarget = 0;
};
