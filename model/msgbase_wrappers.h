#pragma once
// Message-base wrappers: readers that want the messages of a folder without
// knowing how it stores them (virtual folders, plug-ins) go through the
// folder's wrapper. TFileMsgBaseWrapper reads the folder's message base
// through the folder store (model/folder_store.h); TNoMsgBaseWrapper
// holds nothing. TMsgFastSearch selects records by their message flags;
// TFilterConverter lets such a filter decide over a walk of a base.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/folder_store.h"

class TMailFolder;
class TMailMessage;

// Flag bits of a fast search.
enum : std::int32_t {
  mfsUnread = 0x01,
  mfsParked = 0x02,
  mfsFlagged = 0x04,
  mfsNotReplied = 0x08,
  mfsAttach = 0x10,
};

class TMsgFastSearch {
public:
  explicit TMsgFastSearch(std::int32_t AFlags) : Flags(AFlags) {}
  virtual ~TMsgFastSearch() = default;
  // True when every selected condition holds for M (Flags 0: every record).
  virtual bool IsMessageOK(TMailMessage *M);
  std::int32_t Flags;
};

class TMsgBaseWrapper {
public:
  explicit TMsgBaseWrapper(TMailFolder *AFolder) : fFolder(AFolder) {}
  virtual ~TMsgBaseWrapper() = default;
  virtual void GetMsgList(std::vector<TMailMessage *> *MsgList) = 0;
  virtual void FastMsgSearch(TMsgFastSearch *Filter, std::vector<TMailMessage *> *MsgList) = 0;
  virtual void GetFilteredMsgList(TMsgFastSearch *Filter, std::vector<TMailMessage *> *MsgList) = 0;
  virtual TMailMessage *GetMsgHeader(std::int32_t AMsgIndex) = 0;
  virtual TMailMessage *GetMsgHeaderByUID(std::uint32_t BaseUID) = 0;
  virtual TMailMessage *GetMsgHeaderByMsgId(const std::string &MsgID) = 0;
  virtual std::u16string GetMsgFileNameW() { return {}; }
  virtual bool BeginRead() { return false; }
  virtual void EndRead() {}
  TMailFolder *Folder() const { return fFolder; }

protected:
  TMailFolder *fFolder;
};

class TFileMsgBaseWrapper : public TMsgBaseWrapper {
public:
  using TMsgBaseWrapper::TMsgBaseWrapper;
  ~TFileMsgBaseWrapper() override;
  void GetMsgList(std::vector<TMailMessage *> *MsgList) override;
  void FastMsgSearch(TMsgFastSearch *Filter, std::vector<TMailMessage *> *MsgList) override;
  void GetFilteredMsgList(TMsgFastSearch *Filter, std::vector<TMailMessage *> *MsgList) override;
  TMailMessage *GetMsgHeader(std::int32_t AMsgIndex) override;
  TMailMessage *GetMsgHeaderByUID(std::uint32_t BaseUID) override;
  TMailMessage *GetMsgHeaderByMsgId(const std::string &MsgID) override;
  bool BeginRead() override;
  void EndRead() override;

  std::unique_ptr<TFolderBase> MB;
  std::int32_t ReadCount = 0;
};

class TNoMsgBaseWrapper : public TMsgBaseWrapper {
public:
  using TMsgBaseWrapper::TMsgBaseWrapper;
  void GetMsgList(std::vector<TMailMessage *> *) override {}
  void FastMsgSearch(TMsgFastSearch *, std::vector<TMailMessage *> *) override {}
  void GetFilteredMsgList(TMsgFastSearch *, std::vector<TMailMessage *> *) override {}
  TMailMessage *GetMsgHeader(std::int32_t) override { return nullptr; }
  TMailMessage *GetMsgHeaderByUID(std::uint32_t) override { return nullptr; }
  TMailMessage *GetMsgHeaderByMsgId(const std::string &) override { return nullptr; }
};

// Lets a fast-search filter decide over a walk of a base: the record is lent
// to the filter with use count 2, so that a filter that takes and releases it
// cannot free it; an accepted record is appended to Lst.
class TFilterConverter {
public:
  TFilterConverter(TMsgFastSearch *AFlt, std::vector<TMailMessage *> *ALst) : Flt(AFlt), Lst(ALst) {}
  bool IsMessageOK(TMailMessage *M, bool &Stop);
  TMsgFastSearch *Flt;
  std::vector<TMailMessage *> *Lst;
};
