#pragma once
// The editor's named commands: TMEditCommand, the base of every undoable
// change, with its saved selections; the commands that type, delete and
// split lines and the one that clears the selections; the commanders that
// turn keys into command names (TStdTextCommander with its key table) and
// run names; and the table that finds a command class by the hash of its name.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/data_container.h"

class TDizezAdW;
class TMETextSelection;

// The name hash of commands: CRC-32 over the characters 32 to 127, a-z
// upper-cased, others skipped, from 0xFFFFFFFF without a final inversion.
std::uint32_t CommandNameHash(std::u16string_view Name);

// The base of every undoable command. Values of the container hold what a
// command needs to undo and redo itself.
class TMEditCommand : public TDataContainer {
public:
  TMEditCommand() = default;
  ~TMEditCommand() override;
  const char *ClassName() const override { return "TMEditCommand"; }

  virtual std::u16string ID() const { return u""; }
  std::uint32_t IDcrc() const { return CommandNameHash(ID()); }
  virtual bool ChangesContent() const { return true; }
  // Keeps the editor, records the caret and saves the visible selections.
  virtual void SetData(TDizezAdW &AEditor, const TStringList *Params);
  virtual void StoreEndData();
  // This command when it changed the text, another one to record instead, or null.
  virtual TMEditCommand *Execute() { return nullptr; }
  virtual void Undo() {}
  virtual bool CheckUndoPosition();
  virtual bool CheckRedoPosition();
  // The command that stands in the chain after absorbing ACommand, or null.
  virtual TMEditCommand *CombineWith(TMEditCommand &) { return nullptr; }
  virtual std::u16string UndoName() const { return u"Undo [" + ID() + u"]"; }
  virtual std::u16string RedoName() const { return u"Redo [" + ID() + u"]"; }
  virtual void RestoreSelections();

  // Deletes the visible selections first when meoOverwriteBlocks asks for it.
  bool CheckBlockOverwrite();
  bool ClearSelections();
  void StoreSelections();

  TDizezAdW *fEdit = nullptr;
  int fLineIndex = 0, fCharPos = 0, fEndLine = 0, fEndChar = 0;
  std::unique_ptr<TMEditCommand> fBlockCommand;
  TMEditCommand *Prev = nullptr;
  std::unique_ptr<TMEditCommand> Next;

protected:
  // The caret at (Line, Char)?
  bool CaretAt(int Line, int Char) const;
};

// Value identifiers of the commands.
enum : std::int32_t {
  cvText = 1000000,  // + n: removed or inserted text, line n
  cvVirtualBlanks = 1201,
  cvAppendedLines = 1204,
  cvPrefixBlanks = 1205,
  cvOverwrite = 1206,
  cvOverwritten = 1207,
  cvSelCount = 1208,
  cvLineCount = 1209,
  cvCharCount = 1210,
  cvSelStart = 300000,
  cvSelEnd = 400000,
  cvSelKind = 500000,
  cvSelPixels = 600000,
};

// "Delete": the character at the caret, or the line end with the next
// line's quote prefix when two quoted lines meet.
class TMECmdDeleteText : public TMEditCommand {
public:
  std::u16string ID() const override { return u"Delete"; }
  virtual int CharsToDelete();
  TMEditCommand *Execute() override;
  void Undo() override;
  TMEditCommand *CombineWith(TMEditCommand &C) override;
  std::u16string UndoName() const override { return u"Undo text deletion"; }
  std::u16string RedoName() const override { return u"Redo text deletion"; }

protected:
  bool fRedo = false;
};

class TMECmdDeleteWordRight : public TMECmdDeleteText {
public:
  std::u16string ID() const override { return u"DeleteWordRight"; }
  int CharsToDelete() override;
};

class TMEDeleteToEOLN : public TMECmdDeleteText {
public:
  std::u16string ID() const override { return u"DeleteToEoln"; }
  int CharsToDelete() override;
};

// "DeleteChunk": line, column and count from the parameters.
class TMECmdDeleteAnyText : public TMECmdDeleteText {
public:
  std::u16string ID() const override { return u"DeleteChunk"; }
  void SetData(TDizezAdW &AEditor, const TStringList *Params) override;
  int CharsToDelete() override { return fToDelete > 0 ? fToDelete : 1; }
  TMEditCommand *CombineWith(TMEditCommand &) override { return nullptr; }
  int fToDelete = 0;
};

class TMECmdDeleteBack : public TMEditCommand {
public:
  std::u16string ID() const override { return u"DeleteBack"; }
  TMEditCommand *Execute() override;
  void Undo() override;
  TMEditCommand *CombineWith(TMEditCommand &C) override;
  std::u16string UndoName() const override { return u"Undo backward deletion"; }
  std::u16string RedoName() const override { return u"Redo backward deletion"; }

protected:
  virtual TMEditCommand *FirstRun();
  // Deletes Count characters from (Line, Char) and records them; the caret goes there.
  TMEditCommand *Remove(int Line, int Char, int Count);
  bool fDone = false;
};

class TMECmdDeleteWordBack : public TMECmdDeleteBack {
public:
  std::u16string ID() const override { return u"DeleteWordLeft"; }

protected:
  TMEditCommand *FirstRun() override;
};

// "Type": typed text, created with it.
class TMEText : public TMEditCommand {
public:
  TMEText() = default;
  explicit TMEText(const std::u16string &Text) { SetWStr(cvText, Text); }
  std::u16string ID() const override { return u"Type"; }
  TMEditCommand *Execute() override;
  void Undo() override;
  TMEditCommand *CombineWith(TMEditCommand &C) override;
  std::u16string UndoName() const override { return u"Undo text typing"; }
  std::u16string RedoName() const override { return u"Redo text typing"; }
};

// "Tab": blanks to the next tab stop or, with smart tabs, under the next word above.
class TMETab : public TMEText {
public:
  std::u16string ID() const override { return u"Tab"; }
  TMEditCommand *Execute() override;
};

class TMEDeleteLine : public TMEditCommand {
public:
  std::u16string ID() const override { return u"DeleteLine"; }
  TMEditCommand *Execute() override;
  void Undo() override;
  TMEditCommand *CombineWith(TMEditCommand &C) override;
  std::u16string UndoName() const override { return u"Undo line deletion"; }
  std::u16string RedoName() const override { return u"Redo line deletion"; }

private:
  bool fDone = false;
};

// "LineCR": splits the line, continuing its indent or quote prefix.
class TMELineSplit : public TMEditCommand {
public:
  std::u16string ID() const override { return u"LineCR"; }
  TMEditCommand *Execute() override;
  void Undo() override;
  std::u16string UndoName() const override { return u"Undo line splitting"; }
  std::u16string RedoName() const override { return u"Redo line splitting"; }

private:
  std::u16string fInsert;
  bool fDone = false;
};

// "ClearSelection": deletes every visible selection, one command each.
class TMEDeleteBlock : public TMEditCommand {
public:
  std::u16string ID() const override { return u"ClearSelection"; }
  TMEditCommand *Execute() override;
  void Undo() override;
  std::u16string UndoName() const override { return u"Undo clear selection"; }
  std::u16string RedoName() const override { return u"Redo clear selection"; }

protected:
  std::vector<std::unique_ptr<TMEditCommand>> fCmds;
};

// Deletes one stream or line selection and puts it back on undo.
class TMEDeleteBlockSimple : public TMEDeleteBlock {
public:
  explicit TMEDeleteBlockSimple(TMETextSelection *Sel = nullptr) : fSel(Sel) {}
  TMEditCommand *Execute() override;
  void Undo() override;

protected:
  TMETextSelection *fSel;
  int fKind = 0;
  bool fDone = false;
};

// Deletes one column selection line by line.
class TMEDeleteColumnBlock : public TMEDeleteBlockSimple {
public:
  using TMEDeleteBlockSimple::TMEDeleteBlockSimple;
  TMEditCommand *Execute() override;
  void Undo() override;

private:
  struct TStringPosRecord {
    int Char = 0;
    std::u16string Text;
  };
  int fStartLine = 0;
  std::vector<TStringPosRecord> fLines;
};

// A new command of the class registered under a name hash; null when unknown.
std::unique_ptr<TMEditCommand> CreateCommandByID(std::uint32_t Hash);

// ------------------------------------------------------------------ commanders

// Turns keys into command names and runs names. The base handles nothing.
class TEditTextCommander {
public:
  virtual ~TEditTextCommander() = default;
  virtual void SetEditor(TDizezAdW *AEditor) { fEdit = AEditor; }
  virtual bool PerformStdCommand(std::uint32_t, const TStringList *) { return false; }
  virtual bool ExecuteMacro(const std::u16string &, const TStringList *, TStringList *) { return false; }
  // Key becomes 0 when it was taken (as a command or as a pending first key).
  virtual void TranslateKeyDown(int &, std::uint16_t, TStringList &, std::u16string &) {}
  virtual void TranslateKeyUp(int &, std::uint16_t, TStringList &, std::u16string &) {}
  virtual bool NeedNextKey() { return false; }

protected:
  TDizezAdW *fEdit = nullptr;
};

// One key binding; Key2 0 for a single key.
struct TEditKeyMacroRecord {
  std::int32_t Key1 = 0;
  std::uint16_t Shift1 = 0;
  std::int32_t Key2 = 0;
  std::uint16_t Shift2 = 0;
  std::u16string Macro;
};

// The standard commander: the built-in key table and commands.
class TStdTextCommander : public TEditTextCommander {
public:
  TStdTextCommander();
  bool PerformStdCommand(std::uint32_t ACommandID, const TStringList *InParams) override;
  bool ExecuteMacro(const std::u16string &ACommand, const TStringList *InParams, TStringList *OutParams) override;
  void TranslateKeyDown(int &Key, std::uint16_t Shift, TStringList &Params, std::u16string &Macro) override;
  bool NeedNextKey() override { return fPendingKey != 0; }
  const std::vector<TEditKeyMacroRecord> &Bindings() const { return fKeys; }

protected:
  virtual void InitKeys();

private:
  const TEditKeyMacroRecord *Find(int Key1, std::uint16_t Shift1, int Key2, std::uint16_t Shift2) const;
  bool StartsSequence(int Key1, std::uint16_t Shift1) const;
  std::vector<TEditKeyMacroRecord> fKeys;
  int fPendingKey = 0;
  std::uint16_t fPendingShift = 0;
};
