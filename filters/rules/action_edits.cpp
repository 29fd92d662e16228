// How each filter action edits its parameters through a dialog: it sets the
// controls by name, runs the dialog and, when the user confirmed, reads the
// controls back. The names are those of the shared action setup form and of
// the template settings and signature export dialogs.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "filters/rules/action_dialog.h"
#include "filters/rules/filter_actions.h"
#include "filters/rules/making_actions.h"
#include "filters/rules/program_actions.h"
#include "filters/rules/tag_actions.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "platform/utf.h"

namespace {

std::u16string Msg(int N) { return GetLngString(N); }

// An option set is one byte, one bit per enumerator as OptBit gives it. Put takes a std::uint8_t
// reference, so a set of another type does not compile; the arithmetic widens the byte, and the
// cast narrows it back.
template <class E> bool Has(std::uint8_t Options, E Bit) { return (Options & OptBit(Bit)) != 0; }
template <class E> void Put(std::uint8_t &Options, E Bit, bool V) {
  if (V)
    Options = static_cast<std::uint8_t>(Options | OptBit(Bit));
  else
    Options = static_cast<std::uint8_t>(Options & ~OptBit(Bit));
}

// Only a result of 1 counts as confirmed. The callers fill the controls before this and read them
// after it, because the dialog is modal and the user's input exists only once it returns.
bool Confirmed(IActionDialog &D) { return D.Execute() == 1; }

// The address fields and their check boxes after the page's prefix ("Add", "Del").
struct TFieldBox {
  TMsgFilterMailField Field;
  const char16_t *Name;
};
// One table drives both the filling and the reading of the address boxes, so the two loops cannot
// drift apart. The name completes a control name: "cb" + "Add" + "From" gives "cbAddFrom".
constexpr TFieldBox kFieldBoxes[] = {
    {mfmfFrom, u"From"}, {mfmfTO, u"To"}, {mfmfCC, u"CC"}, {mfmfBCC, u"BCC"}, {mfmfReplyTo, u"ReplyTo"}};

}  // namespace

// An action without parameters shows no dialog and counts as confirmed.
bool TFilterAction::Edit(IActionDialog &) { return true; }

// The list shows positions while the action stores a group id, so ColourGroupIds translates in
// both directions. With ids 5, 9 and 12 and CGroup 9 the list opens at 1, and choosing entry 2
// stores 12. An id that is not in the list opens at 0.
bool TFilterSetColourAction::Edit(IActionDialog &D) {
  D.SetCaption(Msg(2435));
  const std::vector<std::uint32_t> ids = ColourGroupIds();
  const auto at = std::find(ids.begin(), ids.end(), CGroup);
  const int pos = at == ids.end() ? 0 : static_cast<int>(at - ids.begin());
  D.SetIndex(u"cobColour", pos);
  if (!Confirmed(D)) return false;
  const int got = D.GetIndex(u"cobColour", pos);
  // The index may be -1, or lie past the ids when the list has more entries; both give group 0
  // instead of reading outside the vector.
  CGroup = got >= 0 && got < static_cast<int>(ids.size()) ? ids[static_cast<std::size_t>(got)] : 0;
  return true;
}

bool TFilterSetPriorityAction::Edit(IActionDialog &D) {
  D.SetCaption(Msg(2436));
  // The radio group lists low, normal and high.
  D.SetIndex(u"rgPriority", Priority == mfpLow ? 0 : Priority == mfpHigh ? 2 : 1);
  if (!Confirmed(D)) return false;
  const int v = D.GetIndex(u"rgPriority", 1);
  // The reverse of the mapping above: 0 is low, 2 is high, and every other index, -1 included,
  // becomes normal.
  Priority = v == 0 ? mfpLow : v == 2 ? mfpHigh : mfpNormal;
  return true;
}

// ---- Messages made and stored

bool TFilterPrintAction::Edit(IActionDialog &D) {
  D.SetCaption(Msg(2437));
  // The getter gives the global print template when the action has none of its own, so the editor
  // opens with the text that would really be printed.
  D.SetTextW(u"eTemplate", TemplateW());
  if (!Confirmed(D)) return false;
  SetTemplateW(D.GetTextW(u"eTemplate"));
  return true;
}

bool TFilterAddToBookAction::Edit(IActionDialog &D) {
  // The same method edits the deleting action. The cast tells the two apart, and the prefix then
  // picks the matching controls of the shared form, such as "reAddTemplate" or "reDelTemplate".
  const bool del = dynamic_cast<TFilterDelFromBookAction *>(this) != nullptr;
  const std::u16string p = del ? u"Del" : u"Add";
  D.SetCaption(Msg(del ? 2439 : 2438));
  for (const TFieldBox &b : kFieldBoxes) D.SetCheck(u"cb" + p + b.Name, Has(Fields, b.Field));
  D.SetCheck(u"cb" + p + u"MsgBody", NeedMsgBodyAddrs);
  D.SetTextW(u"re" + p + u"Template", TemplateW);
  D.SetText(u"e" + p + u"Groups", Groups);
  // Complete is shown by two opposite checks. OnOff comes after the checks because SetCheck runs
  // click handlers, which may switch dependent controls themselves; the last calls settle the
  // state from Complete.
  if (del) {
    D.SetCheck(u"cbDelCompletely", Complete);
    D.SetCheck(u"cbDelFromGroups", !Complete);
    D.SetCheck(u"cbDelGroupsCompletely", DelGroupComplete);
    D.OnOff(u"cbDelGroupsCompletely", !Complete);
    D.OnOff(u"eDelGroups", !Complete);
  }
  if (!Confirmed(D)) return false;
  // The set is rebuilt from nothing, so a bit without an entry in kFieldBoxes does not outlive a
  // confirmed edit.
  Fields = 0;
  for (const TFieldBox &b : kFieldBoxes) Put(Fields, b.Field, D.GetCheck(u"cb" + p + b.Name));
  NeedMsgBodyAddrs = D.GetCheck(u"cb" + p + u"MsgBody");
  TemplateW = D.GetTextW(u"re" + p + u"Template");
  Groups = D.GetText(u"e" + p + u"Groups");
  if (del) {
    // Reading one of the two opposite checks is enough; cbDelFromGroups carries no further
    // information.
    Complete = D.GetCheck(u"cbDelCompletely");
    DelGroupComplete = D.GetCheck(u"cbDelGroupsCompletely");
  }
  return true;
}

// One method serves several kinds of action and tells them apart by IDName. Redirect is handled
// first and returns early, since it edits an address and one option but no template.
bool TFilterMakeNewAction::Edit(IActionDialog &D) {
  const std::u16string id = IDName();
  if (id == u"Redirect") {
    D.SetCaption(Msg(2445));
    D.SetText(u"eRedirectAddr", Rcpt);
    D.SetCheck(u"cbRedirectNoAttach", Has(FwdOptions, ffoNoAttach));
    if (!Confirmed(D)) return false;
    Rcpt = D.GetText(u"eRedirectAddr");
    // Put changes just this bit, so the other forwarding options the action holds pass through a
    // redirect edit untouched.
    Put(FwdOptions, ffoNoAttach, D.GetCheck(u"cbRedirectNoAttach"));
    return true;
  }
  const bool forward = id == u"Forward";
  // At most one of forward and addressed is true, so Rcpt is read from a single control. For a
  // reply or a read confirmation both are false and Rcpt keeps its value.
  const bool addressed = id == u"CreateMessage" || id == u"SendWirelessMessage";
  D.SetCaption(Msg(id == u"CreateMessage"         ? 2441
                   : id == u"Reply"               ? 2442
                   : id == u"ConfirmRead"         ? 2443
                   : forward                      ? 2444
                   : id == u"SendWirelessMessage" ? 2440
                                                  : 2441));
  D.SetTextW(u"eTemplate", TemplateW);
  if (addressed) {
    D.SetText(u"lNewAddr", Msg(id == u"SendWirelessMessage" ? 2473 : 2474));
    D.SetText(u"eNewAddr", Rcpt);
  }
  if (forward) {
    D.SetText(u"eFwdAddr", Rcpt);
    D.SetCheck(u"cbFwdHeaders", Has(FwdOptions, ffoKludges));
    D.SetCheck(u"cbFwdNoAttach", Has(FwdOptions, ffoNoAttach));
    D.SetCheck(u"cbFwdMIME", Has(FwdOptions, ffoMIME));
  }
  if (!Confirmed(D)) return false;
  TemplateW = D.GetTextW(u"eTemplate");
  if (addressed) Rcpt = D.GetText(u"eNewAddr");
  if (forward) {
    Rcpt = D.GetText(u"eFwdAddr");
    Put(FwdOptions, ffoKludges, D.GetCheck(u"cbFwdHeaders"));
    Put(FwdOptions, ffoNoAttach, D.GetCheck(u"cbFwdNoAttach"));
    Put(FwdOptions, ffoMIME, D.GetCheck(u"cbFwdMIME"));
  }
  return true;
}

bool TFilterMakeExportAction::Edit(IActionDialog &D) {
  D.SetCaption(Msg(2446));
  // An empty set would open the dialog with no format ticked, so plain text is taken as the
  // starting format.
  if (!Options) Options = OptBit(feoFmtText);
  D.SetText(u"eExportFile", FileName);
  D.SetTextW(u"eTemplate", TemplateW);
  D.SetCheck(u"cbExportText", Has(Options, feoFmtText));
  D.SetCheck(u"cbExportHeaders", Has(Options, feoKludges));
  D.SetCheck(u"cbExportRFC", Has(Options, feoFmtRFC822));
  D.SetCheck(u"cbExportUNIX", Has(Options, feoFmtUnix));
  D.SetCheck(u"cbExport1866", Has(Options, feoFmtRFC1866));
  // The existing-file list: 0 overwrite, 1 neither (append), 2 a numbered name.
  D.SetIndex(u"cbExportExists", Has(Options, feoOverwriteExist) ? 0 : Has(Options, feoIncrementExist) ? 2 : 1);
  if (!Confirmed(D)) return false;
  FileName = D.GetText(u"eExportFile");
  TemplateW = D.GetTextW(u"eTemplate");
  // All bits are rebuilt from the controls: five from the check boxes and two from the list below.
  Options = 0;
  Put(Options, feoFmtText, D.GetCheck(u"cbExportText"));
  Put(Options, feoKludges, D.GetCheck(u"cbExportHeaders"));
  Put(Options, feoFmtRFC822, D.GetCheck(u"cbExportRFC"));
  Put(Options, feoFmtUnix, D.GetCheck(u"cbExportUNIX"));
  Put(Options, feoFmtRFC1866, D.GetCheck(u"cbExport1866"));
  // Index 0 sets only the overwrite bit and 2 only the increment bit. Index 1 and -1 leave both
  // clear, which is the append case, so the two bits never come out of this method together.
  const int exists = D.GetIndex(u"cbExportExists", 1);
  Put(Options, feoOverwriteExist, exists == 0);
  Put(Options, feoIncrementExist, exists == 2);
  return true;
}

bool TFilterSaveFilteredAction::Edit(IActionDialog &D) {
  const std::u16string id = IDName();
  // Moving and copying edit just a folder and one or two options, and the bits without a box are
  // kept. A move that carries fsvMarkRead and fsvFlag still has both after confirming, because
  // only fsvAutoFolder is written.
  if (id == u"MoveMessage" || id == u"CopyMessage") {
    const bool copy = id == u"CopyMessage";
    D.SetCaption(Msg(copy ? 2449 : 2448));
    D.SetText(u"eFolder", FFolder);
    D.SetCheck(u"cbFolderAutoCreate", Has(Options, fsvAutoFolder));
    if (copy) D.SetCheck(u"cbCopyRead", Has(Options, fsvMarkRead));
    if (!Confirmed(D)) return false;
    FFolder = D.GetText(u"eFolder");
    Put(Options, fsvAutoFolder, D.GetCheck(u"cbFolderAutoCreate"));
    if (copy) Put(Options, fsvMarkRead, D.GetCheck(u"cbCopyRead"));
    return true;
  }
  D.SetCaption(Msg(2447));
  D.SetTextW(u"eTemplate", TemplateW);
  D.SetText(u"eNewMsgFolder", FFolder);
  D.SetCheck(u"cbNewMsgAutoCreate", Has(Options, fsvAutoFolder));
  // The box means the opposite of the bit: ticked to strip the header, it stands for a cleared
  // fsvOriginal. Reading it back below negates it again.
  D.SetCheck(u"cbNewMsgStripHeader", !Has(Options, fsvOriginal));
  D.SetCheck(u"cbNewMsgNoAttach", Has(Options, fsvNoAttach));
  D.SetCheck(u"cbNewMsgRead", Has(Options, fsvMarkRead));
  D.SetCheck(u"cbNewMsgPark", Has(Options, fsvPark));
  D.SetCheck(u"cbNewMsgFlag", Has(Options, fsvFlag));
  if (!Confirmed(D)) return false;
  TemplateW = D.GetTextW(u"eTemplate");
  FFolder = D.GetText(u"eNewMsgFolder");
  // This assignment drops the old bits. The next line decides fsvOriginal itself from the box, and
  // the other five follow from theirs.
  Options = OptBit(fsvOriginal);
  Put(Options, fsvOriginal, !D.GetCheck(u"cbNewMsgStripHeader"));
  Put(Options, fsvAutoFolder, D.GetCheck(u"cbNewMsgAutoCreate"));
  Put(Options, fsvNoAttach, D.GetCheck(u"cbNewMsgNoAttach"));
  Put(Options, fsvMarkRead, D.GetCheck(u"cbNewMsgRead"));
  Put(Options, fsvPark, D.GetCheck(u"cbNewMsgPark"));
  Put(Options, fsvFlag, D.GetCheck(u"cbNewMsgFlag"));
  return true;
}

// ---- Programs, files, sounds and security

bool TFilterRunExternalAction::Edit(IActionDialog &D) {
  // The pairs are used for filling and for reading, so an option added here is handled in both
  // directions. As Options restarts at 0 after confirming, a bit missing from the table is lost.
  static constexpr std::pair<TMsgFilterExternalOption, const char16_t *> boxes[] = {
      {feoRunHidden, u"cbRunHidden"},
      {feoWait, u"cbRunWait"},
      {feoImportResult, u"cbRunImport"},
      {feoAutoFolder, u"cbRunAutoFolder"},
      {feoStdIn, u"cbRunStdIn"}};
  D.SetCaption(Msg(2450));
  D.SetText(u"eCmdLine", CmdLine);
  D.SetText(u"eRunImportFolder", Folder);
  for (const auto &[bit, name] : boxes) D.SetCheck(name, Has(Options, bit));
  if (!Confirmed(D)) return false;
  CmdLine = D.GetText(u"eCmdLine");
  Folder = D.GetText(u"eRunImportFolder");
  Options = 0;
  for (const auto &[bit, name] : boxes) Put(Options, bit, D.GetCheck(name));
  return true;
}

bool TFilterExtractFilesAction::Edit(IActionDialog &D) {
  D.SetCaption(Msg(2451));
  D.SetText(u"eExtractDir", DirW);
  D.SetText(u"eAltExtDir", AltDirW);
  D.SetIndex(u"rgExtractExists", Mode);
  // DirMode is one number spread over three checks, of which at most one is set here.
  D.SetCheck(u"cbAutoCreateExtPath", DirMode == 0);
  D.SetCheck(u"cbExtDeepParent", DirMode == 1);
  D.SetCheck(u"cbForceExt", DirMode == 2);
  // There is no separate flag for the mask: a non-empty text means that the mask is in use.
  // Without one the edit control is not written and keeps what the dialog put there.
  D.SetCheck(u"cbExtractByMask", !Mask.empty());
  if (!Mask.empty()) D.SetText(u"eExtractMask", Mask);
  if (!Confirmed(D)) return false;
  DirW = D.GetText(u"eExtractDir");
  AltDirW = D.GetText(u"eAltExtDir");
  const int mode = D.GetIndex(u"rgExtractExists", Mode);
  // An index outside the enumeration, such as -1 for no choice, must not be cast; the old mode
  // stays then.
  if (mode >= eemIncrement && mode <= eemAppend) Mode = static_cast<TMsgFilterExtractExistMode>(mode);
  // The first ticked box in this order wins, and with neither of the first two ticked the mode is
  // 2.
  DirMode = D.GetCheck(u"cbAutoCreateExtPath") ? 0 : D.GetCheck(u"cbExtDeepParent") ? 1 : 2;
  // Unticking the box discards the mask. Ticking it with an empty text has the same effect, so the
  // next edit opens unticked.
  Mask = D.GetCheck(u"cbExtractByMask") ? D.GetText(u"eExtractMask") : std::u16string();
  return true;
}

// No control is set or read here; the result only says whether the user confirmed.
bool TFilterRunPluginAction::Edit(IActionDialog &D) { return Confirmed(D); }

bool TFilterSoundAction::Edit(IActionDialog &D) {
  // The system-sound list: 0 a beep, then the default, exclamation, warning,
  // asterisk and question sounds.
  static constexpr TMsgFilterPlayOption kinds[] = {fpoDefault, fpoExclamation, fpoWarning, fpoAsterisk,
                                                   fpoQuestion};
  D.SetCaption(Msg(2452));
  D.SetText(u"eSound", Sound);
  const bool system = Has(Options, fpoSystemSound);
  D.SetCheck(u"rbWAV", !system);
  D.SetCheck(u"rbSysSound", system);
  // List positions are shifted by one against the table, as 0 stands for no kind bit. A set with
  // fpoWarning, kinds[2], opens at 3. The loop does not stop at a match, so the last matching
  // entry decides.
  int kind = 0;
  for (int i = 0; i < 5; ++i)
    if (Has(Options, kinds[i])) kind = i + 1;
  D.SetIndex(u"cbSysSound", kind);
  D.SetCheck(u"cbSoundTime", Has(Options, fpoTime));
  D.SetText(u"eSoundTime", Utf8ToUtf16(Time.Text()));
  if (!Confirmed(D)) return false;
  Sound = D.GetText(u"eSound");
  Options = 0;
  Put(Options, fpoSystemSound, D.GetCheck(u"rbSysSound"));
  const int got = D.GetIndex(u"cbSysSound", kind);
  // Position 3 gives kinds[2] back. The range check keeps 0 and -1 away from the table and sets no
  // kind bit for them.
  if (got >= 1 && got <= 5) Put(Options, kinds[got - 1], true);
  Put(Options, fpoTime, D.GetCheck(u"cbSoundTime"));
  // The time text is parsed only when the limit is switched on; otherwise the interval held before
  // stays in the action.
  if (Has(Options, fpoTime)) Time.AssignStr(D.GetText(u"eSoundTime"));
  return true;
}

bool TFilterDecryptAction::Edit(IActionDialog &D) {
  const std::u16string title = InterfaceServices().GetNamedUIString(u"FilterDecryptActionDialogTitle");
  // The menu text steps in when the interface has no string under that name, so the dialog does
  // not open with an empty title.
  D.SetCaption(title.empty() ? GetMenuTextW() : title);
  D.SetCheck(u"cbVerifySignature", SkipNoSign);
  D.SetCheck(u"cbStoreDecrypted", StoreDecrypted);
  D.SetCheck(u"rbReplaceDecrypted", StoreMode == 0);
  D.SetCheck(u"rbAddDecrypted", StoreMode == 1);
  D.SetCheck(u"rbDecryptToFolder", StoreMode == 2);
  D.SetText(u"eDecryptFolder", StoreFolderName);
  D.SetCheck(u"cbAutoCreateDecryptFolder", StoreAutoCreate);
  D.SetCheck(u"cbDeleteDecryptOriginal", StoreDelOriginal);
  D.SetCheck(u"cbIncludeNonEncrypted", AllNonDecrypted);
  D.SetCheck(u"cbMoveNonDecrypted", MoveNonDecrypted);
  D.SetText(u"eNonDecryptedFolder", ND_FolderName);
  D.SetCheck(u"cbAutoCreateNonDecryptedFolder", ND_FolderAutoCreate);
  D.SetCheck(u"cbND_SetUserParam", SetNonDecryptedUserParam);
  if (!Confirmed(D)) return false;
  SkipNoSign = D.GetCheck(u"cbVerifySignature");
  StoreDecrypted = D.GetCheck(u"cbStoreDecrypted");
  // Mode 1 is the fallback when neither of the two tested buttons is checked, so rbAddDecrypted
  // itself need not be read.
  StoreMode = D.GetCheck(u"rbReplaceDecrypted") ? 0 : D.GetCheck(u"rbDecryptToFolder") ? 2 : 1;
  StoreFolderName = D.GetText(u"eDecryptFolder");
  StoreAutoCreate = D.GetCheck(u"cbAutoCreateDecryptFolder");
  StoreDelOriginal = D.GetCheck(u"cbDeleteDecryptOriginal");
  AllNonDecrypted = D.GetCheck(u"cbIncludeNonEncrypted");
  MoveNonDecrypted = D.GetCheck(u"cbMoveNonDecrypted");
  ND_FolderName = D.GetText(u"eNonDecryptedFolder");
  ND_FolderAutoCreate = D.GetCheck(u"cbAutoCreateNonDecryptedFolder");
  SetNonDecryptedUserParam = D.GetCheck(u"cbND_SetUserParam");
  return true;
}

bool TFilterExportSignatureAction::Edit(IActionDialog &D) {
  static constexpr const char16_t *boxes[] = {u"cbSignature", u"cbCertificate", u"cbTextEx", u"cbXMLex"};
  D.SetText(u"eFileNameW", FileName);
  // Formats count from 1 and the table from 0: format 2 ticks "cbCertificate". Any other number
  // leaves the dialog's own state alone.
  if (FileFormat >= 1 && FileFormat <= 4) D.SetCheck(boxes[FileFormat - 1], true);
  if (!Confirmed(D)) return false;
  FileName = D.GetText(u"eFileNameW");
  FileFormat = 0;
  // The condition on FileFormat ends the loop at the first ticked box. With none ticked the format
  // stays 0.
  for (int i = 0; i < 4 && !FileFormat; ++i)
    if (D.GetCheck(boxes[i])) FileFormat = i + 1;
  return true;
}

// ---- Tags, memos, parameters and reminders

bool TFilterSetTagsAction::Edit(IActionDialog &D) {
  // When the action reports nothing to edit, it is accepted without showing the dialog.
  if (!NeedEdit()) return true;
  // The tag dialog exchanges the kind of tag action (2001) and the tags (2002).
  TDataContainer data;
  data.SetInt(2001, TagActionID());
  data.SetWStr(2002, Tags);
  // The container is a local object. It outlives the modal run, but the dialog must not use the
  // pointer once Edit has returned.
  D.SetSpecialData(&data);
  if (!Confirmed(D)) return false;
  D.GetSpecialData(&data);
  // Only the tags are taken back; the kind of action under 2001 is input for the dialog.
  Tags = data.GetWStr(2002);
  return true;
}

bool TFilterSetMemoAction::Edit(IActionDialog &D) {
  D.SetCaption(Msg(2514));
  D.SetTextW(u"eTemplate", TemplateW);
  if (!Confirmed(D)) return false;
  TemplateW = D.GetTextW(u"eTemplate");
  return true;
}

bool TFilterSetUserParamAction::Edit(IActionDialog &D) {
  D.SetCaption(Msg(2486));
  D.SetText(u"eParam", ParamName);
  D.SetText(u"eValue", ParamValue);
  if (!Confirmed(D)) return false;
  // An empty name is stored as entered; running the action then sets no parameter.
  ParamName = D.GetText(u"eParam");
  ParamValue = D.GetText(u"eValue");
  return true;
}

bool TFilterRemindLaterAction::Edit(IActionDialog &D) {
  D.SetCaption(Msg(2710));
  D.SetIndex(u"rgRemind", ReminderID);
  if (!Confirmed(D)) return false;
  // Without a selection the index is -1, which is raised to 0, so the stored preset number is
  // never negative.
  ReminderID = std::max(0, D.GetIndex(u"rgRemind", ReminderID));
  return true;
}

// The static is built on first call, so the hook can be set at any time, even while other globals
// are being constructed. Until it is replaced it answers false, and editing an event counts as
// cancelled.
std::function<bool(filters::TTimeTemplate &Event)> &FilterEventEditHook() {
  static std::function<bool(filters::TTimeTemplate &)> hook = [](filters::TTimeTemplate &) { return false; };
  return hook;
}

bool TFilterCreateEventAction::Edit(IActionDialog &) {
  // The editor works on a copy, so a cancelled edit leaves Event as it was, whatever the hook did
  // to its argument.
  filters::TTimeTemplate edited = Event;
  // The hook can be assigned nullptr, and calling an empty std::function throws, hence the test
  // before the call.
  if (!FilterEventEditHook() || !FilterEventEditHook()(edited)) return false;
  Event = edited;
  return true;
}
