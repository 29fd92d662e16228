#pragma once
// Conditions on the state of a filter run and on message properties that the
// other kinds do not cover: a named parameter of the run, the calendar day
// (today, yesterday, this week, month or year) of a message's date, the
// message's digital signature and its tags.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filters/engine/filter_conditions.h"
#include "filters/engine/msg_source.h"

// What the tag condition asks of the tag list (the search subsystem): the
// tag numbers that a tag text names. Until it is filled, the text's own
// names (separated by ";" or ",", blanks trimmed, no repeats) stand for the
// tags.
struct TFurtherConditionHooks {
  std::function<std::vector<std::u16string>(const std::u16string &TagText)> TagIDsOfText;
};
TFurtherConditionHooks &FurtherConditionHooks();

// A named parameter of the run is (or is not) equal to a value.
class TUserParamFilter : public TBasicMsgFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText) override;
  // Result0 becomes the parameter value when the condition holds.
  bool Test(TMsgSource &AMsg) override;
  TFilterMessageParts MsgPartsRequired() override { return {fmpNoImap}; }

  std::u16string ParamName;
  std::u16string ParamValue;
  bool Presence = false;  // "is not equal to"
};

enum TMsgLimitedKindOfDate : std::uint8_t { mlkdReceived, mlkdCreated };
enum TMsgTimeInterval : std::uint8_t { mtiToday, mtiYesterday, mtiThisWeek, mtiThisMonth, mtiThisYear };

// The local calendar day of a message's reception or creation lies in an
// interval that ends today.
class TMsgTimeIntervalFilter : public TBasicMsgFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  bool Test(TMsgSource &AMsg) override;
  // ON a day, or a SENTAFTER/SENTBEFORE (AFTER/BEFORE) range around the
  // interval, from the current UTC time.
  std::string GetIMAPText(bool &MultiArg, std::vector<std::string> &LongLiterals) override;

  TMsgLimitedKindOfDate DateType = mlkdReceived;
  std::uint8_t IntervalType = mtiToday;  // a TMsgTimeInterval; other values always hold
};

// The message's signature is correct, incorrect, present or absent.
class TMsgVerifySignFilter : public TBasicMsgFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  // Only a source with the loaded content can check a signature; any other
  // source fails the test.
  bool Test(TMsgSource &AMsg) override;
  TFilterMessageParts MsgPartsRequired() override { return {fmpNoImap, fmpBody}; }

  TMsgVerifySignOption Option = vsaCorrect;
};

enum TMsgTagMatch : std::uint8_t { mtmTaggedWithAny, mtmTaggedWithAll };

// The message carries any (or all) of the tags of a tag text.
class TMsgTagFilter : public TBasicMsgFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  // Any field set drops the tag numbers made from the text.
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText) override;
  // Turns the tag text into tag numbers on first use.
  bool Test(TMsgSource &AMsg) override;
  TFilterMessageParts MsgPartsRequired() override { return {fmpNoImap}; }

  const std::u16string &TagList() const { return fTagText; }
  void SetTagList(const std::u16string &V);
  // The tag numbers in use; filled by the first test.
  const std::vector<std::u16string> &TagIDs() const { return fTagIDs; }
  bool Converted() const { return fConverted; }

  TMsgTagMatch Match = mtmTaggedWithAny;

private:
  std::vector<std::u16string> fTagIDs;
  bool fConverted = false;
  std::u16string fTagText;
};
