#include "templates/forms/card_file_commands.h"

#include <gtest/gtest.h>

#include "foundation/cmdline_test_target.h"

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

}  // namespace
