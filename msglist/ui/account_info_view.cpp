/*
 * Shows an account's HTML page in a viewer widget, hands the page its pictures and answers its
 * links. LoadInfoViewContent remembers the user, the folder and the tab flag, and a link click
 * builds the page again from them. They are plain pointers, so both objects have to stay valid for
 * as long as links can be clicked. Pictures take another path: the viewer asks by name, and the
 * glyph of that name is wrapped as a BMP file in a memory stream.
 */
#include "msglist/ui/account_info_view.h"

#include "foundation/image_lists.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "msglist/pane/account_info_page.h"
#include "uidef/glyphs/glyph_manager.h"
#include "uidef/glyphs/glyph_parser.h"

namespace {

// Appends the lowest Bytes bytes of V, low byte first as BMP wants it: V = 0x0102 with two bytes
// adds 02, then 01.
void PutLE(std::string &S, std::uint32_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) S += static_cast<char>((V >> (8 * i)) & 0xFF);
}

// A bottom-up 32-bit BMP of the bitmap (blue, green, red, alpha bytes).
std::string Bmp32(const TBitmap32 &B) {
  const std::uint32_t W = static_cast<std::uint32_t>(B.Width()), H = static_cast<std::uint32_t>(B.Height());
  const std::uint32_t Pixels = W * H * 4;
  std::string S;
  S += "BM";
  PutLE(S, 14 + 40 + Pixels, 4);
  PutLE(S, 0, 4);
  PutLE(S, 14 + 40, 4);
  PutLE(S, 40, 4);
  PutLE(S, W, 4);
  PutLE(S, H, 4);
  PutLE(S, 1, 2);
  PutLE(S, 32, 2);
  for (int i = 0; i < 6; ++i) PutLE(S, 0, 4);  // BI_RGB, size, resolutions, colours
  for (int y = B.Height() - 1; y >= 0; --y) {
    const std::uint32_t *Row = B.ScanLine(y);
    // The pixel 0xFF102030 becomes the bytes 30 20 10 FF. Four bytes a pixel keep the rows
    // aligned, so no padding is written.
    for (int x = 0; x < B.Width(); ++x) PutLE(S, Row[x], 4);
  }
  return S;
}

}  // namespace

TStream *InfoPageGlyphStream(const std::u16string &Name) {
  if (Name.empty()) return nullptr;
  TImageCache &Set = GlyphResources().Manager().GetNamedGlyphSet("WorkIcons");
  const int Index = Set.GetImageIndex(GlyphIdOf(Name));
  TBitmap32 Image;
  if (Index < 0 || !Set.Images().GetLegacyBitmap(Index, Image) || Image.Width() <= 0 || Image.Height() <= 0)
    return nullptr;
  return new TMemoryStream(Bmp32(Image));
}

TAccountInfoView::TAccountInfoView(QWidget *Parent) : render::TCssViewerView(Parent) {
  setObjectName(QStringLiteral("fHTML"));
  setFocusPolicy(Qt::ClickFocus);
  // The page's images come from the glyph set "WorkIcons"; the viewer frees the stream.
  Viewer().ReleseImgSelf = true;
  Viewer().FOnImageRequest = [](TObject *, const std::u16string &Src, TStream *&Stream, std::u16string &, void *&,
                                int, int) {
    // A glyph that can't be made leaves the picture out; the exception is logged and does not
    // reach the viewer.
    try {
      Stream = InfoPageGlyphStream(Src);
    } catch (const std::exception &e) {
      Stream = nullptr;
      WriteExLog(u"AccountInfo", u"ImageRequest", &e);
    }
  };
  Viewer().OnHotSpotClick = [this](TObject *, const std::u16string &Target, bool &Handled) {
    Handled = true;
    try {
      InfoViewHotSpotClick(Target);
    } catch (const std::exception &e) {
      WriteExLog(u"AccountInfo", u"InfoViewHotSpotClick", &e);
    }
  };
}

void TAccountInfoView::LoadInfoViewContent(TUser *U, TMailFolder *F, bool InfoTabOn) {
  fUser = U;
  fFolder = F;
  fInfoTabOn = InfoTabOn;
  fPage = AccountInfoPageText(U, F, InfoTabOn);
  Viewer().SetUserCharsetStr("utf-8");
  LoadHtml(fPage);
}

void TAccountInfoView::InfoViewHotSpotClick(const std::u16string &Url) {
  const TInfoLinkResult R = AccountInfoLinkClick(fUser, nullptr, Url);
  if (!R.Rebuild) return;
  LoadInfoViewContent(fUser, fFolder, fInfoTabOn);
  // The scroll has to follow the load, because the anchor is looked up in the page that was just
  // rebuilt.
  if (!R.ScrollTo.empty()) Viewer().GotoAnchor(R.ScrollTo);
  viewport()->update();
}
