#include "texteditor/edit_notificators.h"

void TEditTextNotificator::DeleteNotificator(TEditTextNotificator *N) {
  for (TEditTextNotificator *p = this; p; p = p->fNext)
    if (p->fNext == N) {
      p->fNext = N->fNext;
      N->fNext = nullptr;
      return;
    }
}

void TEditTextNotificator::AddNotificator(TEditTextNotificator *N) {
  if (!N || N == this) return;
  TEditTextNotificator *p = this;
  for (; p->fNext; p = p->fNext)
    if (p->fNext == N) return;
  p->fNext = N;
}

void TEditTextNotificator::TextInserted(int Line, int CharPos, int TextLen) {
  if (fNext) fNext->TextInserted(Line, CharPos, TextLen);
}
void TEditTextNotificator::TextDeleted(int Line, int CharPos, int TextLen) {
  if (fNext) fNext->TextDeleted(Line, CharPos, TextLen);
}
void TEditTextNotificator::LineCountChanged(int NewLineCount) {
  if (fNext) fNext->LineCountChanged(NewLineCount);
}
void TEditTextNotificator::LinesInserted(int Line, int Count) {
  if (fNext) fNext->LinesInserted(Line, Count);
}
void TEditTextNotificator::LinesDeleted(int Line, int Count) {
  if (fNext) fNext->LinesDeleted(Line, Count);
}
void TEditTextNotificator::LinesJoined(int Line, int FirstLen, int SecondLen) {
  if (fNext) fNext->LinesJoined(Line, FirstLen, SecondLen);
}
void TEditTextNotificator::LineSplit(int Line, int FirstLen, int SecondLen) {
  if (fNext) fNext->LineSplit(Line, FirstLen, SecondLen);
}
void TEditTextNotificator::LineChanged(int Line) {
  if (fNext) fNext->LineChanged(Line);
}
void TEditTextNotificator::UndoInfoChanged(bool AUndo, bool ARedo) {
  if (fNext) fNext->UndoInfoChanged(AUndo, ARedo);
}
void TEditTextNotificator::TextCleared() {
  if (fNext) fNext->TextCleared();
}
