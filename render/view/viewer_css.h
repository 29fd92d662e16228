#pragma once
// The message viewer control: the HTML viewer that the rest of the program
// embeds. It loads a stream in timed chunks from its own timer, so that a
// large message shows while it is parsed, builds a user style sheet from its
// font and colours, reports links under the mouse and shows a fixed error
// page when the engine fails on a document.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/streams.h"
#include "render/layout/css_driver.h"
#include "render/view/css_viewer.h"

class TBitmap32;
class TImageDecoder;

namespace render {

constexpr std::uint32_t kMsgLoadStep = WM_USER + 9;  // 1033: one step of a load
constexpr int kTimerLoad = 10;
// A load reads this many bytes a chunk; a load of the whole document at once
// (InstantLoad, printing) stops after the budget.
constexpr int kLoadChunk = 8192;
constexpr std::uint64_t kLoadBudgetMs = 3000;
// A quick start loads this long before its call returns.
constexpr std::uint64_t kFirstSliceMs = 50;
// One timer tick parses chunks for about this long.
constexpr std::uint64_t kLoadSliceMs = 15;
constexpr unsigned kLoadTickMs = 20;
// The line shown when the budget ended a load before the end of its document.
extern const char *const kLoadCutLine;

// May rewrite a stream before it loads (the old one freed, the new one readable).
class TPreprocessor {
public:
  virtual ~TPreprocessor() = default;
  virtual void ApplyTo(std::unique_ptr<TStream> &Stream, TObject *Context) = 0;
};

using THotSpotEvent = std::function<void(TObject *Sender, const std::u16string &Target)>;
using THotSpotEventEx =
    std::function<void(TObject *Sender, const std::u16string &Target, bool IsImage, const std::u16string &Alt)>;

// The control's font for the user style sheet.
struct TViewerFont {
  std::u16string Name = u"Times New Roman";
  int Height = 16;  // pixels
  std::int32_t Color = 0;
};

// The viewer is its document's picture source: the layout learns each
// picture's size from it, and PaintWithPictures paints the decoded pictures
// of images and image buttons over the laid-out lines. A data URL of an
// image is decoded from its text; any other source is asked of the host's
// image request (FOnImageRequest: a message's parts, a window's own scheme
// such as "certviewer:"), and the built-in picture stands for a missing
// image the host does not give. The viewer itself fetches nothing and opens
// no file a document names.
class TViewerCss : public TCssViewer, public TImageSizeSource {
public:
  explicit TViewerCss(TScreenWindow *Window);
  ~TViewerCss() override;

  void fullclear(bool Load) override;
  // The picture's natural size, asked for once per document.
  bool PictureSize(const std::u16string &Src, int &Width, int &Height) override;
  // The decoded picture of a source, nullptr when it is not available.
  const TBitmap32 *Picture(const std::u16string &Src) const;
  // Paints the visible lines with their pictures; a picture that is not
  // available shows its placeholder: a frame, the icon and the ALT text.
  void PaintWithPictures(TCanvas &C);
  // Paints the pictures of the lines from Top for Height (document
  // coordinates) at DX, DY of the canvas, within Clip, the lines Skip names
  // left out: the screen's visible part, or a printed page.
  void PaintPictures(TCanvas &C, int Top, int Height, int DX, int DY, const TRect &Clip,
                     const std::function<bool(const TFormatLine *)> &Skip);

  // Starts loading Stream (taken); with InstantLoad the whole document loads
  // before the call returns; with QuickStart the load runs for its first slice
  // before the call returns (a short document is then complete) and the rest
  // follows in timed slices. A timed load never drops the end of its document.
  void LoadFromStreamEx(std::unique_ptr<TStream> Stream, TPreprocessor *Preprocessor, TObject *Context);
  void LoadFromStream(std::unique_ptr<TStream> Stream) { LoadFromStreamEx(std::move(Stream), nullptr, nullptr); }
  void LoadFromBuffer(const char *Buffer, std::size_t Size);
  bool LoadFromFile(const std::string &FileName) override;
  // Stops any load and empties the view.
  void clear();
  void SelectAll() { Perform(EM_SETSEL, 0, static_cast<LPARAM>(-1)); }
  bool Loading() const { return StateLoad; }
  // Loads what is left of a load under way at once, for callers that need the
  // whole document (its text for a reply, select all, search).
  void CompleteLoad();
  // The style sheet the current settings add to every document.
  std::string UserStyleSheet() const;
  // Ctrl+C and Shift+Insert copy (with SelfCopyToKbd); true when the key was consumed.
  bool DefaultKeyDown(int Key, bool Shift, bool Ctrl, bool Alt);
  // The mouse over a window point without a button: reports links under it.
  void MouseOver(int X, int Y);

  LRESULT WndProc(std::uint32_t Msg, WPARAM WParam, LPARAM LParam) override;

  bool InstantLoad = false;
  bool QuickStart = false;
  bool SelfCopyToKbd = false;
  bool FViewImages = true;
  int ImageCacheCount = 0;
  std::int32_t LColor = 0xFF0000, VColor = 0x800080, OColor = 0xFF0000;
  std::int32_t ControlColor = 0xFFFFFF;
  TViewerFont Font;
  std::u16string PreFont = u"Courier New";
  std::string FileName;
  THotSpotEvent OnHotSpotCovered;
  THotSpotEventEx OnHotSpotCoveredEx;
  // Tests run this inside each step of a load, where the engine's failures are caught.
  std::function<void()> StepHook;
  // The bytes of the document that were read so far.
  std::int64_t LoadedBytes() const { return fRead; }

protected:
  // Tiles the box's background picture, when it is available, from the area's top left.
  void PaintBackgroundPicture(TCanvas &C, const TFormatBox &Box, const TRect &Area, const TRect &Clip) override;

private:
  // The placeholder of a missing picture in Box, drawn within Clip (canvas coordinates).
  void PaintPlaceholder(TCanvas &C, const TFormatIMG &I, const TRect &Box, const TRect &Clip);
  void StopLoad();
  // One timer tick: chunks until the slice is used or the load ends.
  void LoadTick();
  // Chunks for Ms of the clock, or until the load ends.
  void LoadSlice(std::uint64_t Ms);
  // Parses one chunk; false when the load has ended.
  bool LoadChunk();
  void ShowErrorPage(const std::string &Error);

  // The picture of a source decoded from Stream (taken), nullptr when it is none.
  std::unique_ptr<TBitmap32> DecodePicture(TStream *Stream);

  std::map<std::u16string, std::unique_ptr<TBitmap32>> fPictures;  // nullptr: asked, none
  std::unique_ptr<TImageDecoder> fDecoder;
  std::recursive_mutex LoadCS;
  bool StateLoad = false;
  std::unique_ptr<TStream> Lstream;
  std::int64_t fRead = 0;
  // The stream's last chunk was read.
  bool fReadAll = false;
  std::uint64_t fStartLoadTime = 0;
  std::string fStep;
  const TFormatInline *oldHrefFo = nullptr;
  std::uint64_t lastspottime = 0;
};

}  // namespace render
