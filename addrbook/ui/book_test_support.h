#pragma once
// For the address book window's tests: the store key and exception log of a
// test folder, opening a book from a file as the program opens the books of
// its profile, the program's window over a book of its own, and answering
// the address book's modal dialogs from inside their loops.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/address_editor.h"
#include "config/config_db.h"
#include "config/store_files.h"
#include "config/window_layout.h"
#include "foundation/system_info.h"
#include "foundation/report_except.h"
#include "platform/utf.h"

// An encrypted store with a fixed key, and the exception log and the
// configuration database in Dir while it lives (never the build folder's).
struct TBookTestStore {
  explicit TBookTestStore(const std::string &Dir) {
    SetExLogFolderForTest(Utf8ToUtf16(Dir));
    SetConfigDBFileNameForTest(Utf8ToUtf16(Dir + "/CONFIG.EDB"));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
  }
  ~TBookTestStore() {
    ClearStoreKey();
    SetConfigDBFileNameForTest(u"");
    SetExLogFolderForTest(u"");
  }
  TBookTestStore(const TBookTestStore &) = delete;
  TBookTestStore &operator=(const TBookTestStore &) = delete;
};

// A book named Name, filled by Fill, written to Dir/Name.abd and opened from that file into Data.
inline TAddressBook *OpenBookFile(TAddrWindowData &Data, const std::string &Dir, const std::string &Name,
                                  const std::function<void(TAddressBook &)> &Fill) {
  const std::u16string file = Utf8ToUtf16(Dir + "/" + Name + ".abd");
  {
    TAddressBook made;
    made.fName = Utf8ToUtf16(Name);
    if (Fill) Fill(made);
    TBookFile::SaveToFile(made, file);
  }
  auto book = std::make_unique<TAddressBook>();
  TBookFile::LoadFromFile(*book, file);
  book->fFileName = file;
  return Data.AddAddressBook(std::move(book));
}

// A modal-style editor (not shown) of the entry of Book, on a fixed date.
inline std::unique_ptr<TAddressEditor> EditorOf(TAddrWindowData &Data, TAddressItem *Entry, TAddressBook *Book) {
  auto E = std::make_unique<TAddressEditor>(Data);
  E->Clock = [] { return 46000.0; };
  E->SetData(Entry, Book);
  return E;
}

// The program's address book window made over a new book without a file,
// named Name, which becomes the default book; nullptr when no window was made.
inline TAddressBook *ProgramWindowWithBook(const std::u16string &Name) {
  if (!CreateAddressBookWindow()) return nullptr;
  auto made = std::make_unique<TAddressBook>();
  made->fName = Name;
  TAddressBook *book = AddrWindow()->AddAddressBook(std::move(made));
  AddrWindow()->DefaultBook = book;
  return book;
}

// Runs Act on the next modal dialog of type T once its loop runs; a test
// failure when another or none is shown.
template <class T>
void WhenModal(std::function<void(T &)> Act) {
  QTimer::singleShot(0, [Act] {
    auto *W = qobject_cast<T *>(QApplication::activeModalWidget());
    if (!W) return ADD_FAILURE() << "no " << T::staticMetaObject.className();
    Act(*W);
  });
}

// WhenModal that sets Opened when the dialog came (and clears it now).
template <class T>
void WhenModalSeen(bool &Opened, std::function<void(T &)> Act) {
  Opened = false;
  WhenModal<T>([&Opened, Act](T &W) {
    Opened = true;
    Act(W);
  });
}

// The address selector's kept settings start empty and its placement is
// kept in Dir while the scope lives.
struct TSelectorTestScope {
  explicit TSelectorTestScope(const std::string &Dir) {
    SetRegistryStoreFile(Utf8ToUtf16(Dir + "/registry.ini"));
    ViewSections().AddressSelector = {};
  }
  ~TSelectorTestScope() {
    ViewSections().AddressSelector = {};
    SetRegistryStoreFile(u"");
  }
  TSelectorTestScope(const TSelectorTestScope &) = delete;
  TSelectorTestScope &operator=(const TSelectorTestScope &) = delete;
};
