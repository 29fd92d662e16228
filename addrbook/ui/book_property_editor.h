#pragma once
// The book properties dialog (TABookPropertyEditor, "Edit Address Book
// Properties"): a book's name, file, kind and comments, the directory
// server of LDAP and Windows books, the account and schedule of books
// synchronised with a server (a Google book's Sign in opens the browser),
// and figures about the book file gathered in a worker, with a Compact
// button that compacts the file in another worker.
// The address book window opens it for a book's Properties and for a new book.

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "addrbook/address_book.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TAddrWindowData;
class TDataContainer;
class TGoogleAuthTask;

struct TBookFileImage;

class TABookPropertyEditor : public QDialog {
public:
  explicit TABookPropertyEditor(QWidget *Owner = nullptr);
  ~TABookPropertyEditor() override;

  // Loads the dialog from the book (AddrBk :=) and asks for the file's figures.
  void SetAddrBk(TAddressBook &Book);
  TAddressBook *AddrBk() const { return AB; }
  // The combo position of a kind (its low 7 bits; 0 when not offered), and
  // the kind of the selected entry.
  int BookTypeToIdx(TAddressBookType Kind) const;
  TAddressBookType IdxToBookType() const;
  // OK: a name made when there is none, every field written back, and the
  // book saved under a new file name; false keeps the dialog open.
  bool Store();
  // The number of a made name (0..9999); tests give their own.
  std::function<int()> RandomNumber;
  // Reads a book marked for reload again when the dialog goes (the book's
  // own LoadFromFile when empty); the window lets go of its contacts first.
  std::function<void(TAddressBook &)> OnReload;

  QTabWidget *Book = nullptr;
  QWidget *tsInfo = nullptr, *Specific = nullptr, *tsComments = nullptr;
  QLineEdit *eName = nullptr, *eFile = nullptr;
  QPushButton *bChange = nullptr, *bCompress = nullptr, *bCheckEndPoint = nullptr, *bDefaultPort = nullptr;
  QCheckBox *cbDefault = nullptr;
  QLabel *lbFileInfo = nullptr, *lbBookType = nullptr, *lb_SyncMode = nullptr, *lbLastSync = nullptr,
         *lbUserID = nullptr, *lbEndPoint = nullptr, *lbSrvPassword = nullptr, *lbLdapUser = nullptr,
         *lbLdapPwd = nullptr;
  QComboBox *cbABType = nullptr, *cb_SyncFrequency = nullptr, *eUserID = nullptr, *cbConnectionType = nullptr;
  QLineEdit *eServer = nullptr, *eServerPassword = nullptr, *eLdapHost = nullptr, *eLdapBase = nullptr,
            *eLdapUser = nullptr, *eLdapPwd = nullptr;
  QSpinBox *ePort = nullptr, *eLimit = nullptr, *eTimeout = nullptr;
  QGroupBox *gbLDAP = nullptr, *gbLogin = nullptr;
  QCheckBox *cbLdapLogin = nullptr, *cbLDAPUnicode = nullptr, *cbAllowClearPassword = nullptr;
  // The same choice for a CardDAV server's password, beside it on the General page.
  QCheckBox *cbServerAllowClearPassword = nullptr;
  QPlainTextEdit *eMemo = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr;
  // A Google book signs in to its service in the browser.
  QPushButton *bSignIn = nullptr;
  QLabel *lbSignIn = nullptr;

  // Whether a compaction is running.
  bool Compressing() const { return fCompressing; }

private:
  void FillTypeCombo();
  void KindLayout();
  void KindChanged();
  void WindowsDomainPrefill();
  void ConnectionTypeChanged();
  void PortChanged();
  void LoginClicked();
  void NameChanged();
  void ChangeClicked();
  void AskFileInfo();
  void CompressClicked();
  void SignInClicked();
  void FiguresArrived(TDataContainer &Info);
  int DefaultPort(int ConnType) const;
  int &RememberedPort(int ConnType);
  void done(int R) override;
  // The book marked for reload is read again when the dialog goes.
  void ReloadIfMarked();

  TAddressBook *AB = nullptr;
  int fLdapRegularPort = 389, fLdapTLSPort = 636, fADRegularPort = 3268, fADTLSPort = 3269;
  int fDefaultRegularPort = 389, fDefaultTLSPort = 636;
  int fCanAutoChangeLdapPort = 0;
  int fPrevConnType = lctRegular;
  TAddressBookType abhOld = abhLocal;
  std::u16string fLdapHostOld, fLdapBaseOld;
  int fLdapPortOld = 389, fConnectionTypeOld = lctRegular;
  std::u16string fLastFileInfoName;
  // The bytes the figures were gathered from, kept while Compact is offered
  // so that the compaction need not read the file again.
  std::shared_ptr<TBookFileImage> fFileImage;
  bool fFileAutoName = true;
  bool fCompressing = false;
  bool fReloaded = false;
  // Tells the workers whether the dialog still takes their figures.
  std::shared_ptr<std::atomic<bool>> fAlive;
  // The sign-in under way, cancelled and waited for when the dialog goes.
  std::shared_ptr<TGoogleAuthTask> fSignInTask;
  std::thread fSignIn;
};

// The file name a book's name gives: the characters a file name cannot hold
// and trailing dots dropped, the book extension added (".EBD" in an
// encrypted store), in the mail folder.
std::u16string BookFileNameFor(const std::u16string &Name);
// A book file dialog's text (extension or filter): "ABD" becomes "EBD" in an
// encrypted store.
QString EncryptedBookText(const std::u16string &Text);

// The window's Properties of a book: the dialog with the default-book box,
// and on OK the book's settings stored, the default book set and the
// profile written. True on OK.
bool EditBookProperties(TAddrWindowData &Data, TAddressBook &Book, QWidget *Owner);

// The book read again from its file, the window's tree and grid letting go
// of its contacts first and showing the book anew after.
void ReloadBookInWindow(TAddrWindowData &Data, TAddressBook &Book);

// The window's New Address Book: a new book in the dialog, saved under its
// file (asked for when the dialog has none), added to the open books, made
// the default book when its box is ticked, and the profile stored. The new
// book, or nullptr when cancelled.
TAddressBook *NewAddressBook(TAddrWindowData &Data, QWidget *Owner);
