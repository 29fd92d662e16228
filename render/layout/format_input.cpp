#include "render/layout/format_input.h"

#include <algorithm>

#include "foundation/text_utils.h"

namespace render {

namespace {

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

}  // namespace

bool FlagSet(const TCssTag *Css, TCssParam Flag) {
  return UpperCaseAsciiA(Css->GetStrParamFromCSS(Flag)) != "NOT";
}

TFormatInput::TFormatInput(TFormatObjType Kind, TCssTag *Css) : TFormatInline(Kind, Css) {
  FName = TCssDriver::AttrW(Css, "NAME");
  if (FName.empty()) FName = TCssDriver::AttrW(Css, "ID");
  Disable = FlagSet(Css, paDISABLED);
  readonly = FlagSet(Css, paREADONLY);
  if (Kind == fotFormatInpCheck || Kind == fotFormatRadioLine) {
    ValCheck = true;
    FValue = FlagSet(Css, paCHECKED) ? u"1" : u"0";
  } else {
    // VALUE in its language's table, white space collapsed as in text after
    // a blank (one leading blank goes), character references decoded.
    const std::string V = PrepareRunText(Css->GetStrParamFromCSS(paVALUE), twsNormal, TFormatBox(nullptr));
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
  svalue = TCssDriver::AttrW(Css, "VALUE");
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
