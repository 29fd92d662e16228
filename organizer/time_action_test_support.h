#pragma once
// The scheduler tests' action: it records the numbers (value 1) of the runs
// in their order, from any executor thread, and one with value 2 set stops its run.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "organizer/time_actions.h"

namespace action_test {

inline std::mutex &RunsLock() {
  static std::mutex M;
  return M;
}
inline std::vector<int> &RunList() {
  static std::vector<int> R;
  return R;
}
// The numbers of the runs so far, in their order.
inline std::vector<int> Runs() {
  std::lock_guard<std::mutex> hold(RunsLock());
  return RunList();
}
inline int RunCount(int N) {
  const std::vector<int> r = Runs();
  return static_cast<int>(std::count(r.begin(), r.end(), N));
}
inline void ResetRuns() {
  std::lock_guard<std::mutex> hold(RunsLock());
  RunList().clear();
}

class TCountingAction : public TTimeAction {
public:
  static constexpr int kID = 44;
  std::u16string GetNameW() const override { return u"Counting"; }
  int ID() const override { return kID; }
  bool Edit(TObject *) override { return true; }
  void Execute(bool &Stop) override {
    {
      std::lock_guard<std::mutex> hold(RunsLock());
      RunList().push_back(GetInt(1));
    }
    if (GetBool(2)) Stop = true;
  }
  TTPropertyArray PropertyIndex() override {
    return {PropertyRecord(u"N", 1, dvtInteger), PropertyRecord(u"Stop", 2, dvtBoolean),
            PropertyRecord(u"Confirm", taConfirmNotify, dvtBoolean)};
  }
};

}  // namespace action_test
