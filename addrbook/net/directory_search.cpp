/*
 * Turns the quick search text into an LDAP search and puts the entries found into the shown book.
 * StartLdapSearch copies the book's settings to the client, then connects or, when already bound,
 * searches at once; after a connect, the OnBind event leads to the same ContinueLdapSearch.
 * fCurLdapBook and LastLdapSearch name the book and the search that answers must belong to, and
 * the handlers drop answers that match neither or only one of them.
 */
#include "addrbook/net/directory_search.h"

#include "addrbook/book_ldif.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "platform/utf.h"

namespace {

// Status texts: "Connecting to %s...", and the search's own.
constexpr int kMsgConnecting = 1738, kMsgSearching = 6600, kMsgSearchingFound = 6601, kMsgSearchDone = 6602,
              kMsgCannotConnect = 6603, kMsgSearchDoneAtLimit = 6604;

}  // namespace

bool IsDirectorySearchBook(const TAddressBook *Book) {
  return Book && Book->IsLdap() && !Book->fLdapServer.empty();
}

TDirectorySearch::TDirectorySearch(TAddrWindowData &Data) : fData(Data) {
  LDAP1.OnBind = [this](TLDAPClient &) { ContinueLdapSearch(); };
  LDAP1.OnConnectFail = [this](TLDAPClient &C, const std::string &Suffix) {
    if (Beep) Beep();
    Status(FormatW(GetLngString(kMsgCannotConnect), {C.Server}) + Utf8ToUtf16(Suffix));
  };
  // Only the answers of the running search count: entries of an abandoned
  // one may still arrive after the book was emptied for the next.
  LDAP1.OnFound = [this](TLDAPClient &C, int ID, TLdapSearchResultEntry &Entry) {
    TAddressBook *book = Shown();
    if (!book || book != fCurLdapBook || ID != LastLdapSearch) return;
    // Counted before AddFound runs, so nFound includes an entry for which it returns no item.
    ++nFound;
    Status(FormatW(GetLngString(kMsgSearchingFound), {C.Server, nFound}));
    if (TAddressItem *item = AddFound(*book, Entry, book->fLdapUnicode)) {
      if (OnItemFound)
        OnItemFound(*item);
      else
        fData.PostGridChange(kAddrMsgGridAdd, *item);
    }
  };
  LDAP1.OnSearchDone = [this](TLDAPClient &, int ID, TLdapResult &Result) {
    if (!Shown() || Shown() != fCurLdapBook || ID != LastLdapSearch) return;
    const bool atLimit = Result.ResultCode == kLdapSizeLimitExceeded;
    Status(FormatW(GetLngString(atLimit ? kMsgSearchDoneAtLimit : kMsgSearchDone), {nFound}));
    if (OnSearchDone) OnSearchDone();
  };
}

void TDirectorySearch::Status(const std::u16string &Text) {
  if (IAddrWindowView *v = fData.View()) v->SetStateW(Text);
}

void TDirectorySearch::SearchTextChanged(const std::u16string &Text) {
  // Kept for any kind of book, and read only when a search is sent: text typed while the client
  // still connects is the text searched for.
  fText = Text;
  if (IsDirectorySearchBook(Shown()) && StartTimer) StartTimer(kSearchDelayMs);
}

void TDirectorySearch::TimerFired() {
  if (StopTimer) StopTimer();
  StartLdapSearch();
}

void TDirectorySearch::BookFocused(TAddressBook *Book) {
  // LDAP1 holds the server and port of the last search. Another book with the same two keeps the
  // connection for now, but StartLdapSearch ends it, because fCurLdapBook no longer matches.
  const bool sameServer = Book && Book->fLdapServer == LDAP1.Server && Book->fLdapPort == LDAP1.Port;
  if (!sameServer && LDAP1.State() != lcsDisconnected) LDAP1.Disconnect();
  if (Book != fCurLdapBook) {
    fCurLdapBook = nullptr;
    // No search is current any more, so late answers fail the ID check and the next start has
    // nothing to abandon.
    LastLdapSearch = -1;
  }
}

void TDirectorySearch::StartLdapSearch() {
  TAddressBook *book = Shown();
  if (!IsDirectorySearchBook(book)) return;
  if (book != fCurLdapBook) {
    LDAP1.Disconnect();
    LastLdapSearch = -1;
  }
  fCurLdapBook = book;
  LDAP1.Server = book->fLdapServer;
  LDAP1.Port = book->fLdapPort;
  LDAP1.TimeoutSecs = book->fLdapSearchTime;
  LDAP1.SearchBase = book->fLdapSearchBase;
  LDAP1.SearchSizeLimit = book->fLdapSearchLimit;
  LDAP1.SearchTimeLimit = book->fLdapSearchTime;
  LDAP1.ConnectionType = book->fLdapConnection;
  LDAP1.UseUnicode = book->fLdapUnicode;
  LDAP1.Authentication = book->fLdapSecure != 0 ? laSimple : laNone;
  LDAP1.User = book->fLdapUser;
  LDAP1.Password = book->fLdapPassword;
  LDAP1.AllowPasswordWithoutTls = book->fLdapAllowClearPassword;
  switch (LDAP1.State()) {
    case lcsBinded:
      // The number stays set after a search has finished, so a finished search is abandoned too.
      if (LastLdapSearch > 0) LDAP1.Abandon(LastLdapSearch);
      ContinueLdapSearch();
      break;
    case lcsDisconnected:
      Status(FormatW(GetLngString(kMsgConnecting), {book->fLdapServer}));
      LDAP1.Connect();
      break;
    default:
      // Connecting or binding: the bind's event continues the search.
      break;
  }
}

void TDirectorySearch::ContinueLdapSearch() {
  if (LDAP1.State() != lcsBinded) return;
  TAddressBook *book = Shown();
  // The user may have moved to another book while the client was binding; the connection is then
  // dropped and no book is emptied.
  if (!book || book != fCurLdapBook) {
    LDAP1.Disconnect();
    fCurLdapBook = nullptr;
    return;
  }
  // Has to come before ClearBook, so that a view drops its rows while their contacts still exist.
  if (BeforeClear) BeforeClear();
  fData.ClearBook(book);
  nFound = 0;
  LDAP1.SearchScope = lssWholeSubtree;
  LDAP1.SearchDerefAliases = ldaNever;
  // The text is a value of the filter, never filter text: none of its
  // characters changes what is asked. An empty text asks for every name.
  std::unique_ptr<TLdapFilter> filter;
  // The text "mit" asks for cn=*mit*, and the empty text for cn=*.
  if (fText.empty()) {
    auto present = std::make_unique<TLdapFilterPresent>();
    present->Attribute = "cn";
    filter = std::move(present);
  } else {
    auto sub = std::make_unique<TLdapFilterSubstring>();
    sub->Attribute = "cn";
    sub->AddAny(Utf16ToUtf8(fText));
    filter = std::move(sub);
  }
  LastLdapSearch = LDAP1.Search(std::move(filter), false);
  Status(FormatW(GetLngString(kMsgSearching), {LDAP1.Server}));
}
