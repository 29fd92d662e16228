#pragma once
// The client of the contacts service's older GData interface: ClientLogin
// with e-mail and password, the group and contact feeds, batch inserts and
// contact photos. Each call is one blocking HTTPS request to the configured
// host, the certificate checked; replies are capped as every WebDAV reply.
// Every call answers false, or an empty result, on a failed or empty reply.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/date_time.h"

class TAddressBook;

class TGDataClient {
public:
  // Host (and a port other than 443) of the service, by configuration.
  explicit TGDataClient(std::string AHost, std::int32_t APort = 443);

  // The authorisation token of the account; the password goes only to the
  // configured host over https.
  bool ClientLogin(const std::u16string &Email, const std::u16string &Password, std::string &Token);
  // The feeds; a query, when given, follows the path after "?".
  bool GetContacts(const std::string &Token, const std::string &Query, std::string &Reply);
  bool GetGroups(const std::string &Token, const std::string &Query, std::string &Reply);
  bool GetAllContacts(const std::string &Token, std::string &Reply);
  bool GetAllGroups(const std::string &Token, std::string &Reply);
  // Batch posts of a feed text; the reply holds a status entry per entry.
  bool PostContactBatch(const std::string &Token, const std::string &Query, const std::string &Feed,
                        std::string &Reply);
  bool PostGroupBatch(const std::string &Token, const std::string &Query, const std::string &Feed, std::string &Reply);
  // A contact's photo. The link comes from a feed: it is followed, with the
  // token, only when it is https on the service's host and port, so that a
  // feed cannot send the token elsewhere.
  bool GetPhoto(const std::string &Token, const std::string &URL, std::string &Bytes);
  bool PutPhoto(const std::string &Token, const std::string &URL, const std::string &Bytes);
  // Whether a link is https on the service's host and port.
  bool OnServiceHost(const std::string &URL) const;

private:
  std::string Base() const;
  bool Run(int Method, const std::string &URL, const std::string &Token, const std::string &ContentType,
           const std::string &Body, std::string &Reply);

  std::string fHost;
  std::int32_t fPort;
};

// The client of the service at an "https://host[:port]" URL; nullptr for
// another URL.
std::unique_ptr<TGDataClient> GDataClientFor(const std::string &ServiceURL);

// The file of the book an account's contacts are imported into:
// "ImpGoogle[account].ABD", the account reduced to file-name characters and
// without "..", so that no typed name leads out of the folder.
std::u16string GDataImportFileName(const std::u16string &Account);

// What an import brought; Failed names the feed that could not be read.
struct TGDataImportResult {
  enum TFailed { gfNone, gfGroups, gfContacts } Failed = gfNone;
  int Contacts = 0, Photos = 0;  // contacts and photos the book gained
};
// Reads the groups, contacts and their photos of the account whose login
// gave Token into Book.
TGDataImportResult GDataImport(TGDataClient &Client, const std::string &Token, TAddressBook &Book, TDateTime NowUtc);

// The steps of an import taken apart, so that the requests run off the
// thread that owns the book: the feeds and photos are fetched on a worker,
// the book takes them on its own thread.
// A photo to fetch for the contact of book ID ID; Bytes once Fetched.
struct TGDataPhoto {
  std::uint32_t ID = 0;
  std::string Link, Bytes;
  bool Fetched = false;
};
// Parses the group and contact feeds into Book; the contacts whose photo
// the service links and the book lacks go to Photos.
TGDataImportResult GDataStoreFeeds(const std::string &Groups, const std::string &Contacts, TAddressBook &Book,
                                   TDateTime NowUtc, std::vector<TGDataPhoto> &Photos);
// Fetches the photos in order until Stopped answers true.
void GDataFetchPhotos(TGDataClient &Client, const std::string &Token, std::vector<TGDataPhoto> &Photos,
                      const std::function<bool()> &Stopped = {});
// Gives the fetched photos to their contacts (those still in the book and
// still without one); the number stored.
int GDataStorePhotos(const std::vector<TGDataPhoto> &Photos, TAddressBook &Book);

// What an export sent: the groups and contacts the service took, and the
// photos it received.
struct TGDataExportResult {
  bool Failed = false;  // a batch was not answered
  int Groups = 0, Contacts = 0, Photos = 0;
};
// The contacts of a batch post at most.
inline constexpr int kGDataBatchSize = 100;
// Inserts the book's groups (titled with their paths) and its contacts, in
// batches of kGDataBatchSize, into the account whose login gave Token, and
// puts each contact's photo where the service's answer links it.
TGDataExportResult GDataExport(TGDataClient &Client, const std::string &Token, TAddressBook &Book);

// An export taken apart the same way: the batch feeds are made from the
// book on its own thread, then posted from a worker.
struct TGDataExportBatches {
  std::vector<std::string> Groups;  // the group batch feeds, kGDataBatchSize groups each at most
  struct TContacts {
    int First = 0;                    // the book index of the batch's first contact
    std::string Feed;                 // the contact batch feed
    std::vector<std::string> Photos;  // each contact's photo, empty for none
  };
  std::vector<TContacts> Contacts;
};
TGDataExportBatches GDataExportBatches(TAddressBook &Book);
// Posts the groups (Step 1), the contacts (Step 2) and then the photos
// (Step 3) where the answers link them; a batch not answered ends it.
TGDataExportResult GDataPostBatches(TGDataClient &Client, const std::string &Token, const TGDataExportBatches &Batches,
                                    const std::function<void(int Step)> &Step = {});
