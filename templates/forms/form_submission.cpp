#include "templates/forms/form_submission.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "config/config_db_items.h"
#include "config/user_variables.h"
#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/after_store.h"
#include "model/auto_makers.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "model/model_startup.h"
#include "model/msg_actions.h"
#include "model/security_objects.h"
#include "msgformat/charset_registry.h"
#include "platform/utf.h"
#include "templates/expr_calc.h"
#include "templates/forms/named_lists.h"

namespace {

using namespace card_id;
namespace pid = card_param_id;

const char16_t *const kUnit = u"form_submission";
const std::u16string kCrlf = u"\r\n";
const std::u16string kNbsp(1, u'\u00A0');

bool SameText(const std::u16string &A, const std::u16string &B) { return UpperCaseW(A) == UpperCaseW(B); }

// A whole text as a floating-point number with "." as the decimal point.
bool ToNumber(const std::u16string &S, double &V) {
  if (S.empty()) return false;
  std::string a;
  for (char16_t c : S) {
    if (c > 0x7F) return false;
    a.push_back(static_cast<char>(c));
  }
  const char *b = a.data(), *e = a.data() + a.size();
  if (*b == '+') ++b;
  auto [end, ec] = std::from_chars(b, e, V);
  return ec == std::errc() && end == e;
}

double NumberOr0(const std::u16string &S) {
  double v = 0;
  return ToNumber(S, v) ? v : 0;
}

// The leading whole number of a text ("2.9" gives 2); false without digits.
bool WholeNumber(const std::u16string &S, long long &V) {
  const std::u16string t = TrimW(S);
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) neg = t[i++] == u'-';
  if (i >= t.size() || t[i] < u'0' || t[i] > u'9') return false;
  long long v = 0;
  for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i)
    if (v < 1000000000000000LL) v = v * 10 + (t[i] - u'0');
  V = neg ? -v : v;
  return true;
}

std::u16string Num(long long V) { return Utf8ToUtf16(std::to_string(V)); }

std::u16string TrimBlanks(const std::u16string &S) {
  std::size_t b = 0, e = S.size();
  while (b < e && S[b] == u' ') ++b;
  while (e > b && S[e - 1] == u' ') --e;
  return S.substr(b, e - b);
}

std::u16string StripTrailingLineBreaks(std::u16string S) {
  while (!S.empty() && (S.back() == u'\r' || S.back() == u'\n')) S.pop_back();
  return S;
}

std::vector<std::u16string> SplitLines(const std::u16string &S) {
  std::vector<std::u16string> out;
  std::size_t at = 0;
  while (at < S.size()) {
    std::size_t e = S.find_first_of(u"\r\n", at);
    if (e == std::u16string::npos) e = S.size();
    if (e > at) out.push_back(S.substr(at, e - at));
    at = e + 1;
  }
  return out;
}

std::string UrlEncode(const std::string &Bytes) {
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : Bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '*' || c == '-' || c == '.' || c == '@' || c == '_' || (c >= '0' && c <= '9') ||
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Rows and cells asked of a table are bounded: the view answers for each.
constexpr int kMaxTableRows = 10000;

// The account's position in the account list, -1 when it is not listed.
std::int32_t AccountPosition(TUser *U) {
  const std::vector<TUser *> &L = UsersList();
  const auto it = std::find(L.begin(), L.end(), U);
  return it == L.end() ? -1 : static_cast<std::int32_t>(it - L.begin());
}

}  // namespace

TFormSubmissionServices &FormSubmissionServices() {
  static auto *s = [] {
    auto *r = new TFormSubmissionServices(hook_tables::RegisteredTable<TFormSubmissionServices>("FormSubmissionServices", &FormSubmissionServices));
    r->StoreFileInOutbox = [](const std::u16string &FileName, const std::u16string &, std::uint32_t Flags,
                              bool SendNow, TUser *User, bool Encrypt, bool Sign, bool SMIME) -> std::int32_t {
      std::int32_t index = -1;
      try {
        std::string bytes;
        int error = 0;
        if (ReadFileToStrA(FileName, bytes, error) == 1 && User && User->Outbox) {
          bool ok = true;
          if (SMIME && (Sign || Encrypt)) {
            TMemoryStream in(bytes), out;
            ok = MessageMakerServices().SMIMEProcessStream(in, out, (Sign ? 2 : 0) + (Encrypt ? 1 : 0), User);
            if (ok) bytes = out.DataString();
          }
          if (ok) {
            TMemoryStream S(bytes);
            const TStoreResult r = SaveMessageInFolder(User->Outbox, S, Flags);
            index = r.Stored() ? r.Index : -1;
            if (index >= 0 && SendNow)
              MainWindowServices().PostToMainWindow(WM_AUTOMAKER_SEND_NOW,
                                                    static_cast<std::uintptr_t>(AccountPosition(User)),
                                                    static_cast<std::uintptr_t>(index));
          }
        }
      } catch (const std::exception &e) {
        WriteExLog(kUnit, u"StoreFileInOutbox", &e);
        index = -1;
      }
      FileDelete(FileName);
      return index;
    };
    return r;
  }();
  return *s;
}
PL_REGISTER_HOOK_TABLE(FormSubmissionServices)

// ---- encodings ----

std::u16string FormXmlEscape(const std::u16string &S) {
  std::u16string out;
  bool keptSpace = false;
  for (std::size_t i = 0; i < S.size(); ++i) {
    const char16_t c = S[i];
    bool kept = false;
    switch (c) {
      case u'\'': out += u"&apos;"; break;
      case u'"': out += u"&quot;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'&': out += u"&amp;"; break;
      case u' ':
        if (i == 0 || i + 1 == S.size() || keptSpace) {
          out.push_back(u'\u00A0');
        } else {
          out.push_back(u' ');
          kept = true;
        }
        break;
      default: out.push_back(c);
    }
    keptSpace = kept;
  }
  return out;
}

std::u16string CutFormDecimals(const std::u16string &Text, int Digits) {
  if (Digits < 0 || Digits > 5) return Text;
  const std::size_t dot = Text.find(u'.');
  if (dot == std::u16string::npos) return Digits == 0 ? Text : Text + u"." + std::u16string(Digits, u'0');
  if (Digits == 0) return Text.substr(0, dot);
  std::u16string frac = Text.substr(dot + 1);
  if (frac.size() < static_cast<std::size_t>(Digits)) frac.append(Digits - frac.size(), u'0');
  return Text.substr(0, dot + 1) + frac.substr(0, Digits);
}

TSubmissionContext::TSubmissionContext(const std::vector<std::u16string> &ANames, TCardFile *ACardFile,
                                       const std::vector<std::u16string> &ATypes,
                                       const std::vector<std::u16string> &AValuesW,
                                       std::vector<std::u16string> *AAttachs)
    : names(ANames), types(ATypes), ValuesW(AValuesW), Attachs(AAttachs), CardFile(ACardFile) {}

std::u16string TSubmissionContext::GetValueByName(const std::u16string &Name) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], Name)) return i < ValuesW.size() ? ValuesW[i] : std::u16string();
  return std::u16string();
}

std::u16string TSubmissionContext::GetTypeByName(const std::u16string &Name) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], Name)) return i < types.size() ? types[i] : std::u16string();
  return std::u16string();
}

// An attachment field stays out of the text; its value joins the attachments
// once, whichever encoding is made first.
bool TSubmissionContext::Attach(std::size_t Idx) {
  if (!CardFile || !CardFile->IsAttachField(names[Idx])) return false;
  if (Attachs && !fAttachsDone.count(Idx)) {
    fAttachsDone.insert(Idx);
    Attachs->push_back(ValuesW[Idx]);
  }
  return true;
}

std::string TSubmissionContext::GetRFCData() {
  if (fHaveRFC) return fRFCData;
  const std::string cs = CardFile ? CardFile->GetAStr(card_id::Charset) : std::string();
  // A form without a character set the tables know is encoded in UTF-8.
  TAbstractXLAT *x = cs.empty() || XlatTables().IndexByName(cs) == 0 ? nullptr : GetXlatByName(cs);
  auto encode = [x](const std::u16string &S) { return UrlEncode(x ? x->FromUnicode(S) : Utf16ToUtf8(S)); };
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (Attach(i)) continue;
    out += encode(names[i]) + "=" + encode(ValuesW[i]);
    if (i + 1 != names.size()) out += "&";
  }
  fRFCData = out;
  fHaveRFC = true;
  return fRFCData;
}

std::u16string TSubmissionContext::GetXMLData() {
  if (fHaveXML) return fXMLData;
  std::u16string out = u"<form>" + kCrlf;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (Attach(i)) continue;
    out += u"<param name=\"" + FormXmlEscape(names[i]) + u"\" value=\"" + FormXmlEscape(ValuesW[i]) + u"\"/>" +
           kCrlf;
  }
  out += u"</form>" + kCrlf;
  fXMLData = out;
  fHaveXML = true;
  return fXMLData;
}

std::u16string TSubmissionContext::GetXMLData2(int LSpace) {
  if (fHaveXML2) return fXML2Data;
  const std::u16string indent(static_cast<std::size_t>(std::clamp(LSpace, 0, 256)), u' ');
  std::u16string out;
  auto element = [&](const std::u16string &Name, const std::u16string &Row, const std::u16string &Value) {
    const std::u16string nil = Value.empty() ? u" xsi:nil=\"true\"" : u"";
    out += indent + u"<" + Name + Row + nil + u">" + Value + u"</" + Name + u">" + kCrlf;
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (Attach(i)) continue;
    const std::u16string name = FormXmlEscape(names[i]);
    const std::u16string value = FormXmlEscape(ValuesW[i]);
    if (SameText(i < types.size() ? types[i] : std::u16string(), u"FormatInpMemo") ||
        value.find(kCrlf) == std::u16string::npos) {
      element(name, u"", value);
      continue;
    }
    std::size_t at = 0;
    for (int r = 1;; ++r) {
      const std::size_t e = value.find(kCrlf, at);
      const std::u16string row = value.substr(at, e == std::u16string::npos ? std::u16string::npos : e - at);
      if (e == std::u16string::npos) {
        if (!row.empty()) element(name, u" ROWNUM=\"" + Num(r) + u"\" ", row);
        break;
      }
      element(name, u" ROWNUM=\"" + Num(r) + u"\" ", row);
      at = e + 2;
    }
  }
  fXML2Data = out;
  fHaveXML2 = true;
  return fXML2Data;
}

// ---- the output template ----

TSubmissionTemplate::TSubmissionTemplate(TSubmissionContext *AContext)
    : TAccountTemplate(ttRestricted), fContext(AContext) {}

std::u16string TSubmissionTemplate::ProcessMacro(const std::u16string &AMacro, std::uint32_t MacroID,
                                                 TMacroParams &Params) {
  static const std::uint32_t idParameter = MacroNameID(u"PARAMETER"), idRfc = MacroNameID(u"RFCDATA"),
                             idXml = MacroNameID(u"XMLDATA"), idText = MacroNameID(u"TEXT");
  if (fContext) {
    if (MacroID == idParameter)
      return Params.Count() > 0 ? fContext->GetValueByName(Params.Get(0)) : std::u16string();
    if (MacroID == idRfc) return WidenBytes(fContext->GetRFCData());
    if (MacroID == idXml) {
      if (Params.Count() == 0) return fContext->GetXMLData();
      long long n = 2;
      const std::u16string p = TrimW(Params.Get(0));
      if (!WholeNumber(p, n) || Num(n) != p) n = 2;
      return fContext->GetXMLData2(static_cast<int>(n));
    }
    if (MacroID == idText) return fContext->SubmissionTextW;
  }
  return TAccountTemplate::ProcessMacro(AMacro, MacroID, Params);
}

// ---- the output message ----

TCardFileOutMaker::TCardFileOutMaker(TUser *AUser, TSubmissionContext *AContext, TCardFile *ACardFile)
    : TMessageMakerTpl(AUser, std::make_unique<TMsgMakerEmptySource>(AUser, nullptr),
                       DecodeUtf8OrAnsi(ACardFile->GetAStr(card_id::Template))),
      fContext(AContext),
      fCardFile(ACardFile) {}

std::unique_ptr<IAccountTemplate> TCardFileOutMaker::CreateTemplateProcessor() {
  auto t = std::make_unique<TSubmissionTemplate>(fContext);
  return t;
}

void TCardFileOutMaker::MakeTextPart() {
  if (fText || fPreparingText) return;
  SetHeader("Subject", fCardFile->GetWStr(card_id::Name));
  if (fCardFile->GetBool(card_id::ConfirmNotify)) SetHeader("Return-receipt-to", GetHeader("From"));
  std::u16string body;
  if (fCardFile->GetBool(card_id::UseTemplate) && !fTemplate.empty()) {
    // The form's own template, expanded restricted. Pictures are never
    // embedded from local files for a template that someone else wrote.
    fPreparingText = true;
    body = ExecuteTemplate(*this, fTemplate);
    fPreparingText = false;
  } else {
    body = fContext ? fContext->SubmissionTextW : std::u16string();
  }
  auto text = std::make_unique<TMsgMakerTextPart>(body);
  const std::uint32_t type = fCardFile->GetDword(card_id::OutputTypeHash);
  if (type == Crc32OfAnsiCI("HTML")) text->SetContentType("text/html");
  else if (type == Crc32OfAnsiCI("XML")) text->SetContentType("text/xml");
  else if (IsHtmlText(body)) text->SetContentType("text/html");
  fText = text.get();
  InsertPart(0, std::move(text));
}

// ---- the submission ----

TCardFileSubmission::TCardFileSubmission() = default;
TCardFileSubmission::~TCardFileSubmission() = default;

bool TCardFileSubmission::SetData(TUser *AUser, TCardFileLink &Card, std::uint32_t AOptions,
                                  const std::u16string &VarFile, TMailMessage *ACurMsg) {
  auto cf = std::make_unique<TCardFile>();
  cf->User = AUser;
  bool loaded = false;
  try {
    loaded = cf->LoadFromString(Card.GetAStr(9));
  } catch (const std::exception &e) {
    // A form that does not decrypt ends silently; anything else is logged.
    if (!dynamic_cast<const EAbort *>(&e)) WriteExLog(kUnit, u"SetData", &e);
  }
  const bool ok = loaded && SetCardFile(AUser, std::move(cf), AOptions, VarFile, ACurMsg);
  if ((AOptions & kFormDeleteValuesFile) && !VarFile.empty()) FileDelete(VarFile);
  return ok;
}

bool TCardFileSubmission::SetCardFile(TUser *AUser, std::unique_ptr<TCardFile> ACardFile, std::uint32_t AOptions,
                                      const std::u16string &VarFile, TMailMessage *ACurMsg) {
  fOptions = AOptions;
  fUser = AUser;
  fCurMsg = ACurMsg;
  fCardFile = std::move(ACardFile);
  if (!fCardFile) return false;
  fCardFile->User = AUser;
  SObjects = std::move(fCardFile->SObjects);
  fCardFile->SObjects.clear();
  fListsName = fCardFile->GetListsName();
  fListsScope = fCardFile->GetListsScope();
  fEditableLists.clear();
  if (!fListsName.empty()) {
    TListDataIO io;
    for (std::size_t i = 0; i < fListsName.size(); ++i) {
      std::unique_ptr<TListData> ld =
          io.CreateLD(fListsName[i], i < fListsScope.size() ? fListsScope[i] : std::u16string());
      if (ld && !ld->Empty() && !ld->RO()) fEditableLists.push_back(fListsName[i]);
    }
  }
  fFile = ReadFormValuesFile(VarFile);
  // A values file is the user's own command: the files it names for
  // attachment fields may be attached.
  for (std::size_t i = 0; i < fFile.Names.size(); ++i)
    if (fCardFile->IsAttachField(fFile.Names[i]) && !fFile.Values[i].empty()) fPickedFiles.insert(fFile.Values[i]);
  if (View) View->LoadFromBuffer(fCardFile->GetAStr(card_id::Html));
  const std::vector<std::u16string> r = Recipients();
  Recipient = r.empty() ? std::u16string() : r.front();
  return true;
}

bool TCardFileSubmission::SignedOK() const {
  if (SObjects.empty()) return false;
  for (const auto &o : SObjects)
    if (o->SignatureStatus() != mssOK) return false;
  return true;
}

std::vector<std::u16string> TCardFileSubmission::Recipients() const {
  std::vector<std::u16string> out;
  if (!fCardFile) return out;
  const std::int32_t n = fCardFile->GetInt(card_id::RecipientCount);
  for (std::int32_t i = 0; i < n && i < 10000; ++i) out.push_back(fCardFile->GetWStr(card_id::Recipient0 + i));
  return out;
}

std::u16string TCardFileSubmission::CurrentValue(const std::u16string &Name, bool &Found) const {
  for (std::size_t i = 0; i < CurVariable.size(); ++i)
    if (SameText(CurVariable[i], Name)) {
      Found = true;
      return CurValue[i];
    }
  Found = false;
  return std::u16string();
}

void TCardFileSubmission::Record(const std::u16string &Name, const std::u16string &Value) {
  for (std::size_t i = 0; i < CurVariable.size(); ++i)
    if (SameText(CurVariable[i], Name)) {
      CurValue[i] = Value;
      return;
    }
  CurVariable.push_back(Name);
  CurValue.push_back(Value);
}

std::u16string TCardFileSubmission::ExpandTemplate(const std::string &Template) {
  if (!fTemplate) {
    // A form's templates were written by someone else: they run restricted.
    fTemplate = std::make_unique<TAccountTemplate>(ttRestricted);
    if (fUser) fTemplate->SetAccountData(fUser, nullptr);
  }
  return fTemplate->Parse(DecodeUtf8OrAnsi(Template));
}

std::u16string TCardFileSubmission::FieldScope(TCardFileParam &P) const {
  return P.GetBool(pid::CspScope) ? P.GetWStr(pid::SpScope) : fCardFile->GetWStr(card_id::VarScope);
}

std::u16string TCardFileSubmission::OnReadInputValue(const std::u16string &Name) {
  std::u16string value;
  if (!fCardFile) return value;
  if (!Name.empty() && Name[0] == u'&') {
    const std::vector<std::u16string> columns = SplitLines(Name.substr(1));
    for (int r = 1; r <= kMaxTableRows; ++r) {
      bool allEmpty = true;
      for (const auto &c : columns) {
        const std::u16string v = OnReadInputValue(c + u"&" + Num(r));
        if (!v.empty()) allEmpty = false;
        value += v + kCrlf;
      }
      if (allEmpty) break;
    }
  } else if (TCardFileParam *p = fCardFile->FindParam(Name); p && !fCardFile->IsAttachField(Name)) {
    if (!p->GetAStr(pid::Default).empty()) {
      value = StripTrailingLineBreaks(ExpandTemplate(p->GetAStr(pid::Default)));
    } else if (p->GetBool(pid::InternData) && p->GetBool(pid::CLoadFrom)) {
      std::u16string key = p->GetWStr(pid::LoadFrom);
      if (key.empty()) key = p->GetWStr(pid::Name);
      std::u16string scope = FieldScope(*p);
      if (scope.empty()) scope = u"default";
      try {
        TFormValuesStore store;
        value = store.Read(scope, key);
      } catch (const std::exception &e) {
        WriteExLog(kUnit, u"OnReadInputValue", &e);
        value.clear();
      }
    } else {
      value = p->GetWStr(pid::DefaultValue);
    }
  }
  if (value.empty()) fFile.Find(Name, value);
  Record(Name, value);
  return value;
}

void TCardFileSubmission::OnInpValChange(const std::u16string &Name, const std::u16string &ValueW,
                                         const std::vector<std::u16string> &Names,
                                         const std::vector<std::u16string> &Values) {
  auto take = [this](const std::u16string &N, const std::u16string &V) {
    if (!N.empty() && N[0] == u'-') {
      const std::u16string rest = N.substr(1);
      for (std::size_t i = 0; i < CurVariable.size(); ++i)
        if (SameText(CurVariable[i], rest)) {
          CurVariable.erase(CurVariable.begin() + static_cast<std::ptrdiff_t>(i));
          CurValue.erase(CurValue.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      return;
    }
    Record(N, V);
  };
  for (std::size_t i = 0; i < Names.size(); ++i) take(Names[i], i < Values.size() ? Values[i] : std::u16string());
  take(Name, ValueW);
  Recalculate();
}

void TCardFileSubmission::OnCalcFunction(const std::u16string &Name, const std::u16string &Param, double &N) {
  const std::u16string fn = LowerCaseW(Name);
  std::u16string column = Param;
  if (column.size() > 1 && column.front() == u'(') column.erase(0, 1);
  if (column.size() > 1 && column.back() == u')') column.pop_back();
  std::vector<double> values;
  for (int r = 1; r <= kMaxTableRows; ++r) {
    bool found = false;
    const std::u16string v = CurrentValue(column + u"&" + Num(r), found);
    if (!found) break;
    values.push_back(NumberOr0(v));
  }
  double sum = 0;
  for (double v : values) sum += v;
  if (fn == u"summ") N = sum;
  else if (fn == u"middle") N = sum / static_cast<double>(values.size());  // no rows: not a number
  else if (fn == u"count") N = static_cast<double>(values.size());
  else if (fn == u"max") N = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
  else if (fn == u"min") N = values.empty() ? 0 : *std::min_element(values.begin(), values.end());
  else N = 0;
}

void TCardFileSubmission::Recalculate() {
  if (!fCardFile) return;
  for (int i = 0; i < fCardFile->ParamCount(); ++i) {
    TCardFileParam *p = fCardFile->Param(i);
    if (!p->GetBool(pid::CCalcK)) continue;
    TExpFunctionRequest vars = [this](TExpBuilder &, const std::u16string &Name, const TExpTokenList &, double &N,
                                      std::u16string &) {
      bool found = false;
      N = NumberOr0(CurrentValue(Name, found));
    };
    TExpFunctionRequest calls = [this](TExpBuilder &, const std::u16string &Name, const TExpTokenList &L, double &N,
                                       std::u16string &) {
      N = 0;
      if (L.size() != 1 || !L[0]) return;
      OnCalcFunction(Name, L[0]->V, N);
    };
    std::u16string result = CalcExpression(p->GetWStr(pid::SCalcK), vars, calls);
    if (p->GetBool(pid::CDecimal)) {
      long long d = 0;
      if (!WholeNumber(p->GetWStr(pid::SDecimal), d)) d = 0;
      result = CutFormDecimals(result, d < 0 || d > 5 ? -1 : static_cast<int>(d));
    }
    const std::u16string name = p->GetWStr(pid::Name);
    bool found = false;
    const std::u16string old = CurrentValue(name, found);
    Record(name, result);
    if ((!found || old != result) && View) View->SetValue(name, result);
  }
}

void TCardFileSubmission::OnGetValue(const std::u16string &Kind, std::u16string &Value) {
  if (SameText(Kind, u"List") || SameText(Kind, u"AddresBook")) {
    std::u16string picked = Value;
    Value = FormSubmissionServices().PickAddresses(fUser, picked) ? picked : std::u16string();
  } else if (SameText(Kind, u"File")) {
    std::u16string dir, name, ext, path;
    SplitFileNameW(Value, dir, name, ext);
    if (FormSubmissionServices().ChooseFile(dir, path) && !path.empty()) {
      Value = path;
      fPickedFiles.insert(path);
    }
  }
}

void TCardFileSubmission::OnShowList(const std::u16string &ListNames, TFormListResult Result) {
  if (!fCardFile) return;
  std::vector<std::u16string> parts;
  std::u16string rest = ListNames, token;
  while (!rest.empty()) {
    const std::size_t c = rest.find(u',');
    parts.push_back(TrimW(rest.substr(0, c)));
    if (c == std::u16string::npos) break;
    rest = rest.substr(c + 1);
  }
  if (parts.empty()) return;
  const std::u16string listName = parts.front();
  parts.erase(parts.begin());
  std::unique_ptr<TListData> ld = TListDataIO().CreateLD(listName + kNbsp + fCardFile->GetWStr(card_id::VarScope));
  if (!ld || ld->Empty()) return;
  const std::int32_t key = ld->Key();
  FormSubmissionServices().ShowListPicker(*ld, parts, [key, Result](const std::u16string &Row) {
    std::u16string word;
    std::int32_t n = 0;
    std::size_t at = 0;
    while (at <= Row.size()) {
      std::size_t e = Row.find(u'\u00A0', at);
      if (e == std::u16string::npos) e = Row.size();
      if (n == key) {
        word = Row.substr(at, e - at);
        break;
      }
      ++n;
      at = e + 1;
    }
    if (Result) Result(word + kNbsp + Row);
  });
}

bool TCardFileSubmission::MakeOutput(bool Preview, bool Submit) {
  if (!View || !fCardFile) return false;
  if (!fUser) return true;
  fErrors.clear();
  std::vector<std::u16string> vnames, vvalues, vkinds;
  View->GetValues(vnames, vvalues, vkinds);
  auto viewIndex = [&](const std::u16string &N) -> int {
    for (std::size_t i = 0; i < vnames.size(); ++i)
      if (SameText(vnames[i], N)) return static_cast<int>(i);
    return -1;
  };

  std::vector<std::u16string> names, values, kinds;
  {
    TFormValuesStore store;
    for (int i = 0; i < fCardFile->ParamCount(); ++i) {
      TCardFileParam &p = *fCardFile->Param(i);
      const std::u16string name = p.GetWStr(pid::Name);
      std::u16string value, kind;
      if (p.GetInt(pid::External) == 1) {
        if (TDCVariableContainer *vars = AccountFiles(*fUser).variables.get()) value = vars->GetValue(name);
        if (value.empty() && !p.GetAStr(pid::Default).empty())
          value = StripTrailingLineBreaks(ExpandTemplate(p.GetAStr(pid::Default)));
        if (value.empty()) value = p.GetWStr(pid::DefaultValue);
      } else if (const int at = viewIndex(name); at >= 0) {
        value = vvalues[static_cast<std::size_t>(at)];
        kind = static_cast<std::size_t>(at) < vkinds.size() ? vkinds[static_cast<std::size_t>(at)] : std::u16string();
      } else {
        for (int r = 1; r <= kMaxTableRows; ++r) {
          const int cell = viewIndex(u"&" + name + u"&" + Num(r));
          if (cell < 0) break;
          value += vvalues[static_cast<std::size_t>(cell)] + kCrlf;
        }
      }
      value = TrimBlanks(value);

      if (p.GetBool(pid::Mandatory) && value.empty()) {
        fErrors.push_back({name, u" empty edit"});
      } else if (p.GetDword(pid::FormatHash) == Crc32OfAnsiCI("numeric")) {
        double v = 0;
        long long bound = 0;
        if (!ToNumber(value, v)) {
          fErrors.push_back({name, u" numeric value"});
        } else if (p.GetBool(pid::HasMin) && WholeNumber(p.GetWStr(pid::Min), bound) &&
                   v < static_cast<double>(bound)) {
          fErrors.push_back({name, u" minimum " + Num(bound)});
        } else if (p.GetBool(pid::HasMax) && WholeNumber(p.GetWStr(pid::Max), bound) &&
                   v > static_cast<double>(bound)) {
          fErrors.push_back({name, u" maximum " + Num(bound)});
        }
      }
      if (p.GetBool(pid::InternData) && p.GetBool(pid::CSavePartO)) {
        std::u16string key = p.GetWStr(pid::SavePartO);
        if (key.empty()) key = name;
        store.Write(FieldScope(p), key, value);
      }
      names.push_back(name);
      values.push_back(value);
      kinds.push_back(kind);
    }
    store.Close();
  }

  std::vector<std::u16string> attachs;
  TSubmissionContext context(names, fCardFile.get(), kinds, values, &attachs);
  context.SubmissionTextW = fCardFile->GetDword(card_id::OutputTypeHash) == Crc32OfAnsiCI("XML")
                                ? context.GetXMLData()
                                : WidenBytes(context.GetRFCData());
  TCardFileOutMaker maker(fUser, &context, fCardFile.get());
  if (!fCardFile->GetAStr(card_id::Charset).empty()) maker.SetCharset(fCardFile->GetAStr(card_id::Charset));
  maker.SetHeader("To", Recipient);
  // The body's encodings gather the attachment fields' values; only files
  // the user chose go along.
  std::vector<TMsgMakerPart *> parts;
  maker.GetPartList(parts);
  for (const std::u16string &file : attachs)
    if (!file.empty() && fPickedFiles.count(file) && IsExistingFile(file))
      maker.AddAttachment(std::make_unique<TMsgMakerURLPart>(u"file://" + file));

  const std::u16string temp = MakeTempFileName();
  if (temp.empty()) throw Exception(u"Cannot make a temporary file");
  bool handedOver = false;
  try {
    {
      TBufStream bs(temp, foWrite | foTruncate | foAlways, emAlways, 16384);
      maker.SaveToStream(bs);
      bs.Flush();
    }
    if (Preview) {
      std::string bytes;
      int error = 0;
      ReadFileToStrA(temp, bytes, error);
      if (fCardFile->GetBool(card_id::SMIME) &&
          (fCardFile->GetBool(card_id::Sign) || fCardFile->GetBool(card_id::Encrypt))) {
        TMemoryStream in(bytes), out;
        const int mode = (fCardFile->GetBool(card_id::Sign) ? 2 : 0) + (fCardFile->GetBool(card_id::Encrypt) ? 1 : 0);
        if (!MessageMakerServices().SMIMEProcessStream(in, out, mode, fUser)) throw EAbort();
        bytes = out.DataString();
      }
      PreviewMessage = bytes;
    } else if (Submit) {
      handedOver = true;
      FormSubmissionServices().StoreFileInOutbox(temp, Recipient, kFormOutboxFlags, true, fUser,
                                                 fCardFile->GetBool(card_id::Encrypt), fCardFile->GetBool(card_id::Sign),
                                                 fCardFile->GetBool(card_id::SMIME));
    }
  } catch (...) {
    if (!handedOver) FileDelete(temp);
    throw;
  }
  // Files of checks and previews hold the user's values: they go at once.
  if (!handedOver) FileDelete(temp);

  if (!fErrors.empty()) {
    FormSubmissionServices().ShowErrors(fErrors);
    View->SetFocusControl(fErrors.front().Name, 0xFFFF);
  } else {
    View->SetFocusControl(std::u16string(), -1);
  }
  return fErrors.empty();
}

bool TCardFileSubmission::SubmitOnClose() {
  if (!fCardFile || fCardFile->GetBool(card_id::DontCreateMessage)) return true;
  try {
    MakeOutput(false, true);
    return true;
  } catch (const std::exception &e) {
    WriteExLog(kUnit, u"SubmitOnClose", &e);
    const Exception *ex = dynamic_cast<const Exception *>(&e);
    ErrorBox(u"The form could not be submitted" + (ex ? u": " + ex->Message() : std::u16string()));
    return false;
  }
}
