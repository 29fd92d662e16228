#include "connectors/ews/ews_address_book.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "addrbook/addr_profile.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_lookup.h"
#include "addrbook/book_file.h"
#include "addrbook/book_files.h"
#include "addrbook/book_vcard.h"
#include "config/store_files.h"
#include "foundation/report_except.h"
#include "model/account.h"
#include "msgformat/mime_coders.h"
#include "net/tasks/base_cc_mail_task.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace ews {
namespace {

bool Exists(const std::u16string &Path) {
  std::error_code Ec;
  return std::filesystem::exists(Utf16ToUtf8(Path), Ec);
}

// "x.ABD" as the encrypted store names its books: "x.EBD".
std::u16string EncryptedBookName(std::u16string Path) {
  const std::size_t N = Path.size();
  if (N >= 4 && Path[N - 4] == u'.' && (Path[N - 3] | 0x20) == u'a' && (Path[N - 2] | 0x20) == u'b' &&
      (Path[N - 1] | 0x20) == u'd')
    Path.replace(N - 3, 3, u"EBD");
  return Path;
}

// The folder of the program's address book profile, absolute and with a
// trailing "/"; empty before a profile was read.
std::u16string ProfileFolder() {
  const std::u16string Dir = BookFolderOf(ProgramProfileName());
  if (Dir.empty()) return {};
  std::error_code Ec;
  const std::filesystem::path P = std::filesystem::absolute(Utf16ToUtf8(Dir), Ec);
  if (Ec) return {};
  std::u16string R = Utf8ToUtf16(P.string());
  if (R.back() != u'/') R += u'/';
  return R;
}

// The file of a new book: Pattern in Folder, its last "%d" the first number
// whose book exists neither plain nor encrypted; empty when none is free or
// a file of the pattern's own name exists.
std::u16string NewBookFile(const std::u16string &Folder, const std::u16string &Pattern) {
  const std::u16string Path = Folder + (Pattern.empty() ? u"AB#%d.ABD" : Pattern);
  if (Exists(Path)) return {};
  const bool Encrypted = IsStoreEncrypted();
  auto Free = [](const std::u16string &P) { return !Exists(P) && !Exists(EncryptedBookName(P)); };
  auto Final = [Encrypted](const std::u16string &P) { return Encrypted ? EncryptedBookName(P) : P; };
  const std::size_t At = Path.rfind(u"%d");
  if (At == std::u16string::npos) return Free(Path) ? Final(Path) : std::u16string();
  for (int N = 1; N <= 999; ++N) {
    std::u16string P = Path;
    P.replace(At, 2, Utf8ToUtf16(std::to_string(N)));
    if (Free(P)) return Final(P);
  }
  return {};
}

// The main thread's part of EnsureEwsAddressBook.
std::u16string EnsureOnMainThread(TUser *U, const std::u16string &BookName, const std::u16string &FilePattern) {
  TAddrWindowData *Data = AddrWindow();
  if (!Data) return {};
  const std::u16string Known = U->GetWStr(kEwsAddressBookUID);
  if (!Known.empty() && FindBook(*Data, Known, nullptr)) return Known;
  const std::u16string Folder = ProfileFolder();
  if (Folder.empty()) return {};
  const std::u16string File = NewBookFile(Folder, FilePattern);
  if (File.empty()) return {};
  auto Made = std::make_unique<TAddressBook>();
  const std::u16string UID = TAddrProfile::GenerateBookUID();
  Made->SetBookUID(UID);
  Made->fName = BookName;
  TBookFile::SaveToFile(*Made, File);
  Made->fFileName = File;
  TAddressBook *Book = Data->AddAddressBook(std::move(Made));
  StoreProgramProfile();
  U->SetWStr(kEwsAddressBookUID, UID);
  U->SetChanges(uchSettings, true);
  // Cards imported later from the load's threads tell the window through its target.
  Data->AllocateHandle();
  if (IAddrWindowView *View = Data->View()) View->FillTree(Book);
  return UID;
}

}  // namespace

std::u16string EwsAddressBookPattern(const std::u16string &AccountName) {
  std::u16string Name = AccountName;
  for (char16_t &C : Name)
    if (C == u'/' || C == u'\\' || C == u'%') C = u'_';
  return Name + u" [EWS]#%d.ABD";
}

std::u16string EnsureEwsAddressBook(TUser *U, const std::u16string &BookName, const std::u16string &FilePattern) {
  if (!U) return {};
  auto Work = [U, BookName, FilePattern]() -> std::u16string {
    try {
      return EnsureOnMainThread(U, BookName, FilePattern);
    } catch (const std::exception &E) {
      WriteExLog(u"EWS", u"EnsureEwsAddressBook", &E);
      return {};
    }
  };
  if (IsMainThread()) return Work();
  // The answer is shared with the main thread, so that a work taken up after
  // this thread stopped waiting still writes into live memory.
  auto Answer = std::make_shared<std::u16string>();
  if (!MailTaskPromptHooks().OnMainThread([Answer, Work] { *Answer = Work(); }, true)) return {};
  return *Answer;
}

bool ImportEwsVCards(const std::u16string &BookUID, const std::string &Base64) {
  TAddrWindowData *Data = AddrWindow();
  if (!Data || BookUID.empty()) return false;
  TMemoryStream In(Base64), Cards;
  if (!Base64Coder().DecodeStream(In, Cards) || Cards.GetSize() == 0) return false;
  Cards.SetPosition(0);
  TVCardReadOptions Options;
  Options.NoTemplates = true;
  // The window's lock keeps the book open (and alive) while the cards go in.
  std::lock_guard<TPellamCriticalSection> G(Data->CS);
  TAddressBook *Book = FindBook(*Data, BookUID, nullptr);
  if (!Book) return false;
  ImportVCards(Cards, *Book, nullptr, Options);
  Data->PostBookModified(*Book);
  return true;
}

}  // namespace ews
