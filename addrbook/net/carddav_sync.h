#pragma once
// One synchronisation of a CardDAV book (TCardDAVProto): find the address
// book collection, list its members with their entity tags, compare them
// with the book's contacts, download new and changed cards, upload new and
// changed contacts (at most six requests at a time), delete on the server
// what the user deleted and locally what the server no longer has, and note
// the time of the run in the book. The books of the two contacts services
// run it too: an iCloud book from the service's address with Basic
// authorisation, a Google book with OAuth 2.0 bearer tokens, a shorter
// discovery and a comparison by the time stamps its entity tags are.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "addrbook/net/carddav_steps.h"
#include "addrbook/net/contacts_services.h"
#include "foundation/date_time.h"

class TAddressBook;
class TAddressItem;

// The time of an entity tag that is a time stamp ("2026-12-31T10:00:00.000+01:00",
// in double quotes or not) as local time, the milliseconds dropped with
// DropMs; 0 when the tag is none.
TDateTime EtagToDateTime(const std::string &Etag, bool DropMs);

struct TCardDAVSyncFigures {
  // Refused: contacts the server refused, this time or before (those are not sent again unchanged).
  int Downloaded = 0, Uploaded = 0, Deleted = 0, Refused = 0;
};

class TCardDAVProto {
public:
  // Services: where the contacts services are (none: global.ini's).
  explicit TCardDAVProto(TAddressBook &ABook, const TContactsServices *Services = nullptr);

  // Texts of the run (224 logged, 220 status, 223 error).
  TWebDavLog OnLog;
  // Asks for a new login after a 401 (on whatever thread shows prompts); none cancels the run.
  TWebDavAskLogin OnAskLogin;
  // Copies of the contacts deleted because the server no longer has them (for Deleted items).
  std::function<void(std::vector<std::unique_ptr<TAddressItem>> Copies)> OnLocalDeletions;
  // The book's contacts changed.
  std::function<void()> OnModified;
  // Draws the numbers of new card names and UIDs (the system's random numbers when none).
  std::function<std::uint32_t(std::uint32_t Bound)> Random;
  // How a Google book's sign-in reaches the user (the program's by default).
  TOAuthSignInHooks SignInHooks = OAuthSignInHooks();

  // The whole run on the calling thread; answers what it did.
  TCardDAVSyncFigures Run();
  // The most requests that were in flight at once (the uploads' bound).
  int PeakInFlight() const { return fPeak.load(); }
  int RequestsSent() const { return fSession ? fSession->RequestsSent() : 0; }

private:
  void Steps(TCardDAVSyncFigures &Figures);
  void GoogleSteps(TCardDAVSyncFigures &Figures);
  // The hrefs the user deleted here since the last run that Listed holds; the history gets its marker.
  std::set<std::string> DeletedSinceLastRun(const std::function<bool(const std::string &)> &Listed);
  // Downloads the cards of Wanted from Collection into the book.
  void Download(const std::string &Collection, const std::vector<std::string> &Wanted, TCardDAVSyncFigures &Figures);
  // The upload's tasks: a new card that reached the server under Href, a
  // changed card sent again, a card deleted on the server.
  void StoredOnServer(TAddressItem &Item, const std::string &Href, const std::string &Etag, std::mutex &BookLock,
                      TCardDAVSyncFigures &Figures);
  // A changed card sent again; with Remember the server's answer is kept
  // with the contact (its new tag, or the card it refused).
  std::function<void()> ChangeTask(TAddressItem &Item, const std::string &Collection, const std::string &Text,
                                   bool Remember, std::mutex &BookLock, TCardDAVSyncFigures &Figures);
  // The server took the card: its tag (when it gave one) and the time, so
  // that the next run finds the contact unchanged (under BookLock).
  void Taken(TAddressItem &Item, const std::string &Etag);
  // A card that failed: one the server refused is reported and remembered.
  void Refusal(TAddressItem &Item, const std::string &Text, const TWebDavPutAnswer &Answer, std::mutex &BookLock,
               TCardDAVSyncFigures &Figures);
  void Finished(const TCardDAVSyncFigures &Figures);
  std::function<void()> DeleteTask(const std::string &Href, const std::string &Collection, std::mutex &BookLock,
                                   TCardDAVSyncFigures &Figures);
  // Deletes contacts the server no longer lists; their copies go to OnLocalDeletions.
  void DeleteLocally(const std::vector<TAddressItem *> &Gone, TCardDAVSyncFigures &Figures);
  // The collection synchronised: the configured URL when it names an
  // address book, else the first one discovery finds from it.
  std::string Collection();
  std::vector<std::string> Discover();
  bool MayFollow(const std::string &URL) const;
  // Requests log from several threads: one text at a time.
  void Log(int Code, const std::u16string &Text) {
    std::lock_guard lock(fLogLock);
    if (OnLog) OnLog(Code, Text);
  }
  // Runs the tasks on at most six threads at a time.
  void ExecAsyncTasks(std::vector<std::function<void()>> &Tasks);

  TAddressBook &fBook;
  TContactsServices fServices;
  std::u16string fCloudID;
  std::string fStartPath;
  // The tags are time stamps: a download takes its time from them (Google).
  bool fEtagIsTimestamp = false;
  std::unique_ptr<TCardDAVSession> fSession;
  std::atomic<int> fInFlight{0}, fPeak{0};
  std::mutex fLogLock;
};
