#pragma once
// The download of a whole message for an export or a source view: the
// message's body goes straight into the stream its updater hands out, or,
// when the updater gives none, into the local base first, after which the
// updater hears of it (as the stored source, or as the loaded content when it
// asked for that with value 429).

#include <cstdint>
#include <memory>

#include "imap/imap_content_tasks.h"

class TMailMessage;

// Value of the task (and of the export action): the updater wants the
// loaded content, not the source.
inline constexpr std::int32_t kExportDeliverContent = 429;

class TImapExportMessageContentTask : public TImapGetMessageContentTaskAbstract {
public:
  // Takes a use of AMsg (the record the updater is told about).
  TImapExportMessageContentTask(TAbstractMailAction *AAction, TMailFolder *AFolder, std::int32_t ABaseIndex,
                                std::uint32_t AServerUID, TMailMessage *AMsg);
  ~TImapExportMessageContentTask() override;
  const char *ClassName() const override { return "TImapExportMessageContentTask"; }
  std::u16string Caption() override;
  std::int32_t Priority() override { return 42; }
  TImapCmdTask *JoinWith(TImapQueueThread &, TImapCmdTask *) override { return nullptr; }

  TStream *GetDataStream(int ACommand, std::uint32_t AMsgUID, const std::string &APartID, std::int64_t ASize) override;
  void DataStreamComplete(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                          TStream *&AStream) override;

  TMailMessage *Msg() const { return fMsg; }
  bool OutContent = false;

protected:
  bool WantsFullMessage() override { return true; }
  void StoreContent(TStream &S) override;

private:
  TMailMessage *fMsg;
  bool fMyStream = false;
  std::unique_ptr<TStream> fOutStream;  // the updater's, while the body arrives
};
