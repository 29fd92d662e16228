#include "composer/ui/html_spelling.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include "composer/link_detect.h"
#include "composer/ui/html_editor.h"
#include "texteditor/spell/spell_centre.h"
#include "texteditor/spell/spell_thread.h"

namespace {

bool IsWordChar(QChar C) { return C.isLetterOrNumber() || C == u'\'' || C == u'-' || C == u'_'; }

// Calls Fn with each word of T (from its offset) as the rich-text document
// counts words.
template <typename F>
void WordsOf(const QString &T, F Fn) {
  int i = 0;
  while (i < T.size()) {
    if (!T[i].isLetterOrNumber()) {
      ++i;
      continue;
    }
    int j = i;
    while (j < T.size() && IsWordChar(T[j])) ++j;
    while (j > i + 1 && !T[j - 1].isLetterOrNumber()) --j;
    if (!Fn(i, j - i)) return;
    i = j;
  }
}

}  // namespace

bool IsLinkLikeWord(const std::u16string &Word) {
  if (HasLinkPrefix(Word)) return true;
  const std::size_t at = Word.find(u'@');
  return at != std::u16string::npos && Word.find(u'.', at + 1) != std::u16string::npos;
}

// ---- The editor's spelling operations

void THTMLEditCtl::SetAutoSpell(bool On) {
  fAutoSpell = On;
  CloseSpeller();
  if (On) RecheckAllSpell();
}

void THTMLEditCtl::RecheckAllSpell() {
  if (!fAutoSpell) return;
  if (!fLiveSpeller) fLiveSpeller = new THtmlLiveSpeller(*this, *fEdit);
  ++fLiveSpellStarts;
  fLiveSpeller->Restart();
}

void THTMLEditCtl::CloseSpeller() {
  delete fLiveSpeller;
  fLiveSpeller = nullptr;
  fEdit->setExtraSelections({});
}

std::u16string THTMLEditCtl::SpellLanguages() const {
  TWMESpellCentre *c = SpellCentre();
  return c ? c->GetLngList(fSpellLngIdx) : std::u16string();
}

void THTMLEditCtl::SetSpellLanguages(const std::u16string &Languages) {
  TWMESpellCentre *c = SpellCentre();
  fSpellLngIdx = c ? c->GetLngIndexes(Languages) : std::vector<int>();
  RecheckAllSpell();
}

void THTMLEditCtl::SetSpellCheckLanguages(const std::u16string &Languages) {
  TWMESpellCentre *c = SpellCentre();
  SetSpellLngIdx(c ? c->GetLngIndexes(Languages) : std::vector<int>());
}

void THTMLEditCtl::SetSpellLngIdx(const std::vector<int> &Idx) {
  if (Idx == fSpellLngIdx) return;
  fSpellLngIdx = Idx;
  RecheckAllSpell();
}

bool THTMLEditCtl::WordSpellingCheck(const QString &Word, int Style, bool InLink) const {
  if (InLink) return false;
  if (Style >= 0 && Style < static_cast<int>(fDoc->TextStyles.size())) {
    const TRVTextStyle &s = fDoc->TextStyles[static_cast<std::size_t>(Style)];
    if (s.Link || s.NextParaStyle != -1) return false;
  }
  TWMESpellCentre *c = SpellCentre();
  if (!c || fSpellLngIdx.empty() || Word.isEmpty()) return false;
  const std::u16string w = Word.toStdU16String();
  return c->IsWordOKs(fSpellLngIdx, w.c_str(), static_cast<int>(w.size())) != 0;
}

std::vector<std::u16string> THTMLEditCtl::MarkedWords() const {
  return fLiveSpeller ? fLiveSpeller->Marked() : std::vector<std::u16string>();
}

std::u16string THTMLEditCtl::MisspelledAtCaret() const {
  if (!fAutoSpell || !fLiveSpeller) return u"";
  return fLiveSpeller->MarkedAt(fEdit->textCursor().position());
}

std::unique_ptr<TEditManualSpellChecker> THTMLEditCtl::GetManualSpellChecker() {
  return std::make_unique<TWMEManualSpellCheckerExecute>(*fEdit, SpellLanguages(), Options.CheckLinkWords);
}

// ---- Live spelling

// The live speller's requester of the centre. The spell thread checks each
// paragraph word by word as the document counts words; the words it may not
// mark (links, quoted styles, pictures) were blanked out before sending. Its
// verdicts are kept per word until the languages change.
class THtmlSpellRequester : public TWMESpellRequester {
public:
  explicit THtmlSpellRequester(THtmlLiveSpeller *Owner) : fOwner(Owner) {}
  // The speller is gone: answers still on their way are dropped.
  void Detach() { fOwner = nullptr; }
  void SetLanguages(const TWMEIntArray &ALngIDs) override {
    std::lock_guard<std::recursive_mutex> guard(SpellRequesterLock());
    if (ALngIDs != LngIDs()) fVerdicts.clear();
    TWMESpellRequester::SetLanguages(ALngIDs);
  }
  void CheckString(TWMESpellReport &R, int, const std::u16string &S) override {
    const QString t = QString::fromStdU16String(S);
    std::lock_guard<std::recursive_mutex> guard(SpellRequesterLock());
    TWMESpellCentre *c = SpellCentre();
    const TWMEIntArray langs = LngIDs();
    if (!c || langs.empty()) return;
    WordsOf(t, [&](int At, int Len) {
      const std::u16string w = S.substr(static_cast<std::size_t>(At), static_cast<std::size_t>(Len));
      auto it = fVerdicts.find(w);
      bool bad;
      if (it != fVerdicts.end()) {
        bad = it->second;
      } else {
        try {
          bad = c->IsWordOKs(langs, w.c_str(), static_cast<int>(w.size())) != 0;
        } catch (...) {
          bad = false;  // a word that fails to check is not marked
        }
        fVerdicts.emplace(w, bad);
      }
      if (bad) R.AddWord(At + 1, Len);
      return true;
    });
  }
  void GotString(int ID, const TWMESpellWords &Words) override {
    if (fOwner) fOwner->Answered(ID, Words);
  }

private:
  THtmlLiveSpeller *fOwner;
  std::map<std::u16string, bool> fVerdicts;  // under SpellRequesterLock
};

namespace {

std::map<const THTMLEditCtl *, THtmlLiveSpeller *> &LiveSpellers() {
  static std::map<const THTMLEditCtl *, THtmlLiveSpeller *> m;
  return m;
}

}  // namespace

bool HtmlLiveSpellingPending(const THTMLEditCtl &Editor) {
  auto it = LiveSpellers().find(&Editor);
  return it != LiveSpellers().end() && it->second->Pending();
}

THtmlLiveSpeller::THtmlLiveSpeller(THTMLEditCtl &Owner, QTextEdit &Edit)
    : QObject(&Edit), fOwner(Owner), fEdit(Edit), fRequester(new THtmlSpellRequester(this)) {
  InitSpellCentre(nullptr);
  SpellCentre()->AddRequester(fRequester);
  LiveSpellers()[&Owner] = this;
  connect(Edit.document(), &QTextDocument::contentsChange, this,
          [this](int Pos, int Removed, int Added) { Changed(Pos, Removed, Added); });
  // Scrolling and resizing show other words: their marks are drawn then.
  connect(Edit.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Show(); });
  connect(Edit.horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { Show(); });
  Edit.viewport()->installEventFilter(this);
}

bool THtmlLiveSpeller::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == fEdit.viewport() && (Event->type() == QEvent::Resize || Event->type() == QEvent::Show)) Show();
  return QObject::eventFilter(Watched, Event);
}

THtmlLiveSpeller::~THtmlLiveSpeller() {
  LiveSpellers().erase(&fOwner);
  {
    std::lock_guard<std::recursive_mutex> guard(SpellRequesterLock());
    fRequester->Detach();
  }
  TWMESpellRequester *r = fRequester;
  FreeSpellRequester(r);
}

void THtmlLiveSpeller::Restart() {
  fMarks.clear();
  fSent.clear();
  fRequester->SetLanguages(fOwner.SpellLngIdx());
  CheckBlocks(0, fEdit.document()->characterCount());
  Show();
}

void THtmlLiveSpeller::CheckBlocks(int From, int To) {
  QTextDocument *doc = fEdit.document();
  QTextBlock first = doc->findBlock(From), last = doc->findBlock(std::max(From, To));
  if (!first.isValid()) return;
  if (!last.isValid()) last = doc->lastBlock();
  TWMESpellCentre *centre = SpellCentre();
  const std::vector<int> langs = fOwner.SpellLngIdx();
  const std::vector<TRVTextStyle> &styles = fOwner.Doc().TextStyles;
  for (QTextBlock b = first; b.isValid(); b = b.next()) {
    // Each paragraph goes out as its text with the runs that are never
    // marked blanked out, so the word positions stay those of the block.
    std::u16string t = b.text().toStdU16String();
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QTextCharFormat fmt = f.charFormat();
      const int style = TRichTextDoc::StyleOf(fmt);
      const bool quiet = fmt.isImageFormat() || !TRichTextDoc::LinkOf(fmt).isEmpty() ||
                         (style >= 0 && style < static_cast<int>(styles.size()) &&
                          (styles[static_cast<std::size_t>(style)].Link ||
                           styles[static_cast<std::size_t>(style)].NextParaStyle != -1));
      if (!quiet) continue;
      const int at = f.position() - b.position();
      for (int i = std::max(at, 0); i < at + f.length() && i < static_cast<int>(t.size()); ++i) t[i] = u' ';
    }
    // The block's newest request is the one its answer must match.
    const int id = ++fNextID;
    b.setUserState(id);
    fSent.emplace_hint(fSent.end(), id, b);
    if (centre && !langs.empty())
      centre->AddString(fRequester, id, langs, std::move(t));
    else
      Answered(id, {});
    if (b == last) break;
  }
}

void THtmlLiveSpeller::Answered(int ID, const TWMESpellWords &Words) {
  if (fSent.find(ID) == fSent.end()) return;
  if (fAnswers.empty()) QTimer::singleShot(0, this, [this] { ApplyAnswers(); });
  fAnswers.emplace_back(ID, Words);
}

void THtmlLiveSpeller::ApplyAnswers() {
  std::vector<std::pair<int, TWMESpellWords>> answers;
  answers.swap(fAnswers);
  QTextCursor batch(fEdit.document());
  batch.beginEditBlock();
  bool shown = false;
  for (const auto &[ID, Words] : answers) {
    auto sent = fSent.find(ID);
    if (sent == fSent.end()) continue;
    const QTextBlock b = sent->second;
    fSent.erase(sent);
    // An answer for a paragraph edited since (or gone) waits for the newer one.
    if (!b.isValid() || b.userState() != ID) continue;
    // The marks stay in document order (edits never reorder cursors), so the
    // block's old marks are one slice, found by halving, and its new ones go
    // in their place: a whole-document check appends at the end.
    const int start = b.position(), end = b.position() + b.length();
    auto before = [](const QTextCursor &C, int V) { return C.selectionStart() < V; };
    auto lo = std::lower_bound(fMarks.begin(), fMarks.end(), start, before);
    auto hi = std::lower_bound(lo, fMarks.end(), end, before);
    std::vector<QTextCursor> added;
    for (const TWMESpellWord &w : Words) {
      if (w.Start < 0 || w.Start + w.Len >= b.length()) continue;
      QTextCursor c(fEdit.document());
      c.setPosition(start + w.Start);
      c.setPosition(start + w.Start + w.Len, QTextCursor::KeepAnchor);
      added.push_back(c);
    }
    if (lo == hi && lo == fMarks.end()) {
      fMarks.insert(fMarks.end(), added.begin(), added.end());
    } else {
      const auto at = fMarks.erase(lo, hi);
      fMarks.insert(at, added.begin(), added.end());
    }
    // A paragraph outside the drawn range changes nothing on screen.
    shown |= fShownTo < 0 || (end >= fShownFrom && start <= fShownTo);
  }
  batch.endEditBlock();
  if (shown) Show();
}

void THtmlLiveSpeller::Changed(int Pos, int, int Added) {
  CheckBlocks(Pos, Pos + Added);
  Show();
}

void THtmlLiveSpeller::Show() {
  // The marks are drawn once the events of the moment are through: a burst
  // of edits or answers draws them once, and the check never waits for the layout.
  if (fShowPending) return;
  fShowPending = true;
  QTimer::singleShot(0, this, [this] { ShowNow(); });
}

void THtmlLiveSpeller::ShowNow() {
  fShowPending = false;
  // Words fixed since are no marks any more.
  std::erase_if(fMarks, [](const QTextCursor &C) { return !C.hasSelection(); });
  // The visible range, a screen before and after it included so that small
  // scrolls find their marks drawn.
  const QRect view = fEdit.viewport()->rect();
  const int h = std::max(view.height(), 1);
  const int from = fEdit.cursorForPosition(QPoint(0, -h)).position();
  const int to = fEdit.cursorForPosition(QPoint(view.width(), 2 * h)).position();
  auto before = [](const QTextCursor &C, int V) { return C.selectionEnd() < V; };
  const auto first = std::lower_bound(fMarks.begin(), fMarks.end(), from, before);
  QList<QTextEdit::ExtraSelection> sel;
  QTextCharFormat f;
  f.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
  f.setUnderlineColor(Qt::red);
  for (auto it = first; it != fMarks.end() && it->selectionStart() <= to; ++it) sel.append({*it, f});
  fShownFrom = from;
  fShownTo = to;
  fEdit.setExtraSelections(sel);
}

std::u16string THtmlLiveSpeller::MarkedAt(int Pos) const {
  for (const QTextCursor &c : fMarks)
    if (c.hasSelection() && Pos >= c.selectionStart() && Pos <= c.selectionEnd())
      return c.selectedText().toStdU16String();
  return u"";
}

std::vector<std::u16string> THtmlLiveSpeller::Marked() const {
  std::vector<std::u16string> out;
  for (const QTextCursor &c : fMarks)
    if (c.hasSelection()) out.push_back(c.selectedText().toStdU16String());
  return out;
}

// ---- The manual check

TSpellCheckWords::~TSpellCheckWords() = default;

TWMEManualSpellResult TSpellCheckWords::Run(void *Owner, const std::u16string &Languages, bool FromCursor) {
  fMSC = std::make_unique<TWMEManualSpellCheckerHtml>(Languages);
  WordCount = ChangeCount = 0;
  fresult = srcOK;
  QTextDocument *doc = fEditor.document();
  const int from = FromCursor ? fEditor.textCursor().position() : 0;
  bool any = false;
  // Pieces between blanks: a link-like one is one word (passed over by the
  // window's editor); the others hold the words as the document counts them.
  for (QTextBlock b = doc->findBlock(from); b.isValid() && fresult == srcOK; b = b.next()) {
    int i = 0;
    while (fresult == srcOK) {
      const QString t = b.text();
      while (i < t.size() && (t[i].isSpace() || t[i] == QChar(0x00A0))) ++i;
      if (i >= t.size()) break;
      int j = i;
      while (j < t.size() && !t[j].isSpace() && t[j] != QChar(0x00A0)) ++j;
      QString piece = t.mid(i, j - i);
      // A link piece without the punctuation around it.
      int ps = 0, pe = piece.size();
      while (ps < pe && !piece[ps].isLetterOrNumber()) ++ps;
      while (pe > ps && !piece[pe - 1].isLetterOrNumber()) --pe;
      const QString core = piece.mid(ps, pe - ps);
      std::vector<std::pair<int, int>> words;  // offset in the block, length
      if (!core.isEmpty() && IsLinkLikeWord(core.toLower().toStdU16String())) {
        if (fCheckLinkWords) words.push_back({i + ps, static_cast<int>(core.size())});
      } else {
        WordsOf(piece, [&](int At, int Len) {
          words.push_back({i + At, Len});
          return true;
        });
      }
      int delta = 0;
      for (const auto &[at, len] : words) {
        if (b.position() + at + delta < from) continue;
        QTextCursor c(doc);
        c.setPosition(b.position() + at + delta);
        c.setPosition(b.position() + at + delta + len, QTextCursor::KeepAnchor);
        std::u16string w = c.selectedText().toStdU16String();
        bool changed = false;
        any = true;
        fresult = fMSC->ProcessWord(Owner, w, changed);
        if (changed) {
          c.insertText(QString::fromStdU16String(w));
          delta += static_cast<int>(w.size()) - len;
        }
        if (fresult != srcOK) break;
      }
      i = j + delta;
    }
  }
  WordCount = fMSC->WordCount;
  ChangeCount = fMSC->ChangeCount;
  if (!any || fresult == srcOK) return scrFinished;
  return fresult;
}

TWMEManualSpellCheckerExecute::TWMEManualSpellCheckerExecute(QTextEdit &Editor, const std::u16string &Languages,
                                                             bool CheckLinkWords)
    : fEditor(Editor), fsws(Editor, CheckLinkWords), fSpellLanguages(Languages) {}

TWMEManualSpellResult TWMEManualSpellCheckerExecute::ExecuteResult(void *Owner, bool FromCursor) {
  return fsws.Run(Owner, fSpellLanguages, FromCursor);
}

int TWMEManualSpellCheckerExecute::Execute(bool FromCursor) {
  switch (ExecuteResult(&fEditor, FromCursor)) {
    case scrFinished: return 0;
    case scrNoLanguages: return 2;
    default: return 1;
  }
}
