// The texts of the sorting office's tree and clipboard: the filter tree's
// columns, a filter's clipboard text with its sub-tree, and hot keys as
// shortcut text.

#include <QObject>

#include "filters/rules/filter_sets.h"
#include "filters/rules/message_filters.h"
#include "filters/ui/sorting_office.h"
#include "foundation/messages.h"
#include "widgets/treeview/draw_helpers.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// The name of a set's node; the English names when the language has none.
std::u16string SetName(TMsgFilterList *ASet) {
  // Indexed by the set's genre, so the order must follow the genre numbers 0 to 6.
  static const char16_t *const kNames[] = {u"Orphan filters",      u"Incoming messages", u"Outgoing messages",
                                           u"Read messages",       u"Replied messages",
                                           u"Selective download",  u"Moving-in hooks"};
  const std::int32_t g = ASet->Genre();
  const std::u16string s = FilterSetKindName(g);
  // An empty text or one starting with "[message " counts as no translation. A genre outside the
  // table keeps whatever text it has.
  if ((s.empty() || s.rfind(u"[message ", 0) == 0) && g >= 0 && g <= 6) return kNames[g];
  return s;
}

}  // namespace

std::vector<int> TXTVFilterColumns::Columns(bool ViewOnly) {
  if (ViewOnly) return {colName};
  return {colName, colActive, colManual, colHotKey, colHotKeyOnly};
}

void TXTVFilterColumns::Setup() {
  for (int c : Columns(fViewOnly))
    Add(c, c == colName ? 150 : c == colHotKey ? 100 : 50);
}

std::u16string TXTVFilterColumns::GetColumnName(std::int32_t AIndex) {
  switch (AIndex) {
  case colName: return QObject::tr("Name").toStdU16String();
  case colActive: return QObject::tr("Active").toStdU16String();
  case colManual: return QObject::tr("Manual").toStdU16String();
  case colHotKey: return QObject::tr("Hot Key").toStdU16String();
  case colHotKeyOnly: return QObject::tr("Hot Key Only").toStdU16String();
  default: return {};
  }
}

TXTVColumnFlags TXTVFilterColumns::GetColumnFlags(std::int32_t AIndex) {
  // Switch columns are drawn as a centred image by DrawIndexImage; the other columns show the text
  // from GetItemTextEx.
  return IsSwitch(AIndex) ? xtcImage | xtcCentre : xtcText;
}

void TXTVFilterColumns::GetItemTextEx(std::int32_t, TObject *AData, std::u16string &Text, TColor &Color,
                                      std::int32_t AIndex) {
  Text.clear();
  auto *f = dynamic_cast<TMessageFilter *>(AData);
  // A node is a filter, a filter set or neither. The last two have text in the name column only,
  // and a node that is neither, null included, is labelled as the orphan filters.
  if (!f) {
    if (AIndex != colName) return;
    auto *set = dynamic_cast<TMsgFilterList *>(AData);
    Text = set ? SetName(set) : GetLngStringDef(3031, u"Orphan filters");
    return;
  }
  if (AIndex == colName) Text = f->Name();
  if (AIndex == colHotKey && f->IsHotkey() && f->Hotkey() != 0) Text = HotKeyToText(f->Hotkey());
  // TColor keeps blue in the high byte, so this value is not the red it would be in RGB order.
  if (f->IsContinue()) Color = 0xFF0000;  // blue
}

void TXTVFilterColumns::DrawIndexImage(std::int32_t, TObject *AData, const TRect &, TXTVDrawState, const TRect &R,
                                       TCanvas &Canvas, std::int32_t AIndex) {
  // The column number also serves as the index of the filter's boolean, so the two numberings must
  // agree. Nodes that are not filters get no check image.
  if (auto *f = dynamic_cast<TMessageFilter *>(AData); f && IsSwitch(AIndex))
    DrawCheckImage(Canvas, R, f->GetBool(AIndex), true);
}

bool TXTVFilterColumns::CanItemClick(std::int32_t, std::int32_t AIndex, TShiftState, int, int) {
  return IsSwitch(AIndex);
}

// With ATree and a filter found in the set, the whole sub-tree is written as a flat list, and a
// line with the depth goes before each filter below the first. Levels 2, 3, 4 are written relative
// to the first: no line, then "1", then "2". Otherwise only the filter's own text follows the
// header, without a closing line break.
std::u16string WriteFilterClipboardText(TMessageFilter *F, TMsgFilterList *ASet, const std::u16string &AHeader,
                                        bool ATree) {
  std::u16string t = AHeader;
  // A null set, a single filter and a filter not in the set all end as a negative index.
  const int idx = ASet && ATree ? ASet->IndexOfFilter(F) : -1;
  if (idx < 0) return t + F->GetText();
  const TFltTreeArray tree = ASet->GetSubTree(idx);
  const int base = tree.empty() ? 0 : tree.front().Level;
  for (const TFltTreeListRecord &r : tree) {
    if (r.Level - base > 0) t += QString::number(r.Level - base).toStdU16String() + u"\r\n";
    t += r.Item->GetText() + u"\r\n";
  }
  return t;
}

namespace {
struct TKeyName {
  std::int32_t VK;
  const char16_t *Name;
};
// Used in both directions, by HotKeyToText and TextToHotKey, so a key added here can be both shown
// and read.
constexpr TKeyName kKeyNames[] = {
    {0x08, u"BkSp"}, {0x09, u"Tab"},  {0x0D, u"Enter"}, {0x1B, u"Esc"},   {0x20, u"Space"}, {0x21, u"PgUp"},
    {0x22, u"PgDn"}, {0x23, u"End"},  {0x24, u"Home"},  {0x25, u"Left"},  {0x26, u"Up"},    {0x27, u"Right"},
    {0x28, u"Down"}, {0x2D, u"Ins"},  {0x2E, u"Del"},
};
// The modifier bits lie above the low byte, which holds the virtual key code.
constexpr std::int32_t scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;
}  // namespace

// Splits the value into key and modifiers: 0x4041 is scCtrl with 0x41, "Ctrl+A", and 0x2070 is
// scShift with 0x70, "Shift+F1". Modifiers without a key give an empty text.
std::u16string HotKeyToText(std::int32_t HK) {
  const std::int32_t vk = HK & 0xFF;
  if (!vk) return {};
  std::u16string s;
  if (HK & scShift) s += u"Shift+";
  if (HK & scCtrl) s += u"Ctrl+";
  if (HK & scAlt) s += u"Alt+";
  // The virtual key codes of digits and capital letters equal their character codes.
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return s + static_cast<char16_t>(vk);
  if (vk >= 0x70 && vk <= 0x87) return s + u"F" + QString::number(vk - 0x6F).toStdU16String();
  for (const TKeyName &k : kKeyNames)
    if (k.VK == vk) return s + k.Name;
  // A key without a name gives nothing at all, not the modifiers collected so far.
  return {};
}

// The reverse of HotKeyToText. It ignores case, surrounding blanks and the order of the modifiers,
// and returns 0 for a text it cannot read.
std::int32_t TextToHotKey(const std::u16string &S) {
  QString rest = Q(S).trimmed();
  std::int32_t mods = 0;
  // Takes one modifier off the front per round until none is left, so "alt+ctrl+x" and
  // "Ctrl+Alt+X" give the same value.
  for (;;) {
    if (rest.startsWith(QLatin1String("Shift+"), Qt::CaseInsensitive)) mods |= scShift, rest = rest.mid(6);
    else if (rest.startsWith(QLatin1String("Ctrl+"), Qt::CaseInsensitive)) mods |= scCtrl, rest = rest.mid(5);
    else if (rest.startsWith(QLatin1String("Alt+"), Qt::CaseInsensitive)) mods |= scAlt, rest = rest.mid(4);
    else break;
  }
  // A single character is a digit or letter key, so "Ctrl+F" is the letter F and "Ctrl+F5" goes on
  // to the function keys.
  if (rest.size() == 1) {
    const QChar c = rest.at(0).toUpper();
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z')) return mods | c.unicode();
  }
  if (rest.size() >= 2 && rest.at(0).toUpper() == u'F') {
    bool ok = false;
    const int n = rest.mid(1).toInt(&ok);
    // F1 to F24 are 0x70 to 0x87, so F5 is 0x6F + 5 = 0x74. Other numbers fall through to the
    // names and end as 0.
    if (ok && n >= 1 && n <= 24) return mods | (0x6F + n);
  }
  for (const TKeyName &k : kKeyNames)
    if (rest.compare(Q(k.Name), Qt::CaseInsensitive) == 0) return mods | k.VK;
  return 0;
}

