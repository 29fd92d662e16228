#include "templates/forms/card_file_commands.h"

#include <gtest/gtest.h>

#include "foundation/cmdline_test_target.h"
#include "foundation/locks.h"
#include "foundation/message_boxes.h"

namespace {

TSubmitCardFileCommand Command(const std::u16string &Name) {
  TSubmitCardFileCommand c;
  c.CardFileName = Name;
  return c;
}

// Submissions run one at a time: only the first of a queue, and the next
// one after each window closes, asks the main window to run the head.
TEST(CardFileCommands, TheMainWindowRunsTheHeadOneAtATime) {
  TRecordingMainWindow main;
  TemplateServices().AddCardFileCommand(Command(u"First"));
  AddCardFileCommand(Command(u"Second"));
  ASSERT_TRUE(main.WaitFor(1));
  ProcessMessages();
  ASSERT_EQ(main.Messages.size(), 1u);
  EXPECT_EQ(main.Messages[0].Msg, WM_MAIN_REQUEST);
  EXPECT_EQ(main.Messages[0].W, kRequestRunCardFile);

  TSubmitCardFileCommand head;
  ASSERT_TRUE(PeekCardFileCommand(head));
  EXPECT_EQ(head.CardFileName, u"First");
  FinishCardFileCommand();
  ASSERT_TRUE(main.WaitFor(2));
  ASSERT_TRUE(PeekCardFileCommand(head));
  EXPECT_EQ(head.CardFileName, u"Second");
  FinishCardFileCommand();
  ProcessMessages();
  EXPECT_EQ(main.Messages.size(), 2u) << "an empty queue asks for nothing";
  EXPECT_FALSE(PeekCardFileCommand(head));
  EXPECT_EQ(PendingCardFileCommands(), 0u);
}

// A command's waiter is released once its run is over, not before: here
// the form is not installed, and the caller goes on after the user was told.
TEST(CardFileCommands, AWaitingCallerGoesOnOnceTheRunIsOver) {
  TRecordingMainWindow main;
  TPellamEvent done(true, false);
  TSubmitCardFileCommand c = Command(u"Missing");
  c.Waiter = MakeCardFileWaiter(done.GetHandle());
  AddCardFileCommand(c);
  c = TSubmitCardFileCommand();
  EXPECT_FALSE(done.WaitFor(0)) << "queued";
  std::vector<bool> doneWhenTold;
  auto boxes = std::make_shared<THeadlessMessageBoxes>([&](const std::u16string &) {
    doneWhenTold.push_back(done.WaitFor(0));
  });
  const auto saved = GetMessageBoxPresenter();
  SetMessageBoxPresenter(boxes);
  RunSubmitCardFileCommand();
  SetMessageBoxPresenter(saved);
  EXPECT_EQ(doneWhenTold, std::vector<bool>{false});
  EXPECT_TRUE(done.WaitFor(0));
  EXPECT_EQ(PendingCardFileCommands(), 0u);
  ProcessMessages();
}

// No main window takes the request to run the queue: no form will open,
// and the caller goes on at once.
TEST(CardFileCommands, WithoutAMainWindowACommandIsDroppedAndItsCallerGoesOn) {
  TPellamEvent done(true, false);
  TSubmitCardFileCommand c = Command(u"Order");
  c.Waiter = MakeCardFileWaiter(done.GetHandle());
  AddCardFileCommand(c);
  c = TSubmitCardFileCommand();
  EXPECT_EQ(PendingCardFileCommands(), 0u);
  EXPECT_TRUE(done.WaitFor(0));
}

}  // namespace
