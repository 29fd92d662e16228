// Templates in the message editor: the template expanded into the body (and
// again while the body is unmodified), the template the address book gives
// the recipients, quick templates inserted at the caret and template cookies.
// The template processor sees the window through TEditorTemplateBridge.

#include <random>

#include "composer/header_fields.h"
#include "composer/msg_fill.h"
#include "composer/editor_address_book.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_fill.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "model/model_startup.h"
#include "model/template_stores.h"
#include "platform/utf.h"
#include "uidef/model/collections.h"
#include "uidef/model/ident_cache.h"
#include "templates/account_template.h"
#include "templates/editor_template.h"
#include "templates/rich_text_extender.h"
#include "templates/ui/qt_selector.h"

namespace {

// Values of the template object the window sets and reads.
constexpr std::int32_t kTplEditorContext = 268, kTplViewerPart = 269, kTplQuickBody = 426, kTplQuickTo = 427;
constexpr std::int32_t kTplClean = 202, kTplSignature = 203;

}  // namespace

// The window as the template processor's editor.
class TEditorTemplateBridge : public ITemplateEditor {
public:
  // The bridge holds the window by reference and owns nothing. SetDocument and InsertTemplate each
  // make one on the stack for a single Execute, so it never outlives the window's call.
  explicit TEditorTemplateBridge(TMsgEditor &E) : fE(E) {}
  TUser *Account() override { return fE.fUser; }
  TMailFolder *Folder() override { return fE.Fill.Folder; }
  TMsgContent *OriginalMessage() override { return fE.Fill.MC.Get(); }
  bool AnswersSelection() override { return MeoHas(fE.Fill.fOptions, meoReplySelection); }
  std::optional<TEditorSelection> Selection() override {
    TMsgContent *c = fE.Fill.MC.Get();
    // Without an original message, or with nothing selected in it, the processor gets no value at
    // all rather than an empty selection.
    if (!c || !c->Selection()) return std::nullopt;
    TMsgTextSelection *s = c->Selection();
    TEditorSelection r;
    r.Text = s->GetTextW();
    const auto range = s->GetSelection();
    r.Start = range.X;
    r.End = range.Y;
    r.HtmlUtf8 = s->GetSelectedHtmlA();
    return r;
  }
  int Options() override { return fE.Fill.fOptions; }
  std::vector<std::pair<std::u16string, std::u16string>> HeaderFields() override {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    TXTHeaderEditorItems &g = *fE.gInfo;
    for (int i = 0; i < g.FieldCount(); ++i) {
      TXHeaderField *f = g.GetFObject(i);
      if (!f) continue;
      // The RFC identifier is preferred as the key, and the display name serves only when it is
      // empty. The same key then fetches the value, so name and value belong to one field.
      std::u16string name = f->RfcID().empty() ? f->Name() : f->RfcID();
      out.emplace_back(name, g.GetField(name));
    }
    return out;
  }
  void SetHeaderField(const std::u16string &Name, const std::u16string &Value) override {
    TXTHeaderEditorItems &g = *fE.gInfo;
    // A field the header grid does not hold yet is added first, with Name as both its identifiers
    // and an empty value. SetField below then has a row to write to, and a template can fill
    // headers the user has not opened.
    if (!g.FindField(Name)) {
      g.BeginItemsUpdate();
      g.AddQuick(Name, Name, u"");
      g.EndItemsUpdate();
    }
    g.SetField(Name, Value);
  }
  std::vector<std::u16string> AttachedFiles() override {
    std::vector<std::u16string> out;
    for (const auto &a : fE.Files) out.push_back(a->GetFileNameW());
    return out;
  }
  bool AttachFiles(const std::vector<std::u16string> &Files) override {
    return fE.DoAttachFiles(Files, etDefault, false, false);
  }
  void RefreshAttachments() override { fE.FillFiles(); }
  void AttachVCard() override { fE.AttachVCard(); }
  void SetQuoteStart(const std::u16string &Prefix) override { fE.QStart = Prefix; }
  TDataContainer &CookieStore() override { return fE.Fill.CookieStoreW; }
  std::set<std::u16string> &ModifiedHeaders() override { return fE.Fill.ModifiedHeaders; }
  int TextCodePage() override { return fE.eCtl->GetTextCodePage(); }
  void SetSwitch(TEditorSwitch Switch, bool On) override {
    static const char16_t *const kNames[] = {u"ReadConfirm", u"RcptConfirm", u"ApplyPGP", u"ApplySMIME",
                                             u"Sign",        u"Crypt",       u"Split"};
    // Switches live in the window's property map under a hash of their name. kNames is indexed by
    // the switch's number, so its names must stay in the order of TEditorSwitch.
    fE.fBoolProps[Crc32OfTextCI(kNames[Switch])] = On;
    if (Switch == esEncryptComplete) fE.fBoolProps[kEditorEncryptProperty] = On;
  }
  void SetPriority(int Priority) override { fE.SetMailPriority(Priority); }
  void SetPgpFormat(TEditorPgpFormat) override {}
  void SetSpellLanguages(const std::u16string &) override {}
  void SetSendDelay(const std::u16string &Delay) override { fE.Fill.fSendDelay = Delay; }
  void SetCharset(const std::u16string &) override {}
  void SetAccount(TUser *A) override {
    // A null account is ignored, so the window keeps the account it had.
    if (A) fE.fUser = A;
  }

private:
  TMsgEditor &fE;
};

namespace {

// Fills the template object's inputs of the window.
void PrepareTemplate(TEditorTemplate &T, TEditCtl &Body, TMsgEditorFill &Fill) {
  // These inputs must be set before Execute, which reads the template object while it expands.
  // Both callers therefore run this right after making the object.
  T.SetBool(tvCanShowHtml, Body.SupportsHTML());
  T.SetBool(kTplEditorContext, true);
  T.SetInt(kTplViewerPart, 0);
  T.SetAStr(tvCharset, "Utf8");
  T.SetWStr(kTplQuickBody, Fill.fQReplyBody);
  T.SetWStr(kTplQuickTo, Fill.fQreplForceTo);
  // Only a body that can show HTML gets the rich text extender. The template object takes it over,
  // and it works on that same object through the pointer given here.
  if (Body.SupportsHTML()) {
    auto ext = std::make_unique<TTemplateRichTextExtenderHtmlRtf>(&T, false, "utf-8");
    T.fRTExtender = std::move(ext);
  }
}

}  // namespace

void TMsgEditor::SetDocument() {
  // Expanding stops re-entry: expansion writes headers and body, and ApplyTemplateByRecipient may
  // ask for a new expansion while one is running.
  if (Closed || Fill.Expanding) return;
  // A blank template, a message edited as new, or a body the user has changed is left alone, so
  // calling this again on every entry into the body never overwrites typed text.
  if (TrimW(Fill.fTemplateW).empty() || DoEditAsNew || eCtl->IsModified()) return;
  Fill.Expanding = true;
  int kind = 0;
  try {
    // This must come before Execute, because it can replace Fill.fTemplateW with the recipient's
    // template, which is then expanded in this same pass.
    ApplyTemplateByRecipient();
    TEditorTemplate t;
    PrepareTemplate(t, *eCtl, Fill);
    TEditorTemplateBridge bridge(*this);
    t.Execute(Fill.fTemplateW, &bridge, false);
    Fill.fTplHasAttach = t.GetInt(tvAttachmentsListed) > 0;
    if (t.GetBool(tvAttachVCard)) AttachVCard();
    eCtl->SetTemplate(t);
    // Putting the expanded text in the body must not count as an edit. If the modified mark stayed
    // set, the check at the top would block every later expansion.
    eCtl->SetModified(false);
    eCtl->SetTempModify(false);
    kind = t.GetInt(tvEditorKind);
    // The caret is placed for the first expansion only, so a repeated one does not pull the focus
    // away from the field the user is in. Place 1 means the body, and a higher value means the
    // header field named by the template.
    if (Fill.FirstTimeTemplate) {
      Fill.FirstTimeTemplate = false;
      const std::int32_t place = t.GetInt(tvCursorPlace);
      if (place > 0) {
        Fill.CursorPlace = place;
        Fill.CursorField = place == 1 ? std::u16string() : t.GetWStr(tvCursorField);
        if (place == 1)
          eCtl->SetFocus();
        else
          gInfo->FocusOnField(Fill.CursorField);
      }
    }
    UpdateCaption();
    RememberOriginal();
    UpdateStatus();
  } catch (const std::exception &e) {
    // A failed expansion is logged and goes no further. Control still reaches the line that clears
    // Expanding, so the next call can try again.
    WriteExLog(u"MEdit", u"SetDocument", &e);
  }
  Fill.Expanding = false;
  // The template numbers editor kinds from 1 and uses 0 for no wish, while SetEditor counts from
  // 0: kind 2 calls SetEditor(1). The switch waits until Expanding is cleared, and is skipped when
  // that kind was already applied.
  if (kind > 0 && kind != Fill.TemplateEditor) {
    Fill.TemplateEditor = kind;
    SetEditor(kind - 1);
  }
}

void TMsgEditor::ApplyTemplateByRecipient() {
  if (MeoHas(Fill.fOptions, meoForceTemplate) || DoEditAsNew || Fill.fTemplateW.empty()) return;
  const std::u16string to = gInfo->GetField(u"To");
  // LastTo is stored before the lookup, so the address book is asked once per change of To, even
  // when it finds no template.
  if (to == Fill.LastTo) return;
  Fill.LastTo = to;
  // The kind passed on is 1 for a reply, 2 for a forward and 0 for a new message. A window with
  // both flags set counts as a reply.
  const int kind = DoReply ? 1 : (DoForward ? 2 : 0);
  const std::u16string found = EditorAddressBook().RecipientTemplate(Utf16ToUtf8(to), kind);
  if (found.empty()) return;
  bool clear = false;
  if (ApplyRecipientTemplate(Fill.fTemplateW, found, clear)) {
    if (clear) Fill.ModifiedHeaders.clear();
    // Called from SetDocument, Expanding is already set and the caller goes on with the new
    // template itself. Called from InsertTemplate, a fresh expansion has to be started here.
    if (!Fill.Expanding) SetDocument();
  }
}

void TMsgEditor::BodyEntered() { SetDocument(); }

// ---- Quick templates

void TMsgEditor::UpdateTemplates() {
  // The list is built once and kept until something clears TemplatesUpdated. The flag is set even
  // when there is no account, which leaves the list empty.
  if (Closed || Fill.TemplatesUpdated) return;
  Fill.TemplatesUpdated = true;
  Fill.QTemplates.clear();
  if (!fUser) return;
  // The order decides who wins when two accounts use the same handle: the message's account, then
  // the default one, then the rest. An account may come up twice, which does no harm because its
  // handles are already taken by then.
  std::vector<TUser *> order{fUser};
  if (DefaultUser()) order.push_back(DefaultUser());
  for (TUser *u : UsersList()) order.push_back(u);
  for (TUser *u : order) {
    if (!u || u->IsLocked()) continue;
    TStringList *list = AccountFiles(*u).QTemplates.get();
    if (!list) continue;
    for (int i = 0; i < list->GetCount(); ++i) {
      auto *q = dynamic_cast<TQTemplate *>(list->GetObject(i));
      if (!q) continue;
      if (!q->User) q->User = u;
      // Templates of other accounts are offered only when they are marked common.
      if (q->User != fUser && q->User != DefaultUser() && !q->Common()) continue;
      const std::u16string handle = UpperCaseW(TrimW(q->Handle()));
      // QTemplates is kept sorted by trimmed upper-case handle, so the binary search finds either
      // the duplicate or the place to insert. With "sig" in two accounts, both become "SIG" and
      // the second is skipped.
      auto at = std::lower_bound(Fill.QTemplates.begin(), Fill.QTemplates.end(), handle,
                                 [](const auto &P, const std::u16string &H) { return P.first < H; });
      if (at != Fill.QTemplates.end() && at->first == handle) continue;
      Fill.QTemplates.insert(at, {handle, q});
    }
  }
  if (PropCol()) PropCol()->UpdateDynamicItemProvider(UIIdentOf(u"Templates"));
}

void TMsgEditor::QuickCommand() {
  UpdateTemplates();
  auto find = [this](const std::u16string &Word) -> TQTemplate * {
    const std::u16string h = UpperCaseW(Word);
    for (const auto &[handle, q] : Fill.QTemplates)
      if (handle == h) return q;
    return nullptr;
  };
  const std::u16string word = eCtl->GetCurrentWord(false);
  TQTemplate *q = word.empty() ? nullptr : find(word);
  bool separated = false;
  if (!q) {
    // The second reading of the word is tried only when the first found nothing, and counts only
    // if its length differs. Whether it matched is remembered, so that DeleteCurrentWord removes
    // exactly the word that was looked up.
    const std::u16string w2 = eCtl->GetCurrentWord(true);
    if (w2.size() != word.size() && !w2.empty()) {
      q = find(w2);
      separated = q != nullptr;
    }
  }
  if (q) {
    eCtl->DeleteCurrentWord(separated);
    InsertTemplate(q);
    return;
  }
  std::vector<TQTemplate *> all;
  for (const auto &p : Fill.QTemplates) all.push_back(p.second);
  TQTemplate *chosen = nullptr;
  // When the hook is set it takes the place of the modal dialog and gets the same list and word.
  if (MsgEditorFillHooks().SelectQuickTemplate) {
    chosen = MsgEditorFillHooks().SelectQuickTemplate(this, all, word);
  } else {
    // The "Select Quick Template" dialog filtered by the word.
    TQTSelector dlg(this);
    dlg.SetData(all, word);
    if (dlg.exec() == QDialog::Accepted) chosen = dlg.Selected();
  }
  // The typed word is removed only once a template is chosen; cancelling leaves the text as it
  // was.
  if (chosen) {
    eCtl->DeleteCurrentWord(false);
    InsertTemplate(chosen);
  }
}

void TMsgEditor::InsertTemplate(TQTemplate *T) {
  if (!T) return;
  int kind = 0;
  try {
    // The recipient's template comes first: it may expand the whole body again, which would
    // replace a quick template already inserted.
    ApplyTemplateByRecipient();
    TEditorTemplate t;
    PrepareTemplate(t, *eCtl, Fill);
    TEditorTemplateBridge bridge(*this);
    // Unlike SetDocument, the result is taken as text and put in at the caret, so the rest of the
    // body stays and the modified mark is not reset.
    const std::u16string text = t.Execute(T->Template(), &bridge, true);
    kind = t.GetInt(tvEditorKind);
    eCtl->InsertQT(text, t.GetBool(kTplSignature), t.GetBool(kTplClean));
    const std::int32_t place = t.GetInt(tvCursorPlace);
    if (place > 0) {
      Fill.CursorPlace = place;
      Fill.CursorField = place == 1 ? std::u16string() : t.GetWStr(tvCursorField);
      if (place != 1) gInfo->FocusOnField(Fill.CursorField);
    }
    UpdateStatus();
    UpdateCaption();
  } catch (const std::exception &e) {
    WriteExLog(u"MEdit", u"6", &e);
  }
  if (kind > 0 && kind != Fill.TemplateEditor) {
    Fill.TemplateEditor = kind;
    SetEditor(kind - 1);
  }
}

// ---- Template cookies

void TMsgEditor::InsertCookie() {
  if (!fUser) return;
  static std::mt19937 random(std::random_device{}());
  // The generator lives across calls, so successive cookies differ. A seed hook reseeds it on each
  // call, which makes the choice repeatable.
  if (MsgEditorFillHooks().CookieSeed) random.seed(MsgEditorFillHooks().CookieSeed());
  const std::u16string cookie =
      ChooseTemplateCookie(TAccountSettings(*fUser).GetCookies(), random, [this](const std::u16string &File) {
        // Each cookie file is read through a new template object bound to the current account and
        // folder, so no state passes from one file to the next.
        TAccountTemplate t;
        t.SetAccountData(fUser, Fill.Folder);
        return t.GetCookie(File, std::string());
      });
  eCtl->InsertTextW(cookie);
}
