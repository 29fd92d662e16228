#pragma once
// The inbox analysis: messages collected from an account's Inbox and Sent
// folder are grouped by a social network's notification senders, by
// mailing-list address and by sender, and each group large enough gets a
// suggested kind (correspondent, list, newsletter, old ones) and action
// (make a folder and a filter, archive). The analyser window shows and
// carries out the suggestions; this is the grouping without windows.

#include <cstdint>
#include <string>
#include <vector>

class TUser;

// One collected message. Record is the caller's opaque handle of the
// message (the analyser window holds the message records).
struct TmEmailInfo {
  std::u16string FromAddr, FromName, ToAddr, ToNameW;
  bool newmsg = false;  // received within the last 60 days
  TUser *user = nullptr;
  void *Record = nullptr;
  int group = -1;  // the row it joined, -1 while in none
};

enum TAnalyzeKind : std::int32_t {
  akCorrespondent = 0,
  akMailingList = 1,
  akNewsletter = 2,
  akOldCorrespondent = 3,
  akOldMailingList = 4,
  akOldNewsletter = 5,
  akSocialNetwork = 6,
  akUserDefined = 7,
};

enum TAnalyzeAction : std::int32_t {
  aaSkip = 0,
  aaDelete = 1,
  aaCreateFolder = 2,
  aaMoveToFolder = 3,
  aaMarkAsSpam = 4,
  aaMoveToArchive = 5,
  aaMoveToIgnoreList = 6,
  aaRecommended = 7,
};

// The list text of a kind, the text of the information pane, the list text
// of an action, the choice-box text (empty for "create folder", which the
// box does not offer) and the pane's description (%s: the folder).
std::u16string AnalyzeKindName(std::int32_t Kind);
std::u16string AnalyzeKindPaneText(std::int32_t Kind);
std::u16string AnalyzeActionName(std::int32_t Action);
std::u16string AnalyzeActionChoiceText(std::int32_t Action);
std::u16string AnalyzeActionDescription(std::int32_t Action);

// A suggested group. Entries index the Inbox (and, for correspondents, the
// Sent) entries handed to AnalyzeAccount.
struct TAnalyzerRow {
  std::u16string Address;  // "*" + name part + domain for the social network
  std::int32_t Kind = akCorrespondent;
  std::int32_t Action = aaSkip;
  std::int32_t SuggestedKind = akCorrespondent;
  std::int32_t SuggestedAction = aaSkip;
  std::u16string FolderPath;  // the folder of "create folder"
  TUser *Account = nullptr;
  std::vector<TmEmailInfo *> Entries;
  bool Executed = false;
  void *ChosenFolder = nullptr;  // the folder of "move to folder"
  std::int32_t Count() const { return static_cast<std::int32_t>(Entries.size()); }
};

struct TInboxAnalysisSettings {
  std::u16string RootFolder = u"\\Analyze";
  std::u16string ArchiveFolder = u"\\Analyze\\Archive";
  std::u16string SpamFolder = u"\\Analyze\\Spam";
  // The domain the social network sends its notifications from, with its "@".
  std::u16string SocialNetworkDomain = u"@facebookmail.com";
  std::u16string IgnoreList;  // lower-cased addresses, one a line
  std::int32_t GroupMessageCount = 20;
  bool MoveExisting = true;
  bool SelectInbox = true;
};

// Groups one account's collected messages. AOwnAddress is the account's
// From address, which starts no group. Addresses of the ignore list make no
// rows. Entries that join a row get its index (counted from RowBase) in group.
std::vector<TAnalyzerRow> AnalyzeAccount(TUser *AUser, const std::u16string &AOwnAddress,
                                         std::vector<TmEmailInfo> &Inbox, std::vector<TmEmailInfo> &Sent,
                                         const TInboxAnalysisSettings &Settings, int RowBase = 0);

// The ignore list with one address more (lower-cased, on a new line).
std::u16string AddToIgnoreList(const std::u16string &AList, const std::u16string &AAddress);
bool InIgnoreList(const std::u16string &AList, const std::u16string &AAddress);
