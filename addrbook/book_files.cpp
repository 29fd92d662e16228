/*
 * Compares paths, opens further books in the window's data and switches the program's profile. The
 * profile's name is program-wide state: SetDefaultProfile changes it before storing, because the
 * store goes to the current name, and puts the old one back if no file results. LoadProfileSet
 * builds on that, once the set's books are in place.
 */
#include "addrbook/book_files.h"

#include <filesystem>
#include <string>

#include "addrbook/addr_profile.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "config/ini_files.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

std::u16string BookFolderOf(const std::u16string &Path) {
  const std::size_t slash = Path.find_last_of(u"/\\");
  // IsValidProfileSet takes an empty result as the mark of a bare name, and the kept separator
  // lets it join folder and name directly.
  return slash == std::u16string::npos ? std::u16string() : Path.substr(0, slash + 1);
}

namespace {

// Two names of one file: equal as given, or the same file on disk.
bool SameFile(const std::u16string &A, const std::u16string &B) {
  if (A == B) return true;
  std::error_code ec;
  // Finds other spellings such as "/x/./A.EBD" for "/x/A.EBD". With the error code a missing file
  // gives false instead of an exception.
  return std::filesystem::equivalent(Utf16ToUtf8(A), Utf16ToUtf8(B), ec);
}

// The folder as the system spells it: with one trailing "/".
std::u16string NormalFolder(const std::u16string &Folder) {
  std::error_code ec;
  // The weak form also accepts a path whose last parts do not exist yet; on an error the folder is
  // used as given.
  std::filesystem::path p = std::filesystem::weakly_canonical(Utf16ToUtf8(Folder), ec);
  std::u16string r = ec ? Folder : Utf8ToUtf16(p.string());
  while (r.size() > 1 && (r.back() == u'/' || r.back() == u'\\')) r.pop_back();
  return r + u"/";
}

}  // namespace

TAddressBook *OpenAddressBookFile(TAddrWindowData &Data, const std::u16string &FileName) {
  // Done before loading, so a refused file changes nothing.
  for (TAddressBook *B : Data.AddrBooks())
    if (!B->fFileName.empty() && SameFile(B->fFileName, FileName)) return nullptr;
  auto book = std::make_unique<TAddressBook>();
  TBookFile::LoadFromFile(*book, FileName);
  // Links to its entries ("pladdr:...&addrbook=UID") need the book's UID.
  if (book->BookUID().empty()) book->SetBookUID(TAddrProfile::GenerateBookUID());
  // Data owns the book from here on; the returned pointer only refers to it.
  TAddressBook *added = Data.AddAddressBook(std::move(book));
  if (IAddrWindowView *view = Data.View()) view->FillTree(nullptr);
  StoreProgramProfile();
  ModelServices().AccountsABLoaded();
  return added;
}

bool IsValidProfileSet(const std::u16string &FileName, bool Encrypted) {
  if (!IsExistingFile(FileName)) return false;
  TBigIniFile Ini(FileName, Encrypted);
  if (Ini.ReadStringU("Profile", "ID", u"").empty()) return false;
  const std::u16string dir = BookFolderOf(FileName);
  const int count = Ini.ReadInteger("Profile", "Address Books", 0);
  for (int n = 1; n <= count; ++n) {
    std::u16string file = Ini.ReadStringU("Profile", "Address Book #" + std::to_string(n), u"");
    // A gap in the numbering is skipped and does not end the list.
    if (file.empty()) continue;
    if (BookFolderOf(file).empty()) file = dir + file;
    if (IsExistingFile(file)) return true;
  }
  return false;
}

bool SetDefaultProfile(const std::u16string &FileName) {
  const std::u16string old = ProgramProfileName();
  SetProgramProfileName(FileName);
  try {
    StoreProgramProfile();
  } catch (const std::exception &e) {
    WriteExLog(u"AddrBook", u"StoreProfile", &e);
  }
  if (!IsExistingFile(FileName)) {
    SetProgramProfileName(old);
    return false;
  }
  // The start-up reads a bare name from the mail folder.
  const bool inMailDir = CompareTextW(NormalFolder(BookFolderOf(FileName)), NormalFolder(GetDefaultMailDir())) == 0;
  WorkplaceSettings().AddressBookProfilePath =
      inMailDir ? FileName.substr(FileName.find_last_of(u"/\\") + 1) : FileName;
  return true;
}

void LoadProfileSet(const std::u16string &FileName) {
  // The set's books must be in first: SetDefaultProfile writes the open books to this same file.
  AddressBookServices().SetProfile(FileName);
  SetDefaultProfile(FileName);
}
