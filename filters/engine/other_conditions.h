#pragma once
// The conditions that do not compare text: attachment names, size,
// membership of the addresses in address books and groups, age, the date
// and the time of day of a message, priority, colour group, message
// attributes, source and target folder, and whether the screen saver runs.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filters/engine/filter_conditions.h"
#include "filters/engine/msg_source.h"
#include "foundation/date_time.h"

class TMailFolder;

// What the conditions ask of higher subsystems: the colour groups (search,
// subsystem 22) and the desktop's screen saver (the Qt platform binding).
struct TFilterConditionHooks {
  // Whether the colour group found for a colour is the default group; with
  // no colour groups every colour falls to the default group.
  std::function<bool(std::uint32_t Colour)> IsDefaultColourGroup = [](std::uint32_t) { return true; };
  // The name of the colour group of a colour.
  std::function<std::u16string(std::uint32_t Colour)> ColourGroupName = [](std::uint32_t) {
    return std::u16string();
  };
  // The position of a colour's group in the list of colour groups; -1 for
  // the default group (without colour groups every colour is in it).
  std::function<int(std::uint32_t Colour)> ColourGroupPosition = [](std::uint32_t) { return -1; };
  // Whether the screen saver runs; without an answer it counts as inactive.
  std::function<bool()> ScreenSaverActive = [] { return false; };
};
TFilterConditionHooks &FilterConditionHooks();

// The IMAP date text of a day: day, English month abbreviation and four-digit
// year ("7-Dec-2026"), as SEARCH keys take it inside quotes.
std::string FormatImapDate(TDateTime Day);

// How a number compares: size, age ("greater than", "less than",
// "approximately") and date ("before", "after", "is").
enum TMsgSizeCompare : std::uint8_t { mscLarger, mscSmaller, mscEquals };
// Which time of the message a date or time condition takes.
enum TMsgKindOfDate : std::uint8_t { mkdReceived, mkdCreated, mkdCurrent };

// An attachment whose file name matches a mask.
class TMsgFileFilter : public TBasicMsgFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText) override;
  bool Test(TMsgSource &AMsg) override;
  TFilterMessageParts MsgPartsRequired() override { return {fmpNoImap, fmpStructure}; }

  std::u16string MaskW;
  bool Match = true;  // the message has a matching attachment
};

// The message size against a number of kilobytes.
class TMsgSizeFilter : public TBasicMsgFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText) override;
  // "approximately" rounds the size to whole kilobytes, halves to even.
  bool Test(TMsgSource &AMsg) override;
  std::string GetIMAPText(bool &MultiArg, std::vector<std::string> &LongLiterals) override;

  std::uint32_t Size = 0;  // kilobytes
  TMsgSizeCompare Compare = mscLarger;
};

// Whether the chosen addresses have entries in the address books.
class TMsgAddressBookFilter : public TBasicMsgFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText) override;
  bool Test(TMsgSource &AMsg) override;
  TFilterMessageParts MsgPartsRequired() override { return {fmpNoImap}; }

  TMsgAddressMatch Match = mamSender;
  bool Contains = true;

protected:
  virtual std::u16string Groups() const { return {}; }
  virtual std::vector<std::u16string> Books() const { return {}; }
};

// The same in the address books named by their ids.
class TMsgAddressBookFilterEx : public TMsgAddressBookFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText) override;

  std::u16string AddrBooks;  // the books' ids, separated by "," or ";"

protected:
  std::vector<std::u16string> Books() const override;
};

// Whether the chosen addresses belong to address-book groups.
class TMsgAddressGroupFilter : public TMsgAddressBookFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText) override;

  std::u16string GroupList;  // group names separated by "+"

protected:
  std::u16string Groups() const override { return GroupList; }
};

// The message's age in whole days.
class TMsgAgeFilter : public TBasicMsgFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText) override;
  bool Test(TMsgSource &AMsg) override;
  // The age counts whole days of 24 hours from the message's date to this
  // moment, which no IMAP SEARCH key can say (its dates are calendar days of
  // the received date): the test is made locally.
  TFilterMessageParts MsgPartsRequired() override { return {fmpNoImap}; }

  std::uint32_t Age = 0;  // days
  TMsgSizeCompare Compare = mscLarger;
};

// The day of a message's reception or creation, or today, against a date.
class TMsgCreationTimeFilter : public TBasicMsgFilter {
public:
  TMsgCreationTimeFilter();
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText) override;
  // Compares local calendar days: "before" the day, from the day on ("after"), on the day ("is").
  bool Test(TMsgSource &AMsg) override;
  std::string GetIMAPText(bool &MultiArg, std::vector<std::string> &LongLiterals) override;
  // The time the condition takes of the message.
  virtual TDateTime GetTime(TMsgSource &AMsg);

  TMsgKindOfDate KindOfDate = mkdReceived;
  TMsgSizeCompare Compare = mscLarger;
  TSystemTime DTS;
  std::u16string DTString;

private:
  // Parses the date; when it is no date, DTS becomes today and, with
  // Replace, the text names today.
  void SetDate(const std::u16string &Text, bool Replace);
};

// The time of day of a message's reception or creation, or now, within a
// daily interval.
class TMsgTimeFilter : public TBasicMsgFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  // start`end`type, the times as "hhmm".
  std::u16string GetText() override;
  void SetText(const std::u16string &AText) override;
  bool Test(TMsgSource &AMsg) override;

  TMsgKindOfDate KindOfDate = mkdReceived;
  TTimeInterval Time;
};

class TMsgPriorityFilter : public TBasicMsgFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText) override;
  // Result0 names the priority ("High").
  bool Test(TMsgSource &AMsg) override;
  TFilterMessageParts MsgPartsRequired() override { return {fmpNoImap}; }

  TMsgFilterPriority Priority = mfpNormal;
};

class TMsgColourFilter : public TBasicMsgFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText) override;
  // A message without colour counts as being in the default group.
  bool Test(TMsgSource &AMsg) override;
  TFilterMessageParts MsgPartsRequired() override { return {fmpNoImap}; }

  std::uint32_t Colour = 0;
  bool Presence = false;  // "is not"
};

// A message attribute (read, flagged, with attachments, ...) set or not.
class TMsgMessageFilter : public TBasicMsgFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  // Result0 names the attribute ("read").
  bool Test(TMsgSource &AMsg) override;
  TFilterMessageParts MsgPartsRequired() override;
  // SEEN, FLAGGED, ANSWERED, DRAFT (parked) or their negations.
  std::string GetIMAPText(bool &MultiArg, std::vector<std::string> &LongLiterals) override;

  TFilterMsgFlag Flag = fmfRead;
  bool Presence = true;  // "is"
};

// The folder the message is filtered in, one of a list or none of it.
class TMsgSrcFolderFilter : public TBasicMsgFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  // Setting "folder" looks the folders up again in the root account.
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  bool Test(TMsgSource &AMsg) override;
  TFilterMessageParts MsgPartsRequired() override { return {fmpNoImap}; }

  bool Outside = false;             // "is not one of"
  std::u16string FolderList;        // full folder names separated by ";"
  std::vector<TMailFolder *> Folders;  // the folders of the list that exist
};

// The folder the mover takes the message to; the mover checks the folder
// itself, so the test only tells it which way.
class TMsgTargetFolderFilter : public TMsgSrcFolderFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  bool Test(TMsgSource &) override { return !Outside; }
};

class TMsgSSaverFilter : public TBasicMsgFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText) override;
  bool Test(TMsgSource &AMsg) override;
  TFilterMessageParts MsgPartsRequired() override { return {fmpNoImap}; }

  bool Activity = true;  // "active"
};
