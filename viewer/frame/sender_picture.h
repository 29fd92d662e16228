#pragma once
// The sender's picture beside the header grid: from the correspondent's
// address-book entry or from a picture header of the message naming a
// picture smiley. The providers are asked in the order the options give;
// the first picture wins.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/image_lists.h"
#include "foundation/streams.h"

class TImageAbstract;
class TImageDecoder;
class TMsgContent;

// A picture of the sender: its size and drawing it.
class IRogueImage {
public:
  virtual ~IRogueImage() = default;
  virtual int GetHeight() = 0;
  virtual int GetWidth() = 0;
  // 0 when drawn, 1 without an image.
  virtual int DrawAt(TBitmap32 &DC, int X, int Y) = 0;
};
using TRogueImageRef = std::shared_ptr<IRogueImage>;

// A picture decoded from a stream (nullptr when it holds no picture).
TRogueImageRef DecodeRogueImage(std::unique_ptr<TMemoryStream> Data);

// The address book as the picture needs it: the photos of the contacts of
// an address, in order (a contact without photo gives none).
using TFindAddressPhotos = std::function<std::vector<std::unique_ptr<TMemoryStream>>(const std::u16string &Address)>;
TFindAddressPhotos &AddressBookPhotos();

class TImageProvider {
public:
  explicit TImageProvider(TMsgContent *AContent) : fContent(AContent) {}
  virtual ~TImageProvider() = default;
  virtual TRogueImageRef GetImage() = 0;

protected:
  TMsgContent *fContent;
};
// The first contact photo of the correspondent that decodes: the first
// recipient in Outbox and Sent folders, else the sender.
class TABPhotoProvider : public TImageProvider {
public:
  using TImageProvider::TImageProvider;
  TRogueImageRef GetImage() override;
  // The address whose contacts are looked up.
  static std::u16string PhotoAddress(TMsgContent *C);
};
// The picture smiley named by "X-Rogue", "X-Pellam-photo" or "Resent-X-Rogue".
class TXRogueProvider : public TImageProvider {
public:
  using TImageProvider::TImageProvider;
  TRogueImageRef GetImage() override;
};

// The options the picture follows.
struct TSenderPictureOptions {
  bool DisplaySenderImage = true;
  bool PreferPhotoFromAddrBook = false;
  bool FitHeadersToImage = false;
};
TSenderPictureOptions &SenderPictureOptions();

class TVFSenderPicture {
public:
  // Fetches the picture of C (nullptr: none); the panel shows exactly when
  // there is one.
  void FillImage(TMsgContent *C);
  void Clear() { fLastImage.reset(); fHasRogue = false; }
  bool HasRogue() const { return fHasRogue; }
  bool PanelVisible() const { return fHasRogue && SenderPictureOptions().DisplaySenderImage; }
  IRogueImage *Image() const { return fLastImage.get(); }
  // The header block's height: the picture's with FitHeadersToImage, else SuggestedHeight.
  int ImageHeight(int SuggestedHeight) const;
  // The panel's width for its height: the picture's width scaled (0 for no height).
  int PanelWidth(int PanelHeight) const;

private:
  TRogueImageRef fLastImage;
  bool fHasRogue = false;
};
