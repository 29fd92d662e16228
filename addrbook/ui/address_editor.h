#pragma once
// The contact editor ("Edit Address Entry", TAddressEditor): one contact's
// names and display name, addresses, groups, handle, sex and photo, its home
// and business data and birthday, its own templates for new messages,
// replies and forwards, its character set and options. Opened modally (the
// details of a look-up) or non-modally with continuations (the window's new
// contact and properties, adding an address from a message); OK stores the
// form into the contact of the chosen book, asking whether a contact moved to
// another book leaves the old one. Every live editor is in one list, so that
// deleting a contact closes the editors of it.

#include <QDate>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "widgets/ui/basic_form.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class TAddrWindowData;
class TAddressBook;
class TAddressItem;
class TContactCertPage;
class TFr_Template;
class TTemplatePages;

class TAddressEditor : public TBasicForm {
  Q_OBJECT
public:
  // Told once: OK after a successful OK, Cancel when the editor closes without one.
  using TContOK = std::function<void(TAddressEditor &)>;
  using TContCancel = std::function<void(TAddressEditor &, bool &CanClose)>;
  static constexpr int kPhotoWidth = 120, kPhotoHeight = 144;

  // Data: the program's address book data (its books and Deleted items).
  explicit TAddressEditor(TAddrWindowData &Data, QWidget *Owner = nullptr);
  ~TAddressEditor() override;

  // Loads an entry of ABook (ABook nullptr for an entry of no book).
  void SetData(TAddressItem *AData, TAddressBook *ABook);
  // Loads the fields of Template as a new entry for ABook.
  void SetNewEntry(TAddressItem &Template, TAddressBook *ABook);
  // The photo shown (JPEG or PNG bytes draw; none clears), and the new photo once changed.
  void SetImage(const std::optional<std::string> &Photo);
  std::optional<std::string> GetImage() const;
  // Edits a card of no book (an account's own card, a card file): OK stores
  // the form into it and into no book; the caller keeps the card and its
  // certificates. What a card file cannot hold is left out: the book
  // selector, groups and handle (disabled), the template pages, the
  // character set, favourite and secondary-address choices.
  void SetPersonalCard(TAddressItem &Card);
  // Shows or hides the Certificates page.
  void ShowCertificatesPage(bool Show);
  // Sets a new photo as "Change..." does (JPEG bytes), marked as changed.
  void SetChangedImage(const std::string &Jpeg);
  // Entries offered one by one for adding (not owned; they outlive the editor).
  void SetAddList(const std::vector<TAddressItem *> &L);
  // Stores the continuations and shows the editor non-modally; it frees itself when closed.
  void ShowWithContProc(TContOK OK, TContCancel Cancel);
  // Whether this editor edits the entry.
  bool Edits(const TAddressItem *AItem) const;
  // Closes (with Cancel) every editor of the entry, as when it is deleted.
  static void CancelEditing(const TAddressItem *AItem);
  // The live editors.
  static const std::vector<TAddressEditor *> &Editors();
  // At the end of the books: frees the non-modal editors without telling
  // their callers and ends the modal ones as cancelled (their creators free them).
  static void FreeAll();

  // OK's checks and storing: false (the editor stays) when a check failed or the user cancelled.
  bool PerformOK();
  // The form's fields into the entry.
  void StoreToEntry(TAddressItem &E);
  // Opens on the Certificates page, importing the datum (DER, PEM, PKCS #7 or
  // PKCS #12) when one is given, once the editor shows.
  void OpenCertificates(const std::string *Import = nullptr);
  // Mass edit of several contacts: the form shows Template (the values they
  // share; MixedSex leaves the sex unchosen) with the fields that name one
  // contact disabled and no book chooser; OK stores the form into Template
  // and adds no contact. ABook nullptr: the groups cannot be set.
  void SetMassEdit(TAddressItem &Template, TAddressBook *ABook, bool MixedSex);
  // Whether the form has a sex chosen.
  bool SexChosen() const;
  // Without OK (a look-up's read-only details).
  void SetReadOnly(bool ReadOnly);

  bool Success() const { return fSuccess; }
  // The entry the last successful OK stored, nullptr before.
  TAddressItem *StoredEntry() const { return fStored; }
  // Today's local date for an entry without birthday (tests pass a fixed one).
  std::function<TDateTime()> Clock;

  // Controls, by the pages they are on.
  QTabWidget *Book = nullptr;
  QWidget *tsGeneral = nullptr, *tsPersonal = nullptr, *tsBusiness = nullptr, *tsTemplate = nullptr,
          *tsReply = nullptr, *tsForward = nullptr, *tsMemo = nullptr;
  // The contact's certificates (absent while S/MIME keeps certificates on the system's token).
  TContactCertPage *tsCerts = nullptr;
  QLineEdit *eFirstName = nullptr, *eMiddleName = nullptr, *eLastName = nullptr, *ePresent = nullptr,
            *eGroups = nullptr, *eHandle = nullptr, *eSexComment = nullptr;
  QComboBox *cbPresentType = nullptr, *cbSex = nullptr;
  QPushButton *bGroups = nullptr, *bChangePhoto = nullptr, *bClearPhoto = nullptr;
  QPlainTextEdit *eMail = nullptr;
  QLabel *gPhoto = nullptr;
  QLineEdit *eHomeAddr = nullptr, *eHomeCity = nullptr, *eHomeState = nullptr, *eHomeZIP = nullptr,
            *eHomeCountry = nullptr, *eHomePage = nullptr, *eHomePhone = nullptr, *eHomeFax = nullptr,
            *eHomeMobile = nullptr, *eNamePrefix = nullptr, *eNameSuffix = nullptr;
  QPushButton *bHomeWeb = nullptr;
  QCheckBox *cbBirthday = nullptr;
  QDateEdit *dtBirthday = nullptr;
  QLineEdit *eBusAddr = nullptr, *eBusCity = nullptr, *eBusState = nullptr, *eBusZIP = nullptr,
            *eBusCountry = nullptr, *eCompany = nullptr, *eJobTitle = nullptr, *eBusDept = nullptr,
            *eBusOffice = nullptr, *eBusPhone = nullptr, *eBusFax = nullptr, *eBusPager = nullptr,
            *eUaEDRPOU = nullptr, *eBusPage = nullptr;
  QPushButton *bVisitBusPage = nullptr;
  QCheckBox *cbTemplate = nullptr, *cbReply = nullptr, *cbForward = nullptr;
  TFr_Template *TplFrame = nullptr;
  QPlainTextEdit *eMemo = nullptr;
  QCheckBox *cbCharset = nullptr, *cbFavourite = nullptr, *cbAddSecondary = nullptr;
  QComboBox *eCharset = nullptr;
  QWidget *pnAdd = nullptr;
  QComboBox *cbAdd = nullptr, *cbABook = nullptr;
  QPushButton *bAdd = nullptr, *bOK = nullptr, *bCancel = nullptr, *bHelp = nullptr;

  // The button handlers.
  void bOKClick();
  void bCancelClick();
  void bAddClick();
  void cbAddChange(int Index);
  void bChangePhotoClick();
  void mpClearPhotoClick();
  // Opens the web address of the field with the desktop's opener (http and https only).
  void OpenWebPage(QLineEdit *Field);

  // Escape: a non-modal editor closes (and so answers its Cancel continuation and frees itself).
  void reject() override;

protected:
  void closeEvent(QCloseEvent *E) override;
  void showEvent(QShowEvent *E) override;
  bool eventFilter(QObject *O, QEvent *E) override;

private:
  void BuildForm();
  void FillBooks();
  void LoadFields(TAddressItem &E, TAddressBook *ABook);
  void UpdateDisplayName();
  // Hides the book selector and its label.
  void HideBookSelector();
  void UpdateCaption();
  TAddressBook *ChosenBook() const;
  void ShowPhoto();
  void ShowPendingCerts();

  TAddrWindowData &fData;
  std::u16string fCaption;
  std::u16string LastPhotoFName;
  struct {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
  } LastSelRect;
  bool fClosing = false;
  // The three template pages with their shared frame.
  TTemplatePages *fTplPages = nullptr;
  bool fSuccess = false;
  TContOK fContProcOK;
  TContCancel fContProcCancel;
  TAddressItem *Data = nullptr;
  std::uint32_t DataID = 0xFFFFFFFFu;
  TAddressBook *XBook = nullptr;
  TAddressItem *fStored = nullptr;
  std::optional<std::string> xImage;
  bool xImageModified = false, xImageClear = false;
  bool NewDisabled = false;
  bool GroupsModified = false;
  // The stored birthday text when it does not read as a date: kept unless the user changes the birthday.
  std::optional<std::u16string> fUnreadBirthday;
  bool fBirthdayTouched = false;
  std::u16string fLoadedMemo;
  // The addresses the entry had when it was loaded (the photo cache forgets them after OK).
  std::vector<std::u16string> fOldEmails;
  bool fLoading = false;
  bool fOpenCerts = false;
  TAddressItem *fPersonal = nullptr;
  TAddressItem *fMassEdit = nullptr;
  std::optional<std::string> fCertImport;
};

// Opens a non-modal editor for the entry of its book (raising one that already
// edits it); OK refreshes the address book window.
TAddressEditor *EditAddressEntry(TAddrWindowData &Data, TAddressItem &Entry, QWidget *Owner);
// Opens a non-modal editor for a new entry of Book, in the "+"-joined groups.
TAddressEditor *NewAddressEntry(TAddrWindowData &Data, TAddressBook *Book, const std::u16string &Groups,
                                QWidget *Owner);
