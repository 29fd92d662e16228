#pragma once
// What the pane's tests share: a message view that keeps what it was given
// (one use of the content, its text, how often it loaded and cleared).

#include <string>
#include <vector>

#include "msglist/pane/msglist_pane.h"

class TRecordingMsgView : public IMsgViewFrame {
public:
  ~TRecordingMsgView() override { Clear(); }
  bool Visible() override { return true; }
  TMsgContent *Content() override { return fContent; }
  void LoadMessage(TMsgContent *C) override {
    if (C) C->IncUse();
    Clear();
    fContent = C;
    ++Loads;
    Text = C ? C->TextW() : std::u16string();
    Texts.push_back(Text);
  }
  void Clear() override {
    if (fContent) fContent->DecUse();
    fContent = nullptr;
    Text.clear();
    ++Clears;
  }
  void CheckQuickReply() override { ++QuickReplyChecks; }
  bool VerifyShownMessage() override {
    ++Verifies;
    return fContent != nullptr;
  }
  int Loads = 0, Clears = 0, QuickReplyChecks = 0, Verifies = 0;
  std::u16string Text;
  std::vector<std::u16string> Texts;

private:
  TMsgContent *fContent = nullptr;
};
