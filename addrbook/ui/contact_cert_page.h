#pragma once
// The contact editor's "Certificates" page: the certificates a contact
// holds (subject, issuer, end of validity, root), imported from DER, PEM,
// PKCS #7 or PKCS #12 files or a datum handed over, viewed, exported and
// deleted, the user's own certificate generated from the contact's data, and
// the key token's editor, after which the certificates whose keys the token
// holds refer to it. The page keeps its own list; the editor stores it into
// the entry on OK when it changed.

#include <QWidget>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "crypto/cert_generate.h"
#include "crypto/cert_wrappers.h"

class QPushButton;
class QTreeWidget;
class TAccountCertificates;
class TAddressItem;
class TObject;
class TUser;

// The certificate windows of the message security, which lie above the
// address book; the program fills them. Unfilled, View, Export and Generate stay hidden.
struct TContactCertHooks {
  // Shows the certificate (with the list for its chain); whether it changed.
  std::function<bool(const TCertWrapper &W, const TCertWrapperList &All, TObject *AUser, QWidget *Owner)> View;
  // Exports the chosen certificates.
  std::function<void(const std::vector<const TCertWrapper *> &Chosen, const TCertWrapperList &All, TObject *AUser,
                     QWidget *Owner)>
      Export;
  // Lets the user edit the subject of a certificate about to be generated;
  // false when cancelled.
  std::function<bool(std::vector<TCertNameAttr> &Name, QWidget *Owner)> EditName;
  // Asks where a certificate request goes: Action 0 the clipboard, 1 the
  // file named by Target, 2 a message to the address Target in the
  // account's Outbox; and, as Flags offer it (CertRequestEncryptionKeyFlags),
  // whether a public key for encryption is added. False when cancelled.
  // Unfilled, Request stays hidden.
  std::function<bool(TObject *AUser, int Flags, int &Action, std::u16string &Target, bool &AddEncryptionKey,
                     QWidget *Owner)>
      ChooseRequestOutput;
};
TContactCertHooks &ContactCertHooks();

class TContactCertPage : public QWidget {
  Q_OBJECT
public:
  explicit TContactCertPage(QWidget *Parent = nullptr);

  // Loads the list (the page takes it over); not modified after it.
  void SetCerts(TCertWrapperList L);
  const TCertWrapperList &Certificates() const { return fCerts; }
  bool Modified() const { return fModified; }
  // The account of the actions that need one (none: a contact of a book).
  void SetUser(TUser *AUser);
  TUser *User = nullptr;

  // Adds the certificates of the data as Import does; shows "no certificate"
  // when none held one. Whether any was added.
  bool ImportData(const std::vector<std::string> &Data);
  // Removes the selected certificates; a self-signed one with a key is
  // taken out of the other entry that holds it too (through OnRemoveElsewhere).
  void DeleteSelected();
  std::function<void(const TCertWrapper &W)> OnRemoveElsewhere;
  // Asks whether the account's signing certificates are chosen anew, and
  // then forgets which certificate signs for each of its addresses.
  void bResetSignersClick();
  // Chooses files and imports them.
  void bImportClick();
  // Generates a key and a self-signed certificate named after the contact
  // (the name edited first), adds it to the account's own certificates and
  // puts it at the head of the list.
  void bGenerateClick();
  // Makes a request for a certificate over the focused certificate's key
  // (one that may sign), with a public key for encryption from a file when
  // the user asks, and puts it where the user chooses.
  void bRequestClick();
  // Copies the editor's fields into an entry (the contact as it is edited).
  std::function<void(TAddressItem &E)> FillEntry;
  // The clock a generated certificate starts at.
  std::function<std::time_t()> Now = [] { return std::time(nullptr); };
  void bViewClick();
  void bExportClick();
  // Enables "Token Editor" when the key token has an editor (the editor's first activation).
  void EnableTokenEditor();
  // Lets the user choose a token and edit it, offering the focused
  // certificate's key; then every certificate whose key the token holds
  // refers to it, and the account's own certificates take them so.
  void nEditTokenClick();

  QTreeWidget *CertList = nullptr;
  QPushButton *bImport = nullptr, *bView = nullptr, *bExport = nullptr, *bDelete = nullptr, *bResetSigners = nullptr,
              *bGenerate = nullptr, *bRequest = nullptr, *nEditToken = nullptr;

private:
  // The certificate of the focused row, null without one.
  const TCertWrapper *FocusedCert() const;
  void Refill(const TCertWrapper *Select);
  void UpdateButtons();
  std::vector<int> SelectedRows() const;
  // Asks for the file of a public key for encryption and reads it; false
  // when cancelled or when it holds no key (told).
  bool LoadEncryptionKey(std::string &Key);
  // Changes the account's own certificates and writes them; nothing when
  // their store exists but cannot be read (told), and a cancelled password
  // leaves them unchanged. Whether they were written.
  bool ChangeAccountCerts(const std::function<void(TAccountCertificates &A)> &Change);
  // The wrapper as the token editor offers it: itself when it holds its
  // key, else the account's own wrapper of the same certificate with its key.
  const TCertWrapper *KeyHolder(const TCertWrapper &W);

  TCertWrapperList fCerts;
  bool fModified = false;
};
