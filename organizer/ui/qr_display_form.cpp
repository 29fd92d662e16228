/*
 * Turns text, links, contacts and other data into a QR code and shows it in one shared window with
 * a page of input fields for each kind. A request function remembers some values in gPrefill,
 * builds the payload and passes it to ShowQrCode, which reuses the window in gForm or makes a new
 * one. Apply closes the circle: it reads the current page and calls the matching request function.
 * The page order is shared by an enum and the constructor, so both must change together. At
 * start-up the functions are installed in the model's services, and at shutdown an open window is
 * deleted.
 */
#include "organizer/ui/qr_display_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPolygonF>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "config/ui/window_sizes_qt.h"
#include "config/window_sizes.h"
#include "dialogs/ui/vista_pro_bar.h"
#include "foundation/exceptions.h"
#include "foundation/report_except.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "foundation/ui/dialog_utils.h"
#include "foundation/ui/qt_canvas.h"
#include "model/model_services.h"
#include "platform/utf.h"
#include "widgets/treeview/draw_helpers.h"

namespace {

constexpr const char16_t *kPlacementKey = u"\\QRForm";
constexpr std::uint32_t kCheckGlyph = 0x8161F47;

// The values the requests remember for the pages' fields; two of the nine
// are set by no request and stay empty.
struct TQrPrefill {
  std::u16string Url, Text, Phone, Email, FirstName, LastName, Organisation, Spare1, Spare2;
};
// Outlives the window. It is read when a new window is made, not when an open one shows another
// code.
TQrPrefill gPrefill;
// A QPointer, because the window deletes itself after closing; the pointer turns null instead of
// dangling.
QPointer<TQRDisplayForm> gForm;

// The pages in tab order and the request kind each one stands for.
enum TQrPage : int {
  // The values are used directly as tab indexes, so they must follow the order in which the
  // constructor adds the pages: pgCode is 0 and pgWiFi is 13.
  pgCode, pgSource, pgUrl, pgText, pgPhone, pgSms, pgBookmark, pgEmail, pgSendEmail, pgVCard, pgMeCard, pgGeo,
  pgPicture, pgWiFi, pgCount
};

// Returns -1 for a kind without a page, such as qpkNone. SetCheckIconActivPage takes that as the
// sign to show the placeholder picture.
int PageOfKind(int Kind) {
  switch (Kind) {
    case qpkText: return pgText;
    case qpkURL: return pgUrl;
    case qpkEmail: return pgEmail;
    case qpkPhone: return pgPhone;
    case qpkVCard: return pgVCard;
    case qpkBookmark: return pgBookmark;
    case qpkSendEmail: return pgSendEmail;
    case qpkSms: return pgSms;
    case qpkMeCard: return pgMeCard;
    case qpkSource: return pgSource;
    case qpkGeo: return pgGeo;
    case qpkPicture: return pgPicture;
    case qpkWiFi: return pgWiFi;
    default: return -1;
  }
}

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }
std::u16string U(const QLineEdit *E) { return E->text().toStdU16String(); }
// A multi-line field's lines end in CR LF, as the payloads' own lines do
// (the edit control keeps line feeds only).
std::u16string U(const QPlainTextEdit *E) {
  // Two lines of one letter, three characters in the edit control, thus become four in the
  // payload.
  return E->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdU16String();
}

// A green tick, for glyph sets without the status bar's check mark.
QImage DrawnCheckMark() {
  QImage image(16, 16, QImage::Format_ARGB32);
  // A new QImage has undefined contents, so the background must be cleared before drawing.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x2E, 0x9E, 0x3E), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
  return image;
}

// The check mark of the tabs: the status bar's glyph, its top-left pixel's
// colour made transparent.
QIcon CheckMarkIcon() {
  // Falls back to the drawn tick both when there is no glyph and when its conversion yields an
  // empty image.
  std::unique_ptr<TBitmap32> glyph = GM_CreateGlyphBitmap(kCheckGlyph, u"StatusBarIcons", true);
  if (!glyph) return QIcon(QPixmap::fromImage(DrawnCheckMark()));
  // Converted to a format with an alpha channel, since the loop below writes transparent pixels.
  QImage image = Bitmap32ToQImage(*glyph).convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return QIcon(QPixmap::fromImage(DrawnCheckMark()));
  // Read before the loop, which overwrites this very pixel first. The comparison covers all four
  // channels, so just exact matches of the corner colour are cleared.
  const QRgb key = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == key) image.setPixel(x, y, qRgba(0, 0, 0, 0));
  return QIcon(QPixmap::fromImage(image));
}

// The field is created without a parent; adding it to the form's layout makes the page its owner.
QLineEdit *AddLine(QFormLayout *Form, const QString &Caption, const char *Name) {
  auto *e = new QLineEdit;
  e->setObjectName(QString::fromLatin1(Name));
  Form->addRow(Caption, e);
  return e;
}

QPlainTextEdit *AddText(QFormLayout *Form, const QString &Caption, const char *Name) {
  auto *e = new QPlainTextEdit;
  e->setObjectName(QString::fromLatin1(Name));
  // Otherwise the Tab key would type a tab character and the user could not leave the field with
  // the keyboard.
  e->setTabChangesFocus(true);
  Form->addRow(Caption, e);
  return e;
}

QFormLayout *AddPage(QTabWidget *Tabs, const QString &Caption, const char *Name) {
  // The tab widget takes over the page, and the page owns the returned layout, so callers have
  // nothing to free.
  auto *page = new QWidget;
  page->setObjectName(QString::fromLatin1(Name));
  auto *form = new QFormLayout(page);
  Tabs->addTab(page, Caption);
  return form;
}

// Makes the code of Payload and shows it: in the open window, or in a new
// one shown without owner; a failure is reported and leaves no window behind.
void ShowQrCode(const std::u16string &Payload, int Kind) {
  // The code is made before any window is touched. If that fails, an open window keeps its old
  // code, and no empty window appears when none was open.
  std::unique_ptr<TQRCode> code;
  std::u16string error;
  try {
    code = TQRCode::getMinimumQRCode(Payload, QRErrorCorrectLevelL);
  } catch (const Exception &E) {
    error = E.Message();
  } catch (const std::exception &E) {
    error = Utf8ToUtf16(E.what());
  }
  if (!code) {
    // Covers the case of no code and no error text, either because nothing was thrown or because
    // the exception was silent.
    if (error.empty()) error = GetLngString(3375);
    // Shown after the request returns, as a box of the window when one is open.
    QMetaObject::invokeMethod(qApp, [error] { ErrorBox(error, 0); }, Qt::QueuedConnection);
    return;
  }
  // Noted before the assignment below, after which gForm is no longer null in either case.
  const bool fresh = gForm.isNull();
  // No variable owns the window; it is deleted when it closes, through WA_DeleteOnClose.
  if (fresh) gForm = new TQRDisplayForm;
  gForm->ShowCode(std::move(code), Payload);
  if (fresh) {
    // Just a new window gets the remembered values. In an open one the fields keep what the user
    // typed, for example when Apply led here.
    gForm->Prefill();
    gForm->show();
  }
  // Has to come after ShowCode and show(), since both draw the code. For a kind without a page
  // this call puts the placeholder over it, and in the reverse order the placeholder would be
  // lost.
  gForm->SetCheckIconActivPage(Kind);
  gForm->raise();
  gForm->activateWindow();
}

// Every request starts here: the remembered values are cleared while the window is open.
void StartRequest() {
  // Must run before a request stores its own values, or it would wipe them. With no window open
  // the older values stay: a phone request, then closing the window, then a text request opens a
  // window with both the phone and the text filled in.
  if (gForm) gPrefill = TQrPrefill{};
}

}  // namespace

// ---- the code's place

TQRImageView::TQRImageView(QWidget *Parent) : QWidget(Parent) { setMinimumSize(64, 64); }

void TQRImageView::SetImage(const QImage &Image) {
  fImage = Image;
  // Schedules a repaint; the picture is scaled in paintEvent, so a change of the widget's size
  // needs no new image.
  update();
}

void TQRImageView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  if (fImage.isNull()) return;
  // Fits the image into the widget and centres it. An image of 29 x 29 in a widget of 300 x 200 is
  // drawn 200 x 200 with its left edge at 50.
  const QSize size = fImage.size().scaled(this->size(), Qt::KeepAspectRatio);
  const QRect place(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  // Smoothing would blur the edges between dark and light modules, which a scanner needs sharp.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(place, fImage);
}

// ---- the window

TQRDisplayForm::TQRDisplayForm() : QWidget(nullptr, Qt::Window) {
  setObjectName(QStringLiteral("QRDisplayForm"));
  setWindowTitle(QStringLiteral("QR Code Generator"));
  // Closing destroys the window, so a raw pointer to it must not be kept beyond that; gForm copes
  // with it.
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumSize(450, 350);
  auto *outer = new QVBoxLayout(this);

  QRPageControl = new QTabWidget;
  QRPageControl->setObjectName(QStringLiteral("QRPageControl"));
  QRPageControl->setUsesScrollButtons(true);
  outer->addWidget(QRPageControl, 1);

  // The code's page is built by hand, since it holds a picture and a hint instead of form rows. It
  // has to be added first to get index 0, pgCode.
  auto *codePage = new QWidget;
  codePage->setObjectName(QStringLiteral("QRImageTab"));
  auto *codeLayout = new QVBoxLayout(codePage);
  QRImage = new TQRImageView;
  QRImage->setObjectName(QStringLiteral("QRImage"));
  codeLayout->addWidget(QRImage, 1);
  auto *help = new QLabel(QStringLiteral("Scan QR-code using your mobile device camera"));
  help->setObjectName(QStringLiteral("HelpLabel"));
  help->setAlignment(Qt::AlignCenter);
  codeLayout->addWidget(help);
  QRPageControl->addTab(codePage, QStringLiteral("QR Code"));

  // From here to the WiFi page the calls of AddPage follow the order of TQrPage. A page added
  // elsewhere in the row would shift the check mark and make Apply read the wrong fields.
  QFormLayout *f = AddPage(QRPageControl, QStringLiteral("QR Source"), "QRSourceTab");
  QRDizezAdW = AddText(f, QStringLiteral("Source text:"), "QRDizezAdW");
  f = AddPage(QRPageControl, QStringLiteral("URL"), "UrlTab");
  UrlText = AddLine(f, QStringLiteral("URL:"), "UrlText");
  UrlText->setText(QStringLiteral("http://"));
  f = AddPage(QRPageControl, QStringLiteral("Text"), "FreeTextTab");
  FreeText = AddText(f, QStringLiteral("Free text:"), "FreeText");
  f = AddPage(QRPageControl, QStringLiteral("Phone"), "PhoneNumberTab");
  PhoneNumberText = AddLine(f, QStringLiteral("Phone:"), "PhoneNumberText");
  f = AddPage(QRPageControl, QStringLiteral("SMS"), "SmsTab");
  PhoneNumberText2 = AddLine(f, QStringLiteral("Phone:"), "PhoneNumberText2");
  MessageText = AddText(f, QStringLiteral("Message:"), "MessageText");
  f = AddPage(QRPageControl, QStringLiteral("Bookmark"), "BookmarkTab");
  TitleText = AddLine(f, QStringLiteral("Title:"), "TitleText");
  UrlText2 = AddLine(f, QStringLiteral("URL:"), "UrlText2");
  f = AddPage(QRPageControl, QStringLiteral("Email"), "EmailTab");
  EmailAdr = AddLine(f, QStringLiteral("Email:"), "EmailAdr");
  f = AddPage(QRPageControl, QStringLiteral("Send Email"), "SendEmailTab");
  EmailText = AddLine(f, QStringLiteral("Email:"), "EmailText");
  SubjectText = AddLine(f, QStringLiteral("Subject:"), "SubjectText");
  ContentEmailText = AddText(f, QStringLiteral("Content:"), "ContentEmailText");
  f = AddPage(QRPageControl, QStringLiteral("vCard"), "VCardTab");
  FirstName = AddLine(f, QStringLiteral("First name:"), "FirstName");
  LastName = AddLine(f, QStringLiteral("Last name:"), "LastName");
  PhoneNumber3 = AddLine(f, QStringLiteral("Phone:"), "PhoneNumber3");
  Email2 = AddLine(f, QStringLiteral("Email:"), "Email2");
  Organization = AddLine(f, QStringLiteral("Organisation (max 30 chars):"), "Organization");
  Site2 = AddLine(f, QStringLiteral("Web site (max 30 chars):"), "Site2");
  f = AddPage(QRPageControl, QStringLiteral("meCard"), "meCardTab");
  FirstName2 = AddLine(f, QStringLiteral("First name:"), "FirstName2");
  LastName2 = AddLine(f, QStringLiteral("Last name:"), "LastName2");
  PhoneNumber = AddLine(f, QStringLiteral("Phone:"), "PhoneNumber");
  VideoCall = AddLine(f, QStringLiteral("Video call:"), "VideoCall");
  Email = AddLine(f, QStringLiteral("Email:"), "Email");
  Url = AddLine(f, QStringLiteral("URL:"), "Url");
  Note = AddLine(f, QStringLiteral("Note:"), "Note");
  Birthday = AddLine(f, QStringLiteral("Birthday:"), "Birthday");
  Address = AddLine(f, QStringLiteral("Address:"), "Address");
  District = AddLine(f, QStringLiteral("District:"), "District");
  City = AddLine(f, QStringLiteral("City:"), "City");
  Zip = AddLine(f, QStringLiteral("Zip:"), "Zip");
  Country = AddLine(f, QStringLiteral("Country:"), "Country");
  f = AddPage(QRPageControl, QStringLiteral("Geolocation"), "GeolocationTab");
  LocationName = AddLine(f, QStringLiteral("Name:"), "LocationName");
  Latitude = AddLine(f, QStringLiteral("Latitude:"), "Latitude");
  Longitude = AddLine(f, QStringLiteral("Longitude:"), "Longitude");
  f = AddPage(QRPageControl, QStringLiteral("Picture"), "ImageTab");
  PictureForQR = new QLabel;
  PictureForQR->setObjectName(QStringLiteral("PictureForQR"));
  PictureForQR->setMinimumSize(64, 64);
  lblFileName = new QLabel;
  lblFileName->setObjectName(QStringLiteral("lblFileName"));
  btnOpenPicture = new QPushButton(QStringLiteral("Open Picture..."));
  btnOpenPicture->setObjectName(QStringLiteral("btnOpenPicture"));
  auto *pictureHelp = new QLabel(QStringLiteral(
      "Click [Open Picture...], and choose GIF, JPG, PGN or MID files with size smaller than 4KB. "));
  pictureHelp->setObjectName(QStringLiteral("Label36"));
  pictureHelp->setWordWrap(true);
  f->addRow(PictureForQR);
  f->addRow(lblFileName);
  f->addRow(btnOpenPicture);
  f->addRow(pictureHelp);
  f = AddPage(QRPageControl, QStringLiteral("WiFi Access"), "WiFiAccessTab");
  SsidWiFi = AddLine(f, QStringLiteral("SSID:"), "SsidWiFi");
  PasswordWiFi = AddLine(f, QStringLiteral("Password:"), "PasswordWiFi");
  NetworkTypeWiFi = new QComboBox;
  NetworkTypeWiFi->setObjectName(QStringLiteral("NetworkTypeWiFi"));
  // Other network types can be typed in, which is why Apply reads the current text and not the
  // index.
  NetworkTypeWiFi->setEditable(true);
  NetworkTypeWiFi->addItems({QStringLiteral("WEP"), QStringLiteral("WPA")});
  NetworkTypeWiFi->setCurrentIndex(1);
  f->addRow(QStringLiteral("Network type:"), NetworkTypeWiFi);

  // Below the pages: the size indicator, then the buttons centred.
  auto *buttonsPanel = new QWidget;
  buttonsPanel->setObjectName(QStringLiteral("ButtonsPanel"));
  auto *panel = new QVBoxLayout(buttonsPanel);
  auto *sizeRow = new QHBoxLayout;
  sizeRow->addWidget(new QLabel(QStringLiteral("QR size:")));
  pbQRMax = new TVistaProBar;
  pbQRMax->setObjectName(QStringLiteral("pbQRMax"));
  pbQRMax->setFixedHeight(9);
  pbQRMax->SetMin(0);
  // QR codes have versions 1 to 40, so the bar is full at the largest one; 0 is left for no code.
  pbQRMax->SetMax(40);
  pbQRMax->setToolTip(Q(GetLngString(3568)));
  sizeRow->addWidget(pbQRMax, 1);
  sizeRow->addSpacing(10);
  panel->addLayout(sizeRow);
  auto *centered = new QHBoxLayout;
  centered->setObjectName(QStringLiteral("CenteredPanel"));
  // Equal stretches before and after the buttons keep them in the middle.
  centered->addStretch(1);
  btnClose = new QPushButton(QStringLiteral("Close"));
  btnCopy = new QPushButton(QStringLiteral("Copy"));
  btnSaveAs = new QPushButton(QStringLiteral("Save As"));
  cbCursorVisible = new QCheckBox(QStringLiteral("Show Cursor"));
  btnApply = new QPushButton(QStringLiteral("Apply"));
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnCopy->setObjectName(QStringLiteral("btnCopy"));
  btnSaveAs->setObjectName(QStringLiteral("btnSaveAs"));
  cbCursorVisible->setObjectName(QStringLiteral("cbCursorVisible"));
  btnApply->setObjectName(QStringLiteral("btnApply"));
  for (QWidget *w : {static_cast<QWidget *>(btnClose), static_cast<QWidget *>(btnCopy),
                     static_cast<QWidget *>(btnSaveAs), static_cast<QWidget *>(cbCursorVisible),
                     static_cast<QWidget *>(btnApply)})
    centered->addWidget(w);
  centered->addStretch(1);
  panel->addLayout(centered);
  outer->addWidget(buttonsPanel);

  // Owned by the window and deleted in the destructor; the tabs receive copies.
  fCheckIcon = new QIcon(CheckMarkIcon());

  // Connected after the pages are added. The tab widget reports a change as soon as it gets its
  // first page, and at that moment btnApply did not exist yet.
  connect(QRPageControl, &QTabWidget::currentChanged, this, [this] { PageChanged(); });
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  connect(btnCopy, &QPushButton::clicked, this, [this] { CopyToClipboard(); });
  connect(btnSaveAs, &QPushButton::clicked, this, [this] { SaveAs(); });
  connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(btnOpenPicture, &QPushButton::clicked, this, [this] { OpenPicture(); });
  connect(cbCursorVisible, &QCheckBox::toggled, this, [this] { ApplyCursor(); });

  // The place and size of the last window, and whether the cursor shows over the code.
  try {
    TQtSizedWindow sized(this);
    // The saver calls back while it reads the placement. Without a stored value the default 0
    // leaves the box unticked, so the cursor is hidden over the code.
    TFormSizesSaver::LoadFromRegistry(sized, kPlacementKey, false, [this](void *, bool Loading, TIntegerSaverAbstract &S) {
      if (Loading) cbCursorVisible->setChecked(S.ReadIntegerDef(u"QRCursorVisible", 0) != 0);
    });
  } catch (const std::exception &E) {
    // A placement that cannot be read is logged, and the window opens all the same.
    WriteExLog(u"QRForm", u"LoadPlacement", &E);
  }
  // Called directly, because toggled is not emitted when the loaded state equals the present one.
  ApplyCursor();
  // Sets the Apply button for the first page, whose change signal came before the connection was
  // made.
  PageChanged();
}

TQRDisplayForm::~TQRDisplayForm() {
  // The comparison matters: a closed window is destroyed later, and by then gForm may already
  // point to a newer window.
  if (gForm == this) gForm = nullptr;
  delete fCheckIcon;
}

// Null when no window is open, and also from the moment the window has accepted its closing.
TQRDisplayForm *QrDisplayForm() { return gForm.data(); }

// Takes over the code and frees the previous one. The source page receives the full payload, so
// the user can edit it there and apply it again. Moving to the code page also hides the Apply
// button through PageChanged.
void TQRDisplayForm::ShowCode(std::unique_ptr<TQRCode> Code, const std::u16string &Payload) {
  fCode = std::move(Code);
  QRDizezAdW->setPlainText(Q(Payload));
  QRPageControl->setCurrentIndex(pgCode);
  GenerateQRImage();
}

// Spreads each remembered value over the fields of the same sort on different pages, so a phone
// number appears on the phone, SMS, vCard and meCard pages. Empty values are written too and clear
// their fields.
void TQRDisplayForm::Prefill() {
  const TQrPrefill &v = gPrefill;
  for (QLineEdit *e : {UrlText, UrlText2, Site2, Url}) e->setText(Q(v.Url));
  for (QPlainTextEdit *e : {FreeText, MessageText, ContentEmailText}) e->setPlainText(Q(v.Text));
  // Separate from the loop above because this field has a single line and is of another class.
  Note->setText(Q(v.Text));
  for (QLineEdit *e : {PhoneNumberText, PhoneNumberText2, PhoneNumber3, PhoneNumber}) e->setText(Q(v.Phone));
  for (QLineEdit *e : {EmailText, EmailAdr, Email2, Email}) e->setText(Q(v.Email));
  FirstName->setText(Q(v.FirstName));
  FirstName2->setText(Q(v.FirstName));
  LastName->setText(Q(v.LastName));
  LastName2->setText(Q(v.LastName));
  Organization->setText(Q(v.Organisation));
  TitleText->clear();
  SubjectText->clear();
}

QColor TQRDisplayForm::SizeColour(int Version) {
  // 6.375 is 255 / 40, so the colour runs from green to red over the versions. Version 1 gives (6,
  // 249, 0), version 10 gives 63.75, rounded to (64, 191, 0), and version 40 gives (255, 0, 0). A
  // version above 40 would leave the valid range.
  const int r = static_cast<int>(std::lround(Version * 6.375));
  return QColor(r, 255 - r, 0);
}

QImage TQRDisplayForm::CodeImage(const TQRCode &Code) {
  const int n = Code.getModuleCount();
  // One pixel per module, plus the quiet zone of four modules that the QR standard asks for on
  // each side. Version 1 has 21 modules and gives 29 x 29 pixels.
  QImage image(n + 8, n + 8, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int row = 0; row < n; ++row)
    for (int col = 0; col < n; ++col)
      if (Code.isDark(row, col)) image.setPixel(col + 4, row + 4, qRgb(0, 0, 0));
  return image;
}

QImage TQRDisplayForm::NoImagePicture() {
  QImage image(1000, 1000, QImage::Format_RGB32);
  image.fill(QColor(0xEE, 0xEE, 0xEE));
  QPainter p(&image);
  QFont font = p.font();
  font.setBold(true);
  // Given in pixels, so the text fits the fixed picture whatever the screen's resolution.
  font.setPixelSize(100);
  p.setFont(font);
  p.setPen(QColor(0xA9, 0xC4, 0xE1));
  // The text is not clipped, so a wider font may run past the rectangle without losing letters.
  p.drawText(QRect(QPoint(320, 450), QPoint(720, 550)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
             QStringLiteral("no image"));
  return image;
}

void TQRDisplayForm::GenerateQRImage() {
  // Runs from ShowCode and from showEvent. The first show event may come without a code, and after
  // closing the controls are left alone.
  if (fClosed || !fCode) return;
  const int version = fCode->getTypeNumber();
  pbQRMax->SetPosition(version);
  pbQRMax->SetColour(SizeColour(version));
  QRImage->SetImage(CodeImage(*fCode));
}

void TQRDisplayForm::SetCheckIconActivPage(int Kind) {
  // Removes the mark from all tabs first, so at most one page carries it.
  for (int i = 0; i < QRPageControl->count(); ++i) QRPageControl->setTabIcon(i, QIcon());
  const int page = PageOfKind(Kind);
  if (page >= 0) {
    if (fCheckIcon) QRPageControl->setTabIcon(page, *fCheckIcon);
    return;
  }
  // The placeholder replaces just the picture and the bar's position; fCode stays. Copy and Save
  // As take the picture from QRImage and so would deliver the placeholder.
  QRImage->SetImage(NoImagePicture());
  pbQRMax->SetPosition(0);
}

QImage TQRDisplayForm::SquareImage(int Side) const {
  // Zero or less means the size of the view: 420 x 300 gives a side of 300. The next line keeps
  // the side at 1 or more, as scaling to 0 would give an empty image.
  if (Side <= 0) Side = std::min(QRImage->width(), QRImage->height());
  Side = std::max(Side, 1);
  // Plain pixel repetition keeps the modules sharp. Scaling 29 pixels to 300 makes them 10 or 11
  // pixels wide. The aspect ratio can be ignored because both pictures shown here are square.
  return QRImage->Image().scaled(Side, Side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void TQRDisplayForm::CopyToClipboard() const { QGuiApplication::clipboard()->setImage(SquareImage()); }

bool TQRDisplayForm::SaveImage(const QString &FileName) const {
  // The ending alone picks the format, in upper or lower case; a name without .bmp is written as
  // PNG.
  const bool bmp = FileName.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive);
  return SquareImage().save(FileName, bmp ? "BMP" : "PNG");
}

void TQRDisplayForm::SaveAs() {
  QString file;
  // A cancelled dialog ends the action without a message.
  if (!FileDialog(QStringLiteral("Save As"), QString(), QStringLiteral("QRCode"), file, this, false,
                  QStringLiteral("png"), QStringLiteral("PNG picture (*.png)|*.png|Bitmap (*.bmp)|*.bmp")))
    return;
  if (!SaveImage(file)) ErrorBox(FormatW(GetLngString(1890), {U(file)}), 0);
}

void TQRDisplayForm::OpenPicture() {
  QString file;
  if (!FileDialog(QStringLiteral("Open Picture"), QString(), QString(), file, this, true, QString(),
                  QStringLiteral("Pictures (*.gif;*.jpg;*.jpeg;*.png;*.bmp)|*.gif;*.jpg;*.jpeg;*.png;*.bmp")))
    return;
  // The picture is just displayed with its file name. It does not become a code, since Apply does
  // nothing on this page.
  const QPixmap picture(file);
  PictureForQR->setPixmap(picture);
  lblFileName->setText(QFileInfo(file).fileName());
}

// The code's own page has no fields, so there is nothing to apply on it.
void TQRDisplayForm::PageChanged() { btnApply->setVisible(QRPageControl->currentIndex() != pgCode); }

void TQRDisplayForm::ApplyCursor() {
  // The blank cursor keeps the pointer from covering modules while the code is being scanned.
  QRImage->setCursor(cbCursorVisible->isChecked() ? Qt::ArrowCursor : Qt::BlankCursor);
}

void TQRDisplayForm::Apply() {
  // The called functions come back to this same window through ShowQrCode, which puts in the new
  // code and moves to the first page. The field texts are passed as new strings, so clearing
  // gPrefill on the way does not affect them.
  switch (QRPageControl->currentIndex()) {
    case pgUrl: ShowQrURL(U(UrlText)); break;
    case pgText: ShowQrText(U(FreeText)); break;
    case pgPhone: ShowQrPhone(U(PhoneNumberText)); break;
    case pgSms: ShowQrSms(U(PhoneNumberText2), U(MessageText)); break;
    case pgBookmark: ShowQrBookmark(U(UrlText2), U(TitleText)); break;
    case pgEmail: ShowQrEmail(U(EmailAdr)); break;
    case pgSendEmail: ShowQrSendEmail(U(EmailText), U(SubjectText), U(ContentEmailText)); break;
    case pgGeo: ShowQrGeo(U(LocationName), U(Latitude), U(Longitude)); break;
    case pgWiFi: ShowQrWiFi(U(SsidWiFi), U(PasswordWiFi), U(NetworkTypeWiFi->currentText())); break;
    case pgVCard: ShowQrVCard(U(FirstName), U(LastName), U(PhoneNumber3), U(Site2), U(Organization), U(Email2)); break;
    case pgMeCard: {
      // Filled by position, so the order must match the members of TMeCardFields. The values are
      // all strings, and the compiler would not notice two of them swapped.
      qr::TMeCardFields m{U(FirstName2), U(LastName2), U(PhoneNumber), U(VideoCall), U(Email), U(Url), U(Note),
                          U(Birthday), U(Address), U(District), U(City), U(Zip), U(Country)};
      ShowQrMeCard(m);
      break;
    }
    case pgSource: ShowQrSource(U(QRDizezAdW)); break;
    default: return;  // the picture page makes no code
  }
  btnApply->hide();
}

void TQRDisplayForm::showEvent(QShowEvent *Event) {
  // Draws the code again when the window is shown, after the base class has handled the event.
  QWidget::showEvent(Event);
  GenerateQRImage();
}

// Counterpart of the loading in the constructor, under the same key and value name. An error is
// logged and caught here, so it cannot stop the window from closing.
void TQRDisplayForm::SavePlacement() {
  try {
    TQtSizedWindow sized(this);
    TFormSizesSaver::SaveToRegistry(sized, kPlacementKey, [this](void *, bool Loading, TIntegerSaverAbstract &S) {
      if (!Loading) S.WriteInteger(u"QRCursorVisible", cbCursorVisible->isChecked() ? 1 : 0);
    });
  } catch (const std::exception &E) {
    WriteExLog(u"QRForm", u"SavePlacement", &E);
  }
}

void TQRDisplayForm::closeEvent(QCloseEvent *Event) {
  // A second close event does not store the placement again. The flag also keeps GenerateQRImage
  // from drawing afterwards.
  if (!fClosed) {
    SavePlacement();
    fClosed = true;
  }
  // Cleared now and not just in the destructor, because the deletion waits for the event loop. A
  // request in between then opens a new window instead of filling one that is about to vanish.
  if (gForm == this) gForm = nullptr;
  QWidget::closeEvent(Event);
}

// ---- the requests

void ShowQrText(const std::u16string &Text) {
  StartRequest();
  // Free text is its own payload, so the same string is remembered and encoded.
  gPrefill.Text = Text;
  ShowQrCode(Text, qpkText);
}

void ShowQrURL(const std::u16string &Url) {
  StartRequest();
  // The field gets the trimmed address, while the payload function receives the text as it was
  // passed.
  gPrefill.Url = TrimW(Url);
  ShowQrCode(qr::UrlPayload(Url), qpkURL);
}

void ShowQrEmail(const std::u16string &Address) {
  StartRequest();
  gPrefill.Email = Address;
  ShowQrCode(qr::EmailPayload(Address), qpkEmail);
}

void ShowQrPhone(const std::u16string &Number) {
  StartRequest();
  gPrefill.Phone = TrimW(Number);
  ShowQrCode(qr::PhonePayload(Number), qpkPhone);
}

void ShowQrVCard(const std::u16string &First, const std::u16string &Last, const std::u16string &Phone,
                 const std::u16string &Site, const std::u16string &Org, const std::u16string &Email) {
  // Stores nothing in gPrefill, as do the other requests below that take several separate fields;
  // in a new window their pages show older values or none.
  StartRequest();
  ShowQrCode(qr::VCardPayload(First, Last, Phone, Site, Org, Email), qpkVCard);
}

void ShowQrContact(const TQrContact &Contact) {
  StartRequest();
  // These values only fill the fields of a new window. The code is made from the finished vCard
  // text in Contact, so the two are not checked against each other.
  gPrefill.FirstName = Contact.FirstName;
  gPrefill.LastName = Contact.LastName;
  gPrefill.Phone = Contact.Phone;
  gPrefill.Organisation = Contact.Organisation;
  gPrefill.Url = Contact.HomePage;
  ShowQrCode(Contact.VCard, qpkVCard);
}

void ShowQrBookmark(const std::u16string &Url, const std::u16string &Title) {
  StartRequest();
  ShowQrCode(qr::BookmarkPayload(Url, Title), qpkBookmark);
}

void ShowQrSendEmail(const std::u16string &To, const std::u16string &Subject, const std::u16string &Body) {
  StartRequest();
  ShowQrCode(qr::SendEmailPayload(To, Subject, Body), qpkSendEmail);
}

void ShowQrSms(const std::u16string &Phone, const std::u16string &Message) {
  StartRequest();
  ShowQrCode(qr::SmsPayload(Phone, Message), qpkSms);
}

void ShowQrMeCard(const qr::TMeCardFields &Fields) {
  StartRequest();
  ShowQrCode(qr::MeCardPayload(Fields), qpkMeCard);
}

void ShowQrSource(const std::u16string &Text) {
  StartRequest();
  // Encoded exactly as given, without building a payload, so text taken from the source page can
  // be changed freely and tried.
  ShowQrCode(Text, qpkSource);
}

void ShowQrGeo(const std::u16string &Name, const std::u16string &Latitude, const std::u16string &Longitude) {
  StartRequest();
  ShowQrCode(qr::GeoPayload(Name, Latitude, Longitude), qpkGeo);
}

void ShowQrWiFi(const std::u16string &Ssid, const std::u16string &Password, const std::u16string &Type) {
  StartRequest();
  ShowQrCode(qr::WiFiPayload(Ssid, Password, Type), qpkWiFi);
}

void ShowQrWindow() {
  StartRequest();
  // qpkNone has no page, so the window ends up with the placeholder picture and the bar at 0,
  // ready for the user to pick a page.
  ShowQrCode(u"", qpkNone);
}

void ShowQrFromClipboard() {
  const QString text = QGuiApplication::clipboard()->text();
  // Checked before StartRequest, so a clipboard without text leaves both the window and the
  // remembered values as they are.
  if (text.isEmpty()) return;
  StartRequest();
  gPrefill.Text = U(text);
  ShowQrCode(U(text), qpkText);
}

void InstallQrWindow() {
  // Puts the window's entry points into the model's services, so model code can call them without
  // knowing this form. A text kind outside the switch does nothing.
  TModelOrganizerServices &S = ModelOrganizerServices();
  S.ShowQrForText = [](TQrTextKind Kind, const std::u16string &Text) {
    switch (Kind) {
      case qtkPhone: ShowQrPhone(Text); break;
      case qtkURL: ShowQrURL(Text); break;
      case qtkEmail: ShowQrEmail(Text); break;
      case qtkFreeText: ShowQrText(Text); break;
    }
  };
  S.ShowQrWindow = [] { ShowQrWindow(); };
  S.ShowQrForContact = [](const TQrContact &Contact) { ShowQrContact(Contact); };
  S.ShowQrFromClipboard = [] { ShowQrFromClipboard(); };
}

namespace {

TStartupRegistration gInstallQrWindow(InstallQrWindow, slmStartImmediately, 95, u"InstallQrWindow");

void CloseQrWindow() {
  // Deletes the window directly. Closing it would merely schedule the deletion, which needs an
  // event loop that may no longer run during shutdown.
  if (gForm) delete gForm.data();
}

TStartupRegistration gCloseQrWindow(CloseQrWindow, slmShutdown, 19721, u"CloseQrWindow");

}  // namespace
