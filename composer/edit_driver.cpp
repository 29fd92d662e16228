/*
 * Translates command and parameter numbers between the window and the editor drivers, implements
 * the drivers' shared behaviour, and keeps the process-wide driver registry. Window and driver use
 * separate enumerations, so numbers pass through mapping tables built once on first use. The base
 * driver forwards notifications to optional handlers and routes common commands to virtual
 * operations. Drivers register a factory with the kinds they edit, and creation picks the first
 * registered entry that lists the wanted kind.
 */
#include "composer/edit_driver.h"

#include <algorithm>

#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace EditDrv {

namespace {

// The driver's commands are the window's without ecmPasteNoFormat, with
// ecmInsertBr added at the end.
std::vector<TNumberMapping> BuildCommandMapping() {
  std::vector<TNumberMapping> map;
  // The leading :: selects the window's enumeration; unqualified names in this namespace mean the
  // driver's. The loop relies on the window's values running from 0 to ecmAfterTime without gaps.
  for (int w = 0; w <= ::ecmAfterTime; ++w) {
    if (w == ::ecmPasteNoFormat)
      map.push_back({-1, w});
    else
      map.push_back({w < ::ecmPasteNoFormat ? w : w - 1, w});
  }
  map.push_back({ecmInsertBr, -1});
  return map;
}

std::vector<TNumberMapping> BuildParameterMapping() {
  std::vector<TNumberMapping> map;
  // Parameters up to ecpPosChar have equal numbers on both sides; higher ones exist only for the
  // driver and get -1 as their window number.
  for (int p = 0; p < kParameterCount; ++p) map.push_back({p, p <= ::ecpPosChar ? p : -1});
  return map;
}

bool Find(const std::vector<TNumberMapping> &Map, int From, bool FromDriver, int &To) {
  for (const TNumberMapping &m : Map) {
    if ((FromDriver ? m.Driver : m.Window) != From) continue;
    To = FromDriver ? m.Window : m.Driver;
    // A counterpart of -1 means the number is known but has no equivalent, so it is reported as a
    // failure just like a number not in the table.
    return To >= 0;
  }
  return false;
}

}  // namespace

const std::vector<TNumberMapping> &CommandMapping() {
  static const std::vector<TNumberMapping> map = BuildCommandMapping();
  return map;
}

const std::vector<TNumberMapping> &ParameterMapping() {
  static const std::vector<TNumberMapping> map = BuildParameterMapping();
  return map;
}

// Out is written only on success; after false it still holds the caller's earlier value. The three
// conversions below behave the same way.
bool ToWindowCommand(TEditorCtlCommand C, ::TEditorCtlCommand &Out) {
  int to = -1;
  if (!Find(CommandMapping(), C, true, to)) return false;
  Out = static_cast<::TEditorCtlCommand>(to);
  return true;
}

bool ToDriverCommand(::TEditorCtlCommand C, TEditorCtlCommand &Out) {
  int to = -1;
  if (!Find(CommandMapping(), C, false, to)) return false;
  Out = static_cast<TEditorCtlCommand>(to);
  return true;
}

bool ToWindowParameter(TEditCtlParameter P, ::TEditCtlParameter &Out) {
  int to = -1;
  if (!Find(ParameterMapping(), P, true, to)) return false;
  Out = static_cast<::TEditCtlParameter>(to);
  return true;
}

bool ToDriverParameter(::TEditCtlParameter P, TEditCtlParameter &Out) {
  int to = -1;
  if (!Find(ParameterMapping(), P, false, to)) return false;
  Out = static_cast<TEditCtlParameter>(to);
  return true;
}

}  // namespace EditDrv

// ---- TEditorClpBrdCB

bool TEditorClpBrdCB::HaveSelect() { return fED->SelectionVisible(); }
// The callback keeps a plain pointer to its driver and asks it each time, so the driver has to
// outlive the callback.
bool TEditorClpBrdCB::CanUndo() { return fED->CanUndo(); }
bool TEditorClpBrdCB::CanRedo() { return fED->CanRedo(); }
void TEditorClpBrdCB::PropertyValueChanged(void *, std::uint32_t Property, std::uint32_t Sid) {
  fED->PropertyValueChanged(Property, Sid);
}

// ---- TEditDriver

namespace {
TDriverSearchDialog &SearchDialog() {
  // Being a local static, the holder is constructed on first use, so a dialog may be set during
  // the static initialisation of other files.
  static TDriverSearchDialog dialog;
  return dialog;
}
}  // namespace

void SetDriverSearchDialog(TDriverSearchDialog Dialog) { SearchDialog() = std::move(Dialog); }
const TDriverSearchDialog &DriverSearchDialog() { return SearchDialog(); }

TEditDriver::TEditDriver(QWidget *Owner, TPropertyCollection *PropCol, QWidget *Parent)
    : FPropCol(PropCol), FParent(Parent), FOwner(Owner) {}

std::unique_ptr<TEditorClpBrdCB> TEditDriver::GetClipCallBack() { return std::make_unique<TEditorClpBrdCB>(this); }

bool TEditDriver::SupportFeature(int Feature) {
  // The supported features form a bit mask covering numbers 0 to 15. The range check also keeps
  // negative values out of the shift, which would be undefined. With mask 4, feature 2 gives 4 >>
  // 2 & 1 = 1 and is supported.
  if (Feature < 0 || Feature > 15) return false;
  return (SupportedFeatures() >> Feature & 1u) != 0;
}

void TEditDriver::EnterNotify(void *A, void *B) {
  if (OnEnter) OnEnter(*this, A, B);
}
void TEditDriver::ExitNotify(void *A, void *B) {
  if (OnExit) OnExit(*this, A, B);
}
void TEditDriver::SelectionNotify(void *A, void *B) {
  if (OnSelectionChange) OnSelectionChange(*this, A, B);
}

// Undo and redo state is read through GetParameter, so a driver that reports those two parameters
// gets both queries without overriding them.
bool TEditDriver::CanUndo() { return GetParameter(EditDrv::ecpCanUndo) != 0; }
bool TEditDriver::CanRedo() { return GetParameter(EditDrv::ecpCanRedo) != 0; }

void TEditDriver::SetBodyDateW(TStream &, bool, TDriverFiles &) {
  // A driver that can receive a body must override this. Assign depends on it, so calling Assign
  // on a driver without an override ends in this exception after the charset has already been
  // changed.
  throw Exception(u"The method SetBodyDateW is not implemented");
}

void TEditDriver::Assign(TEditDriver &Source) {
  // The charset is set before the body, so it is already in force when the text arrives.
  SetCharset(Source.GetCharset());
  TDriverFiles files;
  Source.GetFiles(files);
  // The receiving driver's abilities decide the format: the source is asked for HTML only if this
  // driver supports HTML objects.
  bool html = SupportFeature(EditDrv::sfHTMLObjects);
  std::unique_ptr<TMemoryStream> body = Source.GetBodyW(html);
  TMemoryStream empty;
  // A source without a body is treated as an empty document, so the old text is still replaced.
  TStream &b = body ? static_cast<TStream &>(*body) : static_cast<TStream &>(empty);
  // A freshly written stream may stand at its end; rewinding lets the body be read from its first
  // byte.
  b.Seek(0, soBeginning);
  SetBodyDateW(b, html, files);
  // The caret comes last because its position refers to the text that was just loaded.
  SetCarretPos(Source.GetCarretPos());
}

void TEditDriver::OpenURL(const std::u16string &URL) {
  if (OnOpenURL) OnOpenURL(*this, URL);
}

void TEditDriver::DoFind() {
  // Without an installed dialog the command does nothing; calling an empty std::function would
  // throw.
  if (!SearchDialog()) return;
  if (SearchDialog()(*this, false) == 1) DoFindNext(false);
}

void TEditDriver::DoReplace() {
  if (!SearchDialog()) return;
  const int result = SearchDialog()(*this, true);
  if (result == 1) {
    DoFindNext(false);
  } else if (result == 6) {
    // Result 6 replaces every match, repeating until DoFindNext returns a negative value.
    // DoFindNext must move past each replacement, or this would not end.
    while (DoFindNext(true) >= 0) {
    }
  }
}

void TEditDriver::ProcessCommand(int Command) {
  // The case labels are driver numbers, so a window command has to go through ToDriverCommand
  // first. Commands not listed are ignored.
  switch (EditDrv::StripTopBit(Command)) {
    case EditDrv::ecmPasteFrom: PasteFile(false); break;
    case EditDrv::ecmPasteQuotedFrom: PasteFile(true); break;
    case EditDrv::ecmFind: DoFind(); break;
    case EditDrv::ecmReplace: DoReplace(); break;
    case EditDrv::ecmSearchForward: DoFindNext(false); break;
    case EditDrv::ecmSetFocus: SetFocus(); break;
    default: break;
  }
}

void TEditDriver::ReplaceSpellWordWith(const std::u16string &Word) {
  DeleteCurrentWord();
  InsertTextW(Word);
}

// ---- The registry

namespace {

// Entries only grow, so an index handed out at registration stays valid. The two id lists hold the
// union over all drivers, while each entry keeps its own lists.
struct TRegistry {
  std::vector<TEditRegister> Entries;
  std::vector<std::uint32_t> MenuIds, StatusIds;
};

TRegistry &Registry() {
  static TRegistry r;
  return r;
}

std::string Short(const std::u16string &S) { return Utf16ToUtf8(S.substr(0, 100)); }

void Merge(std::vector<std::uint32_t> &Into, const std::vector<std::uint32_t> &Ids) {
  for (std::uint32_t id : Ids)
    if (std::find(Into.begin(), Into.end(), id) == Into.end()) Into.push_back(id);
}

}  // namespace

int RegisterEditDriver(const std::u16string &Name, const std::u16string &Kinds, const std::u16string &OwnKind,
                       const std::vector<std::uint32_t> &MenuIds, const std::vector<std::uint32_t> &StatusIds,
                       TEditDriverFactory Factory) {
  TRegistry &r = Registry();
  // Names and kinds are cut to 100 UTF-16 units before conversion to UTF-8. Adding an entry may
  // move the others in memory, so do not hold on to a reference to an entry across registrations.
  r.Entries.push_back({Short(Name), Short(Kinds), Short(OwnKind), std::move(Factory), MenuIds, StatusIds});
  Merge(r.MenuIds, MenuIds);
  Merge(r.StatusIds, StatusIds);
  return static_cast<int>(r.Entries.size()) - 1;
}

std::unique_ptr<TEditDriver> CreateEditDriver(const std::u16string &Kind, QWidget *Owner, QWidget *Parent,
                                              TPropertyCollection *PropCol) {
  // The semicolons on both sides force a whole-word match: ";HTML;" is not found in ";HTMLONLY;".
  // The registered list therefore needs a semicolon before its first kind and after its last. Both
  // sides are upper-cased, so case does not matter.
  const std::string wanted = Utf16ToUtf8(u";" + UpperCaseW(Kind) + u";");
  for (const TEditRegister &e : Registry().Entries) {
    if (Utf16ToUtf8(UpperCaseW(Utf8ToUtf16(e.EdType))).find(wanted) == std::string::npos) continue;
    // The first matching entry settles the result, so registration order decides between drivers
    // that share a kind. If that entry has no factory the answer is nullptr and later entries are
    // not tried.
    return e.fcreate ? e.fcreate(Owner, Parent, PropCol) : nullptr;
  }
  return nullptr;
}

const std::vector<TEditRegister> &EditDriverRegistry() { return Registry().Entries; }
const std::vector<std::uint32_t> &EditDriverMenuIds() { return Registry().MenuIds; }
const std::vector<std::uint32_t> &EditDriverStatusIds() { return Registry().StatusIds; }

// Takes the index returned by RegisterEditDriver and gives a copy of that driver's own ids; an
// index out of range gives an empty list.
std::vector<std::uint32_t> EditDriverMenuIdsOf(int Index) {
  const auto &e = Registry().Entries;
  return Index >= 0 && Index < static_cast<int>(e.size()) ? e[Index].MenuIds : std::vector<std::uint32_t>{};
}

std::vector<std::uint32_t> EditDriverStatusIdsOf(int Index) {
  const auto &e = Registry().Entries;
  return Index >= 0 && Index < static_cast<int>(e.size()) ? e[Index].StatusIds : std::vector<std::uint32_t>{};
}
