/*
 * Checks the order in which chained notificators are called and that links can leave, move to
 * another chain or outlive their head. A small logging link writes its name and the line number,
 * so the log shows who was called and in which order.
 */
#include "texteditor/edit_notificators.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class TCounting : public TEditTextNotificator {
public:
  TCounting(std::vector<std::string> &Log, std::string Name) : fLog(Log), fName(std::move(Name)) {}
  void LineChanged(int Line) override {
    fLog.push_back(fName + " " + std::to_string(Line));
    // The base call passes the event on; without it the links behind this one would log nothing.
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

TEST(EditNotificators, LinksLeaveInAnyOrderAndTheTailFollows) {
  std::vector<std::string> log;
  TEditTextNotificator head;
  std::vector<std::unique_ptr<TCounting>> links;
  for (int i = 0; i < 5; ++i) {
    links.push_back(std::make_unique<TCounting>(log, std::to_string(i)));
    head.AddNotificator(links.back().get());
  }
  head.DeleteNotificator(links[4].get());  // the last link
  head.DeleteNotificator(links[0].get());  // the first
  // The destructor unlinks it, so the chain joins links 1 and 3 directly.
  links[2].reset();                        // one in the middle, freed while linked
  // This second removal must leave the chain and its tail as they are.
  head.DeleteNotificator(links[4].get());  // not in the chain any more
  auto extra = std::make_unique<TCounting>(log, "x");
  head.AddNotificator(extra.get());  // goes after 3, the last link left
  head.LineChanged(1);
  EXPECT_EQ(log, (std::vector<std::string>{"1 1", "3 1", "x 1"}));
  // A link added to a second head leaves the first chain.
  TEditTextNotificator other;
  // Link 3 is the middle of 1, 3, x, so moving it must join 1 to x.
  other.AddNotificator(links[3].get());
  log.clear();
  head.LineChanged(2);
  other.LineChanged(3);
  EXPECT_EQ(log, (std::vector<std::string>{"1 2", "x 2", "3 3"}));
}

TEST(EditNotificators, AHeadFreedBeforeItsLinksLeavesThemFree) {
  std::vector<std::string> log;
  TCounting a(log, "a");
  {
    // The head goes out of scope first, so its destructor has to clear the pointers that "a" still
    // holds.
    TEditTextNotificator head;
    head.AddNotificator(&a);
  }
  EXPECT_EQ(a.Next(), nullptr);
  TEditTextNotificator again;
  // Works only if "a" kept no trace of the freed head, since adding first leaves the chain named
  // in fHead.
  again.AddNotificator(&a);
  again.LineChanged(5);
  EXPECT_EQ(log, (std::vector<std::string>{"a 5"}));
}
