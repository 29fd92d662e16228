#pragma once
// Exact counters of one folder, counted inside the selected folder: UID
// SEARCH for \Deleted and unseen messages (and, in the Outbox, drafts),
// from which the displayed unread and total counts follow. While the
// answers come in, the local flags are compared with them; when they
// disagree, every flag of the folder is fetched once more, and a local base
// that holds one server UID twice keeps the first entry and marks the
// others deleted and gone.

#include <cstdint>
#include <vector>

#include "imap/imap_cmd_tasks.h"
#include "imap/imap_flag_replies.h"

enum TImapFolderCounterSearchKind { fskUndef, fskSearchDeleted, fskSearchUnseen, fskSearchDrafts, fskFetchFlags };

class TImapFolderCounterSearchTask : public TImapSelectFolderTask {
public:
  TImapFolderCounterSearchTask(TAbstractMailAction *AAction, TMailFolder *AFolder);
  const char *ClassName() const override { return "TImapFolderCounterSearchTask"; }
  std::u16string Caption() override;
  // 38 for the INBOX, else 9.
  std::int32_t Priority() override;
  bool CanBeAbortedWithoutConsequences() override { return true; }
  bool IsFolderInfoCommand() override { return true; }
  // Absorbs a later counter search of the same folder.
  TImapCmdTask *JoinWith(TImapQueueThread &AQueueThread, TImapCmdTask *ATask) override;

  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  void ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) override;
  void Reset() override;
  void ImapCmdTaskFinished() override;

  TImapFolderCounterSearchKind SearchKind() const { return fSearchKind; }
  bool NeedFlagUpdate() const { return fNeedFlagUpdate; }

protected:
  void FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) override;

private:
  void Search(TImapFolderCounterSearchKind AKind);
  void FetchFlags();
  // Compares the local flags under AKind's mask with the last search result,
  // marking later entries of a UID held twice; sets fNeedFlagUpdate on a
  // disagreement.
  void UpdateBaseFlags(TImapFolderCounterSearchKind AKind);

  bool fIsOutbox = false;
  TImapFolderCounterSearchKind fSearchKind = fskUndef;
  std::vector<std::uint32_t> fSearchResultUIDs;  // sorted, no duplicates
  std::vector<std::uint32_t> fDeletedUIDs;
  bool fNeedFlagUpdate = false;
  bool fFinished = false;
  std::unique_ptr<TFlagRepliesFromServerList> fFlagRepliesFromServer;
};

// The number of UIDs both sorted lists hold.
std::int32_t CountCommonUIDs(const std::vector<std::uint32_t> &A, const std::vector<std::uint32_t> &B);
