// The folder tree's rows over real accounts and folders with message bases in
// a temporary folder: what the fillers show, the rows' accessible names,
// column alignment, flat sorting, the top row across a refill, the icon
// choice and the command flags.

#include "msglist/foldertree/folder_tree_rows.h"

#include <gtest/gtest.h>

#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "model/account.h"
#include "model/folder.h"
#include "msglist/foldertree/folder_sets.h"
#include "msglist/foldertree/folder_tree_fillers.h"
#include "uidef/model/collections.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/properties.h"
#include "tests/support/recording_canvas.h"
#include "uidef/glyphs/glyph_parser.h"

namespace {

// A folder whose meta info the test picks, so the glyph choices for IMAP, chat and feed folders
// can be reached with one class. The value is a set of bits, one per kind, as in 1u << fmtChat.
class TMetaTestFolder : public TMailFolder {
public:
  explicit TMetaTestFolder(TFolderMetaInfo AMeta) : fMeta(AMeta) {}
  TFolderMetaInfo ClassMetaInfo() const override { return fMeta; }
  TFolderMetaInfo fMeta;
};

// A "Folders" set of 16 x 16 glyphs that remembers the names it drew, in order.
class TNamingGlyphs : public TGlyphManagerHook {
public:
  // The position of a name in ANames is the index GetImageIndex answers for it. Names left out of
  // the list count as lacking from the set.
  explicit TNamingGlyphs(std::vector<std::u16string> ANames) : Names(std::move(ANames)) {}
  // Selecting another set switches the glyphs off: the size becomes 0 x 0 and every index -1, so a
  // caller has to select "Folders" before it asks for either.
  void SelectNamedGlyphSet(const std::u16string &Name) override { fFolders = Name == u"Folders"; }
  void GetCurrentGlyphSize(int &W, int &H) override { W = H = fFolders ? 16 : 0; }
  int GetImageIndex(std::uint32_t Id) override {
    for (std::size_t i = 0; fFolders && i < Names.size(); ++i)
      if (GlyphIdOf(Names[i]) == Id) return static_cast<int>(i);
    return -1;
  }
  // Id is the glyph's name hash, as the program's manager takes it.
  void Draw(TBitmap32 &, int, bool, int Id, int) override {
    // The hash is cast to int before the comparison because Id arrives as an int, and a hash above
    // the int range would otherwise not compare equal. An Id that matches no name leaves Drawn
    // unchanged.
    for (const std::u16string &N : Names)
      if (static_cast<int>(GlyphIdOf(N)) == Id) Drawn.push_back(N);
  }
  std::vector<std::u16string> Names, Drawn;

private:
  bool fFolders = false;
};

// Base of the cases below: it builds accounts and folders with chosen counts and holds a node list
// for the fillers. Rows that a test makes itself take the address of Nodes but are not inserted
// into it.
class FolderTreeRowsTest : public MsgActionsBaseTest {
protected:
  // Makes an account that counts as opened. A test that needs an unopened one calls
  // SetOKPassword(false) afterwards and switches the store to encrypted, since the password has no
  // effect otherwise.
  TUser *Account(const std::u16string &Name, TUserProtocolType P = uptPop) {
    TUser *U = NewUser(Name);
    U->SetProtocolType(P);
    U->CreateFolders();
    U->SetOKPassword(true);
    return U;
  }
  // Adds a folder that really stores the given number of messages. The unread count is 0 on
  // return, so a test sets its own count after this call, as in Folder(open, u"Projects",
  // 3)->SetUnread(1).
  TMailFolder *Folder(TUser *U, const std::u16string &Name, int Messages) {
    TMailFolder *F = NewTreeFolder(U, Name);
    std::vector<std::uint32_t> seeds;
    // The seeds are distinct and start at 1: three messages give 1, 2, 3. With no messages the
    // list stays empty and Fill is skipped.
    for (int i = 0; i < Messages; ++i) seeds.push_back(static_cast<std::uint32_t>(i + 1));
    if (!seeds.empty()) Fill(F, seeds);
    // The base counts the stored messages as unread when its write ends; the
    // rows' cases set the unread count they show themselves.
    F->SetTotal(Messages);
    F->SetUnread(0);
    return F;
  }
  // The column 1 texts of the nodes in tree order. ForEach also reaches nodes below a collapsed
  // parent, so a name in this list does not prove that its row is visible.
  std::vector<std::u16string> Names(TXTVNodes &Nodes) {
    std::vector<std::u16string> r;
    Nodes.ForEach([&r](TObject *, std::int32_t, TObject *D, bool &) {
      r.push_back(static_cast<TFolderTreeItem *>(D)->GetWStr(1));
    });
    return r;
  }
  void TearDown() override {
    // Rows keep bare pointers to their folders and accounts, so they go before the base fixture
    // takes down what those pointers refer to.
    ClearFolderTree(Nodes);
    MsgActionsBaseTest::TearDown();
  }
  TXTVNodes Nodes;
};

// Covers three kinds of account in one fill: an opened one, one whose password is not known, and a
// locked one. The null entry in the account list must be skipped without leaving a row.
TEST_F(FolderTreeRowsTest, LockedAndUnopenedAccountsAreLeftOutOrCollapsedAndShowNoCounters) {
  TUser *open = Account(u"Work");
  Folder(open, u"Projects", 3)->SetUnread(1);
  open->SetExpanded(true);
  open->SetTotalMsgs(3);
  open->SetUnreadMsgs(1);
  TUser *closed = Account(u"Private");
  Folder(closed, u"Letters", 2);
  closed->SetExpanded(true);
  closed->SetTotalMsgs(2);
  closed->SetOKPassword(false);
  TUser *locked = Account(u"Old");
  locked->SetIsLocked(true);
  // Access passwords apply to the encrypted store only.
  SetStoreEncrypted(true);

  // The second argument is the folder to look for, and the result is its node. Letters lies under
  // the collapsed account and is found all the same.
  const std::int32_t found =
      FillStandardTree(Nodes, {open, nullptr, closed, locked}, closed->Folders->GetSubfolder(0), fsoForceExpand);
  EXPECT_EQ(Names(Nodes), (std::vector<std::u16string>{u"Work", u"Projects", u"Private", u"Letters"}));
  EXPECT_GT(found, 0);
  EXPECT_EQ(static_cast<TFolderTreeItem *>(Nodes.GetData(found))->GetWStr(1), u"Letters");

  auto *openRow = static_cast<TFolderTreeItem *>(Nodes.GetData(Nodes.GetVisibleItem(0)));
  EXPECT_TRUE(Nodes.GetExpanded(Nodes.GetVisibleItem(0)));
  // The name of an opened account has four parts joined by tabs: its name, its kind, the unread
  // count 1 and the total 3.
  EXPECT_EQ(openRow->GetName(), u"Work\t" + GetLngString(2642) + u"\t" + FormatW(GetLngString(2665), {1}) + u"\t" +
                                  FormatW(GetLngString(2666), {3}));
  // The unopened account is collapsed though it was expanded, and its
  // accessible name holds its name and kind only.
  const std::int32_t closedNode = Nodes.GetVisibleItem(2);
  ASSERT_GT(closedNode, 0);
  auto *closedRow = static_cast<TFolderTreeItem *>(Nodes.GetData(closedNode));
  EXPECT_EQ(closedRow->DataObject(), closed);
  EXPECT_FALSE(Nodes.GetExpanded(closedNode));
  const std::u16string name = closedRow->GetName();
  // One tab means two parts. The total of 2 set above must not show up as a third.
  EXPECT_EQ(std::count(name.begin(), name.end(), u'\t'), 1);
  // With fsoNoPasswordUsers it has no row at all.
  ClearFolderTree(Nodes);
  FillStandardTree(Nodes, {open, closed, locked}, nullptr, fsoNoPasswordUsers);
  EXPECT_EQ(Names(Nodes), (std::vector<std::u16string>{u"Work", u"Projects"}));
}

// The folder selector's options reach the tree's fillers as they are: one
// set of bits, so leaving out the Outbox and expanding what is expanded work
// from the selector's own names.
TEST_F(FolderTreeRowsTest, TheFolderSelectorsOptionsReachTheFillersUnchanged) {
  TUser *U = Account(u"Work");
  Folder(U, u"Outbox", 0);
  Folder(U, u"Projects", 0);
  U->SetExpanded(true);
  // The bits come from the selector's namespace fsel on purpose; the fillers must read them as
  // their own options.
  FillStandardTree(Nodes, {U}, nullptr, fsel::fsoNoOutbox | fsel::fsoForceExpand);
  EXPECT_EQ(Names(Nodes), (std::vector<std::u16string>{u"Work", u"Projects"}));
  EXPECT_TRUE(Nodes.GetExpanded(Nodes.GetVisibleItem(0)));
  ClearFolderTree(Nodes);
  FillStandardTree(Nodes, {U}, nullptr, 0);
  // Without options the Outbox is back, which makes three rows: the account and its two folders.
  EXPECT_EQ(Names(Nodes).size(), 3u);
  // The account itself is still marked expanded, but without fsoForceExpand the filler leaves its
  // node collapsed.
  EXPECT_FALSE(Nodes.GetExpanded(Nodes.GetVisibleItem(0)));
}

TEST_F(FolderTreeRowsTest, CountersAlignByTheSettingWhileSizeAndOrderStayRight) {
  TFldTreeColumns C;
  for (bool right : {false, true}) {
    WorkplaceSettings().RightAlignFolderCounters = right;
    // These ids follow the setting in both directions, while 9 and 31 stay right-aligned and 1
    // stays left-aligned whichever value is set.
    for (std::int32_t id : {2, 3, 29, 30, 7, 8})
      EXPECT_EQ((C.GetColumnFlags(id) & xtcRight) != 0, right) << id;
    EXPECT_TRUE(C.GetColumnFlags(9) & xtcRight);
    EXPECT_TRUE(C.GetColumnFlags(31) & xtcRight);
    EXPECT_FALSE(C.GetColumnFlags(1) & xtcRight);
  }
  // The setting is still true from the last pass of the loop, so the exact comparison also shows
  // that column 27 takes no alignment from it.
  EXPECT_EQ(C.GetColumnFlags(27), static_cast<TXTVColumnFlags>(xtcImage));
  EXPECT_EQ(C.GetColumnName(2), u"Unread");
  EXPECT_EQ(C.GetColumnName(29), u"Unread");
  EXPECT_EQ(C.GetColumnName(31), u"#");
  EXPECT_EQ(C.GetColumnName(62), u"Account");
  // An id without a heading answers an empty name.
  EXPECT_EQ(C.GetColumnName(5), u"");
  // The settings are shared by the whole program, so the changed alignment must not reach the
  // tests that follow.
  ResetWorkplaceSettings();
}

TEST_F(FolderTreeRowsTest, SortingAFlatSetByMinusThreeListsTheFullestFirst) {
  TUser *U = Account(u"Work");
  // rows owns the objects and list borrows them. Sorting reorders the pointers in list and leaves
  // the owners where they are.
  std::vector<std::unique_ptr<TFolderTreeItem>> rows;
  std::vector<TFolderTreeItem *> list;
  for (auto [name, n] : std::vector<std::pair<std::u16string, int>>{{u"A", 2}, {u"B", 5}, {u"C", 0}, {u"D", 3}}) {
    rows.push_back(std::make_unique<TFldTreeFolderItem>(&Nodes, Folder(U, name, n)));
    list.push_back(rows.back().get());
  }
  // Column 3 is the message total and the minus sign reverses the order: 5, 3, 2, 0 gives B, D, A,
  // C.
  SortFolderItems(list, {-3});
  std::vector<std::u16string> order;
  for (auto *r : list) order.push_back(r->GetWStr(1));
  EXPECT_EQ(order, (std::vector<std::u16string>{u"B", u"D", u"A", u"C"}));
  SortFolderItems(list, {1});
  EXPECT_EQ(list.front()->GetWStr(1), u"A");
}

TEST_F(FolderTreeRowsTest, ARefillThatRemovedTheTopFolderKeepsTheRowAboveItOnTop) {
  TUser *U = Account(u"Work");
  U->SetExpanded(true);
  std::vector<TMailFolder *> folders;
  // Names run from Fa to Fz, and then the letters start again with an x added: i = 26 gives Fax
  // and i = 29 gives Fdx. This keeps all thirty names different and in sorted order of creation
  // within the first run.
  for (int i = 0; i < 30; ++i) folders.push_back(Folder(U, u"F" + std::u16string(1, u'a' + i % 26) + (i >= 26 ? u"x" : u""), 0));
  TFixedTextMeasurer Fixed;
  TXTreeViewCore T(Fixed);
  T.Columns()->Add(1, 100);
  // The client area is far too low for the 31 rows, so the tree can scroll; the assertion on row
  // 10 guards that.
  T.SetClientSize(200, 100);
  FillStandardTree(*T.Nodes(), {U}, nullptr, fsoForceExpand);
  T.SetTopRow(10);
  ASSERT_EQ(T.TopRow(), 10);
  // The focuser notes the top folder (D) and the one above it (DD) when it is constructed, so it
  // has to be made before the folder is deleted and the tree cleared.
  TFldTopRowFocuser keep(T);
  // Row 0 is the account, so visible row 10 shows folders[9] and the row above it folders[8].
  EXPECT_EQ(keep.D, folders[9]);
  EXPECT_EQ(keep.DD, folders[8]);
  U->Folders->DeleteSubFolder(folders[9]);
  ClearFolderTree(*T.Nodes());
  FillStandardTree(*T.Nodes(), {U}, nullptr, fsoForceExpand);
  // Scrolling to the start first makes sure that the position checked below comes from RestoreTop
  // and is not left over.
  T.SetTopRow(0);
  keep.RestoreTop(T);
  // TopRow counts visible rows, so it has to be turned into a node before its data can be read.
  auto *top = static_cast<TFolderTreeItem *>(T.Nodes()->GetData(T.Nodes()->GetVisibleItem(T.TopRow())));
  EXPECT_EQ(top->DataObject(), folders[8]);
  // TearDown clears the fixture's Nodes and not this local tree, so its rows are removed here.
  ClearFolderTree(*T.Nodes());
}

TEST_F(FolderTreeRowsTest, TheIconFollowsTheFolderState) {
  TUser *U = Account(u"Work");
  TUser *I = Account(u"Imap", uptIMAP);
  TMailFolder *trash = Folder(U, u"Trash", 2);
  U->Trash = trash;
  TMailFolder *outbox = Folder(U, u"Outbox", 3);
  U->Outbox = outbox;
  TMailFolder *quarantine = Folder(U, u"Quarantine", 0);
  U->Quarantine = quarantine;
  TMailFolder *junk = Folder(U, u"Junk", 0);
  U->Junk = junk;
  TMailFolder *plain = Folder(U, u"Plain", 0);
  TMailFolder *loading = Folder(U, u"Loading", 0);

  trash->SetUnread(1);
  // With unread mail the base glyph changes, and the stored messages add an overlay. Once both
  // counts are 0 the plain Trash glyph stands alone.
  EXPECT_EQ(FolderIconGlyphs(trash, false), (std::vector<std::u16string>{u"UnreadTrash", u"UnemptyTrash"}));
  trash->SetUnread(0);
  trash->SetTotal(0);
  EXPECT_EQ(FolderIconGlyphs(trash, false), (std::vector<std::u16string>{u"Trash"}));

  outbox->Set_Parked(1);
  // Three messages with one parked leave two unsent, which selects the unsent glyph. With all
  // three parked nothing is left to send and the ordinary folder glyph returns, but the draft
  // overlay stays.
  EXPECT_EQ(FolderIconGlyphs(outbox, true),
            (std::vector<std::u16string>{u"UnsentOpened", u"ovrOutboxSign", u"ovrOutboxDraft"}));
  outbox->Set_Parked(3);
  EXPECT_EQ(FolderIconGlyphs(outbox, false),
            (std::vector<std::u16string>{u"FolderClosed", u"ovrOutboxSign", u"ovrOutboxDraft"}));
  EXPECT_EQ(FolderIconGlyphs(quarantine, false), (std::vector<std::u16string>{u"FolderClosed", u"RedCross"}));
  EXPECT_EQ(FolderIconGlyphs(junk, false), (std::vector<std::u16string>{u"FolderClosed", u"ovrJunkFlag"}));
  plain->SetSubUnread(2);
  // The folder has no unread messages of its own, so the base glyph stays plain and the
  // subfolders' count of 2 shows as an overlay.
  EXPECT_EQ(FolderIconGlyphs(plain, false), (std::vector<std::u16string>{u"FolderClosed", u"UnreadSubfolders"}));
  loading->BeginLoading();
  EXPECT_EQ(FolderIconGlyphs(loading, true), (std::vector<std::u16string>{u"FolderOpened", u"msgArrowLoad"}));
  loading->EndLoading();
  EXPECT_EQ(AccountIconGlyph(I), u"Account");
  I->SetUnreadMsgs(4);
  EXPECT_EQ(AccountIconGlyph(I), u"AccountNewMsgs");
}

TEST_F(FolderTreeRowsTest, PropertyFlagsNameTheRowKindProtocolAndCounts) {
  TUser *pop = Account(u"Pop");
  TUser *imap = Account(u"Imap", uptIMAP);
  TUser *rss = Account(u"Feeds", uptRSS);
  TMailFolder *full = Folder(pop, u"Full", 2);
  full->SetUnread(1);
  TMailFolder *empty = Folder(imap, u"Empty", 0);
  // A folder without an account: its row must carry neither protocol flag and still count as not
  // RSS.
  TMailFolder *orphan = NewFolder(nullptr, "orphan");
  struct TCase {
    TFolderTreeItem *Row;
    std::uint16_t Flags;
  };
  TFldTreeFolderItem fullRow(&Nodes, full), emptyRow(&Nodes, empty), orphanRow(&Nodes, orphan);
  TFldTreeUserItem popRow(&Nodes, pop), rssRow(&Nodes, rss);
  // The values are spelled out as numbers so that a changed constant in fldprop is noticed. The
  // full POP folder gives 0x1E6. The account row of the same user also carries the unread and
  // message flags, though the test sets counts on the folder alone. The feed account has 0x200 in
  // place of 0x100 and no IMAP or POP flag.
  for (const TCase &c : {TCase{&fullRow, 0x002 | 0x004 | 0x020 | 0x040 | 0x080 | 0x100},
                         TCase{&emptyRow, 0x001 | 0x004 | 0x020 | 0x100}, TCase{&orphanRow, 0x120 | 0x004},
                         TCase{&popRow, 0x002 | 0x004 | 0x010 | 0x040 | 0x080 | 0x100}, TCase{&rssRow, 0x004 | 0x010 | 0x200}})
    EXPECT_EQ(c.Row->GetPropertyFlags(), c.Flags) << c.Row->GetWStr(1).size();
}

TEST_F(FolderTreeRowsTest, AColourGroupsFontSetsTheRowHeight) {
  TUser *U = Account(u"Work");
  TMailFolder *F = Folder(U, u"Big", 0);
  TFixedTextMeasurer Fixed;
  // The pairs are height and ascent. Big is higher than a 16-pixel icon and Small is lower, which
  // gives the two outcomes checked below.
  Fixed.HeightAscentByFont[u"Big"] = {17, 13};
  Fixed.HeightAscentByFont[u"Small"] = {12, 9};
  TXTreeViewCore T(Fixed);
  TFolderColorGroup big, small, plain;
  big.ChangesFont = small.ChangesFont = true;
  big.FontName = u"Big";
  small.FontName = u"Small";
  // The lookup captures the local groups by reference, so it must be emptied before the test ends.
  // Ids other than 1 and 2 answer the plain group, which changes no font.
  FindFolderColorGroupOrDefault() = [&](std::uint32_t Id) -> const TFolderColorGroup * {
    return Id == 1 ? &big : Id == 2 ? &small : &plain;
  };
  TFldTreeFolderItem folderRow(&Nodes, F);
  TFldTreeUserItem accountRow(&Nodes, U);
  struct TCase {
    std::uint32_t Group;
    int Folder, Account;
  };
  // Big's height of 17 gives a folder row of 18. Small's 12 would give 13 by the same step, but
  // the row does not go below 16. An account row is 4 higher in each case: 22, 20 and the default
  // plus 4.
  for (const TCase &c : {TCase{1, 18, 22}, TCase{2, 16, 20}, TCase{0, DefaultFolderRowHeight(), DefaultFolderRowHeight() + 4}}) {
    F->SetColorGroup(static_cast<std::int32_t>(c.Group));
    // An account keeps its group in the value 33250, while a folder has a setter of its own.
    U->SetDword(33250, c.Group);
    EXPECT_EQ(folderRow.GetHeight(&T), c.Folder) << c.Group;
    EXPECT_EQ(accountRow.GetHeight(&T), c.Account) << c.Group;
  }
  // The group's font and its emphasised style reach the canvas.
  F->SetColorGroup(1);
  // An unread message makes the row emphasised. With draw state 0 that is entry 1 of the group's
  // arrays, whose default style is bold.
  F->SetUnread(1);
  TRecordingCanvas canvas;
  folderRow.PrepareCanvas(canvas, 0);
  EXPECT_EQ(canvas.Font().Name, u"Big");
  EXPECT_EQ(canvas.Font().Style, static_cast<std::uint32_t>(cfsBold));
  FindFolderColorGroupOrDefault() = nullptr;
}

TEST_F(FolderTreeRowsTest, AnAccountRowStandsOutWithUnreadMessagesOnlyOnceItsPasswordIsKnown) {
  TUser *U = Account(u"Work");
  U->SetUnreadMsgs(3);
  SetStoreEncrypted(true);  // access passwords apply to the encrypted store only
  TFldTreeUserItem row(&Nodes, U);
  // The unread count stays at 3 in both passes, so the password alone decides. A new canvas is
  // made for each pass so that a bold font from the first cannot carry over.
  for (const bool open : {true, false}) {
    U->SetOKPassword(open);
    TRecordingCanvas canvas;
    row.PrepareCanvas(canvas, 0);
    EXPECT_EQ((canvas.Font().Style & cfsBold) != 0, open) << open;
  }
}

TEST_F(FolderTreeRowsTest, TheFocusedRowsFlagsEnableTheCommands) {
  TUser *imap = Account(u"Imap", uptIMAP);
  TMailFolder *empty = Folder(imap, u"Empty", 0);
  TFldTreeFolderItem row(&Nodes, empty);
  TPropertyCollection win(nullptr, IdentCache().RegisterString(u"MainForm"));
  TPropertyCollection list(nullptr, IdentCache().RegisterString(u"MsgList"));
  auto prop = [](TPropertyCollection &C, const char16_t *Name) {
    return C.DefineProperty(IdentCache().RegisterString(Name));
  };
  // The handler finds commands by name in the collection it is given, so the ones to be checked
  // are defined before ItemFocused runs. The window and the message list have separate
  // collections.
  for (const char16_t *n : {u"ImapConnect", u"AccountDispatchSrvAll", u"FolderEmpty", u"FolderDelete",
                            u"AccountSendMailCurrent", u"FolderMarkRead"})
    prop(win, n);
  prop(list, u"AccountViewLog");
  TAllFoldersHandler set;
  set.ItemFocused(&row, &win, &list);
  // Answers enabled first and visible second. It uses the found property directly, so it may be
  // asked just for names defined above.
  auto state = [&](TPropertyCollection &C, const char16_t *Name) {
    TProperty *p = C.FindProperty(IdentCache().RegisterString(Name));
    return std::make_pair(p->IsEnabled(), p->IsVisible());
  };
  EXPECT_EQ(state(win, u"ImapConnect"), std::make_pair(true, true));
  EXPECT_EQ(state(win, u"AccountDispatchSrvAll"), std::make_pair(false, false));  // shown only for POP3
  EXPECT_FALSE(state(win, u"FolderEmpty").first);                                 // the folder is empty
  EXPECT_TRUE(state(win, u"FolderDelete").first);
  EXPECT_TRUE(state(win, u"AccountSendMailCurrent").first);
  EXPECT_FALSE(state(win, u"FolderMarkRead").first);
  EXPECT_EQ(state(list, u"AccountViewLog"), std::make_pair(true, true));
  // With no focused row the commands are switched off again, which shows that ItemFocused does not
  // keep the state of the previous row.
  set.ItemFocused(nullptr, &win, &list);
  EXPECT_EQ(state(win, u"ImapConnect"), std::make_pair(false, false));
  EXPECT_FALSE(state(win, u"FolderDelete").first);
}

TEST_F(FolderTreeRowsTest, ImapTrashChatAndFeedFoldersTakeTheirOwnGlyphs) {
  TUser *U = Account(u"Work");
  TUser *I = Account(u"Imap", uptIMAP);
  TUser *R = Account(u"Feeds", uptRSS);
  // Gives the folder its account, parent and name, then adds it to the account's root folder. It
  // returns the base type so that the case table can hold it.
  auto own = [](TUser *A, TFolderMetaInfo Meta, const std::u16string &Name) {
    auto *F = new TMetaTestFolder(Meta);
    F->SetData(A, A->Folders, Name);
    A->Folders->AddSubFolder(F);
    return static_cast<TMailFolder *>(F);
  };
  TMailFolder *imapTrash = own(I, 1u << fmtIMAP, u"Trash");
  I->Trash = imapTrash;
  TMailFolder *imapPlain = own(I, 1u << fmtIMAP, u"Lists");
  TMailFolder *chat = own(U, 1u << fmtChat, u"Chat");
  U->Inbox = chat;  // the chat sign wins over the inbox sign
  TMailFolder *feed = own(R, 1u << fmtRSS, u"News");
  struct TCase {
    TMailFolder *F;
    int Unread;
    bool Read382;
    std::vector<std::u16string> Glyphs;
  };
  const TCase cases[] = {
      {imapTrash, 0, false, {u"ImapTrash"}},
      {imapTrash, 1, false, {u"UnreadTrash"}},
      {imapPlain, 0, false, {u"FolderClosed", u"ImapFlag"}},
      {chat, 0, false, {u"FolderClosed", u"ovrChat"}},
      {feed, 0, false, {u"RssFeedFolder"}},
      {feed, 2, false, {u"RSSFolder2"}},
      {feed, 2, true, {u"RSSFolder1"}},
  };
  // Folders appear in several cases and keep their values between them, so both the unread count
  // and the value 382 are set anew each time. For the feed, 0 unread gives RssFeedFolder, 2 give
  // RSSFolder2, and 2 with value 382 set give RSSFolder1.
  for (const TCase &c : cases) {
    c.F->SetUnread(c.Unread);
    c.F->SetBool(382, c.Read382);
    EXPECT_EQ(FolderIconGlyphs(c.F, false), c.Glyphs) << Utf16ToUtf8(c.F->Name()) << " unread " << c.Unread;
  }
  EXPECT_EQ(AccountIconGlyph(R), u"RssFeedFolder");
}

TEST_F(FolderTreeRowsTest, DrawFolderIconDrawsTheRowsIconInOtherLists) {
  TNamingGlyphs glyphs({u"FolderClosed", u"FolderOpened", u"RecentClosed", u"ovrInboxSign", u"Account",
                        u"AccountNewMsgs", u"UnreadSubfolders"});
  // A changed manager makes LoadFolderGlyphIndexes take its indexes again. The manager is a local
  // object, so it is withdrawn at the end of the test.
  SetGlyphManager(&glyphs);
  TUser *U = Account(u"Work");
  TMailFolder *inbox = Folder(U, u"Inbox", 2);
  U->Inbox = inbox;
  TMailFolder *plain = Folder(U, u"Plain", 0);

  TRecordingCanvas canvas;
  TRect r{10, 0, 200, 20};
  DrawFolderIcon(nullptr, inbox, true, 0, canvas, r);
  // The left edge moves past the icon: 10, plus the glyph's 16, plus a gap of 2, gives 28.
  EXPECT_EQ(r.Left, 10 + 16 + 2);
  EXPECT_EQ(glyphs.Drawn, (std::vector<std::u16string>{u"FolderOpened", u"ovrInboxSign"}));
  EXPECT_EQ(canvas.Font().Style & cfsBold, 0u);
  // The base glyph and its overlay are drawn at the same place. In a row 20 high a glyph of 16
  // starts at (20 - 16) / 2 = 2.
  EXPECT_EQ(canvas.CallsStartingWith("Bitmap"), (std::vector<std::string>{"Bitmap 10,2 16x16 opacity 255",
                                                                          "Bitmap 10,2 16x16 opacity 255"}));

  // Unread messages in a subfolder make the font bold; a check box comes first.
  glyphs.Drawn.clear();
  canvas.Calls.clear();
  plain->SetSubUnread(1);
  // The check box is ticked because this value is not empty; its content does not matter. The same
  // id is passed as CheckValue below.
  plain->SetWStr(3001, u"x");
  r = {0, 0, 200, 20};
  DrawFolderIcon(nullptr, plain, false, 3001, canvas, r);
  // The check box takes 18 pixels, and the icon with its gap another 18, so the left edge ends at
  // 36.
  EXPECT_EQ(r.Left, 18 + 16 + 2);
  EXPECT_EQ(glyphs.Drawn, (std::vector<std::u16string>{u"FolderClosed", u"UnreadSubfolders"}));
  EXPECT_NE(canvas.Font().Style & cfsBold, 0u);
  EXPECT_EQ(canvas.CallsStartingWith("FillRect").front(), "FillRect 0,0,18,20 #FF000005");

  // An account with unread messages; another object draws nothing.
  glyphs.Drawn.clear();
  // The previous call left the font bold, so it is reset; otherwise the check for the account
  // would pass without the account's doing.
  canvas.SetFont({});
  U->SetUnreadMsgs(3);
  r = {0, 0, 200, 20};
  DrawFolderIcon(nullptr, U, false, 0, canvas, r);
  EXPECT_EQ(glyphs.Drawn, (std::vector<std::u16string>{u"AccountNewMsgs"}));
  EXPECT_NE(canvas.Font().Style & cfsBold, 0u);
  EXPECT_EQ(r.Left, 18);
  TDataContainer other;
  DrawFolderIcon(nullptr, &other, false, 3001, canvas, r);
  // The rectangle is carried over from the account on purpose: for a foreign object neither the
  // icon nor the requested check box may move its left edge.
  EXPECT_EQ(r.Left, 18);
  SetGlyphManager(nullptr);
}

TEST_F(FolderTreeRowsTest, TheTreeDrawsARowsIconInItsImageCellAndSizesTheCheckColumns) {
  TNamingGlyphs glyphs({u"FolderClosed"});
  SetGlyphManager(&glyphs);
  TMailFolder *plain = Folder(Account(u"Work"), u"Plain", 0);
  TFldTreeFolderItem row(&Nodes, plain);
  TFldTreeColumns cols;
  TRecordingCanvas canvas;
  // The image cell lies after the indent, not at the row's left edge.
  cols.DrawItemImage(1, &row, TRect{0, 0, 300, 18}, 0, TRect{40, 0, 56, 18}, canvas);
  // The horizontal position 40 comes from the image cell, the last rectangle passed. The vertical
  // one is centred in the row: (18 - 16) / 2 = 1.
  EXPECT_EQ(canvas.CallsStartingWith("Bitmap"), std::vector<std::string>{"Bitmap 40,1 16x16 opacity 255"});

  // The parked and virtual-folder columns are 20 x 16 images.
  for (std::int32_t id : {27, 28}) {
    // Both start at 0, so the sizes checked below can come from the call alone. No canvas is
    // passed for measuring.
    int h = 0, w = 0;
    cols.MeasureColumnImage(nullptr, id, h, w, &row, 1);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 16);
  }
  SetGlyphManager(nullptr);
}

TEST_F(FolderTreeRowsTest, AnAccountRowHandsTheMainWindowsChangeHandlerOnlyToAccountsWithoutOne) {
  std::vector<TUser *> told;
  // The handler must be in place before the rows are made, because the hand-over takes place when
  // an account row is constructed.
  AccountRowChangeHandler() = [&told](TUser *U) { told.push_back(U); };
  TUser *bare = Account(u"Bare");
  TUser *own = Account(u"Own");
  bool ownCalled = false;
  own->OnChange = [&ownCalled](TUser *) { ownCalled = true; };
  TFldTreeUserItem a(&Nodes, bare), b(&Nodes, own);
  // Calling an empty std::function throws, so the test stops here if the row handed nothing over.
  ASSERT_TRUE(bare->OnChange);
  bare->OnChange(bare);
  own->OnChange(own);
  // The second account's change must reach its own handler and not the main window's, so the list
  // holds the first account once.
  EXPECT_EQ(told, (std::vector<TUser *>{bare}));
  EXPECT_TRUE(ownCalled);
  AccountRowChangeHandler() = nullptr;
}

}  // namespace
