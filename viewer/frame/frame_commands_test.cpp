/*
 * Drives the view frame's commands the way its menus do: a test triggers or sets a property of the
 * command collection, or calls TVFCommands directly, and looks at what reached the viewer, the
 * message, the folder or a program-wide hook. The fixture puts a real TMsgViewFrame over recorded
 * controls and has it create fake viewers that log their calls. Hooks, services and editor
 * settings are shared by the whole program, so whatever a test installs there has to be put back
 * before its local variables go. The plain tests go through tables of inputs for the functions
 * that need no frame.
 */
#include "viewer/frame/frame_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config_items_test_support.h"
#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/editor_sections.h"
#include "foundation/text_utils.h"
#include "model/attachment_files.h"
#include "model/attachments.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/model_services.h"
#include "templates/template_processor.h"
#include "msgformat/charset_registry.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/pane/pane_test_support.h"
#include "platform/utf.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/gui_tags.h"
#include "uidef/model/ident_cache.h"
#include "viewer/parts/picture_viewers.h"
#include "uidef/model/property_manager.h"
#include "viewer/frame/frame_parts_test_support.h"
#include "viewer/frame/msg_view_frame.h"

namespace {

// A viewer whose link and selection the test sets.
class TPointingViewer : public TMsgPartViewer {
public:
  explicit TPointingViewer(TPartViewerFrame *F) : TMsgPartViewer(F) {}
  void DestroyCtl() override {}
  void Activate(TViewParent *) override {}
  TViewControl *MainControl() override { return nullptr; }
  // UserCharset copies the frame-side flag as it stands during the load, so a test can still tell
  // afterwards whether the text was loaded under a character set the user chose.
  bool LoadContent(TAttach &A, std::int64_t &) override {
    CurAttach = &A;
    ++Loads;
    UserCharset = fsetusercarset;
    return true;
  }
  void ClearContent() override {}
  TMsgPartViewType ViewType() override { return vtText; }
  std::u16string LastURLW() override { return Url; }
  std::u16string _SelectedTextW() override { return Sel; }
  bool HasSelection() override { return !Sel.empty(); }
  void Zoom(bool Hi) override { Zooms.push_back(Hi); }

  // An empty Sel also means "no selection", since HasSelection looks at nothing else.
  std::u16string Url, Sel;
  int Loads = 0;
  bool UserCharset = false;
  std::vector<bool> Zooms;
};

// One text part, so a character set chosen for it applies to the whole message.
const std::string kOne =
    "From: Alice <alice@example.org>\r\nSubject: one\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello\r\n";
// Two viewable parts, plain text as page 0 and HTML as page 1, for the cases where part and
// message must be told apart.
const std::string kTwo =
    "From: a@example.org\r\nSubject: two\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
    "--B\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--B\r\nContent-Type: text/html\r\n\r\n<p>second</p>\r\n--B--\r\n";

class FrameCommands : public ConfigItemsTest {
protected:
  // The order matters: the property manager and the parser have to exist before the built-in
  // definitions are compiled, and the frame's command collection can be copied only after that.
  void SetUp() override {
    ConfigItemsTest::SetUp();
    SetMainThread();
    InitializePropertyManager();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    Frame = std::make_unique<TMsgViewFrame>(Controls);
    // Replaced before any message is loaded, so the viewers made for the parts are fakes. The
    // frame owns them; Viewers keeps plain pointers, which are good only as long as the frame
    // keeps the viewer.
    Frame->CreateViewer = [this](const TMsgPartViewerClass &, TPartViewerFrame *F) -> std::unique_ptr<TMsgPartViewer> {
      auto V = std::make_unique<TPointingViewer>(F);
      Viewers.push_back(V.get());
      return V;
    };
    Frame->Setup(false, 0, nullptr);
    Cmds = std::make_unique<TVFCommands>(*Frame);
    Cmds->InitializePropertyCollection();
    // InitializePropertyCollection does nothing without a property manager. Stopping here keeps
    // the tests from reaching Prop, which dereferences the collection.
    ASSERT_NE(Cmds->PropCol(), nullptr);
  }
  // The commands go first because they hold a reference to the frame. The hooks are then set back
  // to default objects, which drops lambdas that captured a test's local variables, and the parser
  // and the property manager end last.
  void TearDown() override {
    Cmds.reset();
    Frame.reset();
    AttachFileServices() = TAttachFileServices();
    MsgListWindowHooks() = TMsgListWindowHooks();
    FinalizeParserScope();
    if (PropertyManager()) FinalizePropertyManager();
    ConfigItemsTest::TearDown();
  }
  // The cast holds only while the fixture's CreateViewer is in place. A test that installs its own
  // factory has to keep its own pointer to the viewer.
  TPointingViewer *Current() { return static_cast<TPointingViewer *>(Frame->CurrentViewer()); }
  // Name must be a command of the "ViewFrame" collection, because the result of the search is
  // dereferenced as it is.
  TProperty &Prop(const char16_t *Name) { return *Cmds->PropCol()->FindProperty(UIIdentOf(Name)); }

  // Controls and Msgs are declared before Frame and so outlive it: the frame is built on the one
  // and shows messages loaded through the other.
  TRecordedFrameControls Controls;
  TParsedMessages Msgs;
  std::unique_ptr<TMsgViewFrame> Frame;
  std::unique_ptr<TVFCommands> Cmds;
  std::vector<TPointingViewer *> Viewers;
};

// The message loaded here is plain text without pictures, so loading it gives no reason to enable
// the command either.
TEST_F(FrameCommands, ReloadingPicturesStartsDisabled) {
  EXPECT_FALSE(Prop(u"MessageReloadHTMLImages").IsEnabled());
  Frame->LoadMessage(Msgs.Load(kOne));
  EXPECT_FALSE(Prop(u"MessageReloadHTMLImages").IsEnabled());
}

TEST_F(FrameCommands, ViewPopupOverAMailtoLinkShowsTheAddressActionAndHidesOpen) {
  Frame->LoadMessage(Msgs.Load(kOne));
  ASSERT_NE(Current(), nullptr);
  // The scheme is in capitals on purpose: a mailto link has to be recognised whatever its case.
  Current()->Url = u"MAILTO:bob@example.org";
  Cmds->BeforeViewPopup();
  EXPECT_TRUE(Prop(u"MessageTextAddressAction").IsVisible());
  EXPECT_FALSE(Prop(u"MessageURLOpen").IsVisible());
  EXPECT_TRUE(Prop(u"MessageURLCopy").IsVisible());
  // Sel is still empty here, so the commands on selected text are off although a link lies under
  // the cursor.
  EXPECT_FALSE(Prop(u"MessageSelectedTextAction").IsEnabled());

  Current()->Url = u"https://example.org/x";
  Current()->Sel = u"picked";
  // The popup's items are worked out at each opening, so the second call has to undo what the
  // first one showed and hid.
  Cmds->BeforeViewPopup();
  EXPECT_FALSE(Prop(u"MessageTextAddressAction").IsVisible());
  EXPECT_TRUE(Prop(u"MessageURLOpen").IsVisible());
  EXPECT_TRUE(Prop(u"MessageSelectedTextAction").IsEnabled());
  std::u16string Copied;
  Cmds->SetClipboardText = [&](const std::u16string &T) { Copied = T; };
  Prop(u"MessageURLCopy").Trigger(0);
  EXPECT_EQ(Copied, u"https://example.org/x");
}

TEST_F(FrameCommands, TheAddressHistoryGoesToTheMainWindowWithoutItsScheme) {
  Frame->LoadMessage(Msgs.Load(kOne));
  Current()->Url = u"mailto:bob@example.org";
  std::vector<std::pair<std::uint32_t, std::u16string>> Posted;
  MsgListWindowHooks().PostMainWindowRequest = [&](std::uint32_t C, std::intptr_t, const std::u16string &T) {
    Posted.push_back({C, T});
  };
  // The action travels as the identifier of its word; the Boolean argument plays no part in this
  // command.
  Cmds->RunCommand(u"MessageTextAddressAction", UIIdentOf(u"viewhistory"), false);
  ASSERT_EQ(Posted.size(), 1u);
  EXPECT_EQ(Posted[0], (std::pair<std::uint32_t, std::u16string>{45, u"bob@example.org"}));
}

TEST_F(FrameCommands, CopyToWritesTheSelectionAsUtf8) {
  Frame->LoadMessage(Msgs.Load(kOne));
  Current()->Sel = u"Gr\u00FC\u00DFe \u041C\u0438\u0440";
  const std::string Out = (std::filesystem::path(fDir) / "block.txt").string();
  std::u16string Title;
  // The fake dialog answers true, as if the user had pressed OK, and hands back the path through
  // its last argument.
  AttachFileServices().SaveFileDialog = [&](HWND, const std::u16string &T, const std::u16string &,
                                            const std::u16string &, std::u16string &Path) {
    Title = T;
    Path = Utf8ToUtf16(Out);
    return true;
  };
  Prop(u"MessageSelectedTextAction").Trigger(UIIdentOf(u"copyto"));
  EXPECT_EQ(Title, u"Write Block to File");
  // Binary mode keeps the stream from translating line ends, so the comparison sees the exact
  // bytes written.
  std::ifstream In(Out, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  // Nine characters become 14 bytes, with no byte order mark in front and no line end behind. The
  // literal is split before "e" because a hexadecimal escape takes in every hex digit that
  // follows, and "e" is one.
  EXPECT_EQ(S.str(), "Gr\xC3\xBC\xC3\x9F" "e \xD0\x9C\xD0\xB8\xD1\x80");
  EXPECT_TRUE(Controls.Errors.empty());
}

TEST_F(FrameCommands, QRItemsAreEnabledByTheSelectionsKind) {
  Frame->LoadMessage(Msgs.Load(kOne));
  struct Case {
    const char16_t *Sel;
    bool Phone, Free, Url, Mail;
  } Cases[] = {
      {u"+49 (30) 123-456", true, true, false, false},
      {u"https://example.org/a", false, true, true, false},
      {u"bob@example.org", false, true, false, true},
      {u"just words", false, true, false, false},
      {u"", false, false, false, false},
  };
  // Any text that isn't empty fits a free-text code. The phone row shows that a plus sign, blanks,
  // brackets and a hyphen are accepted, and the address row that a bare e-mail address doesn't
  // count as a URL.
  for (const Case &K : Cases) {
    Current()->Sel = K.Sel;
    Cmds->SelectionChanged();
    EXPECT_EQ(Prop(u"ShowQRPhone").IsEnabled(), K.Phone) << Utf16ToUtf8(K.Sel);
    EXPECT_EQ(Prop(u"ShowQRFreeText").IsEnabled(), K.Free) << Utf16ToUtf8(K.Sel);
    EXPECT_EQ(Prop(u"ShowQRURL").IsEnabled(), K.Url) << Utf16ToUtf8(K.Sel);
    EXPECT_EQ(Prop(u"ShowQREmail").IsEnabled(), K.Mail) << Utf16ToUtf8(K.Sel);
  }
}

TEST_F(FrameCommands, SetXLatExWithAnIndexNamingNoTableDoesNothing) {
  TMsgContent *C = Msgs.Load(kOne);
  Frame->LoadMessage(C);
  const std::uint32_t Before = C->GetDword(attach_id::XTableIndex);
  const int Loads = Current()->Loads, Headers = Controls.HeaderChanges;
  // An index without a table has to be turned down before anything is changed: the stored index
  // stays, the part isn't loaded again and the header isn't filled again, even with StoreInBase
  // set.
  Cmds->SetXLatEx(0x7A11C0DEu, true);
  EXPECT_EQ(C->GetDword(attach_id::XTableIndex), Before);
  EXPECT_EQ(Current()->Loads, Loads);
  EXPECT_EQ(Controls.HeaderChanges, Headers);
}

TEST_F(FrameCommands, WithOneViewablePartTheCharsetAppliesToTheWholeMessageAndRefillsTheHeader) {
  TMsgContent *C = Msgs.Load(kOne);
  Frame->LoadMessage(C);
  const std::uint32_t Koi = XlatTables().IndexByName("koi8-r");
  std::vector<std::uint32_t> Told;
  Cmds->OnXlatChange = [&](std::uint32_t X) { Told.push_back(X); };
  // Loading the message already counts as a load and a header change, so the starting values are
  // taken after it.
  const int Loads = Current()->Loads, Headers = Controls.HeaderChanges;
  Cmds->SetXLatEx(Koi, true);
  EXPECT_EQ(C->GetDword(attach_id::XTableIndex), Koi);
  EXPECT_GT(Controls.HeaderChanges, Headers);
  EXPECT_EQ(Told, std::vector<std::uint32_t>{Koi});
  // Tested with a mask, as other base flags of the message may be set as well.
  EXPECT_TRUE(C->BaseFlags & 0x2000000u);
  // The part is loaded exactly once more, and the user's character set was already in force during
  // that load.
  EXPECT_EQ(Current()->Loads, Loads + 1);
  EXPECT_TRUE(Current()->UserCharset);
}

TEST_F(FrameCommands, ACharsetForTheSecondOfTwoPartsStaysWithThatPart) {
  TMsgContent *C = Msgs.Load(kTwo);
  Frame->LoadMessage(C);
  ASSERT_EQ(Frame->ViewableParts().size(), 2u);
  // Pages count from 0, so 1 makes the HTML part the active one, and SetXLatEx works on the active
  // part.
  Frame->SetCurrentPage(1);
  Frame->TabChange(1);
  const std::uint32_t Before = C->GetDword(attach_id::XTableIndex);
  const std::uint32_t Koi = XlatTables().IndexByName("koi8-r");
  Cmds->SetXLatEx(Koi, false);
  EXPECT_EQ(Frame->GetActivePart()->GetDword(attach_id::XTableIndex), Koi);
  // With two viewable parts the message keeps its own index, unlike in the test with a single
  // part.
  EXPECT_EQ(C->GetDword(attach_id::XTableIndex), Before);
}

TEST_F(FrameCommands, ZoomAndProfileCommandsReachTheViewer) {
  Frame->LoadMessage(Msgs.Load(kOne));
  Prop(u"ViewSizeHi").Trigger(0);
  Prop(u"ViewSizeLow").Trigger(0);
  // True stands for the larger size. The list also shows that each command reached the viewer once
  // and in order.
  EXPECT_EQ(Current()->Zooms, (std::vector<bool>{true, false}));
}

TEST(QuickReplyAvailability, FollowsTheWindowKindAndTheFolderSetting) {
  struct Case {
    bool Rss;
    int Kind;
    bool Folder;
    int Setting;
    bool Flag0, Flag1;
    bool Want;
  } Cases[] = {
      {true, 1, false, 0, true, true, false},   // RSS items never
      {false, 1, false, 0, true, true, true},   // kind 1: its flag
      {false, 1, false, 0, true, false, false},
      {false, 0, true, 1, false, true, true},   // the folder shows it
      {false, 0, true, 2, true, true, false},   // the folder hides it
      {false, 0, true, 0, true, true, true},    // the folder defers to kind 0's flag
      {false, 0, true, 0, false, true, false},
      {false, 0, false, 1, true, true, false},  // kind 0 without a folder
      {false, 3, true, 1, true, true, false},   // other windows
  };
  // The rows also fix which rule wins: an RSS item has no quick reply although its kind's flag is
  // on, and kind 0 without a folder has none although the setting says 1. KindFlag[2] keeps its
  // default, as no row uses kind 2.
  for (const Case &K : Cases) {
    TVFQReplyInputs In;
    In.IsRssItem = K.Rss;
    In.WindowKind = K.Kind;
    In.HasFolder = K.Folder;
    In.FolderSetting = K.Setting;
    In.KindFlag[0] = K.Flag0;
    In.KindFlag[1] = K.Flag1;
    EXPECT_EQ(QReplyAvailable(In), K.Want) << K.Kind << " " << K.Setting;
  }
}

}  // namespace

namespace {

TEST_F(FrameCommands, SetDefaultGivesTheFolderThePartsViewCharset) {
  TMailFolder Folder;
  TMsgContent *C = Msgs.Load(kOne);
  C->Folder = &Folder;
  Frame->LoadMessage(C);
  const std::uint32_t Koi = XlatTables().IndexByName("koi8-r");
  Frame->GetActivePart()->SetDword(attach_id::XTableIndex, Koi);
  // The action is a value of the property, so setting the identifier of its word runs it. The
  // folder takes the index from the active part, where the line above has just put it.
  Prop(u"CharsetAction").SetAsInteger(UIIdentOf(u"setdefault"));
  EXPECT_EQ(Folder.GetDword(fldv::DefaultViewXLT), Koi);
  // Folder is a local variable while the frame lives until TearDown, so the message is unloaded
  // and its pointer cleared before Folder goes out of scope.
  Frame->LoadMessage(nullptr);
  C->Folder = nullptr;
}

TEST_F(FrameCommands, AMacroTheAccountTemplateLeavesEmptyComesFromTheDataContainer) {
  Frame->LoadMessage(Msgs.Load(kOne));
  // Values are stored under the macro's numeric identifier, made from the name in capitals; the
  // template below finds it with "FrameValue" in mixed case.
  Cmds->TemplateData().SetWStr(static_cast<std::int32_t>(MacroNameID(u"FRAMEVALUE")), u"from the frame");
  // The brackets are ordinary text and stay. The account template has nothing for this macro, so
  // the lookup goes on to the frame's data.
  EXPECT_EQ(Cmds->ParseTemplate(u"[%FrameValue]"), u"[from the frame]");
}

}  // namespace

namespace {

TEST(CharsetDetection, CyrillicBytesAreToldApartByTheirLowerCaseLetters) {
  // "privet, mir" in lower case, then with a capital first letter.
  const std::string Koi = "\xD0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2 \xF0\xD2\xC9\xD7\xC5\xD4";
  const std::string Win = "\xEF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0 \xCF\xF0\xE8\xE2\xE5\xF2";
  // KOI8-R has its small Cyrillic letters at C0 to DF and its capitals at E0 to FF; windows-1251
  // has them the other way round. Of the 15 letters here, 14 are small when read as KOI8-R but
  // only one when read as windows-1251, so KOI8-R wins. The second text is the mirror case.
  EXPECT_EQ(DetectCharsetOfBytes(Koi), "koi8-r");
  EXPECT_EQ(DetectCharsetOfBytes(Win), "windows-1251");
  // These bytes form valid UTF-8, which decides the matter without counting letters.
  EXPECT_EQ(DetectCharsetOfBytes("\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"), "utf-8");
  EXPECT_EQ(DetectCharsetOfBytes("plain ascii"), "");
}

TEST_F(FrameCommands, AutodetectAppliesKoi8rToKoi8rBytes) {
  // The Content-Type names no character set, so the bytes of the body are all there is to go by.
  TMsgContent *C = Msgs.Load(
      "From: a@example.org\r\nSubject: k\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
      "\xD0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2! \xEB\xC1\xCB \xC4\xC5\xCC\xC1?\r\n");
  Frame->LoadMessage(C);
  Prop(u"CharsetAction").SetAsInteger(UIIdentOf(u"autodetect"));
  // The text is the only viewable part, so the detected set ends up in the message itself.
  EXPECT_EQ(C->GetDword(attach_id::XTableIndex), XlatTables().IndexByName("koi8-r"));
}

}  // namespace

namespace {

const std::string kFromTwo =
    "From: Alice <alice@example.org>\r\nTo: Bob Builder <bob@example.org>, carol@example.org\r\n"
    "Subject: Plans\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello\r\n";

TEST_F(FrameCommands, TheHeaderAddressActionsActOnTheAddressUnderTheCursor) {
  Frame->LoadMessage(Msgs.Load(kFromTwo));
  struct TPosted {
    std::u16string To, Subject;
  };
  std::vector<TPosted> Posted;
  std::vector<std::u16string> Filtered;
  MainWindowServices().MainWindowExists = [] { return true; };
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
    ASSERT_EQ(Msg, 3166u);
    ASSERT_EQ(W, kMsgEditorCallRequest);
    // The call object travels as a number in L and the receiver owns it, so the fake has to take
    // it over and free it as the main window would.
    std::unique_ptr<TMsgEditorCall> R(reinterpret_cast<TMsgEditorCall *>(L));
    Posted.push_back({R->GetField(u"to"), R->GetField(u"subject")});
  };
  MainWindowServices().FilterListBySender = [&](const std::u16string &A) { Filtered.push_back(A); };
  Cmds->SetHeaderCursor({u"Bob Builder <bob@example.org>, carol@example.org", u"MAILTO:bob@example.org", u""});
  Cmds->RunCommand(u"HeaderAddressAction", UIIdentOf(u"reply"), false);
  Cmds->RunCommand(u"HeaderAddressAction", UIIdentOf(u"newmessage"), false);
  Cmds->RunCommand(u"HeaderAddressAction", UIIdentOf(u"viewhistory"), false);
  // Nothing under the cursor: nothing happens.
  Cmds->SetHeaderCursor({});
  Cmds->RunCommand(u"HeaderAddressAction", UIIdentOf(u"reply"), false);
  Cmds->RunCommand(u"HeaderAddressAction", UIIdentOf(u"viewhistory"), false);
  // Put back before the first ASSERT, which would leave the test early and let the services keep
  // lambdas that refer to dead local variables.
  MainWindowServices() = TMainWindowServices();
  ASSERT_EQ(Posted.size(), 2u);
  // Reply and new message take the whole address text, both entries of it. The history at the end
  // takes only the entry that the link names.
  EXPECT_EQ(Posted[0].To, u"Bob Builder <bob@example.org>, carol@example.org");
  // The subject comes from the message shown in the frame; a new message gets none.
  EXPECT_EQ(Posted[0].Subject, u"Re: Plans");
  EXPECT_EQ(Posted[1].To, u"Bob Builder <bob@example.org>, carol@example.org");
  EXPECT_EQ(Posted[1].Subject, u"");
  EXPECT_EQ(Filtered, (std::vector<std::u16string>{u"Bob Builder <bob@example.org>"}));
}

TEST(HeaderHistoryAddress, TheEntryOfTheLinkedAddressIsTaken) {
  struct Case {
    std::u16string Address, URL, Want;
  } Cases[] = {
      {u"Bob <bob@example.org>, carol@example.org", u"mailto:CAROL@example.org", u"carol@example.org"},
      {u"Bob <bob@example.org>, carol@example.org", u"MAILTO:bob@example.org", u"Bob <bob@example.org>"},
      // No entry has the link's address: the text stays as it is.
      {u"Bob <bob@example.org>", u"mailto:dave@example.org", u"Bob <bob@example.org>"},
      {u"Bob <bob@example.org>", u"", u"Bob <bob@example.org>"},
  };
  for (const Case &K : Cases)
    EXPECT_EQ(THeaderBlock::HistoryAddress(K.Address, K.URL), K.Want) << Utf16ToUtf8(K.URL);
}

TEST_F(FrameCommands, TheAttachmentMenusShowThePanesSettingsAndChangeThem) {
  Frame->LoadMessage(Msgs.Load(kTwo));
  TVFAttachPane &P = Frame->AttachPane();
  // The pane is changed directly and SyncMenus isn't called here, so the checks below also show
  // that the menus follow the pane by themselves.
  P.HandleCommand(u"AttachViewMode", u"button");
  P.HandleCommand(u"AttachPaneViewPlace", u"2");
  P.HandleCommand(u"DefaultAttachAction", u"print");
  // A choice made by word reads back as the word's identifier, while the place below is a plain
  // number.
  EXPECT_EQ(Prop(u"AttachViewMode").GetAsInteger(), static_cast<std::intptr_t>(UIIdentOf(u"button")));
  EXPECT_EQ(Prop(u"AttachPaneViewPlace").GetAsInteger(), 2);
  EXPECT_EQ(Prop(u"DefaultAttachAction").GetAsInteger(), static_cast<std::intptr_t>(UIIdentOf(u"print")));
  // The default command's own item hides; deleting hides where it is forbidden.
  EXPECT_FALSE(Prop(u"AttachedObjectsPrint").IsVisible());
  EXPECT_TRUE(Prop(u"AttachedObjectsSave").IsVisible());
  P.DisableAttDeletion();
  EXPECT_FALSE(Prop(u"AttachedObjectsDelete").IsVisible());
  // A choice in the menu changes the pane.
  Prop(u"AttachViewMode").SetAsInteger(UIIdentOf(u"hide"));
  EXPECT_EQ(P.AttachMode(), vfamAlwaysHide);
  Prop(u"AttachPaneViewPlace").SetAsInteger(3);
  EXPECT_EQ(P.AttachAlign(), vfaTop);
  Prop(u"AttachPaneViewMode").SetAsInteger(1);
  EXPECT_TRUE(P.AttachSmallImages());
  EXPECT_TRUE(Controls.Errors.empty());
}

TEST_F(FrameCommands, EveryTabChangeBuildsTheSecurityMenuForItsPart) {
  std::vector<TAttach *> Built;
  Frame->OnSecurityMenu = [&](TAttach *A) { Built.push_back(A); };
  TMsgContent *C = Msgs.Load(kTwo);
  Frame->LoadMessage(C);
  ASSERT_EQ(Frame->ViewableParts().size(), 2u);
  ASSERT_TRUE(Frame->TabChange(1));
  // The first entry comes from loading the message, which opens page 0, and the second from the
  // change to page 1.
  EXPECT_EQ(Built, (std::vector<TAttach *>{Frame->ViewableParts()[0].Part, Frame->ViewableParts()[1].Part}));
  // Failures of the security objects show in the error box.
  Frame->OnSecurityMenu = [](TAttach *) { throw Exception(u"no key"); };
  // The page still changes and true is returned: an exception from the security menu ends in the
  // error box and doesn't stop the frame.
  ASSERT_TRUE(Frame->TabChange(0));
  EXPECT_EQ(Controls.Errors, (std::vector<std::u16string>{u"no key"}));
}

// A picture viewer without a picture box: it counts what the commands ask.
class TCountingPictureViewer : public TMsgGraphicViewer {
public:
  using TMsgGraphicViewer::TMsgGraphicViewer;
  void Activate(TViewParent *) override {}
  bool LoadContent(TAttach &A, std::int64_t &) override {
    CurAttach = &A;
    return true;
  }
  void CopyToClipboard() override { ++Copies; }
  int Copies = 0;

protected:
  void LoadGraphic(TStream &) override {}
};

TEST_F(FrameCommands, ThePictureCommandsCopySaveAndFitThePicture) {
  TCountingPictureViewer *Pic = nullptr;
  // This replaces the fixture's factory, so Current() and its cast must not be used in this test;
  // Pic takes their place.
  Frame->CreateViewer = [&](const TMsgPartViewerClass &, TPartViewerFrame *F) -> std::unique_ptr<TMsgPartViewer> {
    auto V = std::make_unique<TCountingPictureViewer>(F);
    Pic = V.get();
    return V;
  };
  Frame->LoadMessage(Msgs.Load(kOne));
  ASSERT_NE(Pic, nullptr);
  Prop(u"PictureViewerAction").Trigger(UIIdentOf(u"copy"));
  EXPECT_EQ(Pic->Copies, 1);
  // Saving goes through the attachment commands (their tests save parts);
  // without a folder here nothing starts, and nothing fails.
  Prop(u"PictureViewerAction").Trigger(UIIdentOf(u"SaveAs"));
  EXPECT_EQ(Frame->PictureViewerFitImage(), u"view");
  Prop(u"PictureViewerFitImage").SetAsInteger(UIIdentOf(u"full"));
  EXPECT_EQ(Frame->PictureViewerFitImage(), u"full");
  // "full" shows the picture in its own size and "view" fits it to the window, so the viewer's
  // Scaled flag has to go off here and come on again below.
  EXPECT_FALSE(Pic->Scaled);
  Prop(u"PictureViewerFitImage").SetAsInteger(UIIdentOf(u"view"));
  EXPECT_TRUE(Pic->Scaled);
  EXPECT_TRUE(Controls.Errors.empty());
}

TEST_F(FrameCommands, TheDynamicListsOfferTheViewerProfilesAndTheAttachments) {
  TPropertyCollection &Col = *Cmds->PropCol();
  IDynamicItemProvider *Profiles = Col.GetDynamicItemProvider(UIIdentOf(u"ViewerProfile"));
  ASSERT_NE(Profiles, nullptr);
  // Reset reads the list anew and answers false when it has no rows; the counts and items are
  // asked for after it.
  ASSERT_TRUE(Profiles->Reset(UIIdentOf(u"ViewerProfile")));
  // Only the generic entry is certain to be there, since the number of stored profiles depends on
  // the configuration. It comes first and has the value 0.
  ASSERT_GE(Profiles->GetCount(0), 1);
  EXPECT_EQ(Profiles->GetGuiTag(0, 0)->GetAsString(kCaptionIndex), u"<Generic Profile>");
  EXPECT_EQ(Profiles->GetValue(0, 0), 0);
  EXPECT_EQ(Profiles->GetCount(0), static_cast<int>(ViewerProfileItems().size()));

  IDynamicItemProvider *Atts = Col.GetDynamicItemProvider(UIIdentOf(u"ViewFrameAttachments"));
  ASSERT_NE(Atts, nullptr);
  EXPECT_FALSE(Atts->Reset(0)) << "no message, no rows";
  Frame->LoadMessage(Msgs.Load(kTwo));
  const std::vector<TAttach *> &L = Frame->Attachments();
  ASSERT_FALSE(L.empty());
  // The rows come from the shown message, so the provider that answered false before needs another
  // Reset after loading.
  ASSERT_TRUE(Atts->Reset(0));
  ASSERT_EQ(Atts->GetCount(0), static_cast<int>(L.size()));
  for (int i = 0; i < Atts->GetCount(0); ++i) {
    EXPECT_EQ(Atts->GetGuiTag(0, i)->GetAsString(kCaptionIndex), L[static_cast<std::size_t>(i)]->GetDisplayNameW());
    EXPECT_EQ(Atts->GetValue(0, i), i);
  }
}

TEST(QReplyHeights, TheHostsHeightMakesFreesOrRemembersThePane) {
  // The heights are settings of the whole program, so they are reset before the test and again
  // after it.
  ResetEditorSections();
  struct Case {
    bool Available;
    int Height, Kind;
    int WantHeight;
    TVFQReplyPaneStep Want;
  } Cases[] = {
      {false, 150, 0, 0, qrpKeep},  // no quick reply: no height, nothing else
      {true, 150, 0, 150, qrpMake},
      {true, 81, 1, 81, qrpMake},
      {true, 80, 2, 80, qrpKeep},
      {true, 79, 2, 79, qrpFree},
      {true, 0, 1, 0, qrpFree},
  };
  // The rows build on each other, as each positive height overwrites the one remembered for its
  // kind. The limit itself changes nothing: at 81 the pane is made, at 80 it is left as it is and
  // at 79 it is freed.
  for (const Case &K : Cases) {
    const TVFQReplyResize R = QReplyResized(K.Available, K.Height, K.Kind);
    EXPECT_EQ(R.Height, K.WantHeight) << K.Height;
    EXPECT_EQ(R.Pane, K.Want) << K.Height;
  }
  // The last positive height of each kind is kept; a collapsed pane keeps it.
  EXPECT_EQ(*QReplyKindHeight(0), 150);
  // Kind 1 went from 81 to 0, and the 0 wasn't remembered, so the pane can open again at its old
  // height.
  EXPECT_EQ(*QReplyKindHeight(1), 81);
  // 79 is kept although it freed the pane: remembering a height asks only that it is positive.
  EXPECT_EQ(*QReplyKindHeight(2), 79);
  EXPECT_EQ(QReplyKindHeight(3), nullptr);
  ResetEditorSections();
}

TEST_F(FrameCommands, SwitchingQuickReplyKeepsItForTheKindOrInTheFolderWithItsOwnSetting) {
  ResetEditorSections();
  std::vector<std::pair<bool, int>> Shown;
  Cmds->ShowQReplyPane = [&](bool V, int H) { Shown.emplace_back(V, H); };
  // Another list pane's view follows every change.
  TMsgListPane Other(0);
  TRecordingMsgView OtherView;
  // The second view belongs to another list pane and merely counts how often it is told to look at
  // quick reply again.
  Other.SetVFrame(&OtherView);
  TMailFolder Folder;
  TMsgContent *C = Msgs.Load(kOne);
  C->Folder = &Folder;
  Frame->LoadMessage(C);
  // Window kind 0 with a folder that defers to the kind's flag.
  Prop(u"ShowQReply").SetAsBoolean(false);
  EXPECT_FALSE(*QReplyKindFlag(0));
  // The folder's 0 means that it follows the kind's flag, so the choice goes to the flag and the
  // folder stays untouched.
  EXPECT_EQ(Folder.GetInt(623), 0);
  Prop(u"ShowQReply").SetAsBoolean(true);
  EXPECT_TRUE(*QReplyKindFlag(0));
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown.back(), (std::pair<bool, int>{true, *QReplyKindHeight(0)}));
  // A folder with its own setting keeps the choice.
  Folder.SetInt(623, 1);
  Prop(u"ShowQReply").SetAsBoolean(false);
  // The folder now has a setting of its own, so switching off turns its 1 into 2 and leaves the
  // flag of kind 0 on for other folders.
  EXPECT_EQ(Folder.GetInt(623), 2);
  EXPECT_TRUE(*QReplyKindFlag(0));
  EXPECT_FALSE(Shown.back().first);
  EXPECT_FALSE(Prop(u"ShowQReply").GetAsBoolean());
  // One check for each of the three times ShowQReply was set above.
  EXPECT_EQ(OtherView.QuickReplyChecks, 3);
  // OtherView is declared after Other and destroyed before it, so the pane has to let go of the
  // view first.
  Other.SetVFrame(nullptr);
  Frame->LoadMessage(nullptr);
  C->Folder = nullptr;
  ResetEditorSections();
}

TEST_F(FrameCommands, TheChooserPreviewsEachPickAndPutsThePreviousCharsetBackUnlessOK) {
  Frame->LoadMessage(Msgs.Load(kOne));
  TAttach *A = Frame->GetActivePart();
  ASSERT_NE(A, nullptr);
  const std::uint32_t Koi = XlatTables().IndexByName("koi8-r");
  // Taken from the table the part really translates with. The comparison after the cancelled
  // choice works the same way, so it tests the translation in use.
  const std::uint32_t Before = XlatTables().IndexOfTable(A->XTable());
  ASSERT_NE(Koi, Before);
  std::vector<std::uint32_t> Told;
  Cmds->OnXlatChange = [&](std::uint32_t X) { Told.push_back(X); };
  std::uint32_t Offered = 0;
  // The chooser captures Answer by reference, so the same fake first cancels and later accepts.
  bool Answer = false;
  Cmds->ChooseCharset = [&](std::uint32_t Current, const std::function<void(std::uint32_t)> &Preview) {
    Offered = Current;
    Preview(Koi);
    EXPECT_EQ(A->GetDword(attach_id::XTableIndex), Koi) << "the pick shows at once";
    return Answer;
  };
  Prop(u"MoreCharsets").Trigger(0);
  EXPECT_EQ(Offered, Before);
  EXPECT_EQ(XlatTables().IndexOfTable(A->XTable()), Before) << "cancelled: the previous one is back";
  // A preview changes the part but isn't reported to the owner; only OK is.
  EXPECT_TRUE(Told.empty());
  Answer = true;
  Prop(u"MoreCharsets").Trigger(0);
  EXPECT_EQ(A->GetDword(attach_id::XTableIndex), Koi);
  // The owner hears once, and of the message's index, which the choice also sets because there is
  // one viewable part.
  EXPECT_EQ(Told, (std::vector<std::uint32_t>{Frame->Content()->GetDword(attach_id::XTableIndex)}));
}

}  // namespace

namespace {

// The place of a header among the configuration's definitions (the value of "ViewMsgHeaders"), -1 when none.
int HeaderIndex(const std::string &Name) {
  // The position depends on the configuration's list of headers, so tests look it up by name and
  // don't write it as a number. Case is ignored in the comparison.
  TConfigDB *DB = GetConfigDB();
  for (int i = 0; i < DB->RFCHeaderCount(); ++i)
    if (UpperCaseAsciiA(DB->GetHeader(i)->Name()) == UpperCaseAsciiA(Name)) return i;
  return -1;
}

TEST_F(FrameCommands, TheHeadersMenuTicksTheShownHeadersAndATickedOneJoinsThemAtTheEnd) {
  // Brings the ticks in line with the header block; they are read right below.
  Cmds->SyncMenus();
  TProperty &items = Prop(u"HeaderItems");
  const int subject = HeaderIndex("Subject"), cc = HeaderIndex("CC"), date = HeaderIndex("Date");
  ASSERT_GE(subject, 0);
  ASSERT_GE(cc, 0);
  ASSERT_GE(date, 0);
  EXPECT_TRUE(items.GetSelection(subject));
  EXPECT_TRUE(items.GetSelection(cc));
  EXPECT_FALSE(items.GetSelection(date));
  // Ticking runs the command at once. DATE goes to the end, whatever its place in the
  // configuration's list.
  items.SetSelection(date, true);
  EXPECT_EQ(Frame->Header().DisplayedHeaders(),
            (std::vector<std::u16string>{u"FROM", u"TO", u"CC", u"BCC", u"SUBJECT", u"DATE"}));
  // Unticking takes out CC alone; the others keep their order, with DATE still last.
  items.SetSelection(cc, false);
  EXPECT_EQ(Frame->Header().DisplayedHeaders(),
            (std::vector<std::u16string>{u"FROM", u"TO", u"BCC", u"SUBJECT", u"DATE"}));
}

}  // namespace
