/*
 * Brings an address book and a CardDAV collection into step in one run. Run opens the session and
 * then takes either the general path, which compares entity tags, or the Google path, which
 * compares time stamps read from those tags. Both keep one order: find the collection, list it,
 * compare, delete here what the server dropped, download, and last send uploads and server
 * deletions from several threads. Those threads share the session, the figures and the book, and
 * change the figures and the book only under a lock that the step function owns.
 */
#include "addrbook/net/carddav_sync.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "addrbook/address_book.h"
#include "addrbook/carddav_vcard.h"
#include "addrbook/vobject.h"
#include "crypto/hashes.h"
#include "foundation/charsets.h"
#include "foundation/date_time.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "platform/utf.h"

namespace {

constexpr int kMsgDownloading = 6640, kMsgDownloaded = 6641, kMsgUploading = 6642, kMsgFinished = 6643,
              kMsgEtags = 6644, kMsgStopped = 6645, kMsgNotFollowed = 6646, kMsgBookFound = 6647,
              kMsgSynchronised = 6648, kMsgFinishedRefused = 6649, kMsgRefused = 6650, kMsgKeptBack = 6651;
// Upper bound on the threads ExecAsyncTasks starts, and so on the requests it has under way at
// once.
constexpr int kMaxInFlight = 6;
constexpr int kMsgServiceNotConfigured = 6434, kMsgConnecting = 6435, kMsgRetrieving = 6436;
const char16_t *const kGoogleCloudID = u"gmail:CardDAV";
const char16_t *const kICloudCloudID = u"icloud:CardDAV";

enum TCardDavSyncAction { csaNone, csaDownload, csaUploadUpdate, csaUploadAsNew, csaDelete };

// One listed entry, kept in a map under its href. ABItem points into the book and is not owned; it
// stays null when the book has no contact for that href.
struct TCardDavObject {
  std::string URL, Etag;
  TAddressItem *ABItem = nullptr;
  TCardDavSyncAction Action = csaNone;
};

// Scheme, host and port of an absolute URL, lower-cased where case does not count.
struct TOrigin {
  std::string Scheme, Host;
  int Port = 0;
};
TOrigin OriginOf(const std::string &URL) {
  TWebDavRequest r(hrmGET, URL);
  TOrigin o{r.ProtocolText(), r.Host(), r.Port() ? r.Port() : (r.Secure() ? 443 : 80)};
  std::transform(o.Host.begin(), o.Host.end(), o.Host.begin(), [](unsigned char c) { return std::tolower(c); });
  return o;
}

// Both halves are padded to eight hex digits: 255 and 1 give 000000FF-00000001.vcf. That is 21
// characters, which fits the buffer with room to spare.
std::string HexName(std::uint32_t A, std::uint32_t B) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%8.8X-%8.8X.vcf", A, B);
  return buf;
}

// The path of an absolute URL (its request text).
std::string PathOf(const std::string &URL) { return TWebDavRequest(hrmGET, URL).RqString(); }

// An empty path becomes "/". Servers may name a collection with or without the final slash, so
// paths are compared, and names appended, only in this form.
std::string SlashEnded(std::string Path) {
  if (Path.empty() || Path.back() != '/') Path += '/';
  return Path;
}

}  // namespace

// Settles which account's contacts the run handles (fCloudID) and where discovery starts
// (fStartPath). An empty start path is accepted here; Run logs it and ends before it makes a
// session.
TCardDAVProto::TCardDAVProto(TAddressBook &ABook, const TContactsServices *Services)
    : fBook(ABook) {
  // A CardDAV server book names its server itself.
  if (Services)
    fServices = *Services;
  else if (ABook.fBookType == abhGoogleContacts || ABook.fBookType == abhiCloudContacts)
    fServices = ProgramContactsServices();
  switch (ABook.fBookType) {
    case abhGoogleContacts:
      fCloudID = kGoogleCloudID;
      fStartPath = fServices.GoogleCardDavURL;
      fEtagIsTimestamp = true;
      break;
    case abhiCloudContacts:
      fCloudID = kICloudCloudID;
      fStartPath = fServices.ICloudCardDavURL;
      break;
    default:
      // The server address serves as the account's ID too. A contact whose CloudHandle holds
      // another address therefore counts as new in Steps and is created on this server.
      fCloudID = ABook.fSyncServer;
      fStartPath = Utf16ToUtf8(fCloudID);
  }
}

// Reads a tag such as "2024-01-02T03:04:05.678-08:00", with or without the opening quote, and
// returns local time. Only the digits of the fields are checked, not the separators between them.
// A missing field, a non-digit or an impossible date gives 0, which Download replaces with the
// present time.
TDateTime EtagToDateTime(const std::string &Etag, bool DropMs) {
  const std::size_t o = !Etag.empty() && Etag[0] == '"' ? 1 : 0;
  // 1-based positions of the fields: year 1-4, month 6-7, day 9-10, hour
  // 12-13, minute 15-16, second 18-19, milliseconds 21-23, the zone's sign
  // at 24, its hours 25-26 and minutes 28-29.
  auto field = [&](std::size_t From, std::size_t Len, int &Value) {
    // Also covers the look at the sign further down: once the zone's minutes at 28-29 are read,
    // position 24 must exist.
    if (o + From - 1 + Len > Etag.size()) return false;
    Value = 0;
    for (std::size_t i = 0; i < Len; ++i) {
      const char c = Etag[o + From - 1 + i];
      if (c < '0' || c > '9') return false;
      Value = Value * 10 + (c - '0');
    }
    return true;
  };
  TSystemTime t{};
  int year, month, day, hour, minute, second, ms, zh, zm;
  if (!field(1, 4, year) || !field(6, 2, month) || !field(9, 2, day) || !field(12, 2, hour) || !field(15, 2, minute) ||
      !field(18, 2, second) || !field(21, 3, ms) || !field(25, 2, zh) || !field(28, 2, zm))
    return 0;
  t.wYear = static_cast<std::uint16_t>(year);
  t.wMonth = static_cast<std::uint16_t>(month);
  t.wDay = static_cast<std::uint16_t>(day);
  t.wHour = static_cast<std::uint16_t>(hour);
  t.wMinute = static_cast<std::uint16_t>(minute);
  t.wSecond = static_cast<std::uint16_t>(second);
  t.wMilliseconds = static_cast<std::uint16_t>(DropMs ? 0 : ms);
  TDateTime utc = 0;
  if (!TryEncodeDateTime(t, utc)) return 0;
  // The fields are the zone's wall time, so the offset is subtracted to reach UTC. With 03:04:05
  // and -08:00 the offset is -480 minutes, and subtracting -480/1440 of a day gives 11:04:05 UTC.
  const int offset = (zh * 60 + zm) * (Etag[o + 23] == '-' ? -1 : 1);
  return UtcToLocalDateTime(utc - offset / 1440.0);
}

// Decides whether a URL the server named may be used with this login. From an http start at port
// 5232, http at the same host and port passes and so does https anywhere, but http on port 80 of
// the same host does not.
bool TCardDAVProto::MayFollow(const std::string &URL) const {
  const TOrigin start = OriginOf(fStartPath), to = OriginOf(URL);
  // An https start never moves to http; another server only over https.
  if (start.Scheme == "https" && to.Scheme != "https") return false;
  if (to.Scheme == "https") return true;
  return to.Host == start.Host && to.Port == start.Port;
}

// Returns the URL to synchronise, or an empty string when the login was cancelled, on which Steps
// ends. The start URL is tried first, so discovery runs only if that is not an address book
// itself.
std::string TCardDAVProto::Collection() {
  TCardDAVSession &s = *fSession;
  s.Options(fStartPath);
  // A URL that names an address book is used as it is.
  std::vector<TWebDavProfindResult> res;
  if (s.FindProperty(fStartPath, "D", "resourcetype", "addressbook", res, "0")) {
    // A lone answer is taken whatever path it carries. Among several, only the one for the start
    // path counts, so that /dav/book and /dav/book/ match but a member that is a book does not
    // stand in for its parent.
    const std::string own = SlashEnded(PathOf(fStartPath));
    for (const TWebDavProfindResult &r : res)
      if (r.HasValue && (res.size() == 1 || SlashEnded(PathOf(r.URI)) == own)) return fStartPath;
  }
  if (s.Cancelled()) return {};
  // Otherwise the first address book that discovery finds from there.
  const std::vector<std::string> books = Discover();
  Log(224, FormatW(GetLngString(kMsgSynchronised), {Utf8ToUtf16(books.front())}));
  // Discover returns at least one entry, so front is valid. The entries come out of a std::set,
  // which makes this the first URL in byte order, not the first the server named.
  return books.front();
}

// Goes from the start URL to the principal, from there to the home set, and lists the address
// books in it. Each URL must pass MayFollow before it is requested or returned; one that fails is
// logged and dropped, which ends the chain or skips that book. The result is sorted, free of
// duplicates and never empty.
std::vector<std::string> TCardDAVProto::Discover() {
  TCardDAVSession &s = *fSession;
  std::vector<TWebDavProfindResult> res;
  std::string principal;
  Log(224, u"CardDAV - Sending PROPFIND for \"current-user-principal\"");
  if (s.FindProperty(fStartPath, "D", "current-user-principal", "href", res)) {
    for (const auto &r : res)
      if (!r.Value.empty()) {
        principal = r.Value;
        break;
      }
  }
  std::set<std::string> books;
  if (!principal.empty() && !MayFollow(principal)) {
    Log(223, FormatW(GetLngString(kMsgNotFollowed), {Utf8ToUtf16(principal)}));
    // Clearing the name skips every later step, so no request goes to the refused place.
    principal.clear();
  }
  if (!principal.empty()) {
    std::string home;
    if (s.FindProperty(principal, "C", "addressbook-home-set", "href", res))
      for (const auto &r : res)
        if (!r.Value.empty()) {
          home = r.Value;
          break;
        }
    if (!home.empty() && !MayFollow(home)) {
      Log(223, FormatW(GetLngString(kMsgNotFollowed), {Utf8ToUtf16(home)}));
      home.clear();
    }
    if (!home.empty() && s.FindProperty(home, "D", "resourcetype", "addressbook", res))
      for (const auto &r : res) {
        if (!r.HasValue || r.URI.empty()) continue;
        if (!MayFollow(r.URI)) {
          Log(223, FormatW(GetLngString(kMsgNotFollowed), {Utf8ToUtf16(r.URI)}));
          continue;
        }
        Log(224, FormatW(GetLngString(kMsgBookFound), {Utf8ToUtf16(r.URI)}));
        books.insert(r.URI);
      }
  }
  // None found: the configured URL is the one listed.
  if (books.empty()) books.insert(fStartPath);
  return {books.begin(), books.end()};
}

// Runs the tasks on up to six threads and returns when all threads have ended. The tasks hold
// references to the caller's lock and figures, which stay valid only because of this wait. No
// order among tasks may be relied on. An empty list starts no thread.
void TCardDAVProto::ExecAsyncTasks(std::vector<std::function<void()>> &Tasks) {
  std::mutex m;
  std::size_t next = 0;
  auto worker = [&] {
    for (;;) {
      std::function<void()> *t = nullptr;
      {
        std::lock_guard lock(m);
        // Taking the next index under the lock gives each task to one thread. After a cancelled
        // login the tasks not yet taken are left undone, while those under way finish.
        if (next == Tasks.size() || fSession->Cancelled()) return;
        t = &Tasks[next++];
      }
      const int now = ++fInFlight;
      // Records the highest number of tasks seen at once. When another thread gets in first,
      // compare_exchange_weak reloads peak with the stored value, so the loop ends as soon as that
      // value is at least now.
      int peak = fPeak.load();
      while (now > peak && !fPeak.compare_exchange_weak(peak, now)) {
      }
      (*t)();
      --fInFlight;
    }
  };
  std::vector<std::thread> threads;
  const std::size_t n = std::min<std::size_t>(kMaxInFlight, Tasks.size());
  for (std::size_t i = 0; i < n; ++i) threads.emplace_back(worker);
  for (std::thread &t : threads) t.join();
}

// One whole run: sign-in, the steps, then the closing entries in the book. The figures returned
// count what was done up to the point where the run ended, also after an exception.
TCardDAVSyncFigures TCardDAVProto::Run() {
  TCardDAVSyncFigures figures;
  auto log = [this](int Code, const std::u16string &Text) { Log(Code, Text); };
  if (fStartPath.empty()) {
    Log(223, GetLngString(kMsgServiceNotConfigured));
    return figures;
  }
  std::shared_ptr<TGoogleAuthTask> google;
  if (fBook.fBookType == abhGoogleContacts) {
    google = std::make_shared<TGoogleAuthTask>(fServices.Google, fBook.fAuthUserID, log);
    google->Hooks = SignInHooks;
    fSession = std::make_unique<TCardDAVSession>(google, log);
  } else {
    // Without an OnAskLogin handler the answer is false, the same as a prompt the user cancelled.
    fSession = std::make_unique<TCardDAVSession>(
        TWebDavBasicAuthTask(fBook.fAuthUserID, fBook.fAuthPass, fBook.fLdapAllowClearPassword), log,
        [this](std::u16string &User, std::u16string &Password) { return OnAskLogin && OnAskLogin(User, Password); });
  }
  try {
    // A token that cannot be had stops the run before its first request.
    if (!google || google->CheckAuth(false))
      google ? GoogleSteps(figures) : Steps(figures);
  } catch (const std::exception &e) {
    // An XML error in a download ends the run; the final steps still run.
    Log(223, FormatW(GetLngString(kMsgStopped), {Utf8ToUtf16(e.what())}));
  }
  // Reached after an exception or a failed sign-in as well; only an empty start path returns
  // before the time of the run is set and stored.
  fBook.SetLastSync(fBook.Now());
  fBook.StoreControlInfo();
  return figures;
}

// Collects the hrefs of entries deleted here from the history lines that start with '-'. The href
// is all that follows the first colon: "-7:/test/book/a.vcf" gives /test/book/a.vcf, and a line
// with nothing after the colon is passed over. Hrefs that Listed rejects are left out, since there
// is nothing to delete on the server. It also adds a marker to the history, so it is called once
// in a run.
std::set<std::string> TCardDAVProto::DeletedSinceLastRun(const std::function<bool(const std::string &)> &Listed) {
  std::set<std::string> out;
  TBookSyncInfo *info = fBook.SyncInfo();
  if (!info) return out;
  for (const std::string &line : info->Lines()) {
    const std::size_t colon = line.find(':');
    if (line.empty() || line[0] != '-' || colon == std::string::npos || colon + 1 >= line.size()) continue;
    const std::string href = Utf16ToUtf8(DecodeUtf8OrAnsi(line.substr(colon + 1)));
    if (Listed(href)) out.insert(href);
  }
  info->AddMarker();
  fBook.CheckSyncInfo();
  return out;
}

// The copies are made before DeleteList, so that the handler gets contacts independent of the
// book's own. It takes ownership of them. With an empty list nothing is called.
void TCardDAVProto::DeleteLocally(const std::vector<TAddressItem *> &Gone, TCardDAVSyncFigures &Figures) {
  if (Gone.empty()) return;
  std::vector<TBookEntry *> entries;
  std::vector<std::unique_ptr<TAddressItem>> copies;
  for (TAddressItem *c : Gone) {
    auto copy = std::make_unique<TAddressItem>();
    copy->Assign(*c);
    copies.push_back(std::move(copy));
    entries.push_back(c);
  }
  fBook.DeleteList(entries);
  Figures.Deleted += static_cast<int>(entries.size());
  if (OnLocalDeletions) OnLocalDeletions(std::move(copies));
}

// Ties a contact just created to its place on the server, so that the next run finds it by href
// instead of creating it again. It takes BookLock itself and must not be called with the lock
// held.
void TCardDAVProto::StoredOnServer(TAddressItem &Item, const std::string &Href, const std::string &Etag,
                                   std::mutex &BookLock, TCardDAVSyncFigures &Figures) {
  std::lock_guard lock(BookLock);
  Item.SetIdxAttr(afield::CloudHandle, fCloudID);
  Item.SetIdxAttr(afield::ServerLocation, Utf8ToUtf16(Href));
  Item.SetIdxAttr(afield::CloudEtag, Utf8ToUtf16(Etag));
  Taken(Item, Etag);
  ++Figures.Uploaded;
}

// Notes that the server has this version. The caller holds BookLock. CloudDownloaded and the
// contact's time stamp get the same moment, so the next comparison in Steps sees no local change,
// and a former refusal is wiped out.
void TCardDAVProto::Taken(TAddressItem &Item, const std::string &Etag) {
  const TDateTime now = fBook.Now();
  // Without a new tag the old one stays: the next listing shows another,
  // and the server's version (the card sent) comes down.
  if (!Etag.empty()) Item.SetIdxAttr(afield::CloudEtag, Utf8ToUtf16(Etag));
  Item.SetIdxAttr(afield::CloudDownloaded, Utf8ToUtf16(DateTimeToIsoBasicUtc(now)));
  Item.SetIdxAttr(afield::CloudRefused, u"");
  fBook.ItemModifiedEx(&Item, now);
}

// Remembers a card the server turned down by the MD5 of the text that was sent. Steps hashes the
// text it is about to send and holds the card back while the two agree; any edit that alters the
// text lets it go out again.
void TCardDAVProto::Refusal(TAddressItem &Item, const std::string &Text, const TWebDavPutAnswer &Answer,
                            std::mutex &BookLock, TCardDAVSyncFigures &Figures) {
  // A failure of the moment (a connection, the server's own error) leaves
  // the card to go again next run.
  if (!Answer.Refused()) return;
  std::lock_guard lock(BookLock);
  ++Figures.Refused;
  Log(223, FormatW(GetLngString(kMsgRefused), {Item.Name(), DecodeUtf8OrAnsi(Answer.StatusLine)}));
  Item.SetIdxAttr(afield::CloudRefused, Utf8ToUtf16(MD5HexStr(Text)));
  // No change of the contact's: its time stamp stays.
  fBook.ItemModifiedEx(&Item, Item.fTimeStamp);
}

// Builds the PUT for a contact the server already has. Href and tag are read now, on the calling
// thread, and copied into the task; item, lock and figures are held by address and must outlive
// it. With Remember false, neither a success nor a refusal is written to the contact, only a
// success is counted.
std::function<void()> TCardDAVProto::ChangeTask(TAddressItem &Item, const std::string &Collection,
                                                const std::string &Text, bool Remember, std::mutex &BookLock,
                                                TCardDAVSyncFigures &Figures) {
  const std::string href = Utf16ToUtf8(Item.GetIdxAttr(afield::ServerLocation));
  const std::string etag = Utf16ToUtf8(Item.GetIdxAttr(afield::CloudEtag));
  TAddressItem *item = &Item;
  return [this, item, href, etag, Text, Collection, Remember, &BookLock, &Figures] {
    TWebDavPutAnswer answer;
    if (!fSession->PutChange(Collection, href, etag, Text, &answer)) {
      if (Remember) Refusal(*item, Text, answer, BookLock, Figures);
      return;
    }
    std::lock_guard lock(BookLock);
    ++Figures.Uploaded;
    if (Remember) Taken(*item, answer.Etag);
  };
}

// Refused includes cards held back without a request, so the longer message can appear in a run
// where the server refused nothing anew.
void TCardDAVProto::Finished(const TCardDAVSyncFigures &Figures) {
  if (Figures.Refused)
    Log(220, FormatW(GetLngString(kMsgFinishedRefused),
                     {Figures.Downloaded, Figures.Uploaded, Figures.Deleted, Figures.Refused}));
  else
    Log(220, FormatW(GetLngString(kMsgFinished), {Figures.Downloaded, Figures.Uploaded, Figures.Deleted}));
}

// The deletion is counted only if the server carried it out; a failure changes neither the figures
// nor the book.
std::function<void()> TCardDAVProto::DeleteTask(const std::string &Href, const std::string &Collection,
                                                std::mutex &BookLock, TCardDAVSyncFigures &Figures) {
  return [this, Href, Collection, &BookLock, &Figures] {
    if (!fSession->Delete(Collection, Href)) return;
    std::lock_guard lock(BookLock);
    ++Figures.Deleted;
  };
}

// Fetches the wanted cards and stores each as it arrives: one whose href the book knows overwrites
// that contact, another is added. The caller has made the choice between server and local version,
// so nothing is compared here.
void TCardDAVProto::Download(const std::string &Collection, const std::vector<std::string> &Wanted,
                             TCardDAVSyncFigures &Figures) {
  if (Wanted.empty()) return;
  Log(220, FormatW(GetLngString(kMsgDownloading), {static_cast<int>(Wanted.size())}));
  std::map<std::u16string, TAddressItem *> items;
  for (auto &[href, c] : fBook.GetCloudContacts(fCloudID)) items[href] = c;
  bool changed = false;
  fSession->Multiget(Collection, Wanted, [&](const std::string &Id, const std::string &Etag, const std::string &VCard) {
    TVParser p;
    p.AddData(VCard);
    const TVObject *card = nullptr;
    if (p.Root())
      for (const auto &ch : p.Root()->Children)
        if (ch->VName == "VCARD") {
          card = ch.get();
          break;
        }
    // Data without a VCARD is skipped: the book keeps what it has and the card is not counted.
    if (!card) return;
    TAddressItem item;
    item.SetIdxAttr(afield::CloudHandle, fCloudID);
    item.SetIdxAttr(afield::ServerLocation, Utf8ToUtf16(Id));
    item.SetIdxAttr(afield::CloudEtag, Utf8ToUtf16(Etag));
    // The same moment serves as CloudDownloaded and, when the tag holds no time, as the time
    // stamp. Their difference is then zero, so Steps does not take the download for a local edit.
    const TDateTime now = fBook.Now();
    item.SetIdxAttr(afield::CloudDownloaded, Utf8ToUtf16(DateTimeToIsoBasicUtc(now)));
    ReadCardDAVContact(*card, item);
    // A time stamp of the server is the contact's time: the next run compares with it.
    TDateTime stamp = fEtagIsTimestamp && !Etag.empty() ? EtagToDateTime(Etag, true) : 0;
    if (stamp == 0) stamp = now;
    // A stamp from the tag has its milliseconds dropped, as GoogleSteps does when it compares, so
    // an untouched contact differs by zero from an unchanged tag.
    item.fTimeStamp = stamp;
    item.SetLargeValue(TAddressItem::lvVCard, VCard);
    auto it = items.find(Utf8ToUtf16(Id));
    if (it == items.end()) {
      // The stored contact joins the map, so a second card with the same href updates it and does
      // not add a double.
      if (TAddressItem *stored = fBook.Add(&item, aaoKeepCloudInfo | aaoSilent)) items[Utf8ToUtf16(Id)] = stored;
    } else {
      it->second->Assign(item);
      fBook.ItemModifiedEx(it->second, stamp);
    }
    ++Figures.Downloaded;
    changed = true;
  });
  Log(220, FormatW(GetLngString(kMsgDownloaded), {Figures.Downloaded}));
  // Called once after the whole batch, not for each card.
  if (changed && OnModified) OnModified();
}

// The path for servers whose tags are opaque. A different tag means the server's version changed;
// a time stamp later than the last download means the local one did. Every contact starts as a
// candidate for upload and is struck off when there is a reason not to send it, so those left are
// the new and the locally changed ones.
void TCardDAVProto::Steps(TCardDAVSyncFigures &Figures) {
  const std::string book = Collection();
  if (fSession->Cancelled() || book.empty()) return;
  Log(224, u"CardDAV - retrieving Entity Tags for " + Utf8ToUtf16(book));
  const TWebDavEtags tags = fSession->ListEtags(book);
  if (fSession->Cancelled()) return;
  Log(224, FormatW(GetLngString(kMsgEtags), {static_cast<int>(tags.ItemIDs.size()), Utf8ToUtf16(book)}));
  if (!tags.Answered) {
    // No listing: nothing is compared, downloaded, uploaded or deleted.
    Finished(Figures);
    return;
  }
  std::map<std::string, TCardDavObject> cloud;
  for (std::size_t i = 0; i < tags.ItemIDs.size(); ++i) cloud[tags.ItemIDs[i]] = {tags.ItemIDs[i], tags.ItemETags[i]};

  // Comparison: the candidates for upload are every contact of the book.
  std::map<std::uint32_t, TAddressItem *> candidates;
  std::vector<std::pair<std::u16string, TAddressItem *>> local;
  {
    std::lock_guard lock(fBook.Lock());
    for (int i = 0; i < fBook.Count(); ++i) candidates[fBook.GetItem(i)->fBookID] = fBook.GetItem(i);
    local = fBook.GetCloudContacts(fCloudID);
  }
  std::map<std::u16string, TAddressItem *> localByHref(local.begin(), local.end());
  for (auto &[href, obj] : cloud) {
    auto it = localByHref.find(Utf8ToUtf16(href));
    if (it == localByHref.end()) {
      obj.Action = csaDownload;
      continue;
    }
    TAddressItem *c = it->second;
    obj.ABItem = c;
    // What is still in this map after the loop are contacts of the account that the listing did
    // not name.
    localByHref.erase(it);
    if (Utf16ToUtf8(c->GetIdxAttr(afield::CloudEtag)) != obj.Etag) {
      // The server's version wins over a local change.
      obj.Action = csaDownload;
      candidates.erase(c->fBookID);
    } else if (c->fTimeStamp - DTZToDateTime(c->GetIdxAttr(afield::CloudDownloaded)) > 1.0 / 86400) {
      // Stays a candidate. TDateTime counts days, so 1/86400 is one second: downloaded at 10:00:00
      // and stamped 10:00:05 goes up, stamped 10:00:00 does not.
      obj.Action = csaUploadUpdate;
    } else {
      candidates.erase(c->fBookID);
    }
  }
  // Done whether or not the contacts are deleted below. Otherwise a contact removed here, or one
  // that a cut listing left out, would still be in line for upload.
  for (auto &[href, c] : localByHref) candidates.erase(c->fBookID);
  // Contacts of this account that the collection no longer lists: deleted
  // here, but only when the listing was read whole and named members; a cut
  // listing would delete contacts the server still has, and an empty one is
  // no reason to empty the book.
  if (!cloud.empty() && tags.Complete) {
    std::vector<TAddressItem *> gone;
    for (auto &[href, c] : localByHref) gone.push_back(c);
    DeleteLocally(gone, Figures);
  }

  // Sync history: entries deleted here since the last run are deleted on the server.
  for (const std::string &href : DeletedSinceLastRun([&cloud](const std::string &H) { return cloud.count(H) > 0; }))
    cloud[href].Action = csaDelete;

  // Gathered only after the deletions are marked. An entry deleted here has no local contact, so
  // the comparison gave it csaDownload; gathered earlier, it would come straight back.
  std::vector<std::string> wanted;
  for (const auto &[href, obj] : cloud)
    if (obj.Action == csaDownload) wanted.push_back(href);
  Download(book, wanted, Figures);

  // Uploads and server deletions, side by side. An empty collection takes
  // the book's contacts too: that is how a book first fills its server.
  std::vector<std::function<void()>> tasks;
  std::mt19937 rng{std::random_device{}()};
  std::mutex bookLock;
  // Gives a number from 0 to Bound - 1. Texts and names are made on this thread before any task
  // runs, so the generator needs no lock. A caller's Random replaces it.
  auto draw = [&](std::uint32_t Bound) {
    if (Random) return Random(Bound);
    return static_cast<std::uint32_t>(std::uniform_int_distribution<std::uint32_t>(0, Bound - 1)(rng));
  };
  // Starts with every listed href and takes in each name given out below, so a new card gets
  // neither the name of a listed one nor that of another new one.
  std::set<std::string> names;
  for (const auto &[href, obj] : cloud) names.insert(href);
  int uploads = 0;
  for (auto &[id, c] : candidates) {
    TAddressItem *item = c;
    TCardDAVWriteOptions opt;
    opt.Random = draw;
    const std::string text = CardDAVText(*item, opt);
    // The card the server refused before goes again only once it changed.
    if (!item->GetIdxAttr(afield::CloudRefused).empty() &&
        item->GetIdxAttr(afield::CloudRefused) == Utf8ToUtf16(MD5HexStr(text))) {
      Log(224, FormatW(GetLngString(kMsgKeptBack), {item->Name()}));
      // Counted again in each run while it is held back, so that the closing message keeps showing
      // it.
      ++Figures.Refused;
      continue;
    }
    ++uploads;
    if (item->GetIdxAttr(afield::CloudHandle) != fCloudID) {
      std::string name;
      do {
        // Built from the path of the collection, since listed hrefs are paths too; with the full
        // URL, names.count would never find a match.
        name = SlashEnded(PathOf(book)) + HexName(draw(2147483647), draw(2147483647));
      } while (names.count(name));
      names.insert(name);
      // Text and name are copied into the task, while item, lock and figures stay here until
      // ExecAsyncTasks has joined its threads.
      tasks.push_back([this, item, name, text, book, &bookLock, &Figures] {
        std::string etag;
        TWebDavPutAnswer answer;
        if (fSession->PutNew(book, name, text, etag, &answer))
          StoredOnServer(*item, name, etag, bookLock, Figures);
        else
          Refusal(*item, text, answer, bookLock, Figures);
      });
    } else {
      tasks.push_back(ChangeTask(*item, book, text, true, bookLock, Figures));
    }
  }
  if (uploads) Log(220, FormatW(GetLngString(kMsgUploading), {uploads}));
  for (const auto &[href, obj] : cloud)
    if (obj.Action == csaDelete) tasks.push_back(DeleteTask(href, book, bookLock, Figures));
  ExecAsyncTasks(tasks);
  Finished(Figures);
}

// The path for tags that hold the server's time of change. The two time stamps are compared
// directly, with some slack, and new contacts go by POST because the service chooses their names.
void TCardDAVProto::GoogleSteps(TCardDAVSyncFigures &Figures) {
  Log(220, GetLngString(kMsgConnecting));
  // Discovery: the principal, and the collection "default" of its home set.
  std::vector<TWebDavProfindResult> res;
  std::string principal, collection;
  if (fSession->FindProperty(fStartPath, "D", "current-user-principal", "href", res))
    for (const auto &r : res)
      if (!r.Value.empty()) {
        principal = r.Value;
        break;
      }
  if (!principal.empty()) {
    std::string home;
    if (fSession->FindProperty(principal, "C", "addressbook-home-set", "href", res))
      for (const auto &r : res)
        if (!r.Value.empty()) {
          home = r.Value;
          break;
        }
    // A home set of /lists/ gives /lists/default. If there is no home set, or it is the principal
    // itself, the principal is taken as the collection.
    collection = !home.empty() && home != principal ? home + "default" : principal;
    if (!MayFollow(collection)) {
      Log(223, FormatW(GetLngString(kMsgNotFollowed), {Utf8ToUtf16(collection)}));
      collection.clear();
    }
  }
  if (fSession->Cancelled()) return;
  Log(220, GetLngString(kMsgRetrieving));
  TWebDavEtags tags;
  if (!collection.empty()) tags = fSession->ListEtags(collection);
  if (fSession->Cancelled()) return;
  // The collection answers with its own path too, which is no card.
  std::string own = collection;
  if (own.empty() || own.back() != '/') own += '/';
  own = PathOf(own);
  // Runs from the end so that an erase does not shift entries still to be looked at. IDs and tags
  // are parallel lists, so both lose the same index.
  for (std::size_t i = tags.ItemIDs.size(); i-- > 0;)
    if (tags.ItemIDs[i] == own) {
      tags.ItemIDs.erase(tags.ItemIDs.begin() + static_cast<std::ptrdiff_t>(i));
      tags.ItemETags.erase(tags.ItemETags.begin() + static_cast<std::ptrdiff_t>(i));
    }
  std::map<std::string, std::string> listed;
  for (std::size_t i = 0; i < tags.ItemIDs.size(); ++i) listed[tags.ItemIDs[i]] = tags.ItemETags[i];
  const std::set<std::string> serverDeletions =
      DeletedSinceLastRun([&listed](const std::string &H) { return listed.count(H) > 0; });
  // A failed listing changes nothing. An empty one takes the book's new
  // contacts, but deletes none here: an empty answer is no reason to empty the book.
  if (!tags.Complete && listed.empty()) {
    Log(220, FormatW(GetLngString(kMsgFinished), {0, 0, 0}));
    return;
  }

  // Comparison by time: the server's stamp against the contact's time.
  constexpr TDateTime kSecond = 1.0 / 86400;
  std::map<std::uint32_t, TAddressItem *> candidates;
  std::map<std::u16string, TAddressItem *> local;
  {
    std::lock_guard lock(fBook.Lock());
    for (int i = 0; i < fBook.Count(); ++i) candidates[fBook.GetItem(i)->fBookID] = fBook.GetItem(i);
    for (auto &[href, c] : fBook.GetCloudContacts(fCloudID)) local[href] = c;
  }
  std::vector<std::string> wanted;
  for (std::size_t i = 0; i < tags.ItemIDs.size(); ++i) {
    const std::string &href = tags.ItemIDs[i];
    auto it = local.find(Utf8ToUtf16(href));
    if (it == local.end()) {
      // An href deleted here is missing locally as well; downloading it would bring the contact
      // back just before its deletion on the server.
      if (!serverDeletions.count(href)) wanted.push_back(href);
      continue;
    }
    TAddressItem *c = it->second;
    local.erase(it);
    // Negative when the server's version is newer. With a local time of 10:00:00, a server stamp
    // of 10:00:05 gives -5 s and a download; 09:59:50 gives +10 s and nothing; 09:59:40 gives +20
    // s, past the limit of 15, and the contact stays a candidate for upload.
    const TDateTime difference = c->fTimeStamp - EtagToDateTime(tags.ItemETags[i], true);
    if (difference <= -2 * kSecond) {
      wanted.push_back(href);
      candidates.erase(c->fBookID);
    } else if (difference <= 15 * kSecond) {
      candidates.erase(c->fBookID);
    }
  }
  // Contacts of this account that the server no longer lists, when it listed them whole.
  if (tags.Complete && !listed.empty()) {
    std::vector<TAddressItem *> gone;
    for (auto &[href, c] : local) {
      // Struck off before DeleteLocally, so that no upload is prepared for a contact that has just
      // been removed.
      candidates.erase(c->fBookID);
      gone.push_back(c);
    }
    DeleteLocally(gone, Figures);
  } else {
    // With a partial or empty listing a missing href proves nothing: these contacts are neither
    // deleted nor sent.
    for (auto &[href, c] : local) candidates.erase(c->fBookID);
  }
  Download(collection, wanted, Figures);

  // Uploads: a contact new to the service by POST (the service names it and
  // answers with its Location), a changed one by PUT; and the deletions.
  std::vector<std::function<void()>> tasks;
  std::mutex bookLock;
  for (auto &[id, c] : candidates) {
    TAddressItem *item = c;
    if (item->GetIdxAttr(afield::CloudHandle) != fCloudID) {
      const std::string text = CardDAVText(*item);
      tasks.push_back([this, item, text, collection, &bookLock, &Figures] {
        // The Location in the answer becomes the contact's ServerLocation, the href by which later
        // runs find it.
        std::string location, etag;
        if (fSession->PostNew(collection, text, location, etag)) StoredOnServer(*item, location, etag, bookLock, Figures);
      });
    } else {
      // Remember is false: the contact keeps its own time stamp and stored tag, and the next run
      // compares that time with whatever stamp the server lists.
      tasks.push_back(ChangeTask(*item, collection, CardDAVText(*item), false, bookLock, Figures));
    }
  }
  if (!candidates.empty()) Log(220, FormatW(GetLngString(kMsgUploading), {static_cast<int>(candidates.size())}));
  for (const std::string &href : serverDeletions) tasks.push_back(DeleteTask(href, collection, bookLock, Figures));
  ExecAsyncTasks(tasks);
  Log(220, FormatW(GetLngString(kMsgFinished), {Figures.Downloaded, Figures.Uploaded, Figures.Deleted}));
}
