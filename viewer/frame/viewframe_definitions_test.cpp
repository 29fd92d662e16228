// The view frame's definitions as the program carries them: compiled with the
// other built-in definitions, the collection, its seven popup menus and the
// two layout collections must read as the tables below, item by item.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message_boxes.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_links.h"
#include "msglist/pane/msglist_pane.h"
#include "platform/message_loop.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/collections.h"
#include "uidef/model/layouts.h"
#include "uidef/model/properties.h"
#include "uidef/model/shortcut_texts.h"
#include "uidef/model/uidef_test_support.h"
#include "viewer/frame/frame_parts_test_support.h"
#include "viewer/frame/msg_view_frame.h"

namespace {

// The words the definitions use as values, known by their name hashes.
const char *const kWords[] = {"open",  "save",       "print",     "AttachSendTo", "pane",     "button",
                              "hide",  "newmessage", "reply",     "addtoaddrbook", "viewhistory", "copy",
                              "copyto", "selectall", "movedown",  "autodetect",   "setdefault", "SaveAs",
                              "view",  "width",      "full"};
// The shortcuts as they are written, known by their values.
const char *const kKeys[] = {"Ctrl+Enter", "Enter",     "Ctrl+S",     "Del",        "Ctrl+A",     "Shift+Ctrl+D",
                             "Ctrl+Alt+Right", "Ctrl+]", "Ctrl+Alt+Left", "Ctrl+[",  "Alt+Right",  "Alt+Left",
                             "Ctrl+R",    "F4",        "Shift+Ctrl+Enter", "Shift+F5", "Shift+Enter", "Ctrl+E",
                             "Shift+Del", "Ctrl+U",    "Ctrl+M",     "Ctrl+Ins",   "Ctrl+C",     "Alt+Ins",
                             "Space",     "Ctrl+F",    "F3",         "Ctrl+L",     "Shift+F3",   "F9",
                             "Alt+5",     "Ctrl+Num +", "Ctrl+Num -"};

// Compiles the built-in definitions for each test and turns layouts and properties into lines of
// text, so that a test compares whole menus with a readable table. Identifiers are stored as
// hashes and shortcuts as codes; the helpers below translate them back to the words used in the
// tables.
class ViewFrameDefinitions : public UidefTest {
protected:
  // The parser must be ready before the definitions are compiled. A failed compilation is fatal
  // here, and googletest then skips the test's body, so no test reads half-made definitions.
  void SetUp() override {
    UidefTest::SetUp();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    fViewFrame = Id(u"ViewFrame");
  }
  // The base class is taken down first and the parser scope last, so the parser is still there
  // while the base cleans up.
  void TearDown() override {
    UidefTest::TearDown();
    FinalizeParserScope();
  }
  // Looks a hash up in the table of known names; an identifier is only readable again if its name
  // was registered there.
  static std::string Name(std::uint32_t Ident) { return Utf16ToUtf8(GetCRC32Name(Ident)); }
  // Gives a value as its word when its low 32 bits are the hash of one in kWords, otherwise as a
  // decimal number. The cast matters because a hash with its top bit set arrives as a negative
  // number: -851115401 is 3443851895 as an unsigned value, and only that form can equal a hash.
  std::string Value(std::int64_t V) {
    for (const char *W : kWords)
      if (static_cast<std::uint32_t>(V) == Id(Utf8ToUtf16(W))) return W;
    // Plain numbers such as 0 or 112 end here, and so do the hashes of words that kWords does not
    // list. That is why some table lines below carry long signed numbers; adding such a word to
    // kWords would change those lines.
    return std::to_string(V);
  }
  // Returns the first spelling in kKeys whose code is K. A shortcut missing there is still
  // printed, but marked with a question mark: Ctrl+N is not listed and reads "?Ctrl+N" in the main
  // menu's table.
  static std::string Key(std::uint16_t K) {
    for (const char *T : kKeys)
      if (TextToShortCut(T) == K) return T;
    return "?" + ShortCutToText(K);
  }
  // The picture's name with a leading space, or nothing when there is no picture, so it can be
  // appended to a line without a check.
  static std::string Glyph(const TGuiTag &Tag) {
    return Tag.ImageRef() > kImageRefNone ? " image " + Name(Tag.ImageRef()) : std::string();
  }
  // One line per element: separators, then items with their caption,
  // command and value, glyph, shortcuts and "hidden"; a submenu's elements
  // indented below it.
  void Dump(const TPropertyLayoutElement *E, int Depth, std::vector<std::string> &Out) {
    // Goes along the siblings in this loop and down into submenus by recursion, so the lines come
    // out in the order in which a menu shows them.
    for (; E; E = E->Next.get()) {
      // Two spaces for each level: an item in a submenu of the top level starts with two, one a
      // level deeper with four.
      std::string Line(static_cast<std::size_t>(2 * Depth), ' ');
      // Format elements carry no item. Their ColId is a kind and not a collection: 1 is a line, 3
      // a break, and anything else shows as "<?>" so that it fails the comparison. They must be
      // handled before ColId is read as a name below.
      if (E->ElementType == etFormatCmd) {
        Out.push_back(Line + (E->ColId == 1 ? "<hr>" : E->ColId == 3 ? "<br>" : "<?>"));
        continue;
      }
      // Only an item from another collection gets its collection as a prefix, so "[MsgCtl].mReply"
      // is the message list's command and a bare "mTextCopy" the view frame's own.
      if (E->ColId != fViewFrame) Line += "[" + Name(E->ColId) + "].";
      Line += Name(E->ItemId);
      // An element whose item was not found still gives a line, which makes the missing item
      // visible in the comparison; its children are left out.
      TPropertyLayoutItem *Item = E->Item();
      if (!Item) {
        Out.push_back(Line + " (unbound)");
        continue;
      }
      Line += " \"" + Utf16ToUtf8(Item->GuiTag()->GetMenuCaption()) + "\"";
      // The headings of submenus, such as "mmView", have no property and stay with their caption
      // alone.
      if (Item->IsPropertyAttached()) {
        Line += " -> " + Name(Item->PropertyLinkRef()->GetProperty()->Id());
        // A choice of a select property and the first parameter of a link are printed alike, in
        // brackets. An item with neither, such as "mSelectAllAttachments", shows just the
        // property's name. Parameters after the first are not printed.
        if (Item->IsSelectListSingleItem())
          Line += "(" + Value(Item->SelectListValue()) + ")";
        else if (Item->PropertyLinkRef()->ParamCount() > 0)
          Line += "(" + Value(Item->PropertyLinkRef()->GetPropertyLinkParam(0).I) + ")";
      }
      Line += Glyph(*Item->GuiTag());
      // The first shortcut is introduced by "keys", the later ones by a comma, as in "keys
      // Ctrl+Ins, Ctrl+C". Their order is compared too.
      for (int i = 0; i < Item->ShortCutCount(); ++i) Line += (i ? ", " : " keys ") + Key(Item->GetShortCut(i));
      if (Item->IsHidden()) Line += " hidden";
      Out.push_back(Line);
      // Comes after the item's own line was added, so that a heading stands above its submenu.
      if (E->Child) Dump(E->Child.get(), Depth + 1, Out);
    }
  }
  // The whole layout as lines, the caption and kind first. A layout that cannot be found gives one
  // line saying so, which fails the comparison with a readable text in place of a null pointer.
  std::vector<std::string> Layout(const std::u16string &LayoutName) {
    std::vector<std::string> Out;
    TPropertyLayout *L = M().LocatePropertyLayout(Id(LayoutName), true);
    if (!L) return {"(no layout)"};
    // A layout that is not a popup menu ends in " ?", so the kind is checked together with the
    // caption.
    Out.push_back("caption \"" + Utf16ToUtf8(StringLinkToString(L->CaptionLink)) + "\"" +
                  (L->TypeId() == LayoutTypePopupMenu() ? " popup" : " ?"));
    // An empty layout adds nothing here and leaves the caption line alone.
    Dump(L->RootElement(), 0, Out);
    return Out;
  }
  // A property: its kind, change mode, caption and glyph, choices and default.
  std::string Property(TProperty &P) {
    // The name must come first and be followed by a space, because the test of the properties cuts
    // it out of the expected line at the first space.
    std::string S = Name(P.Id());
    // A kind without a case of its own prints as "?", so it cannot pass for one of the four known
    // kinds.
    switch (P.PropertyType()) {
      case ptBoolean: S += " boolean"; break;
      case ptTrigger: S += " trigger"; break;
      case ptSelect: S += " select"; break;
      case ptSelectMultiple: S += " multiple"; break;
      default: S += " ?"; break;
    }
    // Only the two special change modes are named; a property without either word has another
    // mode, the usual case in the table.
    if (P.ChangeMode() == pcmForceChange) S += " always";
    if (P.ChangeMode() == pcmNeverChange) S += " never";
    if (P.HasGuiTag()) {
      // Properties are described by their toolbar caption, whereas the menu lines use the menu
      // caption. An empty caption is left out, not printed as empty quotes.
      const std::u16string C = P.GuiTag()->GetToolbarCaption();
      if (!C.empty()) S += " \"" + Utf16ToUtf8(C) + "\"";
      S += Glyph(*P.GuiTag());
    }
    // Lists the choices in their defined order. A fixed choice gives its value and caption; a
    // dynamic one has neither at this point and gives only the name of its source, as in "{dynamic
    // GetCharsets}".
    if (const auto &L = P.SelectionList()) {
      S += " {";
      bool First = true;
      for (const TSelectionPair &Pair : L->Pairs()) {
        S += First ? "" : ", ";
        First = false;
        if (Pair.PairType == sptIntDynItem)
          S += "dynamic " + Name(Pair.Id);
        else
          S += Value(Pair.I) + " \"" + Utf16ToUtf8(Pair.GuiTag ? Pair.GuiTag->GetToolbarCaption() : u"") + "\"";
      }
      S += "}";
    }
    // A default is printed only if the property has a value. "ShowHeaders boolean default on" and
    // "ShowRFC822Info boolean" therefore differ: the second is null, which is not the same as off.
    if (P.PropertyType() == ptBoolean && !P.IsNull()) S += P.GetAsBoolean() ? " default on" : " default off";
    // The default goes through Value() like the choices, so both sides read the same, as "pane"
    // does in "AttachViewMode".
    if (P.PropertyType() == ptSelect && !P.IsNull()) S += " default " + Value(P.GetAsInteger());
    return S;
  }
  // The hash of the view frame's collection, set once the definitions are compiled. Dump()
  // compares with it to decide whether an item needs a prefix.
  std::uint32_t fViewFrame = 0;
};

// Compiling can succeed and still leave messages in the log, so the log is searched as well; it is
// printed in full if one is found.
TEST_F(ViewFrameDefinitions, TheDefinitionsCompileWithoutMessages) {
  EXPECT_EQ(ExLog().find("GUIDEF"), std::string::npos) << ExLog();
  TPropertyCollection *C = M().FindPropertyCollection(fViewFrame);
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(StringLinkToString(C->CaptionLink), u"Message Viewer");
}

// Properties are looked up by name, so the order of the rows has no meaning here, unlike in the
// menu tables.
TEST_F(ViewFrameDefinitions, EveryPropertyHasItsKindChoicesAndDefault) {
  TPropertyCollection *C = M().FindPropertyCollection(fViewFrame);
  ASSERT_NE(C, nullptr);
  // One row for each property, in the form that Property() writes: name, kind, change mode,
  // caption and picture, choices, default. A changed default or a choice moved within its list
  // shows up as a changed row.
  const std::vector<std::string> Want = {
      "AttachViewMode select always {pane \"Show on a &Pane\", button \"Show as a &Button\", hide \"&Hide\"} default pane",
      "AttachPaneViewMode select {0 \"&Large icons\", 1 \"&Small icons\"} default 0",
      "AttachPaneViewPlace select {0 \"Pane on the L&eft\", 1 \"Pane on the &Bottom\", 2 \"Pane on the &Right\", "
      "3 \"Pane on the &Top\"} default 0",
      "DefaultAttachAction select {open \"&Open...\", save \"&Save...\", print \"&Print...\"} default open",
      "AttachedObjects select never {dynamic ViewFrameAttachments}",
      "AttachedObjectsOpen select never {dynamic ViewFrameAttachments}",
      "AttachedObjectsSave select never {dynamic ViewFrameAttachments}",
      "AttachedObjectsPrint select never {dynamic ViewFrameAttachments}",
      "AttachedObjectsDelete select never {dynamic ViewFrameAttachments}",
      "ViewerProfile select {dynamic ViewerProfile}",
      "SetMessageCharset select {dynamic GetCharsets}",
      "HeaderItems multiple {dynamic ViewMsgHeaders}",
      "PictureViewerFitImage select {view \"View\", width \"Width\", full \"Full\"} default view",
      "DownloadRule select {2 \"Always show\", 3 \"Configured (reject unknown)\"}",
      "ShowHeaders boolean default on",
      "DisplaySenderImage boolean default on",
      "ShowRFC822Info boolean",
      "ViewUsePlainView boolean",
      "ShowSmileys boolean",
      "ShowQReply boolean",
      "PreferPhotoFromAddrBook boolean",
      "FitHeadersToImage boolean",
      "AutoDLRogue boolean",
      "AutoDLSmileys boolean",
      "ShowCurrentPartSize boolean",
      "CurAttachAction trigger",
      "DelCurAttachAction trigger",
      "SelectAllAttachments trigger",
      "SaveAllAttachments trigger",
      "SaveAllAttachmentsTo trigger",
      "SaveSelectedAttachmentsTo trigger",
      "MoreCharsets trigger \"More Character Sets...\"",
      "MessageURLCopy trigger",
      "MessageURLOpen trigger",
      "MessageTextAddressAction trigger",
      "ShowQRPhone trigger",
      "ShowQRFreeText trigger",
      "ShowQRURL trigger",
      "ShowQREmail trigger",
      "MessageTextAction trigger",
      "MessageSelectedTextAction trigger",
      "EditViewerProfiles trigger \"Manage Viewer Profiles...\"",
      "CharsetAction trigger",
      "ViewerPrefs trigger",
      "ViewSizeHi trigger",
      "ViewSizeLow trigger",
      "PictureViewerAction trigger",
      "MessageReloadHTMLImages trigger",
      "ImageDownload trigger",
      "MessageFind trigger \"&Find...\" image bTextFind",
      "MessageFindNext trigger \"Find &Next\" image bFindNext",
      "MessageFindPrev trigger \"Find &Previous\" image bFindPrev",
      "HeaderTextCopy trigger",
      "HeaderURLOpen trigger",
      "HeaderAddressAction trigger",
      "EditHeaders trigger",
      "EditHeaderLayout trigger",
      "DownloadImagesForCurrentMsg trigger",
      "DownloadAllImages trigger",
      "ClearImageList trigger",
      "ShowURLManager trigger",
  };
  // A missing property is reported and the loop goes on, so one run shows the full set of
  // differences.
  for (const std::string &W : Want) {
    // Takes the text before the first space: "ShowQReply boolean" gives "ShowQReply".
    const std::string PropName = W.substr(0, W.find(' '));
    TProperty *P = C->FindProperty(Id(Utf8ToUtf16(PropName)));
    if (!P) {
      ADD_FAILURE() << "no property " << PropName;
      continue;
    }
    EXPECT_EQ(Property(*P), W);
  }
  // The rows have different names and each was looked up above, so an equal count leaves no room
  // for a property that the table does not know.
  EXPECT_EQ(C->GetPropertyCount(), static_cast<int>(Want.size()));  // and nothing else
}

// Two ways to reach the attachments: the pane's menu acts on the selected ones through commands
// with a value, while the button's menu offers a list of attachments for each action.
TEST_F(ViewFrameDefinitions, TheAttachmentMenus) {
  // Enter saves and Ctrl+Enter opens, which is easy to take for a mistake when the definitions are
  // edited. The last item sets AttachViewMode to "button"; its counterpart in the button's menu
  // sets it back to "pane".
  EXPECT_EQ(Layout(u"ViewFrame_AttachPanePopup"),
            (std::vector<std::string>{
                "caption \"Attachment Pane Pop-up Menu\" popup",
                "mCurAttachOpen \"&Open...\" -> CurAttachAction(open) image bOpen keys Ctrl+Enter",
                "mCurAttachSave \"&Save...\" -> CurAttachAction(save) image bSave keys Enter",
                "mCurAttachSaveToFolder \"Save to a Folder...\" -> SaveSelectedAttachmentsTo keys Ctrl+S",
                "mCurAttachPrint \"&Print...\" -> CurAttachAction(print) image bPrint",
                "mCurAttachDelete \"&Delete\" -> DelCurAttachAction image bDelete keys Del",
                "mCurAttachResend \"Resend to...\" -> CurAttachAction(AttachSendTo)",
                "<hr>",
                "mSelectAllAttachments \"Select All\" -> SelectAllAttachments keys Ctrl+A",
                "<hr>",
                "mmView \"&View\"",
                "  mAttachPaneViewMode \"(Attachment Pane display)\" -> AttachPaneViewMode",
                "  <hr>",
                "  mAttachPaneViewPlace \"(Attachment Pane placement)\" -> AttachPaneViewPlace",
                "  <hr>",
                "  mAttachPaneHideToButton \"Show as Button\" -> AttachViewMode(button)",
            }));
  // Each action has a property of its own behind its list, AttachedObjectsOpen,
  // AttachedObjectsSave and so on, so the property that changes tells which action was chosen.
  EXPECT_EQ(Layout(u"ViewFrame_AttachButtonPopup"),
            (std::vector<std::string>{
                "caption \"Attachment Button Pop-up Menu\" popup",
                "mAttachObject \"(the attachments)\" -> AttachedObjects",
                "<hr>",
                "mmOpenObj \"Open\"",
                "  mAttachObjectOpen \"(the attachments)\" -> AttachedObjectsOpen",
                "mmSaveObj \"Save\"",
                "  mAttachObjectSave \"(the attachments)\" -> AttachedObjectsSave",
                "mmPrintObj \"Print\"",
                "  mAttachObjectPrint \"(the attachments)\" -> AttachedObjectsPrint",
                "mmDeleteObj \"Delete\"",
                "  mAttachObjectDelete \"(the attachments)\" -> AttachedObjectsDelete",
                "<hr>",
                "mAttachSaveAll \"Save &all\" -> SaveAllAttachments image bSaveAll",
                "mAttachSaveAllTo \"Save all to...\" -> SaveAllAttachmentsTo keys Shift+Ctrl+D",
                "<hr>",
                "mmDefaultAction \"Default action\"",
                "  mAttachDefAction \"(default attachment action)\" -> DefaultAttachAction",
                "mAttachButtonHideToPane \"Show on Pane\" -> AttachViewMode(pane)",
            }));
}

// This menu mixes the frame's own items with commands of the message list, which carry the
// "[MsgCtl]" prefix and act through the list's collection.
TEST_F(ViewFrameDefinitions, TheViewMenuOfThePartViewers) {
  // The vectors are compared whole, so an item added, moved or renamed fails the test. The hidden
  // items are listed because their shortcuts count: Space reaches "mTextMoveDown" although the
  // menu does not show it. "mCharsetNone" and "mCharset" share one property, the first with the
  // fixed value 0 and the second with its full list.
  EXPECT_EQ(Layout(u"ViewFrame_ViewPopup"),
            (std::vector<std::string>{
                "caption \"Message View Pane Pop-up Menu\" popup",
                "[MsgCtl].mmNextUnread \"Move to &Next Unread\" -> MLVMoveToUnread(-851115401) keys Ctrl+Alt+Right, Ctrl+] hidden",
                "[MsgCtl].mmPrevUnread \"Move to Pre&vious Unread\" -> MLVMoveToUnread(1971886622) keys Ctrl+Alt+Left, Ctrl+[ hidden",
                "[MsgCtl].mlMoveNext \"Move to Next Viewed\" -> MLVMoveToViewed(-851115401) keys Alt+Right hidden",
                "[MsgCtl].mlMovePrev \"Move to Previously Viewed\" -> MLVMoveToViewed(1971886622) keys Alt+Left hidden",
                "mCopyURL \"Copy URL\" -> MessageURLCopy image bCopy",
                "mOpenURL \"&Open URL\" -> MessageURLOpen",
                "mNewMsgThisAddress \"&Write a Message to This Address\" -> MessageTextAddressAction(newmessage) "
                "image bNewMsg",
                "mReplyThisAddress \"Reply to this address\" -> MessageTextAddressAction(reply) image bReply",
                "<hr>",
                "mAddAddrBook \"Add to Address Book\" -> MessageTextAddressAction(addtoaddrbook) image bNewContact",
                "mAddrMsgHistory \"View messaging history with this person\" -> "
                "MessageTextAddressAction(viewhistory) image bAddrMsgHist",
                "<hr>",
                "mmMessage \"&Message\"",
                "  [MsgCtl].mReply \"&Reply\" -> MessageAction(-2085199592) image bReply keys Ctrl+R, Ctrl+Enter",
                "  [MsgCtl].mReplyQuotSelText \"Reply quoting selected text\" -> MessageAction(1040357357) keys F4",
                "  [MsgCtl].mReplyAll \"Reply to &All\" -> MessageAction(1159758984) keys Shift+Ctrl+Enter",
                "  [MsgCtl].mReplyToAllQuotingSelectedText \"Reply to All quoting selected text\" -> MessageAction(-610458574)",
                "  [MsgCtl].mForward \"For&ward\" -> MessageAction(-1091095331) image bForward keys Shift+F5, Shift+Enter",
                "  [MsgCtl].mRedirect \"Redirec&t\" -> MessageAction(23696496) keys Ctrl+E",
                "  [MsgCtl].mMsgSaveAs \"&Save As...\" -> MessageAction(9493036) image bSave keys Ctrl+S",
                "  [MsgCtl].mMsgPrint \"&Print...\" -> MessageAction(210073503) image bPrint",
                "  [MsgCtl].mmMsgDelete \"&Delete\" -> MessageDelete(112) image bDelete keys Del, Shift+Del",
                "  <hr>",
                "  [MsgCtl].mMsgMarkUnread \"Mark as &Unread\" -> MessageMarkUnread keys Ctrl+U",
                "  [MsgCtl].mMsgMarkRead \"Mark as &Read\" -> MessageMarkRead keys Ctrl+M",
                "<hr>",
                "mQRCode \"Generate QR Code\" image bQRCode",
                "  mShowQRPhone \"Phone Number\" -> ShowQRPhone",
                "  mShowQRFreeText \"Text\" -> ShowQRFreeText",
                "  mShowQRURL \"URL\" -> ShowQRURL",
                "  mShowQREmail \"Email\" -> ShowQREmail",
                "mTextCopy \"Copy\" -> MessageSelectedTextAction(copy) image bCopy keys Ctrl+Ins, Ctrl+C",
                "mTextCopyTo \"&Copy to...\" -> MessageSelectedTextAction(copyto) image bCopyTo keys Alt+Ins",
                "mTextSelectAll \"Select All\" -> MessageTextAction(selectall) keys Ctrl+A",
                "mTextMoveDown \"Move Down\" -> MessageTextAction(movedown) keys Space hidden",
                "<hr>",
                "mFindDlg \"&Find...\" -> MessageFind image bTextFind keys Ctrl+F",
                "mFindNext \"Find &Next\" -> MessageFindNext image bFindNext keys F3, Ctrl+L",
                "mFindPrev \"Find &Previous\" -> MessageFindPrev image bFindPrev keys Shift+F3",
                "<hr>",
                "mmHeaders \"Headers\"",
                "  mHeadersShow \"Show\" -> ShowHeaders",
                "  <hr>",
                "  mHeaders \"(header items)\" -> HeaderItems",
                "  <hr>",
                "  mEditHeaders \"Edit &Headers...\" -> EditHeaders",
                "  mHeaderPrefs \"Header Layout...\" -> EditHeaderLayout",
                "mShowRFC822Info \"RFC-&822 headers\" -> ShowRFC822Info",
                "[MsgCtl].mVerify \"Ver&ify\" -> MessageSecurityVerify",
                "[MsgCtl].mViewSource \"&View source\" -> MessageSourceView keys F9",
                "<hr>",
                "mmCharsets \"Charact&er set\"",
                "  mCharsetNone \"&None\" -> SetMessageCharset(0)",
                "  <hr>",
                "  mCharset \"(message character set)\" -> SetMessageCharset",
                "  <hr>",
                "  mCharsetAutodetect \"&Auto-detect\" -> CharsetAction(autodetect) keys Alt+5",
                "  MoreCharsets \"More Character Sets...\" -> MoreCharsets",
                "  mCharsetSetDefault \"&Set as default\" -> CharsetAction(setdefault)",
                "mmViewProfile \"Viewer Profile\"",
                "  ViewerProfile \"(the viewer profiles)\" -> ViewerProfile",
                "  <br>",
                "  EditViewerProfiles \"Manage Viewer Profiles...\" -> EditViewerProfiles",
                "mUsePlainViewer \"Use Plain Text Viewer\" -> ViewUsePlainView",
                "mShowSmileys \"Smileys\" -> ShowSmileys image bSmile",
                "<hr>",
                "ViewSizeHi \"Zoom in\" -> ViewSizeHi keys Ctrl+Num +",
                "ViewSizeLow \"Zoom out\" -> ViewSizeLow keys Ctrl+Num -",
                "<hr>",
                "mViewerPrefs \"&Preferences...\" -> ViewerPrefs image bPrefs",
            }));
}

// The smaller menus of the frame, one comparison each. They do not stop at the first difference,
// so one run reports on the four of them.
TEST_F(ViewFrameDefinitions, TheHeaderPictureAndImageMenus) {
  // The security menu is defined without items, so its caption line is all that Layout() returns.
  EXPECT_EQ(Layout(u"ViewFrame_SecurityPopup"), (std::vector<std::string>{"caption \"Security Pop-up Menu\" popup"}));
  // The "Headers" submenu is the same as in the view menu and names the same items, so a change to
  // one of those items has to be made in both tables.
  EXPECT_EQ(Layout(u"ViewFrame_HeaderPopup"),
            (std::vector<std::string>{
                "caption \"Message Header Pop-up Menu\" popup",
                "mHeaderTextCopy \"Copy\" -> HeaderTextCopy image bCopy",
                "mHeaderOpenLink \"Open this link\" -> HeaderURLOpen",
                "mHeaderNewMessageThisAddress \"&Write a Message to This Address\" -> HeaderAddressAction(newmessage) "
                "image bNewMsg",
                "mHeaderReplyAddress \"Reply to this address\" -> HeaderAddressAction(reply) image bReply",
                "<hr>",
                "mHeaderAddToAddrBook \"Add to Address Book\" -> HeaderAddressAction(addtoaddrbook) image bNewContact",
                "mHeaderAddrMsgHistory \"View messaging history with this person\" -> "
                "HeaderAddressAction(viewhistory) image bAddrMsgHist",
                "<hr>",
                "mmHeaders \"Headers\"",
                "  mHeadersShow \"Show\" -> ShowHeaders",
                "  <hr>",
                "  mHeaders \"(header items)\" -> HeaderItems",
                "  <hr>",
                "  mEditHeaders \"Edit &Headers...\" -> EditHeaders",
                "  mHeaderPrefs \"Header Layout...\" -> EditHeaderLayout",
                "mmSenderPhoto \"Contact Photo\"",
                "  mDisplaySender \"Display contact's photo\" -> DisplaySenderImage",
                "  mPreferPhotoFromAddrBook \"Prefer photo from Address Book\" -> PreferPhotoFromAddrBook",
                "  mFitHeadersToImage \"Fit headers to image\" -> FitHeadersToImage",
                "mShowCurrentPartSize \"Display current part size\" -> ShowCurrentPartSize",
            }));
  // The property has three choices, view, width and full, but the menu offers only the first and
  // the last.
  EXPECT_EQ(Layout(u"ViewFrame_PictureViewerPopup"),
            (std::vector<std::string>{
                "caption \"Picture Viewer Pop-up Menu\" popup",
                "mImageCopy \"Copy\" -> PictureViewerAction(copy) image bCopy",
                "mImageSaveAs \"&Save As...\" -> PictureViewerAction(SaveAs) image imgvSaveAs",
                "<hr>",
                "mFitPictureView \"Fit Image\" -> PictureViewerFitImage(view) image imgvFitImage",
                "mFitPictureActual \"Zoom Original\" -> PictureViewerFitImage(full) image imgvZoomOriginal",
            }));
  // "DownloadRule" is tied to the select property as a whole, so no value follows its name; its
  // choices are checked with the properties.
  EXPECT_EQ(Layout(u"ViewFrame_ImagesPopup"),
            (std::vector<std::string>{
                "caption \"Remote Images Pop-up Menu\" popup",
                "DownloadImagesForCurrentMsg \"Download images for current message\" -> DownloadImagesForCurrentMsg",
                "DownloadAllImages \"Download all images\" -> DownloadAllImages",
                "ClearImageList \"Clear image list\" -> ClearImageList",
                "<hr>",
                "DownloadRule \"Download filter\" -> DownloadRule",
                "<hr>",
                "mShowURLManager \"Advanced image download manager\" -> ShowURLManager",
            }));
}

// A shortcut of a popup menu, used in a frame's own copy of the collection,
// fires its command with the item's value.
TEST_F(ViewFrameDefinitions, ShortcutsFireTheirCommandsInAFramesCopy) {
  // A copy like the one a frame works with. It was handed out by the manager and has to be given
  // back to it at the end of the test.
  std::shared_ptr<TPropertyCollection> Copy = M().DuplicatePropertyCollection(fViewFrame);
  ASSERT_NE(Copy, nullptr);
  auto Client = std::make_shared<TRecordingClient>();
  std::vector<std::string> Fired;
  // Writes down each change as the property's name and value. A trigger fired without a parameter
  // reads as 0, hence "DelCurAttachAction(0)" below.
  Client->OnChange = [&](TProperty &P) { Fired.push_back(Name(P.Id()) + "(" + Value(P.GetAsInteger()) + ")"); };
  Copy->RegisterPropertyClient(Client);
  // A menu, a shortcut in it, the change it must cause and whether its item is hidden.
  struct Case {
    const char16_t *Layout;
    const char *Key, *Fires;
    bool Hidden;
  } Cases[] = {
      {u"ViewFrame_AttachPanePopup", "Enter", "CurAttachAction(save)", false},
      {u"ViewFrame_AttachPanePopup", "Ctrl+Enter", "CurAttachAction(open)", false},
      {u"ViewFrame_AttachPanePopup", "Del", "DelCurAttachAction(0)", false},
      {u"ViewFrame_ViewPopup", "Space", "MessageTextAction(movedown)", true},
      {u"ViewFrame_ViewPopup", "Alt+5", "CharsetAction(autodetect)", false},
  };
  for (const Case &C : Cases) {
    TPropertyLayoutItem *Found = nullptr;
    // Searches depth first for the item with the shortcut. It is a std::function, caught by
    // reference, because a lambda cannot call itself by name. Once Found is set the loops end at
    // each level, so the first item in menu order wins.
    std::function<void(const TPropertyLayoutElement *)> Walk = [&](const TPropertyLayoutElement *E) {
      for (; E && !Found; E = E->Next.get()) {
        if (TPropertyLayoutItem *I = E->Item())
          for (int k = 0; k < I->ShortCutCount(); ++k)
            if (I->GetShortCut(k) == TextToShortCut(C.Key)) Found = I;
        Walk(E->Child.get());
      }
    };
    Walk(M().LocatePropertyLayout(Id(C.Layout), true)->RootElement());
    // The rest of the round uses the item, so a shortcut that is not found ends the test here and
    // names the key.
    ASSERT_NE(Found, nullptr) << C.Key;
    // Being hidden takes an item out of sight only: Space belongs to a hidden item and must still
    // fire its command below.
    EXPECT_EQ(Found->IsHidden(), C.Hidden) << C.Key;
    // The item's link belongs to the shared definitions. The duplicate is bound to the property of
    // the same name in the copy, so firing it reaches this frame's clients and not the
    // definitions.
    std::shared_ptr<TPropertyLink> Link = Found->PropertyLinkRef()->Duplicate(*Copy);
    ASSERT_NE(Link->GetProperty(), nullptr) << C.Key;
    // Shows that the link really points into the copy; otherwise the recording client would hear
    // nothing.
    EXPECT_EQ(Link->GetProperty()->Parent(), Copy.get());
    // Enabled first, so that the result does not depend on the state in which the definitions
    // leave the command.
    Link->GetProperty()->Enable(true);
    // Cleared after enabling, so that only what Apply() causes is compared.
    Fired.clear();
    Link->Apply();
    // Exactly one change is expected, with the item's value: a command fired twice fails as well.
    EXPECT_EQ(Fired, std::vector<std::string>{C.Fires}) << C.Key;
  }
  // The client writes into Fired, a local of this test, so it is taken off before the copy is
  // given back.
  Copy->UnregisterPropertyClient(Client);
  M().ReleasePropertyCollection(Copy);
}

// The embedded and the inline viewer have captions of their own but must tie the same menus to the
// same controls, so one table serves both.
TEST_F(ViewFrameDefinitions, BothLayoutCollectionsBindTheSevenMenusToTheFramesControls) {
  // The position in this table is compared too: item 0 of a collection must be the attachment
  // pane's menu on "lvFiles", item 6 the images menu.
  const std::vector<std::pair<const char16_t *, std::string>> Want = {
      {u"ViewFrame_AttachPanePopup", "lvFiles"},
      {u"ViewFrame_AttachButtonPopup", "AttachButtonPopupParent"},
      {u"ViewFrame_SecurityPopup", "SecurityPopupParent"},
      {u"ViewFrame_ViewPopup", "ViewPopupParent"},
      {u"ViewFrame_HeaderPopup", "xtAddr"},
      {u"ViewFrame_PictureViewerPopup", "PictureViewerPopupParent"},
      {u"ViewFrame_ImagesPopup", "ImagesPopupParent"},
  };
  // Inside this loop Name is the collection's name and hides the fixture's function Name().
  for (const auto &[Name, Caption] : {std::pair<const char16_t *, const char16_t *>{u"ViewFrame", u"Embedded Message Viewer"},
                                      {u"ViewFrameInline", u"Inplace Message Preview"}}) {
    const TLayoutCollection *LC = M().FindLayoutCollection(Id(Name), true);
    ASSERT_NE(LC, nullptr) << Utf16ToUtf8(Name);
    EXPECT_EQ(StringLinkToString(LC->CaptionLink), Caption);
    // Checked before the items are read, since the loop below takes its indexes from the table and
    // not from the collection.
    ASSERT_EQ(LC->ItemCount(), static_cast<int>(Want.size())) << Utf16ToUtf8(Name);
    for (std::size_t i = 0; i < Want.size(); ++i) {
      const TLayoutCollectionItem *I = LC->GetItem(static_cast<int>(i));
      EXPECT_EQ(I->ItemId, Id(Want[i].first)) << Utf16ToUtf8(Name) << " " << i;
      EXPECT_EQ(I->Control, Want[i].second) << Utf16ToUtf8(Name) << " " << i;
      EXPECT_EQ(I->TypeId, LayoutTypePopupMenu());
    }
  }
}

}  // namespace

namespace {

// Adds nothing to the fixture; it gives the tests of the window's commands a group name of their
// own.
class ViewFrameWindowCommands : public ViewFrameDefinitions {};

// The lines of a layout (items with the captions of the items they name)
// from the one starting with First to the next line
// at that depth (a submenu and its items).
std::vector<std::string> Block(const std::vector<std::string> &Lines, const std::string &First) {
  // The result also serves as the state: while it is empty the block has not begun, afterwards the
  // loop looks for its end. If no line starts with First, it stays empty.
  std::vector<std::string> r;
  for (const std::string &l : Lines) {
    // rfind() at position 0 tests only the start of the line, so a caption that contains First
    // further on does not begin a block.
    if (r.empty() && l.rfind(First, 0) != 0) continue;
    // Two leading spaces mean a line inside the submenu, at whatever depth. After
    // "[MailerForm].mmMessage" the lines "  <hr>" and "    [MsgCtl].NewMessageQT" are kept, and
    // the next heading without indent ends the block. First must therefore name an item of the top
    // level.
    if (!r.empty() && l.rfind("  ", 0) != 0) break;
    r.push_back(l);
  }
  return r;
}

}  // namespace

// The main menu names the same list commands as the view menu but with fewer keys and partly other
// captions: "mReply" has Ctrl+R alone here and also Ctrl+Enter there. The two tables are therefore
// kept apart.
TEST_F(ViewFrameWindowCommands, TheMainWindowsMessageMenuNamesTheListsCommands) {
  const std::vector<std::string> menu = Block(Layout(u"MainForm_MainMenu"), "[MailerForm].mmMessage");
  EXPECT_EQ(menu, (std::vector<std::string>{
                      "[MailerForm].mmMessage \"&Message\"",
                      "  [MailerForm].NewMessage \"&New Message\" -> NewMessage image Message keys ?Ctrl+N",
                      "  <hr>",
                      "  [MsgCtl].mReply \"&Reply\" -> MessageAction(-2085199592) image bReply keys Ctrl+R",
                      "  [MsgCtl].mReplyAll \"Reply to &All\" -> MessageAction(1159758984) keys Shift+Ctrl+Enter",
                      "  [MsgCtl].mForward \"For&ward\" -> MessageAction(-1091095331) image bForward keys Shift+F5",
                      "  <hr>",
                      "  [MsgCtl].mmMsgDelete \"&Delete\" -> MessageDelete(112) image bDelete",
                      "  <hr>",
                      "  [MsgCtl].mMsgMarkRead \"Mark as R&ead\" -> MessageMarkRead keys Ctrl+M",
                      "  [MsgCtl].mMsgMarkUnread \"Mark as &Unread\" -> MessageMarkUnread keys Ctrl+U",
                      "  [MsgCtl].mMarkSpam \"Mark as &Junk\" -> MarkSpam(1)",
                      "  [MsgCtl].mMarkNotSpam \"Mark as N&ot Junk\" -> MarkSpam(0)",
                      "  <hr>",
                      "  [MsgCtl].mMoreTags \"&Tag Message...\" -> MoreTags",
                      "  <hr>",
                      "  [MsgCtl].mVerify \"Ver&ify\" -> MessageSecurityVerify",
                      "  <hr>",
                      "  [MsgCtl].mAddSenders \"Add &Senders to Address Book\" -> AddAddrBook(0) image bNewContact",
                      "  [MsgCtl].mAddRecipients \"Add Re&cipients to Address Book\" -> AddAddrBook(1)",
                      "  <hr>",
                      "  [MsgCtl].mViewSource \"&View source\" -> MessageSourceView keys F9",
                      "  <hr>",
                      "  [MailerForm].mmNewMessageQT \"New Message from &Quick Template\"",
                      "    [MsgCtl].NewMessageQT \"New Message with\" -> NewMessageQT",
                      "  [MailerForm].mmMassMessageQT \"&Mass Mailing from Quick Template\"",
                      "    [MailerForm].MassMessageQT \"Mass Mailing from Quick &Template\" -> MassMessageQT",
                      "  [MailerForm].mmNewMsgTo \"Messa&ge To\"",
                      "    [MailerForm].WriteToFavourite \"Fa&vourites\" -> WriteToFavourite",
                  }));
}

// The junk commands sit in the main window's Message menu and in the list's
// pop-up menu beside the read marks, and each fires the junk command of a
// list pane's copy of the commands with its own value.
TEST_F(ViewFrameWindowCommands, TheJunkCommandsSitInTheMessageMenuAndTheListPopupAndFireTheirCommand) {
  const std::vector<std::string> popup = Layout(u"MsgCtl_ListPopup");
  // The position of a line, or the number of lines if it is missing; the check on u below relies
  // on this.
  const auto at = [](const std::vector<std::string> &Lines, const std::string &Line) {
    return std::find(Lines.begin(), Lines.end(), Line) - Lines.begin();
  };
  const std::vector<std::string> menu = Block(Layout(u"MainForm_MainMenu"), "[MailerForm].mmMessage");
  // Pairs each menu with its own form of the same item: indented within the main window's block,
  // at the top level in the list's pop-up menu.
  for (const auto &[Lines, Unread] :
       {std::pair{menu, std::string("  [MsgCtl].mMsgMarkUnread \"Mark as &Unread\" -> MessageMarkUnread keys Ctrl+U")},
        std::pair{popup, std::string("[MsgCtl].mMsgMarkUnread \"Mark as &Unread\" -> MessageMarkUnread keys Ctrl+U")}}) {
    // The text before the bracket: two spaces for the main menu, nothing for the pop-up. It is put
    // before the expected lines and also tells the two menus apart.
    const std::string indent = Unread.substr(0, Unread.find('['));
    const auto u = at(Lines, Unread);
    // Covers both a missing line and one too near the end. With 10 lines and no match u is 10, and
    // 12 is not below 10, so the test stops before it reads past the end.
    ASSERT_LT(u + 2, static_cast<std::ptrdiff_t>(Lines.size())) << Unread;
    EXPECT_EQ(Lines[static_cast<std::size_t>(u + 1)], indent + "[MsgCtl].mMarkSpam \"Mark as &Junk\" -> MarkSpam(1)");
    // The main window's menu has "&New Message": its item takes another letter.
    EXPECT_EQ(Lines[static_cast<std::size_t>(u + 2)],
              indent + "[MsgCtl].mMarkNotSpam \"Mark as " + (indent.empty() ? "&Not" : "N&ot") + " Junk\" -> MarkSpam(0)");
  }

  SetMainThread();
  TMsgListPane Pane(0);
  // Has to come before PropCol() is asked for, as the pane's copy of the commands is set up here.
  Pane.Commands().InitializePropertyCollection();
  // The pane's commands keep this collection, so the test only borrows it and, unlike with the
  // frame's copy above, does not release it.
  TPropertyCollection *Copy = Pane.Commands().PropCol();
  ASSERT_NE(Copy, nullptr);
  auto Client = std::make_shared<TRecordingClient>();
  std::vector<std::string> Fired;
  Client->OnChange = [&](TProperty &P) { Fired.push_back(Name(P.Id()) + "(" + Value(P.GetAsInteger()) + ")"); };
  Copy->RegisterPropertyClient(Client);
  struct Case {
    const char16_t *Layout;
    const char16_t *Item;
    const char *Fires;
  } Cases[] = {
      {u"MainForm_MainMenu", u"mMarkSpam", "MarkSpam(1)"},
      {u"MainForm_MainMenu", u"mMarkNotSpam", "MarkSpam(0)"},
      {u"MsgCtl_ListPopup", u"mMarkSpam", "MarkSpam(1)"},
      {u"MsgCtl_ListPopup", u"mMarkNotSpam", "MarkSpam(0)"},
  };
  // Both items fire the same property, MarkSpam, and differ only in the value, 1 or 0, so the
  // value is what this loop really checks.
  for (const Case &C : Cases) {
    const std::string What = Utf16ToUtf8(C.Layout) + " " + Utf16ToUtf8(C.Item);
    TPropertyLayoutItem *Found = nullptr;
    std::function<void(const TPropertyLayoutElement *)> Walk = [&](const TPropertyLayoutElement *E) {
      for (; E && !Found; E = E->Next.get()) {
        // The item is found by collection and name, as these have no shortcut. Format elements are
        // ruled out first, because their ColId is a kind and not a collection.
        if (E->ElementType != etFormatCmd && E->ColId == Id(u"MsgCtl") && E->ItemId == Id(C.Item)) Found = E->Item();
        Walk(E->Child.get());
      }
    };
    Walk(M().LocatePropertyLayout(Id(C.Layout), true)->RootElement());
    ASSERT_NE(Found, nullptr) << What;
    // Binds the item's command to the pane's copy, the way a menu opened for that pane needs it.
    std::shared_ptr<TPropertyLink> Link = Found->PropertyLinkRef()->Duplicate(*Copy);
    ASSERT_NE(Link->GetProperty(), nullptr) << What;
    EXPECT_EQ(Link->GetProperty()->Parent(), Copy) << What;
    Link->GetProperty()->Enable(true);
    // Drops whatever enabling may have reported, so one entry from Apply() is left to compare.
    Fired.clear();
    Link->Apply();
    EXPECT_EQ(Fired, std::vector<std::string>{C.Fires}) << What;
  }
  // The pane goes away at the end of the test together with its commands; the client is taken off
  // while both still exist.
  Copy->UnregisterPropertyClient(Client);
}

TEST_F(ViewFrameWindowCommands, TheFramesWindowTakesTheListPanesCommandsAfterItsOwn) {
  SetMainThread();
  TRecordedFrameControls Controls;
  TMsgViewFrame F(Controls);
  F.Setup(false, 0, nullptr);
  // With neither a collection of its own given nor a list pane set there is nothing to offer.
  EXPECT_TRUE(F.WindowCollections().empty());
  TMsgListPane Pane(0);
  Pane.Commands().InitializePropertyCollection();
  ASSERT_NE(Pane.Commands().PropCol(), nullptr);
  F.SetListPane(&Pane);
  std::shared_ptr<TPropertyCollection> own = M().DuplicatePropertyCollection(fViewFrame);
  ASSERT_NE(own, nullptr);
  // The order matters to this test: the frame's own collection first, then the list pane's.
  EXPECT_EQ(F.WindowCollections(own.get()), (std::vector<TPropertyCollection *>{own.get(), Pane.Commands().PropCol()}));
  M().ReleasePropertyCollection(own);
  // The pane was made after the frame and is destroyed before it, so the frame must let go of its
  // pointer first. This also shows that the pane's commands leave with it.
  F.SetListPane(nullptr);
  EXPECT_TRUE(F.WindowCollections().empty());
}

namespace {

// Answers every box with Cancel and keeps its text.
class TCancellingBoxes : public TMessageBoxPresenter {
public:
  // Keeps the text before answering, so the number of texts is the number of boxes shown.
  int Show(const TMessageBoxRequest &Request) override {
    Texts.push_back(Request.Text);
    return IDCANCEL;
  }
  std::vector<std::u16string> Texts;
};

}  // namespace

TEST_F(ViewFrameWindowCommands, ALinkHandedToTheListPaneIsAskedAboutOnce) {
  SetMainThread();
  TRecordedFrameControls Controls;
  TMsgViewFrame F(Controls);
  F.Setup(false, 0, nullptr);
  TMsgListPane Pane(0);
  F.SetListPane(&Pane);
  auto Boxes = std::make_shared<TCancellingBoxes>();
  // The presenter serves the whole program, so it is taken out again at the end for the sake of
  // later tests.
  SetMessageBoxPresenter(Boxes);
  std::vector<std::u16string> Opened;
  // Takes the place of the system's opener and claims success, so even a link that got through
  // would only be written down.
  MsgListLinkHooks().ShellOpen = [&](HWND, const std::u16string &U) {
    Opened.push_back(U);
    return true;
  };
  // Two links that must not open unasked: a local file and a scheme of an unknown handler.
  for (const std::u16string URL : {u"file:///etc/passwd", u"pellam-handler:x"}) {
    // Emptied for each link, so that the count below is of this link's boxes alone.
    Boxes->Texts.clear();
    F.OpenURL(URL);
    // The frame and the pane could each ask about the same link. Questions from the frame would be
    // recorded in its controls, so none there and one box from the pane means that the user is
    // asked once.
    EXPECT_TRUE(Controls.Questions.empty()) << "the frame leaves the question to the pane";
    EXPECT_EQ(Boxes->Texts.size(), 1u) << Utf16ToUtf8(URL);
  }
  EXPECT_TRUE(Opened.empty()) << "cancelled links open nothing";
  // The hook holds a reference to Opened, which ends with this test, so it must not stay
  // installed.
  MsgListLinkHooks() = TMsgListLinkHooks();
  SetMessageBoxPresenter(nullptr);
  F.SetListPane(nullptr);
}

TEST_F(ViewFrameWindowCommands, TheMainWindowsToolsMenuSignsAndOpensFiles) {
  // Only the presence of the two lines is checked, not their place or their neighbours, so the
  // rest of the Tools menu may change freely. On failure the whole block is printed.
  const std::vector<std::string> menu = Block(Layout(u"MainForm_MainMenu"), "[MailerForm].mmTools");
  for (const char *line : {"  [MsgCtl].mFileEncryptOrSign \"Sign/&Encrypt File...\" -> MessageSecurityFileEncryptOrSign",
                           "  [MsgCtl].mFileDecryptOrVerify \"Decrypt or Verify &File...\" -> "
                           "MessageSecurityFileDecryptOrVerify"})
    EXPECT_NE(std::find(menu.begin(), menu.end(), line), menu.end()) << line << " in\n" << ::testing::PrintToString(menu);
}
