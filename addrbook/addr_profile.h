#pragma once
// The address book profile: one INI file that names the open books, the
// default book, the node focused last and the contact grid's columns and
// sorting. It is read at every start (SetProfile), a first one is made when
// no book opened (CreateDefaultProfile), and it is written when the book
// list or the columns change and when the window goes (StoreProfile).

#include <ctime>
#include <functional>
#include <string>

class TAddrWindowData;
class TAddressBook;
class TAddressBookGrid;
class TAddressGroup;
class TBigIniFile;
class TAExpandItem;

// The address book window's place: its normal rectangle ("Top" below -9999
// for none: the window is centred), whether it is maximised, the width of
// its tree panel and whether its toolbars are locked; and the widths of the
// tree's name and count columns.
struct TAddrWindowPlacement {
  int Left = 0, Top = -10000, Width = 0, Height = 0;
  bool Zoomed = false;
  int Separator = 0;
  bool LockToolbars = false;
  int TreeNameWidth = 200, TreeTotalWidth = 50;
};

// The window's side of the profile: its open books and its contact grid.
struct TAddrProfile {
  TAddrProfile(TAddrWindowData &AData, TAddressBookGrid *AGrid) : Data(AData), Grid(AGrid) {}

  TAddrWindowData &Data;
  TAddressBookGrid *Grid = nullptr;  // nullptr: the columns are neither read nor stored
  bool Encrypted = false;            // the store's switch: "EBD" books, an enciphered INI
  std::u16string ProfileName;        // the profile file; empty: nothing is stored
  std::u16string ProfileDir;         // its folder, with a trailing "/"
  TAExpandItem *FocusNode = nullptr;  // the node "Last Book" names, after SetProfile
  // The window's place: GetPlacement answers false while the window has
  // none to keep (never shown; the tree's column widths are still filled in);
  // without them the sections "Window" and "TreeColumns" are left alone.
  std::function<bool(TAddrWindowPlacement &)> GetPlacement;
  std::function<void(const TAddrWindowPlacement &)> SetPlacement;
  // The time certificates of the root book are checked against (unset: now).
  std::function<std::time_t()> Clock;

  // Forgets every open book and then loads AProfile; a profile without "ID"
  // opens no books. The default book ends as the one the profile names, else
  // the first open book, else the Deleted items book.
  void SetProfile(const std::u16string &AProfile);
  // Writes the profile file (nothing when ProfileName is empty).
  void StoreProfile();
  // A first profile in ADir: the personal book "Pellam.ABD" ("EBD" when the
  // store is encrypted), kept when it exists, becomes the default book.
  void CreateDefaultProfile(const std::u16string &ADir);
  // The certificate-authority books in the profile's folder, made or brought
  // up to date (CheckCA); a failure is logged.
  void CheckCABooks();
  // At the first start, the older address book file the settings name
  // ("Address Book file") added to the personal book Book, once.
  void ConvertOldBook(TAddressBook &Book);
  // The section "Columns" of AFName: read into the grid, or written from it.
  void ReadColumns(const std::u16string &AFName);
  void StoreColumns(const std::u16string &AFName);

  // The profile text that names the program's profiles.
  static std::u16string ProfileID();
  // A new book identifier: three groups of eight upper-case hexadecimal digits.
  static std::u16string GenerateBookUID();
};

// The program's profile, over the books of AddrWindow(): the start-up reads
// it (through AddressBookServices) before any window shows. The window gives
// its contact grid, whose columns the profile then reads and stores.
void SetProgramProfileGrid(TAddressBookGrid *Grid);
// The window's place, kept in the program's profile (empty functions: none).
void SetProgramProfilePlacement(std::function<bool(TAddrWindowPlacement &)> Get,
                                std::function<void(const TAddrWindowPlacement &)> Set);
// Writes the program's profile (nothing before the start-up read one).
void StoreProgramProfile();
// The window's grid takes the columns of the section "Columns" of AFName (a
// restored archive's) and the profile keeps them; nothing before the
// start-up read a profile.
void ReadProgramProfileColumns(const std::u16string &AFName);
// The window's columns written to a new file in Dir (a backup's temporary
// folder); its path, or empty without the window's grid or a profile.
std::u16string StoreProgramProfileColumnsIn(const std::u16string &Dir);
// The certificate-authority books of the program's profile checked again
// (after a restore may have replaced the certificate files).
void CheckProgramProfileCABooks();
// The program's profile file (empty before the start-up read one), and a
// new file for it that the next StoreProgramProfile writes (its folder
// becomes the profile's folder); the books stay as they are.
std::u16string ProgramProfileName();
void SetProgramProfileName(const std::u16string &Name);
