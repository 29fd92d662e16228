/*
 * Drives the command dispatcher through a real property collection: setting a property's value
 * reaches the client, which hands the property to Dispatch, which runs the action registered for
 * its name. Actions record themselves in Ran and error texts land in Errors, so a test reads both
 * to see what was carried out. The last test checks the wrapping of NextTabIndex on its own.
 */
#include "mainwindow/command_dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/exceptions.h"
#include "mainwindow/main_form.h"
#include "uidef/model/collections.h"
#include "uidef/model/uidef_test_support.h"

namespace {

// The window as its collection's client: every change goes to the dispatcher.
class TDispatchingClient : public IPropertyClient {
public:
  explicit TDispatchingClient(TMainCommandDispatcher &D) : fD(D) {}
  void PropertyValueChanged(TProperty &P, std::uint32_t) override { fD.Dispatch(P); }

private:
  TMainCommandDispatcher &fD;
};

class CommandDispatchTest : public UidefTest {
protected:
  void SetUp() override {
    UidefTest::SetUp();
    TPropertyCollection *root = M().CreatePropertyCollection(CommandId(u"MailerForm"));
    for (const char16_t *name : {u"AccountFetchAll", u"ViewStatusBar", u"Unlisted"})
      root->DefineProperty(CommandId(name))->SetType(ptBoolean);
    Col = M().DuplicatePropertyCollection(root->Id());
    Col->RegisterPropertyClient(Client);
    D.OnError = [this](const std::u16string &T) { Errors.push_back(T); };
  }
  void TearDown() override {
    // The client leaves before the collection is released, and Col is dropped before the base
    // class tears down.
    Col->UnregisterPropertyClient(Client);
    M().ReleasePropertyCollection(Col);
    Col.reset();
    UidefTest::TearDown();
  }
  // Dereferences the lookup unchecked, so it takes only names that SetUp has defined.
  TProperty &P(const char16_t *Name) { return *Col->FindProperty(CommandId(Name)); }

  TMainCommandDispatcher D;
  std::shared_ptr<TPropertyCollection> Col;
  // Declared after D, whose reference it keeps, so D is built first and destroyed later.
  std::shared_ptr<TDispatchingClient> Client = std::make_shared<TDispatchingClient>(D);
  std::vector<std::u16string> Errors;
  std::vector<std::u16string> Ran;
};

TEST_F(CommandDispatchTest, AValueTheWindowAssignsWhileHandlingACommandIsNotDispatchedAgain) {
  D.On(u"AccountFetchAll", [this](TProperty &) {
    Ran.push_back(u"AccountFetchAll");
    P(u"ViewStatusBar").SetAsBoolean(true);  // reaches the client while the first command runs
  });
  D.On(u"ViewStatusBar", [this](TProperty &) { Ran.push_back(u"ViewStatusBar"); });
  P(u"AccountFetchAll").SetAsBoolean(true);
  EXPECT_EQ(Ran, (std::vector<std::u16string>{u"AccountFetchAll"}));
  // Given on its own, it is carried out.
  P(u"ViewStatusBar").SetAsBoolean(false);
  // The first action left the value true, so assigning false is a real change and reaches the
  // client.
  EXPECT_EQ(Ran, (std::vector<std::u16string>{u"AccountFetchAll", u"ViewStatusBar"}));
}

TEST_F(CommandDispatchTest, AnIdentifierInNoTableDoesNothingAndRaisesNothing) {
  D.On(u"AccountFetchAll", [this](TProperty &) { Ran.push_back(u"AccountFetchAll"); });
  EXPECT_NO_THROW(D.Dispatch(P(u"Unlisted")));
  // Unlisted is at least defined in the collection; this property is built with nullptr and an
  // identifier that no action was registered for.
  TProperty stray(nullptr, 0x12345678u);
  EXPECT_NO_THROW(D.Dispatch(stray));
  EXPECT_TRUE(Ran.empty());
  EXPECT_TRUE(Errors.empty());
}

TEST_F(CommandDispatchTest, AnActionsExceptionIsShownAndTheNextCommandStillRuns) {
  D.On(u"AccountFetchAll", [](TProperty &) { throw Exception(u"no network"); });
  D.On(u"ViewStatusBar", [this](TProperty &) { Ran.push_back(u"ViewStatusBar"); });
  EXPECT_NO_THROW(D.Dispatch(P(u"AccountFetchAll")));
  EXPECT_EQ(Errors, (std::vector<std::u16string>{u"no network"}));
  // Runs only if the dispatcher's in-progress mark was taken back after the throw; otherwise this
  // command would count as nested and be dropped.
  D.Dispatch(P(u"ViewStatusBar"));
  EXPECT_EQ(Ran, (std::vector<std::u16string>{u"ViewStatusBar"}));
}

TEST(NextTabIndexTest, WrapsAroundAtBothEnds) {
  struct Case {
    int Current, Count;
    bool Previous;
    int Expected;
  };
  // With no current tab (-1) of 3, next gives 0 and previous gives the last, 2, where plain modulo
  // arithmetic would give (-1 - 1 + 3) % 3 = 1.
  for (const Case &c : {Case{0, 4, true, 3}, Case{3, 4, false, 0}, Case{1, 4, false, 2}, Case{2, 4, true, 1},
                        Case{0, 1, true, 0}, Case{0, 1, false, 0}, Case{-1, 3, false, 0}, Case{-1, 3, true, 2},
                        Case{0, 0, false, -1}})
    EXPECT_EQ(NextTabIndex(c.Current, c.Count, c.Previous), c.Expected)
        << c.Current << " of " << c.Count << (c.Previous ? " previous" : " next");
}

}  // namespace
