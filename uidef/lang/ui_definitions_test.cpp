/*
 * Compiles the real built-in definitions and small user files in a temporary working directory and
 * checks the resulting model, the written lines, the raw file bytes and the log. The fixture sets
 * the working directory hook, the store key and the user contexts, which are global, and puts them
 * back after each test. All tests but the syntax error one begin with BuiltIn, because the user's
 * text refers to built-in objects and is compared with them. User text then goes in through
 * LoadUser and comes back through ReadUserFile, both by way of the store cipher, while ReadRaw
 * shows what is on disk.
 */
#include "uidef/lang/ui_definitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/neighbour_services.h"
#include "uidef/lang/def_apply.h"
#include "uidef/lang/def_compile.h"
#include "uidef/model/shortcut_texts.h"
#include "uidef/model/toolbar_placements.h"
#include "uidef/model/uidef_test_support.h"

namespace {

// Gives each test an empty working directory and an encrypted store. There is no user file until a
// test writes one, and loading without one counts as clean.
class UIDefinitionsTest : public UidefTest {
protected:
  void SetUp() override {
    UidefTest::SetUp();
    // Kept so that TearDown can put back the hooks in force before the test.
    fSavedHooks = WorkplaceSectionHooks();
    fWork = Utf8ToUtf16(Temp().Path()) + u"/MAIL/";
    std::filesystem::create_directories(Utf16ToUtf8(fWork));
    // The hook captures this copy and not the fixture, so it holds no pointer to an object that
    // ends with the test.
    const std::u16string work = fWork;
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    SetStoreEncrypted(true);
    // The cipher cannot start without a key. Tests that need a failing write take it away again
    // with ClearStoreKey.
    SetStoreKey("0123456789abcdef", 16, 2);
    // The contexts are global; without the reset a theme loaded by one test would show up in the
    // lines of the next.
    DefUserContexts() = TDefUserContexts();
    InitParser();
  }
  void TearDown() override {
    // Switches the global cipher flag off whatever state the test left it in.
    SetDefCipher(false);
    ClearStoreKey();
    WorkplaceSectionHooks() = fSavedHooks;
    DefUserContexts() = TDefUserContexts();
    UidefTest::TearDown();
    FinalizeParserScope();
  }
  // The built-in definitions, locked as at start.
  void BuiltIn() {
    // A fatal failure in a helper leaves only the helper; the calling test goes on and fails at
    // its own checks.
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    M().LockDefaultObjects();
  }
  std::string Path(const std::u16string &Name) const { return Utf16ToUtf8(fWork + Name); }
  void WritePlain(const std::u16string &Name, const std::string &Text) const {
    // The unnamed stream closes at the end of the statement, so the file is complete when the next
    // call reads it. Binary mode keeps the CR LF pairs as given.
    std::ofstream(Path(Name), std::ios::binary) << Text;
  }
  // Returns the bytes on disk without deciphering them, to show that a file is unchanged or not
  // readable as plain text.
  std::string ReadRaw(const std::u16string &Name) const {
    std::ifstream in(Path(Name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string ReadUserFile() const {
    std::string text;
    LoadStoreFileToAnsiString(UserUIDefFileName(), text);
    return text;
  }
  // Writes Text as the user's (enciphered) file and loads it.
  bool LoadUser(const std::string &Text) {
    TMemoryStream data;
    data.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
    // Uses the same storing call as WriteUserUIDefinitions. As the store's own file then exists,
    // LoadUserConfig takes no migration path.
    SaveStreamToStoreFile(UserUIDefFileName(), data);
    return LoadUserConfig();
  }
  static bool HasLine(const std::string &Text, const std::string &Line) {
    // The line end put in front lets the first line match too. The match covers whole lines with
    // their indent: "item [A]" is not found in a text that holds only "  item [A]".
    return ("\r\n" + Text).find("\r\n" + Line + "\r\n") != std::string::npos;
  }
  std::u16string fWork;
  TWorkplaceSectionHooks fSavedHooks;
};

// Every element of a chain, children included.
void EachElement(TPropertyLayoutElement *E, const std::function<void(TPropertyLayoutElement &)> &F) {
  // Goes depth first, each element before its children. A null chain makes no call.
  for (; E; E = E->Next.get()) {
    F(*E);
    EachElement(E->Child.get(), F);
  }
}

TEST_F(UIDefinitionsTest, BuiltInDefinitionsCompileAndEveryReferenceResolves) {
  BuiltIn();
  // Searching for the short unit name also catches entries of "GUIDEF Compiler".
  EXPECT_EQ(ExLog().find("GUIDEF"), std::string::npos) << ExLog();
  // Every window family has its collection.
  for (const char16_t *name : {u"MailerForm", u"mEdit", u"MessageFinder", u"MessageListViewer", u"AddrBook",
                               u"SortingOffice_V3", u"ViewFrame", u"PopMgr", u"SmartPad", u"MemoEditor", u"Log",
                               u"MsgCtl", u"PictureViewer"})
    EXPECT_NE(M().FindPropertyCollection(Id(name)), nullptr) << Utf16ToUtf8(name);
  TPropertyCollection *main = M().FindPropertyCollection(Id(u"MailerForm"));
  ASSERT_NE(main, nullptr);
  for (const char16_t *command : {u"AccountFetchAll", u"FolderNew", u"NextFolderTab", u"SetLanguage", u"Exit",
                                  u"RssExport", u"DownloadLanguagePack", u"CheckForUpdate", u"SocialNetwork"})
    EXPECT_NE(main->FindProperty(Id(command)), nullptr) << Utf16ToUtf8(command);

  const TLayoutCollection *lc = M().FindLayoutCollection(Id(u"MailerForm"), true);
  ASSERT_NE(lc, nullptr);
  const TLayoutCollectionItem *bar = lc->FindItem(LayoutTypeToolbar(), Id(u"MainForm_StandardToolbar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Control, "TopDock;;0");
  // Counts the elements visited, so that the loop cannot pass merely because the layouts were
  // empty.
  int elements = 0;
  for (int i = 0; i < lc->ItemCount(); ++i) {
    TPropertyLayout *layout = M().LocatePropertyLayout(lc->GetItem(i)->ItemId, true);
    ASSERT_NE(layout, nullptr) << Utf16ToUtf8(GetCRC32Name(lc->GetItem(i)->ItemId));
    EachElement(layout->RootElement(), [&](TPropertyLayoutElement &E) {
      ++elements;
      // Leaves the lambda for this element only. Format commands such as rules have no item to
      // resolve.
      if (E.ElementType == etFormatCmd) return;
      EXPECT_EQ(E.ElementType, etItemRef) << Utf16ToUtf8(GetCRC32Name(E.ItemId));
      TPropertyLayoutItem *item = E.Item();
      ASSERT_NE(item, nullptr) << Utf16ToUtf8(GetCRC32Name(E.ItemId));
      // Containers and system items are excepted, since they need no property; any other item must
      // have found the one it names.
      if (item->ItemType() != itItemContainer && item->ItemType() != itSystemItem) {
        EXPECT_TRUE(item->IsPropertyAttached()) << Utf16ToUtf8(GetCRC32Name(E.ItemId));
      }
    });
  }
  EXPECT_GT(elements, 150);
}

// The keys a window answers are those of its menu bar and its shortcut
// list: within one window's layout collection each key stands for one
// command (one property with one link value), wherever it is placed.
TEST_F(UIDefinitionsTest, EachKeyOfABuiltInWindowStandsForOneCommand) {
  BuiltIn();
  // Identifies a command by property, sub-property and link value, so that one command placed
  // twice compares equal, while two values of the same property do not.
  struct TOwner {
    std::uint32_t Property = 0, Sub = 0;
    int Value = 0;
    bool operator==(const TOwner &) const = default;
  };
  for (const char16_t *name : {u"MailerForm", u"mEdit", u"MsgCtl", u"NewMessageListViewer", u"PictureViewer",
                               u"MemoEditor", u"ViewFrame", u"ViewFrameInline"}) {
    const TLayoutCollection *lc = M().FindLayoutCollection(Id(name), true);
    ASSERT_NE(lc, nullptr) << Utf16ToUtf8(name);
    // Made anew for each window, so the same key may mean different things in different windows.
    // The name beside the owner is only for the failure message.
    std::map<std::uint16_t, std::pair<TOwner, std::u16string>> keys;
    for (int i = 0; i < lc->ItemCount(); ++i) {
      TPropertyLayout *layout = M().LocatePropertyLayout(lc->GetItem(i)->ItemId, true);
      ASSERT_NE(layout, nullptr);
      if (layout->TypeId() != LayoutTypeMenuBar() && layout->TypeId() != LayoutTypeShortcuts()) continue;
      EachElement(layout->RootElement(), [&](TPropertyLayoutElement &E) {
        TPropertyLayoutItem *item = E.ElementType == etFormatCmd ? nullptr : E.Item();
        // Items that refuse shortcuts or have no property link cannot claim a key.
        if (!item || item->NoShortcuts() || !item->PropertyLinkRef()) return;
        const TPropertyLink &link = *item->PropertyLinkRef();
        const TProperty *p = link.GetProperty();
        // A link without a property or without parameters counts as 0 in that place; only the
        // first parameter is looked at.
        const TOwner owner{p ? p->Id() : 0, link.SubPropertyId(),
                           link.ParamCount() > 0 ? link.GetPropertyLinkParam(0).I : 0};
        for (int k = 0; k < item->ShortCutCount(); ++k) {
          // emplace keeps the first owner when the key is already there. A key held by property P
          // with value 1 passes when met again with P and 1, and fails when met with P and 2.
          const auto [at, added] = keys.emplace(item->GetShortCut(k), std::make_pair(owner, GetCRC32Name(item->Id())));
          EXPECT_TRUE(added || at->second.first == owner)
              << Utf16ToUtf8(name) << ": key " << ShortCutToText(item->GetShortCut(k)) << " of " << Utf16ToUtf8(GetCRC32Name(item->Id()))
              << " is taken by " << Utf16ToUtf8(at->second.second);
        }
      });
    }
  }
}

// The commands of the main window's menus sit in the menu that names them.
TEST_F(UIDefinitionsTest, TheMainMenusHoldTheirCommands) {
  BuiltIn();
  const TLayoutCollection *lc = M().FindLayoutCollection(Id(u"MailerForm"), true);
  ASSERT_NE(lc, nullptr);
  // The items directly under the menu container Menu in the window's menu bar.
  const auto itemsOf = [&](const char16_t *Menu) {
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < lc->ItemCount(); ++i) {
      TPropertyLayout *layout = M().LocatePropertyLayout(lc->GetItem(i)->ItemId, true);
      if (!layout || layout->TypeId() != LayoutTypeMenuBar()) continue;
      // Visits all levels, so a submenu is found as well as a top menu. If the menu stands in
      // several places, their items are joined.
      EachElement(layout->RootElement(), [&](TPropertyLayoutElement &E) {
        TPropertyLayoutItem *item = E.ElementType == etFormatCmd ? nullptr : E.Item();
        if (!item || item->Id() != Id(Menu)) return;
        // Follows only the siblings of the first child and does not descend. That is why the cases
        // below list both steps of a path, such as mmMessage to mmNewMessageQT and mmNewMessageQT
        // to NewMessageQT.
        for (TPropertyLayoutElement *c = E.Child.get(); c; c = c->Next.get())
          if (c->ElementType != etFormatCmd && c->Item()) ids.push_back(c->Item()->Id());
      });
    }
    return ids;
  };
  const struct {
    const char16_t *Menu, *Item;
  } cases[] = {
      {u"mmFolder", u"FolderVirusCheck"},
      {u"mmView", u"mViewAddrAuto"},
      {u"mmMessage", u"mmNewMessageQT"},
      {u"mmNewMessageQT", u"NewMessageQT"},
      {u"mmMessage", u"mmMassMessageQT"},
      {u"mmMassMessageQT", u"MassMessageQT"},
      {u"mmMessage", u"mmNewMsgTo"},
      {u"mmNewMsgTo", u"WriteToFavourite"},
  };
  for (const auto &k : cases) {
    const std::vector<std::uint32_t> ids = itemsOf(k.Menu);
    // An empty list means that the menu was not found or holds no items, which is reported apart
    // from a single missing command.
    ASSERT_FALSE(ids.empty()) << Utf16ToUtf8(k.Menu);
    EXPECT_NE(std::find(ids.begin(), ids.end(), Id(k.Item)), ids.end()) << Utf16ToUtf8(k.Menu) << " > " << Utf16ToUtf8(k.Item);
  }
}

// The message list's "Sort By" entries carry the column identifiers the
// list sorts by (5 created, 6 received, 9 size, ...) and its "Group By"
// entries the thread-by modes (1 reply threads, 2 subject groups, ...): the
// ticked entry names the sorting or grouping the list shows, and "Thread"
// nests replies.
TEST_F(UIDefinitionsTest, TheListsSortAndGroupEntriesNameWhatTheirValuesChoose) {
  BuiltIn();
  TPropertyCollection *ctl = M().FindPropertyCollection(Id(u"MsgCtl"));
  ASSERT_NE(ctl, nullptr);
  // Maps each menu caption of a property's selection list to its value. A missing property or list
  // gives an empty map, which the lookups below then report.
  auto entries = [&](const char16_t *Name) {
    std::map<std::u16string, std::intptr_t> r;
    TProperty *P = ctl->FindProperty(Id(Name));
    if (!P || !P->SelectionList()) return r;
    TSelectionList &L = *P->SelectionList();
    for (int i = 0; i < L.GetCount(); ++i)
      if (std::shared_ptr<TGuiTag> tag = L.GetGuiTag(i)) r[tag->GetMenuCaption()] = L.GetValue(i);
    return r;
  };
  const std::map<std::u16string, std::intptr_t> sortBy = entries(u"ViewSortBy");
  // The ampersands are part of the captions and take part in the comparison.
  const std::pair<const char16_t *, std::intptr_t> sorts[] = {
      {u"&From", 2}, {u"&To", 3}, {u"&Subject", 4}, {u"&Date", 5}, {u"&Received", 6},
      {u"&Attachments", 8}, {u"Si&ze", 9}, {u"&Priority", 12}};
  for (auto [caption, column] : sorts) {
    auto it = sortBy.find(caption);
    ASSERT_NE(it, sortBy.end()) << Utf16ToUtf8(caption);
    EXPECT_EQ(it->second, column) << Utf16ToUtf8(caption);
  }
  // With every listed caption found, equal sizes mean that the sort list has no further captions.
  EXPECT_EQ(sortBy.size(), std::size(sorts));
  const std::map<std::u16string, std::intptr_t> groupBy = entries(u"ViewThreadBy");
  const std::pair<const char16_t *, std::intptr_t> groups[] = {
      {u"&Thread", 1}, {u"&Subject", 2}, {u"S&ender", 3}, {u"&Recipient", 4}, {u"Thread and Su&bject", 5}};
  for (auto [caption, mode] : groups) {
    auto it = groupBy.find(caption);
    ASSERT_NE(it, groupBy.end()) << Utf16ToUtf8(caption);
    EXPECT_EQ(it->second, mode) << Utf16ToUtf8(caption);
  }
  // The group list may hold more entries than the five above, so the rest are only held to the
  // range 1 to 9.
  for (const auto &[caption, mode] : groupBy) EXPECT_TRUE(mode >= 1 && mode <= 9) << Utf16ToUtf8(caption);
}

TEST_F(UIDefinitionsTest, ASyntaxErrorInTheBuiltInTextsEndsTheStart) {
  // In this style the child process runs the test binary afresh up to the tested statement instead
  // of going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = Temp().Path() + "/defs";
  std::filesystem::create_directories(dir);
  // The fault is on the second line, an item without a name, which is where the "(2)" in the
  // expected message comes from. The folder holds no mainform.def, so the include has to be found
  // among the program's resources.
  std::ofstream(dir + "/plmain.def") << "include \"mainform.def\"\nproperty collection Broken { item }\n";
  // The child ends with std::_Exit right after the box: its temporary folders go here.
  FoundationServices().ErrorBox = [](const std::u16string &Text) {
    // The death test matches what the child prints to standard error, so the text of the box is
    // sent there.
    fprintf(stderr, "%s\n", Utf16ToUtf8(Text).c_str());
    TTempDirRegistry::Get().RemoveAll();
  };
  // Runs in the child, so the once-only flag of CompileUIDefinitions is not used up in this
  // process.
  EXPECT_EXIT(CompileUIDefinitions(Utf8ToUtf16(dir)), ::testing::ExitedWithCode(1),
              "There were errors while parsing UI definitions. Check except.log for details");
  FoundationServices().ErrorBox = nullptr;
  // The message went to the log under the compiler's unit.
  EXPECT_EQ(CompileBuiltInDefinitions(u"plmain.def", Utf8ToUtf16(dir)), kDefSyntaxError);
  EXPECT_NE(ExLog().find("GUIDEF Compiler:plmain.def(2): syntax error"), std::string::npos) << ExLog();
  // With no folder given, a root missing from the resources is answered with the same code as a
  // syntax error.
  EXPECT_EQ(CompileBuiltInDefinitions(u"nowhere.def"), kDefSyntaxError);
}

// Covers the main forms the writer can produce: an escaped quote, a container with attributes, a
// system item, two inserts in a row, an address inside a container, a negative move and a
// placement that differs from the built-in one. It has no version line, so the written file is not
// equal to it.
const char *const kUserText =
    "user context crc32(\"theme\") \"Dark\"\r\n"
    "user context crc32(\"SimpleToolbarIcons\") \"1\"\r\n"
    "property layout [MyBar] type crc32(\"toolbar\") caption \"Mine \\\"quoted\\\"\"\r\n"
    "{\r\n"
    "  item [MailerForm].[NewMessage]\r\n"
    "  <hr>\r\n"
    "  container item [MailerForm].[MyBox]\r\n"
    "    caption \"Box\"\r\n"
    "    shortcut \"Ctrl+Shift+B\"\r\n"
    "  {\r\n"
    "    item [MailerForm].[Exit]\r\n"
    "  }\r\n"
    "  system item [TOOLBAR_MENU]\r\n"
    "}\r\n"
    "update property layout [MainForm_StandardToolbar]\r\n"
    "{\r\n"
    "  select [MailerForm].[NewMessage] in [MailerForm].[mmFile]\r\n"
    "  insert\r\n"
    "    item [MailerForm].[Exit]\r\n"
    "    <hr>\r\n"
    "  select last\r\n"
    "  update\r\n"
    "    hidden\r\n"
    "  move -2\r\n"
    "}\r\n"
    "layout collection [MailerForm]\r\n"
    "{\r\n"
    "  crc32(\"toolbar\") [MainForm_StandardToolbar] linked to \"LeftDock;1;2;;;;100;100\"\r\n"
    "}\r\n";

TEST_F(UIDefinitionsTest, TheUserFileReadsBackAsItWasWritten) {
  BuiltIn();
  ASSERT_TRUE(LoadUser(kUserText)) << ExLog();
  EXPECT_EQ(DefUserContexts().Theme, u"Dark");
  EXPECT_NE(M().LocatePropertyLayout(Id(u"MyBar"), true), nullptr);
  ASSERT_TRUE(WriteUserUIDefinitions());
  // Taken as the reference in place of kUserText, because writing adds the version line.
  const std::string first = ReadUserFile();
  // Two consecutive inserts: one "insert" line, then both parameters.
  EXPECT_NE(first.find("  insert\r\n    item [MailerForm].[Exit]\r\n    <hr>\r\n  select last\r\n"), std::string::npos)
      << first;
  EXPECT_TRUE(HasLine(first, "property layout [MyBar] type crc32(\"toolbar\") caption \"Mine \\\"quoted\\\"\"")) << first;
  EXPECT_TRUE(HasLine(first, "  crc32(\"toolbar\") [MainForm_StandardToolbar] linked to \"LeftDock;1;2;;;;100;100\""));
  EXPECT_TRUE(HasLine(first, "user context crc32(\"SimpleToolbarIcons\") \"1\""));
  // Unload, compile and write again: the same bytes.
  ASSERT_TRUE(LoadUserConfig());
  ASSERT_TRUE(WriteUserUIDefinitions());
  EXPECT_EQ(ReadUserFile(), first);
  EXPECT_EQ(ExLog().find("GUIDEF"), std::string::npos) << ExLog();
}

TEST_F(UIDefinitionsTest, PlacementsBackAtTheirDefaultAreNotWritten) {
  BuiltIn();
  ASSERT_TRUE(LoadUserConfig());
  // Creates the user's collection, which must already hold the toolbar known from the built-in
  // one.
  TLayoutCollection *user = M().CreateLayoutCollection(Id(u"MailerForm"));
  TLayoutCollectionItem *bar = user->FindItem(LayoutTypeToolbar(), Id(u"MainForm_StandardToolbar"));
  ASSERT_NE(bar, nullptr);
  bar->Control = FormatToolbarPlacement(ParseToolbarPlacement("TopDock;;0"));  // "TopDock;0;0;;;;100;100"
  std::vector<std::string> lines = BuildUserUIDefinitionLines();
  // Captures the lines by reference, so after the rebuild further down it searches the new ones.
  auto mentions = [&](const std::string &S) {
    for (const std::string &l : lines)
      if (l.find(S) != std::string::npos) return true;
    return false;
  };
  // The collection's head is still written, only its body is empty.
  EXPECT_TRUE(mentions("layout collection [MailerForm]"));
  EXPECT_FALSE(mentions("MainForm_StandardToolbar"));
  // The fifth field now differs from the default, so the placement is written, and with its text
  // as it stands rather than in the full form.
  bar->Control = "TopDock;0;0;;1";
  lines = BuildUserUIDefinitionLines();
  EXPECT_TRUE(mentions("[MainForm_StandardToolbar] linked to \"TopDock;0;0;;1\""));
}

TEST_F(UIDefinitionsTest, AContainerWithoutIdGetsOneAndKeepsIt) {
  BuiltIn();
  ASSERT_TRUE(LoadUserConfig());
  // The new layout must belong to the user's scope, or the writer would not list it.
  M().SetObjectScope(kUserConfigScope);
  TPropertyLayout *layout = M().CreatePropertyLayout(Id(u"Built"));
  ASSERT_NE(layout, nullptr);
  layout->SetPropertyLayoutType(LayoutTypePopupMenu());
  // Id 0 leaves the item nameless. The element below is tied to it by reference alone, so its own
  // ItemId is 0 as well until the first build.
  TPropertyLayoutItem *box = layout->AddItem(0);
  box->SetType(itItemContainer);
  TPropertyLayoutElement *e = layout->AddPropertyLayoutElement(etItemRef);
  e->LayoutItem = layout->ItemRef(box);
  const std::vector<std::string> first = BuildUserUIDefinitionLines();
  ASSERT_NE(e->ItemId, 0u);
  const std::string name = Utf16ToUtf8(GetCRC32Name(e->ItemId));
  // rfind with start 0 can match only at the beginning, so this asks whether the name starts with
  // the prefix.
  EXPECT_EQ(name.rfind("UserDefined", 0), 0u) << name;
  EXPECT_NE(std::find(first.begin(), first.end(), "  container item [" + name + "]"), first.end());
  // The second build must find the id stored by the first; a newly made one would change the
  // container line.
  EXPECT_EQ(BuildUserUIDefinitionLines(), first);
}

TEST_F(UIDefinitionsTest, AFailedWriteLeavesTheOldFile) {
  BuiltIn();
  ASSERT_TRUE(LoadUser(kUserText));
  const std::string before = ReadRaw(GetUserUIDefFileName());
  ASSERT_FALSE(before.empty());
  // Changes the model so that a successful write would give another file; otherwise equal bytes
  // would prove nothing.
  M().CreateLayoutCollection(Id(u"MailerForm"))->FindItem(LayoutTypeToolbar(), Id(u"MainForm_StandardToolbar"))->Control =
      "RightDock";
  ClearStoreKey();  // the cipher cannot start: the write fails
  EXPECT_FALSE(WriteUserUIDefinitions());
  EXPECT_EQ(ReadRaw(GetUserUIDefFileName()), before);
  EXPECT_NE(ExLog().find("GUIDEF:WriteUserUIDefinitions"), std::string::npos) << ExLog();
}

TEST_F(UIDefinitionsTest, APlainUserFileIsMigratedOnlyOnceTheNewOneIsWritten) {
  BuiltIn();
  const std::string plain =
      "layout collection [MailerForm]\r\n{\r\n  crc32(\"toolbar\") [MainForm_StandardToolbar] linked to \"LeftDock\"\r\n}\r\n";
  WritePlain(u"pluser.DEF", plain);
  // With the write failing the plain file stays.
  ClearStoreKey();
  // True although the write fails: the answer tells only whether the text compiled without
  // messages, and reading the plain file needs no key.
  EXPECT_TRUE(LoadUserConfig());
  EXPECT_TRUE(std::filesystem::exists(Path(u"pluser.DEF")));
  // The failed attempt must not leave a file of the new name, because its presence would stop the
  // next migration.
  EXPECT_FALSE(std::filesystem::exists(Path(u"pluser.EEF")));
  // Now it is compiled, written enciphered and deleted.
  SetStoreKey("0123456789abcdef", 16, 2);
  // The plain file is there and the store's own is still missing, so the same call takes the
  // migration path again.
  EXPECT_TRUE(LoadUserConfig());
  // Here false asks for the user's collection, where the other tests pass true for the built-in
  // one.
  EXPECT_EQ(M().FindLayoutCollection(Id(u"MailerForm"), false)
                ->FindItem(LayoutTypeToolbar(), Id(u"MainForm_StandardToolbar"))
                ->Control,
            "LeftDock");
  EXPECT_FALSE(std::filesystem::exists(Path(u"pluser.DEF")));
  EXPECT_TRUE(HasLine(ReadUserFile(), "  crc32(\"toolbar\") [MainForm_StandardToolbar] linked to \"LeftDock\""));
  EXPECT_EQ(ReadRaw(u"pluser.EEF").find("LeftDock"), std::string::npos);  // enciphered
}

TEST_F(UIDefinitionsTest, ErrorsOfTheUserFileAreLoggedOnce) {
  BuiltIn();
  EXPECT_FALSE(LoadUser("layout collection [MailerForm] {\r\n  crc32(\"toolbar\") linked\r\n}\r\n"));
  const std::string log = ExLog();
  const std::size_t at = log.find("GUIDEF Compiler:pluser.EEF(2): syntax error");
  EXPECT_NE(at, std::string::npos) << log;
  // Searching from just past the first hit shows that there is no second entry. The logger of the
  // user's compile only keeps its messages, and LoadUserConfig logs the first one afterwards.
  EXPECT_EQ(log.find("GUIDEF Compiler", at + 1), std::string::npos) << log;
}

}  // namespace
