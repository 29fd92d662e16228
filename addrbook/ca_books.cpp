/*
 * Finds or makes the two certificate-authority books and fills the root one from the system's
 * trusted roots. CheckCA drives it: CABook settles which book serves a kind and says through Fresh
 * whether that book must be named and saved. AddRootCertificates then turns each certificate that
 * passes the filters into a contact, skipping those whose issuer-and-serial text in field 32
 * HeldIssuerSerials has already gathered. The book's fCARev is the state that decides whether a
 * later CheckCA does any work on a root book that is not fresh.
 */
#include "addrbook/ca_books.h"

#include <memory>
#include <set>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/book_file.h"
#include "addrbook/addr_profile.h"
#include "crypto/root_certificates.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"

namespace {

// Subjects never taken into the root book.
bool ExcludedSubject(const std::u16string &CommonName) {
  return CommonName == u"Generic Root Trust CA" || CommonName == u"Microsoft Root Authority" ||
         CommonName == u"Microsoft Root Certificate Authority";
}

// Every line of field 32 (issuer and serial number) of the contacts of Data's books.
std::set<std::u16string> HeldIssuerSerials(TAddrWindowData &Data, TAddressBook &Extra) {
  std::set<std::u16string> held;
  auto collect = [&held](TAddressBook &B) {
    for (int n = 0, count = B.Count(); n < count; ++n) {
      TAddressItem *I = B.GetItem(n);
      if (!I) continue;
      const std::u16string text = I->GetIdxAttr(32);
      for (std::size_t at = 0; at < text.size();) {
        // In "A\r\nB" the cut at \r leaves at on the \n, where end equals at, so that empty piece
        // is skipped and B comes next.
        std::size_t end = text.find_first_of(u"\r\n", at);
        if (end == std::u16string::npos) end = text.size();
        if (end > at) held.insert(text.substr(at, end - at));
        at = end + 1;
      }
    }
  };
  for (TAddressBook *B : Data.AddrBooks())
    if (B) collect(*B);
  // A book being filled need not be open in Data; the loop above would then miss its contacts.
  if (!Data.IsOpen(&Extra)) collect(Extra);
  return held;
}

// A contact of the certificate as a business entry: its common name (else
// its organisation), the organisation's fields and the subject's addresses.
void FillFromCertificate(TAddressItem &C, const TCertFacts &F, const std::u16string &Caption) {
  C.SetName(!F.CommonName.empty() ? F.CommonName : !F.Organization.empty() ? F.Organization : Caption);
  C.SetIdxAttr(9, F.Organization);
  C.SetIdxAttr(16, F.Unit);
  C.SetIdxAttr(11, F.Locality);
  C.SetIdxAttr(12, F.State);
  C.SetIdxAttr(14, F.Country);
  for (const std::u16string &e : F.Emails) C.AddEmail(e);
}

// The open book of that CA kind (the last one counts), else the open book
// with that file, else a new one opened from the file or empty without it.
TAddressBook *CABook(TAddrWindowData &Data, int Kind, const std::u16string &File, bool &Fresh) {
  TAddressBook *found = nullptr;
  for (TAddressBook *B : Data.AddrBooks())
    if (B && B->fCA == Kind) found = B;
  Fresh = false;
  // A book already marked with the kind is never fresh, even when read-only, so CheckCA goes by
  // its revision alone.
  if (found) return found;
  for (TAddressBook *B : Data.AddrBooks())
    if (B && B->fFileName == File) found = B;
  if (!found) {
    auto made = std::make_unique<TAddressBook>();
    if (IsExistingFile(File)) TBookFile::LoadFromFile(*made, File);
    if (made->BookUID().empty()) made->SetBookUID(TAddrProfile::GenerateBookUID());
    found = Data.AddAddressBook(std::move(made));
  }
  // Marks a book matched only by its file name too, so that the next call finds it by kind.
  found->SetCA(Kind);
  Fresh = found->fName.empty() || found->ReadOnly();
  if (Fresh) {
    found->fReadOnly = false;
    found->fFileName = File;
  }
  return found;
}

}  // namespace

int AddRootCertificates(TAddrWindowData &Data, TAddressBook &Book, int Revision, std::time_t Now) {
  // Another revision leaves the book and its fCARev untouched. A book at 9 is thus called with 10,
  // which returns 0, and then with 11, which does the work.
  if (Revision != kRootCARevision) return 0;
  const TCertWrapperList roots = SystemRootCertificates();
  // Returning before fCARev is raised keeps the book old, so a later CheckCA tries again.
  if (roots.empty()) return 0;
  const std::set<std::u16string> held = HeldIssuerSerials(Data, Book);
  int added = 0;
  Book.BeginUpdate();
  Book.fCARev = Revision;
  try {
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
      const TCertWrapper &W = **it;
      const TCertFacts F = CertFacts(W, Now);
      // The RsaBits > 0 test lets keys without an RSA size through, such as EC ones; 512 bits are
      // dropped, 1000 kept.
      if (F.Expired || (F.RsaBits > 0 && F.RsaBits < 1000) || ExcludedSubject(F.CommonName)) continue;
      const std::vector<std::uint8_t> der = W.CertDer();
      TAddressItem tmp;
      // The certificate goes into the scratch contact first, because this call provides the field
      // 32 text that is looked up in held.
      AddContactCertificates(tmp, std::string(der.begin(), der.end()), nullptr);
      if (held.count(tmp.GetIdxAttr(32))) continue;
      FillFromCertificate(tmp, F, W.SubjectCaptionW());
      if (Book.Add(&tmp)) ++added;
    }
  } catch (...) {
    // The update begun above must be ended on this path too before the exception goes on.
    Book.EndUpdate();
    throw;
  }
  Book.EndUpdate();
  return added;
}

void CheckCA(TAddrWindowData &Data, const std::u16string &Folder, bool Encrypted, std::time_t Now) {
  const std::u16string ext = Encrypted ? u".EBD" : u".ABD";
  bool fresh = false;
  TAddressBook *root = CABook(Data, 1, Folder + u"RootCA" + ext, fresh);
  if (fresh) {
    root->fName = GetLngString(3194);
    root->fCARev = 0;
    AddRootCertificates(Data, *root, kRootCARevision, Now);
    TBookFile::SaveToFile(*root, root->fFileName);
  } else if (root->fCARev < kRootCARevision) {
    for (int rev = root->fCARev + 1; rev <= kRootCARevision; ++rev) AddRootCertificates(Data, *root, rev, Now);
    root->StoreControlInfo();
  }
  TAddressBook *interm = CABook(Data, 2, Folder + u"IntermCA" + ext, fresh);
  if (fresh) {
    interm->fName = u"Intermediate CA";
    TBookFile::SaveToFile(*interm, interm->fFileName);
  }
}
