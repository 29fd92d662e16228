/*
 * Lets the user choose a document's background colour and an optional picture with its position
 * and tiling. The caller fills the dialog with SetData and, once it is accepted, takes the result
 * with GetData. Pictures from the caller, from a file and from the Clear button all pass through
 * SetImage, which keeps the raw bytes in fImageStream and the names beside them, and draws the
 * preview. The picture's bytes are handed on as they were read; decoding serves the preview alone.
 */
#include "composer/ui/html_doc_bk.h"

#include <QBuffer>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <fstream>
#include <iterator>

#include "composer/ui/html_pictures.h"
#include "foundation/messages.h"
#include "platform/utf.h"
#include "render/images/image_decoder.h"

namespace {

// The folder of the last picture loaded, kept while the program runs.
QString &LastPictureFolder() {
  // Returned by reference so that bLoadClick can store the new folder. All dialogs of one run
  // share it.
  static QString f;
  return f;
}

// Picture files the dialog reads are bounded.
constexpr std::streamoff kMaxPictureFile = 64LL * 1024 * 1024;

// Rgb is packed as 0xRRGGBB without alpha, so Maroon, 0x800000, is half-intensity red.
struct TNamedColor {
  const char *Name;
  int Rgb;
};
constexpr TNamedColor kColors[] = {
    {"White", 0xFFFFFF}, {"Black", 0x000000},  {"Maroon", 0x800000}, {"Green", 0x008000}, {"Olive", 0x808000},
    {"Navy", 0x000080},  {"Purple", 0x800080}, {"Teal", 0x008080},   {"Gray", 0x808080},  {"Silver", 0xC0C0C0},
    {"Red", 0xFF0000},   {"Lime", 0x00FF00},   {"Yellow", 0xFFFF00}, {"Blue", 0x0000FF},  {"Fuchsia", 0xFF00FF},
    {"Aqua", 0x00FFFF},
};

}  // namespace

THtmlBkSetup::THtmlBkSetup(QWidget *Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Document Background"));
  auto *top = new QVBoxLayout(this);
  auto *colorRow = new QFormLayout;
  clColor = new QComboBox(this);
  for (const TNamedColor &c : kColors) {
    QPixmap swatch(16, 16);
    swatch.fill(QColor(QRgb(0xFF000000u | static_cast<unsigned>(c.Rgb))));
    // The number is stored as item data: SelectedColor reads it back and SelectColor searches by
    // it, so the displayed name can change freely.
    clColor->addItem(QIcon(swatch), QString::fromLatin1(c.Name), c.Rgb);
  }
  colorRow->addRow(QStringLiteral("&Colour:"), clColor);
  top->addLayout(colorRow);

  cbUseImage = new QCheckBox(QStringLiteral("Use &Background Image"), this);
  top->addWidget(cbUseImage);
  gbImage = new QGroupBox(QStringLiteral("Image"), this);
  auto *g = new QHBoxLayout(gbImage);
  auto *left = new QFormLayout;
  cbRepeat = new QComboBox(gbImage);
  // The order matters: SetData uses imRepeat directly as the index, with 0 for no repeat and 1 for
  // tiling.
  cbRepeat->addItems({QStringLiteral("(none)"), QStringLiteral("Tile"), QStringLiteral("Vertically"),
                      QStringLiteral("Horisontally")});
  left->addRow(QStringLiteral("&Repeat:"), cbRepeat);
  eHPos = new QSpinBox(gbImage);
  // SetData treats values below -100 as a position that cannot be edited, so the lower bound here
  // and the test there belong together.
  eHPos->setRange(-100, 100);
  eHPos->setSuffix(QStringLiteral(" %"));
  left->addRow(QStringLiteral("&Horisontal position:"), eHPos);
  eVPos = new QSpinBox(gbImage);
  eVPos->setRange(-100, 100);
  eVPos->setSuffix(QStringLiteral(" %"));
  left->addRow(QStringLiteral("&Vertical position:"), eVPos);
  auto *styleBox = new QGroupBox(QStringLiteral(" Style : "), gbImage);
  auto *sl = new QVBoxLayout(styleBox);
  // Radio buttons with the same parent exclude each other, so both must stay children of styleBox.
  rbTiles = new QRadioButton(QStringLiteral("Tiles"), styleBox);
  rbFixed = new QRadioButton(QStringLiteral("Fixed"), styleBox);
  sl->addWidget(rbTiles);
  sl->addWidget(rbFixed);
  rbTiles->setChecked(true);
  left->addRow(styleBox);
  g->addLayout(left);
  auto *right = new QVBoxLayout;
  pnImage = new QLabel(gbImage);
  pnImage->setMinimumSize(120, 120);
  pnImage->setAlignment(Qt::AlignCenter);
  pnImage->setFrameShape(QFrame::StyledPanel);
  right->addWidget(pnImage);
  auto *buttons = new QHBoxLayout;
  bLoad = new QPushButton(QStringLiteral("&Load..."), gbImage);
  bClear = new QPushButton(QStringLiteral("Cl&ear"), gbImage);
  buttons->addWidget(bLoad);
  buttons->addWidget(bClear);
  right->addLayout(buttons);
  g->addLayout(right);
  top->addWidget(gbImage);

  auto *box = new QDialogButtonBox(this);
  box->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  top->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // clicked fires for the user's clicks but not for setChecked, so SetData can tick the box
  // without cbUseImageClick resetting the positions.
  connect(cbUseImage, &QCheckBox::clicked, this, [this] { cbUseImageClick(); });
  connect(bLoad, &QPushButton::clicked, this, [this] { bLoadClick(); });
  connect(bClear, &QPushButton::clicked, this, [this] { bClearClick(); });
  gbImage->setVisible(false);
  // Starts without a picture, which puts the placeholder text into the preview.
  SetImage(nullptr, {}, {});
}

THtmlBkSetup::~THtmlBkSetup() = default;

int THtmlBkSetup::SelectedColor() const {
  const QVariant v = clColor->currentData();
  // Falls back to white when no item is current.
  return v.isValid() ? v.toInt() : 0xFFFFFF;
}

// A colour outside the list is appended under its hex name, so 0x123456 appears as "#123456". The
// search comes first, so selecting it again adds no second entry.
void THtmlBkSetup::SelectColor(int Rgb) {
  int i = clColor->findData(Rgb);
  if (i < 0) {
    QPixmap swatch(16, 16);
    swatch.fill(QColor(QRgb(0xFF000000u | static_cast<unsigned>(Rgb))));
    clColor->addItem(QIcon(swatch), QColor(QRgb(0xFF000000u | static_cast<unsigned>(Rgb))).name(), Rgb);
    i = clColor->count() - 1;
  }
  clColor->setCurrentIndex(i);
}

void THtmlBkSetup::SetImage(std::unique_ptr<TMemoryStream> Stream, const std::u16string &Name,
                            const std::u16string &File) {
  pnImage->clear();
  // A full file name wins over the plain name. ImageName keeps just its last part, while FileName
  // keeps the whole source.
  const std::u16string source = !File.empty() ? File : Name;
  ImageName = FileNamePart(source);
  FileName = source;
  // The old picture is dropped before decoding, so a failure cannot leave it beside the new names.
  fImageStream.reset();
  fHasPreview = false;
  if (Stream) {
    try {
      // The dialog keeps its own copy of the bytes; the stream passed in is freed when this method
      // returns.
      fImageStream = std::make_unique<TMemoryStream>(Stream->DataString());
      const QImage img = DecodePictureBytes(fImageStream->DataString());
      // A null image only means no preview, and the bytes are kept. An exception discards them as
      // well.
      if (!img.isNull()) {
        // The picture is fitted into the 120 by 120 minimum size with its proportions kept, so 240
        // by 120 becomes 120 by 60.
        pnImage->setPixmap(QPixmap::fromImage(img.scaled(pnImage->minimumSize(), Qt::KeepAspectRatio,
                                                         Qt::SmoothTransformation)));
        fHasPreview = true;
      }
    } catch (const std::exception &) {
      fImageStream.reset();
      fHasPreview = false;
    }
  }
  if (!fHasPreview) pnImage->setText(QString::fromStdU16String(GetLngString(2323)));
}

void THtmlBkSetup::SetData(std::unique_ptr<TMemoryStream> Stream, const TBkgData &Data) {
  SelectColor(Data.color);
  // Must be read before the move below, which leaves Stream null.
  const bool have = Stream != nullptr;
  SetImage(std::move(Stream), Data.ImName, Data.ImFileName);
  cbUseImage->setChecked(have);
  gbImage->setVisible(have);
  // A value below -100 disables the box and shows 0, while -100 itself is still an ordinary
  // position.
  auto pos = [](QSpinBox *E, int V) {
    E->setEnabled(V >= -100);
    E->setValue(V >= -100 ? V : 0);
  };
  pos(eHPos, Data.imPositionX);
  pos(eVPos, Data.imPositionY);
  // An index past the list's four entries falls back to 0. Of the two styles, only the value 1
  // selects Tiles; the others select Fixed.
  cbRepeat->setCurrentIndex(Data.imRepeat < cbRepeat->count() ? Data.imRepeat : 0);
  (Data.imRepeat == 1 ? rbTiles : rbFixed)->setChecked(true);
}

void THtmlBkSetup::cbUseImageClick() {
  gbImage->setVisible(cbUseImage->isChecked());
  // While no picture is loaded, each click on the box sets both positions to 50 %. With one
  // loaded, the user's values survive hiding and showing the group.
  if (!fImageStream) {
    eHPos->setValue(50);
    eVPos->setValue(50);
  }
}

// A file that cannot be opened or is too large is ignored silently, and the previous picture
// stays.
void THtmlBkSetup::LoadFile(const std::u16string &File) {
  std::ifstream in(Utf16ToUtf8(File), std::ios::binary);
  if (!in) return;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 on failure, which must not reach the conversion to size_t below. A file of
  // exactly 64 MiB is still accepted.
  if (size < 0 || size > kMaxPictureFile) return;
  // Measuring the size left the position at the end, so without this the read would get nothing.
  in.seekg(0);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), size);
  SetImage(std::make_unique<TMemoryStream>(std::move(bytes)), File, {});
}

void THtmlBkSetup::bLoadClick() {
  QString filter = QString::fromStdU16String(GetLngString(427));
  // "Name|pattern|Name|pattern" becomes Qt's "Name (pattern);;...".
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList qt;
  // Takes the parts in pairs and ignores a last one without a partner. "Pictures|*.png;*.jpg"
  // becomes "Pictures (*.png *.jpg)", because Qt separates patterns by spaces.
  for (int i = 0; i + 1 < parts.size(); i += 2)
    qt << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) + QLatin1Char(')');
  const QString f = QFileDialog::getOpenFileName(this, QString::fromStdU16String(GetLngString(426)),
                                                 LastPictureFolder(), qt.join(QStringLiteral(";;")));
  if (f.isEmpty()) return;
  // Qt returns the path with forward slashes on every platform. The folder is remembered even if
  // LoadFile then rejects the file.
  LastPictureFolder() = f.left(f.lastIndexOf(QLatin1Char('/')));
  LoadFile(f.toStdU16String());
}

// The check box stays as it is, so accepting the dialog afterwards with the box ticked yields a
// null stream and empty names.
void THtmlBkSetup::bClearClick() { SetImage(nullptr, {}, {}); }

void THtmlBkSetup::GetData(std::unique_ptr<TMemoryStream> &Stream, TBkgData &Data) {
  // The colour is returned whether or not a picture is used. The values set below describe a
  // background without a picture and stand if the box is not ticked.
  Data.color = SelectedColor();
  Stream.reset();
  Data.ImName.clear();
  Data.imposProcX = Data.imposProcY = true;
  Data.imPositionX = Data.imPositionY = 0;
  Data.imRepeat = 1;
  if (!cbUseImage->isChecked()) return;
  // Hands the bytes over to the caller and leaves the dialog without them, so a second call would
  // return a null stream.
  Stream = std::move(fImageStream);
  Data.ImName = ImageName;
  Data.ImFileName = FileName;
  Data.imPositionX = eHPos->value();
  Data.imPositionY = eVPos->value();
  // The style group decides the tiling, not the repeat list.
  Data.imRepeat = rbTiles->isChecked() ? 1 : 0;
}
