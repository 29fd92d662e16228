#pragma once
// The display controls of the HTML and plain-text viewers as the viewers
// see them: the HTML view control (a TViewerCss) and the read-only editor
// control (a TDizezAdW), each with the few things of its window that the
// viewers set (hint, context menu, keys). The frame's view panel makes
// them; the window side gives widgets, the tests windowless engines.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "texteditor/editor_control.h"
#include "viewer/parts/msg_viewer_css.h"
#include "viewer/parts/part_viewer.h"

// Virtual-key codes the viewers look at.
constexpr int VK_TAB = 0x09, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25,
              VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;
// Shift states of a key.
enum : std::uint16_t { kShiftKey = 1, kAltKey = 2, kCtrlKey = 4 };

constexpr std::uint32_t WM_NEXTDLGCTL = 0x0028;
constexpr std::uint32_t WM_VSCROLL = 0x0115;

class THtmlViewControl : public TViewControl {
public:
  virtual TMsgViewerCss &Viewer() = 0;
  // The hint over the control; an empty text shows none.
  virtual void SetHint(const std::u16string &Hint) = 0;
  virtual std::u16string Hint() const = 0;
  virtual void SetPopup(TViewPopup *Popup) = 0;
  // A key pressed in the control before the control acts on it; a handler
  // that sets Key to 0 consumed it.
  std::function<void(int &Key, std::uint16_t Shift)> OnKeyDown;
};

class TTextViewControl : public TViewControl {
public:
  virtual TDizezAdW &Editor() = 0;
  virtual void SetPopup(TViewPopup *Popup) = 0;
};

// A view panel that makes the viewers' controls inside itself (hidden,
// filling the panel). A panel that is not one gives the viewers no control.
class TViewControlHost : public TViewParent {
public:
  virtual std::unique_ptr<THtmlViewControl> MakeHtmlControl() = 0;
  virtual std::unique_ptr<TTextViewControl> MakeTextControl() = 0;
};
