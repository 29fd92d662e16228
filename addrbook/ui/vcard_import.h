#pragma once
// Opening a vCard file in the contact editor: the cards of a message's
// attachment, a dropped file or a file named on the command line are offered
// one by one for adding to a book (add mode); a card file of the user's own
// (an account's card) is edited and written back (edit mode).

#include <functional>
#include <string>

#include "crypto/cert_wrappers.h"

class QWidget;
class TAddrWindowData;
class TUser;

// Flags of ImportVCardFile.
enum : int {
  vcfAddMode = 1,    // the cards come from outside (a message, a drop): offered for adding, no templates taken
  vcfShowCerts = 2,  // the Certificates page is shown
  vcfOpenCerts = 4,  // the editor opens on the Certificates page
  vcfKeepOK = 8,     // add mode keeps the OK button (else "Add to address book" alone adds)
  vcfInStore = 16,   // the file lies in the user data store: read and written through its cipher
};

// What edit mode works with besides the file.
struct TVCardFileEdit {
  // The card made when the file holds none.
  std::u16string DefaultName, DefaultEmail, DefaultCompany;
  TUser *User = nullptr;                       // the account of the certificate actions
  const TCertWrapperList *Certs = nullptr;     // the certificates shown (copied)
  const std::string *CertImport = nullptr;     // a certificate offered for import on the page
  // Called with the page's certificates when OK closes the editor after they changed.
  std::function<void(const TCertWrapperList &)> CertsChanged;
};

// Reads the cards of File and shows them in a modal contact editor over
// Owner. Add mode: the cards are offered for adding to Data's books through
// the add panel's "Add to address book"; OK is hidden and disabled unless
// vcfKeepOK is given, and then stores the shown card as well. A file
// without a card shows "Could not read vCard file" and answers false;
// otherwise the answer is whether the editor was confirmed with OK. Edit
// mode: the first card (or a new one of Edit's defaults) is edited, and OK
// writes every card back to the file anew, as vCard 3.0 when the file's last
// card was 3.0 and as 2.1 otherwise; a file that cannot be written is told
// ("Could not save vCard") and the editor shows again. The answer is
// whether the file was written.
bool ImportVCardFile(TAddrWindowData &Data, const std::u16string &File, int Flags, QWidget *Owner,
                     const TVCardFileEdit &Edit = {});
