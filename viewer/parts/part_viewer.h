#pragma once
// The part viewer base: one viewer wraps one display control, loads one part
// (TAttach) of the shown message into it and answers the view frame's
// commands (selection, copy, search, scrolling, zoom, printing, replies).
// TPlainTextSelection is the selection object viewers hand out. The
// concrete viewers override what their controls can do; everything has a
// harmless base answer, so a viewer only says what it knows.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/data_container.h"
#include "foundation/enum_set.h"
#include "foundation/streams.h"
#include "model/content_loader.h"
#include "platform/message_loop.h"

class TAttach;
class TAbstractXLAT;
namespace render {
class TPreprocessor;
}

enum TMsgPartViewType { vtText, vtHTML, vtRTF, vtImg, vtMSG };
enum TIsHdrValidResult { hvrYes, hvrNo, hvrUnknown };

// How the frame asks a viewer to scroll.
enum TVFScrollCode {
  vfscPgDown,
  vfscPgUp,
  vfscDown,
  vfscUp,
  vfscLeft,
  vfscRight,
  vfscSpace,
  vfscCtrlSpace,
  vfspcSpaceNUnread,
  vfspcSpaceMarkNU,
};

// What a viewer can search for; the same set gives the options of a search
// and, with one member, the direction of a repeated one.
enum TVFViewSearchCapability : unsigned {
  vfscSearch,
  vfscSelectAll,
  vfscWholeWords,
  vfscUseCase,
  vfscRegEx,
  vfscForward,
  vfscBackward,
  vfscFirst,
  vfscLast,
};
using TVFViewSearchCapabilities = TEnumSet<TVFViewSearchCapability, std::uint16_t>;

// The display control of a viewer as the viewer sees it; the window side
// gives the real control behind it.
class TViewControl {
public:
  virtual ~TViewControl() = default;
  virtual bool Visible() const = 0;
  virtual void SetVisible(bool V) = 0;
};
// The window that hosts a viewer's control (the frame's view panel) and a
// popup menu of the frame; the window side derives them from its widgets.
class TViewParent {
public:
  virtual ~TViewParent() = default;
};
class TViewPopup {
public:
  virtual ~TViewPopup() = default;
};

// What a viewer needs of the message view frame that owns it. The frame
// derives from it.
class TPartViewerFrame {
public:
  // The panel the viewers' controls live in.
  virtual TViewParent *ViewPanel() = 0;

  // What the text and HTML viewers ask of the frame; the base answers are
  // those of a frame without a message, window or commands.
  // The shown message; nullptr while there is none.
  virtual TMsgContent *Content() { return nullptr; }
  // The preprocessor every HTML document passes through (smileys); may be nullptr.
  virtual render::TPreprocessor *SmileyPreprocessor() { return nullptr; }
  // The frame's view context menu, given to every viewer control.
  virtual TViewPopup *ViewPopup() { return nullptr; }
  // The viewer profile in use, and storing one without acting on it.
  virtual int CurrentProfile() { return 0; }
  virtual void DeafSetProfile(int) {}
  // Loads the shown part again (after a profile or character set was chosen).
  virtual void ReloadContent() {}
  // Shows the character set of the shown part in the frame's selector.
  virtual void SetMessageCharset(TAbstractXLAT *) {}
  // The frame's command of opening a link, with its policy.
  virtual void OpenURL(const std::u16string &) {}
  // The link command of the plain-text view (the frame's command handler).
  virtual void VFCmdOpenLink(const std::u16string &URL) { OpenURL(URL); }
  // Clears the link that commands would take instead of the pointed one.
  virtual void ClearForcedURL() {}
  virtual void NotifySelectionChange() {}
  // Recomputes the remote-image download button.
  virtual void CheckImgDownLoadButton(bool) {}
  // Enables the zoom commands (larger and smaller text).
  virtual void EnableZoomCommands() {}
  // Shows the find bar, puts Text into the find box when the editor
  // preferences ask for it, and focuses the box.
  virtual void ShowFindBar(const std::u16string &) {}
  // The window the focus leaves to by WM_NEXTDLGCTL; 0 when the frame is not on a form.
  virtual HWND OwnerForm() { return 0; }

protected:
  ~TPartViewerFrame() = default;
};

// Values of a selection object.
namespace selection_id {
constexpr std::int32_t Text = 401;
constexpr std::int32_t Charset = 402;
constexpr std::int32_t CodePage = 404;
constexpr std::int32_t PosX = 405;
constexpr std::int32_t PosY = 406;
constexpr std::int32_t Html = 407;
}  // namespace selection_id

// A selected (or whole) text of a viewer with the character set it came in.
class TPlainTextSelection : public TMsgTextSelection {
public:
  // Looks ACharset up among the translation tables: found, its canonical name
  // and Windows code page are kept; not found, code page 0 and no name.
  TPlainTextSelection(const std::u16string &AText, const std::string &ACharset);
  const char *ClassName() const override { return "TPlainTextSelection"; }

  std::u16string GetTextW() override;
  // The text in the code page of the selection: 1200 and 0 give the ANSI code
  // page, 65001 UTF-8; a conversion that yields nothing gives "".
  std::string GetText() override;
  std::string GetCharset() override;
  TSelRange GetSelection() override;
  std::string GetSelectedHtmlA() override;
};

// Nullptr when WS is empty; else a selection of WS in the character set of
// Attach's translation table (none without Attach).
TMsgTextSelection *CreateTextSelection(const std::u16string &WS, TAttach *Attach);

class TMsgPartViewer : public TDataContainer {
public:
  explicit TMsgPartViewer(TPartViewerFrame *AFrame);
  // Concrete viewers free their controls in their own destructors (DestroyCtl
  // cannot reach a derived class from here).
  ~TMsgPartViewer() override = default;
  const char *ClassName() const override { return "TMsgPartViewer"; }

  // True when the main control exists and is visible; writing shows or hides.
  virtual bool GetVisible();
  virtual void SetVisible(bool Value);
  // Frees the viewer's controls.
  virtual void DestroyCtl() = 0;
  // Makes the control once inside ParentCtl, with the frame's view popup.
  virtual void Activate(TViewParent *ParentCtl) = 0;
  virtual void Deactivate() { DestroyCtl(); }
  // A's decoded data at position 0 (nullptr when it has none).
  virtual std::unique_ptr<TMemoryStream> GetContentStream(TAttach &A);
  // The shown control; nullptr before Activate.
  virtual TViewControl *MainControl() = 0;
  // Shows A; DecodedSize is the size of what was shown. Sets CurAttach on
  // success only.
  virtual bool LoadContent(TAttach &A, std::int64_t &DecodedSize) = 0;
  virtual void ClearContent() = 0;
  virtual void SelectAll() {}
  virtual void Hide();
  // Activates on demand inside the frame's view panel, then shows.
  virtual void Show();
  // The shown text in the part's character set, and as UTF-16 (with
  // ForQuote: text meant for quoting in a reply).
  virtual std::string Text() { return {}; }
  virtual std::u16string TextW(bool ForQuote);
  // The selection with its position and HTML; nullptr when nothing is selected.
  virtual TMsgTextSelection *GetSelection();
  // The whole shown text as a selection; nullptr for an empty viewer.
  virtual TMsgTextSelection *GetCurrentText();
  virtual std::string _SelectedText() { return {}; }
  virtual std::u16string _SelectedTextW() { return {}; }
  // Two numbers that place the selection; each viewer says what they are.
  virtual TMsgTextSelection::TSelRange SelectedTextPos() { return {}; }
  // The selection as UTF-8 HTML.
  virtual std::string SelectedHtmlPart() { return {}; }
  virtual std::u16string LastURLW() { return {}; }
  virtual void IsShown() {}
  virtual bool HasSelection() { return false; }
  virtual void CopyToClipboard() {}
  // True: the frame prints the message its usual way; false: the viewer printed.
  virtual bool PrintSelf() { return true; }
  virtual void ViewResized() {}
  virtual bool HasTabs() { return false; }
  virtual bool NextTab(bool Reverse);
  virtual bool ScrollContent(TVFScrollCode ScrollCode);
  // The preferences page of the viewer's settings; -1 for none.
  virtual int PreferencePage() { return -1; }
  virtual TVFViewSearchCapabilities SearchCapabilities() { return {}; }
  virtual bool SearchNext(TVFViewSearchCapability Direction);
  virtual bool Search(const std::u16string &AText, TVFViewSearchCapabilities Options);
  virtual void ClearSearch() {}
  virtual bool CanHandleReplyFwd() { return false; }
  virtual void HandleReplyFwd(int Cmd);
  // The frame calls LoadContent only when this is true.
  virtual bool BeforeLoadContent() { return true; }
  // A viewer profile was chosen; -1: the current profile's settings changed.
  virtual void ViewProfileChanged(int Id);
  virtual int GetTopViewPos() { return -1; }
  virtual void SetTopViewPos(int avpos);
  virtual void Zoom(bool Hi);
  virtual TMsgPartViewType ViewType() = 0;

  // Raised while the frame reloads a part after the user chose a character set.
  bool fsetusercarset = false;
  TPartViewerFrame *Frame = nullptr;
  // The context menu of the picture viewers.
  TViewPopup *Popup = nullptr;
  // The part shown: cleared when a load starts, set when it succeeds.
  TAttach *CurAttach = nullptr;
};
