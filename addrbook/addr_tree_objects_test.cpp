/*
 * Exercises the tree nodes against real books, groups and a grid, with a presenter that answers
 * the message boxes by itself. A test lists a node, selects contacts by name and runs a command,
 * then checks the books, the groups, the list or the number of beeps. The fixture holds one window
 * data object and one grid that all nodes of a test share, so a node has to be listed before its
 * contacts can be selected.
 */
#include "addrbook/addr_tree_objects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "addrbook/addr_window_data.h"
#include "addrbook/addrbook_test_support.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"

namespace {

// Answers every box with Answer and counts the boxes and the beeps.
class TAnsweringBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    // The texts are kept so that a test can tell a refusal that only beeps from one that opens a
    // box.
    Texts.push_back(Utf16ToUtf8(R.Text));
    return Answer;
  }
  void Beep() override { ++Beeps; }
  int Answer = IDOK;
  int Beeps = 0;
  std::vector<std::string> Texts;
};

class AddrTreeObjects : public ::testing::Test {
protected:
  void SetUp() override {
    fBoxes = std::make_shared<TAnsweringBoxes>();
    // The presenter is global; TearDown takes it out again so that it does not answer for later
    // tests.
    SetMessageBoxPresenter(fBoxes);
    fGrid.FillDefaultColumns(true);
  }
  void TearDown() override { SetMessageBoxPresenter(nullptr); }

  // Lists the node and selects the named contacts.
  void ListAndSelect(TAddrTreeObject &Node, const std::vector<std::u16string> &Names) {
    Node.ListItems();
    // Clears what an earlier listing may have left selected, so that only the named contacts are
    // acted on.
    fGrid.DeselectAll();
    for (int r = 0; r < fGrid.GetCount(); ++r)
      for (const auto &N : Names)
        if (fGrid.GetItem(r)->Name() == N) fGrid.SetSelection(r, r, true);
  }
  static std::vector<std::string> NamesOf(TAddressBook &B) {
    std::vector<std::string> r;
    for (int i = 0; i < B.Count(); ++i) r.push_back(Utf16ToUtf8(B.GetItem(i)->Name()));
    return r;
  }

  std::shared_ptr<TAnsweringBoxes> fBoxes;
  TAddrWindowData fData;
  TAddressBookGrid fGrid;
  TRecordedBook fRec;
};

TEST_F(AddrTreeObjects, DeletedItemsCannotBeRenamedEditedOrDeleted) {
  fData.DeletedBook().fName = u"Deleted items";
  TAddrBookTO node(fData, fGrid, fData.DeletedBook());
  std::u16string name = u"Trash";
  node.Rename(name);
  EXPECT_EQ(name, u"Deleted items");
  EXPECT_EQ(fData.DeletedBook().fName, u"Deleted items");
  // Starts at a value other than -1, so the check below proves that Edit wrote to it.
  int imgBase = 7;
  name = u"Other";
  bool dialog = false;
  // The assignment is also the result: it records the call and answers true as an accepted dialog
  // would.
  fData.EditBookProperties = [&dialog](TAddressBook &) { return dialog = true; };
  node.Edit(name, imgBase);
  EXPECT_EQ(name, u"Deleted items");
  EXPECT_EQ(imgBase, -1);
  EXPECT_FALSE(dialog);
  EXPECT_FALSE(node.CanBeDeleted());
  // Rename and Edit refuse silently by handing the old name back; the single beep comes from
  // CanBeDeleted.
  EXPECT_EQ(fBoxes->Beeps, 1);
  EXPECT_TRUE(fBoxes->Texts.empty());
}

TEST_F(AddrTreeObjects, DeletingFromABookKeepsACopyInDeletedItemsButDeletedItemsDeletesForGood) {
  fRec.AddContact(u"Anna", u"anna@x.test");
  fRec.AddContact(u"Bert", u"bert@x.test");
  TAddrBookTO book(fData, fGrid, fRec.Book);
  ListAndSelect(book, {u"Anna"});
  book.DeleteItems();
  EXPECT_EQ(NamesOf(fRec.Book), std::vector<std::string>{"Bert"});
  EXPECT_EQ(NamesOf(fData.DeletedBook()), std::vector<std::string>{"Anna"});
  // Two contacts were listed and one deleted, so one row stays without listing the node again.
  EXPECT_EQ(fGrid.GetCount(), 1);

  // The Anna listed now is the copy made by the first delete. Deleting her here makes no further
  // copy, hence the count of 0.
  TAddrBookTO deleted(fData, fGrid, fData.DeletedBook());
  ListAndSelect(deleted, {u"Anna"});
  deleted.DeleteItems();
  EXPECT_EQ(fData.DeletedBook().Count(), 0);
  EXPECT_EQ(fGrid.GetCount(), 0);
}

TEST_F(AddrTreeObjects, DeletingAHidingGroupAsksAndNoKeepsItsContactsOutsideAnyGroup) {
  struct TCase {
    int Answer;
    bool GroupGone;
    std::vector<std::string> Left;
  } cases[] = {
      {IDNO, true, {"Anna", "Bert", "Cleo"}},
      {IDYES, true, {"Cleo"}},  // Cleo belongs to another group as well
      {IDCANCEL, false, {"Anna", "Bert", "Cleo"}},
  };
  for (const TCase &c : cases) {
    TRecordedBook rec;
    TAddressItem *anna = rec.AddContact(u"Anna", u"anna@x.test");
    TAddressItem *bert = rec.AddContact(u"Bert", u"bert@x.test");
    TAddressItem *cleo = rec.AddContact(u"Cleo", u"cleo@x.test");
    TAddressGroup *hiding = rec.Book.AddGroup(u"Quiet", u"quiet");
    TAddressGroup *other = rec.Book.AddGroup(u"Loud", u"loud");
    // All three contacts leave the group on IDNO and on IDYES. After that Anna and Bert are in no
    // group, while Cleo still belongs to the other one, so IDYES deletes two of the three.
    hiding->AddItems({anna, bert, cleo});
    other->AddItem(cleo);
    // Without this option Delete would not ask, and the answer set below would have no effect.
    hiding->SetOptions(AgoBit(agoHide));
    fBoxes->Answer = c.Answer;
    TAddrGroupTO node(fData, fGrid, *hiding);
    EXPECT_EQ(node.Delete(), c.GroupGone) << c.Answer;
    EXPECT_EQ(rec.Book.GroupByHandle(u"quiet") == nullptr, c.GroupGone) << c.Answer;
    EXPECT_EQ(NamesOf(rec.Book), c.Left) << c.Answer;
    if (c.Answer == IDNO) {
      EXPECT_TRUE(anna->fGroups.none());
      EXPECT_FALSE(anna->HasOption(aioHidden));
    }
  }
}

TEST_F(AddrTreeObjects, MovingFromSearchResultsTakesContactsFromTheListAndTheirBookButCopyingKeepsThem) {
  for (bool move : {true, false}) {
    TRecordedBook from, into;
    TAddressItem *anna = from.AddContact(u"Anna", u"anna@x.test");
    from.AddContact(u"Bert", u"bert@x.test");
    // The node borrows this vector, so a move empties the very list that is checked afterwards.
    std::vector<TAddressItem *> found{anna};
    TAddrListTO list(fData, fGrid, found, u"Search results");
    TAddrBookTO target(fData, fGrid, into.Book);
    ListAndSelect(list, {u"Anna"});
    target.MoveItemsIn(&list, move);
    EXPECT_EQ(NamesOf(into.Book), std::vector<std::string>{"Anna"}) << move;
    EXPECT_EQ(found.empty(), move) << move;
    // Moving takes Anna out of her own book as well as out of the list; Bert was not found and
    // stays in both cases.
    const std::vector<std::string> left = move ? std::vector<std::string>{"Bert"} : std::vector<std::string>{"Anna", "Bert"};
    EXPECT_EQ(NamesOf(from.Book), left) << move;
  }
}

TEST_F(AddrTreeObjects, DroppingOnTheNodeTheContactsComeFromChangesNothing) {
  fRec.AddContact(u"Anna", u"anna@x.test");
  TAddrBookTO book(fData, fGrid, fRec.Book);
  ListAndSelect(book, {u"Anna"});
  // Read after listing the node, so that anything logged by the listing is not counted against the
  // drop.
  const std::size_t logged = fRec.Log.size();
  book.MoveItemsIn(&book, true);
  EXPECT_EQ(fRec.Book.Count(), 1);
  EXPECT_EQ(fRec.Log.size(), logged);
}

TEST_F(AddrTreeObjects, MovingWithinABookIntoAGroupJoinsItAndLeavesTheSourceGroup) {
  TAddressItem *anna = fRec.AddContact(u"Anna", u"anna@x.test");
  TAddressGroup *a = fRec.Book.AddGroup(u"A", u"a");
  TAddressGroup *b = fRec.Book.AddGroup(u"B", u"b");
  a->AddItem(anna);
  TAddrGroupTO from(fData, fGrid, *a), to(fData, fGrid, *b);
  ListAndSelect(from, {u"Anna"});
  to.MoveItemsIn(&from, true);
  EXPECT_TRUE(b->HasMember(anna->fBookID));
  EXPECT_FALSE(a->HasMember(anna->fBookID));
  // Both groups are in one book, so the contact is not copied and the count stays at 1.
  EXPECT_EQ(fRec.Book.Count(), 1);
}

TEST_F(AddrTreeObjects, DeletingAGroupTreeWithItsContactsKeepsThoseOfAnotherGroup) {
  TAddressItem *anna = fRec.AddContact(u"Anna", u"anna@x.test");
  TAddressItem *bert = fRec.AddContact(u"Bert", u"bert@x.test");
  TAddressItem *cleo = fRec.AddContact(u"Cleo", u"cleo@x.test");
  TAddressGroup *top = fRec.Book.AddGroup(u"Top", u"top");
  TAddressGroup *sub = fRec.Book.AddGroup(u"Sub", u"sub");
  TAddressGroup *other = fRec.Book.AddGroup(u"Other", u"other");
  // The nesting is made by the parent id alone, which is what brings the second group into the
  // deleted tree.
  sub->fParentBookID = top->fBookID;
  top->AddItem(anna);
  sub->AddItems({bert, cleo});
  other->AddItem(cleo);
  // Anna goes with the top group and Bert with the nested one; Cleo is kept by her other group. No
  // book for copies is given, so nothing is put in Deleted items.
  ASSERT_TRUE(DeleteGroupTree(*top, true));
  EXPECT_EQ(NamesOf(fRec.Book), std::vector<std::string>{"Cleo"});
  EXPECT_EQ(fRec.Book.GroupByHandle(u"sub"), nullptr) << "nested groups go with it";
  EXPECT_NE(fRec.Book.GroupByHandle(u"other"), nullptr);
  // A group made on its own has no owner, the one case in which the function returns false.
  TAddressGroup lone;
  EXPECT_FALSE(DeleteGroupTree(lone, true));
}

TEST_F(AddrTreeObjects, TheSearchResultsNodeRefusesWithABeep) {
  std::vector<TAddressItem *> found;
  TAddrListTO list(fData, fGrid, found, u"Search results");
  std::u16string name = u"Other";
  list.Rename(name);
  EXPECT_EQ(name, u"Search results");
  EXPECT_FALSE(list.CanBeDeleted());
  EXPECT_FALSE(list.Delete());
  // One beep each for Rename, CanBeDeleted and Delete.
  EXPECT_EQ(fBoxes->Beeps, 3);
}

}  // namespace
