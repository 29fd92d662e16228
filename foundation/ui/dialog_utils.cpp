/*
 * Prepares and runs Qt file dialogs, reads or writes the chosen files with errors shown in a box,
 * and removes pages of a tabbed window together with their tree nodes. FileDialog calls
 * FileDialogList, which calls ShowFileDialog, where the filters, the starting choice and the final
 * paths are worked out. The dialog hook and the last filter of the built-in list are globals that
 * outlive a single call. Page removal has two steps: pages are first marked by name, then moved
 * and their nodes deleted in one go, so positions noted while marking must still hold at that
 * point.
 */
#include "foundation/ui/dialog_utils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/sys_errors.h"
#include "foundation/text_format.h"

namespace {

// While this is empty the real dialog is shown; otherwise its answer stands in for the user's.
TFileDialogHook gFileDialogHook;

std::u16string U16(const QString &s) { return s.toStdU16String(); }
QString Q(const std::u16string &s) { return QString::fromStdU16String(s); }

// "description|pattern|..." as the dialog's name filters.
QStringList NameFilters(const QString &filter) {
  const QStringList fields = filter.split(u'|');
  QStringList out;
  // Fields go in pairs, so "Text|*.txt;*.log|" splits into three and gives "Text (*.txt *.log)";
  // the empty field after the last bar has no partner and is dropped.
  for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
    QString patterns = fields[i + 1];
    patterns.replace(u';', u' ');
    out << fields[i] + QStringLiteral(" (") + patterns + u')';
  }
  return out;
}

// The position (from 1) of the filter whose pattern names Ext, 0 when none.
int FilterIndexOfExt(const QString &filter, const QString &ext) {
  const QStringList fields = filter.split(u'|');
  // Patterns sit at the odd positions. For "A|*.txt|B|*.htm;*.html" and "html" the match is at i =
  // 3, which gives 3 / 2 + 1 = 2.
  for (qsizetype i = 1; i < fields.size(); i += 2)
    for (const QString &p : fields[i].split(u';'))
      if (p.trimmed().compare(QStringLiteral("*.") + ext, Qt::CaseInsensitive) == 0)
        return static_cast<int>(i / 2 + 1);
  return 0;
}

// The index last chosen with the list of every file type, since the start.
int gLastAllTypesIndex = 1;

}  // namespace

void SetFileDialogHook(TFileDialogHook Hook) { gFileDialogHook = std::move(Hook); }

QStringList ShowFileDialog(const QString &Title, const QString &InitialDir, const QString &FileName,
                           int &FilterIndex, unsigned Options, bool AllowMulti, QWidget *Owner, bool IsOpen,
                           const QString &DefaultExt, const QString &Filter) {
  QFileDialog dialog(Owner);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(IsOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  if (Options == fdoNone)
    Options = IsOpen ? fdoHideReadOnly | fdoFileMustExist : fdoOverwritePrompt | fdoHideReadOnly | fdoPathMustExist;
  else if (!IsOpen)
    Options |= fdoOverwritePrompt | fdoHideReadOnly | fdoPathMustExist;
  // An open dialog without fdoFileMustExist takes a name that does not exist yet.
  if (IsOpen && AllowMulti) dialog.setFileMode(QFileDialog::ExistingFiles);
  else if (IsOpen && (Options & fdoFileMustExist)) dialog.setFileMode(QFileDialog::ExistingFile);
  else dialog.setFileMode(QFileDialog::AnyFile);
  // Qt's option is the negative one, hence the inversion.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(Options & fdoOverwritePrompt));

  QString defaultExt = DefaultExt;
  int index = FilterIndex;
  // The suffix of FileName only serves as the default suffix below. The search for a matching
  // filter uses the caller's DefaultExt, so "a.txt" alone does not change the selected filter.
  if (defaultExt.isEmpty() && !QFileInfo(FileName).suffix().isEmpty()) defaultExt = QFileInfo(FileName).suffix();
  QString filter = Filter;
  const bool allTypes = filter.isEmpty();
  if (allTypes) filter = Q(GetLngString(633));
  if (!DefaultExt.isEmpty()) {
    const int found = FilterIndexOfExt(filter, DefaultExt);
    // A filter that matches DefaultExt wins over the index the caller passed.
    if (found > 0) index = found;
  }
  // Only the built-in list falls back to the remembered choice. With a caller's filter, an index
  // of -1 stays out of range and the selection is left to the dialog.
  if (allTypes && index < 1) index = gLastAllTypesIndex;
  const QStringList filters = NameFilters(filter);
  dialog.setNameFilters(filters);
  if (index >= 1 && index <= filters.size()) dialog.selectNameFilter(filters[index - 1]);
  if (!Title.isEmpty()) dialog.setWindowTitle(Title);
  if (!InitialDir.isEmpty() && QFileInfo(InitialDir).isDir()) dialog.setDirectory(InitialDir);
  if (!FileName.isEmpty()) dialog.selectFile(FileName);
  if (!defaultExt.isEmpty()) dialog.setDefaultSuffix(defaultExt);

  TFileDialogAnswer answer;
  if (gFileDialogHook) {
    // The hook gets the dialog fully prepared and may still change it, for example its directory,
    // which is read again below.
    answer = gFileDialogHook(dialog);
  } else if (dialog.exec() == QDialog::Accepted) {
    answer.Files = dialog.selectedFiles();
    // indexOf counts from 0 and gives -1 for no match, so the result counts from 1, with 0 for a
    // filter that is not in the list.
    answer.FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  }
  QStringList result;
  if (!answer.Files.isEmpty()) {
    // Reached only when something was chosen; cancelling leaves both the caller's index and the
    // remembered one alone.
    FilterIndex = answer.FilterIndex;
    if (allTypes) gLastAllTypesIndex = answer.FilterIndex;
    QString ext;
    // A suggested FileName decides the extension by its own suffix, even when that is empty. Only
    // without a suggested name does the chosen filter supply it.
    if (!FileName.isEmpty()) {
      const QString suffix = QFileInfo(FileName).suffix();
      ext = suffix.isEmpty() ? QString() : u'.' + suffix;
    } else {
      ext = u'.' + Q(FilterIndexToExt(U16(filter), answer.FilterIndex - 1));
    }
    if (ext == QLatin1String(".")) ext.clear();
    const QDir base = dialog.directory();
    for (const QString &f : answer.Files) {
      // Relative names are resolved against the dialog's current directory; absolute ones keep
      // their place.
      QString path = QDir::cleanPath(base.absoluteFilePath(f));
      if (QFileInfo(path).suffix().isEmpty()) path += ext;
      result << path;
    }
  }
  // Pending events are handled before returning, so other slots of the program may run inside this
  // call.
  QCoreApplication::processEvents();
  return result;
}

QStringList FileDialogList(const QString &Title, const QString &InitialDir, const QString &FileName, bool AllowMulti,
                           QWidget *Owner, bool IsOpen, const QString &DefaultExt, const QString &Filter) {
  int index = -1;
  return ShowFileDialog(Title, InitialDir, FileName, index, fdoNone, AllowMulti, Owner, IsOpen, DefaultExt, Filter);
}

bool FileDialog(const QString &Title, const QString &InitialDir, const QString &FileName, QString &Result,
                QWidget *Owner, bool IsOpen, const QString &DefaultExt, const QString &Filter) {
  const QStringList files = FileDialogList(Title, InitialDir, FileName, false, Owner, IsOpen, DefaultExt, Filter);
  Result = files.isEmpty() ? QString() : files.first();
  return !files.isEmpty();
}

// Without an owner nothing is shown at all. A Code of 0 leaves out the system's text.
void ShowFileReadError(const QString &FileName, int Code, const QString &ExtraText, QWidget *Owner) {
  if (!Owner) return;
  std::u16string text = FormatW(GetLngString(262), {U16(FileName)});
  if (Code != 0) text += u"\r\n\r\n" + GetWin32ErrorText(static_cast<std::uint32_t>(Code));
  if (!ExtraText.isEmpty()) text += u"\r\n\r\n" + U16(ExtraText);
  ErrorBox(text);
}

void GetFilesStringListW(QWidget *Owner, QStringList &Names, std::vector<std::string> &Data, QString &Dir,
                         const QString &Title, const QString &ExtraText) {
  if (!Names.isEmpty()) throw Exception("GetFilesStringListW FNames <> nil");
  if (!Data.empty()) throw Exception("GetFilesStringListW FData <> nil");
  Names = FileDialogList(Title, Dir, QString(), true, Owner, true, QString(), QString());
  if (Names.isEmpty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (qsizetype i = 0; i < Names.size(); ++i) {
    // Dir is both input and output: it was the dialog's starting folder and now becomes that of
    // the first chosen file.
    if (i == 0) Dir = QFileInfo(Names[i]).absolutePath();
    std::string bytes;
    int error = 0;
    if (ReadFileToStrA(U16(Names[i]), bytes, error) != 1) {
      Data.clear();
      // A null owner would silence the report, so the active window stands in for it.
      ShowFileReadError(Names[i], error, ExtraText, Owner ? Owner : QApplication::activeWindow());
      break;
    }
    Data.push_back(std::move(bytes));
  }
  // Empty Data marks the failure here. After success Data[i] holds the bytes of Names[i].
  if (Data.empty()) Names.clear();
  // Override cursors form a stack, so this has to match the one set above; the return for a
  // cancelled dialog comes before both.
  QApplication::restoreOverrideCursor();
}

bool SaveBufferToFile(const QString &FileName, const std::string &Buffer, QWidget *Form) {
  (void)Form;
  int error = 0;
  if (WriteFileAtomically(U16(FileName), Buffer, error)) return true;
  ErrorBox(FormatW(u"%s (%s). %s.", {GetLngString(158), U16(FileName),
                                     GetWin32ErrorText(static_cast<std::uint32_t>(error))}));
  return false;
}

bool GetFileTypeIcons(const QString &FileName, QIcon &Large, QIcon &Small) {
  static const QMimeDatabase db;
  // Only the name is matched, so the file need not exist or be readable.
  const QMimeType type = db.mimeTypeForFile(FileName, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
  Large = icon;
  Small = icon;
  return true;
}

QWidget *GetOwnerForm(QWidget *Widget) { return Widget ? Widget->window() : nullptr; }

bool IsSelfOrParent(const QWidget *Control, const QWidget *Other) {
  // Climbs from Other to its topmost parent, so a widget counts as inside itself and a null Other
  // gives false.
  for (const QWidget *w = Other; w; w = w->parentWidget())
    if (w == Control) return true;
  return false;
}

// right() is x + width - 1, hence the + 1: a control at x 10, 80 wide, with Gap 6 puts the next at
// 89 + 1 + 6 = 96. Going left to right matters, as each step uses the place just given to the one
// before.
void ArrangeControlsInRow(const std::vector<QWidget *> &Controls, int Gap) {
  for (std::size_t i = 1; i < Controls.size(); ++i)
    Controls[i]->move(Controls[i - 1]->geometry().right() + 1 + Gap, Controls[i]->y());
}

TTreePageLink::TTreePageLink(QWidget *AForm, QTreeWidget *ATree, QTabWidget *ABook)
    : Form(AForm), Book(ABook), tvTree(ATree) {}

QTreeWidgetItem *TTreePageLink::NodeAt(QTreeWidget *Tree, int Index) {
  int i = 0;
  for (QTreeWidgetItemIterator it(Tree); *it; ++it, ++i)
    if (i == Index) return *it;
  return nullptr;
}

int TTreePageLink::IndexOfNode(QTreeWidget *Tree, QTreeWidgetItem *Node) {
  int i = 0;
  for (QTreeWidgetItemIterator it(Tree); *it; ++it, ++i)
    if (*it == Node) return i;
  return -1;
}

// Only notes the page under its current tab index. The search by name can find any widget of the
// form, so one that is no tab is refused too. Marking a page twice keeps one entry.
void TTreePageLink::DeletePageByName(const QString &AName) {
  auto *page = Form->findChild<QWidget *>(AName);
  const int index = page ? Book->indexOf(page) : -1;
  if (index < 0) throw EDeleteMissingPage(U16(AName));
  DeletedPages.emplace(index, page);
}

void TTreePageLink::RemoveDeletedPages() {
  std::vector<QTreeWidgetItem *> noted;
  for (auto it = DeletedPages.rbegin(); it != DeletedPages.rend(); ++it) {
    // Nodes are only collected in this loop, since deleting one would shift the depth-first
    // positions that the remaining marks rely on.
    if (QTreeWidgetItem *node = NodeAt(tvTree, it->first)) noted.push_back(node);
    const int index = Book->indexOf(it->second);
    // The caption belongs to the tab and is lost with it, so it is read first. removeTab does not
    // delete the page widget.
    const QString text = Book->tabText(index);
    Book->removeTab(index);
    Book->addTab(it->second, text);
  }
  DeletedPages.clear();
  // With Lists (1) and its child Columns (2) marked, noted is Columns, Lists. The first pass skips
  // Lists, which still has a child, and deletes Columns; the second deletes Lists.
  for (int pass = 0; pass < 3 && !noted.empty(); ++pass) {
    // Going backwards lets erase remove an entry without moving those still to be visited.
    for (std::size_t i = noted.size(); i-- > 0;) {
      if (noted[i]->childCount() == 0) {
        delete noted[i];
        noted.erase(noted.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  // By now the pages have been moved, the marks cleared and the leaves deleted; the exception
  // undoes none of that.
  if (!noted.empty()) {
    QTreeWidgetItem *last = noted.back();
    throw EDeleteTreeNodeWithChildern(
        FormatW(u"Deleting a tree node \"%s\" that has a child \"%s\". Please delete all the children if you are "
                u"deleting a parent tree node.",
                {U16(last->text(0)), U16(last->child(0)->text(0))}));
  }
}
