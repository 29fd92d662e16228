#pragma once
// The picture part viewers: BMP, ICO, PNG, JPEG and animated GIF pictures in
// a scroll box, fitted into the view (shrunk only) or at their own size and
// centred when smaller than the view; a notice for pictures that cannot be
// read, and for WMF and EMF, which have no renderer here. Decoding goes
// through the program's own readers; ICO through the window side's image
// plug-ins. A picture that fails to decode is logged and shown empty.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/image_lists.h"
#include "render/images/gif_images.h"
#include "viewer/parts/part_viewer.h"

// The scroll box of a picture viewer with the picture control inside it.
class TPictureViewControl : public TViewControl {
public:
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  virtual int HorzScrollPos() const = 0;
  virtual void SetHorzScrollPos(int Pos) = 0;
  virtual int VertScrollPos() const = 0;
  virtual void SetVertScrollPos(int Pos) = 0;
  // The picture control shows Picture (nullptr: an empty control) drawn
  // stretched into the place PlaceImage gives it.
  virtual void ShowPicture(const TBitmap32 *Picture) = 0;
  // The picture control gives way to a panel with Text filling the box.
  virtual void ShowNotice(const std::u16string &Text) = 0;
  // Frees the picture control or the notice.
  virtual void ClearImage() = 0;
  virtual void PlaceImage(int Left, int Top, int Width, int Height) = 0;
  virtual void SetPopup(TViewPopup *Popup) = 0;
  // Puts Picture on the clipboard.
  virtual void CopyPicture(const TBitmap32 &Picture) = 0;
  // Decodes Data of a format the program has no reader of ("ICO"); false
  // when the window side cannot either.
  virtual bool DecodePicture(const std::string &, const char *, TBitmap32 &) { return false; }
  // Calls OnAnimate after Ms milliseconds, again and again; 0 stops.
  virtual void SetAnimationTimer(int Ms) = 0;

  // The box was resized; the tick of the animation timer.
  std::function<void()> OnResize;
  std::function<void()> OnAnimate;
};

// A view panel that makes scroll boxes for pictures.
class TPictureControlHost {
public:
  virtual ~TPictureControlHost() = default;
  virtual std::unique_ptr<TPictureViewControl> MakePictureControl() = 0;
};

// What the picture viewers ask of a frame that has picture commands: the
// picture-viewing mode ("view", "full" or "width") and the picture popup.
class TPictureViewerFrame {
public:
  virtual std::u16string PictureViewerFitImage() = 0;
  virtual TViewPopup *PictureViewerPopup() = 0;

protected:
  ~TPictureViewerFrame() = default;
};

struct TImagePlace {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

class TMsgGraphicViewer : public TMsgPartViewer {
public:
  using TMsgPartViewer::TMsgPartViewer;
  ~TMsgGraphicViewer() override;
  const char *ClassName() const override { return "TMsgGraphicViewer"; }

  void DestroyCtl() override;
  // Makes the scroll box once in ParentCtl (a TPictureControlHost) with the
  // picture popup menu.
  void Activate(TViewParent *ParentCtl) override;
  TViewControl *MainControl() override { return vPanel.get(); }
  // Decodes A's data into a new picture control; answers true even when
  // the picture could not be read (the tab still opens).
  bool LoadContent(TAttach &A, std::int64_t &DecodedSize) override;
  void ClearContent() override;
  void CopyToClipboard() override {}
  TMsgPartViewType ViewType() override { return vtImg; }
  // Fits or centres the picture control in the box.
  void RepositionImage();

  // The picture's own size; (0, 0) before a picture is decoded.
  int RealWidth = 0, RealHeight = 0;
  bool Scaled = false;
  // Where the picture control is now (its size with stretching).
  const TImagePlace &ImagePlace() const { return fPlace; }
  TPictureViewControl *Box() { return vPanel.get(); }

protected:
  // Decodes Data (at position 0) into the control; raises on failure.
  virtual void LoadGraphic(TStream &Data) = 0;
  // The unreadable picture's notice instead of a picture control.
  virtual bool ShowsNotice() { return false; }
  virtual void SetAutoSize(bool V) { fAutoSize = V; }

  std::unique_ptr<TPictureViewControl> vPanel;
  bool fHasImage = false;
  bool fAutoSize = true;
  TImagePlace fPlace;
};

class TMsgTImageViewer : public TMsgGraphicViewer {
public:
  using TMsgGraphicViewer::TMsgGraphicViewer;
};

// The viewers that show one 32-bit bitmap.
class TMsgBasicImageViewer : public TMsgTImageViewer {
public:
  using TMsgTImageViewer::TMsgTImageViewer;
  // The shown bitmap to the clipboard; nothing when it is empty.
  void CopyToClipboard() override;
  void ClearContent() override;
  const TBitmap32 &Bitmap() const { return fBitmap; }

protected:
  void SetBitmap32(TBitmap32 B);
  TBitmap32 fBitmap;
};

class TMsgBmpViewer : public TMsgBasicImageViewer {
public:
  using TMsgBasicImageViewer::TMsgBasicImageViewer;
  const char *ClassName() const override { return "TMsgBmpViewer"; }

protected:
  void LoadGraphic(TStream &Data) override;
};

class TMsgIconViewer : public TMsgBasicImageViewer {
public:
  using TMsgBasicImageViewer::TMsgBasicImageViewer;
  const char *ClassName() const override { return "TMsgIconViewer"; }

protected:
  void LoadGraphic(TStream &Data) override;
};

class TMsgPngViewer : public TMsgBasicImageViewer {
public:
  using TMsgBasicImageViewer::TMsgBasicImageViewer;
  const char *ClassName() const override { return "TMsgPngViewer"; }

protected:
  void LoadGraphic(TStream &Data) override;
};

// A JPEG that the decoder rejects shows nothing and is not logged.
class TMsgJpegViewer : public TMsgBasicImageViewer {
public:
  using TMsgBasicImageViewer::TMsgBasicImageViewer;
  const char *ClassName() const override { return "TMsgJpegViewer"; }

protected:
  void LoadGraphic(TStream &Data) override;
};

class TMsgGIFViewer : public TMsgGraphicViewer {
public:
  using TMsgGraphicViewer::TMsgGraphicViewer;
  const char *ClassName() const override { return "TMsgGIFViewer"; }
  // The current frame to the clipboard.
  void CopyToClipboard() override;
  void ClearContent() override;
  const TGIFImage *Gif() const { return fGif.get(); }
  // Shows the next frame and sets the timer to its delay.
  void Animate();

protected:
  void LoadGraphic(TStream &Data) override;

private:
  std::unique_ptr<TGIFImage> fGif;
};

// An image part that no other viewer reads: the notice (message 3546).
class TMsgInvalidImageViewer : public TMsgBasicImageViewer {
public:
  using TMsgBasicImageViewer::TMsgBasicImageViewer;
  const char *ClassName() const override { return "TMsgInvalidImageViewer"; }
  void CopyToClipboard() override {}

protected:
  void LoadGraphic(TStream &) override {}
  bool ShowsNotice() override { return true; }
  void SetAutoSize(bool) override {}
};

// WMF and EMF have no renderer here: the same notice.
class TMsgWMFViewer : public TMsgInvalidImageViewer {
public:
  using TMsgInvalidImageViewer::TMsgInvalidImageViewer;
  const char *ClassName() const override { return "TMsgWMFViewer"; }
};
