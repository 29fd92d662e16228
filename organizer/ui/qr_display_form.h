#pragma once
// The window "QR Code Generator": shows the QR code of a text and builds
// codes for links, texts, phone numbers, messages, contacts, places and
// Wi-Fi access from the fields of its pages. There is at most one; a new
// request replaces its code and keeps what the user typed into the pages.

#include <QImage>
#include <QWidget>
#include <memory>
#include <string>

#include "model/model_services.h"
#include "organizer/qr_code.h"
#include "organizer/qr_payloads.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TVistaProBar;

// The kind of the last request, which decides the page whose tab carries
// the check mark; 0 (the empty window) and 9 have no page.
enum TQrPayloadKind : int {
  qpkNone = 0,
  qpkText = 1,
  qpkURL = 2,
  qpkEmail = 3,
  qpkPhone = 4,
  qpkVCard = 5,
  qpkBookmark = 6,
  qpkSendEmail = 7,
  qpkSms = 8,
  qpkMeCard = 10,
  qpkSource = 11,
  qpkGeo = 12,
  qpkPicture = 13,
  qpkWiFi = 14,
};

// The code, stretched proportionally and centred, drawn without smoothing so
// that its modules stay sharp.
class TQRImageView : public QWidget {
public:
  explicit TQRImageView(QWidget *Parent = nullptr);
  void SetImage(const QImage &Image);
  const QImage &Image() const { return fImage; }

protected:
  void paintEvent(QPaintEvent *Event) override;

private:
  QImage fImage;
};

class TQRDisplayForm : public QWidget {
  Q_OBJECT
public:
  TQRDisplayForm();
  ~TQRDisplayForm() override;

  // Shows Code with Payload as its source text on the first page.
  void ShowCode(std::unique_ptr<TQRCode> Code, const std::u16string &Payload);
  // Puts the remembered values of the requests into the pages' fields.
  void Prefill();
  // The check mark on the tab of Kind's page; a kind without a page shows
  // the "no image" picture and the size indicator at 0.
  void SetCheckIconActivPage(int Kind);
  // The code as a square picture of Side pixels (the smaller side of the
  // code's place when Side is 0), as Copy and Save As give it.
  QImage SquareImage(int Side = 0) const;
  // Copy and Save As (to FileName, PNG unless it ends in ".bmp").
  void CopyToClipboard() const;
  bool SaveImage(const QString &FileName) const;
  // Apply: the request of the active page made from its fields.
  void Apply();

  // The indicator's position is the code's version; its colour goes from
  // green at version 1 to red at 40.
  static QColor SizeColour(int Version);
  // The code with a quiet zone of 4 modules, a pixel a module.
  static QImage CodeImage(const TQRCode &Code);
  // The picture of an empty window.
  static QImage NoImagePicture();

  QTabWidget *QRPageControl;
  TQRImageView *QRImage;
  QPlainTextEdit *QRDizezAdW;
  QLineEdit *UrlText, *PhoneNumberText, *PhoneNumberText2, *TitleText, *UrlText2, *EmailAdr,
      *EmailText, *SubjectText, *FirstName, *LastName, *PhoneNumber3, *Email2, *Organization, *Site2;
  QPlainTextEdit *FreeText, *MessageText, *ContentEmailText;
  QLineEdit *FirstName2, *LastName2, *PhoneNumber, *VideoCall, *Email, *Url, *Note, *Birthday, *Address, *District,
      *City, *Zip, *Country;
  QLineEdit *LocationName, *Latitude, *Longitude;
  QLabel *PictureForQR, *lblFileName;
  QPushButton *btnOpenPicture;
  QLineEdit *SsidWiFi, *PasswordWiFi;
  QComboBox *NetworkTypeWiFi;
  TVistaProBar *pbQRMax;
  QPushButton *btnClose, *btnCopy, *btnSaveAs, *btnApply;
  QCheckBox *cbCursorVisible;

  const TQRCode *DisplayQR() const { return fCode.get(); }

protected:
  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;

private:
  void GenerateQRImage();
  void PageChanged();
  void ApplyCursor();
  void SaveAs();
  void OpenPicture();
  void SavePlacement();

  std::unique_ptr<TQRCode> fCode;
  QIcon *fCheckIcon = nullptr;
  bool fClosed = false;
};

// The requests. Each makes the code of its payload at level L and shows it
// in the window (made when none is open); a payload too long for any
// version is reported in an error box.
void ShowQrText(const std::u16string &Text);
void ShowQrURL(const std::u16string &Url);
void ShowQrEmail(const std::u16string &Address);
void ShowQrPhone(const std::u16string &Number);
void ShowQrVCard(const std::u16string &First, const std::u16string &Last, const std::u16string &Phone,
                 const std::u16string &Site, const std::u16string &Org, const std::u16string &Email);
// A contact as its vCard text; the pages are prefilled with its names,
// phones, organisation and home page.
void ShowQrContact(const TQrContact &Contact);
void ShowQrBookmark(const std::u16string &Url, const std::u16string &Title);
void ShowQrSendEmail(const std::u16string &To, const std::u16string &Subject, const std::u16string &Body);
void ShowQrSms(const std::u16string &Phone, const std::u16string &Message);
void ShowQrMeCard(const qr::TMeCardFields &Fields);
void ShowQrSource(const std::u16string &Text);
void ShowQrGeo(const std::u16string &Name, const std::u16string &Latitude, const std::u16string &Longitude);
void ShowQrWiFi(const std::u16string &Ssid, const std::u16string &Password, const std::u16string &Type);
void ShowQrWindow();
void ShowQrFromClipboard();

// The open window, nullptr when none is.
TQRDisplayForm *QrDisplayForm();
// Gives the model's organizer services the requests above, so that the
// viewer's, the editor's and the main window's commands open the window (a
// start-up step).
void InstallQrWindow();
