#include "composer/ui/html_spelling.h"

#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include "composer/link_detect.h"
#include "composer/ui/html_editor.h"
#include "texteditor/spell/spell_centre.h"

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

THtmlLiveSpeller::THtmlLiveSpeller(THTMLEditCtl &Owner, QTextEdit &Edit)
    : QObject(&Edit), fOwner(Owner), fEdit(Edit) {
  connect(Edit.document(), &QTextDocument::contentsChange, this,
          [this](int Pos, int Removed, int Added) { Changed(Pos, Removed, Added); });
}

void THtmlLiveSpeller::Restart() {
  fVerdicts.clear();
  fMarks.clear();
  CheckBlocks(0, fEdit.document()->characterCount());
  Show();
}

bool THtmlLiveSpeller::Misspelled(const QString &Word, int Style, bool InLink) {
  // Links and styles that name a next style are never marked; the centre's
  // verdict on a word is kept until the next restart.
  if (InLink) return false;
  const std::vector<TRVTextStyle> &styles = fOwner.Doc().TextStyles;
  if (Style >= 0 && Style < static_cast<int>(styles.size()) &&
      (styles[static_cast<std::size_t>(Style)].Link || styles[static_cast<std::size_t>(Style)].NextParaStyle != -1))
    return false;
  auto it = fVerdicts.constFind(Word);
  if (it != fVerdicts.constEnd()) return *it;
  const bool bad = fOwner.WordSpellingCheck(Word, Style, false);
  fVerdicts.insert(Word, bad);
  return bad;
}

void THtmlLiveSpeller::CheckBlocks(int From, int To) {
  QTextDocument *doc = fEdit.document();
  QTextBlock first = doc->findBlock(From), last = doc->findBlock(std::max(From, To));
  if (!first.isValid()) return;
  if (!last.isValid()) last = doc->lastBlock();
  const int start = first.position(), end = last.position() + last.length();
  // The marks of these paragraphs are made again.
  if (!fMarks.empty())
    std::erase_if(fMarks, [&](const QTextCursor &C) {
      return !C.hasSelection() || (C.selectionStart() >= start && C.selectionStart() < end);
    });
  for (QTextBlock b = first; b.isValid(); b = b.next()) {
    // The words of each run, judged in the run's style.
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QTextCharFormat fmt = f.charFormat();
      if (fmt.isImageFormat()) continue;
      const int style = TRichTextDoc::StyleOf(fmt);
      const bool inLink = !TRichTextDoc::LinkOf(fmt).isEmpty();
      if (inLink) continue;
      const QString t = f.text();
      WordsOf(t, [&](int At, int Len) {
        if (Misspelled(t.mid(At, Len), style, false)) {
          QTextCursor c(doc);
          c.setPosition(f.position() + At);
          c.setPosition(f.position() + At + Len, QTextCursor::KeepAnchor);
          fMarks.push_back(c);
        }
        return true;
      });
    }
    if (b == last) break;
  }
}

void THtmlLiveSpeller::Changed(int Pos, int, int Added) {
  CheckBlocks(Pos, Pos + Added);
  Show();
}

void THtmlLiveSpeller::Show() {
  // The marks are drawn once the events of the moment are through: a burst
  // of edits draws them once, and the check never waits for the layout.
  if (fShowPending) return;
  fShowPending = true;
  QTimer::singleShot(0, this, [this] { ShowNow(); });
}

void THtmlLiveSpeller::ShowNow() {
  fShowPending = false;
  std::sort(fMarks.begin(), fMarks.end(),
            [](const QTextCursor &A, const QTextCursor &B) { return A.selectionStart() < B.selectionStart(); });
  QList<QTextEdit::ExtraSelection> sel;
  sel.reserve(static_cast<qsizetype>(fMarks.size()));
  QTextCharFormat f;
  f.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
  f.setUnderlineColor(Qt::red);
  for (const QTextCursor &c : fMarks) sel.append({c, f});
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
