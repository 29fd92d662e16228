/*
 * Builds the clickable words and small editors that make up a line of a filter condition.
 * ParseControlSet splits a control set into name, kind and setup text, the same three texts
 * MakeListControl takes to pick a control class and create its Qt widget. Each control object
 * passes its value as UTF-16 text through SetText and GetText, and reports edits through Changed
 * to its TIFContainerLine. CreateControl has to run before a value is set, because the accessors
 * reach the widget through fControl. TPellamStaticText separates silent changes made by code
 * (SetItemIndex) from user choices (ChooseItem), and only the latter call OnChange.
 */
#include "filters/ui/condition_controls.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>

#include <algorithm>
#include <climits>

#include "config/config_db.h"
#include "filters/ui/condition_frame.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/neighbour_services.h"
#include "model/account.h"
#include "model/folder.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }
std::u16string Decimal(long long V) { return QString::number(V).toStdU16String(); }

// A message of the table, or its built-in English text where the table has none.

struct TStyleItem {
  // Number of the message to look up; 0 means there is none and Text is used as it stands.
  int N;
  const char16_t *Text;
};
// The position in a list is what a dropdown returns as its value, so entries must not be reordered
// or inserted in the middle: in style 12 the value 4 means "is". The lists are static, so the
// returned reference stays valid after the call.
const std::vector<TStyleItem> &StyleItems(int AStyle) {
  static const std::vector<TStyleItem> s0{{2185, u"AND"}, {2186, u"OR"}, {2187, u"AND NOT"}, {2188, u"OR NOT"}};
  static const std::vector<TStyleItem> s1{{0, u""}};
  static const std::vector<TStyleItem> s2{
      {2150, u"contains"}, {2151, u"does not contain"}, {2152, u"match"}, {2153, u"does not match"}};
  static const std::vector<TStyleItem> s3{{2160, u"larger than"}, {2161, u"smaller than"}, {2162, u"approximately is"}};
  static const std::vector<TStyleItem> s4{{2163, u"before"}, {2164, u"after"}};
  static const std::vector<TStyleItem> s5{{2165, u"read"},    {2166, u"unread"},  {2167, u"parked"},
                                          {2168, u"unparked"}, {2169, u"flagged"}, {2170, u"unflagged"}};
  static const std::vector<TStyleItem> s6{{2171, u"high"}, {2172, u"normal"}, {2173, u"low"}};
  static const std::vector<TStyleItem> s7{{2174, u"active"}, {2175, u"inactive"}};
  static const std::vector<TStyleItem> s8{{2176, u"present"}, {2177, u"not present"}};
  static const std::vector<TStyleItem> s9{{910, u"<Generic Group>"}};
  static const std::vector<TStyleItem> s10{{2178, u"sender"},
                                           {2179, u"first recipient"},
                                           {2180, u"all recipients"},
                                           {2181, u"sender and first recipient"},
                                           {2182, u"sender and all recipients"}};
  static const std::vector<TStyleItem> s11{{2183, u"contains"}, {2184, u"does not contain"}};
  static const std::vector<TStyleItem> s12{{2150, u"contains"},
                                           {2151, u"does not contain"},
                                           {2152, u"match"},
                                           {2153, u"does not match"},
                                           {2154, u"is"},
                                           {2155, u"is not"},
                                           {2156, u"starts with"},
                                           {2157, u"does not start with"},
                                           {2158, u"ends with"},
                                           {2159, u"does not end with"},
                                           {2373, u"contains any of"},
                                           {2374, u"contains all"},
                                           {2375, u"contains none of"},
                                           {2376, u"at least one is absent"},
                                           {2377, u"matches any of"},
                                           {2378, u"matches all as RegExp"}};
  static const std::vector<TStyleItem> s14{
      {2649, u"Today"}, {2650, u"Yesterday"}, {2651, u"This week"}, {2652, u"This month"}, {2653, u"This year"}};
  static const std::vector<TStyleItem> none;
  switch (AStyle) {
  case 0: return s0;
  case 1: return s1;
  case 2: return s2;
  case 3: return s3;
  case 4: return s4;
  case 5: return s5;
  case 6: return s6;
  case 7: return s7;
  case 8: return s8;
  case 9: return s9;
  case 10: return s10;
  case 11: return s11;
  case 12: return s12;
  case 14: return s14;
  // A style without a list gives an empty one, which leaves the word with index -1 and an empty
  // caption.
  default: return none;
  }
}

// Keeps empty pieces and returns at least one, so callers may read element 0 unchecked. "10||2"
// gives "10", "" and "2", and an empty text gives one empty piece.
std::vector<std::u16string> SplitBars(const std::u16string &S) {
  std::vector<std::u16string> r;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = S.find(u'|', start);
    r.push_back(S.substr(start, bar == std::u16string::npos ? std::u16string::npos : bar - start));
    if (bar == std::u16string::npos) break;
    start = bar + 1;
  }
  return r;
}

// Accepts ASCII only, which is what lets ParseControlSet narrow a name character to char without
// loss.
bool IsNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

std::u16string Trim(const std::u16string &S) { return U(Q(S).trimmed()); }

}  // namespace

// Returns the one shared slot by reference, so that a caller can assign the function as well as
// call it. The slot is empty until something is assigned, so test it before calling.
std::function<bool(std::u16string &Tags)> &ConditionTagSelector() {
  static std::function<bool(std::u16string &)> select;
  return select;
}

// ---- TPellamStaticText

TPellamStaticText::TPellamStaticText(QWidget *AParent) : QWidget(AParent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  resize(65, 17);
}

// Selects the first item without calling OnChange. The index is reset first so that a position
// from the old list does not outlive it.
void TPellamStaticText::SetItems(std::vector<std::u16string> AItems) {
  fItems = std::move(AItems);
  fItemIndex = -1;
  SetItemIndex(0);
}

void TPellamStaticText::SetItemsTextW(const std::u16string &AText) {
  std::vector<std::u16string> items = SplitBars(AText);
  // An empty caption would leave almost nothing to see or click, so "a||b" becomes the items a, -
  // and b.
  for (auto &s : items)
    if (s.empty()) s = u"-";
  SetItems(std::move(items));
}

void TPellamStaticText::SetItemsStyle(int AStyle) {
  std::vector<std::u16string> items;
  if (AStyle == 15) {
    for (int i = 1; i <= 4; ++i) {
      static const char16_t *const defaults[] = {u"is valid", u"is invalid", u"exists", u"does not exist"};
      // The message names end in 1 to 4, while the defaults and the item positions count from 0.
      std::u16string s = InterfaceServices().GetNamedUIString(u"dlAvbcbVerifySign" + Decimal(i));
      items.push_back(s.empty() ? defaults[i - 1] : s);
    }
  } else {
    for (const auto &it : StyleItems(AStyle)) items.push_back(it.N ? GetLngStringDef(it.N, it.Text) : it.Text);
  }
  SetItems(std::move(items));
}

// Silent setter for code: out-of-range values are clamped and OnChange is not called. With four
// items, 9 selects 3 and -5 selects 0.
void TPellamStaticText::SetItemIndex(int V) {
  // Has to come before the clamp, whose upper bound would be -1, below its lower bound, for an
  // empty list.
  if (fItems.empty()) {
    fItemIndex = -1;
    SetCaptionW({});
    return;
  }
  fItemIndex = std::clamp(V, 0, ItemCount() - 1);
  SetCaptionW(GetItemTextW(fItemIndex));
}

std::u16string TPellamStaticText::GetItemTextW(int Idx) const {
  if (Idx < 0 || Idx >= ItemCount()) return u" ";
  return fItems[static_cast<std::size_t>(Idx)];
}

void TPellamStaticText::SetCaptionW(const std::u16string &V) {
  fCaptionW = V;
  UpdateSize();
  update();
}

// The 9 extra pixels of width hold the left margin of 2 and the menu mark that paintEvent draws at
// the right edge. Text 40 pixels wide gives a width of 49: the text ends at 42 and the mark runs
// from 45 to 47.
void TPellamStaticText::UpdateSize() {
  const QFontMetrics fm(font());
  resize(fm.horizontalAdvance(Q(fCaptionW)) + 4 + 5, fm.height() + 4 + 2);
}

// Reports the size UpdateSize has set, so a layout that asks gets the width of the present
// caption.
QSize TPellamStaticText::sizeHint() const { return size(); }

// The path for choices made by the user through menu, Space or letter keys. Choosing the current
// item again does nothing, so OnChange means a real change. In TFilterConditionText the number
// passed in is a class ID, not a position.
void TPellamStaticText::ChooseItem(int V) {
  if (V == fItemIndex) return;
  SetItemIndex(V);
  if (OnChange) OnChange();
}

void TPellamStaticText::RotateCurrent(bool Reverse) {
  const int n = ItemCount();
  if (n == 0) return;
  // The second modulo is needed because % keeps the sign in C++: with four items, stepping back
  // from 0 gives -1, then 3. Stepping forward from 3 gives 0.
  ChooseItem(((fItemIndex + (Reverse ? -1 : 1)) % n + n) % n);
}

// Starts behind the current item and wraps round, so pressing the same key repeatedly cycles
// through all items with that first letter. The comparison is case-sensitive, unlike the one in
// TFilterConditionText.
void TPellamStaticText::SearchChar(char16_t Key) {
  const int n = ItemCount();
  for (int k = 1; k <= n; ++k) {
    const int i = (fItemIndex + k) % n;
    const std::u16string &s = fItems[static_cast<std::size_t>(i)];
    if (!s.empty() && s[0] == Key) {
      ChooseItem(i);
      return;
    }
  }
}

void TPellamStaticText::BuildMenu(QMenu &AMenu) {
  AMenu.clear();
  for (int i = 0; i < ItemCount(); ++i) {
    QAction *a = AMenu.addAction(Q(GetItemTextW(i)));
    // The action carries the value for ChooseItem, so the handler in OpenMenu need not know what
    // the number stands for.
    a->setData(i);
    if (i == fItemIndex) AMenu.setDefaultAction(a);
  }
}

void TPellamStaticText::OpenMenu() {
  if (!HasItemMenu) return;
  // The menu is created once and then reused, which keeps the triggered handler connected only
  // once. Its entries are rebuilt at each opening because items and selection may have changed
  // since.
  if (!fMenu) {
    fMenu = new QMenu(this);
    connect(fMenu, &QMenu::triggered, this, [this](QAction *a) { ChooseItem(a->data().toInt()); });
  }
  BuildMenu(*fMenu);
  // popup returns at once, so the choice arrives later through the triggered signal and not by the
  // time OpenMenu returns.
  fMenu->popup(mapToGlobal(QPoint(0, height())));
}

void TPellamStaticText::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setPen(palette().color(isEnabled() ? QPalette::WindowText : QPalette::PlaceholderText));
  p.drawText(QRect(2, 2, width() - 2, height() - 2), Qt::AlignLeft | Qt::AlignTop, Q(fCaptionW));
  // The small mark at the lower right shows that the word can be clicked; a disabled word, such as
  // a label, has none.
  if (isEnabled()) {
    p.drawLine(width() - 4, height() - 4, width() - 2, height() - 4);
    p.drawPoint(width() - 3, height() - 3);
  }
  if (hasFocus()) {
    QPen pen(Qt::DotLine);
    p.setPen(pen);
    // The outline is drawn one pixel beyond the given width and height, so without the reduction
    // its right and bottom sides would fall outside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TPellamStaticText::mousePressEvent(QMouseEvent *) {
  setFocus();
  OpenMenu();
}

// Ctrl or Alt with Down, and Ctrl with Enter, open the menu. Space steps through the items,
// backwards with Shift, and other printable keys search by first letter.
void TPellamStaticText::keyPressEvent(QKeyEvent *E) {
  const bool down = E->key() == Qt::Key_Down && (E->modifiers() & (Qt::AltModifier | Qt::ControlModifier));
  const bool ctrlEnter =
      (E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter) && (E->modifiers() & Qt::ControlModifier);
  if ((down || ctrlEnter) && HasItemMenu) {
    OpenMenu();
  } else if (E->key() == Qt::Key_Space) {
    // Tested before the printable keys, because a space is printable too and would otherwise start
    // a search.
    RotateCurrent(E->modifiers() & Qt::ShiftModifier);
  } else if (!E->text().isEmpty() && E->text()[0].isPrint()) {
    SearchChar(E->text()[0].unicode());
  } else {
    // The base class ignores the key so that it can travel on to the parent; returning here keeps
    // the accept below from stopping it.
    QWidget::keyPressEvent(E);
    return;
  }
  E->accept();
}

// ---- TFilterConditionText

TFilterConditionText::TFilterConditionText(TIFContainerLine *ALine, QWidget *AParent)
    : TPellamStaticText(AParent), IFC(ALine) {
  QFont f = font();
  f.setBold(true);
  setFont(f);
}

// Without a line the filters context applies, so the word still has a set of classes to offer.
TMsgFilterContext TFilterConditionText::Context() const { return IFC ? IFC->Context() : mfcFilters; }

// Accepts null, which lets callers pass entries of the class table directly: its null entries are
// group breaks and count as not allowed.
bool TFilterConditionText::Allowed(const TMsgFilterClass *C) const { return C && C->Contexts.Has(Context()); }

// In this class fItemIndex holds a filter class ID, so moving to a neighbour first needs the ID
// translated into a table position. Returns -1 when no entry has that ID.
int TFilterConditionText::CurrentPositionIdx() const {
  const auto &t = FilterClassTable();
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] && static_cast<int>(t[i]->ID) == fItemIndex) return static_cast<int>(i);
  return -1;
}

// Takes a class ID and stores it without clamping, even when no class has it. An unknown or
// negative ID shows the name of the basic filter class instead.
void TFilterConditionText::SetItemIndex(int V) {
  fItemIndex = V;
  const TMsgFilterClass *C = V >= 0 ? GetFilterClass(static_cast<std::uint32_t>(V)) : nullptr;
  SetCaptionW(C ? C->EditorNameW() : TBasicMsgFilter::StaticClass().EditorNameW());
}

std::u16string TFilterConditionText::GetItemTextW(int Idx) const {
  const TMsgFilterClass *C = Idx >= 0 ? GetFilterClass(static_cast<std::uint32_t>(Idx)) : nullptr;
  return C ? C->EditorNameW() : u" ";
}

void TFilterConditionText::BuildMenu(QMenu &AMenu) {
  AMenu.clear();
  // A break is only remembered here and drawn when an allowed class follows. This avoids
  // separators at the top, at the bottom or in a row when a whole group is not allowed in this
  // context.
  bool pendingSeparator = false;
  for (const TMsgFilterClass *C : FilterClassTable()) {
    if (!C) {
      pendingSeparator = !AMenu.isEmpty();
      continue;
    }
    if (!Allowed(C)) continue;
    if (pendingSeparator) AMenu.addSeparator();
    pendingSeparator = false;
    QAction *a = AMenu.addAction(Q(C->EditorNameW()));
    a->setData(static_cast<int>(C->ID));
    if (static_cast<int>(C->ID) == fItemIndex) AMenu.setDefaultAction(a);
  }
}

void TFilterConditionText::RotateCurrent(bool Reverse) {
  const auto &t = FilterClassTable();
  const int n = static_cast<int>(t.size());
  if (n == 0) return;
  int pos = CurrentPositionIdx();
  // At most one full round, so the loop ends even if no class is allowed. If the current class is
  // the only allowed one, the walk comes back to it and ChooseItem does nothing.
  for (int k = 0; k < n; ++k) {
    pos = ((pos + (Reverse ? -1 : 1)) % n + n) % n;
    if (Allowed(t[static_cast<std::size_t>(pos)])) {
      ChooseItem(static_cast<int>(t[static_cast<std::size_t>(pos)]->ID));
      return;
    }
  }
}

void TFilterConditionText::SearchChar(char16_t Key) {
  // Folds ASCII letters only; other characters have to match exactly.
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  const auto &t = FilterClassTable();
  const int n = static_cast<int>(t.size());
  const int cur = CurrentPositionIdx();
  for (int k = 1; k <= n; ++k) {
    // When the current class is not in the table, cur is -1 and the search begins at position 0.
    const int pos = ((cur + k) % n + n) % n;
    const TMsgFilterClass *C = t[static_cast<std::size_t>(pos)];
    if (!Allowed(C)) continue;
    const std::u16string name = C->EditorNameW();
    if (!name.empty() && lower(name[0]) == lower(Key)) {
      ChooseItem(static_cast<int>(C->ID));
      return;
    }
  }
}

// ---- Parsing control sets

std::vector<TControlDescription> ParseControlSet(std::u16string_view S) {
  std::vector<TControlDescription> r;
  std::string name;
  std::u16string kind, setup;
  // 0 reads the name, 1 the kind, 2 a plain setup text, 3 a quoted one, and 4 is the rest after
  // the closing quote, which is ignored up to the next comma.
  int state = 0;
  const auto finish = [&] {
    if (!name.empty()) r.push_back({name, kind, setup});
    name.clear();
    kind.clear();
    setup.clear();
    state = 0;
  };
  for (std::size_t i = 0; i < S.size(); ++i) {
    const char16_t c = S[i];
    if (c == u':') {
      // Only the first two colons separate; a later one belongs to the setup text, so a setup of
      // 12:30 stays whole.
      if (state == 0 || state == 1) ++state;
      else if (state == 2 || state == 3) setup += c;
    } else if (c == u'"') {
      if (state == 2) {
        state = 3;
        // Drops what stood between the colon and the quote, such as a space, so that the setup is
        // exactly the quoted text.
        setup.clear();
      } else if (state == 3) {
        // A doubled quote stands for one quote character, and the second is skipped so that it
        // does not close the text.
        if (i + 1 < S.size() && S[i + 1] == u'"') {
          setup += u'"';
          ++i;
        } else {
          state = 4;
        }
      }
    } else if (c == u',' && state != 3) {
      finish();
    } else if (state == 0 || state == 1) {
      if (IsNameChar(c)) {
        if (state == 0) name.push_back(static_cast<char>(c));
        else kind += c;
      }
    } else if (state == 2 || state == 3) {
      setup += c;
    }
  }
  // No comma follows the last entry, so it is stored here, also when its quote was left open.
  finish();
  return r;
}

std::u16string SetupUIText(const std::u16string &AName) {
  if (AName.empty()) return {};
  std::u16string narrow;
  // Every character outside ASCII becomes an underscore before the lookup, so the key passed on is
  // plain ASCII.
  for (char16_t c : AName) narrow += c < 0x80 ? c : u'_';
  return ConditionUIString(narrow);
}

// ---- Control objects

TIFListControl::TIFListControl(std::string AName, TIFContainerLine *ALine)
    : Name(std::move(AName)), NameCRC(Crc32OfAnsiCI(Name)), Line(ALine) {}

// The control object owns its widget although the widget also has a Qt parent. Deleting it takes
// it off the parent's list of children, so the parent will not delete it a second time.
TIFListControl::~TIFListControl() { delete fControl; }

void TIFListControl::SetControl(QWidget *W, int ATag) {
  fControl = W;
  fTag = ATag;
}

// Relayout is true where the widget's width depends on the chosen item, as with dropdown words. A
// control without a line reports to nobody.
void TIFListControl::Changed(bool Relayout) {
  if (Line) Line->ControlChanged(Relayout);
}

namespace {

// Left with the caret at the start and Right with it at the end (no
// selection, no Shift) move the focus to the previous or next control.
class TEdgeKeys : public QObject {
public:
  using QObject::QObject;
  // Works for the memo, for a plain line edit and for the line edit inside an editable combo box.
  // Returning true swallows the key, so the editor does not see it.
  bool eventFilter(QObject *O, QEvent *E) override {
    if (E->type() != QEvent::KeyPress) return false;
    auto *k = static_cast<QKeyEvent *>(E);
    if ((k->key() != Qt::Key_Left && k->key() != Qt::Key_Right) || (k->modifiers() & Qt::ShiftModifier)) return false;
    const bool left = k->key() == Qt::Key_Left;
    bool atEdge = false;
    QWidget *from = nullptr;
    if (auto *m = qobject_cast<QPlainTextEdit *>(O)) {
      const QTextCursor c = m->textCursor();
      atEdge = !c.hasSelection() && (left ? c.atStart() : c.atEnd());
      from = m;
    } else if (auto *e = qobject_cast<QLineEdit *>(O)) {
      auto *box = qobject_cast<QComboBox *>(e->parentWidget());
      // While the list is open the arrow keys are left to the combo box.
      if (box && box->view() && box->view()->isVisible()) return false;
      atEdge = !e->hasSelectedText() && (left ? e->cursorPosition() == 0 : e->cursorPosition() == e->text().size());
      // Inside a combo box the search must start from the box itself, or the box would count as
      // its own neighbour.
      from = box ? static_cast<QWidget *>(box) : e;
    }
    if (!atEdge || !from) return false;
    for (QWidget *w = left ? from->previousInFocusChain() : from->nextInFocusChain(); w && w != from;
         w = left ? w->previousInFocusChain() : w->nextInFocusChain()) {
      // Skips children of the starting widget, which would keep the focus in the same control, and
      // widgets with a focus proxy, whose real target has its own place in the chain.
      if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !from->isAncestorOf(w) && w->focusProxy() == nullptr) {
        w->setFocus(left ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return true;
      }
    }
    // The key is consumed at the edge even if no other widget can take the focus.
    return true;
  }
};

// Flat look with a single border for the edits.
void FlatEdit(QWidget *W) {
  W->setAutoFillBackground(true);
  W->setBackgroundRole(QPalette::Base);
}

// Fixed text between the other controls. It carries no value: SetText is ignored and GetText
// returns an empty text. Derived classes replace EatSetupText to read the setup text in their own
// way.
class TIFListLabel : public TIFListControl {
public:
  using TIFListControl::TIFListControl;
  void CreateControl(const std::u16string &ASetupTextW, QWidget *AOwner) override {
    auto *w = new TPellamStaticText(AOwner);
    w->setEnabled(false);
    w->HasItemMenu = false;
    SetControl(w, 0);
    EatSetupText(ASetupTextW);
  }
  virtual void EatSetupText(const std::u16string &ASetupTextW) { Word()->SetCaptionW(ASetupTextW); }
  void SetText(const std::u16string &) override {}
  std::u16string GetText() override { return {}; }
  TPellamStaticText *Word() const { return static_cast<TPellamStaticText *>(fControl); }
};

// The value is the decimal position of the chosen item. Setting it from code does not call
// Changed, since SetItemIndex is silent.
class TIFListDropDown : public TIFListLabel {
public:
  using TIFListLabel::TIFListLabel;
  void CreateControl(const std::u16string &ASetupTextW, QWidget *AOwner) override {
    auto *w = new TPellamStaticText(AOwner);
    SetControl(w, 0);
    w->OnChange = [this] { Changed(true); };
    EatSetupText(ASetupTextW);
  }
  void EatSetupText(const std::u16string &ASetupTextW) override { Word()->SetItemsTextW(ASetupTextW); }
  void SetText(const std::u16string &AText) override { Word()->SetItemIndex(static_cast<int>(FieldNumber(AText, 0))); }
  std::u16string GetText() override { return Decimal(Word()->ItemIndex()); }
};

class TIFListStyledDropDown : public TIFListDropDown {
public:
  TIFListStyledDropDown(std::string AName, TIFContainerLine *ALine, int AStyle)
      : TIFListDropDown(std::move(AName), ALine), fStyle(AStyle) {}
  // The list follows from the style alone, so the setup text is ignored.
  void EatSetupText(const std::u16string &) override { Word()->SetItemsStyle(GetStyle()); }
  int GetStyle() const { return fStyle; }

private:
  int fStyle;
};

// Stores the ID of a colour group instead of its position, so the value keeps its meaning when the
// list of groups changes order.
class TIFListColourGroups : public TIFListDropDown {
public:
  using TIFListDropDown::TIFListDropDown;
  void EatSetupText(const std::u16string &) override {
    const TConditionSelectors *sel = Line ? &Line->Selectors() : nullptr;
    fGeneric = sel ? sel->GenericColourGroupID : 0;
    if (sel && sel->ColourGroups) fGroups = sel->ColourGroups();
    // Guarantees at least one entry, so a position is always there to select.
    if (fGroups.empty()) fGroups.push_back({GetLngStringDef(910, u"<Generic Group>"), fGeneric});
    std::vector<std::u16string> names;
    for (const auto &g : fGroups) names.push_back(g.Name);
    Word()->SetItems(std::move(names));
  }
  void SetText(const std::u16string &AText) override {
    const std::int64_t v = FieldNumber(AText, -1);
    // A negative value or one beyond 32 bits would be cut to some other ID by the cast, so the
    // generic group is taken.
    const std::uint32_t id = v < 0 || v > 0xFFFFFFFFll ? fGeneric : static_cast<std::uint32_t>(v);
    // An ID that matches no group leaves the first entry selected.
    int idx = 0;
    for (std::size_t i = 0; i < fGroups.size(); ++i)
      if (fGroups[i].ID == id) {
        idx = static_cast<int>(i);
        break;
      }
    Word()->SetItemIndex(idx);
  }
  std::u16string GetText() override {
    const int i = Word()->ItemIndex();
    // Position 0 is written as the generic ID whatever ID the first entry has, so a supplied list
    // needs the generic group in front.
    return Decimal(i > 0 ? fGroups[static_cast<std::size_t>(i)].ID : fGeneric);
  }

private:
  std::vector<TColourGroupInfo> fGroups;
  std::uint32_t fGeneric = 0;
};

// The setup text is maximum, minimum and step separated by bars: "100|1|5" allows 1 to 100 in
// steps of 5. Without it the range is 0 to INT_MAX with step 1.
class TIFListSpinEdit : public TIFListControl {
public:
  using TIFListControl::TIFListControl;
  void CreateControl(const std::u16string &ASetupTextW, QWidget *AOwner) override {
    auto *w = new QSpinBox(AOwner);
    FlatEdit(w);
    SetControl(w, 2);
    int mn = 0, mx = INT_MAX, step = 1;
    if (!ASetupTextW.empty()) {
      const std::vector<std::u16string> p = SplitBars(ASetupTextW);
      const auto num = [](const std::u16string &s) {
        // Clamping in 64 bits keeps a huge number from wrapping to an unrelated value when it is
        // narrowed to int.
        return static_cast<int>(std::clamp<std::int64_t>(FieldNumber(Trim(s), 0), INT_MIN, INT_MAX));
      };
      mx = num(p[0]);
      if (p.size() > 1) mn = num(p[1]);
      if (p.size() > 2 && num(p[2]) > 0) step = num(p[2]);
    }
    // A maximum below the minimum is raised to it, so "5|10" allows only 10.
    w->setRange(mn, std::max(mn, mx));
    w->setSingleStep(step);
    // Connected after the range is set, so creation reports no change. A later SetText that alters
    // the number does report one, unlike in the dropdowns.
    QObject::connect(w, &QSpinBox::valueChanged, w, [this] { Changed(false); });
  }
  QSpinBox *Spin() const { return static_cast<QSpinBox *>(fControl); }
  void SetText(const std::u16string &AText) override {
    Spin()->setValue(static_cast<int>(std::clamp<std::int64_t>(FieldNumber(AText, 0), INT_MIN, INT_MAX)));
  }
  std::u16string GetText() override { return Decimal(Spin()->value()); }
};

// A multi-line edit without word wrap; line breaks are CR LF in the value.
class TIFListEdit : public TIFListControl {
public:
  using TIFListControl::TIFListControl;
  void CreateControl(const std::u16string &ASetupTextW, QWidget *AOwner) override {
    auto *w = new QPlainTextEdit(AOwner);
    w->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Without this Tab would insert a character and the keyboard could not leave the memo that
    // way.
    w->setTabChangesFocus(true);
    w->installEventFilter(new TEdgeKeys(w));
    FlatEdit(w);
    SetControl(w, 2);
    // Needs SetControl first, because Memo reads fControl, and comes before the connection so that
    // the initial text is not reported as an edit.
    SetText(ASetupTextW);
    Resize();
    QObject::connect(w, &QPlainTextEdit::textChanged, w, [this] {
      Resize();
      Changed(false);
    });
  }
  QPlainTextEdit *Memo() const { return static_cast<QPlainTextEdit *>(fControl); }
  void SetText(const std::u16string &AText) override {
    std::u16string t;
    for (std::size_t i = 0; i < AText.size(); ++i) {
      // Drops a CR only in front of an LF. GetText puts it back, so "a", CR LF, "b" comes back
      // unchanged.
      if (AText[i] == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n') continue;
      t += AText[i];
    }
    Memo()->setPlainText(Q(t));
  }
  std::u16string GetText() override {
    std::u16string r;
    for (char16_t c : U(Memo()->toPlainText())) {
      if (c == u'\n') r += u'\r';
      r += c;
    }
    return r;
  }
  // Fits the memo to its longest line and its line count. With an average character of 8 pixels, a
  // longest line of 100 and a holder of 400, the width needed is 100 + 16 + 8 = 124, below the
  // limit of 300. The minimum of five characters wins over the limit in a very narrow holder.
  void Resize() {
    const QFontMetrics fm(Memo()->font());
    int widest = fm.horizontalAdvance(QStringLiteral("W"));
    const QStringList lines = Memo()->toPlainText().split(QLatin1Char('\n'));
    for (const QString &l : lines) widest = std::max(widest, fm.horizontalAdvance(l));
    const int avg = fm.averageCharWidth();
    const int limit = Line && Line->GetHolderSize() > 0 ? Line->GetHolderSize() * 3 / 4 : 600;
    const int need = std::max(20, widest + 2 * avg + 8);
    const int w = std::max(5 * avg, std::min(need, limit));
    const int base = fm.height() * 3 / 2;
    // With a font height of 16, one line gives 24 pixels, three lines give 3 * 18 + 6 = 60, and
    // ten lines would need 186 but stop at 160.
    const int h = std::min(160, std::max(base, static_cast<int>(lines.size()) * (fm.height() + 2) + 6));
    Memo()->resize(w, h);
  }
};

class TIFListHeaderFields : public TIFListControl {
public:
  using TIFListControl::TIFListControl;
  void CreateControl(const std::u16string &ASetupTextW, QWidget *AOwner) override {
    auto *w = new QComboBox(AOwner);
    // Must come before lineEdit is used, which returns null while the box is not editable.
    w->setEditable(true);
    w->lineEdit()->installEventFilter(new TEdgeKeys(w));
    SetControl(w, 2);
    std::vector<std::u16string> names;
    // A supplied list takes the place of the configured headers completely, even if it is empty.
    if (Line && Line->Selectors().HeaderNames) {
      names = Line->Selectors().HeaderNames();
    } else if (TConfigDB *db = GetConfigDB()) {
      for (int i = 0; i < db->RFCHeaderCount(); ++i)
        if (TRFCHeader *h = db->GetHeader(i)) names.push_back(QString::fromLatin1(h->Name()).toStdU16String());
    }
    for (const auto &n : names) w->addItem(Q(n));
    // Set after the items, because adding the first item to an empty box selects it and would
    // replace the text.
    w->setEditText(Q(ASetupTextW));
    w->resize(std::max(w->sizeHint().width(), 120), w->sizeHint().height());
    QObject::connect(w, &QComboBox::editTextChanged, w, [this] { Changed(false); });
  }
  QComboBox *Box() const { return static_cast<QComboBox *>(fControl); }
  void SetText(const std::u16string &AText) override { Box()->setEditText(Q(AText)); }
  std::u16string GetText() override { return U(Box()->currentText()); }
};

// An edit with a button that opens a picker.
class TButtonEdit : public QWidget {
public:
  explicit TButtonEdit(QWidget *AParent) : QWidget(AParent) {
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    Edit = new QLineEdit(this);
    Button = new QToolButton(this);
    Button->setText(QStringLiteral("..."));
    l->addWidget(Edit);
    l->addWidget(Button);
    // Focus given to the frame goes on to the edit, so callers can treat the pair as one widget.
    setFocusProxy(Edit);
  }
  QLineEdit *Edit;
  QToolButton *Button;
};

// The value is the text of the edit itself: folder names separated by semicolons. Derived classes
// reuse the edit and its button and replace the picker.
class TIFListFolders : public TIFListControl {
public:
  using TIFListControl::TIFListControl;
  void CreateControl(const std::u16string &ASetupTextW, QWidget *AOwner) override {
    auto *w = new TButtonEdit(AOwner);
    FlatEdit(w->Edit);
    SetControl(w, 2);
    w->Edit->setText(Q(ASetupTextW));
    Resize();
    QObject::connect(w->Edit, &QLineEdit::textChanged, w, [this] {
      Resize();
      Changed(false);
    });
    QObject::connect(w->Button, &QToolButton::clicked, w, [this] { ButtonClick(); });
  }
  TButtonEdit *BE() const { return static_cast<TButtonEdit *>(fControl); }
  void SetText(const std::u16string &AText) override { BE()->Edit->setText(Q(AText)); }
  std::u16string GetText() override { return U(BE()->Edit->text()); }
  // Opens the picker; the value changes only when it is confirmed.
  virtual void ButtonClick() {
    if (!Line) return;
    TUser *u = Line->User();
    std::vector<TMailFolder *> found;
    std::vector<std::u16string> missing;
    for (const QString &piece : BE()->Edit->text().split(QLatin1Char(';'))) {
      const std::u16string p = U(piece.trimmed());
      if (p.empty()) continue;
      // Without a user no name can be resolved, so all of them count as missing.
      TMailFolder *f = u ? u->FindFolder(p) : nullptr;
      if (f) found.push_back(f);
      else missing.push_back(p);
    }
    if (!Line->Selectors().SelectFolders(GetLngStringDef(2382, u"Select source folder(s)"), found)) return;
    std::u16string text;
    const auto add = [&](const std::u16string &s) {
      if (!text.empty()) text += u';';
      text += s;
    };
    for (TMailFolder *f : found) add(f->FullUserNameSearchable());
    // Names that match no folder are kept and put behind the chosen ones, so confirming the picker
    // does not lose them. "A;X;B" with X unknown becomes the full names of A and B followed by X.
    for (const auto &m : missing) add(m);
    SetText(text);
  }
  // Leaves room for two wide characters and 24 more pixels, with a width of at least 80 and at
  // most that of the holder, or 600 if its size is not known.
  void Resize() {
    const QFontMetrics fm(BE()->Edit->font());
    const int limit = Line && Line->GetHolderSize() > 0 ? Line->GetHolderSize() : 600;
    const int w = std::clamp(fm.horizontalAdvance(BE()->Edit->text() + QStringLiteral("WW")) + 24, 80, limit);
    BE()->resize(w, BE()->sizeHint().height());
  }
};

class TIFListABGroups : public TIFListFolders {
public:
  using TIFListFolders::TIFListFolders;
  void ButtonClick() override {
    // The picker works on a copy, so cancelling leaves the edit as it was. A confirmed text
    // reports the change through the edit's textChanged signal.
    std::u16string v = GetText();
    if (Line && Line->Selectors().SelectGroups(v)) SetText(v);
  }
};

class TIFListTags : public TIFListFolders {
public:
  using TIFListFolders::TIFListFolders;
  void ButtonClick() override {
    std::u16string v = GetText();
    if (Line && Line->Selectors().SelectTags(v)) SetText(v);
  }
};

// Shows the names of the books whose identifiers the value lists.
class TIFListABooks : public TIFListFolders {
public:
  using TIFListFolders::TIFListFolders;
  void CreateControl(const std::u16string &ASetupTextW, QWidget *AOwner) override {
    // Created with an empty text because the edit shows names, not the value; the real value
    // follows through SetText once the edit is read-only.
    TIFListFolders::CreateControl({}, AOwner);
    BE()->Edit->setReadOnly(true);
    SetText(ASetupTextW);
  }
  void SetText(const std::u16string &AText) override {
    // The text is kept as given, so identifiers of books that are not in the list survive although
    // no name is shown for them.
    fValue = AText;
    const QString upper = Q(AText).toUpper();
    QStringList names;
    if (Line)
      for (const auto &b : Line->Selectors().AddressBooks())
        if (!b.BookUID.empty() && upper.contains(Q(b.BookUID).toUpper())) names << Q(b.Name);
    BE()->Edit->setText(names.join(QLatin1Char(',')));
  }
  std::u16string GetText() override { return fValue; }
  void ButtonClick() override {
    std::u16string v = fValue;
    if (Line && Line->Selectors().SelectBooks(v)) {
      SetText(v);
      // Reported explicitly, because a new value may show the same names, and then the edit sends
      // no textChanged.
      Changed(false);
    }
  }

private:
  std::u16string fValue;
};

// The value is four digits, hours then minutes: "0930" is 09:30.
class TIFTimeSelector : public TIFListControl {
public:
  using TIFListControl::TIFListControl;
  void CreateControl(const std::u16string &, QWidget *AOwner) override {
    auto *w = new QTimeEdit(AOwner);
    w->setDisplayFormat(QStringLiteral("HH:mm"));
    SetControl(w, 2);
    const QFontMetrics fm(w->font());
    w->resize(w->sizeHint().height() + fm.horizontalAdvance(QStringLiteral("00:000")) + 16, w->sizeHint().height());
    QObject::connect(w, &QTimeEdit::timeChanged, w, [this] { Changed(false); });
  }
  QTimeEdit *Picker() const { return static_cast<QTimeEdit *>(fControl); }
  void SetText(const std::u16string &AText) override {
    // Reads two digits from the given position; a missing or non-digit character makes the pair 0.
    // With the limits below, "2575" becomes 23:59 and "9" becomes 00:00.
    const auto two = [&](std::size_t at) {
      int v = 0;
      for (std::size_t i = at; i < at + 2; ++i) {
        const char16_t c = i < AText.size() ? AText[i] : u'x';
        if (c < u'0' || c > u'9') return 0;
        v = v * 10 + (c - u'0');
      }
      return v;
    };
    Picker()->setTime(QTime(std::min(two(0), 23), std::min(two(2), 59)));
  }
  std::u16string GetText() override { return U(Picker()->time().toString(QStringLiteral("HHmm"))); }
};

// The widget here is a QDateTimeEdit and not a QTimeEdit, so the inherited Picker must not be
// used; DatePicker takes its place in both value methods.
class TIFDateSelector : public TIFTimeSelector {
public:
  using TIFTimeSelector::TIFTimeSelector;
  void CreateControl(const std::u16string &, QWidget *AOwner) override {
    auto *w = new QDateTimeEdit(QDateTime::currentDateTime(), AOwner);
    w->setCalendarPopup(true);
    SetControl(w, 2);
    const QFontMetrics fm(w->font());
    w->resize(w->sizeHint().height() + fm.horizontalAdvance(QLocale().toString(QDate::currentDate(), QLocale::LongFormat)),
              w->sizeHint().height());
    QObject::connect(w, &QDateTimeEdit::dateTimeChanged, w, [this] { Changed(false); });
  }
  QDateTimeEdit *DatePicker() const { return static_cast<QDateTimeEdit *>(fControl); }
  void SetText(const std::u16string &AText) override {
    // An empty value keeps what the widget shows, which after creation is the current date and
    // time.
    if (AText.empty()) return;
    // "yyyymmddThhnnss" with an optional "Z": a time in UTC.
    QString t = Q(AText).trimmed();
    if (t.endsWith(QLatin1Char('Z'))) t.chop(1);
    t.remove(QLatin1Char('T'));
    QDateTime dt = QDateTime::fromString(t, QStringLiteral("yyyyMMddHHmmss"));
    if (dt.isValid()) {
      // Marks the parsed clock time as UTC without shifting it; toLocalTime then does the shift,
      // so the order matters. A time of 120000Z shows as 14:00 where local time is two hours
      // ahead.
      dt.setTimeSpec(Qt::UTC);
      dt = dt.toLocalTime();
    } else {
      // An unreadable value falls back to today's date and keeps the time already shown.
      dt = QDateTime(QDate::currentDate(), DatePicker()->time());
    }
    DatePicker()->setDateTime(dt);
  }
  std::u16string GetText() override {
    // Reverses the conversion in SetText, so the stored value does not depend on the time zone of
    // the machine.
    const QDateTime utc = DatePicker()->dateTime().toUTC();
    return U(utc.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
  }
};

}  // namespace

// Returns null for an unknown kind, so the caller has to check the result. The caller owns the
// control object, which in turn deletes its widget; AOwner becomes the widget's Qt parent.
std::unique_ptr<TIFListControl> MakeListControl(const std::u16string &AKind, const std::string &AName,
                                                const std::u16string &ASetupTextW, QWidget *AOwner,
                                                TIFContainerLine *ALine) {
  // Kinds are compared by a case-insensitive checksum, so "L" and "label" both give a label. A new
  // word must not repeat one used further up, since the first match wins.
  const std::uint32_t k = Crc32OfTextCI(AKind);
  const auto is = [k](std::initializer_list<const char16_t *> words) {
    for (const char16_t *w : words)
      if (Crc32OfTextCI(w) == k) return true;
    return false;
  };
  std::unique_ptr<TIFListControl> c;
  if (is({u"l", u"label"})) c = std::make_unique<TIFListLabel>(AName, ALine);
  else if (is({u"d", u"dropdown"})) c = std::make_unique<TIFListDropDown>(AName, ALine);
  else if (is({u"flags", u"msgflags", u"mf", u"messageflags"}))
    c = std::make_unique<TIFListStyledDropDown>(AName, ALine, 5);
  else if (is({u"str", u"strcomp", u"sc"})) c = std::make_unique<TIFListStyledDropDown>(AName, ALine, 12);
  else if (is({u"af", u"addressitem"})) c = std::make_unique<TIFListStyledDropDown>(AName, ALine, 10);
  else if (is({u"n", u"number"})) c = std::make_unique<TIFListSpinEdit>(AName, ALine);
  else if (is({u"e", u"edit", u"mask", u"c", u"text"})) c = std::make_unique<TIFListEdit>(AName, ALine);
  else if (is({u"cg"})) c = std::make_unique<TIFListColourGroups>(AName, ALine);
  else if (is({u"hfl"})) c = std::make_unique<TIFListHeaderFields>(AName, ALine);
  else if (is({u"fl", u"mfl"})) c = std::make_unique<TIFListFolders>(AName, ALine);
  else if (is({u"time"})) c = std::make_unique<TIFTimeSelector>(AName, ALine);
  else if (is({u"date"})) c = std::make_unique<TIFDateSelector>(AName, ALine);
  else if (is({u"ssc"})) c = std::make_unique<TIFListStyledDropDown>(AName, ALine, 13);
  else if (is({u"ag"})) c = std::make_unique<TIFListABGroups>(AName, ALine);
  else if (is({u"ab"})) c = std::make_unique<TIFListABooks>(AName, ALine);
  else if (is({u"timeinterval", u"ti"})) c = std::make_unique<TIFListStyledDropDown>(AName, ALine, 14);
  else if (is({u"verifysign", u"vs"})) c = std::make_unique<TIFListStyledDropDown>(AName, ALine, 15);
  else if (is({u"te"})) c = std::make_unique<TIFListTags>(AName, ALine);
  // Done after construction, because a virtual call from the base constructor would not reach the
  // CreateControl of the derived class.
  if (c) c->CreateControl(ASetupTextW, AOwner);
  return c;
}
