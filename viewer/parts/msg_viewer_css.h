#pragma once
// The HTML view control of the part viewers: the engine's message viewer
// control with the pictures of its document. The layout learns each
// picture's size from the control's image request (the viewer answers it),
// and the decoded pictures are painted over the laid-out lines. A document
// rebuilt after a download asks again.

#include <map>
#include <memory>
#include <string>

#include "foundation/image_lists.h"
#include "render/images/image_decoder.h"
#include "render/view/viewer_css.h"

class TMsgViewerCss : public render::TViewerCss, public render::TImageSizeSource {
public:
  explicit TMsgViewerCss(render::TScreenWindow *Window);
  ~TMsgViewerCss() override;

  void fullclear(bool Load) override;
  // The picture's natural size, asked for once per document.
  bool PictureSize(const std::u16string &Src, int &Width, int &Height) override;
  // Paints the visible lines with their pictures.
  void PaintWithPictures(TCanvas &C);
  // The decoded picture of a source, nullptr when it is not available.
  const TBitmap32 *Picture(const std::u16string &Src) const;

private:
  std::map<std::u16string, std::unique_ptr<TBitmap32>> fPictures;  // nullptr: asked, none
  std::unique_ptr<TImageDecoder> fDecoder;
};
