#pragma once
// The font and image managers of a display surface: one font record per
// distinct font request, with its metrics measured once, and one image
// support per image reference (compared case-insensitively), loaded through
// the owner's image-request event and decoded by the image decoder.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/canvas.h"
#include "foundation/streams.h"
#include "render/images/image_decoder.h"

namespace render {

class TDtdScreen;
class TDtdVObj;

// A font request of the computed styles.
struct TDtdFontCreate {
  std::u16string FontName;
  bool Italic = false;
  int Height = 0;      // character height in pixels
  int weight = 400;    // 400 is normal
  int Width = 0;       // average character width, 0 for the default
  int LetSpacing = 0;  // extra pixels after each character
  std::uint8_t CharSet = 1;
  bool Underline = false, Overline = false, lineThrough = false, blink = false, ErrorLine = false;
  std::int32_t cunderline = 0, coverline = 0, clineThrough = 0, cblink = 0, cErrorLine = 0;
};

// A cached font: the request, the canvas font made of it and its metrics.
class TDtdFontWin : public TDtdFontCreate {
public:
  TPixelFont FontHDC;
  int HeightR = 0;   // cell height
  int Xsize = 0;     // HeightR / 1.6, halves to even
  int BaseLine = 0;  // the ascent
  int SpaceLen = 0;  // width of one space
  bool Calc = false;
};

// The machine's font families and the face its font system chooses for each
// generic family ("serif", "sans-serif", "monospace", ...). The windowing side
// sets them once at start; until then none is known, and a family a style
// names falls back to the default face.
struct TSystemFontFamilies {
  std::vector<std::u16string> Names;
  std::vector<std::pair<std::string, std::string>> Generic;
  // The installed family the font system matches for a name not installed
  // (see TInstalledFonts::Substitute); empty: none is asked.
  std::function<std::string(const std::string &)> Substitute;
};
void SetEngineFontFamilies(TSystemFontFamilies Families);
// The families set last (never null).
std::shared_ptr<const TSystemFontFamilies> EngineFontFamilies();

// The longest face name a font is made with; longer names are cut.
constexpr std::size_t kMaxFaceNameLength = 31;

class TDtdFontManager : public TObject {
public:
  // The cached record equal to the request (face names compared ignoring the
  // case of a..z), else a new one. The caller keeps NewFont.
  TDtdFontWin *CreateFontInderect(const TDtdFontCreate *NewFont);
  // Fills the metrics of the font once.
  static void CalcAllSize(const TDtdFontWin *DelFont, TTextMeasurer &Measurer);
  int Count() const { return static_cast<int>(fonts.size()); }

private:
  TDtdFontWin *FindFont(const TDtdFontCreate &Request) const;
  std::vector<std::unique_ptr<TDtdFontWin>> fonts;
};

// The image-request event: the owner answers the reference SRC with a stream
// of its data (the stream becomes the decoder's) or none.
using TGetImageEvent = std::function<void(TObject *Sender, const std::u16string &SRC, TStream *&Stream,
                                          std::u16string &name, void *&ImgTask, int aimgid, int amsgid)>;

// Layout sizes of pictures are capped so that no side of a drawing passes this.
constexpr int kMaxImageSide = 32767;

class TDtdImageManager;

// One image reference of the document, shared by all its users.
class TDtdImageSupport : public TObject {
public:
  TDtdImageSupport(const std::u16string &s, TDtdImageManager *IM);
  ~TDtdImageSupport() override;

  // Removes a user; true when it was there.
  bool DeleteImage(TDtdVObj *DelImage);
  int width();
  int height();
  // Loads once: asks the owner through the image-request event.
  void EnsureLoaded();
  // Keeps the decoded image and repaints every user (not when printing).
  void AttachImage(TImageAbstract *image);

  // The part sx1..sx2, sy1..sy2 (inclusive) of the picture at natural size,
  // or of the picture scaled to awidth x aheight, drawn at (mx, my). Printing
  // stretches the part over exactly its w x h pixels.
  void ShowBoxNormal(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, bool prn, int awidth,
                     int aheight, const TRect &TotalArea);
  // The picture tiled over the destination (inclusive), the first tile from (mx, my) of it.
  void ShowboxRepeat(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, bool prn,
                     const TRect &TotalArea);
  // The whole picture stretched over the destination (inclusive).
  void ShowBoxStrach(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, bool prn, const TRect &TotalArea);

  bool load = false;
  TImageSize size;
  TImageAbstract *GfxImage = nullptr;
  // The image the decoder made for this support, shown or not yet.
  TImageAbstract *Decoded = nullptr;
  bool Decoding = false;  // within the decoder's load (a printing decoder shows the image at once)
  TDtdImageManager *Imanager;
  std::u16string fname;
  // The data handed back by the decoder while the surface keeps streams itself.
  std::unique_ptr<TStream> fstream;
  std::u16string Source;
  std::vector<TDtdVObj *> UserObj;

private:
  // The current frame of the decoded picture as a bitmap of its natural size.
  const TBitmap32 *Picture();
  TBitmap32 fPicture;
};

class TDtdImageManager : public TObject {
public:
  explicit TDtdImageManager(TDtdScreen *scr);
  ~TDtdImageManager() override;

  void SetHandle(HWND Handle) { ImageDecoder->SetHandle(Handle); }
  // The support of the reference (case-insensitive), made when new; vobj becomes a user.
  TDtdImageSupport *CreateImage(const std::u16string &NewImage, TDtdVObj *vobj);
  // Releases a user; the support goes with its last user.
  bool DeleteImage(TDtdVObj *DelImage, TDtdImageSupport *SupImage);
  // Frees every support and the decoder's images.
  void Clear();
  // A stream the decoder hands back (message 1035): freed while images free
  // their streams, else kept by its support until the support goes.
  void FreeReturnedStream(TStream *stream, TDtdImageSupport *support);
  void ImageShown(TImageAbstract *image, TDtdImageSupport *support);
  int Count() const { return static_cast<int>(Images.size()); }

  std::unique_ptr<TImageDecoder> ImageDecoder;
  TDtdScreen *screen;
  std::vector<TDtdImageSupport *> Images;
  bool destroing = false;
  std::u16string fFileDir;

private:
  TDtdImageSupport *FindImage(const std::u16string &NewImage) const;
  void FreeSupports();
};

}  // namespace render
