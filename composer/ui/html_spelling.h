#pragma once
// Spelling in the HTML editors: live spelling that marks the rejected words
// of the document with spell-check underlines (drawn as the editor's extra
// selections, so the document itself never changes), its paragraphs checked
// on the spell-checking centre's thread, and the manual check
// that walks the document's words and asks the spelling dialog about each
// unknown one.

#include <QObject>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "composer/edit_ctl.h"
#include "texteditor/spell/manual_speller.h"
#include "texteditor/text_lines.h"

class QTextEdit;
class THTMLEditCtl;
class THtmlSpellRequester;

// The live spelling of one editor: sends the paragraphs an edit touched to
// the spell thread and marks the words it rejects when its answer comes.
class THtmlLiveSpeller : public QObject {
public:
  THtmlLiveSpeller(THTMLEditCtl &Owner, QTextEdit &Edit);
  ~THtmlLiveSpeller() override;
  // Forgets every mark and word verdict and checks the whole document.
  void Restart();
  // The marked words, in document order.
  std::vector<std::u16string> Marked() const;
  // The marked word that holds Pos (or ends there); empty when none.
  std::u16string MarkedAt(int Pos) const;
  // True while paragraphs sent to the spell thread have not come back.
  bool Pending() const { return !fSent.empty(); }
  // The spell thread's answer for the paragraph sent as ID (main thread);
  // the answers of a moment are put in together.
  void Answered(int ID, const TWMESpellWords &Words);

private:
  void Changed(int Pos, int Removed, int Added);
  void CheckBlocks(int From, int To);
  void Show();
  // Puts the waiting answers' marks in, all within one edit block: a cursor
  // placed there leaves its column to be found when needed (never, for a
  // mark) instead of laying its line out again, and the block changes
  // nothing and adds no undo step.
  void ApplyAnswers();
  std::vector<std::pair<int, TWMESpellWords>> fAnswers;
  // Draws the marks of the visible part of the document: a document with
  // thousands of marks costs each drawing only the few on screen.
  void ShowNow();
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  bool fShowPending = false;
  // The document range the drawn marks cover.
  int fShownFrom = 0, fShownTo = -1;
  THTMLEditCtl &fOwner;
  QTextEdit &fEdit;
  std::vector<QTextCursor> fMarks;
  // Given up through the centre: answers may still be on their way.
  THtmlSpellRequester *fRequester;
  // The paragraphs on the spell thread by their ID (a block still holding
  // that ID as its user state has not been sent again since).
  std::map<int, QTextBlock> fSent;
  int fNextID = 0;
};

// Whether the editor's live spelling still waits for the spell thread.
bool HtmlLiveSpellingPending(const THTMLEditCtl &Editor);

class TWMEManualSpellCheckerHtml;

// The word walk of one manual check over the control's document.
class TSpellCheckWords {
public:
  TSpellCheckWords(QTextEdit &Editor, bool CheckLinkWords) : fEditor(Editor), fCheckLinkWords(CheckLinkWords) {}
  ~TSpellCheckWords();
  // Checks the words from the start (or from the caret) until one is not
  // accepted and the dialog is left otherwise than by a change or skip.
  TWMEManualSpellResult Run(void *Owner, const std::u16string &Languages, bool FromCursor);
  int WordCount = 0, ChangeCount = 0;

private:
  QTextEdit &fEditor;
  bool fCheckLinkWords;
  std::unique_ptr<TWMEManualSpellCheckerHtml> fMSC;
  TWMEManualSpellResult fresult = srcOK;
};

// A manual checker whose words come from the walk.
class TWMEManualSpellCheckerHtml : public TWMEManualSpellChecker {
public:
  using TWMEManualSpellChecker::TWMEManualSpellChecker;
  std::u16string NextWord() override { return u""; }
  void HighlightLastWord() override {}
  void ReplaceLastWord(const std::u16string &) override {}
  void HideLastWord() override {}
};

// The checker an HTML editor hands out (0 finished, 1 cancelled, 2 no languages).
class TWMEManualSpellCheckerExecute : public TEditManualSpellChecker {
public:
  TWMEManualSpellCheckerExecute(QTextEdit &Editor, const std::u16string &Languages, bool CheckLinkWords);
  int Execute(bool FromCursor) override;
  TWMEManualSpellResult ExecuteResult(void *Owner, bool FromCursor);
  int WordCount() const override { return fsws.WordCount; }
  int ChangeCount() const override { return fsws.ChangeCount; }

private:
  QTextEdit &fEditor;
  TSpellCheckWords fsws;
  std::u16string fSpellLanguages;
};

// Whether the manual check of the message editor passes a word over: it
// starts with a link prefix ("http://", "www.", "mailto:" ...) or holds "@"
// with a "." after it.
bool IsLinkLikeWord(const std::u16string &Word);
