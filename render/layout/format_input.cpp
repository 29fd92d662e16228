/*
 * Puts form controls into lines of text and carries their values between the document, the host
 * program and the form. The first BeforePlace of an input runs CommonSetup, which asks the
 * driver's factory for a control, settles the starting value, calls SetupControl for the size and
 * then AfterSetup for what has to follow it. Where no control is made, the value read from the
 * document stands. An input enters itself in the form around it when it is built, and Submit and
 * ResetValue work through that list. User actions go the other way, from the control through the
 * input to the handlers in the driver's FormEvents, and those may be absent, so they are tested
 * before use.
 */
#include "render/layout/format_input.h"

#include <algorithm>

#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace render {

namespace {

std::u16string Trimmed(const std::u16string &S) { return TrimW(S); }

// An attribute's raw bytes decoded as UTF-8 (the form's properties, LISTS).
std::u16string AttrUtf8(const TCssTag *Css, std::string_view Name) {
  if (!Css->DtdTag) return {};
  const int I = Css->DtdTag->getparam(Name);
  if (I < 0) return {};
  std::string V = Css->DtdTag->ParamValue(I);
  // Takes off one pair of matching quotes. The length test keeps a value that is a single quote
  // character from being taken for its own pair.
  if (V.size() >= 2 && (V[0] == '"' || V[0] == '\'') && V.back() == V[0]) V = V.substr(1, V.size() - 2);
  return Utf8ToUtf16(V);
}

// An attribute in the character table of the element's language, references decoded.
std::u16string AttrInLang(const TCssTag *Css, std::string_view Name) {
  if (!Css->DtdTag) return {};
  const int I = Css->DtdTag->getparam(Name);
  if (I < 0) return {};
  const auto *Driver = static_cast<const TCssDriver *>(Css->MyDriver);
  const auto Lang = static_cast<TLangsCode>(Driver->GetIntParam(const_cast<TCssTag *>(Css), paLang,
                                                                Driver->StyleSource(const_cast<TCssTag *>(Css))));
  return TDocTextBuffer::StrToWStr(Css->DtdTag->ParamValue(I), LangToXlat(Lang, Driver->Charsets), true);
}

// A number attribute within 1..255, else 0.
int Attr255(const TCssTag *Css, std::string_view Name) {
  // The length test comes before the conversion, so N stays below 1000 and cannot overflow. "20"
  // gives 20; "0", "256", "+5" and "1000" all give 0, which callers read as "not given".
  const std::u16string V = Trimmed(TCssDriver::AttrW(Css, Name));
  if (V.empty() || V.size() > 3 || !std::all_of(V.begin(), V.end(), [](char16_t C) { return C >= u'0' && C <= u'9'; }))
    return 0;
  int N = 0;
  for (char16_t C : V) N = N * 10 + (C - u'0');
  return N >= 1 && N <= 255 ? N : 0;
}

// The whole trimmed text must be a number: "12" gives 12, while "12px" stops after two of its four
// characters and gives Default. An empty text or one beyond the range of int makes stoi throw,
// which also ends in Default.
int AttrInt(const TCssTag *Css, std::string_view Name, int Default) {
  const std::string V = Utf16ToUtf8(Trimmed(TCssDriver::AttrW(Css, Name)));
  try {
    std::size_t Used = 0;
    const int N = std::stoi(V, &Used);
    return Used == V.size() ? N : Default;
  } catch (const std::exception &) {
    return Default;
  }
}

std::u16string Repeat(char16_t C, int N) { return std::u16string(static_cast<std::size_t>(std::max(0, N)), C); }

// The lines of a text (CR LF, LF or CR ends).
std::vector<std::u16string> SplitLines(const std::u16string &S) {
  std::vector<std::u16string> Out;
  std::u16string Cur;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == u'\r' || S[i] == u'\n') {
      Out.push_back(Cur);
      Cur.clear();
      // The LF of a CR LF pair is skipped here; otherwise the pair would count as two line ends
      // and add an empty line.
      if (S[i] == u'\r' && i + 1 < S.size() && S[i + 1] == u'\n') ++i;
    } else {
      Cur += S[i];
    }
  }
  // A line end at the very end of the text opens no further line: "a\r\n\r\nb\n" gives "a", "" and
  // "b". An empty text gives no lines at all.
  if (!Cur.empty()) Out.push_back(Cur);
  return Out;
}

std::u16string UpToSpace(const std::u16string &S) { return S.substr(0, S.find(u' ')); }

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

// Anything but NOT, in upper or lower case, counts as set, even an empty text. A flag reads as off
// only when the style lookup answers NOT.
bool FlagSet(const TCssTag *Css, TCssParam Flag) {
  return UpperCaseAsciiA(Css->GetStrParamFromCSS(Flag)) != "NOT";
}

TFormatInput::TFormatInput(TFormatObjType Kind, TCssTag *Css) : TFormatInline(Kind, Css) {
  FName = TCssDriver::AttrW(Css, "NAME");
  if (FName.empty()) FName = TCssDriver::AttrW(Css, "ID");
  Disable = FlagSet(Css, paDISABLED);
  readonly = FlagSet(Css, paREADONLY);
  // For these two kinds FValue holds the state, "1" or "0", and not the VALUE attribute. ValCheck
  // makes CommonSetup start from the document's state even when the host has a value.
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
  // Kept apart because CommonSetup overwrites FValue with the host's value and needs the
  // document's one to fall back on.
  fDocValue = FValue;
  flistnames = Utf16ToUtf8(AttrUtf8(Css, "LISTS"));
  // Only the nearest FORM ancestor counts: the search stops there even if that element has no form
  // object, and the input then belongs to no form. The link runs both ways without ownership, so
  // each side must clear it when it goes.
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
  // Form is null here if the form went first, since its destructor clears the pointer in its
  // inputs. Either may therefore be destroyed before the other.
  if (Form) Form->removeinput(this);
}

// Values are gathered by name, trimmed of spaces. A name already in the list keeps its place and
// its type and only has its value replaced: two inputs "a" holding 1 and 2 leave the single entry
// a = 2. Names, Values and Types must come in equally long, as the index found in one is used in
// another.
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

void TFormatInput::BeforePlace(TTextMeasurer &Measurer) {
  // Layout may place the same input many times; fMade makes sure that the control is created and
  // filled once, so that a later pass does not throw away what the user typed.
  if (!fMade) {
    fMade = true;
    CommonSetup(Measurer);
  }
  Parts = {TPartInLine{mywidth, 1, 1, false, false}};
  // A control 25 pixels high takes 26 in the line and has its baseline at 21, five pixels above
  // the bottom of that space.
  Height = myheight + 1;
  Baseline = Height - 5;
}

void TFormatInput::CommonSetup(TTextMeasurer &) {
  TCssDriver *D = Driver();
  TFormControlKind Kind;
  // Returning here leaves Control null, which is why the methods below test it before use. fMade
  // is already set by then, so there is no second attempt.
  if (!D || !D->ControlFactory || !ControlKind(Kind)) return;
  Control = D->ControlFactory->CreateControl(Kind, *this);
  if (!Control) return;
  Control->SetVisible(false);
  Control->SetEnabled(!Disable);
  if (const int Tab = AttrInt(CssTag, "TABINDEX", 0); Tab > 0) Control->SetTabOrder(Tab);
  if (const std::u16string Hint = TCssDriver::AttrW(CssTag, "HINT"); !Hint.empty()) Control->SetHint(Hint);
  // The host's stored value first; the document's when there is none, and
  // always for check states (their host value is applied after the set-up).
  std::u16string Host;
  if (TFormEvents *E = D->FormEvents; E && E->OnReadInputValue) E->OnReadInputValue(E->Sender, FName, Host);
  // With host value "x" a text input starts with "x"; with none it starts with the document's
  // value. A check box takes the document's state here in either case. A radio line with a host
  // value keeps that value for now, so its own CHECKED does not win before AfterSetup has compared
  // the two.
  FValue = Host;
  if (FValue.empty() || ValCheck) {
    if (!(FormatType() == fotFormatRadioLine && !Host.empty())) FValue = fDocValue;
  }
  // Must be stored before SetupControl and AfterSetup run, because the check box and the radio
  // line read it in AfterSetup.
  fHostValue = Host;
  SetupControl();
  const TLayoutContext *Ctx = Parent ? Parent->Ctx : nullptr;
  // SetupControl has to come first, as it decides the unscaled size. The scaled size is then given
  // back to the control, so that what is drawn and the space kept in the line agree.
  mywidth = Ctx ? Ctx->deltaX(Control->Width()) : Control->Width();
  myheight = Ctx ? Ctx->deltaY(Control->Height()) : Control->Height();
  Control->SetSize(mywidth, myheight);
  // Added after SetSize, so the two pixels widen only the space in the line and not the control
  // itself.
  if (FormatType() == fotFormatRadioLine) mywidth += 2;
  AfterSetup();
}

void TFormatInput::ValueChanged() {
  TCssDriver *D = Driver();
  TFormEvents *E = D ? D->FormEvents : nullptr;
  if (E && E->OnInpValChange) E->OnInpValChange(E->Sender, FName, GetValueW(), nullptr, nullptr);
}

void TFormatInput::SetFocus() {
  TCssDriver *D = Driver();
  if (Control && D && D->View()) D->View()->FocusControl(this);
}

// ---- Text input

void TFormatInpText::SetupControl() {
  Control->SetPassword(fpassword);
  Control->SetSize(Control->Width(), 25);
  // The width is measured from a row of SIZE letters: if ten of them are 60 pixels wide, SIZE=10
  // gives 64. Without a usable SIZE the control keeps the width it was created with.
  if (const int Size = Attr255(CssTag, "SIZE"))
    Control->SetSize(Control->TextWidth(Repeat(u'e', Size)) + 4, Control->Height());
  if (const int Max = AttrInt(CssTag, "MAXLENGTH", 0); Max > 0) Control->SetMaxLength(Max);
}

void TFormatInpText::AfterSetup() {
  Control->SetText(FValue);
  Control->SetReadOnly(readonly);
}

void TFormatInpText::ControlDoubleClicked() {
  if (flistnames.empty() || !Control) return;
  TCssDriver *D = Driver();
  TFormEvents *E = D ? D->FormEvents : nullptr;
  if (!E) return;
  // The word "file", in exactly this spelling, asks for the file chooser; other texts are handed
  // to the host as the name of a list.
  if (flistnames == "file") {
    if (!E->ChooseFile) return;
    const std::u16string Cur = Control->Text();
    // The chooser starts in the folder of the current text: "C:\docs\a.txt" gives "C:\docs". A
    // text without a slash of either kind gives an empty starting folder.
    const std::size_t Slash = Cur.find_last_of(u"/\\");
    std::u16string Path;
    if (E->ChooseFile(Slash == std::u16string::npos ? u"" : Cur.substr(0, Slash), Path)) {
      Control->SetText(UpToSpace(Path));
      ValueChanged();
    }
    return;
  }
  if (!E->OnShowList) return;
  TFormControlWindow *W = Control.get();
  // The host answers through this callback. If the input has a different control by then, or none,
  // the pointers differ and the answer is dropped. Of the data only the part before the first
  // space is used, so "12 Oslo" puts "12" in the field.
  E->OnShowList(E->Sender, Utf8ToUtf16(flistnames), [this, W](const std::u16string &Data) {
    if (Control.get() != W) return;
    W->SetText(UpToSpace(Data));
    ValueChanged();
  });
}

// ---- Check box

TFormatInpCheckBox::TFormatInpCheckBox(TCssTag *Css) : TFormatInput(fotFormatInpCheck, Css) {}

// Makes the box square from the height the control came with. The state is not set here but in
// AfterSetup, once the host's value has been looked at.
void TFormatInpCheckBox::SetupControl() { Control->SetSize(Control->Height(), Control->Height()); }

namespace {

bool IsColour(std::int32_t C) { return C != kTransparent && C != kNoColor && C != clNone && C >= 0; }

// A check box takes the background of the box it stands in (the nearest
// coloured box outward), whatever the document says of the box itself.
void TakeParentColour(TFormatInput &In) {
  // Without a parent, or with no real colour found, the control's colour and defcolor are left as
  // they are.
  const std::int32_t C = In.Parent ? In.Parent->GetBkgColor() : kTransparent;
  if (!IsColour(C)) return;
  In.defcolor = C;
  In.Control->SetColor(C);
}

// A radio button's background: the colour the document declares for the
// element itself (a rule or its own style) unless that is transparent;
// without one, the nearest coloured box's, as a check box. Weights of 8
// and more are the document's; 7 and 6 are the inherited and the default.
void TakeRadioColour(TFormatInput &In) {
  TCssDriver *D = In.Driver();
  if (!D || In.CssTag->CalckParamWeight(paBGCOLOR) < 8) {
    TakeParentColour(In);
    return;
  }
  const std::int32_t C = D->GetIntParam(In.CssTag, paBGCOLOR, D->StyleSource(In.CssTag));
  // A colour that is declared but transparent ends the search: the control keeps the colour it
  // has, and the parent's is not taken instead.
  if (!IsColour(C)) return;
  In.defcolor = C;
  In.Control->SetColor(C);
}

}  // namespace

void TFormatInpCheckBox::AfterSetup() {
  TakeParentColour(*this);
  // CommonSetup put the document's state in FValue, so the host's has to replace it here, before
  // SetDefValue runs.
  if (!fHostValue.empty()) FValue = fHostValue;
  SetDefValue();
}

// ---- Buttons

void TFormatInpButton::SetupControl() {
  Control->SetText(FValue);
  Control->SetSize(Control->TextWidth(FValue) + 16, Control->Height());
}

void TFormatInpButton::OnClick() {
  // The form acts first, and the host's click handler is told afterwards. By the time that handler
  // runs after a reset, the form's inputs already have their starting values back.
  if (Form && Mytype == ITsubmit) Form->Submit();
  if (Form && Mytype == ITreset) Form->ResetValue();
  TCssDriver *D = Driver();
  TFormEvents *E = D ? D->FormEvents : nullptr;
  if (!E) return;
  if (E->OnHotSpotClickEx) {
    bool Handled = false;
    E->OnHotSpotClickEx(E->Sender, FValue, u"button", true, Handled);
    // A host that reports the click as handled stops the value lookup below.
    if (Handled) return;
  }
  if (!E->OnGetValue) return;
  const std::u16string Type = AttrUtf8(CssTag, "SPECIALTYPE"), Rela = TCssDriver::AttrW(CssTag, "RELAVALUE");
  if (Type.empty() || Rela.empty()) return;
  TFormatInput *Target = D->FindInput(Rela);
  if (!Target) return;
  // V goes in with the target's present value and comes out with whatever the handler left in it.
  // If the handler does not touch it, the target is simply given its own value again.
  std::u16string V = Target->GetValueW();
  E->OnGetValue(E->Sender, Type, V, Utf8ToUtf16(Target->flistnames));
  Target->SetValueW(V);
}

void TFormatInpImg::BeforePlace(TTextMeasurer &Measurer) {
  // This must run before the call to the base method, which sets fMade; in the other order the
  // picture would never be measured.
  if (!fMade) {
    const TLayoutContext *Ctx = Parent ? Parent->Ctx : nullptr;
    TImageSizeSource *Images = Ctx ? Ctx->Images : nullptr;
    int W = 0, H = 0;
    SRC = TCssDriver::AttrW(CssTag, "SRC");
    // An empty SRC, an unknown picture or one without width is replaced by the no-image icon. If
    // the icon cannot be measured either, SRC becomes empty.
    if (Images && (SRC.empty() || !Images->PictureSize(SRC, W, H) || W <= 0)) {
      W = H = 0;
      SRC = Images->PictureSize(kNoImageIcon, W, H) && W > 0 ? kNoImageIcon : u"";
    }
    if (!Images) SRC.clear();
    mywidth = Ctx ? Ctx->deltaX(W) : W;
    myheight = Ctx ? Ctx->deltaY(H) : H;
  }
  TFormatInput::BeforePlace(Measurer);
}

// ---- Memo

void TFormatInpMemo::SetupControl() {
  // The font goes first because TextWidth and FontHeight below measure with it. With a font 13
  // pixels high, ROWS=4 gives 4 * 13 + 3 = 55.
  Control->SetMonospaceFont();
  int W = Control->Width(), H = Control->Height();
  if (const int Cols = Attr255(CssTag, "COLS")) W = Control->TextWidth(Repeat(u'X', Cols)) + 3;
  if (const int Rows = Attr255(CssTag, "ROWS")) H = Rows * Control->FontHeight() + 3;
  // Without COLS and ROWS nothing has changed, and the control keeps the size it was created with.
  if (W != Control->Width() || H != Control->Height()) Control->SetClientSize(W, H);
  if (const int Max = AttrInt(CssTag, "MAXLENGTH", 0); Max > 0) Control->SetMaxLength(Max);
}

void TFormatInpMemo::AfterSetup() {
  // BODY is the last choice, read only when neither the host nor VALUE gave a text.
  if (FValue.empty()) FValue = AttrInLang(CssTag, "BODY");
  Control->SetText(FValue);
  Control->SetReadOnly(readonly);
}

std::u16string TFormatInpMemo::GetValueW() const {
  if (!Control) return FValue;
  // Line ends are made uniform whatever the control uses: "a\nb\n" is returned as "a\r\nb",
  // without the closing line end.
  const std::vector<std::u16string> Lines = SplitLines(Control->Text());
  std::u16string Out;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (i) Out += u"\r\n";
    Out += Lines[i];
  }
  return Out;
}

// ---- Grid

TFormatInpGrid::TFormatInpGrid(TCssTag *Css) : TFormatInput(fotFormatInpGrid, Css) {
  // COLINFO: value name, width, title, in threes.
  FName = u"&";
  std::vector<std::u16string> Items;
  std::u16string Cur;
  const std::u16string Info = TCssDriver::AttrW(Css, "COLINFO");
  // Without COLINFO the grid has no columns, and its name stays the bare "&" set above in place of
  // the NAME attribute.
  if (Trimmed(Info).empty()) return;
  for (char16_t C : Info) {
    if (C == u',') {
      Items.push_back(Cur);
      Cur.clear();
    } else {
      Cur += C;
    }
  }
  Items.push_back(Cur);
  // A last group may be short: "qty,60,Quantity,price" gives the column qty, 60 wide and titled
  // Quantity, and the column price, 50 wide with an empty title. The three vectors get one entry
  // each per round, so one index fits them all.
  for (std::size_t i = 0; i < Items.size(); i += 3) {
    const std::u16string Name = Trimmed(Items[i]);
    FValName.push_back(Name);
    FName += Name + u"\r\n";
    int W = 50;
    if (i + 1 < Items.size()) {
      const std::string N = Utf16ToUtf8(Trimmed(Items[i + 1]));
      try {
        std::size_t Used = 0;
        const int V = std::stoi(N, &Used);
        // A width with anything after the number, such as "60px", is not used and leaves the 50.
        if (Used == N.size()) W = V;
      } catch (const std::exception &) {
      }
    }
    FColsWidth.push_back(W);
    FColsName.push_back(i + 2 < Items.size() ? Trimmed(Items[i + 2]) : std::u16string());
  }
}

void TFormatInpGrid::SetupControl() {
  FGrid.CreateControl(static_cast<int>(FValName.size()), 4, FColsWidth);
  FGrid.SetHeaders(FColsName, FValName);
  int W = 0;
  // Each column and each row counts one pixel more than its own size. The sums are only defaults,
  // which WIDTH and HEIGHT replace when they are whole numbers.
  for (int c = 0; c < FGrid.ColCount(); ++c) W += FGrid.ColWidth(c) + 1;
  int H = (FGrid.RowCount()) * (FGrid.RHeight + 1) + 3;
  W = AttrInt(CssTag, "WIDTH", W + 3);
  H = AttrInt(CssTag, "HEIGHT", H);
  Control->SetClientSize(W, H);
  FGrid.OnAddRow = [this](THtmlGrid *) {
    TCssDriver *D = Driver();
    TFormEvents *E = D ? D->FormEvents : nullptr;
    if (E && E->OnInpValChange) E->OnInpValChange(E->Sender, u"", u"", nullptr, nullptr);
  };
  // The changed cell is reported under a name made of its column and row, such as "&qty&3", the
  // form that SetCellValue takes apart.
  FGrid.OnCellChange = [this](void *, const std::u16string &Value, const std::u16string &Col, int Row) {
    TCssDriver *D = Driver();
    TFormEvents *E = D ? D->FormEvents : nullptr;
    const std::string R = std::to_string(Row);
    if (E && E->OnInpValChange)
      E->OnInpValChange(E->Sender, u"&" + Col + u"&" + std::u16string(R.begin(), R.end()), Value, nullptr, nullptr);
  };
  FGrid.OnDblClick = [this](THtmlGrid *) { ControlDoubleClicked(); };
  Control->SetGrid(&FGrid);
}

void TFormatInpGrid::AfterSetup() {
  const std::vector<std::u16string> Lines = SplitLines(FValue);
  const int Cols = FGrid.ColsCount();
  if (!Lines.empty() && Cols > 0) {
    // FValue holds one cell per line. Seven lines in three columns need 7 / 3 = 2 full rows, one
    // for the rest and one for the header, 4 in all. Six lines also give 4, which leaves a spare
    // row to DeleteFreeLastLines, so that call has to follow SetValues.
    FGrid.SetRowCount(static_cast<int>(Lines.size()) / Cols + 1 + 1);
    FGrid.SetValues(Lines);
    FGrid.DeleteFreeLastLines();
  }
}

namespace {

// LISTS of a grid: one entry per column, split at commas outside parentheses.
std::vector<std::u16string> SplitOutsideParens(const std::u16string &S) {
  // Starts with one entry, so the result is never empty. "a(x,y)(p,q),b" gives "a(x,y)(p,q)" and
  // "b". A closing parenthesis without an opening one does not take the depth below zero.
  std::vector<std::u16string> Out(1);
  int Depth = 0;
  for (char16_t C : S) {
    if (C == u'(') ++Depth;
    if (C == u')' && Depth > 0) --Depth;
    if (C == u',' && Depth == 0) {
      Out.emplace_back();
      continue;
    }
    Out.back() += C;
  }
  return Out;
}

// Keeps empty pieces, also at the end: "a,,b" gives three. Positions therefore stay meaningful to
// the caller.
std::vector<std::u16string> SplitAt(const std::u16string &S, char16_t Sep) {
  std::vector<std::u16string> Out(1);
  for (char16_t C : S) {
    if (C == Sep)
      Out.emplace_back();
    else
      Out.back() += C;
  }
  return Out;
}

}  // namespace

void TFormatInpGrid::ControlDoubleClicked() {
  TCssDriver *D = Driver();
  TFormEvents *E = D ? D->FormEvents : nullptr;
  if (flistnames.empty() || !Control || !E || !E->OnShowList) return;
  const std::vector<std::u16string> Entries = SplitOutsideParens(Utf8ToUtf16(flistnames));
  // LISTS counts data columns from 0, while the grid's own columns start earlier by FirstDataCol.
  // The current column of the grid picks the entry.
  const int Col = FGrid.CurCol() - FGrid.FirstDataCol();
  if (Col < 0 || Col >= static_cast<int>(Entries.size())) return;
  // A list name, then optionally (fields it returns) (grid fields to fill).
  const std::u16string Entry = Trimmed(Entries[static_cast<std::size_t>(Col)]);
  const std::size_t Open = Entry.find(u'(');
  const std::u16string List = Trimmed(Entry.substr(0, Open));
  if (List.empty()) return;
  std::vector<std::u16string> Groups;
  // "Towns (id,name)(code,town)" gives the groups "id,name" and "code,town". A group that is not
  // closed ends the loop and is left out. When there is no parenthesis, Open is npos: the loop
  // does not run and List is the whole entry.
  for (std::size_t P = Open; P != std::u16string::npos && P < Entry.size();) {
    const std::size_t Close = Entry.find(u')', P);
    if (Close == std::u16string::npos) break;
    Groups.push_back(Entry.substr(P + 1, Close - P - 1));
    P = Entry.find(u'(', Close);
  }
  std::vector<std::u16string> Fields;
  if (Groups.size() >= 2)
    for (const auto &F : SplitAt(Groups[1], u','))
      if (!Trimmed(F).empty()) Fields.push_back(Trimmed(F));
  // The first group goes to the host along with the list name, here as "Towns,id,name"; the second
  // stays behind and names the grid fields to fill.
  const std::u16string Ask = Groups.empty() || Trimmed(Groups[0]).empty() ? List : List + u"," + Trimmed(Groups[0]);
  TFormControlWindow *W = Control.get();
  E->OnShowList(E->Sender, Ask, [this, W, Fields](const std::u16string &Data) {
    if (Control.get() != W) return;
    if (Data.find(u' ') == std::u16string::npos && Fields.empty()) {
      FGrid.SetCurrCell(Data);
    } else if (!Fields.empty()) {
      const std::vector<std::u16string> Parts = SplitAt(Data, 0xA0);
      // The answer is split at no-break spaces, and its first piece is passed over. With the
      // fields code and town, the pieces "x", "0150" and "Oslo" set code to 0150 and town to Oslo.
      // Fields beyond the last piece are not touched.
      for (std::size_t i = 0; i < Fields.size() && i + 1 < Parts.size(); ++i) FGrid.SetField(Fields[i], Parts[i + 1]);
    } else {
      FGrid.SetCurrCell(UpToSpace(Data));
    }
  });
}

std::u16string TFormatInpGrid::GetValueW() const {
  if (!Control) return FValue;
  std::u16string Out;
  // One value per line, the same form that AfterSetup reads back; SplitLines makes no extra line
  // of the closing CR LF.
  for (const auto &V : FGrid.GetValues(erAll)) Out += V + u"\r\n";
  return Out;
}

void TFormatInpGrid::CollectValues(std::vector<std::u16string> &Names, std::vector<std::u16string> &Values,
                                   std::vector<std::u16string> *Types) const {
  if (!Control) return;
  int N = 0;
  for (int r = 0; r < FGrid.RowsCount(); ++r) {
    // The first row counts even when empty; later empty rows are skipped and use up no number. If
    // the second of three rows is empty, the third is reported as "&qty&2".
    if (r > 0 && FGrid.EmptyRow(r)) continue;
    const std::string Num = std::to_string(++N);
    for (const auto &V : FValName) {
      Names.push_back(u"&" + V + u"&" + std::u16string(Num.begin(), Num.end()));
      if (Types) Types->push_back(u"FormatInpGrid");
    }
  }
  // Names and values are gathered separately, so GetValues(erFirst) has to yield the same rows and
  // columns in the same order as the loop above.
  for (const auto &V : FGrid.GetValues(erFirst)) Values.push_back(V);
}

bool TFormatInpGrid::SetCellValue(const std::u16string &Name, const std::u16string &Value) {
  // A host names at most this many rows past the grid's end.
  constexpr int kMaxAddedRows = 1000;
  // The shortest name possible is "&a&1", four characters.
  if (!Control || Name.size() < 4 || Name[0] != u'&') return false;
  const std::size_t Amp = Name.rfind(u'&');
  if (Amp == 0 || Amp + 1 >= Name.size()) return false;
  int N = 0;
  for (std::size_t i = Amp + 1; i < Name.size(); ++i) {
    // The bound is tested before the multiplication, so N reaches at most 10000009 and cannot
    // overflow an int.
    if (Name[i] < u'0' || Name[i] > u'9' || N > 1000000) return false;
    N = N * 10 + (Name[i] - u'0');
  }
  if (N <= 0) return false;
  const std::u16string Col = UpperCaseW(Name.substr(1, Amp - 1));
  int C = -1;
  for (int i = 0; i < FGrid.ColsCount() && C < 0; ++i)
    if (UpperCaseW(FGrid.Headers()[static_cast<std::size_t>(i)]) == Col) C = i;
  if (C < 0) return false;
  // The rows numbered as CollectValues numbers them: row 1 always, then the
  // rows that are not empty; the rows after the last of them are all empty.
  int Counted = 0, Last = -1, Row = -1;
  for (int r = 0; r < FGrid.RowsCount() && Row < 0; ++r) {
    if (r > 0 && FGrid.EmptyRow(r)) continue;
    Last = r;
    if (++Counted == N) Row = r;
  }
  if (Row < 0) {
    // Carries the numbering on past the last counted row. With three rows of which the second is
    // empty, Counted is 2 and Last is 2, so N = 4 gives row 4 and the grid grows to 6 rows with
    // its header. In a grid without rows Last is -1, and N = 1 gives row 0.
    Row = Last + (N - Counted);
    if (Row >= FGrid.RowsCount() + kMaxAddedRows) return false;
    if (Row >= FGrid.RowsCount()) FGrid.SetRowCount(Row + 2);
  }
  // Row counts data rows from 0, and the header takes the grid's row 0, hence the added one.
  FGrid.SetCell(FGrid.FirstDataCol() + C, Row + 1, Value);
  return true;
}

// ---- Lists

void TFormatInputList::addline(const std::u16string &Text, const std::u16string &Value, bool Select) {
  // The index is taken before the text is added, so it is that of the new option. strlistW and
  // strvalw must grow together, since one index serves both.
  if (Select) selectlist.push_back(static_cast<int>(strlistW.size()));
  strlistW.push_back(Text);
  strvalw.push_back(Value);
  Formated = true;
}

void TFormatInputList::BeforePlace(TTextMeasurer &Measurer) {
  // The host's entries must be in place before the base method runs, because SetupControl hands
  // strlistW to the control. The fMade test keeps them from being added twice.
  if (!fMade) {
    TCssDriver *D = Driver();
    TFormEvents *E = D ? D->FormEvents : nullptr;
    const std::u16string Type = AttrUtf8(CssTag, "SPECIALTYPE");
    if (D && D->ControlFactory && E && E->OnGetDataList && !Type.empty()) {
      std::vector<std::u16string> List;
      E->OnGetDataList(E->Sender, Type, List);
      // Builds the document value from the marked entries: "Red", "&Blue" and "&Green" give
      // ";Blue;Green;". With nothing marked it is ";", which is not empty and so does not count as
      // a missing value in SetDefValue.
      fDocValue = u";";
      for (const auto &Entry : List) {
        if (!Entry.empty() && Entry[0] == u'&') {
          addline(Entry.substr(1), Entry.substr(1), true);
          fDocValue += Entry.substr(1) + u";";
        } else {
          addline(Entry, Entry, false);
        }
      }
    }
  }
  TFormatInput::BeforePlace(Measurer);
}

namespace {

int LongestText(const TFormControlWindow &W, const std::vector<std::u16string> &Texts) {
  int Max = 0;
  for (const auto &T : Texts) Max = std::max(Max, W.TextWidth(T));
  return Max;
}

}  // namespace

void TFormatListBox::SetupControl() {
  Control->SetItems(strlistW);
  for (int I : selectlist) Control->SetItemSelected(I, true);
  // Without a value of its own the options marked SELECTED are the initial
  // choice, which a reset brings back.
  fDefSel = selectlist;
  selectlist.clear();
  const int Cols = Attr255(CssTag, "COLS");
  const int W = (Cols ? Control->TextWidth(Repeat(u'X', Cols)) : LongestText(*Control, strlistW)) + 3;
  const int Size = Attr255(CssTag, "SIZE");
  // Without SIZE the list is four lines high: with a font of 13 pixels, 4 * 13 + 3 = 55.
  Control->SetClientSize(W, (Size ? Size : 4) * Control->FontHeight() + 3);
}

std::u16string TFormatListBox::GetValueW() const {
  if (!Control) return FValue;
  // The separators stand around each value, so ";a;c;" means that a and c are chosen and ";" that
  // nothing is. SetDefValue reads this same form.
  std::u16string Out = u";";
  for (std::size_t i = 0; i < strvalw.size(); ++i)
    if (Control->ItemSelected(static_cast<int>(i))) Out += strvalw[i] + u";";
  return Out;
}

void TFormatListBox::SetDefValue() {
  if (!Control) return;
  if (FValue.empty()) {
    for (std::size_t i = 0; i < strvalw.size(); ++i)
      Control->SetItemSelected(static_cast<int>(i),
                               std::find(fDefSel.begin(), fDefSel.end(), static_cast<int>(i)) != fDefSel.end());
    return;
  }
  // Searching with the separators keeps the option "a" from matching inside ";ab;". A plain value
  // without separators chooses the options equal to it.
  for (std::size_t i = 0; i < strvalw.size(); ++i)
    Control->SetItemSelected(static_cast<int>(i), FValue.find(u";" + strvalw[i] + u";") != std::u16string::npos ||
                                                     strvalw[i] == FValue);
}

void TFormatComboBox::SetupControl() {
  Control->SetItems(strlistW);
  int Index = -1;
  // The last option marked SELECTED wins. Without one, the last option whose text equals the value
  // is taken, and failing that the first option.
  if (!selectlist.empty()) {
    Index = selectlist.back();
  } else {
    for (std::size_t i = 0; i < strlistW.size(); ++i)
      if (Trimmed(strlistW[i]) == Trimmed(FValue)) Index = static_cast<int>(i);
  }
  if (Index < 0) Index = 0;
  Control->SetItemIndex(strlistW.empty() ? -1 : Index);
  // Without a value of its own the option chosen here is the initial one.
  fDefIndex = Index;
  selectlist.clear();
  const int Cols = Attr255(CssTag, "COLS");
  Control->SetSize(Cols ? Control->TextWidth(Repeat(u'X', Cols)) + 4 : LongestText(*Control, strlistW) + 30,
                   Control->Height());
}

std::u16string TFormatComboBox::GetValueW() const {
  if (!Control) return FValue;
  const int I = Control->ItemIndex();
  return I >= 0 && I < static_cast<int>(strvalw.size()) ? strvalw[static_cast<std::size_t>(I)] : std::u16string();
}

void TFormatComboBox::SetDefValue() {
  if (!Control || strvalw.empty()) return;
  if (FValue.empty()) {
    Control->SetItemIndex(fDefIndex);
    return;
  }
  int Index = -1;
  for (std::size_t i = 0; i < strvalw.size(); ++i)
    if (Trimmed(strvalw[i]) == Trimmed(FValue)) Index = static_cast<int>(i);
  // A value listing options (";a;b;", as a data list gives) chooses the last of them.
  if (Index < 0)
    for (std::size_t i = 0; i < strvalw.size(); ++i)
      if (FValue.find(u";" + strvalw[i] + u";") != std::u16string::npos) Index = static_cast<int>(i);
  // A value that matches no option chooses the first one, so the box does not stay without a
  // choice.
  Control->SetItemIndex(std::max(Index, 0));
}

TFormatRadioLine::TFormatRadioLine(TCssTag *Css, TFormatRadioLine *Mrl, TCssDriver *Driver)
    : TFormatInput(fotFormatRadioLine, Css), MainRL(Mrl), fDriver(Driver) {
  svalue = TCssDriver::AttrW(Css, "VALUE");
  fch = FValue == u"1";
  // The first line of a group is its head and holds the list of all its lines, itself included.
  // The others are no variables of their own, so the form submits and resets the group once,
  // through the head.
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
  // When the head goes, the remaining lines must forget it, or their own destructors would reach
  // into a destroyed object.
  for (TFormatRadioLine *R : rlines)
    if (R != this) R->MainRL = nullptr;
  if (fDriver) fDriver->RemoveRadio(this);
}

std::u16string TFormatRadioLine::GetValueW() const {
  // Whichever line is asked, the answer is the value of the group's chosen line, or an empty text
  // if none is chosen.
  const TFormatRadioLine *First = MainRL ? MainRL : this;
  for (const TFormatRadioLine *R : First->rlines)
    if (R->fch) return R->svalue;
  return {};
}

void TFormatRadioLine::SetupControl() {
  Control->SetSize(Control->Height(), Control->Height());
  if (FValue == u"1") SetChecked(true);
}

void TFormatRadioLine::AfterSetup() {
  TakeRadioColour(*this);
  // The host's value names the line to choose, compared without regard to case. SetupControl is
  // run again because it checks the line once FValue is "1".
  if (!fHostValue.empty() && UpperCaseW(fHostValue) == UpperCaseW(svalue)) {
    FValue = u"1";
    SetupControl();
  }
}

void TFormatRadioLine::SetChecked(bool Checked) {
  fch = Checked;
  if (Control) Control->SetChecked(Checked);
  // Unchecking leaves the rest of the group alone; only checking a line clears the others. A line
  // that has no control yet still has its fch updated.
  if (!Checked) return;
  TFormatRadioLine *First = MainRL ? MainRL : this;
  for (TFormatRadioLine *R : First->rlines)
    if (R != this) {
      R->fch = false;
      if (R->Control) R->Control->SetChecked(false);
    }
}

void TFormatRadioLine::SetDefValue() {
  TFormatRadioLine *First = MainRL ? MainRL : this;
  // A line whose head is gone has an empty list of its own, and front() must not be called on
  // that.
  if (First->rlines.empty()) return;
  // The first line is chosen if none has the value "1", so a reset leaves exactly one line of the
  // group checked.
  TFormatRadioLine *Pick = First->rlines.front();
  for (TFormatRadioLine *R : First->rlines)
    if (R->FValue == u"1") {
      Pick = R;
      break;
    }
  Pick->SetChecked(true);
}

void TFormatRadioLine::ControlClicked() {
  SetChecked(true);
  ValueChanged();
}

TFormatInputForm::~TFormatInputForm() {
  for (TFormatInput *P : inputs) P->Form = nullptr;
}

void TFormatInputForm::removeinput(TFormatInput *P) { std::erase(inputs, P); }

void TFormatInputForm::Submit() {
  auto *D = static_cast<TCssDriver *>(CssTag->MyDriver);
  TFormEvents *E = D ? D->FormEvents : nullptr;
  if (!E || !E->OnSubmit) return;
  std::vector<std::u16string> Properties, Variables, Values;
  // The properties are passed by position, so an attribute that is not given still takes its place
  // as an empty text.
  for (const char *A : {"ACTION", "METHOD", "ENCTYPE", "CHARSET", "TARGET"}) Properties.push_back(AttrUtf8(CssTag, A));
  for (TFormatInput *In : inputs)
    if (In->ImVariable) {
      Variables.push_back(In->GetName());
      Values.push_back(In->GetValueW());
    }
  E->OnSubmit(this, Properties, Variables, Values);
}

void TFormatInputForm::ResetValue() {
  for (TFormatInput *In : inputs)
    if (In->ImVariable) In->SetDefValue();
}

}  // namespace render
