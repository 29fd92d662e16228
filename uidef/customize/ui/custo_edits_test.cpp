/*
 * Checks that toolbar edits survive storing and loading. A test opens a toolbar with Open, edits
 * it through TContainerInfo as the dialog does, stores it with SaveContainer and then looks at the
 * stored steps (StoredTypes, Stored) or at the compiled result (ReloadedNames). Elements belong to
 * the layout of the container they came from, so they are looked up again with Elem after fBar has
 * been replaced.
 */
#include "uidef/model/custo_edits.h"

#include "foundation/ui/qt_test_main.h"
#include "uidef/customize/ui/customize_test_support.h"

namespace {

class CustoEditsTest : public CustomizeTest {
protected:
  // The base class must come first: it compiles the built-in definitions that Open looks the
  // toolbar up in.
  void SetUp() override {
    CustomizeTest::SetUp();
    fBar = Open(u"MainForm_StandardToolbar");
  }
  // LayCol and lci have to be set before LoadContainer, which fills in the layout (plt) and the
  // edit list (edl) from them.
  std::unique_ptr<TContainerInfo> Open(const std::u16string &Layout) {
    auto ci = std::make_unique<TContainerInfo>();
    ci->LayCol = &MainCollection();
    ci->lci = MainCollection().FindItemByItemId(Id(Layout));
    EXPECT_NE(ci->lci, nullptr);
    LoadContainer(M(), *ci);
    EXPECT_NE(ci->plt, nullptr);
    return ci;
  }
  // The element of the main window's action Name.
  const TPropertyLayoutElement &Action(const std::u16string &Name) {
    // Actions come from the collection's implicit layout. An unknown name fails the test but still
    // returns the root element, so the caller's reference stays valid.
    TPropertyLayout *imp = M().FindPropertyCollection(Id(u"MailerForm"))->GetImplicitLayout();
    for (TPropertyLayoutElement *e = imp->RootElement(); e; e = e->Next.get())
      if (e->ItemId == Id(Name)) return *e;
    ADD_FAILURE() << "no action " << Utf16ToUtf8(Name);
    return *imp->RootElement();
  }
  TPropertyLayoutElement *Elem(const std::u16string &Name) {
    for (TPropertyLayoutElement *e = fBar->plt->RootElement(); e; e = e->Next.get())
      if (e->ItemId == Id(Name)) return e;
    return nullptr;
  }
  // Inserts the action after the element After, as a reference (plmpItemRef); the pointer returned
  // is the element now in the layout.
  TPropertyLayoutElement *Insert(const std::u16string &Name, const std::u16string &After) {
    TElementRef e = MakeActionElement(*fBar->plt, Action(Name));
    fBar->InsertElement(e, Elem(After), false, plmpItemRef);
    return e.get();
  }
  // Null when the user has no stored changes for this toolbar.
  TPropertyLayoutMod *Stored() { return M().FindPropertyLayoutMod(Id(u"MainForm_StandardToolbar"), kUserConfigScope); }
  std::vector<TPropertyLayoutModItemType> StoredTypes() {
    std::vector<TPropertyLayoutModItemType> r;
    if (TPropertyLayoutMod *m = Stored())
      for (int i = 0; i < m->ItemCount(); ++i) r.push_back(m->GetItem(i)->ItemType);
    return r;
  }
  std::unique_ptr<TContainerInfo> fBar;
};

// The toolbar with no user changes, in the form Names writes it; the tests compare with it to show
// that nothing was kept.
const char kDefaultBar[] =
    "AccountFetchMailCurrent AccountSendMailCurrent AccountSendCheckAll <hr> mReply mReplyAll mForward mmMsgDelete "
    "<hr> NewMessage AddressBook <hr> FolderNew FolderDelete <hr> ToggleConnectionCentre";

TEST_F(CustoEditsTest, AnEditStoredAndCompiledBackGivesTheSameToolbar) {
  Insert(u"FolderEmpty", u"NewMessage");
  fBar->RemoveElement(Elem(u"AddressBook"));
  fBar->MoveElement(Elem(u"FolderDelete"), -1);
  TElementRef box = MakeContainerElement(*fBar->plt, u"Box");
  // The box is stored whole (plmpItemUpdate), since no action exists that it could refer to. The
  // next line passes true to put FolderRefresh inside the box instead of after it.
  fBar->InsertElement(box, Elem(u"ToggleConnectionCentre"), false, plmpItemUpdate);
  fBar->InsertElement(MakeActionElement(*fBar->plt, Action(u"FolderRefresh")), box.get(), true, plmpItemRef);
  const std::string edited = Names(fBar->plt->RootElement());
  SaveContainer(M(), *fBar);
  EXPECT_EQ(ReloadedNames(Id(u"MainForm_StandardToolbar")), edited);
  // Guards the comparison above, which would also hold if none of the edits had done anything.
  EXPECT_NE(edited, kDefaultBar);

  // Loaded again, the edits are the stored ones and nothing is modified.
  fBar = Open(u"MainForm_StandardToolbar");
  EXPECT_EQ(Names(fBar->plt->RootElement()), edited);
  EXPECT_FALSE(fBar->edl->IsModified);
  EXPECT_GT(fBar->edl->Count(), 0);
  for (int i = 0; i < fBar->edl->Count(); ++i) EXPECT_EQ(fBar->edl->GetItem(i)->State, eisLoaded);
  EXPECT_EQ(ExLog().find("GUIDEF"), std::string::npos) << ExLog();
}

// An insert followed by an update, a move and a removal of the same element must cancel out: the
// edit list is empty and saving creates no stored modification.
TEST_F(CustoEditsTest, AnElementInsertedAndRemovedAgainLeavesNoTrace) {
  TPropertyLayoutElement *e = Insert(u"FolderEmpty", u"NewMessage");
  fBar->ElementUpdated(e);
  fBar->MoveElement(e, 1);
  fBar->RemoveElement(e);
  EXPECT_EQ(fBar->edl->Count(), 0);
  SaveContainer(M(), *fBar);
  EXPECT_EQ(Stored(), nullptr);
  EXPECT_EQ(ReloadedNames(Id(u"MainForm_StandardToolbar")), kDefaultBar);
}

TEST_F(CustoEditsTest, MovesOfOneElementAddUp) {
  struct Case {
    std::vector<int> Dirs;
    std::vector<TPropertyLayoutModItemType> Stored;
    std::string Names;
  };
  // The moves 1, 1 and -1 add up to 1, so one select and one move with Tag 1 are stored and
  // NewMessage ends up behind AddressBook. The moves 1 and -1 add up to 0 and store nothing.
  const Case cases[] = {
      {{1, 1, -1}, {plmiSelect, plmiMove},
       "AccountFetchMailCurrent AccountSendMailCurrent AccountSendCheckAll <hr> mReply mReplyAll mForward "
       "mmMsgDelete <hr> AddressBook NewMessage <hr> FolderNew FolderDelete <hr> ToggleConnectionCentre"},
      {{1, -1}, {}, kDefaultBar},
  };
  for (const Case &c : cases) {
    // Drops what the case before has stored, so that each one starts from the default toolbar.
    M().RemovePropertyLayoutMod(Id(u"MainForm_StandardToolbar"), kUserConfigScope, true);
    fBar = Open(u"MainForm_StandardToolbar");
    for (int d : c.Dirs) fBar->MoveElement(Elem(u"NewMessage"), d);
    SaveContainer(M(), *fBar);
    EXPECT_EQ(StoredTypes(), c.Stored);
    if (!c.Stored.empty()) {
      EXPECT_EQ(Stored()->GetItem(1)->Tag, 1);
    }
    EXPECT_EQ(ReloadedNames(Id(u"MainForm_StandardToolbar")), c.Names);
  }
}

// Insert asks for a reference, but a reference could not carry the new caption; after the rename
// the stored insert must be plmpItemUpdate.
TEST_F(CustoEditsTest, ARenamedInsertCarriesTheWholeItem) {
  TPropertyLayoutElement *e = Insert(u"FolderEmpty", u"NewMessage");
  fBar->edl->SelectElement(e);
  SetStringLinkText(e->Item()->GuiTag()->GetCaptionLink(kCaptionIndex), u"Empty it");
  fBar->ElementUpdated(e);
  SaveContainer(M(), *fBar);
  EXPECT_EQ(StoredTypes(), (std::vector<TPropertyLayoutModItemType>{plmiSelect, plmiInsert}));
  EXPECT_EQ(Stored()->GetItem(1)->Parm, plmpItemUpdate);
  // Called for writing and reading back the user's file; the names it returns are not needed here.
  ReloadedNames(Id(u"MainForm_StandardToolbar"));
  fBar = Open(u"MainForm_StandardToolbar");
  ASSERT_NE(Elem(u"FolderEmpty"), nullptr);
  EXPECT_EQ(StringLinkToString(Elem(u"FolderEmpty")->Item()->GuiTag()->GetCaptionLink(kCaptionIndex)), u"Empty it");
}

// The element is moved first and hidden afterwards, and another element is removed after that;
// both the new place, before NewMessage, and the hidden state must come back.
TEST_F(CustoEditsTest, ChangesOfAnElementThatOnlyMovedAreKept) {
  fBar->MoveElement(Elem(u"AddressBook"), -1);
  fBar->edl->SelectElement(Elem(u"AddressBook"));
  Elem(u"AddressBook")->Item()->MakeHidden(true);
  fBar->ElementUpdated(Elem(u"AddressBook"));
  fBar->RemoveElement(Elem(u"FolderNew"));
  SaveContainer(M(), *fBar);
  ReloadedNames(Id(u"MainForm_StandardToolbar"));
  fBar = Open(u"MainForm_StandardToolbar");
  ASSERT_NE(Elem(u"AddressBook"), nullptr);
  EXPECT_TRUE(Elem(u"AddressBook")->Item()->IsHidden());
  EXPECT_EQ(Elem(u"AddressBook")->Next->ItemId, Id(u"NewMessage"));
  EXPECT_EQ(Elem(u"FolderNew"), nullptr);
}

TEST_F(CustoEditsTest, StoredStepsThatNoLongerApplyAreWrittenBackUnchanged) {
  TPropertyLayoutMod *mod = M().DefinePropertyLayoutMod(Id(u"MainForm_StandardToolbar"), kUserConfigScope);
  TPropertyLayoutModItemAddressNode gone;
  gone.AddressType = atItem;
  gone.ColId = Id(u"MailerForm");
  gone.ItemId = Id(u"GoneCommand");
  // A select that finds no element, and a delete that depends on it. They load as two steps, the
  // first in state eisUnknown.
  mod->AddItem(plmiSelect)->Addr = {gone};
  mod->AddItem(plmiDelete);
  fBar = Open(u"MainForm_StandardToolbar");
  ASSERT_EQ(fBar->edl->Count(), 2);
  EXPECT_EQ(fBar->edl->GetItem(0)->State, eisUnknown);
  fBar->RemoveElement(Elem(u"FolderNew"));
  SaveContainer(M(), *fBar);
  // The two old steps stay in front and the new removal of FolderNew adds its own select and
  // delete behind them; the second check repeats this after a trip through the file.
  EXPECT_EQ(StoredTypes(),
            (std::vector<TPropertyLayoutModItemType>{plmiSelect, plmiDelete, plmiSelect, plmiDelete}));
  EXPECT_EQ(Stored()->GetItem(0)->Addr[0].ItemId, Id(u"GoneCommand"));
  ReloadedNames(Id(u"MainForm_StandardToolbar"));
  EXPECT_EQ(StoredTypes(),
            (std::vector<TPropertyLayoutModItemType>{plmiSelect, plmiDelete, plmiSelect, plmiDelete}));
}

// Both toolbars get the same caption. The blank in the name is written as its character code 32,
// and the second name gets a 1 added, so the ids differ.
TEST_F(CustoEditsTest, NewToolbarsOfOneCaptionGetNumberedNames) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<TContainerInfo> ci = NewUserToolbarContainer(M(), MainCollection(), u"My bar");
    ci->InsertElement(MakeActionElement(*ci->plt, Action(u"NewMessage")), nullptr, false, plmpItemRef);
    SaveContainer(M(), *ci);
    // After saving, the container has its entry in the layout collection, and the id is read from
    // there.
    ASSERT_NE(ci->lci, nullptr);
    names.push_back(GetCRC32Name(ci->lci->ItemId));
    EXPECT_EQ(ci->lci->Control, ";100;100");
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"MailerForm_My32bar", u"MailerForm_My32bar1"}));
  EXPECT_EQ(ReloadedNames(Id(u"MailerForm_My32bar1")), "NewMessage");
}

}  // namespace
