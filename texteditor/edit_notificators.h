#pragma once
// The chain of notificators through which a text processor tells an editor
// about every change of its text. Each notificator passes a call on to the
// next one; the caret, the selections and the views of an editor join the
// chain and act on what concerns them.

class TEditTextNotificator {
public:
  TEditTextNotificator() = default;
  TEditTextNotificator(const TEditTextNotificator &) = delete;
  TEditTextNotificator &operator=(const TEditTextNotificator &) = delete;
  virtual ~TEditTextNotificator() = default;

  // Unlinks N from the chain after this one.
  virtual void DeleteNotificator(TEditTextNotificator *N);
  // Appends N at the end of the chain (once).
  virtual void AddNotificator(TEditTextNotificator *N);
  virtual void TextInserted(int Line, int CharPos, int TextLen);
  virtual void TextDeleted(int Line, int CharPos, int TextLen);
  virtual void LineCountChanged(int NewLineCount);
  virtual void LinesInserted(int Line, int Count);
  virtual void LinesDeleted(int Line, int Count);
  virtual void LinesJoined(int Line, int FirstLen, int SecondLen);
  virtual void LineSplit(int Line, int FirstLen, int SecondLen);
  virtual void LineChanged(int Line);
  virtual void UndoInfoChanged(bool AUndo, bool ARedo);
  virtual void TextCleared();

  TEditTextNotificator *Next() const { return fNext; }

private:
  TEditTextNotificator *fNext = nullptr;
};
