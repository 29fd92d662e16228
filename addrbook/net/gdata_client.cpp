/*
 * Logs in to a contacts service over https, moves contacts, groups and photos between it and an
 * address book, and counts what got through. Requests go through Run, which refuses a URL that is
 * not https; ClientLogin supplies the token that the feed and photo calls pass back in. An import
 * downloads both feeds, stores them, fetches the missing photos and stores those; an export builds
 * batches from the book, posts them, then uploads photos to the links in the answers. The steps in
 * between touch either the network or the book, not both, and hand plain data to one another.
 */
#include "addrbook/net/gdata_client.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "addrbook/net/gdata_feed.h"
#include "addrbook/net/webdav_request.h"
#include "foundation/files_paths.h"
#include "foundation/links.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

constexpr const char *kContacts = "/m8/feeds/contacts/default/full";
constexpr const char *kGroups = "/m8/feeds/groups/default/full";
constexpr const char *kContactBatch = "/m8/feeds/contacts/default/full/batch";
constexpr const char *kGroupBatch = "/m8/feeds/groups/default/full/batch";
constexpr const char *kBatchType = "application/atom+xml; charset=UTF-8; type=feed";
// The application name sent as the login's source.
constexpr const char *kSource = "Pellam-AddressBook-1";
// GetAllContacts and GetAllGroups send this and make a single request; they look for no further
// page in the reply.
const std::string kEverything = "max-results=2147483647";

// With kEverything the groups path becomes "/m8/feeds/groups/default/full?max-results=2147483647";
// an empty query adds no "?".
std::string WithQuery(std::string Path, const std::string &Query) {
  return Query.empty() ? Path : Path + "?" + Query;
}

}  // namespace

TGDataClient::TGDataClient(std::string AHost, std::int32_t APort) : fHost(std::move(AHost)), fPort(APort) {}

std::string TGDataClient::Base() const {
  return "https://" + fHost + (fPort == 443 ? std::string() : ":" + std::to_string(fPort));
}

bool TGDataClient::OnServiceHost(const std::string &URL) const {
  TWebDavRequest r(hrmGET, URL);
  // A URL without a port reports 0, which counts as 443 here as it does in GDataClientFor. The
  // whole host is compared, ignoring ASCII case, so a longer name that merely begins with fHost
  // does not match.
  return r.Secure() && LowerCaseAsciiA(r.Host()) == LowerCaseAsciiA(fHost) && (r.Port() ? r.Port() : 443) == fPort;
}

// Reply is emptied first and filled only on success, so a caller that reuses one string never
// reads the previous answer after a failure. An empty answer counts as a failure too. Method is an
// int in the class declaration and becomes a THttpRequestMethod again here.
bool TGDataClient::Run(int Method, const std::string &URL, const std::string &Token, const std::string &ContentType,
                       const std::string &Body, std::string &Reply) {
  Reply.clear();
  TWebDavRequest r(static_cast<THttpRequestMethod>(Method), URL);
  if (!r.Secure()) return false;
  // Only ClientLogin passes an empty token, and its request then goes out without the two GData
  // headers.
  if (!Token.empty()) {
    r.AddHeader("GData-Version", "3.0");
    r.AddHeader("Authorization", "GoogleLogin auth=" + Token);
  }
  if (!ContentType.empty()) r.AddHeader("Content-Type", ContentType);
  if (!Body.empty()) r.AddContent(Body);
  if (!r.Execute(nullptr) || r.Reply.empty()) return false;
  Reply = std::move(r.Reply);
  return true;
}

bool TGDataClient::ClientLogin(const std::u16string &Email, const std::u16string &Password, std::string &Token) {
  Token.clear();
  // Both typed values are form-encoded, as a raw "&" in a password would end the Passwd field
  // early.
  const std::string body = "accountType=HOSTED_OR_GOOGLE&Email=" + UrlEncodeFormW(Email) +
                           "&Passwd=" + UrlEncodeFormW(Password) + "&service=cp&source=" + kSource;
  std::string reply;
  if (!Run(hrmPOST, Base() + "/accounts/ClientLogin", "", "application/x-www-form-urlencoded", body, reply))
    return false;
  // The added newline lets "Auth=" match on the first line as well as later ones, but not inside
  // another line. It also makes the position found in the longer text equal that of "Auth=" in
  // reply: for "SID=x\nAuth=t" both are 6, and the value starts at 6 + 5 = 11.
  const std::size_t at = ("\n" + reply).find("\nAuth=");
  if (at == std::string::npos) return false;
  // The value runs to the end of its line, or of the reply when no newline follows.
  const std::size_t from = at + 5, end = reply.find('\n', from);
  Token = TrimA(reply.substr(from, end == std::string::npos ? std::string::npos : end - from));
  return !Token.empty();
}

bool TGDataClient::GetContacts(const std::string &Token, const std::string &Query, std::string &Reply) {
  return Run(hrmGET, Base() + WithQuery(kContacts, Query), Token, "", "", Reply);
}

bool TGDataClient::GetGroups(const std::string &Token, const std::string &Query, std::string &Reply) {
  return Run(hrmGET, Base() + WithQuery(kGroups, Query), Token, "", "", Reply);
}

bool TGDataClient::GetAllContacts(const std::string &Token, std::string &Reply) {
  return GetContacts(Token, kEverything, Reply);
}

bool TGDataClient::GetAllGroups(const std::string &Token, std::string &Reply) {
  return GetGroups(Token, kEverything, Reply);
}

bool TGDataClient::PostContactBatch(const std::string &Token, const std::string &Query, const std::string &Feed,
                                    std::string &Reply) {
  return Run(hrmPOST, Base() + WithQuery(kContactBatch, Query), Token, kBatchType, Feed, Reply);
}

bool TGDataClient::PostGroupBatch(const std::string &Token, const std::string &Query, const std::string &Feed,
                                  std::string &Reply) {
  return Run(hrmPOST, Base() + WithQuery(kGroupBatch, Query), Token, kBatchType, Feed, Reply);
}

bool TGDataClient::GetPhoto(const std::string &Token, const std::string &URL, std::string &Bytes) {
  // Run would clear Bytes, but it is not reached when OnServiceHost refuses the link.
  Bytes.clear();
  return OnServiceHost(URL) && Run(hrmGET, URL, Token, "", "", Bytes);
}

bool TGDataClient::PutPhoto(const std::string &Token, const std::string &URL, const std::string &Bytes) {
  std::string reply;
  // The answer's text is dropped, yet it must not be empty, or Run reports the upload as failed.
  return OnServiceHost(URL) && Run(hrmPUT, URL, Token, "image/*", Bytes, reply);
}

std::unique_ptr<TGDataClient> GDataClientFor(const std::string &ServiceURL) {
  if (ServiceURL.empty()) return nullptr;
  TWebDavRequest r(hrmGET, ServiceURL);
  if (!r.Secure() || r.Host().empty()) return nullptr;
  return std::make_unique<TGDataClient>(r.Host(), r.Port() ? r.Port() : 443);
}

std::u16string GDataImportFileName(const std::u16string &Account) {
  std::u16string safe;
  // c is a copy, so Account keeps its text. Separators are replaced before the dot test, which
  // looks at the last character written: "..." gives "._.", since the third dot follows a "_".
  for (char16_t c : Account) {
    if (!IsFileNameChar(c) || c == u'/' || c == u'\\') c = u'_';
    // No ".." survives: a dot after a dot becomes "_".
    if (c == u'.' && !safe.empty() && safe.back() == u'.') c = u'_';
    safe += c;
  }
  return u"ImpGoogle[" + safe + u"].ABD";
}

// Groups are parsed before contacts. When the contacts cannot be parsed, the groups already stored
// stay in Book, and Photos is empty.
TGDataImportResult GDataStoreFeeds(const std::string &Groups, const std::string &Contacts, TAddressBook &Book,
                                   TDateTime NowUtc, std::vector<TGDataPhoto> &Photos) {
  TGDataImportResult r;
  Photos.clear();
  if (!GDataParseGroups(Groups, Book, NowUtc)) {
    r.Failed = TGDataImportResult::gfGroups;
    return r;
  }
  const int before = Book.Count();
  if (!GDataParseContacts(Contacts, Book, NowUtc)) {
    r.Failed = TGDataImportResult::gfContacts;
    return r;
  }
  // Only growth counts: a contact the book already had adds nothing, so reading the same feed
  // again gives 0.
  r.Contacts = Book.Count() - before;
  // This goes over the book's contacts from the service, not only the new ones, so a photo that
  // failed to arrive in an earlier import is asked for again. Attribute 38 holds the photo's link.
  for (auto &[id, item] : Book.GetCloudContacts(kGDataCloudHandle)) {
    std::string link = Utf16ToUtf8(item->GetIdxAttr(38));
    if (!link.empty() && !item->HasPhoto()) Photos.push_back({item->fBookID, std::move(link), {}, false});
  }
  return r;
}

void GDataFetchPhotos(TGDataClient &Client, const std::string &Token, std::vector<TGDataPhoto> &Photos,
                      const std::function<bool()> &Stopped) {
  for (TGDataPhoto &P : Photos) {
    // Stopped is asked between photos, so a running request is finished first. Photos not reached
    // keep Fetched false, and GDataStorePhotos passes over them; one failed photo does not end the
    // loop.
    if (Stopped && Stopped()) return;
    P.Fetched = Client.GetPhoto(Token, P.Link, P.Bytes);
  }
}

int GDataStorePhotos(const std::vector<TGDataPhoto> &Photos, TAddressBook &Book) {
  int stored = 0;
  for (const TGDataPhoto &P : Photos) {
    // The contact is looked up by ID again, since the book may have changed while the photos were
    // being fetched; a contact deleted or given a photo meanwhile is skipped.
    TAddressItem *item = P.Fetched ? Book.FindItemByID(P.ID) : nullptr;
    if (!item || item->HasPhoto()) continue;
    // The contact keeps the service's time stamp, which the next import compares with.
    const TDateTime stamp = item->fTimeStamp;
    item->SetLargeValue(TAddressItem::lvPhoto, P.Bytes);
    Book.ItemModifiedEx(item, stamp);
    ++stored;
  }
  return stored;
}

// Both feeds are downloaded before the book is touched, so a failed download leaves it as it was.
TGDataImportResult GDataImport(TGDataClient &Client, const std::string &Token, TAddressBook &Book, TDateTime NowUtc) {
  std::string groups, contacts;
  TGDataImportResult r;
  if (!Client.GetAllGroups(Token, groups)) {
    r.Failed = TGDataImportResult::gfGroups;
    return r;
  }
  if (!Client.GetAllContacts(Token, contacts)) {
    r.Failed = TGDataImportResult::gfContacts;
    return r;
  }
  std::vector<TGDataPhoto> photos;
  r = GDataStoreFeeds(groups, contacts, Book, NowUtc, photos);
  if (r.Failed != TGDataImportResult::gfNone) return r;
  GDataFetchPhotos(Client, Token, photos);
  r.Photos = GDataStorePhotos(photos, Book);
  return r;
}

// Feeds and photos are copied into the result, so GDataPostBatches needs no access to the book.
TGDataExportBatches GDataExportBatches(TAddressBook &Book) {
  TGDataExportBatches b;
  // The groups go a hundred a batch too.
  std::string groups;
  // Counted apart from i because missing groups are skipped; a batch is full after kGDataBatchSize
  // entries, whatever index it has reached.
  int inBatch = 0;
  for (int i = 0; i < Book.GroupCount(); ++i) {
    TAddressGroup *g = Book.GetGroupIdx(i);
    if (!g) continue;
    groups += GDataGroupEntry(*g, i);
    if (++inBatch == kGDataBatchSize) {
      b.Groups.push_back(GDataGroupFeed(groups));
      groups.clear();
      inBatch = 0;
    }
  }
  // Posts what is left over: 150 groups give 100 and 50, while exactly 100 leave nothing here and
  // so no empty feed.
  if (inBatch > 0) b.Groups.push_back(GDataGroupFeed(groups));
  // With 201 contacts first takes 0, 100 and 200, and the last batch ends at min(201, 300) = 201.
  for (int first = 0; first < Book.Count(); first += kGDataBatchSize) {
    TGDataExportBatches::TContacts &c = b.Contacts.emplace_back();
    c.First = first;
    const int end = std::min(Book.Count(), first + kGDataBatchSize);
    std::string entries;
    for (int i = first; i < end; ++i) {
      TAddressItem *item = Book.GetItem(i);
      entries += GDataContactEntry(*item, i);
      std::string photo;
      if (item->HasPhoto())
        if (const std::optional<std::string> p = item->Photo()) photo = *p;
      // A contact without a photo still adds an empty string, so that Photos[index - First]
      // belongs to the contact at that index.
      c.Photos.push_back(std::move(photo));
    }
    c.Feed = GDataContactFeed(entries);
  }
  return b;
}

TGDataExportResult GDataPostBatches(TGDataClient &Client, const std::string &Token, const TGDataExportBatches &Batches,
                                    const std::function<void(int Step)> &Step) {
  TGDataExportResult r;
  auto took = [](const std::string &Code) { return Code == "200" || Code == "201"; };
  std::string reply;
  if (Step) Step(1);
  for (const std::string &feed : Batches.Groups) {
    if (!Client.PostGroupBatch(Token, "", feed, reply)) {
      r.Failed = true;
      return r;
    }
    GDataParseStatus(reply, [&](const TGDataStatus &S) {
      r.Groups += took(S.Code);
      return true;
    });
  }
  if (Step) Step(2);
  // The photos go where the service's answer links them, once every batch is in.
  std::vector<std::pair<std::string, const std::string *>> uploads;
  for (const TGDataExportBatches::TContacts &c : Batches.Contacts) {
    // On a failure the counts of the batches answered so far are returned, and the photos gathered
    // from them are not uploaded.
    if (!Client.PostContactBatch(Token, "", c.Feed, reply)) {
      r.Failed = true;
      return r;
    }
    const int end = c.First + static_cast<int>(c.Photos.size());
    GDataParseStatus(reply, [&](const TGDataStatus &S) {
      if (!took(S.Code)) return true;
      ++r.Contacts;
      // The batch id is the contact's index, which must be one of this batch.
      const int index = static_cast<int>(StrToInt64DefA(S.BatchId, -1));
      if (index < c.First || index >= end || S.PhotoLink.empty()) return true;
      // Contact 120 in the batch starting at 100 has its photo at place 20.
      const std::string &photo = c.Photos[static_cast<std::size_t>(index - c.First)];
      if (!photo.empty()) uploads.emplace_back(S.PhotoLink, &photo);
      return true;
    });
  }
  if (Step) Step(3);
  // A photo that fails is just not counted; Failed speaks of batches only.
  for (const auto &[link, photo] : uploads)
    if (Client.PutPhoto(Token, link, *photo)) ++r.Photos;
  return r;
}

TGDataExportResult GDataExport(TGDataClient &Client, const std::string &Token, TAddressBook &Book) {
  return GDataPostBatches(Client, Token, GDataExportBatches(Book));
}
