/*
 * Puts a language's strings onto live Qt widgets and actions. LocalizeForm tries the entries in
 * order and stops at the first whose name fits the form. ApplyFormEntryEx then sets the window
 * title and passes product-adapted copies of the control entries to ApplyControlEntry, which finds
 * the object by name and lets ApplyByKind pick the setter by kind number. Except for menu items,
 * string 0 is the hint and the texts start at string 1. AdaptFormTexts runs last and also reaches
 * texts that no entry touched.
 */
#include "foundation/ui/form_localisation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QTableWidget>
#include <QWidget>

#include <stdexcept>

#include "foundation/language_display.h"
#include "foundation/report_except.h"

namespace {

// A list index beyond the entry's strings.
struct TStringsError : std::out_of_range {
  using std::out_of_range::out_of_range;
};

// Kinds 0 and 20 call this without asking HasStr first, so a short entry throws and
// ApplyControlEntry logs it. The other kinds treat a missing string as nothing to change.
QString Str(const TFControlEntry &e, std::size_t i) {
  if (i >= e.Strings.size()) throw TStringsError("List index out of bounds");
  return QString::fromStdU16String(e.Strings[i]);
}
bool HasStr(const TFControlEntry &e, std::size_t i) { return i < e.Strings.size(); }

void SetHint(QObject *c, const TFControlEntry &e) {
  if (!HasStr(e, 0)) return;
  // An empty hint clears the tooltip, a missing one leaves it. The property keeps the full hint
  // even when HintIsShown turns it down.
  const QString hint = Str(e, 0);
  c->setProperty("pellamHint", hint);
  const QString shown = HintIsShown(hint.toStdU16String()) ? hint : QString();
  if (auto *w = qobject_cast<QWidget *>(c)) w->setToolTip(shown);
  else if (auto *a = qobject_cast<QAction *>(c)) a->setToolTip(shown);
}

void SetText(QObject *c, const QString &text) {
  // Buttons, labels and group boxes are QWidgets too, so the QWidget test must come last or they
  // would get a window title instead of visible text.
  if (auto *b = qobject_cast<QAbstractButton *>(c)) b->setText(text);
  else if (auto *l = qobject_cast<QLabel *>(c)) l->setText(text);
  else if (auto *g = qobject_cast<QGroupBox *>(c)) g->setTitle(text);
  else if (auto *a = qobject_cast<QAction *>(c)) a->setText(text);
  else if (auto *w = qobject_cast<QWidget *>(c)) w->setWindowTitle(text);
}

// The caption from L[1] with its position suffix applied.
void SetCaptionPlus(QObject *c, const TFControlEntry &e) {
  if (!HasStr(e, 1)) return;
  std::u16string caption;
  TCaptionShift shift;
  // The suffix holds four signed hex bytes: left, top, width, height. In "Name|0A00F6FF" they are
  // 10, 0, -10 and -1, so a label at (20, 30) sized 100 x 20 goes to (30, 30) sized 90 x 19. When
  // the suffix does not parse, caption holds the whole text and the geometry stays.
  if (SplitCaptionPosition(e.Strings[1], caption, shift)) {
    if (auto *w = qobject_cast<QWidget *>(c)) {
      const QRect g = w->geometry();
      w->setGeometry(g.x() + shift.Left, g.y() + shift.Top, g.width() + shift.Width, g.height() + shift.Height);
    }
  }
  SetText(c, QString::fromStdU16String(caption));
}

// L[1], L[2], ... as the items of a list.
template <typename F>
void ForItems(const TFControlEntry &e, int count, F set) {
  // Item i takes string i + 1 because string 0 is the hint. The shorter side ends the loop: spare
  // strings are ignored, and items without a string keep their text.
  for (int i = 0; i < count && HasStr(e, static_cast<std::size_t>(i) + 1); ++i)
    set(i, Str(e, static_cast<std::size_t>(i) + 1));
}

void SetTabs(QTabWidget *t, const TFControlEntry &e) {
  ForItems(e, t->count(), [&](int i, const QString &s) { t->setTabText(i, s); });
}

void ApplyByKind(QObject *c, const TFControlEntry &e) {
  switch (e.Kind) {
    case 0:  // menu item
      SetText(c, Str(e, 0));
      break;
    case 1: case 2: case 3: case 9:  // label, panel, button, group box
      SetHint(c, e);
      SetCaptionPlus(c, e);
      break;
    case 4: case 10: case 14:  // speed buttons: the hint without touching its display
      // The hint is shown here without asking HintIsShown, and the caption is set whole, with no
      // position suffix split off.
      if (HasStr(e, 0)) c->setProperty("pellamHint", Str(e, 0));
      if (auto *w = qobject_cast<QWidget *>(c); w && HasStr(e, 0)) w->setToolTip(Str(e, 0));
      if (HasStr(e, 1)) SetText(c, Str(e, 1));
      break;
    case 5: {  // a page of a tab widget
      auto *page = qobject_cast<QWidget *>(c);
      SetHint(c, e);
      // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is the page's
      // grandparent. A page placed elsewhere gets only its hint.
      QWidget *stack = page ? page->parentWidget() : nullptr;
      auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
      if (tabs && HasStr(e, 1)) {
        const int index = tabs->indexOf(page);
        if (index >= 0) {
          tabs->setTabText(index, Str(e, 1));
          tabs->setTabToolTip(index, page->toolTip());
        }
      }
      break;
    }
    case 6: {  // radio group: caption, then the buttons in order
      SetHint(c, e);
      SetCaptionPlus(c, e);
      auto *w = qobject_cast<QWidget *>(c);
      if (!w) break;
      // Only direct children count, so buttons inside a nested box are left out. They are matched
      // by their order among the children; the first takes string 2, after the hint and the
      // caption.
      const auto radios = w->findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly);
      for (qsizetype i = 0; i < radios.size() && HasStr(e, static_cast<std::size_t>(i) + 2); ++i)
        radios[i]->setText(Str(e, static_cast<std::size_t>(i) + 2));
      break;
    }
    case 7: case 11:  // tab control, page control
      SetHint(c, e);
      if (auto *t = qobject_cast<QTabWidget *>(c)) SetTabs(t, e);
      else if (auto *bar = qobject_cast<QTabBar *>(c))
        ForItems(e, bar->count(), [&](int i, const QString &s) { bar->setTabText(i, s); });
      break;
    case 8: case 12:  // header, list view: column captions
      SetHint(c, e);
      if (auto *tree = qobject_cast<QTreeWidget *>(c)) {
        ForItems(e, tree->columnCount(), [&](int i, const QString &s) { tree->headerItem()->setText(i, s); });
      } else if (auto *table = qobject_cast<QTableWidget *>(c)) {
        ForItems(e, table->columnCount(), [&](int i, const QString &s) {
          // A column has no header item until one is set, so the pointer can be null. The table
          // owns the new item.
          if (!table->horizontalHeaderItem(i)) table->setHorizontalHeaderItem(i, new QTableWidgetItem);
          table->horizontalHeaderItem(i)->setText(s);
        });
      }
      break;
    case 13:  // combo box, list box
      if (auto *combo = qobject_cast<QComboBox *>(c)) {
        const int selected = combo->currentIndex();
        SetHint(c, e);
        ForItems(e, combo->count(), [&](int i, const QString &s) { combo->setItemText(i, s); });
        combo->setCurrentIndex(selected);
      } else if (auto *list = qobject_cast<QListWidget *>(c)) {
        SetHint(c, e);
        ForItems(e, list->count(), [&](int i, const QString &s) { list->item(i)->setText(s); });
      }
      break;
    case 15:  // memo
      SetHint(c, e);
      if (HasStr(e, 1)) {
        if (auto *p = qobject_cast<QPlainTextEdit *>(c)) p->setPlainText(Str(e, 1));
        else if (auto *t = qobject_cast<QTextEdit *>(c)) t->setPlainText(Str(e, 1));
        else if (auto *l = qobject_cast<QLineEdit *>(c)) l->setText(Str(e, 1));
      }
      break;
    case 20:  // action
      if (auto *a = qobject_cast<QAction *>(c)) {
        // Both strings are read before either is set. If the caption is missing, the second read
        // throws and the action keeps its old tooltip as well as its old text.
        const QString hint = Str(e, 0);
        const QString caption = Str(e, 1);
        a->setToolTip(hint);
        a->setText(caption);
      }
      break;
    default:
      break;
  }
}

QObject *FindComponent(QWidget *Form, const QString &Name) {
  if (Name.isEmpty()) return nullptr;
  if (QObject *found = Form->findChild<QObject *>(Name)) return found;
  return nullptr;
}

void AdaptText(QString &text) {
  std::u16string s = text.toStdU16String();
  if (AdaptProductText(s)) text = QString::fromStdU16String(s);
}

// Covers labels, buttons, group boxes and the window title. List items, memos and hints are
// adapted only when they come from an entry through ApplyFormEntryEx.
void AdaptFormTexts(QWidget *Form) {
  for (QLabel *l : Form->findChildren<QLabel *>()) {
    QString t = l->text();
    AdaptText(t);
    if (t != l->text()) l->setText(t);
  }
  for (QAbstractButton *b : Form->findChildren<QAbstractButton *>()) {
    QString t = b->text();
    AdaptText(t);
    if (t != b->text()) b->setText(t);
  }
  for (QGroupBox *g : Form->findChildren<QGroupBox *>()) {
    QString t = g->title();
    AdaptText(t);
    if (t != g->title()) g->setTitle(t);
  }
  QString title = Form->windowTitle();
  AdaptText(title);
  if (title != Form->windowTitle()) Form->setWindowTitle(title);
}

}  // namespace

QString FormNameOf(const QWidget *Form) {
  if (!Form->objectName().isEmpty()) return Form->objectName();
  return QString::fromLatin1(Form->metaObject()->className());
}

void ApplyControlEntry(QWidget *Form, const TFControlEntry &Entry, const QString &LanguageFile) {
  QObject *c = FindComponent(Form, QString::fromStdU16String(Entry.Name));
  if (!c) return;
  const QString file = LanguageFile.isEmpty() ? QString::fromStdU16String(GetLanguageFileName()) : LanguageFile;
  // TStringsError derives from std::exception, so its handler has to stand first. A bad entry ends
  // here, and ApplyFormEntryEx goes on with the controls after it.
  try {
    ApplyByKind(c, Entry);
  } catch (const TStringsError &e) {
    // A damaged entry is skipped: the control keeps its design texts.
    WriteExLog(u"Language", (u"Invalid String parameters of the language entry \"" + Entry.Name + u"\" in file \"" +
                             file.toStdU16String() + u"\". " + QString::fromLatin1(e.what()).toStdU16String()));
  } catch (const std::exception &e) {
    WriteExLog(u"Language", (u"Invalid language entry \"" + Entry.Name + u"\" in file \"" + file.toStdU16String() +
                             u"\". " + QString::fromLatin1(e.what()).toStdU16String()));
  }
}

bool ApplyFormEntryEx(const TFFormEntry &Entry, QWidget *Form, const QString &ForceName) {
  // The entry's name must be a beginning of ForceName: entry TOptions fits the form
  // TOptionsDialog, but entry TOptionsDialog does not fit a form named TOptions.
  if (!FormEntryApplies(Entry.Name, ForceName.toStdU16String()) ||
      static_cast<std::size_t>(ForceName.size()) < Entry.Name.size())
    return false;
  // A frame embedded in a form shows no title, so only a window takes it.
  if (Form->isWindow()) {
    QString title = QString::fromStdU16String(Entry.Title);
    AdaptText(title);
    Form->setWindowTitle(title);
  }
  for (const TFControlEntry &c : Entry.Controls) {
    TFControlEntry adapted = c;
    for (auto &s : adapted.Strings) AdaptProductText(s);
    ApplyControlEntry(Form, adapted);
  }
  return true;
}

bool ApplyFormEntry(const TFFormEntry &Entry, QWidget *Form) { return ApplyFormEntryEx(Entry, Form, FormNameOf(Form)); }

void LocalizeForm(QWidget *Form, const std::vector<TFFormEntry> &Entries) {
  if (!Form) return;
  for (const auto &entry : Entries)
    if (ApplyFormEntry(entry, Form)) break;
  AdaptFormTexts(Form);
  const int language = CurrentLanguage();
  if (language == 18 || language == 29) {
    // The application font is read at this moment, so SetDefaultUIFont has to run before the forms
    // are localised if the memos are to follow a new language.
    const QFont font = QApplication::font();
    for (QPlainTextEdit *m : Form->findChildren<QPlainTextEdit *>()) m->setFont(font);
    for (QTextEdit *m : Form->findChildren<QTextEdit *>()) m->setFont(font);
  }
}

void LocalizeForm(QWidget *Form) { LocalizeForm(Form, LanguageFormEntries()); }

void LocalizeFrame(QWidget *Frame, const QString &Name) {
  const auto &entries = LanguageFormEntries();
  if (entries.empty() || !Frame) return;
  const QStringList names = Name.isEmpty()
                                ? QStringList{Frame->objectName(), QString::fromLatin1(Frame->metaObject()->className())}
                                : QStringList{Name};
  // All entries are tried with the object name before the class name gets a turn, so a later entry
  // for the object name beats an earlier one for the class.
  for (const QString &n : names) {
    if (n.isEmpty()) continue;
    for (const auto &entry : entries)
      if (ApplyFormEntryEx(entry, Frame, n)) return;
  }
}

void LocalizeOpenForms() {
  for (QWidget *w : QApplication::topLevelWidgets()) LocalizeForm(w);
}

void SetDefaultUIFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // pointSize() is -1 for a font sized in pixels, and 9 is used then. An empty family in the
  // choice keeps the desktop's.
  const TUIFontChoice choice = ChooseUIFont(CurrentLanguage(), font.pointSize() > 0 ? font.pointSize() : 9);
  if (!choice.Family.empty()) font.setFamily(QString::fromStdU16String(choice.Family));
  font.setPointSize(choice.PointSize);
  QApplication::setFont(font);
}

void InstallFormLocalisationHooks() {
  TLanguageHooks hooks;
  hooks.SetDefaultUIFont = [] { SetDefaultUIFont(); };
  hooks.LocalizeForms = [] { LocalizeOpenForms(); };
  SetLanguageHooks(std::move(hooks));
}
