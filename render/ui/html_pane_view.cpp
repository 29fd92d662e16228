/*
 * Feeds a page held as UTF-16 to the inherited viewer as UTF-8 bytes and answers the viewer's
 * image requests through OnImage, which is looked up at each request, so the owner sets it before
 * calling ShowHtml.
 */
#include "render/ui/html_pane_view.h"

#include "foundation/streams.h"
#include "platform/utf.h"

namespace render {

THtmlPaneView::THtmlPaneView(QWidget *Parent) : TCssViewerView(Parent) {
  TViewerCss &V = Viewer();
  V.InstantLoad = true;
  V.FOnImageRequest = [this](TObject *, const std::u16string &Src, TStream *&Stream, std::u16string &, void *&, int,
                             int) {
    if (!OnImage) return;
    const QByteArray Bytes = OnImage(Src);
    // The explicit size keeps zero bytes inside the picture data.
    if (!Bytes.isEmpty()) Stream = new TMemoryStream(std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size())));
  };
}

void THtmlPaneView::ShowHtml(const std::u16string &Html) {
  fHtml = Html;
  TViewerCss &V = Viewer();
  V.SetUserCharSetID(csidUTF8);
  const std::string Bytes = Utf16ToUtf8(Html);
  V.LoadFromBuffer(Bytes.data(), Bytes.size());
  V.SetTextUpPos(0);
  V.PlaceControls();
  viewport()->update();
}

std::u16string THtmlPaneView::ShownText() const { return const_cast<THtmlPaneView *>(this)->Viewer().GetAllTextW(); }

}  // namespace render
