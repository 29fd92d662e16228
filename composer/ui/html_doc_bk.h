#pragma once
// The "Document Background" dialog of the HTML editors: a colour and,
// optionally, a picture with its placement. The editor fills it with
// SetData, shows it modally and on OK reads it back with GetData.

#include <QDialog>
#include <memory>
#include <string>

#include "foundation/streams.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QColor;

// The background exchanged with the editors.
struct TBkgData {
  int color = 0xFFFFFF;  // 0xRRGGBB
  std::uint8_t imRepeat = 0;  // 1 tiled, 0 placed once
  bool imFixed = false;
  bool imposProcX = true, imposProcY = true;
  int imPositionX = 50, imPositionY = 50;
  std::u16string ImName, ImFileName;
};

class THtmlBkSetup : public QDialog {
public:
  explicit THtmlBkSetup(QWidget *Parent = nullptr);
  ~THtmlBkSetup() override;

  // Takes the picture's bytes over (none: no picture).
  void SetData(std::unique_ptr<TMemoryStream> Stream, const TBkgData &Data);
  // Hands the picture's bytes out when the box is ticked (the caller owns them).
  void GetData(std::unique_ptr<TMemoryStream> &Stream, TBkgData &Data);
  // The picture: its bytes (taken over), its name and the file it came from.
  void SetImage(std::unique_ptr<TMemoryStream> Stream, const std::u16string &Name, const std::u16string &FileName);

  void cbUseImageClick();
  void bLoadClick();
  void bClearClick();
  // Loads a picture file as "&Load..." does after its file dialog.
  void LoadFile(const std::u16string &File);

  QComboBox *clColor = nullptr;
  QCheckBox *cbUseImage = nullptr;
  QGroupBox *gbImage = nullptr;
  QComboBox *cbRepeat = nullptr;
  QSpinBox *eHPos = nullptr, *eVPos = nullptr;
  QPushButton *bLoad = nullptr, *bClear = nullptr;
  QLabel *pnImage = nullptr;
  QRadioButton *rbTiles = nullptr, *rbFixed = nullptr;

  bool HasPreview() const { return fHasPreview; }
  const TMemoryStream *ImageStream() const { return fImageStream.get(); }
  std::u16string ImageName, FileName;

private:
  int SelectedColor() const;
  void SelectColor(int Rgb);
  std::unique_ptr<TMemoryStream> fImageStream;
  bool fHasPreview = false;
};
