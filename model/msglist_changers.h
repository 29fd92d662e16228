#pragma once
// Message-list changers. Every change of messages in folders (flags, adds,
// removals, replaced records, a whole folder read again) travels to the open
// message lists as one changer object; the lists' registry hands it to every
// holder, and each holder asks it what changed to update its own records.
// TMsgListChanger gives the neutral answers; the subsystems that make the
// changes derive their changers from it. TMLHolderFiller collects a holder's
// messages during its quick walk.

#include <cstdint>
#include <vector>

class TMailFolder;
class TMailMessage;

enum TMLChangeAction : int { mlaChange, mlaAdd, mlaRemove, mlaReplace, mlaEntireFolder };

class TMsgListChanger {
public:
  virtual ~TMsgListChanger() = default;
  // Applies the change to the holder's record AMsg (the AIndex-th touched
  // message of AFolder); true when the record changed.
  virtual bool PerformChange(TMailFolder *AFolder, std::int32_t AIndex, TMailMessage *AMsg);
  virtual TMLChangeAction ChangeAction() { return mlaChange; }
  // How many messages of AFolder the change touches, and the base index of each.
  virtual std::int32_t FolderMessageCount(TMailFolder *) { return 0; }
  virtual std::int32_t FolderMessage(TMailFolder *, std::int32_t) { return -1; }
  // The record that replaces the message that was at OldIndex.
  virtual TMailMessage *GetReplacement(TMailFolder *AFolder, std::int32_t AIndex, std::int32_t &OldIndex);
  // Appends the touched messages of AFolder that AFilter takes (nullptr:
  // all), with use counts raised when UseRefCount.
  virtual std::vector<TMailMessage *> *GetFolderMessageList(bool UseRefCount, TMailFolder *AFolder,
                                                            std::vector<TMailMessage *> *AList, void *AFilter);
  virtual std::int32_t FolderCount() { return 1; }
  virtual TMailFolder *GetFolder(std::int32_t) { return nullptr; }
  // For the flag mask Flags: 1 set, -1 cleared, 0 unchanged on the AIndex-th touched message.
  virtual std::int32_t FlagChanged(TMailFolder *, std::int32_t, std::uint32_t) { return 0; }
  // The record of the AIndex-th touched message read from AFolder's base
  // (the caller's; one use taken when AIncUse); nullptr when there is none.
  virtual TMailMessage *LoadMessage(TMailFolder *AFolder, std::int32_t AIndex, bool AIncUse);
  virtual bool Assign(TMsgListChanger *) { return false; }
  virtual void Clear() {}
  // The change is announced before it is carried out.
  virtual bool IsPreliminary() { return false; }
};

// Tells the lists that one message was added to its folder; holds a use of
// the record while it lives.
class TSingleMsgAdder : public TMsgListChanger {
public:
  explicit TSingleMsgAdder(TMailMessage *AM);
  ~TSingleMsgAdder() override { Clear(); }
  TMLChangeAction ChangeAction() override { return mlaAdd; }
  TMailFolder *GetFolder(std::int32_t I) override;
  std::int32_t FolderMessageCount(TMailFolder *F) override;
  std::int32_t FolderMessage(TMailFolder *F, std::int32_t I) override;
  std::vector<TMailMessage *> *GetFolderMessageList(bool UseRefCount, TMailFolder *F, std::vector<TMailMessage *> *L,
                                                    void *) override;
  void Clear() override;

private:
  TMailMessage *M;
};

// Tells the lists that messages were added to one folder: the records
// stored, each handed over with a use that the changer releases, so that
// the lists take them without reading the base.
class TRecordsAdder : public TMsgListChanger {
public:
  TRecordsAdder(TMailFolder *AFolder, std::vector<TMailMessage *> ARecords)
      : fFolder(AFolder), fRecords(std::move(ARecords)) {}
  ~TRecordsAdder() override { Clear(); }
  TMLChangeAction ChangeAction() override { return mlaAdd; }
  std::int32_t FolderMessageCount(TMailFolder *F) override;
  std::int32_t FolderMessage(TMailFolder *F, std::int32_t I) override;
  TMailFolder *GetFolder(std::int32_t I) override { return I == 0 ? fFolder : nullptr; }
  std::vector<TMailMessage *> *GetFolderMessageList(bool UseRefCount, TMailFolder *F, std::vector<TMailMessage *> *L,
                                                    void *) override;
  void Clear() override;

private:
  TMailFolder *fFolder;
  std::vector<TMailMessage *> fRecords;
};

// Appends every message a holder's walk hands it to L (not owned).
class TMLHolderFiller {
public:
  explicit TMLHolderFiller(std::vector<TMailMessage *> *AList) : L(AList) {}
  void Fill(void *Sender, TMailMessage *M, bool &Stop);
  std::vector<TMailMessage *> *L;
};
