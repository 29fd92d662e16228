/*
 * Reads, writes and first creates the address book profile, and keeps the program's one profile
 * going between calls. SetProfile empties the book list, opens the books the INI file names, then
 * restores sorting, window place, focus, default book and columns; StoreProfile writes the same
 * entries back. A TAddrProfile lives only for one call: WithProgramProfile builds it from the
 * shared TProgramProfile state, runs one step and copies the name and folder back. A static hook
 * hands the start-up calls to AddressBookServices. The free functions at the end do nothing useful
 * until a profile name is set.
 */
#include "addrbook/addr_profile.h"

#include <ctime>
#include <memory>
#include <random>
#include <set>
#include <string>

#include <unistd.h>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/ca_books.h"
#include "addrbook/address_book_grid.h"
#include "addrbook/address_group.h"
#include "addrbook/address_lookup.h"
#include "addrbook/book_file.h"
#include "addrbook/book_files.h"
#include "addrbook/old_book_file.h"
#include "config/ini_files.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/system_info.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// Fmt must hold exactly one %d; "Address Book #%d" with 3 gives "Address Book #3". Text beyond 47
// characters would be cut.
std::string Numbered(const char *Fmt, int N) {
  char buf[48];
  std::snprintf(buf, sizeof buf, Fmt, N);
  return buf;
}

// The columns the grid takes: the contact fields and the few computed ones.
bool KnownColumnKey(int Key) { return (Key >= -12 && Key <= 65) || Key == -100 || (Key >= -93 && Key <= -91); }

// The whole text must be a number. "wide" makes stol throw and "12x" leaves used at 2 of 3
// characters, so both give Default.
std::int32_t ToInt(const std::string &S, std::int32_t Default) {
  if (S.empty()) return Default;
  std::size_t used = 0;
  try {
    const long v = std::stol(S, &used);
    return used == S.size() ? static_cast<std::int32_t>(v) : Default;
  } catch (const std::exception &) {
    return Default;
  }
}

// "uid" for a book, "uid@handle" for a group of it.
std::u16string NodeText(TAddressBook *Book, TAddressGroup *Group) {
  // Book "W2" with group "team" gives "W2@team"; without a book the text is empty, which is stored
  // as no focused node.
  if (!Book) return {};
  return Group ? Book->BookUID() + u"@" + Group->Handle() : Book->BookUID();
}

}  // namespace

std::u16string TAddrProfile::ProfileID() { return GetInternalNameText() + u" address book profile"; }

std::u16string TAddrProfile::GenerateBookUID() {
  std::random_device rd;
  std::mt19937 gen(rd());
  std::uniform_int_distribution<std::uint32_t> dist;
  char buf[32];
  // The zero padding keeps the length fixed at 26: three groups of eight digits and two hyphens.
  std::snprintf(buf, sizeof buf, "%08X-%08X-%08X", dist(gen), dist(gen), dist(gen));
  return Utf8ToUtf16(buf);
}

void TAddrProfile::SetProfile(const std::u16string &AProfile) {
  while (!Data.AddrBooks().empty()) Data.DeleteAddressBook(Data.AddrBooks().back());
  Data.FoundBook.clear();
  // These pointers may refer to the books just deleted, so they are cleared before anything is
  // loaded.
  Data.CurBook = nullptr;
  Data.CurGroup = nullptr;
  Data.DefaultBook = nullptr;
  FocusNode = nullptr;
  ProfileName = AProfile;
  // Set before the books are read, because file names without a folder are completed with it.
  ProfileDir = BookFolderOf(AProfile);
  TBigIniFile Ini(AProfile, Encrypted);
  // Only an empty "ID" stops the loading; its text is not compared with ProfileID().
  if (!Ini.ReadStringU("Profile", "ID", u"").empty()) {
    std::set<std::u16string> seen;
    const int count = Ini.ReadInteger("Profile", "Address Books", 0);
    for (int n = 1; n <= count; ++n) {
      std::u16string file = Ini.ReadStringU("Profile", Numbered("Address Book #%d", n), u"");
      if (file.empty()) continue;
      // A bare "Friends.abd" in a profile under "/p/" becomes "/p/Friends.abd"; a name that has a
      // folder is used as it stands.
      if (BookFolderOf(file).empty()) file = ProfileDir + file;
      // The completed path in upper case is the key for duplicates, so a bare name and the full
      // path of the same file open one book, as do names that differ only in case.
      if (!seen.insert(UpperCaseW(file)).second || !IsExistingFile(file)) continue;
      // Each book has its own try block: one that fails to load is logged and the next ones still
      // open.
      try {
        auto book = std::make_unique<TAddressBook>();
        TBookFile::LoadFromFile(*book, file);
        // "Last Book" and "Default Book" refer to books by identifier, so none is added without
        // one.
        if (book->BookUID().empty()) book->SetBookUID(GenerateBookUID());
        Data.AddAddressBook(std::move(book));
      } catch (const std::exception &e) {
        WriteExLog(u"AddrBook", u"12", &e);
      }
    }
    // The certificate books come after the profile's own, which keeps the stored positions valid,
    // and before the lookups below, which may name one of them. When no book opened, the list
    // stays empty.
    if (!Data.AddrBooks().empty()) CheckCABooks();
    if (Grid) {
      // The grid's present sorting is the default for entries the profile lacks.
      bool reverse = false;
      const int key = Grid->GetSorting(reverse);
      Grid->SetSorting(Ini.ReadInteger("Profile", "Sort", key), Ini.ReadBool("Profile", "SortReverse", reverse));
    }
    if (GetPlacement && SetPlacement) {
      TAddrWindowPlacement W;
      // The answer is ignored, since the present values serve only as defaults. Top is the
      // exception: without an entry it becomes -10000, which centres the window.
      GetPlacement(W);
      W.Top = Ini.ReadInteger("Window", "Top", -10000);
      W.Left = Ini.ReadInteger("Window", "Left", W.Left);
      W.Width = Ini.ReadInteger("Window", "Width", W.Width);
      W.Height = Ini.ReadInteger("Window", "Height", W.Height);
      W.Zoomed = Ini.ReadBool("Window", "Zoomed", false);
      W.Separator = Ini.ReadInteger("Window", "Separator", W.Separator);
      W.LockToolbars = Ini.ReadBool("Window", "Lock Toolbars", W.LockToolbars);
      W.TreeNameWidth = Ini.ReadInteger("TreeColumns", "NameWidth", 200);
      W.TreeTotalWidth = Ini.ReadInteger("TreeColumns", "TotalWidth", 50);
      SetPlacement(W);
    }
    TAddressGroup *group = nullptr;
    // FindBook also reports a group when the text names one, and then the group takes the focus
    // instead of its book.
    if (TAddressBook *last = FindBook(Data, Ini.ReadStringU("Profile", "Last Book", u""), &group))
      FocusNode = group ? static_cast<TAExpandItem *>(group) : last;
    group = nullptr;
    Data.DefaultBook = FindBook(Data, Ini.ReadStringU("Profile", "Default Book", u""), &group);
    if (!Data.DefaultBook) {
      // Positions count from 1. With four open books, 7 is out of range and leaves the choice to
      // the fallback at the end; so does 0, which StoreProfile writes when the default is not in
      // the list.
      const int pos = Ini.ReadInteger("Profile", "Default", 1);
      if (pos >= 1 && pos <= static_cast<int>(Data.AddrBooks().size()))
        Data.DefaultBook = Data.AddrBooks()[static_cast<std::size_t>(pos - 1)];
    }
    ReadColumns(AProfile);
  }
  // This also runs for a profile without "ID", so DefaultBook is not null when the function
  // returns.
  if (!Data.DefaultBook)
    Data.DefaultBook = Data.AddrBooks().empty() ? &Data.DeletedBook() : Data.AddrBooks().front();
}

// Replaces every column but the first, which stays in the grid and takes only its width from
// "Column #1". Entries that don't parse are skipped without stopping the rest.
void TAddrProfile::ReadColumns(const std::u16string &AFName) {
  if (!Grid || BookFolderOf(AFName).empty()) return;
  while (Grid->ColumnCount() > 1) Grid->DeleteColumn(Grid->ColumnCount() - 1);
  TBigIniFile Ini(AFName, Encrypted);
  const int count = Ini.ReadInteger("Columns", "Count", 0);
  for (int n = 1; n <= count; ++n) {
    // An entry is "width:key": "120:9" is column key 9, 120 wide.
    const std::string v = Ini.ReadStringA("Columns", Numbered("Column #%d", n), "");
    const std::size_t colon = v.find(':');
    if (colon == std::string::npos) continue;
    std::int32_t width = ToInt(v.substr(0, colon), 100);
    if (width < 0) width = 0;
    // The default -13 lies just outside the known keys, so an unreadable key drops the column.
    const std::int32_t key = ToInt(v.substr(colon + 1), -13);
    if (!KnownColumnKey(key)) continue;
    if (n == 1)
      Grid->SetWidth(0, width);
    else
      Grid->AddColumn(key, width);
  }
  // Only the fixed first column is left when the section is missing or has no usable entry. The
  // default columns are then written to AFName at once.
  if (Grid->ColumnCount() < 2) {
    Grid->FillDefaultColumns(true);
    StoreColumns(AFName);
  }
}

void TAddrProfile::StoreColumns(const std::u16string &AFName) {
  if (!Grid || BookFolderOf(AFName).empty()) return;
  TBigIniFile Ini(AFName, Encrypted);
  // Without the erase, going from five columns to three would leave "Column #4" and "Column #5"
  // behind.
  Ini.EraseSection("Columns");
  Ini.WriteInteger("Columns", "Count", Grid->ColumnCount());
  // The grid counts from 0 and the file from 1.
  for (int n = 0; n < Grid->ColumnCount(); ++n)
    if (const TAddressAttr *c = Grid->GetColumn(n))
      Ini.WriteString("Columns", Numbered("Column #%d", n + 1),
                      std::to_string(c->Width) + ":" + std::to_string(c->Index));
  Ini.FlushFile();
}

void TAddrProfile::StoreProfile() {
  if (ProfileName.empty()) return;
  // The columns go through an INI object of their own, flushed before the one below opens on the
  // same file.
  StoreColumns(ProfileName);
  TBigIniFile Ini(ProfileName, Encrypted);
  // Without a grid (no window yet) the sort stays as it was stored.
  const std::string keptSort = Grid ? std::string() : Ini.ReadStringA("Profile", "Sort", "");
  const std::string keptReverse = Grid ? std::string() : Ini.ReadStringA("Profile", "SortReverse", "");
  // Drops the entries of books that have been closed. What must survive, such as the kept sorting,
  // has to be read before this.
  Ini.EraseSection("Profile");
  Ini.WriteStringU("Profile", "ID", ProfileID());
  // defaultPos stays 0 when the default book is not among the open ones.
  int n = 0, defaultPos = 0;
  for (TAddressBook *B : Data.AddrBooks()) {
    ++n;
    if (B == Data.DefaultBook) defaultPos = n;
    const std::u16string folder = BookFolderOf(B->fFileName);
    // A book in the profile's folder is stored by its bare name, which SetProfile completes with
    // the folder of the profile it reads. Others keep their full path.
    const bool inProfileDir = CompareTextW(folder, ProfileDir) == 0;
    Ini.WriteStringU("Profile", Numbered("Address Book #%d", n),
                     inProfileDir ? B->fFileName.substr(folder.size()) : B->fFileName);
  }
  Ini.WriteInteger("Profile", "Address Books", n);
  if (Grid) {
    bool reverse = false;
    // GetSorting also fills reverse, so this has to come before the line that writes it.
    Ini.WriteInteger("Profile", "Sort", Grid->GetSorting(reverse));
    Ini.WriteBool("Profile", "SortReverse", reverse);
  } else {
    if (!keptSort.empty()) Ini.WriteString("Profile", "Sort", keptSort);
    if (!keptReverse.empty()) Ini.WriteString("Profile", "SortReverse", keptReverse);
  }
  Ini.WriteStringU("Profile", "Last Book", NodeText(Data.CurBook, Data.CurGroup));
  // The default may be the Deleted items book SetProfile falls back to. The identifier is written
  // only for a book that IsOpen confirms, otherwise the entry is empty.
  const bool realDefault = Data.DefaultBook && Data.IsOpen(Data.DefaultBook);
  Ini.WriteStringU("Profile", "Default Book", realDefault ? Data.DefaultBook->BookUID() : u"");
  Ini.WriteInteger("Profile", "Default", defaultPos);
  TAddrWindowPlacement W;
  const bool placed = GetPlacement && GetPlacement(W);
  // The tree's widths are stored even when GetPlacement answers false. "Window" is written only
  // for a real place and is not erased, so an earlier rectangle survives a run that never showed
  // the window.
  if (GetPlacement) {
    Ini.EraseSection("TreeColumns");
    Ini.WriteInteger("TreeColumns", "NameWidth", W.TreeNameWidth);
    Ini.WriteInteger("TreeColumns", "TotalWidth", W.TreeTotalWidth);
  }
  if (placed) {
    Ini.WriteInteger("Window", "Top", W.Top);
    Ini.WriteInteger("Window", "Left", W.Left);
    Ini.WriteInteger("Window", "Width", W.Width);
    Ini.WriteInteger("Window", "Height", W.Height);
    Ini.WriteBool("Window", "Zoomed", W.Zoomed);
    Ini.WriteInteger("Window", "Separator", W.Separator);
    Ini.WriteBool("Window", "Lock Toolbars", W.LockToolbars);
  }
  Ini.FlushFile();
}

void TAddrProfile::CreateDefaultProfile(const std::u16string &ADir) {
  while (!Data.AddrBooks().empty()) Data.DeleteAddressBook(Data.AddrBooks().back());
  // "/p" becomes "/p/"; an empty folder stays empty.
  ProfileDir = ADir.empty() || ADir.back() == u'/' ? ADir : ADir + u"/";
  if (ProfileName.empty()) ProfileName = ProfileDir + u"ADDRBOOK.INI";
  const std::u16string file = ProfileDir + (Encrypted ? u"Pellam.EBD" : u"Pellam.ABD");
  auto made = std::make_unique<TAddressBook>();
  // An existing personal book is loaded, not overwritten, so its contacts survive a second first
  // start.
  if (IsExistingFile(file)) {
    TBookFile::LoadFromFile(*made, file);
    if (made->BookUID().empty()) made->SetBookUID(GenerateBookUID());
  } else {
    // Identifier and name are set before saving, so the new file already holds both.
    made->SetBookUID(GenerateBookUID());
    made->fName = GetLngString(408);
    TBookFile::SaveToFile(*made, file);
  }
  if (made->fName.empty()) made->fName = GetLngString(408);
  made->fFileName = file;
  TAddressBook *book = Data.AddAddressBook(std::move(made));
  Data.CurBook = book;
  Data.DefaultBook = book;
  if (Grid) {
    while (Grid->ColumnCount() > 1) Grid->DeleteColumn(Grid->ColumnCount() - 1);
    Grid->SetWidth(0, 200);
    Grid->FillDefaultColumns(true);
  }
  // The certificate books are made before StoreProfile so that the profile lists them. The old
  // book is converted last, when the profile is already written.
  CheckCABooks();
  StoreProfile();
  ConvertOldBook(*book);
}

void TAddrProfile::ConvertOldBook(TAddressBook &Book) {
  TWorkplaceSettings &W = WorkplaceSettings();
  // The flag is set below after a success and after a failure alike, so the message and the
  // attempt come once.
  if (W.OldBookConverted || W.AddressBookFile.empty() || !IsExistingFile(W.AddressBookFile)) return;
  InfoBox(GetLngString(6500));
  // A file that does not read adds nothing; the first start goes on without it.
  try {
    TMailAddress::LoadFromFile(W.AddressBookFile)->AddToBook(Book, nullptr, nullptr);
  } catch (const std::exception &e) {
    WriteExLog(u"AddrBook", u"OldBook", &e);
  }
  // Kept with the program's settings when it ends.
  W.OldBookConverted = true;
}

void TAddrProfile::CheckCABooks() {
  // Without a profile folder there is no place for the books (never the current folder).
  if (ProfileDir.empty()) return;
  // A failure leaves the books as they are; the profile still loads.
  try {
    CheckCA(Data, ProfileDir, Encrypted, Clock ? Clock() : std::time(nullptr));
  } catch (const std::exception &e) {
    WriteExLog(u"AddrBook", u"CheckCA", &e);
  }
}

namespace {

// What the program's profile keeps between the start-up's calls.
struct TProgramProfile {
  std::u16string Name, Dir;
  TAddressBookGrid *Grid = nullptr;
  std::function<bool(TAddrWindowPlacement &)> GetPlacement;
  std::function<void(const TAddrWindowPlacement &)> SetPlacement;
};
// A local static is made at first use, so it is ready however early a caller asks for it.
TProgramProfile &ProgramProfile() {
  static TProgramProfile P;
  return P;
}

// Runs Step on a profile over the program's books and keeps where it stands;
// with Show the window's tree follows.
template <class F>
void WithProgramProfile(bool Show, F Step) {
  TAddrWindowData &data = CreateAddrWindow();
  TProgramProfile &state = ProgramProfile();
  TAddrProfile P(data, state.Grid);
  P.ProfileName = state.Name;
  P.ProfileDir = state.Dir;
  P.Encrypted = IsStoreEncrypted();
  P.GetPlacement = state.GetPlacement;
  P.SetPlacement = state.SetPlacement;
  Step(P);
  // SetProfile and CreateDefaultProfile change these two, and P is gone after this call. If Step
  // throws, the former values stay.
  state.Name = P.ProfileName;
  state.Dir = P.ProfileDir;
  if (Show && data.View()) data.View()->FillTree(P.FocusNode);
}

// The start-up's calls: the books of the profile, or a first profile in the
// profile's folder when none opened.
struct TAddrProfileServicesHook {
  TAddrProfileServicesHook() {
    TAddressBookServices &S = AddressBookServices();
    S.GetAddrBookIniFileName = [] { return std::u16string(IsStoreEncrypted() ? u"ADDRBOOK.ENI" : u"ADDRBOOK.INI"); };
    S.SetProfile = [](const std::u16string &Profile) {
      WithProgramProfile(true, [&](TAddrProfile &P) { P.SetProfile(Profile); });
    };
    S.CreateDefaultProfile = [](const std::u16string &Folder) {
      WithProgramProfile(true, [&](TAddrProfile &P) { P.CreateDefaultProfile(Folder); });
    };
    S.StoreGridColumns = [](const std::u16string &Profile) {
      WithProgramProfile(false, [&](TAddrProfile &P) { P.StoreColumns(Profile); });
    };
    // The program-wide setting that moves the profile elsewhere.
    ConfigServices().AddrBookDefaultProfilePath = [] { return WorkplaceSettings().AddressBookProfilePath; };
  }
};
// Its constructor runs during static initialisation, which puts the services in place without an
// explicit call.
TAddrProfileServicesHook gAddrProfileServicesHook;

}  // namespace

void SetProgramProfileGrid(TAddressBookGrid *Grid) { ProgramProfile().Grid = Grid; }

void SetProgramProfilePlacement(std::function<bool(TAddrWindowPlacement &)> Get,
                                std::function<void(const TAddrWindowPlacement &)> Set) {
  ProgramProfile().GetPlacement = std::move(Get);
  ProgramProfile().SetPlacement = std::move(Set);
}

void StoreProgramProfile() {
  // WithProgramProfile calls CreateAddrWindow, so the window data is checked for here first.
  if (ProgramProfile().Name.empty() || !AddrWindow()) return;
  WithProgramProfile(false, [](TAddrProfile &P) { P.StoreProfile(); });
}

void ReadProgramProfileColumns(const std::u16string &AFName) {
  if (ProgramProfile().Name.empty() || !AddrWindow()) return;
  WithProgramProfile(false, [&](TAddrProfile &P) {
    P.ReadColumns(AFName);
    // The columns come from AFName but are stored in the program's own profile.
    P.StoreColumns(P.ProfileName);
  });
}

std::u16string StoreProgramProfileColumnsIn(const std::u16string &Dir) {
  if (ProgramProfile().Name.empty() || !ProgramProfile().Grid || !AddrWindow() || Dir.empty()) return u"";
  std::u16string folder = Dir;
  if (folder.back() != u'/') folder += u'/';
  std::u16string file;
  // The empty name lets the first pass run. The loop ends at the first free name, or after 1000
  // tries with a name that is taken, which the next check turns into an empty result.
  for (int n = 0; n < 1000 && (file.empty() || IsExistingFile(file)); ++n)
    file = folder + Utf8ToUtf16("abcolumns-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".ini");
  if (IsExistingFile(file)) return u"";
  WithProgramProfile(false, [&](TAddrProfile &P) { P.StoreColumns(file); });
  // Checking for the file tells the caller whether anything was really written.
  return IsExistingFile(file) ? file : u"";
}

void CheckProgramProfileCABooks() {
  if (ProgramProfile().Name.empty() || !AddrWindow()) return;
  WithProgramProfile(false, [](TAddrProfile &P) { P.CheckCABooks(); });
}

std::u16string ProgramProfileName() { return ProgramProfile().Name; }

void SetProgramProfileName(const std::u16string &Name) {
  ProgramProfile().Name = Name;
  // The folder must follow the name: StoreProfile compares each book's folder with it, so books
  // left in the former folder are then stored by full path.
  ProgramProfile().Dir = BookFolderOf(Name);
}
