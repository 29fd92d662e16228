// The message editor's commands: its copy of the command collection "mEdit",
// the click map that routes triggered commands, the reactions to changed
// settings, the header fields offered in the grid, the address picker and
// the numbered elements of the status bar with their menus.

#include "composer/ui/msg_editor_commands.h"
#include "foundation/hook_tables.h"
#include "composer/address_search.h"

#include <QCursor>
#include <QFont>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>

#include <algorithm>

#include "composer/editor_commands.h"
#include "composer/security_backend.h"
#include "foundation/exceptions.h"
#include "composer/header_columns.h"
#include "composer/header_fields.h"
#include "composer/ui/header_field_editor.h"
#include "composer/ui/header_grid.h"
#include "composer/ui/editor_lists.h"
#include "composer/ui/html_editor.h"
#include "composer/ui/header_handlers.h"
#include "config/input_history.h"
#include "composer/ui/msg_editor.h"
#include "config/config_db_services.h"
#include "config/ui/pref_program_services.h"
#include "config/editor_sections.h"
#include "config/other_config_items.h"
#include "config/workplace_settings.h"
#include "foundation/main_requests.h"
#include "foundation/message_boxes.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "foundation/report_except.h"
#include "widgets/ui/vista_status_bar.h"
#include "model/account.h"
#include "model/model_services.h"
#include "msgformat/charset_converters.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "texteditor/editor_control.h"
#include "texteditor/spell/spell_centre.h"
#include "texteditor/ui/dizezad_widget.h"
#include "uidef/model/gui_tags.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/global_item_providers.h"
#include "uidef/model/named_ui_texts.h"
#include "uidef/model/propcol_helpers.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"
#include "viewer/parts/rogue_holder.h"

namespace {

// Preference pages the main window opens on request 3071 with code 0x18.
constexpr WPARAM kRequestPreferences = 0x18;
// These travel as the LPARAM beside the request code: "mePrefs" sends 2, "EditHeaders" 10 and
// "EditViewerProfiles" 22.
constexpr LPARAM kPageEditor = 2, kPageHeaders = 10, kPageViewerProfiles = 22;

// Property lookups, provider registrations and the keys of the click map all go through this one
// function, so a name given here matches the Id() a property reports in PropertyChanged.
std::uint32_t Id(std::u16string_view Name) { return UIIdentOf(Name); }

// The window as the client of its collection.
class TEditorPropClient : public IPropertyClient {
public:
  // The editor is borrowed, not owned. The collection shares ownership of this client, so the
  // client can outlive the window's interest in it.
  explicit TEditorPropClient(TMsgEditor *E) : fEditor(E) {}
  void PropertyValueChanged(TProperty &Property, std::uint32_t) override {
    if (fEditor) fEditor->PropertyChanged(Property);
  }
  // From here on notifications are dropped. ReleaseCommands calls this before it takes the
  // interface and the collection apart, so property changes during that work do not reach a
  // half-released window.
  void Detach() { fEditor = nullptr; }

private:
  TMsgEditor *fEditor;
};

// A dynamic list of captions with their positions as values.
class TTextListProvider : public IDynamicItemProvider {
public:
  explicit TTextListProvider(const std::vector<std::u16string> *Texts) : fTexts(Texts) {}
  // Takes a fresh snapshot of the captions. GetCount and GetGuiTag answer from that snapshot until
  // the next Reset, even if the source list changes meanwhile. False means there is nothing to
  // offer.
  bool Reset(std::uint32_t) override {
    fTags.clear();
    for (const std::u16string &t : Texts()) {
      auto tag = std::make_shared<TGuiTag>();
      tag->SetAsString(kCaptionIndex, t);
      fTags.push_back(std::move(tag));
    }
    return !fTags.empty();
  }
  int GetCount(std::uint32_t) override { return static_cast<int>(fTags.size()); }
  // The index is not checked here: it must be below the GetCount of the latest Reset.
  std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t, int Index) override {
    return fTags[static_cast<std::size_t>(Index)];
  }
  std::uint16_t GetShortcut(std::uint32_t, int) override { return 0; }
  TDynamicItemStatus GetItemStatus(std::uint32_t, int) override { return 0; }
  // The position itself is the value, so choosing the third caption yields 2.
  std::intptr_t GetValue(std::uint32_t, int Index) override { return Index; }
  int GetNestingLevel(std::uint32_t, int) override { return 0; }
  void GetHint(std::uint32_t, int, std::u16string &) override {}

protected:
  // Derived lists override this to compute their captions at each Reset; a null source list counts
  // as empty.
  virtual std::vector<std::u16string> Texts() { return fTexts ? *fTexts : std::vector<std::u16string>(); }

private:
  // Borrowed: the vector must live as long as this provider can still be reset.
  const std::vector<std::u16string> *fTexts;
  std::vector<std::shared_ptr<TGuiTag>> fTags;
};

// The header fields of the grid offered in "HeadersView": value = field index.
class THeaderListProvider : public TTextListProvider {
public:
  explicit THeaderListProvider(TXTHeaderEditorItems *Items) : TTextListProvider(nullptr), fItems(Items) {}
  // Cuts the link to the grid's items, after which a Reset finds no captions instead of reading
  // fields that may be gone.
  void Detach() { fItems = nullptr; }

protected:
  std::vector<std::u16string> Texts() override {
    std::vector<std::u16string> out;
    // Hidden fields are listed as well, which keeps the list position equal to the field index.
    // XHeaderClick relies on that, so skipping a field here would make the menu switch the wrong
    // row.
    for (int i = 0; fItems && i < fItems->FieldCount(); ++i) {
      TXHeaderField *f = fItems->GetFObject(i);
      std::u16string name = f->Name();
      // The grid's names may carry a colon that a menu should not show: "Subject:" becomes
      // "Subject". If nothing is left, the RfcID stands in, so no caption is blank merely for want
      // of a name.
      if (!name.empty() && name.back() == u':') name.pop_back();
      out.push_back(name.empty() ? f->RfcID() : name);
    }
    return out;
  }

private:
  TXTHeaderEditorItems *fItems;
};

// The status-menu twins of settings: a change of one is copied to the other.
const std::pair<const char16_t *, const char16_t *> kTwins[] = {
    {u"Autowrap", u"sbAutowrap"},     {u"AutoFormat", u"sbAutoFormat"},     {u"WrapJustify", u"sbWrapJustify"},
    {u"Priority", u"sbPriority"},     {u"ReadConfirm", u"sbReadConfirm"},   {u"RcptConfirm", u"sbRcptConfirm"},
    {u"Sign", u"sbSign"},             {u"Crypt", u"sbCrypt"},               {u"ApplyPGP", u"sbApplyPGP"},
    {u"ApplySMIME", u"sbApplySMIME"}, {u"ActiveAccount", u"sbActiveAccount"}, {u"XLats", u"sbXLats"},
    {u"Messageformat", u"sbMessageformat"},
};

// The main name of a property, its twin's or its own.
std::u16string_view MainName(std::uint32_t Ident) {
  // Both names of a pair are compared by identifier: "sbSign" and "Sign" each give "Sign". An
  // empty result tells PropertyChanged that the property has no twin.
  for (const auto &[main, twin] : kTwins)
    if (Id(main) == Ident || Id(twin) == Ident) return main;
  return {};
}
// Gives null for a name that is not on the left side of the table. Callers build a string view
// from the result, so they must pass a main name that is in kTwins.
const char16_t *TwinOf(std::u16string_view Main) {
  for (const auto &[main, twin] : kTwins)
    if (Main == main) return twin;
  return nullptr;
}

// Settings the window keeps as on/off switches for composing.
constexpr const char16_t *kSwitches[] = {u"Sign",        u"Crypt",         u"ApplyPGP",  u"ApplySMIME",
                                         u"ReadConfirm",   u"RcptConfirm",
                                         u"CheckComplete", u"AutoSpell"};

// Null covers three cases alike: no grid, no field being edited, or an editor of another type.
TXTRichTextEditor *OpenFieldEditor(TXTreeView *Grid) {
  return Grid ? dynamic_cast<TXTRichTextEditor *>(Grid->Editor()) : nullptr;
}

// The message is posted, so the command returns before the preferences open. Without a main window
// nothing is sent.
void PostMainRequest(WPARAM Code, LPARAM Page) {
  if (const std::uintptr_t main = ConfigDBNeighbours().MainWindowHandle())
    PostMessage(static_cast<HWND>(main), WM_MAIN_REQUEST, Code, Page);
}

}  // namespace

namespace {
// The preferences tell every open editor when the display settings were applied.
struct TRedrawHookFiller {
  // Runs while the program's static objects are built and merely stores the callback. The open
  // editors are looked up each time the callback runs, so windows opened later are reached too.
  TRedrawHookFiller() {
    PrefPageHooks().DisplaySettingsApplied = [] {
      for (TMsgEditor *e : TMsgEditor::OpenEditorList()) e->RedrawHeader();
    };
  }
} gRedrawHookFiller;
}  // namespace

PL_HOOK_TABLE(TMsgEditorCommandHooks, MsgEditorCommandHooks)

namespace {
// The program-wide lists of the editor's menus: the accounts and the address book's favourites.
std::vector<std::uint32_t> GlobalListIds() { return {Id(u"UserAccountNames"), Id(u"AddrBookFavorites")}; }
}  // namespace

// Builds the command side of the window in order: the collection with its providers, the click
// map, the header handlers, the status bar, the shown headers, and last the interface made from
// the collection. Without a property manager FPropCol stays null and no layout is applied, but
// HandleCommand can still find the actions in the click map. ReleaseCommands is the counterpart,
// so each registration added here needs its removal there.
void TMsgEditor::SetupCommands() {
  fPropClient = std::make_shared<TEditorPropClient>(this);
  if (TPropertyManager *m = PropertyManager()) FPropCol = m->DuplicatePropertyCollection(Id(u"mEdit"));
  if (FPropCol) {
    FPropCol->RegisterPropertyClient(fPropClient);
    // Registered under this identifier together with the collection's address; ReleaseCommands
    // must pass the same pair to remove it.
    RegisterPropertyCollectionHash(Id(u"ActionMenuNavigator"), FPropCol.get());
    FPropCol->RegisterDynamicItemProvider(Id(u"EditorHeaderList"), std::make_shared<THeaderListProvider>(gInfo));
    // A single controller serves each of the lists named by ProviderIds. It refers back to this
    // window, hence its Detach on release.
    MEditCtl = std::make_shared<TMEditListController>(this);
    for (std::uint32_t list : TMEditListController::ProviderIds()) FPropCol->RegisterDynamicItemProvider(list, MEditCtl);
    RegisterProviders(FPropCol.get(), GlobalListIds());
    // Start values go through AssignPropInt so that PropertyChanged does not treat them as choices
    // made by the user.
    AssignPropInt(u"ViewerProfile", 0);
    AssignPropInt(u"GPMIME", static_cast<std::intptr_t>(Id(u"auto")));
    PropColEnableProps(FPropCol.get(), {Id(u"InsertCookie"), Id(u"Undo"), Id(u"Redo")}, false);
  }

  // The entries are reached in two ways: directly from HandleCommand, and from the last branch of
  // PropertyChanged when a property without a reaction of its own changes.
  auto map = [this](std::u16string_view Name, std::function<void()> F) {
    FClickMap.emplace(Id(Name), std::move(F));
  };
  map(u"FavouritesPopupShow", [this] {
    if (FPropCol) FPropCol->UpdateDynamicItemProvider(Id(u"AddrBookFavorites"));
  });
  // The body's commands; copying, cutting and pasting go to a focused header
  // field first, copying then to a focused original-text pane.
  for (const char16_t *name :
       {u"Copy", u"CopyView", u"Cut", u"Paste", u"QPaste", u"PasteFrom", u"QPasteFrom", u"PasteFormat",
        u"PasteNoFormat", u"SelectAll", u"Delete", u"Undo", u"Redo", u"mlRedo", u"CopyTo", u"Search", u"SearchView",
        u"Replace", u"Searchagain", u"SearchagainView", u"ReverseSearch", u"Uppercase", u"Lowercase", u"Changecase",
        u"Capitalise", u"Evaluate", u"InsertDate", u"InsertTime", u"Bold", u"Italic", u"Underline", u"AddLink",
        u"DocBkg", u"ListBullets", u"ListNumbers", u"InsertTable", u"DelCol", u"DelRow", u"InsertColL",
        u"InsertColR", u"InsertRowD", u"InsertRowU", u"MergeCell", u"SplitCell", u"meHtmlTableProp",
        u"AddHrLine"}) {
    // The result is dereferenced unchecked, so each name in the list above must be known to
    // EditorBodyCommand. Extend that table before adding a name here.
    const TEditorCtlCommand cmd = *EditorBodyCommand(name);
    map(name, [this, cmd] {
      // The field editor is looked up when the command runs, since it comes and goes as the user
      // moves through the grid.
      TXTRichTextEditor *field = OpenFieldEditor(xtHeader);
      const bool fieldFocused = field && field->IsFocused();
      if (fieldFocused && cmd == ecmCopy) return field->CopyToClipboard();
      if (fieldFocused && cmd == ecmCut) return field->CutToClipboard();
      if (fieldFocused && cmd == ecmPaste) return field->PasteFromClipboard();
      // The original-text pane when it has the focus: copying, writing the
      // block to a file and searching (the finder; again forward or backward).
      if (oMsg && oMsg->isVisible() && FocusedPart() == 1) {
        // Commands without a case here fall out of the switch and go on to the body, even while
        // the pane has the focus. Replacing opens the same search as finding, as the pane's text
        // is not edited from here.
        TDizezAdW &pane = oMsg->Editor();
        switch (cmd) {
          case ecmCopy: return pane.CopyToClipboard();
          case ecmCopyTo: pane.ExecuteMacro(u"BlockWrite"); return;
          case ecmFind: case ecmReplace: pane.ExecuteMacro(u"StartSearch"); return;
          case ecmSearchForward: pane.ExecuteMacro(u"FindNext"); return;
          case ecmSearchBackward: pane.ExecuteMacro(u"FindPrev"); return;
          default: break;
        }
      }
      eCtl->ProcessCommand(cmd);
    });
  }
  // HTML formatting values: the font, size, paragraph style and colour
  // properties carry a value, which the HTML body reads from the property
  // that sent its command.
  for (const auto &[name, cmd] : {std::pair{u"FontNameN", ecmFontSelect}, std::pair{u"FontSizeS", ecmFontSizeChange},
                                  std::pair{u"TextStyle", ecmFontStyle}, std::pair{u"TextColor", ecmFontColorSelect},
                                  std::pair{u"BkColor", ecmFontBkgColorSelect}})
    map(name, [this, cmd = cmd] {
      // Wires whichever body is current just before the command runs, so an HTML body has its
      // PropertyValue callback in place when it asks for the chosen value. For another kind of
      // body the wiring does nothing.
      WireHtmlBodyProperties();
      eCtl->ProcessCommand(cmd);
    });
  // Storing and sending reach the composing and storing code through the window.
  map(u"Send", [this] { Send(); });
  map(u"Store", [this] { SaveStore(false, true); });
  map(u"Store2", [this] { SaveStore(false, true); });
  map(u"Draft", [this] { SaveStore(true, false); });
  map(u"SaveMessage", [this] { SaveTimerTick(false); });
  map(u"SaveAs", [this] { ExportMessage(); });
  // The folder is passed on only when the window stands for a stored message, that is with an
  // index of 0 or more; otherwise the hook receives null and has to cope with it.
  map(u"PrintSetup", [this] {
    if (auto &h = MsgEditorCommandHooks().PrintSetup) h(*this, CurMessageIndex >= 0 ? CurMessageFolder : nullptr);
  });
  map(u"Print", [this] {
    // A quiet store without the checks of a send; the stored copy is printed.
    if (!MsgEditorCommandHooks().PrintMessage) return;
    auto post = std::make_unique<TPostStoreAction>();
    post->Kind = pskPrint;
    // Run by this window's own store-finished handler, so the window lives.
    post->Print = [this](TMailFolder *Folder, std::int32_t Index) {
      // The hook is looked up again because the store finishes later than the command that started
      // it.
      if (auto &print = MsgEditorCommandHooks().PrintMessage) print(*this, Folder, Index);
    };
    StartStore(false, false, std::move(post), true);
  });
  // Shared by "AddWord" and "mspAddWord". It works on LastMisSpell, which SetMisspelledWord fills
  // when the menu for a word is prepared.
  auto addWord = [this] {
    const int count = UserDictionaryCount();
    // These commands carry no choice of dictionary, so they work with exactly one: a count of 0 or
    // 2 ends in the exception. With several, the "UserDicts" list lets the user pick. When the
    // command comes through PropertyChanged, the exception's text appears in a message box.
    if (count != 1) throw Exception(kSingleLanguageOnly);
    if (MsgEditorCommandHooks().AddToUserDictionary) {
      MsgEditorCommandHooks().AddToUserDictionary(LastMisSpell, 0);
    } else if (std::shared_ptr<IWMEUserDictionary> d = MEditCtl ? MEditCtl->Dictionary(0) : nullptr) {
      // The lock covers just the dictionary call and is released at the end of this branch, before
      // the spelling is checked again below.
      std::lock_guard<std::recursive_mutex> g(SpellEngineLock());
      d->AddWord(LastMisSpell.c_str(), 0, nullptr);
    }
    // The word may be known now, so the marks in the text have to be worked out afresh.
    eCtl->ResetAutoSpellCheck();
  };
  map(u"AddWord", addWord);
  map(u"mspAddWord", addWord);
  // OpenPGP on the text, the key manager and the OpenPGP configuration.
  map(u"gpSignBlock", [this] { PgpOnText(true, true, false); });
  // The last two flags choose signing and encrypting, and "gpSignCrypt" sets both. The first flag
  // is set for "gpSignBlock" alone.
  map(u"GPSignText", [this] { PgpOnText(false, true, false); });
  map(u"GPEncryptText", [this] { PgpOnText(false, false, true); });
  map(u"gpSignCrypt", [this] { PgpOnText(false, true, true); });
  map(u"PGPkeys", [this] {
    if (TMessageSecurity *s = MessageSecurity()) s->PgpKeyMgr(this);
  });
  map(u"PGPprefs", [this] {
    if (TMessageSecurity *s = MessageSecurity()) s->PgpConfig(this);
  });
  map(u"InsSmile", [this] { ShowEmoticons(); });
  map(u"IgnoreWord", [this] { eCtl->ProcessCommand(ecmSpellIgnoreAll); });
  map(u"Cancel", [this] {
    // Cancel works in two stages: with a drop-down open in the grid it closes just that, and the
    // next Cancel closes the window.
    auto *site = dynamic_cast<TXTHeaderGridSite *>(gInfo->Host);
    if (site && site->IsDropDownOpen()) return site->CloseDropDown(false);
    // Closing is queued so that this action, which lives in the window's own click map, has
    // returned before the window can be destroyed. The QPointer covers a window that disappears
    // while the call is waiting.
    QMetaObject::invokeMethod(this, [self = QPointer<TMsgEditor>(this)] { if (self) self->close(); },
                              Qt::QueuedConnection);
  });
  map(u"AddressPicker", [this] { CallABPicker(gInfo->CurrentFieldID()); });
  map(u"Test", [this] { AddrTimer.start(); });
  map(u"AdvanceAddressSearch", [this] {
    // Completion needs an open field whose handler supports it; otherwise the command quietly does
    // nothing.
    auto *cols = dynamic_cast<TXTHeaderEditorColumns *>(&xtHeader->Columns());
    if (TXTHeaderEditorHandler *h = cols ? cols->EditedHandler() : nullptr; h && h->CanAutoComplete())
      h->DoAutoComplete(true);
  });
  map(u"EditHeaders", [] { PostMainRequest(kRequestPreferences, kPageHeaders); });
  map(u"mePrefs", [] { PostMainRequest(kRequestPreferences, kPageEditor); });
  map(u"EditViewerProfiles", [] { PostMainRequest(kRequestPreferences, kPageViewerProfiles); });
  map(u"EdSetDefault", [this] { SetEditorKindAsDefault(); });
  map(u"InsCookie", [this] { InsertCookie(); });
  map(u"InsertCookie", [this] { InsertCookie(); });
  map(u"mInsCookie", [this] { InsertCookie(); });
  map(u"Quick", [this] { QuickCommand(); });
  // The attachment commands act on the items selected in the list.
  map(u"atDel", [this] { DeleteAttachments(SelectedAttachments()); });
  map(u"atView", [this] { ViewAttachments(); });
  map(u"atSave", [this] { SaveAttachments(); });
  map(u"atPrint", [this] { PrintAttachments(); });
  map(u"SelectAllAttachments", [this] {
    if (QListWidget *l = AttachmentListView()) l->selectAll();
  });
  map(u"AddMIME", [this] { AddFilesCommand(etBase64); });
  map(u"AddQuoted", [this] { AddFilesCommand(etQuoted); });
  map(u"AddUUE", [this] { AddFilesCommand(etUUcode); });
  map(u"EditMsgDelays", [this] {
    if (auto &h = MsgEditorFillHooks().EditAccountDelays) h(fUser);
  });
  map(u"HdrEditCut", [this] { if (auto *f = OpenFieldEditor(xtHeader)) f->CutToClipboard(); });
  map(u"HdrEditCopy", [this] { if (auto *f = OpenFieldEditor(xtHeader)) f->CopyToClipboard(); });
  map(u"HdrEditPaste", [this] { if (auto *f = OpenFieldEditor(xtHeader)) f->PasteFromClipboard(); });
  map(u"HdrEditUndo", [this] { if (auto *f = OpenFieldEditor(xtHeader)) f->Undo(); });
  map(u"HdrEditSelectAll", [this] {
    // The selection runs from 0 to the length of the text as it stands in the open editor,
    // including what has not been stored in the field yet.
    if (auto *f = OpenFieldEditor(xtHeader)) f->SetSelectionPos(0, static_cast<int>(f->GetEditText().size()));
  });

  // "Test" opens the picker once, 10 ms later, unless the window is closing.
  AddrTimer.setSingleShot(true);
  // Starting the timer again within these 10 ms begins the wait anew, so quick repeats open a
  // single picker.
  AddrTimer.setInterval(10);
  connect(&AddrTimer, &QTimer::timeout, this, [this] {
    AddrTimer.stop();
    try {
      // Closed is tested when the timer fires, since the window may have begun to close after the
      // command. The surrounding try keeps exceptions out of Qt's event loop, which does not
      // support them passing through.
      if (!Closed) CallABPicker(gInfo->CurrentFieldID());
    } catch (const std::exception &e) {
      WriteExLog(u"MEdit", u"AddrTimer", &e);
    }
  });

  // The header fields' handlers: histories, completion and the pickers.
  if (auto *cols = dynamic_cast<TXTHeaderEditorColumns *>(&xtHeader->Columns())) {
    // The handlers start with the account of this moment; UpdateSBar passes on later changes
    // through SetUser.
    fHandlers = std::make_shared<TWAGHandlerBase>(*xtHeader, fUser);
    fHandlers->Books = EditorAddressScanner();
    // Tested once here, so that no callback is set without an address book, and again in the
    // callback, which runs much later.
    if (EditorAddressAdder())
      fHandlers->AddToAddressBook = [this](const std::vector<std::u16string> &Addresses) {
        if (EditorAddressAdder()) EditorAddressAdder()(fUser, Addresses);
      };
    fHandlers->ReadHistory = [this](const std::u16string &HID, TStrings &List) {
      // Without an account or a history the list is left as it came in.
      if (fUser && fUser->History()) fUser->History()->GetExList(HID, List);
    };
    fHandlers->PickAddresses = [this] { CallABPicker(gInfo->CurrentFieldID()); };
    fHandlers->PickTags = [this](std::u16string &Tags) {
      const auto &pick = MsgEditorCommandHooks().PickTags;
      // False, whether for a missing hook or a cancelled choice, tells the caller to keep its
      // tags.
      return pick && pick(*this, Tags);
    };
    fHandlers->Attach(*cols);
  }
  SetupStatusBar();
  BuildHeaders();
  // A controller set in the hooks takes precedence over the global one. ReleaseCommands and
  // PopupMenu repeat this choice and must agree with it, as the layout has to be released by, and
  // its menus fetched from, the controller that built it.
  TGuiController *gui = MsgEditorCommandHooks().Gui ? MsgEditorCommandHooks().Gui : GuiController();
  if (gui && FPropCol)
    gui->ApplyLayoutCollection(*fDocks, {FPropCol.get()}, Id(u"mEdit"), "Mail Message Editor");
}

// Undoes SetupCommands, starting with what could still call into the window: the timer, the header
// handlers and the property client. The interface goes next, and the collection it was built from
// goes last. Swapping these steps would leave menus or callbacks pointing at released objects.
void TMsgEditor::ReleaseCommands() {
  AddrTimer.stop();
  if (fHandlers) {
    if (auto *cols = dynamic_cast<TXTHeaderEditorColumns *>(&xtHeader->Columns())) {
      // The columns' callbacks and each field's Handler are cleared before fHandlers is dropped,
      // so the grid, which lives on, keeps no reference to it.
      cols->OnGetHeaderHandler = nullptr;
      cols->fOnGetHistory = nullptr;
    }
    for (int i = 0; i < gInfo->FieldCount(); ++i) gInfo->GetFObject(i)->Handler = nullptr;
    fHandlers.reset();
  }
  // The cast relies on SetupCommands putting nothing but a TEditorPropClient here; the pointer is
  // null if the setup never ran.
  if (auto *c = static_cast<TEditorPropClient *>(fPropClient.get())) c->Detach();
  // Must run while the grid still has its fields, because their visibility is what gets stored.
  StoreHeaders();
  TGuiController *gui = MsgEditorCommandHooks().Gui ? MsgEditorCommandHooks().Gui : GuiController();
  if (gui && fDocks) gui->ReleaseInterface(*fDocks);
  if (FPropCol) {
    // The provider holds a plain pointer to the grid's items. Once detached it offers an empty
    // list to whoever still asks it.
    if (auto *p = dynamic_cast<THeaderListProvider *>(FPropCol->GetDynamicItemProvider(Id(u"EditorHeaderList"))))
      p->Detach();
    if (MEditCtl) MEditCtl->Detach();
    // Takes the same list of identifiers as RegisterProviders, so both sides stay in step when
    // GlobalListIds changes.
    UnregisterProviders(FPropCol.get(), GlobalListIds());
    UnregisterPropertyCollectionHash(Id(u"ActionMenuNavigator"), FPropCol.get());
    FPropCol->UnregisterPropertyClient(fPropClient);
    // The manager gets the collection back while this window still holds its reference, which is
    // dropped right after.
    if (TPropertyManager *m = PropertyManager()) m->ReleasePropertyCollection(FPropCol);
    FPropCol.reset();
  }
}

// Sets a property without the window reacting to it. CanChangeProp is a counter rather than a
// flag, so calls may nest: PropertyChanged holds back its reactions as long as the count is above
// 0. Use this whenever the program, not the user, changes a value.
void TMsgEditor::AssignProp(std::u16string_view Name, bool Value) {
  ++CanChangeProp;
  PropColAssignBool(FPropCol.get(), Id(Name), Value, fPropClient);
  --CanChangeProp;
}

// An unavailable command is both greyed and hidden; to grey it while it stays visible, call
// EnableProperty on the collection directly.
void TMsgEditor::EnableProperty(std::u16string_view Name, bool On) {
  if (!FPropCol) return;
  FPropCol->EnableProperty(Id(Name), On);
  FPropCol->ShowProperty(Id(Name), On);
}

void TMsgEditor::AssignPropInt(std::u16string_view Name, std::intptr_t Value) {
  ++CanChangeProp;
  PropColAssignInt(FPropCol.get(), Id(Name), Value, fPropClient);
  --CanChangeProp;
}

// Runs a command by name, as if chosen in a menu. A trigger property is fired so that the
// collection's clients hear of it, and the return keeps the action from being run a second time
// from the click map. A missing or non-trigger property falls back to the map, and an unknown name
// does nothing.
void TMsgEditor::HandleCommand(std::u16string_view Name) {
  if (TProperty *p = FPropCol ? FPropCol->FindProperty(Id(Name)) : nullptr) {
    if (p->PropertyType() == ptTrigger) {
      p->Trigger(0);
      return;
    }
  }
  if (auto it = FClickMap.find(Id(Name)); it != FClickMap.end()) it->second();
}

// The central reaction to the collection, in a fixed order: the two blocking flags, paired
// settings, the check for changes made by the program, the on/off switches, properties with a
// value, and last the click map. An earlier stage that returns hides the later ones, so the place
// of a new branch matters.
void TMsgEditor::PropertyChanged(TProperty &Property) {
  if (DontSetPropHard) return;
  // Swallows one notification and then clears itself, whereas DontSetPropHard blocks until it is
  // reset elsewhere.
  if (DontSetPropSingle) {
    DontSetPropSingle = false;
    return;
  }
  const std::uint32_t id = Property.Id();
  try {
    const std::u16string_view main = MainName(id);
    // A twin's change goes to its main setting and the other way round.
    if (!main.empty()) {
      const bool isTwin = id != Id(main);
      // TwinOf cannot return null here, because a non-empty main name comes from the same table.
      const std::u16string_view other = isTwin ? main : std::u16string_view(TwinOf(main));
      if (Property.PropertyType() == ptBoolean)
        AssignProp(other, Property.GetAsBoolean());
      else
        AssignPropInt(other, Property.GetAsInteger());
      // The test comes after the copying on purpose: when the program sets one half of a pair, the
      // other half still follows, but nothing below is carried out.
      if (CanChangeProp > 0) return;
      if (main == u"Autowrap" || main == u"AutoFormat" || main == u"WrapJustify") {
        const int param = main == u"Autowrap" ? ecpAutowrap : main == u"AutoFormat" ? ecpAutoformat : ecpWrapJustify;
        eCtl->SetParameter(param, Property.GetAsBoolean() ? 1 : 0);
      } else if (main == u"Priority") {
        SetMailPriority(static_cast<int>(Property.GetAsInteger()));
      } else if (main == u"Messageformat") {
        const int kind = static_cast<int>(Property.GetAsInteger());
        // Acting on a value that is already in force would rebuild the body for nothing, so the
        // current format is filtered out.
        if (kind != Fill.Messageformat) ChangeEditorType(kind);
      } else if (main == u"ActiveAccount") {
        auto &of = MsgEditorCommandHooks().AccountOfValue;
        const std::intptr_t v = Property.GetAsInteger();
        // Without a hook the value is a position in UsersList: with three accounts 0 to 2 are
        // valid, while -1 or 3 passes a null account to UserChanged.
        TUser *u = of ? of(v) : (v >= 0 && v < static_cast<std::intptr_t>(UsersList().size()) ? UsersList()[v] : nullptr);
        UserChanged(u);
      } else if (main == u"XLats") {
        // The charset tables are chosen through the charset list of the menus.
      } else {
        // Reached by signing, encrypting, the two security methods and the two confirmations. The
        // key comes from the main name, so both halves of a pair share one entry, and
        // StatusElementClick writes to the same key.
        fBoolProps[Crc32OfTextCI(main)] = Property.GetAsBoolean();
      }
      UpdateSBar();
      return;
    }
    // From here on the properties have no twin to keep in step, so a change made by the program
    // ends at this point.
    if (CanChangeProp > 0) return;
    if (id == Id(u"AttachvCard")) {
      // The account's vCard once; the template again, and the focus back.
      if (Property.GetAsBoolean() && !Fill.VCardAttached) {
        AttachVCard();
        if (!Fill.fTemplateW.empty()) SetDocument();
        PostRefocus(false);
      }
      // Puts the switch back to what is really the case. Once the card is attached, switching it
      // off has no effect and it shows as on again; if attaching did not succeed, it returns to
      // off.
      AssignProp(u"AttachvCard", Fill.VCardAttached);
      return;
    }
    // Six of the eight names also have a twin and were dealt with above, so in practice
    // "CheckComplete" and "AutoSpell" arrive here.
    for (const char16_t *name : kSwitches)
      if (id == Id(name)) {
        fBoolProps[Crc32OfTextCI(name)] = Property.GetAsBoolean();
        // This switch is also written to the shared editor settings and so reaches beyond this
        // window; the entry in fBoolProps belongs to this window alone.
        if (id == Id(u"CheckComplete")) EditorSettings().SpellCheckComplete = Property.GetAsBoolean();
        if (id == Id(u"AutoSpell")) eCtl->SetParameter(ecpAutoSpellCheck, Property.GetAsBoolean() ? 1 : 0);
        UpdateSBar();
        return;
      }
    if (id == Id(u"WriteToFavourite")) {
      // A new message to the favourite; this one stays as it is.
      GlobalItemProviderHooks().WriteToFavourite(Property.GetAsInteger());
    } else if (id == Id(u"AttachPaneViewPlace")) {
      SetAttachPaneSide(static_cast<int>(Property.GetAsInteger()));
    } else if (id == Id(u"MsgDelayNone")) {
      SetSendDelay(u"");
    } else if (id == Id(u"MessageDelay") || id == Id(u"MessageDelaySave")) {
      // The variants ending in "Save" share the branch and differ in the flag passed on.
      ChooseListedDelay(static_cast<int>(Property.GetAsInteger()), id == Id(u"MessageDelaySave"));
    } else if (id == Id(u"MsgDelayUser") || id == Id(u"MsgDelayUserSave")) {
      ChooseUserDelay(id == Id(u"MsgDelayUserSave"));
    } else if (id == Id(u"GPMIME")) {
      // The value is not stored anywhere else; the refresh ends in UpdateSecurityStatus, which
      // brings the status bar up to date.
      UpdateSBar();
    } else if (id == Id(u"InsertMode")) {
      eCtl->SetParameter(ecpInsertMode, Property.GetAsBoolean() ? 1 : 0);
      UpdateSBar();
    } else if (id == Id(u"HeadersView")) {
      // The property holds several selected values. The last one touched is the field index, and
      // GetSelection tells whether it was switched on or off.
      const std::intptr_t v = Property.GetSelectionLastValue();
      XHeaderClick(static_cast<int>(v), Property.GetSelection(v));
    } else if (id == Id(u"SpellWords")) {
      const std::intptr_t v = Property.GetAsInteger();
      // The choice is read first and then cleared, so no entry stays selected when the list is
      // filled for another word. The cleared value of -1 also fails the range test below, so it
      // can never pick a suggestion.
      AssignPropInt(u"SpellWords", -1);
      if (v >= 0 && v < static_cast<std::intptr_t>(fSpellSuggestions.size()))
        eCtl->ReplaceSpellWordWith(fSpellSuggestions[static_cast<std::size_t>(v)]);
    } else if (id == Id(u"SpellLngs")) {
      // The chosen languages by the centre's indexes.
      std::vector<std::u16string> codes;
      // Positions outside the centre's list are skipped, and without a spell centre the list of
      // codes stays empty.
      if (TWMESpellCentre *c = SpellCentre())
        for (std::intptr_t v : Property.GetSelectionValues())
          if (v >= 0 && v < c->LanguageCount()) codes.push_back(c->LanguageCode(static_cast<int>(v)));
      SetSpellLanguages(codes);
      if (eCtl) HandOverToAdapter();
    } else if (id == Id(u"ViewerProfile")) {
      ApplyViewerProfile(static_cast<int>(Property.GetAsInteger()));
    } else if (id == Id(u"InsertTemplates")) {
      const std::intptr_t v = Property.GetAsInteger();
      // The value may stem from an earlier state of the template list, so it is checked against
      // the present size.
      if (v >= 0 && v < static_cast<std::intptr_t>(Fill.QTemplates.size()))
        InsertTemplate(Fill.QTemplates[static_cast<std::size_t>(v)].second);
    } else if (id == Id(u"UserDicts")) {
      // The last misspelled word goes into the chosen dictionary; the text is checked again.
      if (std::shared_ptr<IWMEUserDictionary> d = MEditCtl ? MEditCtl->Dictionary(Property.GetAsInteger()) : nullptr) {
        // With no word remembered nothing is added, yet the text is still checked again.
        if (!LastMisSpell.empty()) {
          std::lock_guard<std::recursive_mutex> g(SpellEngineLock());
          d->AddWord(LastMisSpell.c_str(), 0, nullptr);
        }
        eCtl->ResetAutoSpellCheck();
      }
    } else if (id == Id(u"ShowQRPhone") || id == Id(u"ShowQRFreeText") || id == Id(u"ShowQRURL") ||
               id == Id(u"ShowQREmail")) {
      // "Generate QR Code": the selected text's code in the QR code window.
      const TQrTextKind kind = id == Id(u"ShowQRPhone") ? qtkPhone
                               : id == Id(u"ShowQRURL") ? qtkURL
                               : id == Id(u"ShowQREmail") ? qtkEmail
                                                          : qtkFreeText;
      ModelOrganizerServices().ShowQrForText(kind, eCtl ? eCtl->GetSelectionW(false) : std::u16string());
    } else if (id == Id(u"msbBlockType")) {
      const std::intptr_t v = Property.GetAsInteger();
      // Value 1 selects vertical blocks, 2 whole lines and anything else the ordinary stream
      // block. UpdateSBar uses the same number to pick the image of element 20.
      eCtl->ProcessCommand(v == 1 ? ecmoBlockVertical : v == 2 ? ecmoBlockLine : ecmoBlockStream);
      UpdateSBar();
    } else {
      // Plain commands end here; a property that has no entry is ignored.
      if (auto it = FClickMap.find(id); it != FClickMap.end()) it->second();
    }
  } catch (const Exception &e) {
    // An Exception carries a text meant for the user, such as the one about a single dictionary,
    // and is shown. Other standard exceptions go to the log.
    MsgBox(e.Message(), MB_OK | MB_ICONERROR, fHandle);
  } catch (const std::exception &e) {
    WriteExLog(u"MEdit", u"PropertyChanged", &e);
  }
}

// ---- emoticons

bool TMsgEditor::HaveEmoticons() { return GetRogueHolder().Count() > 0; }

// Does nothing without a hook, a body or any pictures. Whether the body takes images is settled at
// this moment and handed to the picker.
void TMsgEditor::ShowEmoticons() {
  auto &show = MsgEditorCommandHooks().ShowEmoticons;
  if (!show || !eCtl || !HaveEmoticons()) return;
  // The picker may call back after the window is gone, so both callbacks hold a guarded pointer
  // instead of this.
  QPointer<TMsgEditor> self(this);
  show(
      *this, SmileLikeText, SmileAttachFile, eCtl->SupportFeature(sfImage),
      [self](const std::u16string &Picture, const std::u16string &Smile, bool LikeText, bool) {
        // The object can still exist while the window is closing, so Closed is tested as well
        // before the text is touched.
        if (self && !self->Closed) self->InsertEmoticon(Picture, Smile, LikeText);
      },
      [self](bool LikeText, bool AttachFile) {
        if (!self) return;
        self->SmileLikeText = LikeText;
        self->SmileAttachFile = AttachFile;
      });
}

// The picture goes in only if three things hold: the user did not ask for text, the body supports
// images, and there is a picture. In a plain text body the characters of the smiley are inserted
// instead.
void TMsgEditor::InsertEmoticon(const std::u16string &Picture, const std::u16string &Smile, bool LikeText) {
  if (!eCtl) return;
  if (!LikeText && eCtl->SupportFeature(sfImage) && !Picture.empty())
    eCtl->InsertPictureF(Picture);
  else
    eCtl->InsertTextW(Smile);
}

// ---- the header fields

void TMsgEditor::BuildHeaders() {
  // The names are compared below with upper-cased RfcIDs, so this list has to be in upper case for
  // a match.
  fShownHeaders = ShownHeaderNames(EditorSettings().Headers);
  std::vector<std::intptr_t> shown;
  // The whole pass is bracketed as one update of the items, so the grid need not follow each
  // field's change.
  gInfo->BeginItemsUpdate();
  for (int i = 0; i < gInfo->FieldCount(); ++i) {
    TXHeaderField *f = gInfo->GetFObject(i);
    const std::u16string id = UpperCaseW(f->RfcID());
    // These three hold lists of addresses, and the flag marks them as such whether or not they are
    // visible.
    if (id == u"TO" || id == u"CC" || id == u"BCC") f->SetBool(hfIsAddrList, true);
    const bool on = std::find(fShownHeaders.begin(), fShownHeaders.end(), id) != fShownHeaders.end();
    f->SetVisible(on);
    // The field index is also the value THeaderListProvider gives to the entry, so this list can
    // be used directly as the menu's selection.
    if (on) shown.push_back(i);
  }
  gInfo->EndItemsUpdate();
  if (FPropCol) {
    ++CanChangeProp;
    // Raising the counter keeps these selections from coming back as header clicks through
    // PropertyChanged.
    PropColSelectValues(FPropCol.get(), Id(u"HeadersView"), shown);
    --CanChangeProp;
  }
}

// Writes the visible fields, in grid order, to the shared settings, where BuildHeaders of the next
// editor reads them.
void TMsgEditor::StoreHeaders() {
  std::vector<std::u16string> names;
  for (int i = 0; i < gInfo->FieldCount(); ++i)
    if (TXHeaderField *f = gInfo->GetFObject(i); f->Visible()) names.push_back(f->RfcID());
  EditorSettings().Headers = JoinShownHeaders(names);
}

// Shows or hides one field and keeps the selection where the user expects it: on the same field if
// it is still visible, otherwise on a row near its old place.
void TMsgEditor::XHeaderClick(int HeaderIndex, bool On) {
  if (HeaderIndex < 0 || HeaderIndex >= gInfo->FieldCount()) return;
  // The visible place of the selected row before the change.
  const std::u16string current = gInfo->CurrentFieldID();
  int visibleBefore = 0;
  // Counts visible fields only. With To, a hidden CC and Subject, a selected Subject is at place
  // 1, not 2. If the current field is not found, the place stays 0.
  for (int i = 0, v = 0; i < gInfo->FieldCount(); ++i) {
    TXHeaderField *f = gInfo->GetFObject(i);
    if (!f->Visible()) continue;
    if (f->RfcID() == current) visibleBefore = v;
    ++v;
  }
  // The open field editor is put away first, because the rows beneath it are about to move.
  if (gInfo->Host) gInfo->Host->HideEditor(false);
  try {
    gInfo->GetFObject(HeaderIndex)->SetVisible(On);
    // The pair encloses nothing, since the visibility has already been set; it is there to make
    // the grid take up the change.
    gInfo->BeginItemsUpdate();
    gInfo->EndItemsUpdate();
  } catch (const std::exception &e) {
    WriteExLog(u"MEdit", u"8", &e);
  }
  // Collected after the change, so the positions in this list match the rows the user sees now.
  std::vector<TXHeaderField *> visible;
  for (int i = 0; i < gInfo->FieldCount(); ++i)
    if (gInfo->GetFObject(i)->Visible()) visible.push_back(gInfo->GetFObject(i));
  TXHeaderField *same = nullptr;
  for (TXHeaderField *f : visible)
    if (f->RfcID() == current) same = f;
  const int row = RowAfterHeaderToggle(visibleBefore, static_cast<int>(visible.size()));
  // Taken only when the selected field itself was hidden. A negative row means there is none left
  // to select.
  if (!same && row >= 0) same = visible[static_cast<std::size_t>(row)];
  if (same && same->Node > 0) gInfo->TrySelect(same->Node);
  // Saved at once, so an editor opened next already uses the new choice while this one stays open.
  StoreHeaders();
}

void TMsgEditor::RedrawHeader() {
  // The header font of the display settings; a name the system lacks falls
  // back to a family of its kind.
  const TWorkplaceSettings &w = WorkplaceSettings();
  if (!w.FontHeader.empty()) {
    QFont font(QString::fromStdU16String(w.FontHeader));
    // A size of 0 means none was set, and the font keeps its default size.
    if (w.FontHeaderSize > 0) font.setPointSize(w.FontHeaderSize);
    // Setting an equal font is avoided because it would make the grid lay itself out again.
    if (xtHeader->font() != font) xtHeader->setFont(font);
  }
  auto *cols = dynamic_cast<TXTHeaderEditorColumns *>(&xtHeader->Columns());
  // The grid's ten colours (1 its background; the default colour stands for the system's).
  if (TDataContainer *colors = HeaderPaneColors(); colors && cols)
    for (int i = 0; i < kHeaderColorCount; ++i) cols->SetXColor(i, colors->GetDword(kEditorHeaderColorBase + i));
  if (auto *site = dynamic_cast<TXTHeaderGridSite *>(gInfo->Host)) site->ColorsChanged();
  // The width is worked out after the font has been set, since it depends on how wide the names
  // are drawn.
  if (cols) cols->CalcNameColumnWidth();
  xtHeader->viewport()->update();
  // The height of the header pane also depends on the font and is adjusted later by this timer.
  StartWindowTimer(tmrHeaderHeight);
}

// Lets the user pick recipients for all three lists at once; Field merely decides which list is
// shown first.
void TMsgEditor::CallABPicker(const std::u16string &Field) {
  // Text still being typed in an open field must be stored first, or the lists read below would
  // miss it and the picker's result would overwrite it.
  if (gInfo->Host) gInfo->Host->StoreEditor();
  const std::u16string f = UpperCaseW(Field);
  // "CC" opens page 1 and "BCC" page 2; "To" and any other field, such as a subject, open page 0.
  const int page = f == u"CC" ? 1 : f == u"BCC" ? 2 : 0;
  std::u16string to = gInfo->GetField(u"To"), cc = gInfo->GetField(u"CC"), bcc = gInfo->GetField(u"BCC");
  auto &pick = MsgEditorCommandHooks().PickAddresses;
  // The hook edits the three copies in place. On a false result they are discarded and the message
  // stays unchanged.
  if (!pick || !pick(*this, page, to, cc, bcc)) return;
  // A list the grid has no row for yet gets one: picked recipients are never dropped.
  gInfo->SetFieldAdding(u"To", to);
  gInfo->SetFieldAdding(u"CC", cc);
  gInfo->SetFieldAdding(u"BCC", bcc);
  // The template can depend on the recipients, so it is applied once all three lists are in the
  // fields.
  ApplyTemplateByRecipient();
  UpdateCaption();
}

// ---- the status bar

namespace {
// The status images, made once for all editors from the status image set
// (again while the glyphs were not loaded yet).
TBitmap32HolderImageList *EditorStatusImages() {
  static std::unique_ptr<TBitmap32HolderImageList> list;
  // An empty list is not accepted as final: the next call tries again, so glyphs that load late
  // still appear.
  if (!list || list->Count() == 0) {
    std::vector<std::uint32_t> ids;
    for (const char16_t *g : EditorStatusGlyphs()) ids.push_back(Crc32OfAnsiCI(Utf16ToUtf8(g)));
    list = GM_CreateImageList(ids, u"StatusBarIcons");
  }
  // An empty list is reported as null, so callers need a single test.
  return list && list->Count() > 0 ? list.get() : nullptr;
}
}  // namespace

void TMsgEditor::SetStatusImage(int No, int State) {
  TMxVistaStatusBarElement *el = StatusElement(No);
  if (!el) return;
  TBitmap32HolderImageList *list = EditorStatusImages();
  // An index of -1 stands for having no image. The element then loses its image list too, instead
  // of keeping the previous picture.
  const int index = list ? EditorStatusImage(No, State) : -1;
  if (el->ImageList() != (index >= 0 ? list : nullptr)) el->SetImageList(index >= 0 ? list : nullptr);
  // Both setters are skipped when nothing changes, as UpdateSBar passes through here on each
  // refresh.
  if (el->ImageIndex() != index) el->SetImageIndex(index);
}

void TMsgEditor::SetupStatusBar() {
  auto &core = fStatusBar->Core();
  // Emptying the bar first lets the setup run again without doubling the elements.
  core.ClearElements();
  for (const TEditorStatusElementDef &d : EditorStatusElements()) {
    TMxVistaStatusBarElement &el = fStatusBar->Add();
    // The number from the definitions becomes the ID by which StatusElement finds the element and
    // by which a click is routed.
    el.ID = static_cast<std::uint32_t>(d.No);
    el.Hint = d.Hint;
    // Plain images and texts become labels, and the remaining kinds become buttons.
    el.SetKind(d.Kind == eskImage || d.Kind == eskText ? sbetLabel : sbetButton);
    el.SetGrouped(d.Kind == eskImageButton);
    el.SetDivider(d.Divider);
    if (d.HiddenAtFirst) el.SetVisible(false);
    if (d.Kind == eskImage || d.Kind == eskImageButton) SetStatusImage(d.No, 0);
  }
  core.OnElementClick = [this](TMxVistaStatusBarCore *, TMxVistaStatusBarElement &El) {
    try {
      StatusElementClick(static_cast<int>(El.ID));
    } catch (const Exception &e) {
      MsgBox(e.Message(), MB_OK | MB_ICONERROR, fHandle);
    } catch (const std::exception &e) {
      WriteExLog(u"MEdit", u"StatusElementClick", &e);
    }
  };
}

// Null for a missing bar or an unknown number, so callers test the result before using it.
TMxVistaStatusBarElement *TMsgEditor::StatusElement(int No) {
  return fStatusBar ? fStatusBar->GetElementByID(static_cast<std::uint32_t>(No)) : nullptr;
}

QMenu *TMsgEditor::PopupMenu(const char *Control) {
  TGuiController *gui = MsgEditorCommandHooks().Gui ? MsgEditorCommandHooks().Gui : GuiController();
  return gui && fDocks ? gui->Popup(*fDocks, Control) : nullptr;
}

void TMsgEditor::ShowStatusMenu(int No, const char *Control) {
  QMenu *menu = PopupMenu(Control);
  if (!menu) return;
  // The mouse position serves if the element cannot be found; otherwise the menu lines up with the
  // element's left edge.
  QPoint at = QCursor::pos();
  if (TMxVistaStatusBarElement *el = StatusElement(No)) at = fStatusBar->mapToGlobal(QPoint(el->Left(), 0));
  // Raises the menu by its own height so that it opens above the bar: with the bar's top at 900
  // and a menu 200 high, it starts at 700.
  at.ry() -= menu->sizeHint().height();
  if (auto &show = MsgEditorCommandHooks().ShowPopup)
    show(*menu, at);
  else
    menu->popup(at);
}

// Handles a click in one of three ways: the insert mode of element 5, a switch, or a menu. Numbers
// without a definition are ignored.
void TMsgEditor::StatusElementClick(int No) {
  const TEditorStatusElementDef *d = FindEditorStatusElement(No);
  if (!d) return;
  if (No == 5) {
    // With a property, setting it is enough, because PropertyChanged then changes the body and
    // refreshes the bar. Without one, the other branch does both itself.
    if (TProperty *p = FPropCol ? FPropCol->FindProperty(Id(u"InsertMode")) : nullptr)
      p->SetAsBoolean(!eCtl->GetParameter(ecpInsertMode));
    else {
      eCtl->SetParameter(ecpInsertMode, eCtl->GetParameter(ecpInsertMode) ? 0 : 1);
      UpdateSBar();
    }
    return;
  }
  if (d->Toggles) {
    const std::u16string name = d->Toggles;
    // Elements 18 and 19 stand for signing and encrypting, which need a method to work with. When
    // the current OpenPGP and S/MIME switches call for it, the element is turned on rather than
    // toggled, and the security menu of element 9 opens so the user can pick one.
    if ((No == 18 || No == 19) && SecurityElementAction(PropertyOn(u"ApplyPGP"), PropertyOn(u"ApplySMIME")) ==
                                      seaTurnOnAndShowMenu) {
      if (TProperty *p = FPropCol ? FPropCol->FindProperty(Id(name)) : nullptr)
        p->SetAsBoolean(true);
      else
        fBoolProps[Crc32OfTextCI(name)] = true;
      UpdateSBar();
      ShowStatusMenu(9, "pnSecurityPop");
      return;
    }
    // The new state is taken from PropertyOn before anything is written, so both ways of storing
    // it below set the same value.
    const bool on = !PropertyOn(name);
    if (TProperty *p = FPropCol ? FPropCol->FindProperty(Id(name)) : nullptr)
      p->SetAsBoolean(on);
    else
      fBoolProps[Crc32OfTextCI(name)] = on;
    UpdateSBar();
    return;
  }
  if (d->Menu) ShowStatusMenu(No, d->Menu);
}

// Copies the state of the message and the body into the menus. The assignments go through
// AssignProp and AssignPropInt, so showing a state does not carry it out a second time.
void TMsgEditor::SyncPropertiesFromFill() {
  if (!FPropCol) return;
  // What filling the editor set (switches, priority, format) shows in the menus.
  for (const char16_t *name : kSwitches) AssignProp(name, PropertyOn(name));
  // TwinOf must find each of these names, so a name may be added only if it is also in kTwins.
  for (const char16_t *name : {u"Sign", u"Crypt", u"ApplyPGP", u"ApplySMIME", u"ReadConfirm", u"RcptConfirm"})
    AssignProp(TwinOf(name), PropertyOn(name));
  AssignPropInt(u"Priority", Fill.Priority);
  AssignPropInt(u"sbPriority", Fill.Priority);
  AssignProp(u"AttachvCard", Fill.VCardAttached);
  // The card can be attached once, so the command is disabled as soon as that has happened.
  PropColEnableProps(FPropCol.get(), {Id(u"AttachvCard")}, !Fill.VCardAttached);
  AssignPropInt(u"AttachPaneViewPlace", fAttachSide);
  AssignPropInt(u"Messageformat", Fill.Messageformat);
  AssignPropInt(u"sbMessageformat", Fill.Messageformat);
  // Wrapping, formatting and insert mode are read from the body itself, so without a body these
  // switches keep their values.
  if (eCtl) {
    AssignProp(u"Autowrap", eCtl->GetParameter(ecpAutowrap) != 0);
    AssignProp(u"sbAutowrap", eCtl->GetParameter(ecpAutowrap) != 0);
    AssignProp(u"AutoFormat", eCtl->GetParameter(ecpAutoformat) != 0);
    AssignProp(u"sbAutoFormat", eCtl->GetParameter(ecpAutoformat) != 0);
    AssignProp(u"WrapJustify", eCtl->GetParameter(ecpWrapJustify) != 0);
    AssignProp(u"sbWrapJustify", eCtl->GetParameter(ecpWrapJustify) != 0);
    AssignProp(u"InsertMode", eCtl->GetParameter(ecpInsertMode) != 0);
  }
  UpdateSBar();
}

// Brings the whole status bar in line with the current state. It may be called after any change,
// because the helpers below write only what differs.
void TMsgEditor::UpdateSBar() {
  // Stands before the early return so that the header handlers learn of a changed account even
  // when there is no bar or body yet.
  if (fHandlers) fHandlers->SetUser(fUser);
  if (!fStatusBar || !eCtl) return;
  auto set = [this](int No, const std::u16string &Caption) {
    if (TMxVistaStatusBarElement *el = StatusElement(No); el && el->Caption() != Caption) el->SetCaption(Caption);
  };
  auto check = [this](int No, bool On) {
    if (TMxVistaStatusBarElement *el = StatusElement(No); el && el->Checked() != On) el->SetChecked(On);
  };
  const bool modified = IsModified();
  if (TMxVistaStatusBarElement *el = StatusElement(1)) {
    el->Hint = modified ? u"Modified" : u"Not modified";
    // While a store runs the element stays blank (SetModifiedImageVisible);
    // the image of the state is kept for after.
    if (fModifiedImageHidden)
      fOldModIndex = EditorStatusImages() ? EditorStatusImage(1, modified ? 1 : 0) : -1;
    else
      SetStatusImage(1, modified ? 1 : 0);
  }
  // The block type serves directly as the state of the image.
  SetStatusImage(20, static_cast<int>(PropColGetInt(PropCol(), Id(u"msbBlockType"))));
  set(2, CaretPositionText(eCtl->GetParameter(ecpPosLine) + 1, eCtl->GetParameter(ecpPosChar) + 1));
  // This element is shown as soon as the body can report a position; nothing in this method hides
  // it again.
  if (TMxVistaStatusBarElement *el = StatusElement(2))
    if (!el->Visible() && eCtl->GetParameter(ecpCanReportPos)) el->SetVisible(true);
  set(5, eCtl->GetParameter(ecpInsertMode) ? u"Insert" : u"Overwrite");
  set(7, fUser ? fUser->Name() : u"");
  {
    // The kind by its interface text (the status bar shows no accelerator marks).
    std::u16string kind = GetNamedUIString(EditorKindTextName(Fill.Messageformat));
    // Used when the interface texts have no entry for this kind, so the element is not left blank.
    if (kind.empty()) kind = EditorKindDefaultText(Fill.Messageformat);
    set(8, StripAmpersands(kind));
  }
  set(10, FXLatIndex ? FXLatIndex->DisplayName() : u"Auto");
  check(11, eCtl->GetParameter(ecpAutowrap) != 0);
  check(12, eCtl->GetParameter(ecpAutoformat) != 0);
  check(13, eCtl->GetParameter(ecpWrapJustify) != 0);
  check(14, PropertyOn(u"AutoSpell"));
  if (TMxVistaStatusBarElement *el = StatusElement(15)) el->Hint = PriorityStatusText(Fill.Priority);
  SetStatusImage(15, Fill.Priority);
  // Any priority other than 0 shows the element as pressed; the hint and the image tell which one
  // it is.
  check(15, Fill.Priority != 0);
  check(16, PropertyOn(u"RcptConfirm"));
  check(17, PropertyOn(u"ReadConfirm"));
  check(18, PropertyOn(u"Sign"));
  check(19, PropertyOn(u"Crypt"));
  UpdateDelayStatus();
  UpdateSecurityStatus();
}

// ---- HTML formatting values

namespace {

// The property whose change sends an HTML body command.
const char16_t *PropertyOfHtmlCommand(TEditorCtlCommand Cmd) {
  // Works for both directions, reading a chosen value and writing one back. Null means the command
  // has no property, which both callers check.
  switch (Cmd) {
    case ecmFontSelect: return u"FontNameN";
    case ecmFontSizeChange: return u"FontSizeS";
    case ecmFontStyle: return u"TextStyle";
    case ecmFontColorSelect: return u"TextColor";
    case ecmFontBkgColorSelect: return u"BkColor";
    case ecmSpellWordSelected: return u"SpellWords";
    default: return nullptr;
  }
}

}  // namespace

// Gives an HTML body three callbacks: to read a chosen value, to write one back, and to report the
// formatting at the caret. Calling it again just replaces them, which is why it can run before
// each formatting command.
void TMsgEditor::WireHtmlBodyProperties() {
  auto *html = dynamic_cast<THTMLEditCtl *>(eCtl.get());
  if (!html) return;
  html->PropertyValue = [this](TEditorCtlCommand Cmd) {
    THTMLEditCtl::TPropValue v;
    const char16_t *name = PropertyOfHtmlCommand(Cmd);
    TProperty *p = name && FPropCol ? FPropCol->FindProperty(Id(name)) : nullptr;
    // Without a property the body receives the default value, as it does for a font property that
    // holds no font.
    if (!p) return v;
    switch (p->PropertyType()) {
      case ptFont:
        if (!p->Value().Font) break;
        v.Name = p->GetAsString(kSidName);
        v.Size = static_cast<int>(p->GetAsInteger(kSidSize));
        break;
      case ptColor: {
        // The property holds blue in its high byte; the editor takes 0xRRGGBB.
        const std::uint32_t c = p->GetAsColor();
        // Swaps red and blue: 0xFF8000 in the property has blue FF, green 80 and red 00 and
        // becomes 0x0080FF. If no colour is chosen, the default of v.Color remains.
        if (c != kNoColor) v.Color = static_cast<int>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
        break;
      }
      default:
        v.Int = p->GetAsInteger();
        // For a spelling suggestion the body also needs the word itself, so it is added when the
        // position lies within the list.
        if (Cmd == ecmSpellWordSelected && v.Int >= 0 && v.Int < static_cast<std::intptr_t>(fSpellSuggestions.size()))
          v.Caption = fSpellSuggestions[static_cast<std::size_t>(v.Int)];
    }
    return v;
  };
  html->SetPropertyInt = [this](TEditorCtlCommand Cmd, std::intptr_t Value) {
    // Going through AssignPropInt keeps the value from coming back to the body as a new command.
    if (const char16_t *name = PropertyOfHtmlCommand(Cmd)) AssignPropInt(name, Value);
  };
  // The caret's formatting: the font and size boxes and the style switches
  // show it, without the window reacting; the colours are kept by the window.
  html->OnCaretFormat = [this](const THTMLEditCtl::TCaretFormat &F) {
    // The caret can still move while the window is closing, when the collection may already have
    // been released.
    if (Closed || !FPropCol) return;
    // The counter stays raised over the whole group, since these calls do not go through
    // AssignProp. Otherwise moving the caret into bold text would send the Bold command.
    ++CanChangeProp;
    PropColAssignFontName(FPropCol.get(), Id(u"FontNameN"), F.Name);
    PropColAssignFontSize(FPropCol.get(), Id(u"FontSizeS"), F.Size);
    for (const auto &[name, on] : {std::pair{u"Bold", F.Bold}, std::pair{u"Italic", F.Italic},
                                   std::pair{u"Underline", F.Underline}})
      PropColAssignBool(FPropCol.get(), Id(name), on, fPropClient);
    --CanChangeProp;
    SetHTTextColor(F.TextColor);
    SetHTBkColor(F.BackColor);
  };
}

// Decides whether a word can be added directly: both addWord and the menu for a misspelled word
// depend on this number. A hook, if set, replaces the counting here.
int TMsgEditor::UserDictionaryCount() {
  if (MsgEditorCommandHooks().UserDictionaryCount) return MsgEditorCommandHooks().UserDictionaryCount();
  // The dictionaries the menu offers for the window's languages.
  if (!MEditCtl) return 0;
  // The provider counts what its last Reset collected, so it is reset first to take in a change of
  // languages.
  MEditCtl->Reset(Id(u"UserDicts"));
  return MEditCtl->GetCount(Id(u"UserDicts"));
}

// Prepares the context menu for the place that was clicked and returns it without showing it; the
// result can be null if there is no interface. Its side effects, the remembered word and the
// suggestions, are what the menu's commands work on afterwards.
QMenu *TMsgEditor::SetMisspelledWord(TEditCtl *Sender, const std::u16string &Word) {
  if (!Sender) return nullptr;
  LastMisSpell = Word;
  // An empty word means the click was not on a misspelling. LastMisSpell has been cleared by then,
  // so no earlier word can be added by mistake.
  if (Word.empty()) return PopupMenu("pnEditorPopup");
  const TMsgEditorCommandHooks &h = MsgEditorCommandHooks();
  // A copy, so that the extra entry added next does not end up among the window's own languages.
  std::vector<std::u16string> lngs = fSpellLngs;
  lngs.push_back(u"_ANY_");
  const TMisspelledMenu m = MisspelledWordMenu(h.SpellSuggestions ? h.SpellSuggestions(Word, lngs)
                                                                  : std::vector<std::u16string>(),
                                               UserDictionaryCount());
  // The value of "SpellWords" is a position in this list, so it must be replaced before the
  // provider is refreshed below.
  fSpellSuggestions = m.Suggestions;
  if (FPropCol) {
    FPropCol->UpdateDynamicItemProvider(Id(u"SpellWords"));
    // Shown and enabled together, so the direct command appears only where it can work; the choice
    // among dictionaries has its own visibility.
    PropColShowProps(FPropCol.get(), {Id(u"mspAddWord"), Id(u"AddWord")}, m.AddWordVisible);
    PropColEnableProps(FPropCol.get(), {Id(u"mspAddWord"), Id(u"AddWord")}, m.AddWordVisible);
    PropColShowProps(FPropCol.get(), {Id(u"UserDicts")}, m.UserDictsVisible);
  }
  return PopupMenu("pnErrorPopup");
}
