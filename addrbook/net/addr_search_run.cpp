/*
 * Runs one address search over several books at once and keeps a row of state for each book. Start
 * sorts the selected rows into directory clients, outside threads and one shared local thread;
 * their events then come back through the client handlers and HandleMessage, which fill books,
 * counts and statuses. Whatever ends a part calls CheckFinish, and the last one to end reports the
 * run as over. Events may arrive after their part is gone, so handlers first check that the row
 * still holds the client or thread concerned. Clients that end are parked in fEnded and freed by a
 * posted message.
 */
#include "addrbook/net/addr_search_run.h"

#include "addrbook/address_item.h"
#include "addrbook/book_ldif.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "platform/utf.h"

namespace {

// Row statuses: "Connecting...", "Searching...", "Finished", "Connect failed", "Login failed", and
// "Finished - the first %d entries are shown (size limit)".
constexpr int kMsgConnecting = 283, kMsgSearching = 810, kMsgFinished = 383, kMsgConnectFailed = 381,
              kMsgLoginFailed = 382, kMsgFinishedAtLimit = 6605;

// The run's own message: free the clients whose last event has returned.
constexpr std::uint32_t kMsgFreeEnded = WM_USER + 3035;

bool IsActiveDirectory(const TAddressBook &Book) {
  return Book.fBookType == abhActiveDirectory || Book.fBookType == abhWinDomain;
}

// The kind alone does not make a book an outside one for the run: Start also needs OutsideSource
// to return a source for it.
bool IsOutsideStore(const TAddressBook &Book) {
  return Book.fBookType == abhGoogleContacts || Book.fBookType == abhOutlook ||
         Book.fBookType == abhOutlookExpress || Book.fBookType == abhWindowsVista;
}

}  // namespace

// The local and outside threads are given this handle, so what they post ends up in HandleMessage.
TAddrSearchRun::TAddrSearchRun(TAddrWindowData &Data) : fData(Data) {
  fHandle = AllocateMessageTarget([this](TWindowMessage &M) { return HandleMessage(M); });
}

TAddrSearchRun::~TAddrSearchRun() {
  // The message target goes first, so nothing posted by a thread that is still ending can reach a
  // half-destroyed run.
  DeallocateMessageTarget(fHandle);
  ABT.reset();
  // A client's end serves the main thread's messages while it waits for its
  // thread: the clients leave their rows first, so that the events of the
  // others find no row of theirs.
  std::vector<std::unique_ptr<TLDAPClient>> ending = std::move(fEnded);
  for (TSearchItem &r : fRows)
    if (r.LDAP) ending.push_back(std::move(r.LDAP));
  ending.clear();
  fRows.clear();
}

void TAddrSearchRun::SetServers(const std::vector<TAddressBook *> &Books) {
  fRows.clear();
  for (TAddressBook *b : Books) {
    TSearchItem row;
    row.Book = b;
    fRows.push_back(std::move(row));
  }
  for (std::size_t i = 0; i < fRows.size() && i < kMaxSelectable; ++i)
    if (fData.CurBook && fRows[i].Book == fData.CurBook) {
      fRows[i].Selected = true;
      break;
    }
}

void TAddrSearchRun::SetSelected(int Row, bool On) {
  if (Row >= 0 && Row < static_cast<int>(fRows.size()) && Row < kMaxSelectable) fRows[Row].Selected = On;
}

void TAddrSearchRun::SelectAll(bool On) {
  // With 300 rows, switching on selects positions 0 to 255 and clears the rest; switching off
  // clears all 300.
  for (std::size_t i = 0; i < fRows.size(); ++i) fRows[i].Selected = On && i < kMaxSelectable;
}

bool TAddrSearchRun::AnySelected() const {
  for (const TSearchItem &r : fRows)
    if (r.Selected) return true;
  return false;
}

// A client left in its row after Stop does not count, since it is disconnected. An outside thread
// counts for as long as the row holds it.
bool TAddrSearchRun::Running() const {
  if (ABT) return true;
  for (const TSearchItem &r : fRows)
    if (r.Outside || (r.LDAP && r.LDAP->State() != lcsDisconnected)) return true;
  return false;
}

void TAddrSearchRun::BookClosing(TAddressBook &Book) {
  bool searched = false;
  for (const TSearchItem &r : fRows) searched = searched || (r.Book == &Book && r.Selected);
  // The stop has to come before the rows forget the book, because hits are still being collected
  // from the local thread at that point and are looked up in their books.
  if (searched && Running()) Stop();
  for (int i = 0; i < static_cast<int>(fRows.size()); ++i) {
    if (fRows[i].Book != &Book) continue;
    // The row itself stays in the list: handlers and posted messages name rows by position, and
    // removing one would shift the others.
    fRows[i].Book = nullptr;
    fRows[i].Selected = false;
    if (OnRowChanged) OnRowChanged(i);
  }
}

void TAddrSearchRun::SetStatus(int Row, const std::u16string &Status) {
  fRows[Row].Status = Status;
  if (OnRowChanged) OnRowChanged(Row);
}

bool TAddrSearchRun::Start(const TAddrSearchInput &Input) {
  if (!AnySelected()) return false;
  // When a run is still going, this ends it first, and OnFinished is called for that run before
  // the new one begins.
  NewSearch();
  fInput = Input;
  // Nothing counts as finished before every part has started.
  fStarted = false;
  fData.FoundBook.clear();
  if (IAddrWindowView *v = fData.View()) v->SearchStarted();
  const TAddrSearchCriteria criteria = LocalSearchCriteria(Input);
  std::vector<TAddressBook *> local;
  fLocalRows.clear();
  for (int i = 0; i < static_cast<int>(fRows.size()); ++i) {
    TSearchItem &row = fRows[i];
    if (!row.Selected || !row.Book) continue;
    TAddressBook &book = *row.Book;
    // A directory book with no server name or with port 0 cannot be connected to; unless it is
    // taken as an outside store below, its own contacts are searched like a local book's.
    if (book.IsLdap() && !book.fLdapServer.empty() && book.fLdapPort != 0) {
      StartDirectory(i, book);
      continue;
    }
    if (IsOutsideStore(book) && OutsideSource) {
      if (std::unique_ptr<IOutsideSearchSource> source = OutsideSource(book)) {
        // Outside hits are added to the book itself, so the contacts of an earlier search have to
        // leave it first.
        fData.ClearBook(&book);
        row.Outside = std::make_unique<TOutsideSearchThread>(std::move(source), criteria, fHandle, i);
        SetStatus(i, GetLngString(kMsgSearching));
        continue;
      }
    }
    local.push_back(&book);
    fLocalRows.push_back(i);
    SetStatus(i, GetLngString(kMsgSearching));
  }
  // One thread serves all the local books, and fLocalRows remembers their rows so that they can be
  // marked finished together.
  if (!local.empty()) ABT = std::make_unique<TAB_SearchThread>(std::move(local), criteria, fHandle);
  fStarted = true;
  // Needed when nothing is left to wait for, for example when the selected rows have no book any
  // more: no event would follow, and OnFinished is called before Start returns.
  CheckFinish();
  return true;
}

void TAddrSearchRun::StartDirectory(int Row, TAddressBook &Book) {
  auto c = std::make_unique<TLDAPClient>();
  c->AutoBind = true;
  c->Server = Book.fLdapServer;
  c->Port = Book.fLdapPort;
  c->SearchBase = Book.fLdapSearchBase;
  c->UseUnicode = Book.fLdapUnicode;
  c->ConnectionType = Book.fLdapConnection;
  c->TimeoutSecs = Book.fLdapSearchTime;
  c->SearchTimeLimit = Book.fLdapSearchTime;
  c->SearchSizeLimit = Book.fLdapSearchLimit;
  c->Authentication = Book.fLdapSecure != 0 ? laSimple : laNone;
  c->User = Book.fLdapUser;
  c->Password = Book.fLdapPassword;
  c->AllowPasswordWithoutTls = Book.fLdapAllowClearPassword;
  c->SearchScope = lssWholeSubtree;
  c->SearchDerefAliases = ldaNever;
  // Each handler finds its row by position; a client that was ended meanwhile is no longer the row's.
  TLDAPClient *client = c.get();
  // Comparing the client and not just the position matters because a new search puts another
  // client in the same row; late events of the old one are then ignored.
  auto mine = [this, Row, client] { return Row < static_cast<int>(fRows.size()) && fRows[Row].LDAP.get() == client; };
  c->OnBind = [this, Row, mine](TLDAPClient &) {
    if (mine()) DirectoryBound(Row);
  };
  c->OnFound = [this, Row, mine](TLDAPClient &C, int, TLdapSearchResultEntry &Entry) {
    if (!mine()) return;
    TSearchItem &row = fRows[Row];
    // Counted before the book is looked at, so an entry counts even when its book is no longer
    // open or AddFound gives no contact.
    ++row.Count;
    if (row.Book && fData.IsOpen(row.Book))
      if (TAddressItem *item = AddFound(*row.Book, Entry, C.UseUnicode))
        if (fData.CurBook == row.Book) fData.PostGridChange(kAddrMsgGridAdd, *item);
    if (OnRowChanged) OnRowChanged(Row);
  };
  c->OnSearchDone = [this, Row, mine](TLDAPClient &, int, TLdapResult &Result) {
    if (!mine()) return;
    // The row's own count fills the text: with a limit of 50 and 50 entries received, it says that
    // the first 50 are shown. Reaching the limit is no failure, so there is no beep.
    if (Result.ResultCode == kLdapSizeLimitExceeded)
      EndClient(Row, FormatW(GetLngString(kMsgFinishedAtLimit), {fRows[Row].Count}), false);
    else
      EndClient(Row, GetLngString(kMsgFinished), false);
  };
  c->OnConnectFail = [this, Row, mine](TLDAPClient &, const std::string &Suffix) {
    if (!mine()) return;
    try {
      EndClient(Row, GetLngString(kMsgConnectFailed) + Utf8ToUtf16(Suffix), true);
    } catch (const Exception &e) {
      WriteExLog(u"ABSearch", u"3", &e);
    }
  };
  // A refused bind without a reason of its own: the login failed.
  c->OnBindResult = [this, Row, mine](TLDAPClient &, int, std::int32_t Code, const std::string &, const std::string &) {
    // Codes 0, 10 and 14 do not end the row here, nor does a code for which LdapBindFailSuffix has
    // a text; the remaining ones end it as a failed login.
    if (!mine() || Code == 0 || Code == 10 || Code == 14 || !LdapBindFailSuffix(Code).empty()) return;
    try {
      EndClient(Row, GetLngString(kMsgLoginFailed), true);
    } catch (const Exception &e) {
      WriteExLog(u"ABSearch", u"4", &e);
    }
  };
  // The server ended the connection before the search was done.
  c->OnDisconnect = [this, Row, mine](TLDAPClient &C) {
    if (mine()) EndClient(Row, GetLngString(kMsgConnectFailed) + Utf8ToUtf16(LdapConnectFailSuffix(C.LastError())), true);
  };
  // The row must own the client before Connect is called, otherwise the check in the handlers
  // would not recognise its events.
  fRows[Row].LDAP = std::move(c);
  SetStatus(Row, GetLngString(kMsgConnecting));
  fRows[Row].LDAP->Connect();
}

void TAddrSearchRun::DirectoryBound(int Row) {
  TSearchItem &row = fRows[Row];
  // The typed values travel inside the filter's elements, never as filter text.
  std::unique_ptr<TLdapFilter> filter = DirectorySearchFilter(fInput, row.Book && IsActiveDirectory(*row.Book));
  // The book is emptied only now that the bind has succeeded. After a failed connection or login
  // it still holds the contacts of the previous search.
  if (row.Book && fData.IsOpen(row.Book)) fData.ClearBook(row.Book);
  row.LDAP->Search(std::move(filter), false);
  SetStatus(Row, GetLngString(kMsgSearching));
}

void TAddrSearchRun::EndClient(int Row, const std::u16string &Status, bool Failed) {
  TSearchItem &row = fRows[Row];
  if (Failed && Beep) Beep();
  if (row.LDAP) {
    row.LDAP->Disconnect();
    // Called from within the client's own event, so the client must outlive this call. Moving it
    // out empties the row, which makes Running and the handlers treat it as gone at once.
    fEnded.push_back(std::move(row.LDAP));
    PostMessage(fHandle, kMsgFreeEnded, 0, 0);
  }
  SetStatus(Row, Status);
  CheckFinish();
}

void TAddrSearchRun::AddLocalHits() {
  if (!ABT) return;
  for (const TAddrSearchHit &h : ABT->TakeHits()) {
    // A hit names its contact by book and ID. Either may have gone since the thread found it, so
    // both are looked up again and a stale hit is dropped.
    if (!fData.IsOpen(h.Book)) continue;
    TAddressItem *item = h.Book->FindItemByID(h.ID);
    if (!item) continue;
    fData.FoundBook.push_back(item);
    if (IAddrWindowView *v = fData.View()) v->FoundItemAdded(*item);
  }
}

LRESULT TAddrSearchRun::HandleMessage(TWindowMessage &M) {
  const int rows = static_cast<int>(fRows.size());
  switch (M.Msg) {
    case kAddrSearchMsgFound:
      // This message comes in three forms: a count above zero with the book in LParam, a packet of
      // outside hits with the row in LParam, or neither, which means that local hits are waiting
      // in the thread object.
      if (M.WParam != 0) {
        // A book's running count (the book is only compared).
        for (TSearchItem &r : fRows)
          if (reinterpret_cast<LPARAM>(r.Book) == M.LParam) r.Count = static_cast<int>(M.WParam);
        for (int i = 0; i < rows; ++i)
          if (reinterpret_cast<LPARAM>(fRows[i].Book) == M.LParam && OnRowChanged) OnRowChanged(i);
      } else if (auto *hits = dynamic_cast<TOutsideHits *>(M.Object.get())) {
        const int row = static_cast<int>(M.LParam);
        // Hits posted before Stop can arrive after it; the row has no outside thread by then and
        // they are dropped.
        if (row < 0 || row >= rows || !fRows[row].Outside || !fData.IsOpen(fRows[row].Book)) return 0;
        for (std::unique_ptr<TAddressItem> &i : hits->Items) {
          TAddressItem *item = fRows[row].Book->Add(i.get(), aaoSilent);
          // A contact the book did not take is neither counted nor shown among the results.
          if (!item) continue;
          ++fRows[row].Count;
          fData.FoundBook.push_back(item);
          if (IAddrWindowView *v = fData.View()) v->FoundItemAdded(*item);
        }
        if (OnRowChanged) OnRowChanged(row);
      } else {
        AddLocalHits();
      }
      return 0;
    case kAddrSearchMsgStatus:
      if (auto *s = dynamic_cast<TSentStringW *>(M.Object.get())) {
        const int row = static_cast<int>(M.LParam);
        if (row >= 0 && row < rows && fRows[row].Outside) SetStatus(row, s->SW);
      }
      return 0;
    case kAddrSearchMsgDone:
      if (M.WParam == kAddrSearchLocalDone) {
        // The end was posted before a Stop that has already freed the thread.
        if (!ABT) return 0;
        // The last hits live in the thread object and must be taken before it is freed.
        AddLocalHits();
        ABT.reset();  // it posted its end as its last act: the wait is for a returning thread
        for (int r : fLocalRows)
          if (r < rows) SetStatus(r, GetLngString(kMsgFinished));
        fLocalRows.clear();
      } else {
        const int row = static_cast<int>(M.LParam);
        if (row < 0 || row >= rows || !fRows[row].Outside) return 0;
        // Running sees the row as idle from here on, which lets the CheckFinish below end the run.
        fRows[row].Outside.reset();
        SetStatus(row, GetLngString(kMsgFinished));
      }
      CheckFinish();
      return 0;
    case kMsgFreeEnded: {
      // Freeing a client serves messages meanwhile: the list is taken first.
      std::vector<std::unique_ptr<TLDAPClient>> ending = std::move(fEnded);
      fEnded.clear();
      return 0;
    }
    default: return 0;
  }
}

void TAddrSearchRun::CheckFinish() {
  if (!fStarted || Running()) return;
  // Cleared before the callback, so that a run ends only once and a Start made from inside
  // OnFinished is not marked as ended afterwards.
  fStarted = false;
  if (OnFinished) OnFinished();
}

void TAddrSearchRun::Stop() {
  if (ABT) {
    // Hits found so far are kept among the results; only the rest of the search is given up.
    AddLocalHits();
    ABT.reset();
  }
  fLocalRows.clear();
  for (TSearchItem &r : fRows) {
    if (r.Outside) {
      r.Outside->Terminate();
      r.Outside.reset();
    }
    // The client is not freed here, so its state can still be read from the row until NewSearch
    // takes it away.
    if (r.LDAP) r.LDAP->Disconnect();
  }
  CheckFinish();
}

void TAddrSearchRun::NewSearch() {
  Stop();
  for (int i = 0; i < static_cast<int>(fRows.size()); ++i) {
    TSearchItem &r = fRows[i];
    if (r.LDAP) {
      // Parked rather than freed, because freeing a client serves messages and could change the
      // rows during this loop. One message is posted per client; the first to arrive frees them
      // all and the others find an empty list.
      fEnded.push_back(std::move(r.LDAP));
      PostMessage(fHandle, kMsgFreeEnded, 0, 0);
    }
    r.Count = 0;
    r.Status.clear();
    if (OnRowChanged) OnRowChanged(i);
  }
  fStarted = false;
}
