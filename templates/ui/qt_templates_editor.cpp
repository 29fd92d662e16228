/*
 * Shows the accounts and their quick templates in a tree beside an edit panel, and keeps changes
 * undoable until they are saved or dropped. The panel belongs to the row in CurItem: when the
 * focus moves, CurrentChanged first commits what differs in the panel, then ShowItem fills it from
 * the new row. Changes run as action objects, which ExecAction executes and lists in ChangeList,
 * and which UndoQT and RedoQT move between that list and RedoList. Actions alter the live
 * templates and account lists at once, so ApplyChanges has to store the outcome or roll it back
 * through Cleanup. Pending edits must be committed before the tree is refilled, since that resets
 * the panel.
 */
#include "templates/ui/qt_templates_editor.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "config/workplace_settings.h"
#include "foundation/exceptions.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "model/template_stores.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "templates/ui/template_frame.h"

// Thrown by EnsureSelected when an action's template has no row in the tree; UndoQT and RedoQT
// catch it and show its message.
PELLAM_EXCEPTION_CLASS(EQTItemNotFound, EAbort);

namespace {

// The kind decides what a row's untyped pointer may be cast to: a TQTemplate for the first, a
// TUser for the second.
constexpr int kTemplateRow = 1, kAccountRow = 2;
// The value identifier each column shows, in column order.
constexpr int kColumnIds[] = {1, 2, 6, 3, 4, 5, 8};
// Widths go with kColumnIds by position, so the third column has id 6 and is 80 wide. Both tables
// need the seven entries that the constructor and TreeClicked count on.
constexpr int kColumnWidths[] = {150, 40, 80, 40, 40, 40, 40};

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

// A message of the table, or the built-in text when the table has none.
std::u16string Lng(int N, const char16_t *Default) {
  std::u16string S = GetLngString(N);
  return S.empty() ? std::u16string(Default) : S;
}

QString ColumnName(int Id) {
  switch (Id) {
    case 1: return Q(Lng(2999, u"Name"));
    case 2: return Q(Lng(2995, u"Shared"));
    case 3: return Q(Lng(2996, u"New/Mass"));
    case 4: return Q(Lng(2997, u"Reply"));
    case 5: return Q(Lng(2998, u"Forward"));
    case 6: return Q(Lng(3000, u"Handle"));
    case 8: return Q(Lng(3547, u"Quick Reply"));
    default: return QStringLiteral("Column #%1").arg(Id);
  }
}

bool FlagOf(TQTemplate *T, int Id) {
  switch (Id) {
    case 2: return T->Common();
    case 3: return T->ForNew();
    case 4: return T->ForReply();
    case 5: return T->ForForward();
    case 8: return T->ForQReply();
    default: return false;
  }
}

// The list stays owned by the account's files. The result is null for a null account, so callers
// test it before use.
TStringList *ListOf(TUser *U) { return U ? AccountFiles(*U).QTemplates.get() : nullptr; }

// Maps the "no id" marker to 0, so that ApplyChanges can take 0 as "not stored yet" and
// SortsBefore can compare plain numbers.
std::uint32_t IdOf(TQTemplate *T) { return T->StoredID == DCS_NO_ID ? 0 : T->StoredID; }

// The order of two templates by the sort column (negative: descending).
bool SortsBefore(TQTemplate *A, TQTemplate *B, int Sort) {
  int c = 0;
  switch (std::abs(Sort)) {
    case 1: c = CompareTextW(A->Name(), B->Name()); break;
    case 6: c = CompareTextW(A->Handle(), B->Handle()); break;
    case 2: case 3: case 4: case 5: case 8: {
      const int id = std::abs(Sort);
      // Set flags come first in ascending order: with A set and B clear, c is 0 - 1 = -1, so A
      // goes before B.
      c = FlagOf(B, id) - FlagOf(A, id);
      break;
    }
    default: break;
  }
  // Equal keys, and a sort key of 0, fall back to the name and then to the id. A descending sort
  // reverses these tie-breakers too.
  if (c == 0) c = CompareTextW(A->Name(), B->Name());
  if (c == 0) c = IdOf(A) < IdOf(B) ? -1 : IdOf(A) > IdOf(B) ? 1 : 0;
  // Equal templates give false in both directions, as std::stable_sort requires of its comparison.
  return Sort < 0 ? c > 0 : c < 0;
}


// The list's columns: the data index of a column is its id; the flag
// columns show a check image, account rows their caption in bold.
class TQTColumns : public TXTVColumns {
public:
  std::u16string GetColumnName(std::int32_t AIndex) override { return U(ColumnName(AIndex)); }
  TXTVColumnFlags GetColumnFlags(std::int32_t AIndex) override {
    return AIndex == 1 || AIndex == 6 ? xtcText : xtcImage | xtcCentre;
  }
  void GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t AIndex) override;
  void SetupCanvas(std::int32_t, TObject *AData, TXTVDrawState, TCanvas &Canvas) override;
  void DrawIndexImage(std::int32_t, TObject *AData, const TRect &, TXTVDrawState, const TRect &R, TCanvas &Canvas,
                      std::int32_t AIndex) override;
  // A click on a flag column counts on any row.
  bool CanItemClick(std::int32_t, std::int32_t AIndex, TShiftState, int, int) override {
    // The image columns are the flag columns, so this leaves out ids 1 and 6, which show text.
    return GetColumnFlags(AIndex) & xtcImage;
  }
};

}  // namespace

// What a tree row stands for. Kind tells the real type of Ptr, which is not owned here. The tree
// keeps plain pointers to these objects while fRowData owns them, so a node has to go before its
// data does.
class TQTRowData : public TObject {
public:
  int Kind = 0;  // kTemplateRow or kAccountRow
  void *Ptr = nullptr;
  std::u16string UserName, Caption;
};

namespace {

void TQTColumns::GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t AIndex) {
  Text.clear();
  const auto *row = static_cast<const TQTRowData *>(AData);
  if (!row) return;
  if (row->Kind == kAccountRow) {
    // An account row has text in the name column alone; its other cells stay empty.
    if (AIndex == 1) Text = row->Caption;
    return;
  }
  auto *t = static_cast<TQTemplate *>(row->Ptr);
  if (AIndex == 1) Text = t->Name();
  if (AIndex == 6) Text = t->Handle();
}

void TQTColumns::SetupCanvas(std::int32_t, TObject *AData, TXTVDrawState, TCanvas &Canvas) {
  const auto *row = static_cast<const TQTRowData *>(AData);
  // The bold bit is cleared as well as set, because the canvas may still carry the font of an
  // account row painted before.
  TCanvasFont font = Canvas.Font();
  if (row && row->Kind == kAccountRow)
    font.Style |= cfsBold;
  else
    font.Style &= ~static_cast<std::uint32_t>(cfsBold);
  Canvas.SetFont(font);
}

void TQTColumns::DrawIndexImage(std::int32_t, TObject *AData, const TRect &, TXTVDrawState, const TRect &R,
                                TCanvas &Canvas, std::int32_t AIndex) {
  const auto *row = static_cast<const TQTRowData *>(AData);
  // Account rows have no flags, and their pointer is not a template, so they must leave before the
  // cast.
  if (!row || row->Kind != kTemplateRow) return;
  DrawCheckImage(Canvas, R, FlagOf(static_cast<TQTemplate *>(row->Ptr), AIndex), true);
}

}  // namespace

// ---- values

TQTValues TQTValues::Of(TQTemplate *T) {
  // Takes a snapshot of the editable values, independent of the template, which an action can keep
  // and later hand back with ApplyTo.
  TQTValues V;
  V.Text = T->Template();
  V.Name = T->Name();
  V.Handle = T->Handle();
  V.Common = T->Common();
  V.ForNew = T->ForNew();
  V.ForReply = T->ForReply();
  V.ForForward = T->ForForward();
  V.ForQReply = T->ForQReply();
  V.EditorHotkey = T->EditorHotkey();
  V.NewMsgHotkey = T->NewMsgHotkey();
  V.ReplyHotkey = T->ReplyHotkey();
  return V;
}

void TQTValues::ApplyTo(TQTemplate *T) const {
  T->SetTemplate(Text);
  T->SetName(Name);
  if (T->Handle() != Handle) T->SetHandle(Handle);
  T->SetCommon(Common);
  T->SetForNew(ForNew);
  T->SetForReply(ForReply);
  T->SetForForward(ForForward);
  T->SetForQReply(ForQReply);
  T->SetEditorHotkey(EditorHotkey);
  T->SetNewMsgHotkey(NewMsgHotkey);
  T->SetReplyHotkey(ReplyHotkey);
}

// ---- actions

bool TQTEAction::Undo(TQTemplatesEditor &E) {
  (void)E;
  // True tells UndoQT that the step is done and that the action may move to the redo list.
  return true;
}

bool TQTEAction::Redo(TQTemplatesEditor &E) {
  (void)E;
  return true;
}

// Tells UndoQT whether this action concerns the template in the current row, in which case undoing
// it also deals with the edits pending there.
bool TQTEAction::WorksOnChange(TQTemplatesEditor &E) {
  return fQT && E.TemplateOf(E.CurrentRow()) == fQT;
}

bool TQTEAction::Cleanup(TQTemplatesEditor &E, bool Commit, std::vector<std::unique_ptr<TQTEAction>> &L) {
  (void)E;
  (void)Commit;
  (void)L;
  // True keeps the action in L, and ApplyChanges steps on to the next one. An override that erases
  // its own entry has to return false.
  return true;
}

TUser *TQTEAction::RelatedUser() { return fQT ? fQT->User : nullptr; }

void TQTEAction::SaveEditorState(TQTemplatesEditor &E) {
  // Taken from the controls and not from the template, so edits that were typed but not yet
  // committed are kept as well.
  fRedoInfo = std::make_unique<TQTValues>(E.ControlValues());
}

void TQTEAction::RestoreEditorState(TQTemplatesEditor &E) {
  // Put back as edits: the boxes are marked modified, so EditsPending sees the difference from the
  // template again.
  if (fRedoInfo) E.SetControls(*fRedoInfo, true);
}

// Returns true if the action's template is already the current row. Otherwise it selects the row
// and returns false, and the calling Undo or Redo stops there: the first command brings the
// template into view, and the next one changes it.
bool TQTEAction::EnsureSelected(TQTemplatesEditor &E) {
  TQTRow It = E.FindTreeItem(fQT);
  if (!It) throw EQTItemNotFound(u"Could not find corresponding item");
  if (E.CurrentRow() == It) return true;
  E.SelectRow(It);
  return false;
}

void TQTEModifyAction::Execute(TQTemplatesEditor &E) {
  TQTRow It = E.FindTreeItem(fQT);
  if (!It) return;
  // Has to be read before ApplyTo overwrites the template, since Undo and a cancelled session
  // restore from it.
  fEarlier = TQTValues::Of(fQT);
  TQTValues V = E.ControlValues();
  V.ApplyTo(fQT);
  // Reading the values back from the template clears the modified marks, so the edits just applied
  // no longer count as pending.
  E.SetControls(TQTValues::Of(fQT), false);
  E.RefreshRow(It);
  E.RefreshMenus();
}

bool TQTEModifyAction::Undo(TQTemplatesEditor &E) {
  if (!EnsureSelected(E)) return false;
  // A redo-only action never changed the template; it merely holds edits that UndoQT took out of
  // the controls. Undoing it means saving those edits again and showing the template's own values.
  if (fRedoOnly) {
    if (E.EditsPending()) SaveEditorState(E);
    E.ReshowSelected();
    return true;
  }
  // Saved before the earlier values return, so that Redo gives back what the panel shows now,
  // including edits made since the modification.
  SaveEditorState(E);
  fEarlier.ApplyTo(fQT);
  E.RefreshRow(E.FindTreeItem(fQT));
  E.ReshowSelected();
  return true;
}

bool TQTEModifyAction::Redo(TQTemplatesEditor &E) {
  if (!EnsureSelected(E)) return false;
  if (!fRedoInfo) return false;
  if (fRedoOnly) {
    RestoreEditorState(E);
    return true;
  }
  // Taken afresh, so that a later Undo returns to the state found just before this redo.
  fEarlier = TQTValues::Of(fQT);
  fRedoInfo->ApplyTo(fQT);
  E.RefreshRow(E.FindTreeItem(fQT));
  E.RefreshMenus();
  E.ReshowSelected();
  return true;
}

bool TQTEModifyAction::Cleanup(TQTemplatesEditor &E, bool Commit, std::vector<std::unique_ptr<TQTEAction>> &L) {
  (void)E;
  // The template already holds the new values, so a commit has nothing to do here and the action
  // stays in the list.
  if (Commit) return true;
  // The oldest modification that kept earlier values gives them back; every
  // modification of the template then leaves the list.
  for (auto &A : L)
    if (auto *M = dynamic_cast<TQTEModifyAction *>(A.get()); M && M->fQT == fQT && !M->fRedoOnly) {
      // If a name went from A to B to C, the first action kept A and the second kept B. Only the
      // first is applied, and as both are then erased, the second cannot bring B back.
      M->fEarlier.ApplyTo(fQT);
      break;
    }
  TQTemplate *QT = fQT;  // this action is freed below
  L.erase(std::remove_if(L.begin(), L.end(),
                         [QT](const std::unique_ptr<TQTEAction> &A) {
                           return dynamic_cast<TQTEModifyAction *>(A.get()) && A->fQT == QT;
                         }),
          L.end());
  // ApplyChanges reaches the first modification of a template first, so nothing before its index
  // was erased. False makes it look at the same index again, where the next action now stands.
  return false;
}

void TQTENewAction::Execute(TQTemplatesEditor &E) {
  auto Own = std::make_unique<TQTemplate>();
  TQTemplate *T = Own.get();
  // The window owns the object for its whole life, because an undone action in the redo list still
  // points to it.
  E.OwnTemplates.push_back(std::move(Own));
  T->User = fUser;
  T->UserTemplates = ListOf(fUser);
  // On an account row the panel shows no template, so what was entered there becomes the start of
  // the new one. On a template row the values belong to that template and are not copied.
  if (!E.IsTemplateRow(E.CurItem)) {
    TQTValues V = E.ControlValues();
    V.Text.clear();
    V.ApplyTo(T);
  }
  if (T->Name().empty()) T->SetName(GetLngString(837));
  std::u16string H = T->Handle().empty() ? GetLngString(2994) : T->Handle();
  // The handle is settled before AddToAccount, which enters the template in the account's list
  // under it.
  T->SetWStr(305, TQTemplatesEditor::UniqueHandle(fUser, H, T));
  T->SetTemplate(fText);
  fQT = T;
  TQTemplatesEditor::AddToAccount(T);
  E.NewTpls.push_back(T);
  TQTRow It = E.AddTemplateRow(E.FindTreeItem(fUser), T);
  E.SelectRow(It);
  E.eName->setFocus();
  E.eName->selectAll();
}

bool TQTENewAction::Undo(TQTemplatesEditor &E) {
  if (!EnsureSelected(E)) return false;
  // Edits still in the controls go into the template first, so that Redo brings the row back with
  // them.
  if (E.EditsPending()) E.ControlValues().ApplyTo(fQT);
  Undone = true;
  // Removing the row resets CurItem, so selecting the account below commits nothing into the
  // template that was taken away.
  E.RemoveRow(E.FindTreeItem(fQT));
  TQTemplatesEditor::RemoveFromAccount(fQT);
  std::erase(E.NewTpls, fQT);
  if (TQTRow A = E.FindTreeItem(fUser)) E.SelectRow(A);
  E.RefreshMenus();
  return true;
}

bool TQTENewAction::Redo(TQTemplatesEditor &E) {
  TQTRow A = E.FindTreeItem(fUser);
  if (!A) return false;
  Undone = false;
  // Another template may have taken the handle while this one was undone, so it is made unique
  // again before it enters the list.
  fQT->SetWStr(305, TQTemplatesEditor::UniqueHandle(fUser, fQT->Handle(), fQT));
  TQTemplatesEditor::AddToAccount(fQT);
  E.NewTpls.push_back(fQT);
  E.SelectRow(E.AddTemplateRow(A, fQT));
  return true;
}

bool TQTENewAction::Cleanup(TQTemplatesEditor &E, bool Commit, std::vector<std::unique_ptr<TQTEAction>> &L) {
  (void)E;
  (void)L;
  Undone = !Commit;
  // Committed, the template is stored with its account's templates (it is
  // still in the account's list unless it was deleted again).
  if (!Commit) TQTemplatesEditor::RemoveFromAccount(fQT);
  return true;
}

void TQTEDeleteAction::Execute(TQTemplatesEditor &E) {
  TQTRow It = E.FindTreeItem(fQT);
  if (!It) return;
  // Uncommitted edits are kept beside the template and not applied to it, so that Undo can show
  // them as pending again.
  if (E.CurItem == It && E.EditsPending()) SaveEditorState(E);
  Undone = false;
  // Remembers whether the template was made in this session, since a rollback must not put such a
  // one back into the account.
  WasNew = std::find(E.NewTpls.begin(), E.NewTpls.end(), fQT) != E.NewTpls.end();
  // The row after it takes its place, or the row before it when it was the last.
  TQTRow Next = E.tvTemplates->Nodes().NextTo(It);
  if (Next <= 0) Next = E.tvTemplates->Nodes().PreviousOf(It);
  if (Next < 0) Next = 0;
  // The neighbour was looked up first because It is no row to step from once it is deleted. With
  // CurItem reset here, SelectRow does not try to commit the deleted template's edits.
  E.RemoveRow(It);
  if (Next) E.SelectRow(Next);
  TQTemplatesEditor::RemoveFromAccount(fQT);
  E.DeletedTpls.push_back(fQT);
  E.RefreshMenus();
}

bool TQTEDeleteAction::Undo(TQTemplatesEditor &E) {
  TQTRow A = E.FindTreeItem(fQT->User);
  if (!A) return true;
  fQT->SetWStr(305, TQTemplatesEditor::UniqueHandle(fQT->User, fQT->Handle(), fQT));
  TQTemplatesEditor::AddToAccount(fQT);
  E.SelectRow(E.AddTemplateRow(A, fQT));
  // Comes after SelectRow, which fills the panel from the template and would overwrite the
  // restored edits.
  RestoreEditorState(E);
  Undone = true;
  std::erase(E.DeletedTpls, fQT);
  E.RefreshMenus();
  return true;
}

bool TQTEDeleteAction::Redo(TQTemplatesEditor &E) {
  // Edits saved by an earlier run are dropped; Execute saves the controls again if something is
  // pending now.
  fRedoInfo.reset();
  if (!EnsureSelected(E)) return false;
  Execute(E);
  return true;
}

bool TQTEDeleteAction::Cleanup(TQTemplatesEditor &E, bool Commit, std::vector<std::unique_ptr<TQTEAction>> &L) {
  (void)E;
  (void)L;
  Undone = !Commit;
  // For a template made and deleted in this session, the creating action has already removed it
  // from the list, and it must stay out. One that existed before the session returns to its
  // account.
  if (!Commit && !WasNew) TQTemplatesEditor::AddToAccount(fQT);
  return true;
}

// ---- the window

TQTemplatesEditor::TQTemplatesEditor(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Quick Templates"));
  eSearch = new QLineEdit(this);
  eSearch->setPlaceholderText(QStringLiteral("Quick search"));
  Split = new QSplitter(this);
  tvTemplates = new TXTreeView(Split);
  tvTemplates->SetColumns(std::make_unique<TQTColumns>());
  tvTemplates->Core().SetShowHeader(true);
  // The panel shows one template, so selecting several rows is switched off, as is sorting by
  // several columns: the sort handler stores a single key.
  tvTemplates->Core().SetOptions((tvTemplates->Core().Options() | xtoHeaderClick | xtoHeaderClickSort) &
                                 ~(xtoMultiSelect | xtoMultiSort));
  tvTemplates->Nodes().SetMultiSelect(false);
  for (int i = 0; i < 7; ++i) tvTemplates->Columns().Add(kColumnIds[i], kColumnWidths[i]);
  auto *Panel = new QWidget(Split);
  auto *PL = new QVBoxLayout(Panel);
  auto *Form = new QFormLayout;
  eName = new QLineEdit(Panel);
  eHandle = new QLineEdit(Panel);
  Form->addRow(QStringLiteral("&Name:"), eName);
  Form->addRow(QStringLiteral("&Handle:"), eHandle);
  PL->addLayout(Form);
  cbCommon = new QCheckBox(QStringLiteral("&Share with other accounts"), Panel);
  cbNew = new QCheckBox(QStringLiteral("Ne&w messages / Mass Mailing"), Panel);
  cbReply = new QCheckBox(QStringLiteral("&Reply messages"), Panel);
  cbForward = new QCheckBox(QStringLiteral("&Forward messages"), Panel);
  cbQReply = new QCheckBox(QStringLiteral("&Quick Replies"), Panel);
  for (QCheckBox *C : {cbCommon, cbNew, cbReply, cbForward, cbQReply}) PL->addWidget(C);
  auto *HK = new QFormLayout;
  hkEditor = new QSpinBox(Panel);
  hkNewMsg = new QSpinBox(Panel);
  hkReply = new QSpinBox(Panel);
  for (QSpinBox *S : {hkEditor, hkNewMsg, hkReply}) S->setRange(0, 0xFFFF);
  HK->addRow(QStringLiteral("Editor hot key:"), hkEditor);
  HK->addRow(QStringLiteral("New message hot key:"), hkNewMsg);
  HK->addRow(QStringLiteral("Reply hot key:"), hkReply);
  PL->addLayout(HK);
  Frame = new TFr_Template(Panel);
  Frame->Init(false);
  PL->addWidget(Frame, 1);
  btnNewTemplate = new QPushButton(QStringLiteral("Create a new Quick Template"), Panel);
  PL->addWidget(btnNewTemplate, 0, Qt::AlignCenter);
  auto *Main = new QVBoxLayout(this);
  Main->addWidget(eSearch);
  Main->addWidget(Split, 1);
  auto *Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  btnOK = new QPushButton(QStringLiteral("&OK"), this);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  Buttons->addWidget(btnOK);
  Buttons->addWidget(btnCancel);
  Main->addLayout(Buttons);

  ChangeTimer = new QTimer(this);
  ChangeTimer->setSingleShot(true);
  // Each edit restarts the timer, so CheckChanges runs once, 200 ms after the last edit, and not
  // on every key.
  ChangeTimer->setInterval(200);
  connect(ChangeTimer, &QTimer::timeout, this, &TQTemplatesEditor::CheckChanges);
  auto Restart = [this] { ChangeTimer->start(); };
  // textEdited and clicked report the user's actions alone, so filling these controls from
  // SetControls does not start the timer.
  connect(eName, &QLineEdit::textEdited, this, Restart);
  connect(eHandle, &QLineEdit::textEdited, this, Restart);
  for (QCheckBox *C : {cbCommon, cbNew, cbReply, cbForward, cbQReply}) connect(C, &QCheckBox::clicked, this, Restart);
  // valueChanged also fires when SetControls sets a number, so showing another template may start
  // the timer; CheckChanges then simply finds nothing pending.
  for (QSpinBox *S : {hkEditor, hkNewMsg, hkReply}) connect(S, &QSpinBox::valueChanged, this, Restart);
  SearchTimer = new QTimer(this);
  SearchTimer->setSingleShot(true);
  SearchTimer->setInterval(300);
  connect(SearchTimer, &QTimer::timeout, this, [this] { QuickSearch(0); });
  connect(eSearch, &QLineEdit::textEdited, this, [this] { SearchTimer->start(); });
  connect(btnNewTemplate, &QPushButton::clicked, this, &TQTemplatesEditor::NewQT);
  connect(btnOK, &QPushButton::clicked, this, &TQTemplatesEditor::OKClicked);
  connect(btnCancel, &QPushButton::clicked, this, &TQTemplatesEditor::CancelClicked);
  // The focused row settles 50 ms after the last move of the focus.
  tvTemplates->OnFocusItem = [this](TXTreeView *, TObject *) { CurrentChanged(CurrentRow()); };
  tvTemplates->OnItemClick = [this](TXTreeView *, std::int32_t Item, TObject *, int Column, int, int, TShiftState,
                                    bool &) { TreeClicked(Item, Column); };
  // A header click sorts by that column (a second one reverses it); the
  // columns' sort key is the column id, negative for descending.
  tvTemplates->Columns().OnSortChange = [this](TObject *, const TXTIntegerArray &Keys) {
    if (fFilling) return;
    const int s = Keys.empty() ? 0 : Keys.front();
    // A key equal to the stored one would rebuild the tree for nothing.
    if (WorkplaceSettings().LastQTSort == s) return;
    WorkplaceSettings().LastQTSort = s;
    // The template is remembered, not its row, because FillTree deletes all rows and makes new
    // ones.
    TQTemplate *Was = TemplateOf(CurrentRow());
    CommitPending();
    FillTree();
    if (TQTRow It = FindTreeItem(Was)) SelectRow(It);
  };
  ShowItem(0);
  FillTree();
  const TWorkplaceSettings &W = WorkplaceSettings();
  // A stored place is used only with positive sizes and a left edge above -10000; otherwise the
  // window keeps its default geometry.
  if (W.LastQTEditorPosX > -10000 && W.LastQTEditorSizeX > 0 && W.LastQTEditorSizeY > 0) {
    setGeometry(W.LastQTEditorPosX, W.LastQTEditorPosY, W.LastQTEditorSizeX, W.LastQTEditorSizeY);
    // A window 900 wide with a stored list width of 300 is split into 300 and 600. The lower bound
    // keeps the panel's share positive when the list was stored wider than the window.
    if (W.LastQTEditorListWidth > 0) Split->setSizes({W.LastQTEditorListWidth, std::max(1, width() - W.LastQTEditorListWidth)});
    if (W.LastQTEditorZoom) setWindowState(windowState() | Qt::WindowMaximized);
  }
}

void TQTemplatesEditor::StorePlacement() {
  TWorkplaceSettings &W = WorkplaceSettings();
  // The geometry of the unmaximised window is stored, so that a window closed maximised can still
  // return to its former size.
  const QRect G = normalGeometry().isValid() ? normalGeometry() : geometry();
  W.LastQTEditorPosX = G.x();
  W.LastQTEditorPosY = G.y();
  W.LastQTEditorSizeX = G.width();
  W.LastQTEditorSizeY = G.height();
  W.LastQTEditorListWidth = Split->sizes().value(0, tvTemplates->width());
  W.LastQTEditorZoom = isMaximized();
}

// Selects the next template whose name, handle or text contains the search text, comparing in
// upper case. Dir 0 begins at the current row, a negative one before it, a positive one after it.
// Returns true for a hit or an empty box; a miss returns false and turns the box red.
bool TQTemplatesEditor::QuickSearch(int Dir) {
  SearchTimer->stop();
  QSText = UpperCaseW(U(eSearch->text()));
  // Starts from the window's palette and not from the box's own, so that the red of an earlier
  // miss goes away.
  QPalette P = palette();
  if (QSText.empty()) {
    eSearch->setPalette(P);
    return true;
  }
  std::vector<TQTRow> Rows;
  TXTVNodes &N = tvTemplates->Nodes();
  for (TQTRow A = N.FirstChild(0); A > 0; A = N.NextTo(A)) {
    // Account rows are listed too, so that the search can start from one; the loop below passes
    // over them.
    Rows.push_back(A);
    for (TQTRow T = N.FirstChild(A); T > 0; T = N.NextTo(T)) Rows.push_back(T);
  }
  const int n = static_cast<int>(Rows.size());
  const auto at = std::find(Rows.begin(), Rows.end(), CurrentRow());
  const int cur = at == Rows.end() ? -1 : static_cast<int>(at - Rows.begin());
  int start = cur < 0 ? (Dir < 0 ? n - 1 : 0) : (Dir == 0 ? cur : cur + (Dir < 0 ? -1 : 1));
  for (int k = 0; k < n; ++k) {
    // Adding n before the second remainder keeps the index in range when stepping backward. With 5
    // rows and the current one at 0, start is -1, which gives 4 and then 3. For a nonzero Dir the
    // current row comes last, so a lone match is found again. An empty tree never enters the loop.
    const int i = ((start + (Dir < 0 ? -k : k)) % n + n) % n;
    TQTemplate *T = TemplateOf(Rows[i]);
    if (!T) continue;
    if (UpperCaseW(T->Name()).find(QSText) == std::u16string::npos &&
        UpperCaseW(T->Handle()).find(QSText) == std::u16string::npos &&
        UpperCaseW(T->Template()).find(QSText) == std::u16string::npos)
      continue;
    SelectRow(Rows[i]);
    eSearch->setPalette(P);
    return true;
  }
  P.setColor(QPalette::Base, Qt::red);
  eSearch->setPalette(P);
  return false;
}

TQTemplatesEditor::~TQTemplatesEditor() {
  // Makes CurrentChanged return at once, so that clearing the tree cannot commit edits or fill the
  // panel.
  fClosing = true;
  CurItem = 0;
  // The tree is a child widget and is destroyed after this class's members, so its pointers into
  // fRowData have to go first.
  tvTemplates->Nodes().Clear();
  // A template made here that no store took over leaves the account's list with the window.
  for (auto &T : OwnTemplates) RemoveFromAccount(T.get());
}

const TQTRowData *TQTemplatesEditor::RowData(TQTRow It) const {
  // Zero and negative row numbers mean "no row" and give null, which the lookups below pass on as
  // null or false.
  return It > 0 ? static_cast<const TQTRowData *>(tvTemplates->Nodes().GetData(It)) : nullptr;
}

TQTRow TQTemplatesEditor::CurrentRow() const {
  TXTVNodes &N = tvTemplates->Nodes();
  const TQTRow It = N.SelectedItem();
  return N.GetValid(It) ? It : 0;
}

bool TQTemplatesEditor::IsTemplateRow(TQTRow It) const {
  const TQTRowData *R = RowData(It);
  return R && R->Kind == kTemplateRow;
}

TQTemplate *TQTemplatesEditor::TemplateOf(TQTRow It) const {
  return IsTemplateRow(It) ? static_cast<TQTemplate *>(RowData(It)->Ptr) : nullptr;
}

TUser *TQTemplatesEditor::UserOf(TQTRow It) const {
  const TQTRowData *R = RowData(It);
  return R && R->Kind == kAccountRow ? static_cast<TUser *>(R->Ptr) : nullptr;
}

TQTRow TQTemplatesEditor::AddRow(TQTRow Parent, int Kind, void *Ptr, const std::u16string &UserName,
                                 const std::u16string &Caption) {
  auto R = std::make_unique<TQTRowData>();
  R->Kind = Kind;
  R->Ptr = Ptr;
  R->UserName = UserName;
  R->Caption = Caption;
  // The tree receives the plain address and fRowData then takes the ownership; moving the
  // unique_ptr does not move the object.
  const TQTRow It = tvTemplates->Nodes().Add(Parent, R.get());
  fRowData.push_back(std::move(R));
  return It;
}

// Finds the account by the row itself, then by the template's owner, and last by the account name
// kept in the row. It must be 0 or a live row, as the last step reads the row's data.
TUser *TQTemplatesEditor::AccountOfRow(TQTRow It) const {
  if (!It) return nullptr;
  if (TUser *A = UserOf(It)) return A;
  if (TQTemplate *T = TemplateOf(It); T && T->User) return T->User;
  const std::u16string Name = RowData(It)->UserName;
  if (RootUser() && RootUser()->Name() == Name) return RootUser();
  for (TUser *A : UsersList())
    if (A->Name() == Name) return A;
  return nullptr;
}

// Rebuilds the tree from the accounts' lists, with the root account first, and leaves no row shown
// in the panel. Pending edits are lost, so callers commit them first; while fFilling is set, focus
// events are ignored.
void TQTemplatesEditor::FillTree() {
  fFilling = true;
  const int Sort = WorkplaceSettings().LastQTSort;
  // The header shows the sort key; the rows are sorted here.
  tvTemplates->Columns().SetSortingSilent(Sort != 0 ? TXTIntegerArray{Sort} : TXTIntegerArray{});
  CurItem = 0;
  // The nodes point into fRowData and so are cleared before it.
  tvTemplates->Nodes().Clear();
  fRowData.clear();
  std::vector<TUser *> Accounts;
  if (RootUser()) Accounts.push_back(RootUser());
  for (TUser *A : UsersList()) Accounts.push_back(A);
  for (TUser *A : Accounts) {
    if (A->IsLocked()) continue;
    const bool Open = A->OKPassword();
    std::vector<TQTemplate *> Shown;
    if (TStringList *L = ListOf(A))
      for (int i = 0; i < L->Count(); ++i) {
        auto *T = dynamic_cast<TQTemplate *>(L->Objects(i));
        // An account whose password has not been given shows its shared templates alone, and no
        // row at all if it has none.
        if (!T || (!Open && !T->Common())) continue;
        if (!T->User) T->User = A;
        Shown.push_back(T);
      }
    if (!Open && Shown.empty()) continue;
    const std::u16string Caption = A == RootUser() ? InterfaceServices().GetNamedUIString(u"qtCommonTemplates") : A->Name();
    const TQTRow Row =
        AddRow(0, kAccountRow, A, A->Name(), Caption.empty() ? std::u16string(u"Common Templates") : Caption);
    std::stable_sort(Shown.begin(), Shown.end(), [Sort](TQTemplate *X, TQTemplate *Y) { return SortsBefore(X, Y, Sort); });
    for (TQTemplate *T : Shown) AddTemplateRow(Row, T);
  }
  fFilling = false;
  ShowItem(0);
}

TQTRow TQTemplatesEditor::AddTemplateRow(TQTRow AccountRow, TQTemplate *T) {
  const TQTRowData *A = RowData(AccountRow);
  // The template row repeats its account's name, which AccountOfRow falls back on when the
  // template has no user.
  return AddRow(AccountRow, kTemplateRow, T, A ? A->UserName : std::u16string(), {});
}

// The list asks its rows' texts and marks as it paints: a changed row is only repainted.
void TQTemplatesEditor::RefreshRow(TQTRow It) {
  if (IsTemplateRow(It)) Repaint();
}

// Compares bare addresses, so pass the same TUser or TQTemplate pointer that was given to AddRow.
// Returns 0 for null or when no row matches.
TQTRow TQTemplatesEditor::FindTreeItem(const void *AData) const {
  if (!AData) return 0;
  TXTVNodes &N = tvTemplates->Nodes();
  for (TQTRow A = N.FirstChild(0); A > 0; A = N.NextTo(A)) {
    if (RowData(A)->Ptr == AData) return A;
    for (TQTRow T = N.FirstChild(A); T > 0; T = N.NextTo(T))
      if (RowData(T)->Ptr == AData) return T;
  }
  return 0;
}

void TQTemplatesEditor::RemoveRow(TQTRow It) {
  if (It <= 0) return;
  if (CurItem == It) CurItem = 0;
  fFilling = true;  // the list's own move of the focused row is no user's choice
  const TQTRowData *R = RowData(It);
  tvTemplates->Nodes().Delete(It);
  // The data is freed only after the node that points to it is gone.
  std::erase_if(fRowData, [R](const std::unique_ptr<TQTRowData> &D) { return D.get() == R; });
  fFilling = false;
}

void TQTemplatesEditor::SelectRow(TQTRow It) {
  TXTVNodes &N = tvTemplates->Nodes();
  if (It > 0) {
    if (const TQTRow P = N.ParentOf(It, 1); P > 0) N.Expand(P, false);
    N.TrySelect(It);
  }
  // The tree reports a focus change with a delay, so the panel is switched here at once. The late
  // report then finds It equal to CurItem and does nothing.
  if (It > 0 && It == CurrentRow() && It != CurItem) CurrentChanged(It);
}

void TQTemplatesEditor::SetUser(TUser *A) {
  if (TQTRow It = FindTreeItem(A)) {
    tvTemplates->Nodes().Expand(It, false);
    SelectRow(It);
  }
}

void TQTemplatesEditor::QuickAdd(TUser *A, const std::u16string &AText) {
  if (!A || !A->OKPassword()) return;
  ExecAction(std::make_unique<TQTENewAction>(A, AText));
}

// Runs the action, lists it for undo and drops the redo list, whose steps assume the state before
// this change. The action is listed after it has run: if selecting a new row commits edits of the
// old one, that modification comes earlier in ChangeList, and undo takes the two back in reverse
// order.
void TQTemplatesEditor::ExecAction(std::unique_ptr<TQTEAction> A) {
  A->Execute(*this);
  ChangeList.push_back(std::move(A));
  UndoEnabled = true;
  if (!RedoList.empty()) {
    RedoList.clear();
    RedoEnabled = false;
  }
}

TQTValues TQTemplatesEditor::ControlValues() {
  TQTValues V;
  V.Text = Frame->GetTextW();
  V.Name = U(eName->text());
  // The handle is trimmed here and in every comparison with the template, so blanks around it do
  // not count as a change.
  V.Handle = TrimW(U(eHandle->text()));
  V.Common = cbCommon->isChecked();
  V.ForNew = cbNew->isChecked();
  V.ForReply = cbReply->isChecked();
  V.ForForward = cbForward->isChecked();
  V.ForQReply = cbQReply->isChecked();
  V.EditorHotkey = hkEditor->value();
  V.NewMsgHotkey = hkNewMsg->value();
  V.ReplyHotkey = hkReply->value();
  return V;
}

void TQTemplatesEditor::SetControls(const TQTValues &V, bool AsEdits) {
  // With AsEdits, text that is already right is not set again, which would lose the cursor
  // position and the box's own undo history.
  if (!AsEdits || Frame->GetTextW() != V.Text) Frame->SetTextW(V.Text);
  Frame->SetModified(AsEdits);
  for (auto [Box, Text] : {std::pair{eName, &V.Name}, std::pair{eHandle, &V.Handle}}) {
    if (!AsEdits || U(Box->text()) != *Text) Box->setText(Q(*Text));
    // Must follow setText, which resets the modified mark of a line edit.
    Box->setModified(AsEdits);
  }
  cbCommon->setChecked(V.Common);
  cbNew->setChecked(V.ForNew);
  cbReply->setChecked(V.ForReply);
  cbForward->setChecked(V.ForForward);
  cbQReply->setChecked(V.ForQReply);
  hkEditor->setValue(V.EditorHotkey);
  hkNewMsg->setValue(V.NewMsgHotkey);
  hkReply->setValue(V.ReplyHotkey);
}

bool TQTemplatesEditor::EditsPending() {
  TQTemplate *T = TemplateOf(CurItem);
  if (!T) return false;
  // A text counts as pending only if it was modified and now differs, so typing a letter and
  // deleting it again leaves nothing to commit. Boxes and numbers are compared by value alone.
  if (eName->isModified() && U(eName->text()) != T->Name()) return true;
  if (eHandle->isModified() && TrimW(U(eHandle->text())) != T->Handle()) return true;
  if (Frame->Modified() && Frame->GetTextW() != T->Template()) return true;
  const TQTValues V = ControlValues();
  return V.Common != T->Common() || V.ForNew != T->ForNew() || V.ForReply != T->ForReply() ||
         V.ForForward != T->ForForward() || V.ForQReply != T->ForQReply() || V.EditorHotkey != T->EditorHotkey() ||
         V.NewMsgHotkey != T->NewMsgHotkey() || V.ReplyHotkey != T->ReplyHotkey();
}

// Turns the panel's differences into a modify action. Returns false if another template of the
// account already has the typed handle; the message is then shown, the row selected again and the
// handle box focused, and the edits stay in the controls. With no template in the panel it returns
// true.
bool TQTemplatesEditor::CommitPending() {
  TQTemplate *T = TemplateOf(CurItem);
  if (!T) return true;
  const std::u16string H = TrimW(U(eHandle->text()));
  if (eHandle->isModified() && H != T->Handle()) {
    TUser *A = AccountOfRow(CurItem);
    if (TStringList *L = ListOf(A))
      for (int i = 0; i < L->Count(); ++i)
        if (L->Objects(i) != T && CompareTextW(L->Strings(i), H) == 0) {
          std::u16string Msg = GetLngString(841);
          if (auto p = Msg.find(u"%s"); p != std::u16string::npos) Msg.replace(p, 2, H);
          ErrorBox(Msg);
          tvTemplates->Nodes().TrySelect(CurItem);
          eHandle->setFocus();
          return false;
        }
  }
  if (EditsPending()) ExecAction(std::make_unique<TQTEModifyAction>(T));
  return true;
}

void TQTemplatesEditor::CurrentChanged(TQTRow It) {
  if (fFilling || fClosing || It == CurItem) return;
  DelEnabled = IsTemplateRow(It);
  // If the commit is refused, CurItem and the panel stay with the old template, so its edits are
  // not lost.
  if (IsTemplateRow(CurItem) && !CommitPending()) return;
  ShowItem(It);
}

void TQTemplatesEditor::ShowItem(TQTRow It) {
  // Set before the controls are filled, so that EditsPending compares them with the template they
  // now show.
  CurItem = It;
  if (TQTemplate *T = TemplateOf(It)) {
    btnNewTemplate->hide();
    SetControls(TQTValues::Of(T), false);
    Frame->show();
    Frame->User = T->User;
  } else {
    SetControls(TQTValues(), false);
    Frame->hide();
    Frame->User = nullptr;
    btnNewTemplate->show();
  }
}

void TQTemplatesEditor::ReshowSelected() {
  // Goes to ShowItem directly and not through CurrentChanged, so edits in the controls are
  // discarded instead of committed.
  CurItem = 0;
  ShowItem(CurrentRow());
}

void TQTemplatesEditor::TreeClicked(TQTRow It, int Column) {
  if (!IsTemplateRow(It) || Column < 0 || Column >= 7) return;
  const int id = kColumnIds[Column];
  QCheckBox *Box = id == 2 ? cbCommon : id == 3 ? cbNew : id == 4 ? cbReply : id == 5 ? cbForward : id == 8 ? cbQReply : nullptr;
  if (!Box) return;
  // The modify action takes its values from the controls, which belong to CurItem, so a flag can
  // be toggled on that row alone.
  if (It == CurItem) {
    Box->setChecked(!Box->isChecked());
    ExecAction(std::make_unique<TQTEModifyAction>(TemplateOf(It)));
  }
  RefreshRow(It);
}

// Returns H itself if it is free, otherwise H with the first free number: with sig and sig1 taken
// by others the result is sig2. An entry that belongs to T does not count as taken, and without a
// list every handle is free.
std::u16string TQTemplatesEditor::UniqueHandle(TUser *A, const std::u16string &H, TQTemplate *T) {
  TStringList *L = ListOf(A);
  auto Taken = [L, T](const std::u16string &S) {
    const int i = L ? L->IndexOf(S) : -1;
    return i >= 0 && L->Objects(i) != T;
  };
  if (!Taken(H)) return H;
  for (int n = 1;; ++n) {
    std::u16string S = H + U(QString::number(n));
    if (!Taken(S)) return S;
  }
}

void TQTemplatesEditor::AddToAccount(TQTemplate *T) {
  TStringList *L = ListOf(T->User);
  // A template already in the list is not added twice, so repeated calls do no harm. T->User must
  // be set, since the list is found through it.
  if (!L || L->IndexOfObject(T) >= 0) return;
  L->AddObject(T->Handle(), T);
  T->UserTemplates = L;
}

void TQTemplatesEditor::RemoveFromAccount(TQTemplate *T) {
  TStringList *L = ListOf(T->User);
  if (!L) return;
  // Searched by object and not by handle, so a changed handle does not matter; a template that is
  // not in the list is left alone.
  const int i = L->IndexOfObject(T);
  if (i >= 0) L->Delete(i);
}

void TQTemplatesEditor::RefreshMenus() {
  if (OnTemplatesChanged) OnTemplatesChanged();
}

void TQTemplatesEditor::Repaint() { tvTemplates->viewport()->update(); }

void TQTemplatesEditor::NewQT() {
  TQTRow It = CurrentRow();
  TUser *A = AccountOfRow(It);
  // Without a current row there is no account to add to, and an account whose password has not
  // been given gets no new template.
  if (A && A->OKPassword()) ExecAction(std::make_unique<TQTENewAction>(A, u""));
}

void TQTemplatesEditor::DelQT() {
  if (TQTemplate *T = TemplateOf(CurItem)) ExecAction(std::make_unique<TQTEDeleteAction>(T));
}

void TQTemplatesEditor::UndoQT() {
  try {
    bool Moved = false;
    // Pending edits on the last action's own template are undone together with that action, which
    // saves them for redo where its Undo provides for it.
    if (EditsPending() && !ChangeList.empty() && ChangeList.back()->WorksOnChange(*this)) {
      if (ChangeList.back()->Undo(*this)) {
        RedoList.push_back(std::move(ChangeList.back()));
        ChangeList.pop_back();
        Moved = true;
      }
    } else if (EditsPending()) {
      // The pending edits belong to something other than the last action, so they form an undo
      // step of their own. It goes straight to the redo list, and the panel returns to the
      // template's values.
      auto A = std::make_unique<TQTEModifyAction>(TemplateOf(CurItem));
      A->fRedoOnly = true;
      A->fRedoInfo = std::make_unique<TQTValues>(ControlValues());
      RedoList.push_back(std::move(A));
      ReshowSelected();
      Moved = true;
    } else if (!ChangeList.empty() && ChangeList.back()->Undo(*this)) {
      // Moved only after Undo has returned true. If it returned false or threw, the action stays
      // last in ChangeList and can be tried again.
      RedoList.push_back(std::move(ChangeList.back()));
      ChangeList.pop_back();
      Moved = true;
    }
    if (Moved) CheckChanges();
  } catch (const Exception &E) {
    ErrorBox(E.Message());
  }
  Repaint();
}

void TQTemplatesEditor::RedoQT() {
  try {
    if (!RedoList.empty() && RedoList.back()->Redo(*this)) {
      ChangeList.push_back(std::move(RedoList.back()));
      RedoList.pop_back();
      CheckChanges();
    }
  } catch (const Exception &E) {
    ErrorBox(E.Message());
  }
  Repaint();
}

void TQTemplatesEditor::CheckChanges() {
  ChangeTimer->stop();
  const bool Pending = EditsPending();
  UndoEnabled = !ChangeList.empty() || Pending;
  // New typing makes the redo steps obsolete, just as a new action does in ExecAction.
  if (!RedoList.empty() && Pending) RedoList.clear();
  RedoEnabled = !RedoList.empty() && !Pending;
}

// Ends the session's changes, for good with Commit or by rolling them back without. Afterwards
// both action lists are empty, so a second call has nothing left to store or revert.
void TQTemplatesEditor::ApplyChanges(bool Commit) {
  std::vector<TUser *> Users;
  for (size_t i = 0; i < ChangeList.size();) {
    // The account is noted before Cleanup, which may free the action.
    if (TUser *A = ChangeList[i]->RelatedUser(); A && std::find(Users.begin(), Users.end(), A) == Users.end())
      Users.push_back(A);
    if (ChangeList[i]->Cleanup(*this, Commit, ChangeList)) ++i;
  }
  std::u16string Remembered;
  TUser *RememberedUser = nullptr;
  // A template without an id may be replaced by another object when it is stored. Its handle and
  // user are kept, because the old pointer could not find the new object.
  if (TQTemplate *T = TemplateOf(CurItem); T && IdOf(T) == 0) {
    Remembered = T->Handle();
    RememberedUser = T->User;
  }
  if (Commit)
    for (TQTemplate *T : DeletedTpls)
      if (IdOf(T) != 0 && T->Storage) {
        TQTStorage *S = AccountFiles(*T->User).QTBase();
        if (S->BeginWrite()) {
          S->RemoveItem(T);
          S->EndWrite();
        }
      }
  for (TUser *A : Users) {
    // Runs for both outcomes, so Cleanup has to be finished for all actions before this loop
    // starts.
    AccountFiles(*A).StoreTemplates();
    if (A == RememberedUser) {
      // The stored record replaced the template in the account's list: the row follows it.
      TStringList *L = ListOf(A);
      const int i = L->IndexOf(Remembered);
      auto *Stored = i >= 0 ? dynamic_cast<TQTemplate *>(L->Objects(i)) : nullptr;
      if (Stored && CurItem) {
        // The row keeps its place and is pointed to the stored object, so the panel and later
        // actions work on that one.
        for (auto &D : fRowData)
          if (D.get() == RowData(CurItem)) D->Ptr = Stored;
      } else {
        CurItem = 0;
      }
    }
  }
  ChangeList.clear();
  RedoList.clear();
  NewTpls.clear();
  DeletedTpls.clear();
  RefreshMenus();
}

bool TQTemplatesEditor::SaveAllChanges() {
  // A refused handle stops the saving before anything is stored, and the callers then leave the
  // window open.
  if (EditsPending() && !CommitPending()) return false;
  ApplyChanges(true);
  return true;
}

void TQTemplatesEditor::OKClicked() {
  if (!SaveAllChanges()) return;
  StorePlacement();
  // Set before the window goes, so that a delayed focus report no longer changes the panel.
  fClosing = true;
  accept();
}

void TQTemplatesEditor::CancelClicked() {
  if (!ChangeList.empty() || EditsPending()) {
    const int R = AskYesNoCancel(GetLngString(2993));
    if (R == IDCANCEL) return;
    if (R == IDYES && !SaveAllChanges()) return;
  }
  // After Yes, SaveAllChanges has emptied the lists and nothing is left to roll back; after No,
  // this takes back the listed changes.
  ApplyChanges(false);
  StorePlacement();
  fClosing = true;
  reject();
}

void TQTemplatesEditor::closeEvent(QCloseEvent *Event) {
  StorePlacement();
  // fClosing is already set when OK or Cancel has dealt with the changes, so the question is not
  // asked twice.
  if (!fClosing && !ChangeList.empty()) {
    const int R = AskYesNoCancel(GetLngString(2993));
    if (R == IDCANCEL) {
      Event->ignore();
      return;
    }
    if (R == IDYES && !SaveAllChanges()) {
      // Ignoring the event keeps the window open, here so that the refused handle can be
      // corrected.
      Event->ignore();
      return;
    }
    ApplyChanges(false);
  }
  fClosing = true;
  QDialog::closeEvent(Event);
}
