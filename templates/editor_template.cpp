#include "templates/editor_template.h"

#include <algorithm>
#include <memory>

#include "foundation/charsets.h"
#include "foundation/data_container.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder.h"
#include "templates/builtin_macros.h"
#include "templates/rich_text_extender.h"

namespace {

// The header fields that live in fixed values; every other field is an
// additional header of the processor.
struct TFixedField {
  const char16_t *Upper;
  const char16_t *Display;
  std::int32_t Slot;
  bool WrittenBack;  // the tags field is read only
};
const TFixedField kFixedFields[] = {
    {u"FROM", u"From", tvFrom, true},
    {u"REPLY-TO", u"Reply-to", tvReplyTo, true},
    {u"ORGANIZATION", u"Organization", tvOrganization, true},
    {u"TO", u"To", tvTo, true},
    {u"CC", u"CC", tvCC, true},
    {u"BCC", u"BCC", tvBCC, true},
    {u"X-MESSAGE-TAGS", u"x-message-Tags", tvTags, false},
    {u"SUBJECT", u"Subject", tvSubject, true},
    {u"COMMENTS", u"Comments", tvComments, true},
    {u"RETURN-PATH", u"Return-path", tvReturnPath, true},
    {u"REFERENCES", u"References", tvReferences, true},
};

const TFixedField *FixedField(const std::u16string &Upper) {
  for (const auto &f : kFixedFields)
    if (Upper == f.Upper) return &f;
  return nullptr;
}

// 8-bit text with every character from U+007F upwards as a numeric reference.
std::u16string HtmlWithReferences(const std::string &Utf8) {
  const std::u16string w = CodePageToUnicode(Utf8, CP_UTF8);
  std::u16string r;
  r.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    }
    if (c >= 0x7F) {
      std::string num = "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
      r.append(num.begin(), num.end());
    } else {
      r += static_cast<char16_t>(c);
    }
  }
  return r;
}

bool Positive(TTemplateProcessor &P, std::int32_t Slot) { return P.GetInt(Slot) > 0; }

}  // namespace

std::u16string TEditorTemplate::Execute(const std::u16string &ATemplate, ITemplateEditor *AEditor, bool Quick) {
  Editor = AEditor;
  IsQuick = Quick;
  if (!Editor) return Parse(ATemplate);
  TDataContainer snapshot;
  if (!Quick) Editor->CookieStore().SetInt(1, 0);
  if (Editor->Account()) SetAccountData(Editor->Account(), Editor->Folder());

  if (TMsgContent *mc = Editor->OriginalMessage()) {
    TTemplateProcessor::AssignMsg(mc, true);
    const std::u16string wholeText = GetWStr(tvOrigText);
    if (Editor->AnswersSelection()) {
      std::optional<TEditorSelection> sel = Editor->Selection();
      if (!sel) {
        SetWStr(tvOrigText, std::u16string());
      } else {
        SetWStr(tvOrigText, sel->Text);
        SetInt(272, sel->Start);
        SetInt(273, sel->End);
        SetWStr(274, HtmlWithReferences(sel->HtmlUtf8));
      }
      SetBool(tvOrigTextSet, true);
      SetWStr(tvFullText, wholeText);
      SetBool(tvUseFullText, true);
    } else if (Editor->Options() & 8) {
      SetWStr(tvOrigText, GetWStr(tvOrigHeaders) + wholeText);
      SetWStr(tvFullText, wholeText);
      SetBool(tvUseFullText, true);
    }
  }

  // The editor's fields in; the snapshot keeps what was there.
  std::vector<std::u16string> extraNames;
  for (const auto &[name, value] : Editor->HeaderFields()) {
    const std::u16string upper = UpperCaseW(name);
    if (const TFixedField *f = FixedField(upper)) {
      if (f->Slot == tvSubject)
        TTemplateProcessor::SetSubject(value, false);
      else
        SetWStr(f->Slot, value);
      if (f->WrittenBack) snapshot.SetWStr(f->Slot, GetWStr(f->Slot));
      continue;
    }
    // Taking the fields in is not a change made by the template.
    std::set<std::u16string> savedModified = ModifiedHeaders;
    SetHeader(name, value, false);
    ModifiedHeaders = std::move(savedModified);
    if (FindHeader(name, false) >= 0) extraNames.push_back(name);
  }
  for (const auto &file : Editor->AttachedFiles()) {
    std::u16string t = TrimW(file);
    if (!t.empty()) AttachmentsW.push_back({t, 0});
  }
  // Snapshot of the additional headers by name.
  TDataContainer extraSnapshot;
  for (std::size_t k = 0; k < extraNames.size(); ++k) {
    std::int32_t slot = FindHeader(extraNames[k], false);
    extraSnapshot.SetWStr(static_cast<std::int32_t>(k), GetWStr(slot + (tvHeaderValue - tvHeaderName)));
  }

  if (fRTExtender) fRTExtender->BeforeTemplate();
  const std::u16string result = Parse(ATemplate);
  SetWStr(tvResultText, result);
  if (fRTExtender) fRTExtender->AfterTemplate();
  Editor->SetQuoteStart(GetQuoteStart());

  if (!TTemplateProcessor::FilesToAttachW.empty() && Editor->AttachFiles(TTemplateProcessor::FilesToAttachW)) Editor->RefreshAttachments();

  // Only values the template changed are written, so fields the user
  // edited are not overwritten by an unchanged copy.
  for (const auto &f : kFixedFields) {
    if (!f.WrittenBack) continue;
    const std::u16string now = GetWStr(f.Slot);
    if (now != snapshot.GetWStr(f.Slot)) Editor->SetHeaderField(f.Display, now);
  }
  const std::int32_t count = GetInt(tvHeaderCount);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::u16string name = GetWStr(tvHeaderName + i);
    const std::u16string value = GetWStr(tvHeaderValue + i);
    auto it = std::find_if(extraNames.begin(), extraNames.end(),
                           [&](const std::u16string &n) { return UpperCaseW(n) == UpperCaseW(name); });
    if (it == extraNames.end()) continue;
    if (value != extraSnapshot.GetWStr(static_cast<std::int32_t>(it - extraNames.begin())))
      Editor->SetHeaderField(name, value);
  }
  for (const auto &h : ModifiedHeaders) Editor->ModifiedHeaders().insert(h);
  return result;
}

bool TEditorTemplate::CantModifyHeader(const std::u16string &AHeader) {
  if (!Editor || LockedHeaders.empty()) return false;
  const std::u16string upper = UpperCaseW(AHeader);
  if (!LockedHeaders.count(upper)) return false;
  for (const auto &h : Editor->ModifiedHeaders())
    if (UpperCaseW(h) == upper) return true;
  return false;
}

void TEditorTemplate::HeaderModified(const std::u16string &AHeader) { ModifiedHeaders.insert(AHeader); }

int TEditorTemplate::GetCodePage() { return Editor ? Editor->TextCodePage() : 0; }

std::u16string TEditorTemplate::GetCookie(const std::u16string &ASource, const std::string &ACharset) {
  if (IsQuick || !Editor) return TAccountTemplate::GetCookie(ASource, ACharset);
  TDataContainer &store = Editor->CookieStore();
  const std::int32_t i = store.GetInt(1);
  if (i < store.GetInt(0) && store.GetWStr(100000 + i) == ASource && !store.GetWStr(200000 + i).empty()) {
    store.SetInt(1, i + 1);
    return store.GetWStr(200000 + i);
  }
  std::u16string cookie = TAccountTemplate::GetCookie(ASource, ACharset);
  store.SetWStr(100000 + i, ASource);
  store.SetWStr(200000 + i, cookie);
  store.SetInt(0, i + 1);
  store.SetInt(1, i + 1);
  return cookie;
}

std::u16string TEditorTemplate::ProcessMacro(const std::u16string &AMacro, std::uint32_t MacroID,
                                             TMacroParams &Params) {
  static const std::uint32_t kCursor = MacroNameID(u"CURSOR");
  static const std::uint32_t kLockHeaders = MacroNameID(u"LOCKHEADERS");
  static const std::uint32_t kAttachVCard = MacroNameID(u"ATTACHVCARD");
  if (MacroID == kCursor) {
    if (Params.Count() == 0) return std::u16string(1, char16_t(1));
    const std::u16string field = TrimW(Params.Get(0));
    const std::u16string upper = UpperCaseW(field);
    if (upper == u"BODY" || upper == u"TEXT") {
      SetInt(tvCursorPlace, 1);
    } else {
      SetInt(tvCursorPlace, 100);
      SetWStr(tvCursorField, field);
    }
    return std::u16string();
  }
  if (MacroID == kLockHeaders) {
    if (Editor)
      for (int k = 0; k < Params.Count(); ++k) {
        std::u16string h = UpperCaseW(TrimW(Params.Get(k)));
        if (!h.empty()) LockedHeaders.insert(h);
      }
    return std::u16string();
  }
  if (MacroID == kAttachVCard && Editor && !GetBool(tvAttachVCard) && !IsRestricted()) {
    const std::vector<std::u16string> before = Editor->AttachedFiles();
    Editor->AttachVCard();
    const std::vector<std::u16string> after = Editor->AttachedFiles();
    if (after.size() > before.size()) AttachmentsW.push_back({TrimW(after.back()), 0});
  }
  std::u16string r = TAccountTemplate::ProcessMacro(AMacro, MacroID, Params);
  if (Editor) ApplyEditorOptions(MacroID, Params);
  return r;
}

void TEditorTemplate::ApplyEditorOptions(std::uint32_t MacroID, TMacroParams &Params) {
  struct TSwitchMacro {
    const char16_t *Name;
    TEditorSwitch Switch;
    std::int32_t Slot;
  };
  static const TSwitchMacro kSwitches[] = {
      {u"READCONFIRM", esReadConfirm, tvReadConfirm},     {u"RCR", esReadConfirm, tvReadConfirm},
      {u"NOREADCONFIRM", esReadConfirm, tvReadConfirm},   {u"NORCR", esReadConfirm, tvReadConfirm},
      {u"RCPTCONFIRM", esRcptConfirm, tvRcptConfirm},     {u"RRQ", esRcptConfirm, tvRcptConfirm},
      {u"NORCPTCONFIRM", esRcptConfirm, tvRcptConfirm},   {u"NORRQ", esRcptConfirm, tvRcptConfirm},
      {u"USEPGP", esUsePGP, tvUsePGP},                     {u"NOUSEPGP", esUsePGP, tvUsePGP},
      {u"USESMIME", esUseSMIME, tvUseSMIME},               {u"NOUSESMIME", esUseSMIME, tvUseSMIME},
      {u"SIGNCOMPLETE", esSignComplete, tvSignComplete},   {u"NOSIGNCOMPLETE", esSignComplete, tvSignComplete},
      {u"ENCRYPTCOMPLETE", esEncryptComplete, tvEncryptComplete},
      {u"NOENCRYPTCOMPLETE", esEncryptComplete, tvEncryptComplete},
      {u"SPLIT", esSplit, tvSplit},                        {u"NOSPLIT", esSplit, tvSplit},
  };
  for (const auto &s : kSwitches)
    if (MacroID == MacroNameID(s.Name)) {
      Editor->SetSwitch(s.Switch, Positive(*this, s.Slot));
      return;
    }
  struct TFormatMacro {
    const char16_t *Name;
    TEditorPgpFormat Format;
  };
  static const TFormatMacro kFormats[] = {
      {u"NOPGPMIME", epfClearSign}, {u"CLEARSIGN", epfClearSign}, {u"PGPMIME", epfPgpMime}, {u"AUTOPGPMIME", epfAuto}};
  for (const auto &f : kFormats)
    if (MacroID == MacroNameID(f.Name)) {
      Editor->SetPgpFormat(f.Format);
      return;
    }
  if (MacroID == MacroNameID(u"PRIORITY")) {
    Editor->SetPriority(GetInt(tvPriority));
  } else if (MacroID == MacroNameID(u"LANGUAGE")) {
    Editor->SetSpellLanguages(Params.Get(0));
  } else if (MacroID == MacroNameID(u"POSTPONE") || MacroID == MacroNameID(u"DELAY")) {
    Editor->SetSendDelay(Params.Get(0));
  } else if (MacroID == MacroNameID(u"CHARSET") && Params.Count() > 0) {
    std::u16string cs = Params.Get(0);
    for (auto &c : cs)
      if (c > 127) c = u'?';
    Editor->SetCharset(cs);
  }
}
