#include "texteditor/edit_notificators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TCounting : public TEditTextNotificator {
public:
  TCounting(std::vector<std::string> &Log, std::string Name) : fLog(Log), fName(std::move(Name)) {}
  void LineChanged(int Line) override {
    fLog.push_back(fName + " " + std::to_string(Line));
    TEditTextNotificator::LineChanged(Line);
  }

private:
  std::vector<std::string> &fLog;
  std::string fName;
};

}  // namespace

TEST(EditNotificators, CallsPassAlongTheChainInOrder) {
  std::vector<std::string> log;
  TEditTextNotificator head;
  TCounting a(log, "a"), b(log, "b");
  head.AddNotificator(&a);
  head.AddNotificator(&b);
  head.AddNotificator(&a);  // already in the chain
  head.LineChanged(3);
  EXPECT_EQ(log, (std::vector<std::string>{"a 3", "b 3"}));
  head.DeleteNotificator(&a);
  log.clear();
  head.LineChanged(4);
  EXPECT_EQ(log, (std::vector<std::string>{"b 4"}));
  EXPECT_EQ(head.Next(), &b);
}
