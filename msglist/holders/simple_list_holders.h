#pragma once
// The holder of a fixed list of messages handed over by another component (a
// window of chosen messages): it holds what it was given, follows removals
// and flag changes of those messages, and never gains messages.

#include <cstdint>

#include "msglist/holders/folder_holders.h"

// A fixed list (class 9). Every request makes a new holder (the base ItsMe).
class TSimpleListMsgHolder : public TSMLHolder {
public:
  static constexpr std::int32_t kClassID = 9;
  std::int32_t ClassID() const override { return kClassID; }
  // AData: a TList or T64HashTable of messages, held as counted copies;
  // with a list given (even an empty one) the holder has its list.
  void SetData(TObject *AData) override;
  bool ListValid() override { return true; }
  bool IsFolderViewed(TMailFolder *AFolder) override;
  // No component checks a fixed list against its folders, so a refresh
  // changes nothing.
  void Refresh(THolderRefreshType, bool) override {}
  // Removals and flag changes of held messages; other changes are ignored.
  void ProcessChange(TMsgListChanger &C) override;
};
