#pragma once
// The tests of the frame's header block, find bar and attachments: the
// frame's controls as records, and a parsed message with one use held.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "viewer/frame/msg_view_frame.h"
#include "viewer/parts/viewer_test_support.h"

class TRecordedFrameControls : public TViewFrameControls {
public:
  TViewParent *ViewPanel() override { return &Host; }
  TMxVistaTabSetCore &Tabs() override { return TabSet; }
  void SetTabsVisible(bool) override {}
  void SetViewVisible(bool) override {}
  void SetBanner(const std::u16string &, bool) override {}
  void SetReceVisible(bool) override {}
  void ErrorBox(const std::u16string &T) override { Errors.push_back(T); }
  bool Confirm(const std::u16string &T) override {
    Questions.push_back(T);
    return Answer;
  }
  bool WarnDefaultNo(const std::u16string &T) override {
    Warnings.push_back(T);
    return Answer;
  }
  void HeaderChanged() override { ++HeaderChanges; }
  void StartTimer(int Id, int Ms) override { Timers[Id] = Ms; }
  void StopTimer(int Id) override { Timers.erase(Id); }

  TTestViewHost Host;
  TMxVistaTabSetCore TabSet;
  bool Answer = false;
  int HeaderChanges = 0;
  std::vector<std::u16string> Errors, Questions, Warnings;
  std::map<int, int> Timers;
};

// Messages parsed by the loader, each with one use held until the end.
class TParsedMessages {
public:
  ~TParsedMessages() {
    for (TMsgContent *C : fHeld) C->DecUse();
  }
  TMsgContent *Load(const std::string &Src) {
    TParsedMessage M(Src);
    fStreams.push_back(std::move(M.fStream));
    TMsgContent *C = M.Msg.release();
    C->IncUse();
    fHeld.push_back(C);
    return C;
  }

private:
  std::vector<std::unique_ptr<TMemoryStream>> fStreams;
  std::vector<TMsgContent *> fHeld;
};
