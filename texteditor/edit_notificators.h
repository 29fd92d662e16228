#pragma once
// The chain of notificators through which a text processor tells an editor
// about every change of its text. Each notificator passes a call on to the
// next one; the caret, the selections and the views of an editor join the
// chain and act on what concerns them.
//
// The chain is doubly linked and its head keeps its last link, so that
// joining and leaving cost the same however long the chain is: a search
// that shows 100,000 hits adds (and later frees) 100,000 selections.

class TEditTextNotificator {
public:
  TEditTextNotificator() = default;
  TEditTextNotificator(const TEditTextNotificator &) = delete;
  TEditTextNotificator &operator=(const TEditTextNotificator &) = delete;
  // A link leaves its chain; a head lets go of its links.
  virtual ~TEditTextNotificator();

  // Unlinks N from the chain this one belongs to.
  virtual void DeleteNotificator(TEditTextNotificator *N);
  // Appends N at the end of the chain this one belongs to (once); N leaves
  // any other chain first.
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
  TEditTextNotificator *ChainHead() { return fHead ? fHead : this; }

  TEditTextNotificator *fNext = nullptr;
  TEditTextNotificator *fPrev = nullptr;
  // The head of the chain this link is in, null for a head or a free link.
  TEditTextNotificator *fHead = nullptr;
  // For a head: its last link, null while nothing follows it.
  TEditTextNotificator *fTail = nullptr;
};
