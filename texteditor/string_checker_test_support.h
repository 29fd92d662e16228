#pragma once
// A recording stand-in for the spell checkers of a line store: every call
// is written to a shared log ("online:add 3", "all:start 0", ...).

#include <memory>
#include <string>
#include <vector>

#include "texteditor/text_lines.h"

class TRecordingStringChecker : public TWMEStringChecker {
public:
  TRecordingStringChecker(std::vector<std::string> &Log, bool WholeText)
      : fLog(Log), fName(WholeText ? "all" : "online") {}
  void Start(int FromLine) override { Note("start", FromLine); }
  void AddLine(int Index) override { Note("add", Index); }
  void IdleStep() override { fLog.push_back(fName + ":step"); }
  void LineInserted(int Index) override { Note("inserted", Index); }
  void LineDeleted(int Index) override { Note("deleted", Index); }
  void SetLanguages(const std::vector<int> &LngIDs) override { Note("languages", static_cast<int>(LngIDs.size())); }

private:
  void Note(const char *What, int N) { fLog.push_back(fName + ":" + What + " " + std::to_string(N)); }
  std::vector<std::string> &fLog;
  std::string fName;
};

// Installs the recording checkers as the factory's product while it lives.
class TRecordingCheckers {
public:
  TRecordingCheckers() : fSaved(StringCheckerFactory()) {
    StringCheckerFactory() = [this](TWTextStrings &, bool WholeText) -> std::unique_ptr<TWMEStringChecker> {
      return std::make_unique<TRecordingStringChecker>(Log, WholeText);
    };
  }
  ~TRecordingCheckers() { StringCheckerFactory() = fSaved; }
  std::vector<std::string> Log;

private:
  TWMEStringCheckerFactory fSaved;
};
