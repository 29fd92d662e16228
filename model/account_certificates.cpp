/*
 * Reads an account's three certificate lists from enciphered store files on first use, holds them
 * in memory and writes each back as a whole. A reader deciphers its file into a memory stream and
 * parses it; after a failure it sets a flag, and later calls return null without opening the file.
 * When the failing file has bytes in it, a second flag makes the matching writer move it aside
 * before saving. The PFX and association failures are remembered in the object, that of the
 * per-address choices in the account's settings. Additions change memory only until a rewrite, a
 * commit or the start-up hook stores them.
 */
#include "model/account_certificates.h"

#include <sys/stat.h>

#include "config/damaged_files.h"
#include "config/store_files.h"
#include "crypto/pkcs_objects.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/lists.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/model_startup.h"
#include "platform/utf.h"

namespace {

// Bounds of one stored choice.
constexpr std::uint32_t kMaxEmailUnits = 2048;
constexpr std::uint32_t kMaxSerialBytes = 256;
constexpr std::uint32_t kMaxIssuerBytes = 64 * 1024;
// Comes to 4096 + 1 + 256 + 65536 + 16 = 69905 bytes. A record that claims more is refused before
// any buffer is made for it.
constexpr std::uint32_t kMaxRecordSize = 2 * kMaxEmailUnits + 1 + kMaxSerialBytes + kMaxIssuerBytes + 16;

// The number of bytes of the raw file, -1 when it is missing.
std::int64_t RawFileSize(const std::u16string &FileName) {
  struct stat st {};
  // A directory or another non-regular file also gives -1, so callers can test for "> 0" to single
  // out a file that holds something which may be lost.
  if (::stat(Utf16ToUtf8(FileName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

// Reads the whole deciphered file; false when it is missing. Raises when it cannot be read.
bool ReadAccountFile(const std::u16string &FileName, TMemoryStream &Data) {
  if (RawFileSize(FileName) < 0) return false;
  if (!LoadStoreFileToStream(FileName, Data)) throw Exception(u"\"" + FileName + u"\" cannot be opened");
  // The parsers start at the current position, so the stream is rewound whatever position loading
  // left it at.
  Data.SetPosition(0);
  return true;
}

// Forgets the plain text of a data file held in memory.
void Wipe(TMemoryStream &M) {
  if (M.GetSize() > 0) WipeSecretMemory(M.Memory(), static_cast<std::size_t>(M.GetSize()));
}

}  // namespace

// Records before the damaged one are still returned: with a bad third record the caller gets two
// choices and Damaged set. Data that just ends between records, without an end record, is not
// damage.
TSCEmailCrAPIList ParseSCEmailsCrAPI(TStream &S, bool &Damaged) {
  TSCEmailCrAPIList out;
  Damaged = false;
  const std::int64_t end = S.GetSize();
  while (S.GetPosition() < end) {
    std::uint32_t kind = 0, size = 0;
    if (!ReadVarUInt(S, kind) || !ReadVarUInt(S, size)) {
      Damaged = true;
      break;
    }
    if (kind == 0) {
      // Kind 0 ends the reading in either case, but with a size such as 1 it counts as damage.
      // Bytes after a proper end record are not looked at.
      Damaged = size != 0;
      break;
    }
    const std::int64_t start = S.GetPosition();
    // The difference is the number of bytes left after the two header numbers. A size of 90 with
    // 50 left stops here, before the allocation.
    if (kind != 1 || size > kMaxRecordSize || size > end - start) {
      Damaged = true;
      break;
    }
    // The record's bytes alone, so its object cannot read past them and must use them all.
    std::string bytes(size, '\0');
    if (size && S.Read(bytes.data(), size) != static_cast<std::int64_t>(size)) {
      Damaged = true;
      break;
    }
    TMemoryStream one(std::move(bytes));
    auto item = std::make_unique<TSCEmailCrAPI>();
    if (!item->Load(one) || one.GetPosition() != static_cast<std::int64_t>(size)) {
      Damaged = true;
      break;
    }
    out.push_back(std::move(item));
  }
  return out;
}

void WriteSCEmailsCrAPI(TStream &S, const TSCEmailCrAPIList &L) {
  for (const auto &item : L) {
    if (!item) continue;
    // Each choice is stored in a stream of its own first, because its size has to be written ahead
    // of its bytes.
    TMemoryStream one;
    item->Store(one);
    WriteVarUInt(S, 1);
    WriteVarUInt(S, static_cast<std::uint32_t>(one.GetSize()));
    S.WriteString(one.DataString());
  }
  WriteVarUInt(S, 0);
  WriteVarUInt(S, 0);
}

// ---- the account's lists

TAccountCertificates &TAccountFiles::Certificates() {
  // Made on the first request and owned by the account's files object, so all callers for one
  // account share the same lists and failure flags.
  if (!fCertificates) fCertificates = std::make_unique<TAccountCertificates>(fUser);
  return *fCertificates;
}

TAccountCertificates &AccountCertificates(TUser &U) { return AccountFiles(U).Certificates(); }

TAccountCertificates::TAccountCertificates(TUser &AUser) : fUser(AUser) {}

TAccountCertificates::~TAccountCertificates() {
  // The wrappers name the source; they go first.
  fCertWrappers.reset();
  fSourceTemplate.reset();
}

// A report that fails is only logged, so the reader that called it can still finish and return its
// result.
void TAccountCertificates::ReportUnreadable(const std::u16string &FileName, const std::u16string &What) {
  try {
    ReportDamagedFile(u"Records", FileName, What);
  } catch (const std::exception &e) {
    WriteExLog(u"Records", u"ReportUnreadable", &e);
  }
}

void TAccountCertificates::KeepUnreadable(bool &Unreadable, const std::u16string &FileName) {
  if (!Unreadable) return;
  // When this raises, the flag stays set and the caller never reaches its save, so the old file is
  // not replaced and a later rewrite tries again.
  KeepDamagedFileAside(u"Records", FileName);
  Unreadable = false;
}

TCertWrapperSourceUserPFX *TAccountCertificates::CertWrapperSourceTemplate() {
  if (!fSourceTemplate) fSourceTemplate = std::make_unique<TCertWrapperSourceUserPFX>(&fUser);
  return fSourceTemplate.get();
}

TCertWrapperList *TAccountCertificates::CertWrappers(HWND Parent) {
  // A remembered failure ends here as well, so the user is not asked for the password at each
  // call. After AddCertWrapper the list can exist while the failure flag is still set.
  if (fCertWrappers || fCertWrapperReadFailed) return fCertWrappers.get();
  const std::u16string file = AccountFiles(fUser).PFXFName();
  TMemoryStream data;
  try {
    if (ReadAccountFile(file, data)) fCertWrappers = LoadCertWrappersFromPfx(data, CertWrapperSourceTemplate(), Parent);
  } catch (const std::exception &e) {
    WriteExLog(u"Records", u"CertWrappers", &e);
    fCertWrappers.reset();
  }
  if (!fCertWrappers) {
    fCertWrapperReadFailed = true;
    // A missing file is remembered as a failed read too, but there is nothing to keep or report,
    // so only a file with content gets the unreadable mark.
    if (RawFileSize(file) > 0) {
      fPfxUnreadable = true;
      ReportUnreadable(file, u"no certificate store that opens with the password given");
    }
  }
  // The handler above does not rethrow, so the deciphered keys are wiped after a caught failure
  // too.
  Wipe(data);
  return fCertWrappers.get();
}

// Does not read the file. A list made here holds the new certificate alone, and CertWrappers then
// returns it without reading, so call CertWrappers first when the stored certificates must stay.
void TAccountCertificates::AddCertWrapper(std::unique_ptr<TCertWrapper> W) {
  if (!W) return;
  if (!fCertWrappers) fCertWrappers = std::make_unique<TCertWrapperList>();
  fCertWrappers->push_back(std::move(W));
}

void TAccountCertificates::RewriteCertWrappers(HWND Parent) {
  TMemoryStream data;
  try {
    static const TCertWrapperList kNone;
    // Building the PFX comes first because it may ask for a password and raise; at that point
    // nothing on disk has been touched.
    SaveCertWrappersToPfx(data, fCertWrappers ? *fCertWrappers : kNone, CertWrapperSourceTemplate(), Parent);
    const std::u16string file = AccountFiles(fUser).PFXFName();
    ForceDirectoriesLogged(AccountFiles(fUser).HomeDir());
    KeepUnreadable(fPfxUnreadable, file);
    fCertWrapperReadFailed = false;
    SaveStreamToStoreFile(file, data);
  } catch (...) {
    Wipe(data);
    throw;
  }
  Wipe(data);
}

// The unreadable mark and the certificate source stay, so a later rewrite still keeps a bad file
// aside and a password the source knows can be used again.
void TAccountCertificates::PurgeCertWrappers() {
  fCertWrapperReadFailed = false;
  fCertWrappers.reset();
}

TEmailCertAssociationList *TAccountCertificates::EmailCertAssociations() {
  if (fEmailCertAssociations || fEmailCertAssociationsReadFailed) return fEmailCertAssociations.get();
  const std::u16string file = AccountFiles(fUser).SCEFName();
  TMemoryStream data;
  try {
    if (ReadAccountFile(file, data)) fEmailCertAssociations = LoadEmailCertAssociations(data);
  } catch (const std::exception &e) {
    WriteExLog(u"Records", u"EmailCertAssociations", &e);
    fEmailCertAssociations.reset();
  }
  if (!fEmailCertAssociations) {
    fEmailCertAssociationsReadFailed = true;
    if (RawFileSize(file) > 0) {
      fSceUnreadable = true;
      ReportUnreadable(file, u"no list of certificate choices");
    }
  }
  return fEmailCertAssociations.get();
}

void TAccountCertificates::AddEmailCertAssociationToQueue(std::unique_ptr<TEmailCertAssociation> A) {
  if (!A) return;
  if (!fNewEmailCertAssociationsQueue) fNewEmailCertAssociationsQueue = std::make_unique<TEmailCertAssociationList>();
  fNewEmailCertAssociationsQueue->push_back(std::move(A));
}

void TAccountCertificates::CommitEmailCertAssociationQueue() {
  if (!fNewEmailCertAssociationsQueue) return;
  // Called for its effects: the stored associations are loaded so that the queue is appended to
  // them, and an unreadable file is marked before the write below.
  EmailCertAssociations();
  if (!fEmailCertAssociations) fEmailCertAssociations = std::make_unique<TEmailCertAssociationList>();
  for (auto &a : *fNewEmailCertAssociationsQueue) fEmailCertAssociations->push_back(std::move(a));
  fNewEmailCertAssociationsQueue.reset();
  WriteEmailCertAssociations();
}

// Needs fEmailCertAssociations to be set; both callers make the list first. The failed-read flag
// is cleared last, once the save has succeeded.
void TAccountCertificates::WriteEmailCertAssociations() {
  TMemoryStream data;
  SaveEmailCertAssociations(data, *fEmailCertAssociations);
  const std::u16string file = AccountFiles(fUser).SCEFName();
  ForceDirectoriesLogged(AccountFiles(fUser).HomeDir());
  KeepUnreadable(fSceUnreadable, file);
  SaveStreamToStoreFile(file, data);
  fEmailCertAssociationsReadFailed = false;
}

void TAccountCertificates::RollbackEmailCertAssociationQueue() { fNewEmailCertAssociationsQueue.reset(); }

void TAccountCertificates::ClearEmailCertAssociations() {
  fNewEmailCertAssociationsQueue.reset();
  fEmailCertAssociations = std::make_unique<TEmailCertAssociationList>();
  WriteEmailCertAssociations();
}

TSCEmailCrAPIList *TAccountCertificates::SCEmailsCrAPI() {
  if (fSCEmailsCrAPI) return fSCEmailsCrAPI.get();
  TAccountSettings settings(fUser);
  const std::u16string file = AccountFiles(fUser).FileInHome(GetAccountSccFileName());
  if (settings.GetSCEmailsCrAPIReadFailed()) {
    // An earlier read failed: the file is not read again, and it is kept
    // aside before anything replaces it.
    if (RawFileSize(file) > 0) fSccUnreadable = true;
    return nullptr;
  }
  // Set while reading: a read that brings the program down is not tried again.
  settings.SetSCEmailsCrAPIReadFailed(true);
  TMemoryStream data;
  bool damaged = false;
  try {
    // Unlike the two other readers, a missing file is a success here and gives an empty list.
    if (ReadAccountFile(file, data))
      fSCEmailsCrAPI = std::make_unique<TSCEmailCrAPIList>(ParseSCEmailsCrAPI(data, damaged));
    else
      fSCEmailsCrAPI = std::make_unique<TSCEmailCrAPIList>();
  } catch (const std::exception &e) {
    WriteExLog(u"Records", u"SCEmailsCrAPI", &e);
    fSCEmailsCrAPI.reset();
    damaged = true;
  }
  if (damaged && RawFileSize(file) > 0) {
    fSccUnreadable = true;
    ReportUnreadable(file, fSCEmailsCrAPI ? u"a damaged record" : u"its data cannot be deciphered");
  }
  // A partial list counts as read, so the stored failure is cleared; only fSccUnreadable then
  // remembers that the file held more than was loaded.
  settings.SetSCEmailsCrAPIReadFailed(fSCEmailsCrAPI == nullptr);
  return fSCEmailsCrAPI.get();
}

void TAccountCertificates::AddSCEmailCrAPI(std::unique_ptr<TSCEmailCrAPI> C) {
  if (!C) return;
  // Loads the stored choices first, so the new one is appended to them instead of standing alone.
  SCEmailsCrAPI();
  if (!fSCEmailsCrAPI) fSCEmailsCrAPI = std::make_unique<TSCEmailCrAPIList>();
  fSCEmailsCrAPI->push_back(std::move(C));
  fUser.SetChanges(uchSCEmailCrAPI, true);
}

void TAccountCertificates::RewriteSCEmailsCrAPI() {
  // Looking at the file first tells whether it holds what could not be read.
  if (!fSCEmailsCrAPI) SCEmailsCrAPI();
  TMemoryStream data;
  static const TSCEmailCrAPIList kNone;
  WriteSCEmailsCrAPI(data, fSCEmailsCrAPI ? *fSCEmailsCrAPI : kNone);
  const std::u16string file = AccountFiles(fUser).FileInHome(GetAccountSccFileName());
  ForceDirectoriesLogged(AccountFiles(fUser).HomeDir());
  TAccountSettings settings(fUser);
  KeepUnreadable(fSccUnreadable, file);
  SaveStreamToStoreFile(file, data);
  // Runs after the save, so a save that raises leaves the stored failure in place.
  if (settings.GetSCEmailsCrAPIReadFailed()) settings.SetSCEmailsCrAPIReadFailed(false);
}

void InstallAccountCertificateHooks() {
  ModelStartupServices().StoreCertificateChoices = [](TUser &U) {
    try {
      AccountCertificates(U).RewriteSCEmailsCrAPI();
      // The mark is cleared only after the rewrite has returned. A failure is logged and not
      // passed on, and the choices stay marked as changed.
      U.SetChanges(uchSCEmailCrAPI, false);
    } catch (const std::exception &e) {
      WriteExLog(u"Records", u"StoreCertificateChoices " + U.Name(), &e);
    }
  };
}
