// The actions of the filter being edited in the sorting office: the
// catalogue of addable actions and its menu, adding, editing and deleting
// actions, and the dialogs they are set up in.

#include <QMenu>
#include <QListWidget>
#include <QPushButton>

#include "filters/rules/filter_actions.h"
#include "filters/rules/making_actions.h"
#include "filters/rules/message_filters.h"
#include "filters/rules/tag_actions.h"
#include "filters/ui/action_setup.h"
#include "filters/ui/sorting_office.h"
#include "filters/ui/template_settings.h"
#include "foundation/data_container.h"
#include "foundation/main_requests.h"
#include "foundation/messages.h"
#include "model/model_services.h"
#include "platform/utf.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }


// The catalogue of addable actions: kind 0 an action (by key word), -1 a
// separator, 1 the flags menu, 2 the colour menu, 3 the priorities, 4 the tags menu.
struct TCatalogueRow {
  int Kind;
  // Only kind 0 rows carry a word; the other kinds hold nullptr. The menu builder hashes the word
  // of any kind it has no case for, so a new kind needs its own case there.
  const char16_t *Word;
};
// Row order is menu order. A word that CreateFilterAction does not know drops out of the menu
// silently. ActionOfCommandValue scans this table too, and the first row with a matching class
// wins, so moving rows can change which action a command value yields.
constexpr TCatalogueRow kCatalogue[] = {
    {0, u"MoveMessage"},      {0, u"CopyMessage"},  {0, u"ExportMessage"},         {0, u"CreateFormatted"},
    {0, u"Print"},            {0, u"ExtractFiles"}, {0, u"SetMemo"},               {-1, nullptr},
    {0, u"Delete"},           {0, u"DeleteFromServer"}, {-1, nullptr},             {1, nullptr},
    {4, nullptr},             {-1, nullptr},        {0, u"AddToAddressBook"},      {0, u"DeleteFromAddressBook"},
    {-1, nullptr},            {0, u"CreateMessage"}, {0, u"Reply"},                {0, u"ConfirmRead"},
    {0, u"Forward"},          {0, u"Redirect"},     {-1, nullptr},                 {0, u"PlaySound"},
    {0, u"RunExternal"},      {0, u"RemindLater"},  {0, u"CreateEvent"},           {0, u"decrypt"},
    {0, u"ExportSignature"},  {-1, nullptr},        {0, u"UserParam"},
};
constexpr TCatalogueRow kFlagsMenu[] = {
    {0, u"MarkRead"}, {0, u"MarkUnread"}, {0, u"ToggleRead"}, {0, u"setReplied"}, {0, u"setForwarded"},
    {-1, nullptr},    {0, u"Park"},       {0, u"Unpark"},     {0, u"ToggleParked"}, {-1, nullptr},
    {0, u"Flag"},     {0, u"Unflag"},     {0, u"ToggleFlagged"}, {-1, nullptr},  {2, nullptr},
    {3, nullptr},
};
constexpr TCatalogueRow kTagsMenu[] = {{0, u"SetTags"}, {0, u"AddTags"}, {0, u"ClearTags"}, {0, u"ClearAllTags"}};

}  // namespace

void TActionEditor::AddCatalogueMenu() {
  // A std::function, because the lambda calls itself for the nested menus: the catalogue opens the
  // flags menu, whose last rows open the colour menu and add the priorities. The reference
  // captures are fine here since every submenu is filled before this method returns.
  const std::function<void(QMenu *, const TCatalogueRow *, std::size_t)> fill = [&](QMenu *M, const TCatalogueRow *R,
                                                                                      std::size_t N) {
    for (std::size_t i = 0; i < N; ++i) {
      switch (R[i].Kind) {
      case -1: M->addSeparator(); break;
      case 1: fill(M->addMenu(Q(GetLngStringDef(2462, u"Flags"))), kFlagsMenu, std::size(kFlagsMenu)); break;
      case 4: fill(M->addMenu(tr("Tags")), kTagsMenu, std::size(kTagsMenu)); break;
      // RefillColorGroups remembers the submenu it is given, so later calls without an argument
      // refill this same menu.
      case 2: RefillColorGroups(M->addMenu(Q(GetLngStringDef(2463, u"Assign to colour group")))); break;
      case 3: {
        const std::pair<int, const char16_t *> prios[] = {{2464, u"Set priority to High"},
                                                           {2465, u"Set priority to Normal"},
                                                           {2466, u"Set priority to Low"}};
        // The position p picks both the caption and the priority, so prios and the chain below
        // must keep one order: 0 high, 1 normal, 2 low. The handler copies p, because it runs long
        // after the loop has ended.
        for (int p = 0; p < 3; ++p)
          M->addAction(Q(GetLngStringDef(prios[p].first, prios[p].second)), this, [this, p] {
            RunCommand([&] {
              auto a = std::make_unique<TFilterSetPriorityAction>();
              a->Priority = p == 0 ? mfpHigh : p == 1 ? mfpNormal : mfpLow;
              AddReadyAction(std::move(a));
            });
          });
        break;
      }
      default: {
        const std::uint32_t id = FilterNameHash(R[i].Word);
        // A throwaway instance supplies the menu text and shows whether the word names an action
        // at all. The break after a failed probe leaves the switch only, so the next row is still
        // handled. The click creates a fresh action from the identifier.
        std::unique_ptr<TFilterAction> probe = CreateFilterAction(id);
        if (!probe) break;
        QAction *a = M->addAction(Q(probe->GetMenuTextW()), this, [this, id] { RunCommand([&] { AddFilterAction(id); }); });
        a->setData(static_cast<qulonglong>(id));
        break;
      }
      }
    }
  };
  fill(fAddMenu, kCatalogue, std::size(kCatalogue));
}

// ---- Actions of the filter

TFilterAction *TActionEditor::CurrentAction() {
  if (!CurRule) return nullptr;
  const int row = lActions->currentRow();
  if (row >= 0 && row < CurRule->Count()) return CurRule->GetAction(row);
  // Without a valid current row, a lone action is still taken as the current one, so edit and
  // delete work without a selection. With two or more actions the result is nullptr.
  return CurRule->Count() == 1 ? CurRule->GetAction(0) : nullptr;
}

namespace {

// The tag actions' dialog: the action hands its kind (value 2001) and its
// tags (value 2002) over as special data, the program's tag dialog edits them.
class TTagActionDialog final : public TDialogController {
public:
  // There is no form behind this controller; Execute shows the tag editor itself, with fOwner
  // passed to it.
  explicit TTagActionDialog(QWidget *Owner) : TDialogController(nullptr), fOwner(Owner) {}
  void SetSpecialData(TDataContainer *AData) override {
    if (!AData) return;
    fData.SetInt(2001, AData->GetInt(2001));
    fData.SetWStr(2002, AData->GetWStr(2002));
  }
  void GetSpecialData(TDataContainer *AData) override {
    // Only the tags go back to the action; its kind is input to the dialog.
    if (AData) AData->SetWStr(2002, fData.GetWStr(2002));
  }
  // Calls the editor hook without testing it, so the class may be used only when TagActionEditor()
  // is set, as EditAction checks first.
  int Execute() override { return TagActionEditor()(fData, fOwner) ? 1 : 2; }

private:
  QWidget *fOwner;
  TDataContainer fData;
};

}  // namespace

bool TActionEditor::EditAction(TFilterAction *A) {
  // An action with nothing to set up counts as confirmed, so AddFilterAction adds it without a
  // dialog.
  if (!A->NeedEdit()) return true;
  if (dynamic_cast<TFilterSetTagsAction *>(A) && TagActionEditor()) {
    TTagActionDialog d(this);
    return A->Edit(d);
  }
  // The actions with a template use the template settings form, the signature
  // export its own dialog, every other one the shared setup form.
  const std::u16string id = A->IDName();
  // Stays -1 when no template page applies. Redirect is kept out of the last branch by name, so it
  // goes on to the shared setup form, as does an action whose own page index is negative.
  int page = -1;
  if (id == u"Print" || id == u"SetMemo")
    page = TTplSortActionSettings::tsReply;
  else if (id == u"CreateFormatted")
    page = TTplSortActionSettings::tsNewFiltered;
  else if (auto *m = dynamic_cast<TFilterMakeNewAction *>(A); m && id != u"Redirect")
    page = m->GetDlgPageIndex();
  if (page >= 0) {
    TTplSortActionSettings d(this);
    d.User = LastUser;
    d.SetPage(page);
    TDialogController c(&d);
    return A->Edit(c);
  }
  if (id == u"ExportSignature") {
    TDlgExportMsgSignature d(this);
    TDialogController c(&d);
    return A->Edit(c);
  }
  // The form is built once and kept, so whatever depends on the action or the account is set again
  // below before each use. The colour groups come through a callback that asks the hook on every
  // call, not from a list stored here.
  if (!fSetup) {
    fSetup = std::make_unique<TActionSetup>(this);
    // The colour list shows the groups in the order the colour action counts them.
    fSetup->ColourGroups = [] {
      std::vector<std::pair<std::u16string, std::uint32_t>> r;
      if (ColourGroupListHook())
        for (const TColourGroupEntry &g : ColourGroupListHook()()) r.emplace_back(g.Name, g.Id);
      return r;
    };
  }
  fSetup->User = LastUser;
  fSetup->Prepare(A->ID());
  TDialogController c(fSetup.get());
  return A->Edit(c);
}

void TActionEditor::RefillColorGroups(QMenu *AParent) {
  if (AParent) fActColorMenu = AParent;
  // Before the menu has been built there is nothing to refill, so an early call does nothing.
  if (!fActColorMenu) return;
  // Clearing first lets the method run repeatedly without doubling the entries.
  fActColorMenu->clear();
  // The generic group, then every colour group after the first, by identifier.
  std::vector<std::pair<std::u16string, std::uint32_t>> entries{{GetLngStringDef(910, u"<Generic Group>"), 0}};
  const std::vector<TColourGroupEntry> groups =
      ColourGroupListHook() ? ColourGroupListHook()() : std::vector<TColourGroupEntry>();
  // Index 0 is skipped because the generic entry with identifier 0 stands in its place: groups A,
  // B, C give generic, B, C. With no hook or an empty list only the generic entry remains.
  for (std::size_t i = 1; i < groups.size(); ++i) entries.emplace_back(groups[i].Name, groups[i].Id);
  for (const auto &[name, id] : entries) {
    // The init capture gives each entry its own copy of the identifier; the binding itself refers
    // to the local vector, which is gone when the entry is clicked.
    QAction *a = fActColorMenu->addAction(Q(name), this, [this, id = id] {
      RunCommand([&] {
        auto c = std::make_unique<TFilterSetColourAction>();
        c->CGroup = id;
        AddReadyAction(std::move(c));
      });
    });
    a->setData(static_cast<qulonglong>(id));
  }
  fActColorMenu->addSeparator();
  QAction *manage = fActColorMenu->addAction(Q(GetLngStringDef(912, u"Manage Colour Groups...")), this, [] {
    // The main window opens the colour groups of the global preferences.
    MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kRequestColourGroups, 4);
  });
  // Group identifiers are unsigned, so -1 cannot be mistaken for one of them.
  manage->setData(-1);
}

bool TActionEditor::AddReadyAction(std::unique_ptr<TFilterAction> A) {
  // The action is owned by this call, so it is destroyed when there is no filter to take it.
  if (!CurRule || !CurFilter || !A) return false;
  // The old text must be read before the rule changes; RecordBodyChange gets it as the state to
  // compare or return to.
  const std::u16string before = CurFilter->GetText();
  CurRule->Add(std::move(A));
  // The new action is the last one, so its row is selected: adding to two actions selects row 2.
  FillActions(CurRule->Count() - 1);
  RecordBodyChange(before);
  return true;
}

bool TActionEditor::AddFilterAction(std::uint32_t AID) {
  if (!CurRule || !CurFilter) return false;
  std::unique_ptr<TFilterAction> a = CreateFilterAction(AID);
  if (!a) return false;
  // A new action takes its defaults (templates) from the account.
  a->SetUser(LastUser);
  // Setting up comes before adding, so a cancelled dialog leaves the rule untouched and the new
  // action is simply discarded.
  if (!EditAction(a.get())) return false;
  const std::u16string before = CurFilter->GetText();
  CurRule->Add(std::move(a));
  FillActions(CurRule->Count() - 1);
  RecordBodyChange(before);
  return true;
}

std::uint32_t TActionEditor::ActionOfCommandValue(std::uint32_t AValue) {
  // The menu's values name an action class by the hash of its class name
  // without the leading "T", or, for a few, by the hash of its key word.
  static constexpr const char16_t *keyRows[] = {u"SetMemo",      u"SetTags",      u"AddTags",   u"ClearTags",
                                                u"ClearAllTags", u"setForwarded", u"setReplied"};
  // Key words are tried before class names, so a value matching one of them never reaches the
  // class scans.
  for (const char16_t *w : keyRows)
    if (FilterNameHash(w) == AValue) return FilterNameHash(w);
  const auto scan = [&](const TCatalogueRow *R, std::size_t N) -> std::uint32_t {
    for (std::size_t i = 0; i < N; ++i) {
      if (R[i].Kind != 0) continue;
      const std::uint32_t id = FilterNameHash(R[i].Word);
      std::unique_ptr<TFilterAction> a = CreateFilterAction(id);
      if (!a) continue;
      const std::string cls = a->ClassName();
      // A class named TFilterSetColourAction would match the hash of "FilterSetColourAction". The
      // result is the hash of the row's key word, not AValue, because CreateFilterAction is called
      // with key word hashes.
      if (cls.size() > 1 && cls[0] == 'T' && FilterNameHash(Utf8ToUtf16(cls.substr(1))) == AValue) return id;
    }
    return 0;
  };
  if (std::uint32_t id = scan(kCatalogue, std::size(kCatalogue))) return id;
  if (std::uint32_t id = scan(kFlagsMenu, std::size(kFlagsMenu))) return id;
  if (std::uint32_t id = scan(kTagsMenu, std::size(kTagsMenu))) return id;
  // The table scans cannot find these: colour and priority sit in the menu as kinds 2 and 3,
  // without a word, and the first word is in no table.
  for (const char16_t *extra : {u"SendWirelessMessage", u"SetColour", u"Priority"})
    if (std::unique_ptr<TFilterAction> a = CreateFilterAction(FilterNameHash(extra))) {
      const std::string cls = a->ClassName();
      if (FilterNameHash(Utf8ToUtf16(cls.substr(1))) == AValue) return FilterNameHash(extra);
    }
  return 0;
}

bool TActionEditor::AddFilterActionCommand(std::uint32_t AValue) {
  const std::uint32_t id = ActionOfCommandValue(AValue);
  // A result of 0 means no class was named, and nothing is created.
  return id && AddFilterAction(id);
}

bool TActionEditor::EditSelectedAction() {
  TFilterAction *a = CurrentAction();
  // The dialog works on the action already in the rule, so nothing is added afterwards; the list
  // is refilled to show the new settings.
  if (!a || !CurFilter || !EditAction(a)) return false;
  const int row = lActions->currentRow();
  const std::u16string before = CurFilter->GetText();
  FillActions(row);
  RecordBodyChange(before);
  return true;
}

void TActionEditor::DeleteSelectedAction() {
  TFilterAction *a = CurrentAction();
  if (!a || !CurFilter) return;
  const std::u16string before = CurFilter->GetText();
  // Delete returns the row that the refilled list then selects.
  const int row = CurRule->Delete(a);
  FillActions(row);
  RecordBodyChange(before);
}

