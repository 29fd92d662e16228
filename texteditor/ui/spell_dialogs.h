#pragma once
// The spelling dialogs over the spell-checking centre: "Spell Checking
// Options" (each engine's option word and suggestion depth), "Edit
// Dictionaries" (the user dictionaries' entries, with import and export) and
// "Spell checking" (one unknown word: change, ignore or add it). The last is
// also what the manual checker shows for each unknown word.

#include <cstdint>
#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"
#include "texteditor/spell/spell_centre.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabBar;
class TDataContainer;

class TSpellOptionDialog : public TBasicForm {
public:
  static constexpr int kMaxEngines = 64;
  explicit TSpellOptionDialog(QWidget *Owner = nullptr);

  // The boxes of the option word, in the order of their bits.
  struct TOptionBox {
    std::uint32_t Bit;
    QCheckBox *Box;
  };
  QTabBar *tcEngines = nullptr;
  std::vector<TOptionBox> Boxes;
  QCheckBox *Box(std::uint32_t Bit) const;
  QGroupBox *rgSuggest = nullptr;
  QRadioButton *rbFast = nullptr, *rbModerate = nullptr, *rbSlow = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr;
  // The item of the depth group (-1: none).
  int SuggestIndex() const;

  // OK: the shown tab is stored and every engine gets its options and depth.
  void Apply();

private:
  void LoadTab(int Index);
  void StoreTab(int Index);
  void SetSuggestIndex(int I);
  QButtonGroup *fDepthGroup = nullptr;
  std::uint32_t fOptionsArr[kMaxEngines] = {};
  int fDepthArr[kMaxEngines] = {};
  int fLastIdx = -1;
  int fEngineCount = 0;
};

class TWMEDictionaryEditor : public TBasicForm {
public:
  explicit TWMEDictionaryEditor(QWidget *Owner = nullptr, TDataContainer *SpellConfig = nullptr);

  QLineEdit *eWordW = nullptr, *eOtherW = nullptr;
  QListWidget *lWords = nullptr;
  QComboBox *cbAction = nullptr, *cbLex = nullptr;
  QLabel *lAction = nullptr, *lOther = nullptr, *lLang = nullptr;
  QGroupBox *gbDic = nullptr;
  QPushButton *bAddWord = nullptr, *bDelWord = nullptr, *bNewDic = nullptr, *bAddDic = nullptr, *bDelDic = nullptr,
              *bImport = nullptr, *bExport = nullptr, *bClose = nullptr;

  void bAddWordClick();
  void bDelWordClick();
  void bImportClick();
  void bExportClick();
  // An entry or a dictionary changed.
  bool Changed() const { return fChanged; }
  IWMEUserDictionaryPtr SelectedDic() const;

protected:
  void done(int R) override;

private:
  void FillLex();
  void LexChanged();
  void FillWords();
  void WordClicked();
  std::vector<IWMEUserDictionaryPtr> fUserDics;
  std::vector<std::pair<std::u16string, int>> ReplaceL;  // other word and action of each list item
  bool fChanged = false;
  TDataContainer *fSpellConfig;
};

class TWMESpellSuggester : public TBasicForm {
public:
  TWMESpellSuggester(QWidget *Owner, const TWMEIntArray &LngIDs);

  QLineEdit *eWordW = nullptr, *eChangeW = nullptr;
  QListWidget *lSuggest = nullptr;
  QComboBox *cbLex = nullptr;
  QPushButton *bChange = nullptr, *bChangeAll = nullptr, *bIgnore = nullptr, *bIgnoreAll = nullptr, *bAdd = nullptr,
              *Cancel = nullptr, *bSuggest = nullptr, *bUndo = nullptr, *bOptions = nullptr, *bDictionary = nullptr;

  // Shows the word with its suggestions and the dictionaries that may take it.
  void Setup(const std::u16string &AWord);
  // Hides and disables "&Ignore" and "Ig&nore All".
  void HideIgnoreButtons();
  void FillLex();
  void bAddClick();
  void bSuggestClick();

  std::u16string fOrigWord;
  int fLastDic = 0;

protected:
  // Closing the window is "Cancel".
  void reject() override { done(2); }

private:
  void FillSuggestions(const std::u16string &Word, int Depth);
  TWMEIntArray fLngIDs;
  std::vector<IWMEUserDictionaryPtr> fUserDics;
};

// The options dialog; on OK stores every engine's options into Storage (the
// configuration's speller block when nullptr) and writes the block when it
// changed. True on OK.
bool ShowSpellOptions(QWidget *AOwner, TDataContainer *Storage = nullptr);
// The dictionary editor; true when an entry was added, deleted or imported.
bool EditSpellDictionaries(QWidget *AOwner);
// The suggestion dialog for one word: 0 change, 1 cancel, 2 added, 3 change
// all, 4 ignore, 5 ignore all; AReplace the replacement for 0 and 3. X below
// 0 centres the dialog; its last position is written back; ALastDic is kept
// unless cancelled.
int ShowSpellSuggester(const TWMEIntArray &LngIDs, const std::u16string &AWord, QWidget *AOwner, int &X, int &Y,
                       bool HideIgnore, int &ALastDic, std::u16string &AReplace);

// Fills the manual checker's dialog factory with TWMESpellSuggester.
void InstallSpellSuggesterDialog();
