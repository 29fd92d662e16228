// The editor's account, character set, security and spelling state: what the
// account sets by default, the charset the body is written in, the security
// mode on the status bar and the spelling languages.

#include <algorithm>

#include "composer/editor_pgp_text.h"
#include "composer/header_fields.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_editor_commands.h"
#include "config/editor_sections.h"
#include "foundation/message_boxes.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "widgets/ui/vista_status_bar.h"
#include "model/account.h"
#include "model/model_services.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "texteditor/spell/spell_centre.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/propcol_helpers.h"

namespace {

constexpr std::int32_t kSignCompleted = 33084, kEncryptCompleted = 33043, kDontUsePGP = 33038,
                       kDontUseSMIME = 33039;

std::uint32_t Id(std::u16string_view Name) { return UIIdentOf(Name); }

}  // namespace

// US-ASCII is stored as no table at all, so a null FXLatIndex covers both cases. The editor
// control hears of a real change only and gets an empty name for null, while the status bar is
// refreshed every time.
void TMsgEditor::SetXlatIndex(TAbstractXLAT *Table) {
  if (Table && UpperCaseW(Utf8ToUtf16(Table->Charset)) == u"US-ASCII") Table = nullptr;
  if (Table != FXLatIndex) {
    FXLatIndex = Table;
    if (eCtl) eCtl->XLatChange(Table ? Table->Charset : std::string());
  }
  UpdateSBar();
}

// Sign and Crypt are only ever switched on here: a choice already made in the window survives an
// account that does not ask for it. The PGP and S/MIME switches, by contrast, are overwritten from
// the account each time.
void TMsgEditor::UpdateUserCrypto() {
  if (!fUser) return;
  // The window's own value and the command property are written together, so that PropertyOn and
  // the menus do not drift apart.
  auto set = [this](const char16_t *Name, bool On) {
    fBoolProps[Crc32OfTextCI(Name)] = On;
    AssignProp(Name, On);
  };
  if (!PropertyOn(u"Sign") && fUser->GetBool(kSignCompleted)) {
    set(u"Sign", true);
    set(u"sbSign", true);
  }
  if (!PropertyOn(u"Crypt") && fUser->GetBool(kEncryptCompleted)) {
    set(u"Crypt", true);
    set(u"sbCrypt", true);
  }
  set(u"ApplyPGP", !fUser->GetBool(kDontUsePGP));
  set(u"sbApplyPGP", !fUser->GetBool(kDontUsePGP));
  set(u"ApplySMIME", !fUser->GetBool(kDontUseSMIME));
  set(u"sbApplySMIME", !fUser->GetBool(kDontUseSMIME));
  const bool exchange = fUser->ProtocolType() == uptExchange;
  // This has to be read after the switches are set above, or it would describe the previous
  // account.
  const bool method = PropertyOn(u"ApplyPGP") || PropertyOn(u"ApplySMIME");
  PropColEnableProps(PropCol(), {Id(u"ApplyPGP"), Id(u"ApplySMIME"), Id(u"sbApplyPGP"), Id(u"sbApplySMIME")},
                     !exchange);
  // Signing and encrypting need at least one method. An account with both PGP and S/MIME turned
  // off has these four disabled, and so does any Exchange account.
  PropColEnableProps(PropCol(), {Id(u"Sign"), Id(u"Crypt"), Id(u"sbSign"), Id(u"sbCrypt")}, !exchange && method);
  UpdateSBar();
}

void TMsgEditor::UpdateSecurityStatus() {
  std::u16string mode;
  if (PropertyOn(u"ApplyPGP")) {
    // An unset property reads as 0 and is shown like "auto". Any value other than "auto" and "off"
    // counts as PGP/MIME.
    const std::intptr_t form = PropColGetInt(PropCol(), Id(u"GPMIME"));
    mode = form == 0 || form == static_cast<std::intptr_t>(Id(u"auto")) ? u"OpenPGP (auto)"
           : form == static_cast<std::intptr_t>(Id(u"off"))              ? u"OpenPGP (cleartext)"
                                                                         : u"PGP/MIME";
  }
  // With both methods on, the S/MIME part comes first, as in "S/MIME + OpenPGP (auto)".
  if (PropertyOn(u"ApplySMIME")) mode = mode.empty() ? u"S/MIME" : u"S/MIME + " + mode;
  TMxVistaStatusBarElement *el = StatusElement(9);
  // A missing element is skipped, and one that already shows the right state is left alone.
  auto check = [this](int No, bool On) {
    if (TMxVistaStatusBarElement *e = StatusElement(No); e && e->Checked() != On) e->SetChecked(On);
  };
  if (!mode.empty()) {
    check(18, PropertyOn(u"Sign"));
    check(19, PropertyOn(u"Crypt"));
    if (el) {
      el->Hint = u"Privacy and security options";
      if (el->Caption() != mode) el->SetCaption(mode);
    }
  } else {
    // Without a method both marks are cleared, even if Sign or Crypt is still on, so that they
    // agree with "Clear text".
    check(18, false);
    check(19, false);
    if (el) {
      el->Hint = u"This message will be sent unencrypted and without a digital signature.\r\rClick here to "
                 u"configure privacy and security options";
      if (el->Caption() != u"Clear text") el->SetCaption(u"Clear text");
    }
  }
}

// Returns false only when the password was refused. A null account or the current one counts as
// success and changes nothing.
bool TMsgEditor::UserChanged(TUser *Account) {
  if (!Account || Account == fUser) return true;
  if (gInfo->Host) gInfo->Host->StoreEditor();
  if (!Account->OKPassword()) {
    std::u16string typed;
    auto &ask = MsgEditorCommandHooks().AskAccountPassword;
    // The tests run from left to right and stop at the first failure: no hook, a cancelled
    // question, a password not accepted, or an account that still reports it as not OK. The
    // account is switched only after all of them pass.
    if (!ask || !ask(*Account, typed) || !Account->SetCurGuiPsw(typed) || !Account->OKPassword()) {
      // Refused: the menus show the editor's account again.
      const auto &users = UsersList();
      const auto it = std::find(users.begin(), users.end(), fUser);
      if (it != users.end()) {
        // The property holds the account's position in UsersList, so an account that is not in
        // that list leaves both menus untouched.
        AssignPropInt(u"ActiveAccount", it - users.begin());
        AssignPropInt(u"sbActiveAccount", it - users.begin());
      }
      return false;
    }
  }
  // SetUser must come first, because UpdateUserCrypto reads its defaults from fUser.
  SetUser(Account);
  UpdateUserCrypto();
  // The postponed sendings offered are the new account's.
  RefreshDelayList();
  InvalidateTemplates();
  PostUpdateTemplates();
  UpdateSBar();
  return true;
}

void TMsgEditor::SetSpellLanguages(const std::vector<std::u16string> &Codes) {
  fSpellLngs = Codes;
  // The menu's language list shows the same choice.
  if (TProperty *p = FPropCol ? FPropCol->FindProperty(UIIdentOf(u"SpellLngs")) : nullptr) {
    // The counter stays raised while the selection is changed from code. It must come down again
    // at the end, so do not add a return between the two lines.
    ++CanChangeProp;
    for (std::intptr_t v : p->GetSelectionValues()) p->SetSelection(v, false);
    // Selection values are the spelling centre's language indexes, the same numbers the
    // "SpellLngs" list hands out. A code the centre does not know is not selected but stays in
    // fSpellLngs.
    if (TWMESpellCentre *c = SpellCentre())
      for (const std::u16string &code : Codes)
        if (const int i = c->FindLanguage(code); i >= 0) p->SetSelection(i, true);
    --CanChangeProp;
  }
  std::vector<std::u16string> names;
  for (const std::u16string &c : Codes) {
    std::u16string n = MsgEditorCommandHooks().SpellLanguageName ? MsgEditorCommandHooks().SpellLanguageName(c) : u"";
    names.push_back(n.empty() ? c : n);
  }
  // Sorting makes the caption independent of the order of Codes: German and English in either
  // order show as "English+German".
  std::sort(names.begin(), names.end());
  std::u16string text;
  for (const std::u16string &n : names) text += (text.empty() ? u"" : u"+") + n;
  if (text.empty()) text = u"no language";
  if (TMxVistaStatusBarElement *el = StatusElement(4); el && el->Caption() != text) el->SetCaption(text);
  // Automatic checking needs a language.
  const bool autoSpell = !Codes.empty() && EditorSettings().Autospell;
  // The result goes to the window's value, the command property and the editor control alike. An
  // empty language list turns checking off in all three, whatever the setting says.
  fBoolProps[Crc32OfTextCI(u"AutoSpell")] = autoSpell;
  AssignProp(u"AutoSpell", autoSpell);
  if (eCtl) eCtl->SetParameter(ecpAutoSpellCheck, autoSpell ? 1 : 0);
  UpdateSBar();
}

// The editor's text is replaced only after PgpEncodeEditorText has succeeded. Each earlier return
// leaves the text, the template and the undo information as they were.
void TMsgEditor::PgpOnText(bool Block, bool Sign, bool Encrypt) {
  if (!eCtl) return;
  if (gInfo->Host) gInfo->Host->StoreEditor();
  std::vector<std::string> recipients;
  // Recipients are needed for encryption alone. When only signing, the list stays empty and no
  // warning appears.
  if (Encrypt) {
    recipients = PgpFieldAddresses({gInfo->GetField(u"To"), gInfo->GetField(u"CC"), gInfo->GetField(u"BCC")});
    if (recipients.empty()) {
      MsgBox(u"No recipients stated", MB_OK | MB_ICONWARNING, fHandle);
      return;
    }
  }
  const std::vector<std::string> senders =
      PgpFieldAddresses({gInfo->GetField(u"From"), gInfo->GetField(u"Reply-to"), gInfo->GetField(u"Return-path")});
  std::u16string text = Block ? eCtl->GetSelectionW(false) : eCtl->GetTextW(false);
  // An empty selection ends the call silently, whereas an empty message is still passed on when
  // the whole text is meant.
  if (Block && text.empty()) return;
  // The window's charset, or the one the message would be written in.
  TAbstractXLAT *table =
      FXLatIndex ? FXLatIndex : GetXlatByName(eCtl->AutoDetectCharsetOfStringInContextofHeaders(text));
  if (!PgpEncodeEditorText(text, Block, *table, senders, recipients, this, Sign, Encrypt)) return;
  if (Block)
    eCtl->InsertTextW(text);
  else
    eCtl->SetTextW(text, false);
  // The template must not be expanded over the result, nor the result undone in pieces.
  Fill.fTemplateW.clear();
  eCtl->ClearUndoInfo();
  PostRefocus(false);
}
