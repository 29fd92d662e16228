/*
 * Builds the spell checker's dialogs on top of the engines and user dictionaries that
 * SpellCentre() offers. The options dialog edits copies of the engines' settings and writes them
 * back on OK. The dictionary editor changes the user dictionaries directly, word by word, and
 * remembers which one was edited last. The suggestion dialog ends with an smr code that tells what
 * to do with the word; ShowSpellSuggester turns it into a number, while TSuggesterDlg passes it to
 * the manual checker, which gets its dialog through a factory installed during static
 * initialisation. Lists shown in combo boxes share their index with a vector, so the two have to
 * be filled together.
 */
#include "texteditor/ui/spell_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/ui/dialog_utils.h"
#include "texteditor/spell/manual_speller.h"
#include "texteditor/spell/user_dic_files.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

// Ties one option bit of the engines to the object name and the caption of its check box.
struct TBoxDef {
  std::uint32_t Bit;
  const char *Name;
  const char *Caption;
};
// The order here is the order on the form. Bit is tested against the masks from SupportedOptions()
// and GetOptions(), so it has to agree with the engines; a new row needs no other change in this
// dialog.
constexpr TBoxDef kBoxes[] = {
    {0x1, "cbIgnoreCaps", "Ignore capitalised &words (e.g., Europe)"},
    {0x2, "cbIgnoreMixed", "Ignore words with mi&xed case (e.g., SuperBase)"},
    {0x4, "cbIgnoreNumbers", "Ignore words with &numbers (e.g., Win32)"},
    {0x8, "cbIgnoreAllCaps", "Ignore &all-caps words (e.g., FYI)"},
    {0x400, "cbCase", "&Case-sensitive"},
    {0x4000, "cbSplit", "Suggest split wor&ds"},
    {0x8000, "cbPhonetic", "&Phonetic suggestions"},
    {0x10000, "cbTypo", "&Typographical suggestions"},
    {0x40000, "cbIgnoreRoman", "Ignore word composed of all roman numerals (e.g., XXIV)"},
    {0x80000, "cbSuggestFromUserDict", "Suggest from User Dictionaries"},
};

// The position in this table is also the item index in cbAction. WordClicked and bAddWordClick
// translate between the two through the table, so the combo box must be filled from it in the same
// order.
constexpr std::pair<int, const char *> kActions[] = {{udaIgnore, "Ignore (treat as correctly spelled)"},
                                                     {udaChange, "Change automatically"},
                                                     {udaChangeCase, "Auto change with preserved case"},
                                                     {udaConditional, "Conditional change"},
                                                     {udaConditionalCase, "Conditional change (case preserved)"},
                                                     {udaExclude, "Exclude"}};

QPushButton *Button(QWidget *Parent, const char *Name, const char *Caption) {
  auto *b = new QPushButton(QString::fromUtf8(Caption), Parent);
  b->setObjectName(QString::fromLatin1(Name));
  // Dialog buttons are auto-default by default and would take over Enter when focused; here Enter
  // stays with the button given setDefault().
  b->setAutoDefault(false);
  return b;
}

std::u16string DisplayNameOf(IWMEUserDictionary &D) {
  std::vector<char16_t> buf(1024, 0);
  // The result is read up to the first zero character, and a non-zero return counts as failure and
  // gives an empty string.
  return D.GetDisplayName(buf.data(), static_cast<int>(buf.size())) == 0 ? std::u16string(buf.data())
                                                                          : std::u16string();
}

// Works as DisplayNameOf does; the result is a list of language codes that FillLex searches with
// IsWordInList.
std::u16string LanguagesOf(IWMEUserDictionary &D) {
  std::vector<char16_t> buf(1024, 0);
  return D.GetLanguages(buf.data(), static_cast<int>(buf.size())) == 0 ? std::u16string(buf.data())
                                                                        : std::u16string();
}

// Every user dictionary of every engine, in engine order.
std::vector<IWMEUserDictionaryPtr> AllUserDics() {
  std::vector<IWMEUserDictionaryPtr> out;
  TWMESpellCentre *c = SpellCentre();
  // Without a spell centre the list is empty, which the dialogs show as an empty combo box.
  if (!c) return out;
  for (int e = 0; e < c->EngineCount(); ++e) {
    auto engine = c->Engines(e);
    // Positions without a dictionary are skipped, so an index into the result is not an engine's
    // own dictionary index.
    for (int i = 0; i < engine->GetDictionaryCount(); ++i)
      if (auto d = engine->GetDictionary(i)) out.push_back(d);
  }
  return out;
}

// Null without a configuration database; callers have to check before using the block.
TDataContainer *ConfigSpellBlock() {
  TConfigDB *db = GetConfigDB();
  return db ? db->SpellConfig() : nullptr;
}

}  // namespace

// ---- Options -------------------------------------------------------------------------------

TSpellOptionDialog::TSpellOptionDialog(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("SpellOptionDialog"));
  setWindowTitle(QStringLiteral("Spell Checking Options"));
  auto *layout = new QVBoxLayout(this);
  tcEngines = new QTabBar(this);
  tcEngines->setObjectName(QStringLiteral("tcEngines"));
  layout->addWidget(tcEngines);
  for (const auto &d : kBoxes) {
    auto *b = new QCheckBox(QString::fromUtf8(d.Caption), this);
    b->setObjectName(QString::fromLatin1(d.Name));
    layout->addWidget(b);
    Boxes.push_back({d.Bit, b});
  }
  rgSuggest = new QGroupBox(QStringLiteral("Suggestions"), this);
  rgSuggest->setObjectName(QStringLiteral("rgSuggest"));
  auto *g = new QVBoxLayout(rgSuggest);
  fDepthGroup = new QButtonGroup(this);
  rbFast = new QRadioButton(QStringLiteral("&Fast but less accurate"), rgSuggest);
  rbModerate = new QRadioButton(QStringLiteral("&Moderately fast and accurate"), rgSuggest);
  rbSlow = new QRadioButton(QStringLiteral("&Slow but accurate"), rgSuggest);
  // The ids 0, 1 and 2 are what SuggestIndex() returns, and LoadTab and StoreTab translate them
  // from and to depths.
  int id = 0;
  for (QRadioButton *r : {rbFast, rbModerate, rbSlow}) {
    g->addWidget(r);
    fDepthGroup->addButton(r, id++);
  }
  rbModerate->setChecked(true);
  layout->addWidget(rgSuggest);
  auto *buttons = new QHBoxLayout;
  bOK = Button(this, "bOK", "&OK");
  bOK->setDefault(true);
  bCancel = Button(this, "bCancel", "Cancel");
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  layout->addLayout(buttons);
  connect(bOK, &QPushButton::clicked, this, [this] {
    // Has to come before accept(), so that the engines already hold the new settings when exec()
    // returns and ShowSpellOptions saves them.
    Apply();
    accept();
  });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);

  if (TWMESpellCentre *c = SpellCentre()) {
    // The settings are copied into arrays with room for kMaxEngines, so further engines get no
    // tab. Editing the copies is what lets Cancel leave the engines untouched.
    fEngineCount = std::min(c->EngineCount(), kMaxEngines);
    for (int i = 0; i < fEngineCount; ++i) {
      auto e = c->Engines(i);
      fOptionsArr[i] = e->GetOptions();
      fDepthArr[i] = e->GetDepth();
      tcEngines->addTab(Q(e->GetName()));
    }
  }
  // Connected after the tabs are added, because adding the first one already changes the current
  // tab. On a change the boxes still show the tab being left, so they are stored before LoadTab
  // overwrites them.
  connect(tcEngines, &QTabBar::currentChanged, this, [this](int I) {
    if (fLastIdx >= 0) StoreTab(fLastIdx);
    LoadTab(I);
  });
  if (fEngineCount > 0) {
    tcEngines->setCurrentIndex(0);
    // Tab 0 is already current at this point, so setCurrentIndex sends no signal and the boxes
    // have to be loaded directly.
    LoadTab(0);
  }
}

QCheckBox *TSpellOptionDialog::Box(std::uint32_t Bit) const {
  for (const auto &b : Boxes)
    if (b.Bit == Bit) return b.Box;
  // Null for a bit that has no row in kBoxes.
  return nullptr;
}

int TSpellOptionDialog::SuggestIndex() const { return fDepthGroup->checkedId(); }

void TSpellOptionDialog::SetSuggestIndex(int I) {
  if (I < 0) {
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // for the moment to reach a state with no choice.
    fDepthGroup->setExclusive(false);
    for (QAbstractButton *b : fDepthGroup->buttons()) b->setChecked(false);
    fDepthGroup->setExclusive(true);
  } else if (QAbstractButton *b = fDepthGroup->button(I)) {
    b->setChecked(true);
  }
}

void TSpellOptionDialog::LoadTab(int Index) {
  if (Index < 0 || Index >= fEngineCount) return;
  const std::uint32_t supported = SpellCentre()->Engines(Index)->SupportedOptions();
  for (const auto &b : Boxes) {
    const bool on = (supported & b.Bit) != 0;
    b.Box->setEnabled(on);
    // An option the engine lacks is shown unchecked even if its bit is set; StoreTab skips the
    // disabled box, so the bit survives.
    b.Box->setChecked(on && (fOptionsArr[Index] & b.Bit) != 0);
  }
  const int depth = fDepthArr[Index];
  rgSuggest->setEnabled(depth >= 0);
  // Depths below 34 show as fast, 34 to 66 as moderate and higher ones as slow; a negative depth
  // shows no choice and disables the group.
  SetSuggestIndex(depth < 0 ? -1 : depth < 34 ? 0 : depth <= 66 ? 1 : 2);
  fLastIdx = Index;
}

void TSpellOptionDialog::StoreTab(int Index) {
  if (Index < 0 || Index >= fEngineCount) return;
  for (const auto &b : Boxes) {
    // A disabled box says nothing about its bit, so the value read from the engine is kept.
    if (!b.Box->isEnabled()) continue;
    if (b.Box->isChecked())
      fOptionsArr[Index] |= b.Bit;
    else
      fOptionsArr[Index] &= ~b.Bit;
  }
  const int item = SuggestIndex();
  // Writes one fixed depth per choice, each within the band LoadTab maps to the same button: 20,
  // 50 and 100 load as 0, 1 and 2 again. A depth of 40 therefore becomes 50 once its tab is
  // stored. No choice gives -1, which loads as no choice.
  fDepthArr[Index] = item == 0 ? 20 : item == 1 ? 50 : item == 2 ? 100 : -1;
}

void TSpellOptionDialog::Apply() {
  // Edits on the visible tab exist only in the widgets until now; the other tabs were stored when
  // they were left.
  StoreTab(tcEngines->currentIndex());
  TWMESpellCentre *c = SpellCentre();
  if (!c) return;
  // The centre is asked again because its engine count may differ from the one at construction;
  // the smaller count keeps both the array and the engines in range.
  for (int i = 0; i < std::min(fEngineCount, c->EngineCount()); ++i) {
    c->Engines(i)->SetOptions(fOptionsArr[i]);
    c->Engines(i)->SetDepth(fDepthArr[i]);
  }
}

bool ShowSpellOptions(QWidget *AOwner, TDataContainer *Storage) {
  TSpellOptionDialog dlg(AOwner);
  if (dlg.exec() != QDialog::Accepted) return false;
  // A block given by the caller takes precedence over the one in the configuration database.
  TDataContainer *block = Storage ? Storage : ConfigSpellBlock();
  if (block && SpellCentre()) {
    SpellCentre()->SaveOptions(block);
    auto *stored = dynamic_cast<TStoredConfigItem *>(block);
    // SaveOptions fills the block; only a stored item that has changed and has a storage behind it
    // is written out here. For other containers the saving is left to their owner.
    if (stored && stored->Modified() && stored->Storage) stored->SaveChanges();
  }
  return true;
}

// ---- The dictionary editor -----------------------------------------------------------------

TWMEDictionaryEditor::TWMEDictionaryEditor(QWidget *Owner, TDataContainer *SpellConfig)
    : TBasicForm(Owner), fSpellConfig(SpellConfig ? SpellConfig : ConfigSpellBlock()) {
  setObjectName(QStringLiteral("WMEDictionaryEditor"));
  setWindowTitle(QStringLiteral("Edit Dictionaries"));
  auto *layout = new QGridLayout(this);
  auto *lWordsCap = new QLabel(QStringLiteral("&Words:"), this);
  eWordW = new QLineEdit(this);
  eWordW->setObjectName(QStringLiteral("eWordW"));
  lWordsCap->setBuddy(eWordW);
  lWords = new QListWidget(this);
  lWords->setObjectName(QStringLiteral("lWords"));
  lAction = new QLabel(QStringLiteral("A&ction:"), this);
  cbAction = new QComboBox(this);
  cbAction->setObjectName(QStringLiteral("cbAction"));
  for (const auto &[a, caption] : kActions) cbAction->addItem(QString::fromUtf8(caption));
  lAction->setBuddy(cbAction);
  lOther = new QLabel(QStringLiteral("Ot&her word:"), this);
  eOtherW = new QLineEdit(this);
  eOtherW->setObjectName(QStringLiteral("eOtherW"));
  lOther->setBuddy(eOtherW);
  bAddWord = Button(this, "bAddWord", "&Add word");
  bDelWord = Button(this, "bDelWord", "&Delete Word");
  layout->addWidget(lWordsCap, 0, 0);
  layout->addWidget(eWordW, 1, 0);
  layout->addWidget(lWords, 2, 0, 4, 1);
  layout->addWidget(lAction, 0, 1);
  layout->addWidget(cbAction, 1, 1);
  layout->addWidget(lOther, 2, 1);
  layout->addWidget(eOtherW, 3, 1);
  layout->addWidget(bAddWord, 4, 1);
  layout->addWidget(bDelWord, 5, 1);
  gbDic = new QGroupBox(QStringLiteral("Dictionary"), this);
  gbDic->setObjectName(QStringLiteral("gbDic"));
  auto *g = new QGridLayout(gbDic);
  auto *lFile = new QLabel(QStringLiteral("&File:"), gbDic);
  cbLex = new QComboBox(gbDic);
  cbLex->setObjectName(QStringLiteral("cbLex"));
  lFile->setBuddy(cbLex);
  lLang = new QLabel(gbDic);
  lLang->setObjectName(QStringLiteral("lLang"));
  bNewDic = Button(gbDic, "bNewDic", "&New File...");
  bAddDic = Button(gbDic, "bAddDic", "Add &File");
  bDelDic = Button(gbDic, "bDelDic", "&Remove");
  // Present in the layout but disabled, and not connected to anything.
  for (QPushButton *b : {bNewDic, bAddDic, bDelDic}) b->setEnabled(false);
  bImport = Button(gbDic, "bImport", "I&mport...");
  bExport = Button(gbDic, "bExport", "&Export...");
  g->addWidget(lFile, 0, 0);
  g->addWidget(cbLex, 0, 1, 1, 3);
  g->addWidget(new QLabel(QStringLiteral("Language:"), gbDic), 1, 0);
  g->addWidget(lLang, 1, 1, 1, 3);
  g->addWidget(bNewDic, 2, 0);
  g->addWidget(bAddDic, 2, 1);
  g->addWidget(bDelDic, 2, 2);
  g->addWidget(bImport, 3, 0);
  g->addWidget(bExport, 3, 1);
  layout->addWidget(gbDic, 6, 0, 1, 2);
  bClose = Button(this, "bClose", "Close");
  bClose->setDefault(true);
  layout->addWidget(bClose, 7, 1);
  connect(bClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(bAddWord, &QPushButton::clicked, this, [this] { bAddWordClick(); });
  connect(bDelWord, &QPushButton::clicked, this, [this] { bDelWordClick(); });
  connect(bImport, &QPushButton::clicked, this, [this] { bImportClick(); });
  connect(bExport, &QPushButton::clicked, this, [this] { bExportClick(); });
  connect(lWords, &QListWidget::currentRowChanged, this, [this](int) { WordClicked(); });
  FillLex();
  // Connected after FillLex, so filling the combo box does not refresh the word list for each
  // item; the direct call below does it once.
  connect(cbLex, &QComboBox::currentIndexChanged, this, [this](int) { LexChanged(); });
  LexChanged();
}

IWMEUserDictionaryPtr TWMEDictionaryEditor::SelectedDic() const {
  const int i = cbLex->currentIndex();
  // cbLex and fUserDics share their index. An empty combo box has index -1 and gives null, which
  // the callers take as nothing to do.
  return i >= 0 && i < static_cast<int>(fUserDics.size()) ? fUserDics[static_cast<std::size_t>(i)] : nullptr;
}

void TWMEDictionaryEditor::FillLex() {
  fUserDics = AllUserDics();
  cbLex->clear();
  for (const auto &d : fUserDics) cbLex->addItem(Q(DisplayNameOf(*d)));
  int sel = fUserDics.empty() ? -1 : 0;
  if (auto *block = dynamic_cast<TSpellerConfigBlock *>(fSpellConfig)) {
    // The last edited dictionary is found by its display name, so of several with the same name
    // the first is chosen. If it is gone, the first dictionary of the list stays selected.
    const int at = cbLex->findText(Q(block->GetLastEditedUDic()));
    if (at >= 0) sel = at;
  }
  cbLex->setCurrentIndex(sel);
}

void TWMEDictionaryEditor::LexChanged() {
  auto d = SelectedDic();
  // For a dictionary whose only action is udaIgnore, the action and the other word carry no
  // choice, so their controls are hidden.
  const bool actions = d && d->SupportedActions() != udaIgnore;
  for (QWidget *w : std::initializer_list<QWidget *>{lAction, cbAction, lOther, eOtherW}) w->setVisible(actions);
  FillWords();
}

void TWMEDictionaryEditor::FillWords() {
  // Read before clear(), which loses the current row; it is used below to keep the place in the
  // list.
  const int previous = lWords->currentRow();
  lWords->clear();
  ReplaceL.clear();
  auto d = SelectedDic();
  if (!d) {
    lLang->clear();
    return;
  }
  const int count = d->GetWordCount();
  std::vector<char16_t> word(256), other(256);
  for (int i = 0; i < count; ++i) {
    // Each size goes in as the buffer's capacity and comes back as the length used, so both are
    // set anew for every word.
    int ws = 256, os = 256, action = 0;
    // An unreadable word is left out of lWords and ReplaceL alike, which keeps their rows matching
    // for WordClicked.
    if (d->GetWord(i, word.data(), ws, action, other.data(), os) != 0) continue;
    lWords->addItem(Q(std::u16string(word.data(), static_cast<std::size_t>(ws))));
    ReplaceL.emplace_back(std::u16string(other.data(), static_cast<std::size_t>(os)), action);
  }
  lLang->setText(Q(GetSpellLanguageName(LanguagesOf(*d))));
  int sel = -1;
  // The word in the edit line wins, so a word just added becomes the selected one. Otherwise the
  // old row is kept within range: after deleting row 4 of five words, rows 0 to 3 remain and row 3
  // is selected; a previous row of -1 gives row 0.
  const auto found = lWords->findItems(eWordW->text(), Qt::MatchExactly);
  if (!eWordW->text().isEmpty() && !found.isEmpty())
    sel = lWords->row(found.front());
  else if (lWords->count() > 0)
    sel = std::clamp(previous, 0, lWords->count() - 1);
  if (sel >= 0) {
    // Selecting a row would otherwise run WordClicked and overwrite what the user has typed in the
    // edit fields.
    const QSignalBlocker block(lWords);
    lWords->setCurrentRow(sel);
    lWords->scrollToItem(lWords->item(sel));
  }
}

void TWMEDictionaryEditor::WordClicked() {
  const int i = lWords->currentRow();
  // Clearing the list can report row -1, and ReplaceL may be empty at that moment.
  if (i < 0 || i >= static_cast<int>(ReplaceL.size())) return;
  eWordW->setText(lWords->item(i)->text());
  // An action missing from kActions is shown as the first entry.
  int index = 0;
  for (int k = 0; k < static_cast<int>(std::size(kActions)); ++k)
    if (kActions[k].first == ReplaceL[static_cast<std::size_t>(i)].second) index = k;
  cbAction->setCurrentIndex(index);
  eOtherW->setText(Q(ReplaceL[static_cast<std::size_t>(i)].first));
}

void TWMEDictionaryEditor::bAddWordClick() {
  auto d = SelectedDic();
  if (!d) return;
  const std::u16string word = U(eWordW->text().trimmed()), other = U(eOtherW->text().trimmed());
  // With nothing selected in cbAction, the first entry of kActions is used.
  const int action = kActions[std::max(cbAction->currentIndex(), 0)].first;
  // An empty other word is passed as null. On failure the list and the edit fields stay as they
  // are.
  if (d->AddWord(word.c_str(), action, other.empty() ? nullptr : other.c_str()) != 0) return;
  fChanged = true;
  FillWords();
}

void TWMEDictionaryEditor::bDelWordClick() {
  auto d = SelectedDic();
  if (!d) return;
  const std::u16string word = U(eWordW->text().trimmed());
  // When the dictionary refuses, for which it returns non-zero, the dialog is not marked as
  // changed.
  if (d->DeleteWord(word.c_str()) != 0) return;
  fChanged = true;
  FillWords();
}

void TWMEDictionaryEditor::bImportClick() {
  auto d = SelectedDic();
  if (!d) return;
  QString file;
  // Cancelling the file choice leaves the dictionary and fChanged untouched.
  if (!FileDialog(Q(GetLngStringDef(666, u"Import dictionary")), QString(), QString(), file, this, true,
                  QStringLiteral("txt"), Q(GetLngStringDef(534, u"Text files (*.txt)|*.txt|All files (*.*)|*.*"))))
    return;
  ImportUserDictionary(*d, U(file), GetUserDicCodePage(*d));
  fChanged = true;
  FillWords();
}

void TWMEDictionaryEditor::bExportClick() {
  auto d = SelectedDic();
  if (!d) return;
  QString file;
  if (!FileDialog(Q(GetLngStringDef(667, u"Export dictionary")), QString(), QString(), file, this, false,
                  QStringLiteral("txt"), Q(GetLngStringDef(534, u"Text files (*.txt)|*.txt|All files (*.*)|*.*"))))
    return;
  // Exporting leaves the dictionary as it is, so fChanged is not set.
  ExportUserDictionary(*d, U(file), GetUserDicCodePage(*d));
}

// QDialog brings accept() and reject() together here, so the last edited dictionary is remembered
// whichever of them ends the dialog. With no dictionary listed, the remembered name is kept.
void TWMEDictionaryEditor::done(int R) {
  if (auto *block = dynamic_cast<TSpellerConfigBlock *>(fSpellConfig))
    if (cbLex->currentIndex() >= 0) block->SetLastEditedUDic(U(cbLex->currentText()));
  TBasicForm::done(R);
}

bool EditSpellDictionaries(QWidget *AOwner) {
  TWMEDictionaryEditor dlg(AOwner);
  dlg.exec();
  // Tells whether words were changed, not how the dialog was closed, since changes take effect at
  // once and closing cannot undo them.
  return dlg.Changed();
}

// ---- The suggestion dialog -----------------------------------------------------------------

TWMESpellSuggester::TWMESpellSuggester(QWidget *Owner, const TWMEIntArray &LngIDs)
    : TBasicForm(Owner), fLngIDs(LngIDs) {
  setObjectName(QStringLiteral("WMESpellSuggester"));
  setWindowTitle(QStringLiteral("Spell checking"));
  auto *layout = new QGridLayout(this);
  auto label = [this](const char *Text, QWidget *Buddy) {
    auto *l = new QLabel(QString::fromUtf8(Text), this);
    l->setBuddy(Buddy);
    return l;
  };
  eWordW = new QLineEdit(this);
  eWordW->setObjectName(QStringLiteral("eWordW"));
  eChangeW = new QLineEdit(this);
  eChangeW->setObjectName(QStringLiteral("eChangeW"));
  lSuggest = new QListWidget(this);
  lSuggest->setObjectName(QStringLiteral("lSuggest"));
  cbLex = new QComboBox(this);
  cbLex->setObjectName(QStringLiteral("cbLex"));
  layout->addWidget(label("&Not in dictionary:", eWordW), 0, 0);
  layout->addWidget(eWordW, 1, 0);
  layout->addWidget(label("&Change to:", eChangeW), 2, 0);
  layout->addWidget(eChangeW, 3, 0);
  layout->addWidget(label("&Suggestions:", lSuggest), 4, 0);
  layout->addWidget(lSuggest, 5, 0, 5, 1);
  layout->addWidget(label("Add &words to:", cbLex), 10, 0);
  layout->addWidget(cbLex, 11, 0);
  bChange = Button(this, "bChange", "&Change");
  bChangeAll = Button(this, "bChangeAll", "C&hange All");
  bIgnore = Button(this, "bIgnore", "&Ignore");
  bIgnoreAll = Button(this, "bIgnoreAll", "Ig&nore All");
  bAdd = Button(this, "bAdd", "&Add");
  Cancel = Button(this, "Cancel", "Cancel");
  bSuggest = Button(this, "bSuggest", "&Suggest");
  bUndo = Button(this, "bUndo", "&Undo");
  bOptions = Button(this, "bOptions", "&Options...");
  bDictionary = Button(this, "bDictionary", "&Dictionaries...");
  int row = 0;
  for (QPushButton *b : {bChange, bChangeAll, bIgnore, bIgnoreAll, bAdd, Cancel, bSuggest, bUndo, bOptions,
                         bDictionary})
    layout->addWidget(b, row++, 1);
  bUndo->setEnabled(false);
  // These codes are what exec() returns; ShowSpellSuggester and the manual checker decide by them
  // what happens to the word.
  connect(bChange, &QPushButton::clicked, this, [this] { done(smrYes); });
  connect(bChangeAll, &QPushButton::clicked, this, [this] { done(smrRetry); });
  connect(bIgnore, &QPushButton::clicked, this, [this] { done(smrNo); });
  connect(bIgnoreAll, &QPushButton::clicked, this, [this] { done(smrAbort); });
  connect(Cancel, &QPushButton::clicked, this, [this] { done(smrCancel); });
  connect(bAdd, &QPushButton::clicked, this, [this] { bAddClick(); });
  connect(bSuggest, &QPushButton::clicked, this, [this] { bSuggestClick(); });
  connect(bUndo, &QPushButton::clicked, this, [this] {
    eWordW->setText(Q(fOrigWord));
    // setText() does not send textEdited, so the button has to be disabled here.
    bUndo->setEnabled(false);
  });
  // Typing back the original word by hand disables Undo as well.
  connect(eWordW, &QLineEdit::textEdited, this, [this](const QString &T) { bUndo->setEnabled(U(T) != fOrigWord); });
  connect(lSuggest, &QListWidget::currentRowChanged, this, [this](int Row) {
    // With no row selected, the word from the upper line is offered as its own replacement.
    eChangeW->setText(Row >= 0 ? lSuggest->item(Row)->text() : eWordW->text());
  });
  connect(lSuggest, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *I) {
    // The text is set again because a double click on the row already current sends no
    // currentRowChanged, and eChangeW may have been edited since.
    eChangeW->setText(I->text());
    bChange->click();
  });
  connect(bOptions, &QPushButton::clicked, this, [this] { ShowSpellOptions(this); });
  connect(bDictionary, &QPushButton::clicked, this, [this] {
    // FillLex selects the first dictionary, so the earlier choice is put back by position if that
    // position still exists.
    const int at = cbLex->currentIndex();
    EditSpellDictionaries(this);
    FillLex();
    if (at >= 0 && at < cbLex->count()) cbLex->setCurrentIndex(at);
  });
}

void TWMESpellSuggester::FillSuggestions(const std::u16string &Word, int Depth) {
  // Clearing and filling must not reach the row handler, which would write to eChangeW; the text
  // is set once at the end.
  const QSignalBlocker block(lSuggest);
  lSuggest->clear();
  std::vector<char16_t> results(1024, 0);
  std::vector<std::uint16_t> scores(32, 0);
  if (TWMESpellCentre *c = SpellCentre(); c && !Word.empty())
    if (c->Suggest(fLngIDs, Word.c_str(), Depth, results.data(), static_cast<int>(results.size()), scores.data(),
                   static_cast<int>(scores.size())) == 0)
      for (std::size_t at = 0; at < results.size() && results[at];) {
        const std::u16string w(results.data() + at);
        lSuggest->addItem(Q(w));
        at += w.size() + 1;
      }
  // Without suggestions the word itself is offered, so Change leaves it as it was unless the user
  // edits it.
  eChangeW->setText(lSuggest->count() > 0 ? lSuggest->item(0)->text() : Q(Word));
}

// Prepares the dialog for one word and can be called again for the next. It also refills cbLex, so
// a dictionary to preselect has to be set afterwards.
void TWMESpellSuggester::Setup(const std::u16string &AWord) {
  fOrigWord = AWord;
  eWordW->setText(Q(AWord));
  bUndo->setEnabled(false);
  FillSuggestions(AWord, 50);
  FillLex();
}

void TWMESpellSuggester::FillLex() {
  cbLex->clear();
  fUserDics.clear();
  TWMESpellCentre *c = SpellCentre();
  if (c) {
    // The codes of the engine languages behind the dialog's languages.
    std::vector<std::u16string> codes;
    for (int l : fLngIDs) {
      TWMECentreLngItem *item = c->LanguageItem(l);
      if (!item) continue;
      for (int i = 0; i < item->Count(); ++i) codes.push_back(item->GetItem(i)->GetID());
    }
    for (const auto &d : AllUserDics()) {
      const std::u16string lngs = LanguagesOf(*d);
      // One matching code is enough for a dictionary to be offered. It enters fUserDics and cbLex
      // together, so bAddClick can use the combo box index for both.
      if (std::any_of(codes.begin(), codes.end(), [&](const std::u16string &C) { return IsWordInList(C, lngs); })) {
        fUserDics.push_back(d);
        cbLex->addItem(Q(DisplayNameOf(*d)));
      }
    }
  }
  if (cbLex->count() > 0) cbLex->setCurrentIndex(0);
  // With no suitable dictionary, adding is switched off altogether.
  cbLex->setEnabled(cbLex->count() > 0);
  bAdd->setEnabled(cbLex->count() > 0);
}

void TWMESpellSuggester::bAddClick() {
  const int i = cbLex->currentIndex();
  if (i < 0 || i >= static_cast<int>(fUserDics.size())) return;
  // Adds the word as it stands in the upper line, including the user's edits, not the original
  // word.
  const std::u16string w = U(eWordW->text());
  if (w.empty() || fUserDics[static_cast<std::size_t>(i)]->AddWord(w.c_str(), udaIgnore, nullptr) != 0) {
    // The dialog stays open after a failure, so the user can pick another dictionary or action.
    InfoBox(u"Word adding to user dictionary failed");
    return;
  }
  done(smrOK);
}

void TWMESpellSuggester::bSuggestClick() { FillSuggestions(U(eWordW->text()), -1); }

void TWMESpellSuggester::HideIgnoreButtons() {
  for (QPushButton *b : {bIgnore, bIgnoreAll}) {
    b->setVisible(false);
    // Disabling them too means that click() has no effect on the hidden buttons.
    b->setEnabled(false);
  }
}

// Shows the dialog for one word and returns 0 for change, 1 for cancel, 2 for a word added to a
// dictionary, 3 for change all, 4 for ignore and 5 for ignore all. AReplace is filled for 0 and 3
// and empty otherwise. X and Y take the position in and out; a negative X leaves the placing to
// the window system.
int ShowSpellSuggester(const TWMEIntArray &LngIDs, const std::u16string &AWord, QWidget *AOwner, int &X, int &Y,
                       bool HideIgnore, int &ALastDic, std::u16string &AReplace) {
  AReplace.clear();
  QPointer<TWMESpellSuggester> dlg = new TWMESpellSuggester(AOwner, LngIDs);
  if (HideIgnore) dlg->HideIgnoreButtons();
  if (X >= 0) dlg->move(X, Y);
  dlg->Setup(AWord);
  // Comes after Setup, which refills the list and selects the first dictionary; an index out of
  // range is ignored.
  if (ALastDic >= 0 && ALastDic < dlg->cbLex->count()) dlg->cbLex->setCurrentIndex(ALastDic);
  const int modal = dlg->exec();
  // The owner may have been destroyed while the dialog was open, taking it along. That counts as
  // cancel and leaves X, Y and ALastDic unchanged.
  if (!dlg) return 1;
  X = dlg->x();
  Y = dlg->y();
  // Read while the dialog still exists, as it is deleted before the result is evaluated.
  const std::u16string change = U(dlg->eChangeW->text());
  if (modal != smrCancel) ALastDic = dlg->cbLex->currentIndex();
  delete dlg;
  switch (modal) {
    case smrYes: AReplace = change; return 0;
    case smrOK: return 2;
    case smrRetry: AReplace = change; return 3;
    case smrNo: return 4;
    case smrAbort: return 5;
    default: return 1;
  }
}

// ---- The manual checker's dialog -----------------------------------------------------------

namespace {

// Adapts the suggestion dialog to the interface the manual checker works with. It owns the dialog,
// yet the Qt owner may free it earlier; the QPointer then turns null and the methods fall back to
// cancel, an empty text or index 0.
class TSuggesterDlg : public TWMESpellSuggesterDlg {
public:
  TSuggesterDlg(QWidget *Owner, int X, int Y, const TWMEIntArray &Lngs, int LastDic)
      : fDlg(new TWMESpellSuggester(Owner, Lngs)) {
    fDlg->fLastDic = LastDic;
    if (X >= 0) fDlg->move(X, Y);
  }
  ~TSuggesterDlg() override { delete fDlg.data(); }
  void Setup(const std::u16string &AWord) override {
    if (fDlg) fDlg->Setup(AWord);
  }
  int ShowModal() override { return fDlg ? fDlg->exec() : smrCancel; }
  std::u16string ChangeTo() override { return fDlg ? U(fDlg->eChangeW->text()) : std::u16string(); }
  int LastDic() override { return fDlg ? fDlg->cbLex->currentIndex() : 0; }
  void SetLastDic(int ADic) override {
    if (fDlg && ADic >= 0 && ADic < fDlg->cbLex->count()) fDlg->cbLex->setCurrentIndex(ADic);
  }
  void GetPos(int &X, int &Y) override {
    // The caller's values stay as they were when the dialog is gone.
    if (!fDlg) return;
    X = fDlg->x();
    Y = fDlg->y();
  }

private:
  QPointer<TWMESpellSuggester> fDlg;
};

}  // namespace

void InstallSpellSuggesterDialog() {
  SpellSuggesterDlgFactory() = [](void *Owner, int X, int Y, const TWMEIntArray &Lngs, int LastDic) {
    // Owner arrives as an untyped pointer, so the code using the factory must pass a QWidget
    // pointer or null; another type would not be noticed here.
    return std::make_unique<TSuggesterDlg>(static_cast<QWidget *>(Owner), X, Y, Lngs, LastDic);
  };
}

namespace {
// The constructor of the global object installs the factory before main() normally starts, so no
// explicit call is needed.
struct TSuggesterDialogFiller {
  TSuggesterDialogFiller() { InstallSpellSuggesterDialog(); }
} gSuggesterDialogFiller;
}  // namespace
