#pragma once
// Load filters and folder actions that collect messages for the message
// lists: the loader that keeps what a message filter accepts, and the
// "scan.email" action that finds a folder's messages from or to an address
// and reports them to a message-list holder.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "msgbase/load_filters.h"
#include "msgbase/folder_actions.h"

class TFolderBase;
class TMailFolder;
class TMailMessage;
class TXTMessageFilter;  // the message filters' own type

// Whether a message filter accepts a message; the filters fill it in. Unset,
// a filter accepts nothing.
std::function<bool(TXTMessageFilter *Filter, TMailMessage *M)> &XTMessageFilterAccepts();

// Appends to AList (counted) every message that AFilter accepts; with no
// filter, every message it sees.
class TXTFilteredMBLoader : public TMBaseDefLoadFilter {
public:
  TXTFilteredMBLoader(std::vector<TMailMessage *> *AList, TXTMessageFilter *AFilter) : fList(AList), fFilter(AFilter) {}
  bool IsMessageOK(TMailMessage *M, TFolderBase *MB, bool &Stop) override;

private:
  std::vector<TMailMessage *> *fList;
  TXTMessageFilter *fFilter;
};

// Opens the folder's base for reading and hands its index records to Filter
// (EnumHeaders: flags holding all of FlagsOn and none of FlagsOff, newest
// first when Reverse); Opened first gets the open base and its number of
// records, and Walked (when set) the base after the walk, still open.
// False, with nothing handed on, when the base cannot be opened.
bool EnumFolderIndex(TMailFolder *F, TMBaseDefLoadFilter &Filter, std::uint32_t FlagsOn, std::uint32_t FlagsOff,
                     bool Reverse, const std::function<void(TFolderBase &Base, std::int32_t Count)> &Opened,
                     const std::function<void(TFolderBase &Base)> &Walked = nullptr);

// What a "scan.email" action found in its folder: the messages, counted, released with the report.
struct TScanFolderReport {
  TScanFolderReport() = default;
  ~TScanFolderReport();
  TScanFolderReport(const TScanFolderReport &) = delete;
  TScanFolderReport &operator=(const TScanFolderReport &) = delete;
  TMailFolder *Folder = nullptr;
  std::vector<TMailMessage *> Messages;
};

// Hands a report to its message-list holder (the holders' TaskFinished); the
// message lists fill it in. Unset, the report is dropped.
std::function<void(void *Holder, std::unique_ptr<TScanFolderReport> Report)> &ScanFolderReportFinished();

// Values of the "scan.email" action's parameters.
constexpr std::int32_t kScanEmailAddressValue = 1540;  // the address (UTF-16)
constexpr std::int32_t kScanEmailHolderValue = 1543;   // the holder that gets the report

// The "scan.email" action: the folder's live messages with the address among
// their From or To addresses (without regard to case), reported to the holder.
class TScanEmailFolderAction : public TFolderAction {
public:
  using TFolderAction::TFolderAction;
  void Execute() override;
};
