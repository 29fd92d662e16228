/*
 * Connects the commands of a message list pane with the code that carries them out. Each pane
 * duplicates the MsgCtl property collection and registers a client on it; a changed property
 * arrives there and is turned into a call on the list, the quick search, the tabs or a window
 * hook. In the other direction, the Control and Update methods write the list's present state into
 * the properties. Counters such as CanFlag, CanChangeVM and fFilterLockCount are raised around
 * those writes, so that showing a state is not taken for a command. The memo and address viewer
 * switches and the current pane are shared by all panes.
 */
#include "msglist/pane/msglist_commands.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/workplace_settings.h"
#include "foundation/exceptions.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/content_loader.h"
#include "model/event_sounds.h"
#include "platform/utf.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "msglist/holders/multi_folder_holders.h"
#include "msglist/holders/multi_holders.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/pane/msglist_compose.h"
#include "msglist/pane/msglist_item_providers.h"
#include "msglist/pane/msglist_links.h"
#include "msglist/pane/msglist_navigation.h"
#include "msglist/pane/address_helpers.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/pane/list_tabs.h"
#include "msglist/pane/quick_search.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/propcol_helpers.h"
#include "uidef/model/property_manager.h"

namespace {

std::uint32_t Id(std::u16string_view Name) { return UIIdentOf(Name); }

// Holds a guard counter raised for a scope.
struct TRaise {
  // Counting instead of setting a flag lets guards nest: after two raises the lock opens only when
  // both scopes have ended, be it by return or by exception. The counter must outlive the guard.
  explicit TRaise(int &C) : Count(C) { ++Count; }
  ~TRaise() { --Count; }
  int &Count;
};

constexpr std::uint32_t kMsgImageDownloadManager = 3154;

// Shown holds the state last asked for, and In blocks re-entry while that state is being written
// to the panes' properties.
bool gMemoShown = false, gInMemo = false, gABShown = false, gInAB = false;
// The pane of the window activated last; checked against the live panes before use.
TMsgListPane *gCurrentPane = nullptr;

// Compares addresses only and does not dereference P, so a pointer to a pane that has since been
// destroyed may be passed; null gives false.
bool PaneAlive(TMsgListPane *P) {
  const std::vector<TMsgListPane *> &All = TMsgListPane::AllFrames();
  return P && std::find(All.begin(), All.end(), P) != All.end();
}

// The tag names of a message's tag text ("a; b"), trimmed, empty ones skipped.
std::vector<std::u16string> TagNamesOf(const std::u16string &Text) {
  std::vector<std::u16string> r;
  std::u16string cur;
  // Ends the current name, both at a separator and once after the loop for the last name, which
  // has none behind it. For example, "work; ,home" gives work and home.
  auto flush = [&] {
    std::u16string t = TrimW(cur);
    if (!t.empty()) r.push_back(t);
    cur.clear();
  };
  for (char16_t c : Text) {
    if (c == u';' || c == u',')
      flush();
    else
      cur += c;
  }
  flush();
  return r;
}

// False for a null message and for one without a folder or user, so callers need no checks of
// their own.
bool IsOutboxMessage(TMailMessage *M) {
  TMailFolder *F = M ? M->Folder : nullptr;
  return F && F->User && F->User->Outbox == F;
}

}  // namespace

std::uint32_t MsgCtlId(std::u16string_view Name) { return Id(Name); }

// Maps a stored priority to one of three menu values: 1 and above is high, 0 and the special
// number -111333 are normal, other negatives are low. The special number must be tested before the
// last line, or it would count as low.
std::uint32_t PriorityCommandValue(std::int32_t Priority) {
  if (Priority >= 1) return Id(u"HighPty");
  if (Priority == 0 || Priority == -111333) return Id(u"NormalPty");
  return Id(u"LowPty");
}

class TMsgListCommands::TClient : public IPropertyClient {
public:
  // Owner is a plain pointer while the client itself is shared, so ReleasePropertyCollection has
  // to clear it before the commands object goes away.
  explicit TClient(TMsgListCommands &AOwner) : Owner(&AOwner) {}
  void PropertyValueChanged(TProperty &Property, std::uint32_t) override {
    if (!Owner) return;
    // A command's failure is the user's to read; it never leaves the menu's handler.
    try {
      Owner->PropertyValueChanged(Property);
    } catch (const EAbort &) {
    } catch (const Exception &e) {
      // EAbort was caught above and ends a command without a message. Other library exceptions are
      // shown over the pane, while standard ones only go to the log.
      ErrorBox(e.Message(), Owner->fPane.Handle());
    } catch (const std::exception &e) {
      WriteExLog(u"MsgCtl", u"1", &e);
    }
  }
  TMsgListCommands *Owner;
};

TMsgListCommands::TMsgListCommands(TMsgListPane &APane) : fPane(APane) {}

TMsgListCommands::~TMsgListCommands() { ReleasePropertyCollection(); }

// A second call does nothing. If there is no property manager or it yields no collection, fPropCol
// stays null, and the methods that write state test for that first.
void TMsgListCommands::InitializePropertyCollection() {
  if (fPropCol) return;
  TPropertyManager *M = PropertyManager();
  if (!M) return;
  fPropCol = M->DuplicatePropertyCollection(Id(u"MsgCtl"));
  if (!fPropCol) return;
  fClient = std::make_shared<TClient>(*this);
  fPropCol->RegisterPropertyClient(fClient);
  RegisterPropertyCollectionHash(Id(u"FolderVirusCheck"), fPropCol.get());
  fProviders = MakeMsgListItemProviders();
  // One provider object serves all the dynamic item lists, so release has to go through the same
  // ids to detach it.
  for (std::uint32_t P : MsgListProviderIds()) fPropCol->RegisterDynamicItemProvider(P, fProviders);
  // Feedback can be written only when there is a mailbox to send it to.
  PropColEnableProps(fPropCol.get(), {Id(u"CreateMessageFeedback")}, !FeedbackMailbox().empty());
}

// Undoes the initialisation: providers, hash entry and client are detached while the collection
// still exists, and only then is it handed back to the manager. The destructor relies on the first
// test when nothing was initialised or release has already run.
void TMsgListCommands::ReleasePropertyCollection() {
  if (!fPropCol) return;
  if (fProviders)
    for (std::uint32_t P : MsgListProviderIds()) fPropCol->UnregisterDynamicItemProvider(P, fProviders);
  UnregisterPropertyCollectionHash(Id(u"FolderVirusCheck"), fPropCol.get());
  if (fClient) {
    fPropCol->UnregisterPropertyClient(fClient);
    // Whoever still holds the shared client may call it later; the null Owner makes such a call
    // return at once.
    fClient->Owner = nullptr;
  }
  // The manager is looked up again instead of being remembered; if it is gone, the pane still
  // drops its own pointers below.
  if (TPropertyManager *M = PropertyManager())
    M->ReleasePropertyCollection(fPropCol);
  fPropCol.reset();
  fClient.reset();
  fProviders.reset();
}

// Writes one switch into the collection of every pane, each with that pane's own client, and
// passes over panes that have no collection.
void TMsgListCommands::AssignPropBoolEverywhere(std::uint32_t PropID, bool Value) {
  for (TMsgListPane *P : TMsgListPane::AllFrames()) {
    TMsgListCommands &C = P->Commands();
    if (C.fPropCol) PropColAssignBool(C.fPropCol.get(), PropID, Value, C.fClient);
  }
}

std::vector<TMailMessage *> TMsgListCommands::ThreadMessages() {
  std::vector<TMailMessage *> L;
  fPane.Messages().GetCurrentThread(L, 1, true);
  return L;
}

// Translates the value of the MessageAction property into a call. Reply and forward values go on
// unchanged, the two button values are first resolved by the keys held down, and a value not
// listed here does nothing.
void TMsgListCommands::DispatchMessageAction(std::uint32_t V) {
  TMsgListWindowHooks &H = MsgListWindowHooks();
  for (const char16_t *Tag : {u"MsgReply", u"MsgReplyAll", u"MsgReplyOriginator", u"MsgReplySelection",
                              u"MsgReplyAllSelected", u"MsgReplyNoQuotes"})
    if (V == Id(Tag)) return ReplyMessages(fPane, V, nullptr);
  if (V == Id(u"MsgReplyStraight")) {
    std::uint32_t Tag = Id(u"MsgReply");
    // Later tests overwrite earlier ones, so with Shift and Alt both down the reply goes to the
    // originator, and Alt also wins over Ctrl.
    if (H.ShiftDown()) Tag = Id(u"MsgReplySelection");
    if (H.CtrlDown()) Tag = Id(u"MsgReplyNoQuotes");
    if (H.AltDown()) Tag = Id(u"MsgReplyOriginator");
    return ReplyMessages(fPane, Tag, nullptr);
  }
  if (V == Id(u"MsgReplyAllButton")) {
    std::uint32_t Tag = Id(u"MsgReplyAll");
    // Ctrl wins over Shift here; Alt is not looked at.
    if (H.ShiftDown()) Tag = Id(u"MsgReplyAllSelected");
    if (H.CtrlDown()) Tag = Id(u"MsgReplyAllNoQuotes");
    return ReplyMessages(fPane, Tag, nullptr);
  }
  for (const char16_t *Tag : {u"MsgForward", u"MsgAltForward", u"ForwardMIME", u"MsgForwardButton", u"ForwardText"})
    if (V == Id(Tag)) return ForwardMessages(fPane, V, nullptr);
  if (V == Id(u"EditAsNew")) return EditAsNew(fPane, nullptr);
  if (V == Id(u"MsgRedirect")) return RedirectMessages(fPane, nullptr);
  if (V == Id(u"MsgSaveAs")) return SaveMessages(fPane, nullptr);
  if (V == Id(u"MsgExportMSG")) return MassExport(fPane, 1, nullptr);
  if (V == Id(u"MsgExportEML")) return MassExport(fPane, 2, nullptr);
  if (V == Id(u"MsgExportUNIX")) return MassExport(fPane, 3, nullptr);
  if (V == Id(u"MsgPrint")) return PrintMessages(fPane, nullptr, false);
  if (V == Id(u"MsgPrintPreview")) return PrintMessages(fPane, nullptr, true);
}

// Runs the command behind a changed property by comparing its id with one name after another and
// returning at the first match. Properties that also display a state are checked against their
// counter before anything is done. Where a null list is passed on, the called action picks the
// messages itself; ThreadAction is the case that hands over a list of its own.
void TMsgListCommands::PropertyValueChanged(TProperty &Property) {
  const std::uint32_t P = Property.Id();
  TMsgListWindowHooks &H = MsgListWindowHooks();
  TXTMessages &L = fPane.Messages();
  auto Is = [P](std::u16string_view Name) { return P == Id(Name); };
  // Matches only while CanFlag is zero; otherwise the property falls through the remaining tests.
  auto Flagged = [&](std::u16string_view Name) { return CanFlag == 0 && Is(Name); };
  // The value is read in three forms up front, since some commands use a number or index, some an
  // identifier and some a check mark.
  const std::intptr_t Value = Property.GetAsInteger();
  const std::uint32_t DValue = Property.GetAsDWORD();
  const bool BValue = Property.GetAsBoolean();

  // Messages.
  if (Is(u"OpenMessage")) return OpenMessage(fPane);
  if (Is(u"MessageAction")) return DispatchMessageAction(DValue);
  if (Is(u"ResendMessage")) return ResendMessages(fPane, nullptr);
  // Shift sets the same argument that MessageAltDelete passes as true, so both ways lead to the
  // alternative deletion.
  if (Is(u"MessageDelete")) return DeleteMessages(fPane, nullptr, H.ShiftDown(), Value == 112);
  if (Is(u"MessageAltDelete")) return DeleteMessages(fPane, nullptr, true, Value == 112);
  // There is no separate undelete routine: DeleteMessages takes the Deleted flag off messages that
  // already carry it.
  if (Is(u"MessageUndelete")) return DeleteMessages(fPane, nullptr, false, false);
  if (Is(u"DelMoveNextMsg")) {
    // Worked out now and captured by value, so the callback given to DeleteMessages does not
    // depend on the property still holding this value.
    const bool Prev = DValue == Id(u"prev");
    return DeleteMessages(fPane, nullptr, false, false, [this, Prev] { fPane.FocusOn(Prev ? 11 : 10, false, false); });
  }
  if (Is(u"MessageMarkRead")) return FlagMessages(fPane, mmflag::Read, 0, nullptr);
  if (Is(u"MessageMarkUnread")) return FlagMessages(fPane, 0, mmflag::Read, nullptr);
  if (Is(u"MessagePark")) return FlagMessages(fPane, mmflag::Parked, 0, nullptr);
  if (Is(u"MessageUnpark")) return FlagMessages(fPane, 0, mmflag::Parked, nullptr);
  struct TFlagCmd {
    const char16_t *Name;
    std::uint32_t Flag;
  };
  for (const TFlagCmd &C : {TFlagCmd{u"mMsgFlagFlagged", mmflag::Flagged}, TFlagCmd{u"mMsgFlagReplied", mmflag::Replied},
                            TFlagCmd{u"mMsgFlagForwarded", mmflag::Forwarded},
                            TFlagCmd{u"mMsgFlagParked", mmflag::Parked}})
    if (Is(C.Name)) {
      // ControlFlagMenu raises the counter while it shows a message's flags; without this test,
      // merely selecting a message could send flag actions.
      if (CanFlag > 0) return;
      // Raised before the action runs, so it counts the attempt even when the call below throws.
      ++FlagChangesSent;
      // A checked item adds the flag and an unchecked one removes it: clearing the parked item
      // passes 0 to set and Parked to take away.
      return FlagMessages(fPane, BValue ? C.Flag : 0, BValue ? 0 : C.Flag, nullptr);
    }
  if (Is(u"mMsgFlagUnread")) {
    if (CanFlag > 0) return;
    ++FlagChangesSent;
    // The menu shows unread while the message stores Read, so the two arguments are swapped
    // compared with the flags above.
    return FlagMessages(fPane, BValue ? 0 : mmflag::Read, BValue ? mmflag::Read : 0, nullptr);
  }
  // Zero means move here, whereas in ThreadAction below zero copies and 1 moves.
  if (Is(u"MessageMove")) return CopyMessages(fPane, Value == 0, nullptr, nullptr);
  if (Flagged(u"ThreadAction")) {
    std::vector<TMailMessage *> T = ThreadMessages();
    if (T.empty()) return;
    switch (Value) {
      case 0: return CopyMessages(fPane, false, nullptr, &T);
      case 1: return CopyMessages(fPane, true, nullptr, &T);
      case 2: return DeleteMessages(fPane, &T, H.ShiftDown(), false);
      case 3: return FlagMessages(fPane, mmflag::Read, 0, &T);
      case 4: return FlagMessages(fPane, 0, mmflag::Read, &T);
      case 5: return FlagMessages(fPane, mmflag::Parked, 0, &T);
      case 6: return FlagMessages(fPane, 0, mmflag::Parked, &T);
      default: return;
    }
  }
  if (Is(u"MsgPriority")) {
    if (CanFlag > 0) return;
    ++FlagChangesSent;
    return SetMessagePriority(fPane, DValue, nullptr);
  }
  if (Is(u"MsgColourGroup")) {
    if (CanFlag > 0) return;
    ++FlagChangesSent;
    return SetMessageColor(fPane, static_cast<std::int32_t>(Value), nullptr);
  }
  if (Is(u"MsgTags")) {
    if (CanFlag > 0) return;
    // FlagChangesSent is left to TagsChanged, which raises it only if the set of tags really
    // differs.
    return TagsChanged(Property);
  }
  if (Is(u"MoreTags")) return EditMsgTags(fPane);
  if (Is(u"MessageSourceView")) return SourceView(fPane);
  if (Is(u"MessageFollow")) return fPane.FollowMessage();
  if (Is(u"MarkSpam")) return MarkSpamMessages(fPane, Value != 0);
  if (Is(u"CreateFilter")) return MakeFilter(fPane);
  if (Is(u"TestFilters")) return TestFilters(fPane);
  if (Is(u"MsgFilterProfiles")) {
    if (CanFlag > 0) return;
    RefilterWithProfile(fPane, Value);
    // The profile property is a command and not a lasting state, so it goes back to -1; the raised
    // counter keeps that write from filtering the messages again.
    TRaise G(CanFlag);
    PropColAssignInt(fPropCol.get(), P, -1, fClient);
    return;
  }
  if (Is(u"SubmitForm")) return SubmitCardFile(fPane, Value);
  if (Is(u"RemindLaterAdvanced")) return AdvMsgReminderAction(fPane);
  if (Is(u"RemindLaterItems")) {
    std::vector<std::unique_ptr<TMessageReminder>> &Presets = MsgReminderPresets();
    // An index outside the list of presets adds no reminder.
    if (Value >= 0 && static_cast<std::size_t>(Value) < Presets.size())
      AddMsgReminder(fPane, Presets[static_cast<std::size_t>(Value)].get(), false);
    return;
  }
  if (Is(u"ExtractAllFiles")) return ExtractAttachments(fPane, false);
  if (Is(u"ExtractAllFilesTo")) return ExtractAttachments(fPane, true);
  if (Is(u"NewMessageQT")) return CreateNewMessageW(fPane, nmNew, u"", H.QuickTemplateText(Value));
  // The template index travels as the last argument. This call does not pass through
  // DispatchMessageAction, so the key tests made there do not apply.
  if (Is(u"ReplyMessageQT")) return ReplyMessages(fPane, Id(u"MsgReplyStraight"), nullptr, Value);
  if (Is(u"ForwardMessageQT")) return ForwardMessages(fPane, Id(u"MsgForwardButton"), nullptr, Value);
  if (Is(u"CreateMessage") || Is(u"CreateMessageFeedback")) {
    if (DValue == Id(u"CreateMessageFeedbackBug")) return CreateNewMessageW(fPane, nmFeedbackBug, u"");
    if (DValue == Id(u"CreateMessageFeedbackInfo")) return CreateNewMessageW(fPane, nmFeedbackInfo, u"");
    return CreateNewMessageW(fPane, nmNew, u"");
  }
  if (Is(u"SelectAllMessages")) return L.SelectAll();
  if (Is(u"NextMsg")) {
    fPane.FocusOn(DValue == Id(u"prev") ? 1 : 0, true, false);
    return;
  }
  if (Is(u"SmartSpace")) return DoMoveDown(fPane);
  if (Is(u"MLVMoveToUnread")) {
    // Any value other than last, first and prev counts as the next unread message.
    const int Cmd = DValue == Id(u"last")    ? 32
                    : DValue == Id(u"first") ? 31
                    : DValue == Id(u"prev")  ? 22
                                             : 21;
    return ProcessFrameCommand(fPane, Cmd);
  }
  if (Is(u"MLVMoveToViewed")) {
    // The callback is optional; its second argument is true for every value except next.
    if (fPane.OnMoveNextViewed) fPane.OnMoveNextViewed(&fPane, DValue != Id(u"next"));
    return;
  }
  if (Is(u"AddAddrBook")) return AddSenders(fPane, Value != 0, nullptr);
  if (Is(u"DelAddrBook")) return DelSenders(fPane, Value != 0, nullptr);
  struct TListCmd {
    const char16_t *Name;
    TMailListCmd Cmd;
  };
  for (const TListCmd &C : {TListCmd{u"MailListActionHelp", ListHelp}, TListCmd{u"MailListActionUnsub", ListUnsub},
                            TListCmd{u"MailListActionSub", ListSub}, TListCmd{u"MailListActionPost", ListPost},
                            TListCmd{u"MailListActionArchive", ListArchive},
                            TListCmd{u"MailListActionOwner", ListOwner}})
    if (Is(C.Name)) return MailListCmdAction(fPane, C.Cmd);
  if (Is(u"MLVMoveToFlagged")) {
    const std::int32_t Dir = DValue == Id(u"last")  ? 15
                             : DValue == Id(u"first") ? 14
                             : DValue == Id(u"prev")  ? 7
                                                      : 6;
    fPane.FocusOn(Dir, true, false);
    return;
  }

  // View.
  if (Is(u"ViewSortBy") || Is(u"ViewSortByDesc") || Is(u"ViewThreadBy") || Is(u"ViewDateGroups")) {
    // UpdateSortCommands writes these same properties with fFilterLockCount raised, and this test
    // keeps such a write from sorting the list again.
    if (!FiltersUnlocked()) return;
    if (Is(u"ViewSortBy")) return SetMsgSorting(static_cast<std::int32_t>(Value));
    if (Is(u"ViewSortByDesc")) return SetMsgSortDir(BValue);
    if (Is(u"ViewThreadBy")) {
      // Threading modes outside 1 to 9 are ignored.
      if (Value >= 1 && Value <= 9) SetMsgThreading(static_cast<std::int32_t>(Value));
      return;
    }
    return SetMsgDateGrouping(BValue);
  }
  if (Is(u"ViewCharset")) {
    if (!FiltersUnlocked() || !fPane.VFrame()) return;
    // Held for the length of the call, so that filter and view properties written in response are
    // not handled as new commands.
    TRaise G(fFilterLockCount);
    return H.ViewerCharset(fPane, static_cast<std::int32_t>(Value));
  }
  // True means the command was recognised, even if a counter kept it from acting, so the tests
  // below are skipped.
  if (DispatchQuickSearchAndTabs(Property)) return;
  if (Is(u"FolderViewMode") || Is(u"ForcedViewMode")) {
    if (CanChangeVM > 0) return;
    return HandleViewModeSelect(static_cast<int>(Value), Is(u"ForcedViewMode"));
  }
  if (Is(u"SaveViewMode")) return HandleSaveViewMode(static_cast<int>(Value));
  if (Is(u"ViewMLVColumns")) return H.SetupColumns(fPane);
  if (Is(u"ManageViewModes")) return H.PostMainWindowRequest(0x18, 13, u"");
  if (Is(u"BrowseDeleted")) return fPane.SetShowDeleted(BValue);
  if (Is(u"ViewMemoAuto")) return ShowMemoView(100);
  if (Is(u"ViewAddrAuto")) return ShowABView(BValue ? 1 : 0);

  // Accounts, folders and tools.
  if (Is(u"FolderColourGroup")) {
    if (CanFlag > 0 || !fPane.CurFolder()) return;
    ++FlagChangesSent;
    fPane.CurFolder()->SetColorGroup(static_cast<std::int32_t>(Value));
    // Shows the folder's resulting colour. That method raises CanFlag before it writes, so the
    // change does not come back here.
    return ControlFolderColorsMenu();
  }
  if (Is(u"AccountColourGroup")) {
    TUser *U = fPane.CurUser();
    // Needs a current account other than the root and one whose OKPassword holds; in other cases
    // the colour stays as it is.
    if (CanFlag > 0 || !U || U == RootUser() || U->IsRoot() || !U->OKPassword()) return;
    ++FlagChangesSent;
    TAccountSettings(*U).SetColorGroup(static_cast<std::uint32_t>(Value));
    H.AccountColorChanged(U);
    return;
  }
  if (Is(u"EditColorGroups")) return H.PostMainWindowRequest(0x18, 4, u"");
  if (Is(u"EditHeaders")) return H.PostMainWindowRequest(0x18, 10, u"");
  if (Is(u"ActionEditSbmForms")) return H.PostMainWindowRequest(0x18, 18, u"");
  if (Is(u"ActionEditQuckTemplates")) {
    // The current account comes first, then the owner of the current folder; without either there
    // is nothing to edit.
    if (TUser *U = fPane.CurUser() ? fPane.CurUser() : (fPane.CurFolder() ? fPane.CurFolder()->User : nullptr))
      H.EditQuickTemplates(U);
    return;
  }
  if (Is(u"PrintSetup")) return H.PrintSetup(fPane);
  // The main window opens the image download manager (its message 3154 with 0).
  if (Is(u"ImgDownloadManager")) return MainWindowServices().PostToMainWindow(kMsgImageDownloadManager, 0, 0);
  if (Is(u"AddToAddrHistory")) {
    TMailMessage *M = fPane.LastMessage();
    if (!M) return;
    std::u16string Text;
    // Zero takes the sender, preferring the reply address and falling back on the From address;
    // other values take the recipients. An empty text is not posted.
    if (Value == 0) {
      Text = M->ReplyAddrW();
      if (Text.empty()) Text = M->FromAddrW();
    } else {
      Text = M->ToAddrW();
    }
    if (!Text.empty()) H.PostMainWindowRequest(0x2c, 0, Text);
    return;
  }
  // Verify checks the message the view shows, as its security button does.
  if (Is(u"MessageSecurityVerify") && fPane.VFrame() && fPane.VFrame()->VerifyShownMessage()) return;
  // A verify request that the view did not deal with also ends here, since its name is in this
  // list, and opens the tool window instead.
  for (const char16_t *Tool :
       {u"ActionGlobalPreferences", u"ActionEditSMIME", u"OpenPGPPrefs", u"OpenPGPKeyManager", u"OpenPGPChooseVersion",
        u"MessageSecurityVerify", u"MessageSecurityDecrypt", u"MessageSecurityImport",
        u"MessageSecurityDecryptToMsgBase", u"MessageSecurityFileDecryptOrVerify",
        u"MessageSecurityFileEncryptOrSign", u"AccountViewLog", u"AddrBook", u"GetFavourite", u"MsgSearch",
        u"Scheduler", u"SmartPad"})
    if (Is(Tool)) return H.OpenToolWindow(fPane, P);
}

// Quick search, display filters and list tabs; false for other commands.
bool TMsgListCommands::DispatchQuickSearchAndTabs(TProperty &Property) {
  const std::uint32_t P = Property.Id();
  auto Is = [P](std::u16string_view Name) { return P == Id(Name); };
  TMsgListTabs &T = fPane.Tabs();
  TMsgListQuickSearch &Q = fPane.QuickSearch();
  if (Is(u"ViewMessageFilter")) {
    if (FiltersUnlocked()) T.SetDisplayFilter(static_cast<int>(Property.GetAsInteger()));
    return true;
  }
  if (Is(u"CancelDisplayFilter")) {
    // The commands are refreshed afterwards even when the filter was locked, so that they show the
    // state the tabs are really in.
    if (FiltersUnlocked()) T.SetDisplayFilter(0);
    UpdateTabCommands();
    return true;
  }
  if (Is(u"ViewMessageAdvancedFilter")) {
    T.SetupAdvViewFilter();
    return true;
  }
  if (Is(u"ViewMsgListTabs")) {
    if (fLockTabClick == 0) {
      // Changing the strip may lead to UpdateTabCommands, which writes this very property; the
      // raised counter stops a second round.
      TRaise G(fLockTabClick);
      T.SetTabsVisible(Property.GetAsBoolean());
      // The main window's strip keeps the choice as its preference.
      if (fPane.ViewTag() == 0) WorkplaceSettings().MsgListTabs = Property.GetAsBoolean();
    }
    return true;
  }
  // Both counters have to be zero: the pane's own text is copied into this property by
  // QuickSearchTextChanged under fCanSearch and must not start another search.
  if (Is(u"QuickSearch")) {
    // Another client of the collection wrote the text: the pane searches for it.
    if (fCanSearch == 0 && Q.fCanSearch == 0) Q.SetQuickSearchCommand(Property.GetAsString());
    return true;
  }
  // Run is a plain function pointer, so the table can be static and shared by all panes; the tabs
  // and the search of this pane are handed in with each call.
  struct TCmd {
    const char16_t *Name;
    void (*Run)(TMsgListTabs &, TMsgListQuickSearch &);
  };
  static const TCmd Cmds[] = {
      {u"QSearchNext", [](TMsgListTabs &, TMsgListQuickSearch &S) { S.QSearchNext(); }},
      {u"QSearchPrev", [](TMsgListTabs &, TMsgListQuickSearch &S) { S.QSearchPrev(); }},
      {u"QSearchFilter", [](TMsgListTabs &, TMsgListQuickSearch &S) { S.QSearchFilter(); }},
      {u"QSearchCut", [](TMsgListTabs &, TMsgListQuickSearch &S) { S.QSearchCut(); }},
      {u"QSearchCopy", [](TMsgListTabs &, TMsgListQuickSearch &S) { S.QSearchCopy(); }},
      {u"QSearchPaste", [](TMsgListTabs &, TMsgListQuickSearch &S) { S.QSearchPaste(); }},
      {u"QSearchSelectAll", [](TMsgListTabs &, TMsgListQuickSearch &S) { S.QSearchSelectAll(); }},
      {u"HideQSearch", [](TMsgListTabs &, TMsgListQuickSearch &S) { S.HideQSearch(); }},
      {u"CloseMLTab", [](TMsgListTabs &Tabs, TMsgListQuickSearch &) { Tabs.CloseMLTab(); }},
      {u"CreateMLTab", [](TMsgListTabs &Tabs, TMsgListQuickSearch &) { Tabs.CreateMLTab(); }},
      {u"EditMLTab", [](TMsgListTabs &Tabs, TMsgListQuickSearch &) { Tabs.EditMLTab(); }},
      {u"SaveQSTab", [](TMsgListTabs &Tabs, TMsgListQuickSearch &) { Tabs.SaveQSTab(); }},
  };
  for (const TCmd &C : Cmds)
    if (Is(C.Name)) {
      C.Run(T, Q);
      return true;
    }
  // The dynamic lists are rebuilt when the popup is shown, so that their items match the present
  // state.
  if (Is(u"MsgListPopupShow")) {
    if (fPropCol)
      for (std::uint32_t Prov : MsgListProviderIds()) fPropCol->UpdateDynamicItemProvider(Prov);
    return true;
  }
  if (Is(u"ManageMLTabs")) {
    MsgListWindowHooks().PostMainWindowRequest(0x18, 19, u"");
    return true;
  }
  return false;
}

void TMsgListCommands::UpdateTabCommands() {
  if (!fPropCol) return;
  TPropertyCollection *C = fPropCol.get();
  const TMsgListTabs &T = fPane.Tabs();
  PropColEnableProps(C, {Id(u"EditMLTab"), Id(u"CloseMLTab")}, T.CloseMLTabEnabled);
  PropColShowProps(C, {Id(u"SaveQSTab")}, T.SaveQSTabVisible);
  PropColEnableProps(C, {Id(u"CancelDisplayFilter")}, T.CancelDisplayFilterEnabled);
  {
    // Each write is covered by the counter its own handler tests: the filter by fFilterLockCount,
    // the tab strip below by fLockTabClick.
    TRaise G(fFilterLockCount);
    PropColAssignInt(C, Id(u"ViewMessageFilter"), T.ViewMessageFilter, fClient);
  }
  TRaise G(fLockTabClick);
  PropColAssignBool(C, Id(u"ViewMsgListTabs"), T.TabsVisible(), fClient);
}

void TMsgListCommands::QuickSearchTextChanged(const std::u16string &Text) {
  if (!fPropCol) return;
  TRaise G(fCanSearch);
  PropColAssignText(fPropCol.get(), Id(u"QuickSearch"), Text, fClient);
}

// Works out what changed against fLastTagSet, the set last loaded or sent. If that was {1, 2} and
// the property now holds {2, 3}, tag 3 is added and tag 1 removed. Ids without a name are left
// out.
void TMsgListCommands::TagsChanged(TProperty &Property) {
  std::vector<std::intptr_t> Now = Property.GetSelectionValues();
  auto Has = [](const std::vector<std::intptr_t> &L, std::intptr_t V) {
    return std::find(L.begin(), L.end(), V) != L.end();
  };
  std::vector<std::u16string> Added, Removed;
  for (std::intptr_t V : Now)
    if (!Has(fLastTagSet, V))
      if (std::u16string N = TagNameOfId(V); !N.empty()) Added.push_back(N);
  for (std::intptr_t V : fLastTagSet)
    if (!Has(Now, V))
      if (std::u16string N = TagNameOfId(V); !N.empty()) Removed.push_back(N);
  if (Added.empty() && Removed.empty()) return;
  ++FlagChangesSent;
  // Stored before the action starts, so a repeated notification with the same selection finds no
  // difference and sends nothing.
  fLastTagSet = Now;
  ChangeMessageTags(fPane, Added, Removed);
  if (!Added.empty()) MsgListItemSources().TagsAssigned(Added);
}

// Loads the flags, tags, colour and priority of the first selected message into the menu. CanFlag
// stays raised throughout, because nearly every property written here would otherwise act on the
// messages.
void TMsgListCommands::ControlFlagMenu() {
  if (!fPropCol) return;
  TRaise G(CanFlag);
  TPropertyCollection *C = fPropCol.get();
  TXTMessages &L = fPane.Messages();
  TMailMessage *M = L.GetFirstSelectedMessage(true);
  const std::vector<std::uint32_t> Six = {Id(u"mMsgFlagFlagged"), Id(u"mMsgFlagReplied"), Id(u"mMsgFlagForwarded"),
                                          Id(u"mMsgFlagUnread"),  Id(u"mMsgFlagParked"),  Id(u"MsgPriority")};
  if (!M) {
    // Without a first message the commands are enabled only if the selection still holds
    // something; the check marks are left as they were.
    std::vector<TMailMessage *> Sel;
    L.GetSelection(Sel, mlsNoGroups);
    PropColEnableProps(C, Six, !Sel.empty());
    return;
  }
  // This becomes the baseline for TagsChanged and must match what the property shows, or the next
  // click would add or remove tags the user did not touch.
  fLastTagSet.clear();
  for (const std::u16string &N : TagNamesOf(M->TagsW())) fLastTagSet.push_back(MsgTagIdOf(N));
  if (TProperty *Tags = C->FindProperty(Id(u"MsgTags"))) {
    Tags->BeginUpdate();
    Tags->Clear();
    for (std::intptr_t V : fLastTagSet) Tags->SetSelection(V, true);
    Tags->EndUpdate();
    Tags->Refresh();
  }
  PropColEnableProps(C, {Id(u"MsgColourGroup")}, true);
  PropColAssignInt(C, Id(u"MsgColourGroup"), static_cast<std::intptr_t>(M->xColor()), fClient);
  // Delete and undelete are set to opposite states, so just one of them is shown and enabled for
  // the message.
  PropColEnableProps(C, {Id(u"MessageUndelete")}, M->Deleted());
  PropColShowProps(C, {Id(u"MessageUndelete")}, M->Deleted());
  PropColEnableProps(C, {Id(u"MessageDelete")}, !M->Deleted());
  PropColShowProps(C, {Id(u"MessageDelete")}, !M->Deleted());
  // Flags and priority of messages in the outbox cannot be changed from the menu. Tags, colour and
  // the delete commands were set before this point and keep their state.
  if (IsOutboxMessage(M)) {
    PropColEnableProps(C, Six, false);
    return;
  }
  PropColEnableProps(C, Six, true);
  PropColAssignBool(C, Id(u"mMsgFlagFlagged"), M->Flagged(), fClient);
  PropColAssignBool(C, Id(u"mMsgFlagReplied"), M->Replied(), fClient);
  PropColAssignBool(C, Id(u"mMsgFlagForwarded"), M->Forwarded(), fClient);
  PropColAssignBool(C, Id(u"mMsgFlagUnread"), M->Unread(), fClient);
  PropColAssignBool(C, Id(u"mMsgFlagParked"), M->Parked(), fClient);
  PropColAssignInt(C, Id(u"MsgPriority"), static_cast<std::intptr_t>(PriorityCommandValue(M->Priority)), fClient);
}

// The account colour is offered only when an account other than the root is current and no folder
// is; the folder value is -1 when there is no folder.
void TMsgListCommands::ControlFolderColorsMenu() {
  if (!fPropCol) return;
  TPropertyCollection *C = fPropCol.get();
  TMailFolder *F = fPane.CurFolder();
  TUser *U = fPane.CurUser();
  PropColEnableProps(C, {Id(u"FolderColourGroup")}, true);
  PropColEnableProps(C, {Id(u"AccountColourGroup")}, !F && U && U != RootUser());
  TRaise G(CanFlag);
  PropColAssignInt(C, Id(u"FolderColourGroup"), F ? F->ColorGroup() : -1, fClient);
  PropColAssignInt(C, Id(u"AccountColourGroup"), -1, fClient);
}

// Enables each mailing list command only if the message in the viewer has text in the matching
// field. Blank text counts as absent, and without a viewer or content all of them are disabled.
void TMsgListCommands::CheckMailListMenu() {
  if (!fPropCol) return;
  TMsgContent *Content = fPane.VFrame() ? fPane.VFrame()->Content() : nullptr;
  struct TListCmd {
    const char16_t *Name;
    std::int32_t Field;
  };
  for (const TListCmd &L : {TListCmd{u"MailListActionHelp", 64}, TListCmd{u"MailListActionUnsub", 65},
                            TListCmd{u"MailListActionSub", 66}, TListCmd{u"MailListActionPost", 67},
                            TListCmd{u"MailListActionOwner", 68}, TListCmd{u"MailListActionArchive", 69}}) {
    const bool Has = Content && !TrimW(Utf8ToUtf16(Content->GetAStr(L.Field))).empty();
    PropColEnableProps(fPropCol.get(), {Id(L.Name)}, Has);
  }
}

void TMsgListCommands::UpdateSortCommands() {
  TXTMessages &L = fPane.Messages();
  if (fPropCol) {
    TRaise G(fFilterLockCount);
    // The sign carries the direction: -3 is shown as sort column 3 with descending checked.
    const std::int32_t Main = L.MainSortIndex();
    PropColAssignInt(fPropCol.get(), Id(u"ViewSortBy"), std::abs(Main), fClient);
    PropColAssignBool(fPropCol.get(), Id(u"ViewSortByDesc"), Main < 0, fClient);
    PropColAssignInt(fPropCol.get(), Id(u"ViewThreadBy"), L.Threading(), fClient);
    PropColAssignBool(fPropCol.get(), Id(u"ViewDateGroups"), L.GroupDate(), fClient);
    // Following a message to its folder is shown only for the two kinds of holder that combine
    // several sources. A null holder fails both casts and hides it.
    const bool Multi = dynamic_cast<TMultiFolderMLHolder *>(L.Holder()) != nullptr ||
                       dynamic_cast<TMultiHolderMLHolder *>(L.Holder()) != nullptr;
    PropColShowProps(fPropCol.get(), {Id(u"MessageFollow")}, Multi);
  }
}

// Changes the column but keeps the direction: if the list is sorted by -2 and 5 is asked for, it
// gets -5. The sign of the argument is ignored.
void TMsgListCommands::SetMsgSorting(std::int32_t I) {
  std::int32_t V = std::abs(I);
  if (fPane.Messages().MainSortIndex() < 0) V = -V;
  fPane.Messages().SetSorting({V});
  UpdateSortCommands();
}

void TMsgListCommands::SetMsgSortDir(bool Descending) {
  fPane.Messages().SetSortDir(Descending);
  UpdateSortCommands();
}

// As in the other setters here, the properties are written again afterwards, so the menu shows
// what the list took up and not what was asked for.
void TMsgListCommands::SetMsgThreading(std::int32_t V) {
  fPane.Messages().SetThreading(V);
  UpdateSortCommands();
}

void TMsgListCommands::SetMsgDateGrouping(bool V) {
  fPane.Messages().SetGroupDate(V);
  UpdateSortCommands();
}

// Shows the list's view mode in the menu. It does nothing while HandleViewModeSelect is at work,
// since that method changes the mode itself and holds the same counter.
void TMsgListCommands::ViewModeSet(TViewMode *VM) {
  if (!fPropCol || CanChangeVM > 0) return;
  TRaise G(CanChangeVM);
  // Remains -1 for no mode, for one that is not custom and when there is no configuration.
  int Pos = -1;
  if (VM && VM->IsCustom())
    if (TConfigDB *DB = GetConfigDB()) Pos = DB->GetViewModePos(VM);
  PropColAssignInt(fPropCol.get(), Id(fViewModeForced ? u"ForcedViewMode" : u"FolderViewMode"), Pos, fClient);
}

// A global choice fixes the mode for the list, or returns to the holder's own with a negative
// index. Otherwise the index is stored as the default of the current holder, and the list is told
// to follow it.
void TMsgListCommands::HandleViewModeSelect(int Index, bool IsGlobal) {
  if (CanChangeVM > 0) return;
  TRaise G(CanChangeVM);
  fViewModeForced = IsGlobal;
  TXTMessages &L = fPane.Messages();
  TConfigDB *DB = GetConfigDB();
  if (IsGlobal) {
    if (Index < 0) {
      L.SetAutoViewMode(true);
      L.CheckHolderViewMode();
    } else if (TViewMode *VM = DB ? DB->GetViewMode(Index) : nullptr) {
      // Automatic choice goes off first, so that the holder's mode does not take the place of the
      // one set next.
      L.SetAutoViewMode(false);
      L.SetViewMode(VM);
      // The tag serves as an index into the default modes, so tags outside their count leave the
      // defaults alone.
      if (L.ViewTag() >= 0 && L.ViewTag() < DB->DefViewModeCount()) DB->SetDefViewMode(L.ViewTag(), Index);
    }
    return;
  }
  if (TMsgListHolder *Holder = L.Holder()) {
    Holder->SetDefaultViewMode(L.ViewTag(), Index);
    L.SetAutoViewMode(true);
    L.CheckHolderViewMode();
  }
  // A choice for the folder replaces a forced one, so the forced entry is cleared; CanChangeVM is
  // still raised here.
  if (fPropCol) PropColAssignInt(fPropCol.get(), Id(u"ForcedViewMode"), -1, fClient);
}

// A negative index saves the present layout as a new mode through the hook. Otherwise the mode at
// that index is filled from the list and then saved, in that order.
void TMsgListCommands::HandleSaveViewMode(int Index) {
  TConfigDB *DB = GetConfigDB();
  if (!DB) return;
  if (Index < 0) return MsgListWindowHooks().SaveNewViewMode(fPane);
  TViewMode *VM = DB->GetViewMode(Index);
  if (!VM) return;
  fPane.Messages().GetViewModeData(*VM);
  VM->SaveChanges();
}

// Moves the list to its default mode if it uses the deleted one, matched by address or by stored
// id. Empty ids do not count as equal, or two modes without one would be confused. VM must still
// be readable during the call.
void TMsgListCommands::ViewModeDeleted(TViewMode *VM) {
  TXTMessages &L = fPane.Messages();
  TViewMode *Cur = L.ViewMode();
  if (!VM || !Cur) return;
  if (Cur != VM && (Cur->StoredUniqueID().empty() || Cur->StoredUniqueID() != VM->StoredUniqueID())) return;
  if (TConfigDB *DB = GetConfigDB()) L.SetViewMode(DB->GetDefViewMode(L.ViewTag()));
}

void TMsgListCommands::NotifyViewModeDeleted(TViewMode *VM) {
  for (TMsgListPane *P : TMsgListPane::AllFrames()) P->Commands().ViewModeDeleted(VM);
}

bool TMsgListCommands::MemoShown() { return gMemoShown; }

// Falls back on the first live pane if the remembered one is gone, and gives null only when there
// are no panes.
TMsgListPane *TMsgListCommands::CurrentPane() {
  if (PaneAlive(gCurrentPane)) return gCurrentPane;
  const std::vector<TMsgListPane *> &All = TMsgListPane::AllFrames();
  return All.empty() ? nullptr : All.front();
}

void TMsgListCommands::FormActivated() {
  gCurrentPane = &fPane;
  if (!fPropCol) return;
  // Refreshes the quick template lists, so that their menus go with the window just activated.
  for (const char16_t *N : {u"NewMessageQTList", u"ReplyMessageQTList", u"ForwardMessageQTList"})
    fPropCol->UpdateDynamicItemProvider(Id(N));
}

// Takes 0 to hide, 1 to show and any other number to toggle. The work is passed to the current
// pane, whose last message is the one the memo window gets.
void TMsgListCommands::ShowMemoView(int OnOff) {
  if (gInMemo) return;
  if (!PaneAlive(gCurrentPane)) gCurrentPane = &fPane;
  if (gCurrentPane != &fPane) return gCurrentPane->Commands().ShowMemoView(OnOff);
  // Set only after the call has been passed on; if it were set earlier, the current pane's call
  // would return at the first line.
  gInMemo = true;
  const bool Show = OnOff == 0 ? false : OnOff == 1 ? true : !gMemoShown;
  gMemoShown = Show;
  try {
    MsgListWindowHooks().ShowMemoWindow(Show, fPane.LastMessage());
    // This writes the property whose handler toggles the memo, so without gInMemo the window could
    // switch straight back.
    AssignPropBoolEverywhere(Id(u"ViewMemoAuto"), Show);
  } catch (...) {
    // If the flag stayed set after an exception, later memo commands from all panes would be
    // ignored.
    gInMemo = false;
    throw;
  }
  gInMemo = false;
}

void TMsgListCommands::ShowABView(int OnOff) {
  if (gInAB) return;
  const bool Show = OnOff == 0 ? false : OnOff == 1 ? true : !gABShown;
  // Hiding a viewer that is not shown ends here, without calling the hook or writing to the panes.
  if (!Show && !gABShown) return;
  gInAB = true;
  gABShown = Show;
  try {
    MsgListWindowHooks().ShowAddressViewer(Show);
    AssignPropBoolEverywhere(Id(u"ViewAddrAuto"), Show);
  } catch (...) {
    gInAB = false;
    throw;
  }
  gInAB = false;
}
