/*
 * Finds a picture for a message's correspondent and answers the size questions of the panel that
 * shows it. FillImage asks two providers in the order the options give and keeps the first
 * picture. Both ways of decoding end in a TInternalImage, which keeps its decoder alive beside the
 * image. The options and the address-book lookup are function-local statics handed out by
 * reference, so an assignment through the accessor changes them for every caller.
 */
#include "viewer/frame/sender_picture.h"

#include "foundation/files_paths.h"
#include "foundation/text_utils.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "render/images/image_decoder.h"
#include "viewer/parts/smileys.h"

namespace {

// A decoded picture; it owns the decoder that owns the image.
class TInternalImage : public IRogueImage {
public:
  TInternalImage(std::unique_ptr<TImageDecoder> ADecoder, TImageAbstract *AImg, TImageSize ASize)
      : fSize(ASize), fImg(AImg), fDecoder(std::move(ADecoder)) {}
  int GetHeight() override { return fSize.Height; }
  int GetWidth() override { return fSize.Width; }
  int DrawAt(TBitmap32 &DC, int X, int Y) override {
    if (!fImg) return 1;
    fImg->PaintOnBitmap32(DC, X, Y);
    return 0;
  }

private:
  TImageSize fSize;
  TImageAbstract *fImg;
  std::unique_ptr<TImageDecoder> fDecoder;
};

}  // namespace

TRogueImageRef DecodeRogueImage(std::unique_ptr<TMemoryStream> Data) {
  if (!Data || Data->GetSize() == 0) return nullptr;
  auto D = std::make_unique<TImageDecoder>(0, true);
  D->NoAnimate = true;
  TImageSize Size{};
  TImageAbstract *Img = nullptr;
  Data->SetPosition(0);
  // release() empties Data, so the stream must not be touched after this call.
  if (!D->LoadFromStream(Data.release(), true, nullptr, &Size, &Img) || !Img) return nullptr;
  return std::make_shared<TInternalImage>(std::move(D), Img, Size);
}

TFindAddressPhotos &AddressBookPhotos() {
  // The default finds no photos, so the lookup can be called before one is assigned.
  static TFindAddressPhotos F = [](const std::u16string &) { return std::vector<std::unique_ptr<TMemoryStream>>(); };
  return F;
}

TSenderPictureOptions &SenderPictureOptions() {
  static TSenderPictureOptions O;
  return O;
}

std::u16string TABPhotoProvider::PhotoAddress(TMsgContent *C) {
  if (!C) return {};
  TMailFolder *Root = C->Folder ? C->Folder->RootParent() : nullptr;
  const std::int32_t T = Root ? Root->GetFolderType() : 0;
  // The type is the root folder's, so subfolders count like their root. For types 2 and 4 the
  // first non-blank of fields 75, 76 and 77 wins; if all are blank, field 74 is used as elsewhere.
  if (T == 2 || T == 4)
    for (int F : {75, 76, 77}) {
      const std::u16string A = TrimW(C->GetStdFieldW(F));
      if (!A.empty()) return A;
    }
  return TrimW(C->GetStdFieldW(74));
}

TRogueImageRef TABPhotoProvider::GetImage() {
  const std::u16string A = PhotoAddress(fContent);
  if (A.empty()) return nullptr;
  for (auto &Photo : AddressBookPhotos()(A))
    if (TRogueImageRef R = DecodeRogueImage(std::move(Photo))) return R;
  return nullptr;
}

TRogueImageRef TXRogueProvider::GetImage() {
  if (!fContent) return nullptr;
  std::u16string V;
  // The first non-blank header decides: if its smiley is unknown, the later headers are not tried.
  for (const char16_t *H : {u"X-Rogue", u"X-Pellam-photo", u"Resent-X-Rogue"}) {
    V = TrimW(fContent->GetFieldW(H, u""));
    if (!V.empty()) break;
  }
  if (V.empty()) return nullptr;
  const std::u16string Path = SmileyList().GetRogue(V);
  if (Path.empty()) return nullptr;
  auto D = std::make_unique<TImageDecoder>(0, true);
  D->NoAnimate = true;
  TImageSize Size{};
  TImageAbstract *Img = nullptr;
  if (!D->LoadFromFile(ExpandPathMacros(Path), nullptr, &Size, &Img) || !Img) return nullptr;
  return std::make_shared<TInternalImage>(std::move(D), Img, Size);
}

void TVFSenderPicture::FillImage(TMsgContent *C) {
  // The old picture goes first, so a message without one cannot show its predecessor's.
  fHasRogue = false;
  fLastImage.reset();
  if (!C) return;
  TABPhotoProvider AB(C);
  TXRogueProvider XR(C);
  TImageProvider *Order[2] = {&XR, &AB};
  // Swapping changes only the order; the other provider remains the fallback.
  if (SenderPictureOptions().PreferPhotoFromAddrBook) std::swap(Order[0], Order[1]);
  for (TImageProvider *P : Order)
    if (TRogueImageRef R = P->GetImage()) {
      fLastImage = std::move(R);
      fHasRogue = true;
      break;
    }
}

int TVFSenderPicture::ImageHeight(int SuggestedHeight) const {
  return SenderPictureOptions().FitHeadersToImage && PanelVisible() && fLastImage ? fLastImage->GetHeight()
                                                                                   : SuggestedHeight;
}

int TVFSenderPicture::PanelWidth(int PanelHeight) const {
  if (!fLastImage || fLastImage->GetHeight() <= 0) return 0;
  // Multiplying first keeps the ratio in integers: 12 by 30 in a panel 60 high gives 12 * 60 / 30
  // = 24, while 12 / 30 would give 0.
  return fLastImage->GetWidth() * PanelHeight / fLastImage->GetHeight();
}
