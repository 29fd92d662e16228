#pragma once
// The sorting rules of accounts made by earlier versions: flat records with
// a fixed set of action and option flags, the folders they watch and move
// to, condition lines and the values of their conditions and actions. The
// account model reads them from the older rules file (TLegacyRule); a
// TMsgFilter holds one of them until it is converted into a filter.

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/date_time.h"

class TMailFolder;
class TUser;
struct TLegacyRule;

// The flags of a rule, in their stored order (bit N of the stored set is
// member N).
enum TFilterActionFlag : unsigned {
  faMarkRead, faDelMsg, faAddAddress, faDelAddress, faAutoReply, faFwdMsg, faRedirect, faNewMsg, faExport,
  faExternal, faCopyMsg, faoMakeRCR, faoDelFromGroups, faoExportOver, faoExportKludges, faoSpecPass, faoCopyRead,
  faoRunDetached, faoSendNow, faoFwdKludges, faoFwdNoAttach, faoRedirNoAttach, faoFwdMime, fkoDetectSubj,
  fkoDetectRoute, faoManualOnly, faoDelGroupComplete, faoWaitCompletion, faoContinueProcessing, faPrint,
  faDelServer, faoRegExp, faFlag, faExtractFiles, faoExtractOverride, faoExtractIgnore, faoScrSaverOn,
  faoScrSaverOff, faRCR, faPark, faoNoFlag, faoToggleFlag, faSetPriority, faoHighPriority, faoLowPriority,
  faSetColor, faoHotKey, faoHKCheckMsg, faoAdvIsFlagged, faoAdvNoFlagged, faoAdvIsParked, faoAdvNoParked,
  faoAdvIsAttach, faoAdvNoAttach, faoAdvColor, faoAdvOlder, faoAdvNewer, faoAdvLarger, faoAdvSmaller,
  faoAdvPriorityHigh, faoAdvPriorityLow, faoAdvPriorityNormal, faoAdvAddressIn, faoAdvAddressOut,
  faoAdvAddressInGroups, faoKillFromFile, faoKillIgnore, fkoDetectRcpt, fkoDetectHeader, faoSaveMsg, faoSaveUnix,
  faPlaySound, faoPlayWAV, faoSoundTime, faoAdvAllowTime, faoAdvNoGroups, faoIsKnown, faoHotKeyOnly,
  faoAlwaysAccept, faoCallDispatcher, faoSaveRFC1866
};
constexpr unsigned kFilterActionFlagCount = 81;

class TFilterActions {
public:
  bool Has(TFilterActionFlag F) const { return fBits.test(F); }
  void Include(TFilterActionFlag F) { fBits.set(F); }
  void Exclude(TFilterActionFlag F) { fBits.reset(F); }
  bool Empty() const { return fBits.none(); }
  void Clear() { fBits.reset(); }
  bool operator==(const TFilterActions &O) const { return fBits == O.fBits; }
  // The stored form: 11 bytes, bit N in byte N / 8 at bit N % 8.
  static TFilterActions FromBytes(const std::uint8_t *Bytes, std::size_t Count);

private:
  std::bitset<kFilterActionFlagCount> fBits;
};

// The address fields of the address-book rules.
enum TAddressFieldItem : unsigned { afiTO, afiCC, afiBCC, afiFrom, afiReplyTo };
using TAddressFieldItems = std::uint8_t;  // bit N for member N

class TMsgFilter {
public:
  // With an account, the folders default from the account's folders by
  // type: the rules of list 1 (outgoing) watch type 2 and move to type 4,
  // all others watch and move to type 1.
  TMsgFilter(TUser *U, int Rule);
  // The account's record of an older rules file.
  TMsgFilter(TUser *U, const TLegacyRule &R);
  ~TMsgFilter();
  TMsgFilter(const TMsgFilter &) = delete;
  TMsgFilter &operator=(const TMsgFilter &) = delete;

  // Copies every field of R; nullptr resets the record to a new rule that
  // moves to the folder it watches.
  void Assign(const TMsgFilter *R);

  std::uint16_t HotKey() const { return fHotKey; }
  // Takes the key unless a filter of the account already answers to it.
  void SetHotKey(std::uint16_t V);

  std::u16string Name;
  TUser *User = nullptr;
  bool Active = true;
  TMailFolder *Source = nullptr, *Target = nullptr, *CopyFolder = nullptr;
  std::vector<std::u16string> L;                 // condition lines
  std::vector<std::vector<std::u16string>> Alt;  // alternative condition lists
  TFilterActions Actions;
  std::u16string AddGroups, DelGroups;
  std::u16string ForwardTemplateW, ConfirmTemplateW, ReplyTemplateW, NewTemplateW, SaveTemplateW;
  std::u16string FwdAddr, RedirectAddr, NewAddr;
  std::u16string ExtCmd, ExtFile, ExtractDir;
  std::uint32_t Color = 0;
  TAddressFieldItems AddAddrItems = 0, DelAddrItems = 0;
  std::int32_t IsOfColor = 0, SizeBigger = 0, SizeSmaller = 0, AgeOlder = 0, AgeNewer = 0, InAddrPos = 0,
               OutAddrPos = 0;
  std::u16string InAddrGroups, NoAddrGroups;
  std::u16string KillFile;
  std::int32_t KillMethod = 0;
  std::u16string SndFile;
  std::int32_t SysSound = 0;
  TTimeInterval SndTime, AllowTime;

private:
  std::uint16_t fHotKey = 0;
};

// The folder of a type in the account's tree (nullptr when none).
TMailFolder *AccountFolderOfType(TUser *U, std::int32_t Type);
