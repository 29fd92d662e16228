#include "render/layout/format_input.h"

#include <algorithm>

namespace render {

namespace {

std::u16string AttrOf(const TCssTag *Css, std::string_view Name) {
  if (!Css->DtdTag) return {};
  const int I = Css->DtdTag->getparam(Name);
  return I < 0 ? std::u16string() : Css->DtdTag->ParamValueW(I);
}

// The kind's name as values are typed on collection ("FormatInpText").
std::u16string KindName(TFormatObjType T) {
  switch (T) {
    case fotFormatInpText: return u"FormatInpText";
    case fotFormatInpCheck: return u"FormatInpCheck";
    case fotFormatInpButton: return u"FormatInpButton";
    case fotFormatInpImg: return u"FormatInpImg";
    case fotFormatInpMemo: return u"FormatInpMemo";
    case fotFormatInpGrid: return u"FormatInpGrid";
    case fotFormatListBox: return u"FormatListBox";
    case fotFormatComboBox: return u"FormatComboBox";
    case fotFormatRadioLine: return u"FormatRadioLine";
    default: return u"FormatInput";
  }
}

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }

}  // namespace

bool FlagSet(const TCssTag *Css, TCssParam Flag) {
  std::string V = Css->GetStrParamFromCSS(Flag);
  for (char &C : V) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return V != "NOT";
}

namespace {

}  // namespace

TFormatInput::TFormatInput(TFormatObjType Kind, TCssTag *Css) : TFormatInline(Kind, Css) {
  FName = AttrOf(Css, "NAME");
  if (FName.empty()) FName = AttrOf(Css, "ID");
  Disable = FlagSet(Css, paDISABLED);
  readonly = FlagSet(Css, paREADONLY);
  if (Kind == fotFormatInpCheck || Kind == fotFormatRadioLine) {
    ValCheck = true;
    FValue = FlagSet(Css, paCHECKED) ? u"1" : u"0";
  } else {
    // VALUE in its language's table, white space collapsed, one leading
    // blank dropped, character references decoded.
    std::string V;
    for (char C : Css->GetStrParamFromCSS(paVALUE))
      if (!IsBlank(C)) V += C;
      else if (V.empty() || V.back() != ' ') V += ' ';
    if (!V.empty() && V[0] == ' ') V.erase(0, 1);
    const auto *Driver = static_cast<const TCssDriver *>(Css->MyDriver);
    const auto Lang = static_cast<TLangsCode>(Driver->GetIntParam(Css, paLang, Driver->StyleSource(Css)));
    FValue = TDocTextBuffer::StrToWStr(V, LangToXlat(Lang, Driver->Charsets), true);
  }
  for (TCssTag *P = Css->CssParent; P; P = P->CssParent)
    if (P->tagtype == htidFORM) {
      auto *O = static_cast<TFormatObj *>(P->formatObj);
      if (O && O->FormatType() == fotFormatInputForm) {
        Form = static_cast<TFormatInputForm *>(O);
        Form->addinput(this);
      }
      break;
    }
}

TFormatInput::~TFormatInput() {
  if (Form) Form->removeinput(this);
}

void TFormatInput::CollectValues(std::vector<std::u16string> &Names, std::vector<std::u16string> &Values,
                                 std::vector<std::u16string> *Types) const {
  std::u16string Name = FName;
  while (!Name.empty() && Name.back() == u' ') Name.pop_back();
  while (!Name.empty() && Name.front() == u' ') Name.erase(0, 1);
  if (Name.empty()) return;
  const auto It = std::find(Names.begin(), Names.end(), Name);
  if (It == Names.end()) {
    Names.push_back(Name);
    Values.push_back(GetValueW());
    if (Types) Types->push_back(KindName(FormatType()));
  } else {
    Values[static_cast<std::size_t>(It - Names.begin())] = GetValueW();
  }
}

TFormatInpCheckBox::TFormatInpCheckBox(TCssTag *Css) : TFormatInput(fotFormatInpCheck, Css) {}

void TFormatInputList::addline(const std::u16string &Text, const std::u16string &Value, bool Select) {
  if (Select) selectlist.push_back(static_cast<int>(strlistW.size()));
  strlistW.push_back(Text);
  strvalw.push_back(Value);
  Formated = true;
}

TFormatRadioLine::TFormatRadioLine(TCssTag *Css, TFormatRadioLine *Mrl, TCssDriver *Driver)
    : TFormatInput(fotFormatRadioLine, Css), MainRL(Mrl), fDriver(Driver) {
  svalue = AttrOf(Css, "VALUE");
  if (MainRL) {
    ImVariable = false;
    MainRL->rlines.push_back(this);
  } else {
    rlines.push_back(this);
  }
}

TFormatRadioLine::~TFormatRadioLine() {
  if (MainRL) {
    std::erase(MainRL->rlines, this);
    return;
  }
  for (TFormatRadioLine *R : rlines)
    if (R != this) R->MainRL = nullptr;
  if (fDriver) fDriver->RemoveRadio(this);
}

std::u16string TFormatRadioLine::GetValueW() const {
  const TFormatRadioLine *First = MainRL ? MainRL : this;
  for (const TFormatRadioLine *R : First->rlines)
    if (R->FValue == u"1") return R->svalue;
  return {};
}

TFormatInputForm::~TFormatInputForm() {
  for (TFormatInput *P : inputs) P->Form = nullptr;
}

void TFormatInputForm::removeinput(TFormatInput *P) { std::erase(inputs, P); }

}  // namespace render
