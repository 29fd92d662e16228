/*
 * Keeps the open address books, the Deleted items book and the contacts found by a search, and
 * tells the window's view about changes to them. The main thread reaches the view directly, while
 * other threads post messages that HandleMessage takes up. Since a book or contact can go before
 * its message arrives, the handler checks it against the open books first. CS guards the book
 * lists and FoundBook where books are added, closed or cleared. The hooks at the end let the rest
 * of the program ask for the books without holding the window data.
 */
#include "addrbook/addr_window_data.h"

#include <algorithm>
#include <mutex>

#include "addrbook/book_file.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/accounts_list.h"
#include "model/model_startup.h"
#include "msgformat/address_lists.h"

namespace {

std::unique_ptr<TAddrWindowData> &TheData() {
  static std::unique_ptr<TAddrWindowData> D;
  return D;
}

// A group's ancestors from the group itself up to the top of its book. The
// walk stops at a top-level group, at a parent that names no group (that
// group counts as top level) and where a parent repeats.
std::vector<TAddressGroup *> AncestorChain(TAddressGroup *G) {
  // Together with the test for repeats this bounds the walk even when parent ids form a loop. The
  // group itself is always the first element, which CompareGroups relies on.
  constexpr std::size_t kMaxDepth = 512;
  std::vector<TAddressGroup *> chain;
  while (G && chain.size() < kMaxDepth) {
    if (std::find(chain.begin(), chain.end(), G) != chain.end()) break;
    chain.push_back(G);
    if (G->fParentBookID == kNoParentGroup || !G->Owner()) break;
    G = G->Owner()->GroupByBookID(G->fParentBookID);
  }
  return chain;
}

// The handle decides between equal names, so that two groups of the same name keep a steady order.
int CompareSiblings(TAddressGroup *A, TAddressGroup *B) {
  if (int r = CompareTextW(A->fName, B->fName)) return r;
  return CompareTextW(A->Handle(), B->Handle());
}

// Each account finds its default book among the open books.
void AccountsTakeBooks() {
  std::vector<TUser *> users;
  {
    // Only the copying is done under the lock; ABLoaded runs after it is released.
    std::lock_guard lock(UsersListLock());
    users = UsersList();
  }
  for (TUser *U : users)
    if (U) AccountFiles(*U).ABLoaded();
}

}  // namespace

TAddrWindowData::TAddrWindowData() : fDeletedBook(std::make_unique<TAddressBook>()) {
  fDeletedBook->fName = GetLngString(399);
  fDeletedBook->OnItemDeleted = [this](TAddressBook &B, TAddressItem &I) { BookItemDeleted(B, I); };
}

TAddrWindowData::~TAddrWindowData() {
  if (fHandle) DeallocateMessageTarget(fHandle);
}

TAddressBook *TAddrWindowData::AddAddressBook(std::unique_ptr<TAddressBook> Book) {
  if (!Book) return nullptr;
  std::lock_guard lock(CS);
  Book->OnItemDeleted = [this](TAddressBook &B, TAddressItem &I) { BookItemDeleted(B, I); };
  // fBooks owns the book and fBookList holds the plain pointer in the same order, so both have to
  // be changed together. The pointer is taken before the move empties Book.
  TAddressBook *b = Book.get();
  fBooks.push_back(std::move(Book));
  fBookList.push_back(b);
  AddrBooksModified = true;
  return b;
}

bool TAddrWindowData::IsOpen(const TAddressBook *Book) const {
  // Only the pointer is compared and nothing is read through it, so a posted message can ask about
  // a book that has been closed since.
  return std::find(fBookList.begin(), fBookList.end(), Book) != fBookList.end();
}

void TAddrWindowData::DeleteAddressBook(TAddressBook *Book) {
  // The view hears of it while the book is still complete and listed, and before CS is taken.
  if (fView && Book && std::find(fBookList.begin(), fBookList.end(), Book) != fBookList.end()) fView->BookClosing(*Book);
  std::unique_ptr<TAddressBook> owned;
  {
    std::lock_guard lock(CS);
    auto it = std::find_if(fBooks.begin(), fBooks.end(), [Book](const auto &B) { return B.get() == Book; });
    if (it == fBooks.end()) return;
    // Holding the book here keeps it alive until the function returns, so the clean-up below can
    // still compare and ask owners; everything that points at it has to be cleared before then.
    owned = std::move(*it);
    fBooks.erase(it);
    fBookList.erase(std::find(fBookList.begin(), fBookList.end(), Book));
    AddrBooksModified = true;
    std::erase(UpdatedBooks, Book);
    std::erase_if(FoundBook, [Book](TAddressItem *I) { return I->Owner() == Book; });
    if (CurBook == Book) CurBook = nullptr;
    if (DefaultBook == Book) {
      // Deleted items stands in when no ordinary book is left; otherwise the first open book that
      // is not a certificate book becomes the default.
      DefaultBook = fDeletedBook.get();
      for (TAddressBook *B : fBookList)
        if (!IsCABook(*B)) {
          DefaultBook = B;
          break;
        }
    }
  }
  // The accounts take their default book anew from the books still open.
  AccountsTakeBooks();
  // Nothing the book does while it is being destroyed can now call back into this object.
  owned->OnItemDeleted = nullptr;
}

void TAddrWindowData::ClearBook(TAddressBook *Book) {
  if (!Book) return;
  if (fView) fView->BookClearing(*Book);
  std::size_t removed = 0;
  {
    // The found contacts are sorted out before Clear, because their owner is read through the
    // contact itself.
    std::lock_guard lock(CS);
    const std::size_t before = FoundBook.size();
    std::erase_if(FoundBook, [Book](TAddressItem *I) { return I->Owner() == Book; });
    removed = before - FoundBook.size();
  }
  Book->Clear();
  if (!Book->fFileName.empty()) {
    // The emptied book is saved at once. A failed save is only logged, so the book stays empty in
    // memory and the view is still told.
    try {
      TBookFile::SaveToFile(*Book, Book->fFileName);
    } catch (const std::exception &e) {
      WriteExLog(u"AddrBook", u"ClearBook", &e);
    }
  }
  if (removed && fView) fView->FoundBookChanged();
}

void TAddrWindowData::BookItemDeleted(TAddressBook &, TAddressItem &Item) {
  {
    std::lock_guard lock(CS);
    std::erase(FoundBook, &Item);
  }
  // Called after the lock is released, so that the handler does not run with CS held.
  if (OnItemDeleted) OnItemDeleted(Item);
}

void TAddrWindowData::AllocateHandle() {
  if (!fHandle) fHandle = AllocateMessageTarget([this](TWindowMessage &M) { return HandleMessage(M); });
}

void TAddrWindowData::AddLog(TAddressBook *Book, const std::u16string &Text) {
  if (IsMainThread()) {
    // Only the current book's lines are shown from the main thread; the others are dropped.
    if (Book && Book == CurBook && fView) fView->SetStateW(Text);
    return;
  }
  // Posted lines are shown whatever book is current by then.
  if (fHandle) PostMessage(fHandle, kAddrMsgStatusLine, 0, 0, std::make_unique<TSentStringW>(Text));
}

namespace {

// A contact of a book as a posted message names it.
class TPostedEntry : public TObject {
public:
  TPostedEntry(TAddressBook *ABook, std::uint32_t AID, const TAddressItem *AItem) : Book(ABook), ID(AID), Item(AItem) {}
  TAddressBook *Book;
  std::uint32_t ID;
  // Kept for comparing addresses: the contact may be deleted before the message is handled, so it
  // must not be read through this pointer.
  const TAddressItem *Item;
};

// Contacts a synchronisation deleted, as copies for Deleted items.
class TPostedCopies : public TObject {
public:
  explicit TPostedCopies(std::vector<std::unique_ptr<TAddressItem>> ACopies) : Copies(std::move(ACopies)) {}
  std::vector<std::unique_ptr<TAddressItem>> Copies;
};

}  // namespace

void TAddrWindowData::PostCloudDeleted(std::vector<std::unique_ptr<TAddressItem>> Copies) {
  // Without a message target the copies are freed with the argument. Once posted they belong to
  // the message object.
  if (Copies.empty() || !fHandle) return;
  PostMessage(fHandle, kAddrMsgCloudDeleted, 0, 0, std::make_unique<TPostedCopies>(std::move(Copies)));
}

void TAddrWindowData::PostBookModified(TAddressBook &Book) {
  if (fHandle) PostMessage(fHandle, kAddrMsgBookModified, 0, 0, std::make_unique<TPostedEntry>(&Book, 0, nullptr));
}

void TAddrWindowData::PostGridChange(std::uint32_t Msg, TAddressItem &Item) {
  if (IsMainThread()) {
    if (!fView) return;
    if (Msg == kAddrMsgGridAdd)
      fView->GridItemAdded(Item);
    else
      fView->GridItemRemoved(&Item);
    return;
  }
  // The book, the id and the address are noted now, while the contact exists, for the handler to
  // check later.
  if (fHandle) PostMessage(fHandle, Msg, 0, 0, std::make_unique<TPostedEntry>(Item.Owner(), Item.fBookID, &Item));
}

LRESULT TAddrWindowData::HandleMessage(TWindowMessage &M) {
  if (M.Msg == kAddrMsgGridAdd || M.Msg == kAddrMsgGridDrop) {
    auto *P = dynamic_cast<TPostedEntry *>(M.Object.get());
    if (!P || !fView) return 0;
    if (M.Msg == kAddrMsgGridDrop) {
      // The contact may be gone by now, so the view gets the bare address to find its row by.
      fView->GridItemRemoved(P->Item);
    } else if (IsOpen(P->Book)) {
      // Only a contact that is still in its book joins the grid.
      if (TAddressItem *I = P->Book->FindItemByID(P->ID); I == P->Item) fView->GridItemAdded(*I);
    }
    return 0;
  }
  if (M.Msg == kAddrMsgCloudDeleted) {
    if (auto *P = dynamic_cast<TPostedCopies *>(M.Object.get()))
      for (auto &c : P->Copies) fDeletedBook->Add(c.get(), aaoSilent);
    return 0;
  }
  if (M.Msg == kAddrMsgBookModified) {
    auto *P = dynamic_cast<TPostedEntry *>(M.Object.get());
    if (!P || !IsOpen(P->Book)) return 0;
    // Only the first change starts the timer; later ones do not put it off. If one book changes
    // five times and another once before it fires, the view gets one call for each book.
    if (UpdatedBooks.empty()) SetTimer(fHandle, kBookModifiedTimer, kBookModifiedDelay);
    if (std::find(UpdatedBooks.begin(), UpdatedBooks.end(), P->Book) == UpdatedBooks.end())
      UpdatedBooks.push_back(P->Book);
    return 0;
  }
  if (M.Msg == WM_TIMER && M.WParam == kBookModifiedTimer) {
    KillTimer(fHandle, kBookModifiedTimer);
    std::vector<TAddressBook *> books;
    // Swapping empties UpdatedBooks before the view is called, so a change posted from now on
    // starts a new timer.
    books.swap(UpdatedBooks);
    // A closed book has left UpdatedBooks already.
    if (fView)
      for (TAddressBook *B : books) fView->BookModified(*B);
    return 0;
  }
  if (M.Msg == kAddrMsgStatusLine) {
    if (auto *S = dynamic_cast<TSentStringW *>(M.Object.get()); S && fView) fView->SetStateW(S->SW);
    return 1;
  }
  return 0;
}

// Either a matching UID or a matching file name is enough, and the first open book that fits wins.
// An empty value in the account's record matches nothing. Without a match the general default is
// returned, but only while it is in the list of open books, so the result may be null.
TAddressBook *AccountDefaultBook(TAddrWindowData &Data, TUser *AUser) {
  if (AUser)
    if (const TAddressBookInfo *info = AccountFiles(*AUser).DefAddrBook)
      for (TAddressBook *B : Data.AddrBooks())
        if ((!info->UID.empty() && B->BookUID() == info->UID) ||
            (!info->FileName.empty() && B->fFileName == info->FileName))
          return B;
  return Data.DefaultBook && Data.IsOpen(Data.DefaultBook) ? Data.DefaultBook : nullptr;
}

std::u16string AccountDefaultBookName(TAddrWindowData &Data, TUser *AUser) {
  if (!AUser) return std::u16string();
  const TAddressBookInfo *info = AccountFiles(*AUser).DefAddrBook;
  if (!info) return std::u16string();
  std::lock_guard lock(Data.CS);
  const std::vector<TAddressBook *> &books = Data.AddrBooks();
  for (std::size_t i = 1; i < books.size(); ++i) {
    const TAddressBook *B = books[i];
    if ((!info->UID.empty() && B->BookUID() == info->UID) ||
        (!info->FileName.empty() && B->fFileName == info->FileName))
      return B->fName;
  }
  return std::u16string();
}

TAddrWindowData *AddrWindow() { return TheData().get(); }

TAddrWindowData &CreateAddrWindow() {
  // Calling this again returns the same object; a new one is made only after FreeAddrWindow.
  if (!TheData()) TheData() = std::make_unique<TAddrWindowData>();
  return *TheData();
}

void FreeAddrWindow() { TheData().reset(); }

void GetListMembers(TAddrWindowData &Data, const std::u16string &Handle, std::vector<std::u16string> &L) {
  std::lock_guard lock(Data.CS);
  for (TAddressBook *B : Data.AddrBooks()) {
    // The first book that knows the handle answers alone, even when its group yields no address;
    // groups with that handle in later books are not read. Addresses are added to what L already
    // holds, and members with a blank main address are left out.
    TAddressGroup *G = B->GroupByHandle(Handle);
    if (!G) continue;
    for (int i = 0, n = G->Count(); i < n; ++i)
      if (TAddressItem *I = G->GetItem(i); I && !TrimW(I->MainEmail()).empty()) L.push_back(I->EmailAddressRFC(-1));
    return;
  }
}

int CompareBooks(TAddressBook *A, TAddressBook *B) {
  // The type outranks the name: names are compared only within one type.
  if (A->fBookType != B->fBookType) return A->fBookType < B->fBookType ? -1 : 1;
  return CompareTextW(A->fName, B->fName);
}

// Orders groups as a tree read from top to bottom. With top groups A and B and Z under A,
// comparing Z to B sets chain A, Z against chain B; they differ at the first step, so A against B
// decides and Z comes before B.
int CompareGroups(TAddressGroup *A, TAddressGroup *B) {
  if (A == B) return 0;
  if (!A) return -1;
  if (!B) return 1;
  if (A->fParentBookID == B->fParentBookID) return CompareSiblings(A, B);
  if (B->fParentBookID == A->fBookID) return -1;
  if (A->fParentBookID == B->fBookID) return 1;
  std::vector<TAddressGroup *> a = AncestorChain(A), b = AncestorChain(B);
  // The chains run from the group upwards, so they are turned round to compare from the top level
  // down.
  std::reverse(a.begin(), a.end());
  std::reverse(b.begin(), b.end());
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // One chain holds the other: the ancestor comes first.
  if (i == a.size()) return -1;
  // Both chains cannot end together: each ends in its own group, and equal pointers were dealt
  // with at the start.
  if (i == b.size()) return 1;
  return CompareSiblings(a[i], b[i]);
}

namespace {

// The hooks the rest of the program reaches the books through.
struct TAddrWindowHooks {
  // Runs during static initialisation, before any window data need exist. The hooks therefore ask
  // AddrWindow() on each call and cope with null.
  TAddrWindowHooks() {
    AddressBookServices().WindowHasAddressBook = [] {
      TAddrWindowData *W = AddrWindow();
      return W && !W->AddrBooks().empty();
    };
    ModelServices().AccountsABLoaded = AccountsTakeBooks;
    // A group recipient "handle <list>" stands for the group's members.
    GroupMembersHook() = [](const std::u16string &Handle, std::vector<std::u16string> &Members) {
      if (TAddrWindowData *W = AddrWindow()) GetListMembers(*W, Handle, Members);
    };
    AddressBookServices().FillTree = [] {
      if (TAddrWindowData *W = AddrWindow(); W && W->View()) W->View()->FillTree(nullptr);
    };
    AccountFilesServices().AddressBooks = [](std::vector<TAddressBookInfo> &Books) {
      TAddrWindowData *W = AddrWindow();
      // False means that there is no window data at all; true with nothing added means that no
      // book is open.
      if (!W) return false;
      std::lock_guard lock(W->CS);
      for (TAddressBook *B : W->AddrBooks())
        Books.push_back({B->BookUID(), B->fName, B->fFileName, !B->IsLdap() && !IsCABook(*B)});
      return true;
    };
  }
};
// Exists only for its constructor, which installs the hooks.
TAddrWindowHooks gAddrWindowHooks;

}  // namespace
