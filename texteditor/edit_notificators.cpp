/*
 * Links notificators into a doubly linked chain and hands each text event from one link to the
 * next. The base methods do nothing but pass the call on, so an override that leaves out the base
 * call cuts off the links behind it. Adding and removing take place through the head, which alone
 * keeps the tail.
 */
#include "texteditor/edit_notificators.h"

TEditTextNotificator::~TEditTextNotificator() {
  if (fHead) fHead->DeleteNotificator(this);
  // A link has just lost its fNext above, so this loop does work only for a head: its links become
  // free and keep no pointer to it.
  for (TEditTextNotificator *p = fNext; p;) {
    TEditTextNotificator *next = p->fNext;
    p->fNext = p->fPrev = p->fHead = nullptr;
    p = next;
  }
}

void TEditTextNotificator::DeleteNotificator(TEditTextNotificator *N) {
  TEditTextNotificator *head = ChainHead();
  // Without this check a free link, a head or a link of another chain would be unlinked through
  // the wrong pointers.
  if (!N || N->fHead != head) return;
  N->fPrev->fNext = N->fNext;
  if (N->fNext)
    N->fNext->fPrev = N->fPrev;
  else
    head->fTail = N->fPrev == head ? nullptr : N->fPrev;
  N->fNext = N->fPrev = N->fHead = nullptr;
}

void TEditTextNotificator::AddNotificator(TEditTextNotificator *N) {
  TEditTextNotificator *head = ChainHead();
  // Adding twice changes nothing, so a link never hears one event two times.
  if (!N || N == head || N->fHead == head) return;
  if (N->fHead) N->fHead->DeleteNotificator(N);
  TEditTextNotificator *last = head->fTail ? head->fTail : head;
  last->fNext = N;
  N->fPrev = last;
  N->fHead = head;
  head->fTail = N;
  // A head joining another chain brings its own links along.
  for (TEditTextNotificator *p = N->fNext; p; p = p->fNext) {
    p->fHead = head;
    head->fTail = p;
  }
  // N is no longer a head, so its own tail pointer must not survive.
  N->fTail = nullptr;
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
