#pragma once
// The same file dialogs, file error reports and page handling for every
// window: open and save dialogs that return full paths with the filter's
// extension, reading several chosen files at once, saving a buffer with a
// reported error, and the link between a settings tree and its pages.

#include <QIcon>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

class QFileDialog;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

PELLAM_EXCEPTION_CLASS(EDeleteMissingPage, Exception);
PELLAM_EXCEPTION_CLASS(EDeleteTreeNodeWithChildern, Exception);

// Options of ShowFileDialog (none given: the defaults of the kind of dialog).
enum TFileDialogOption : unsigned {
  fdoNone = 0,
  fdoHideReadOnly = 1,
  fdoFileMustExist = 2,
  fdoOverwritePrompt = 4,
  fdoPathMustExist = 8,
};

// Answers a prepared dialog instead of showing it (tests): the chosen files
// (empty: cancelled) and the chosen filter, from 1.
struct TFileDialogAnswer {
  QStringList Files;
  int FilterIndex = 1;
};
using TFileDialogHook = std::function<TFileDialogAnswer(QFileDialog &)>;
void SetFileDialogHook(TFileDialogHook Hook);

// A modal open (IsOpen) or save dialog; the chosen files as full paths, an
// extension added to a name that has none; empty when cancelled. Filter is
// "description|pattern|..." (empty: every file); FilterIndex from 1, or -1.
QStringList ShowFileDialog(const QString &Title, const QString &InitialDir, const QString &FileName,
                           int &FilterIndex, unsigned Options, bool AllowMulti, QWidget *Owner, bool IsOpen,
                           const QString &DefaultExt, const QString &Filter);
QStringList FileDialogList(const QString &Title, const QString &InitialDir, const QString &FileName, bool AllowMulti,
                           QWidget *Owner, bool IsOpen, const QString &DefaultExt, const QString &Filter);
// The first chosen file; false when cancelled.
bool FileDialog(const QString &Title, const QString &InitialDir, const QString &FileName, QString &Result,
                QWidget *Owner, bool IsOpen, const QString &DefaultExt, const QString &Filter);

// The error box for a file that cannot be read: "Cannot open file", the
// system's text of Code and ExtraText, each after an empty line.
void ShowFileReadError(const QString &FileName, int Code, const QString &ExtraText, QWidget *Owner);
// Chooses several files and reads each whole into Data (Names their paths,
// Dir the first one's folder). A file that cannot be read is reported and
// leaves Names and Data empty. Raises when Names or Data is not empty.
void GetFilesStringListW(QWidget *Owner, QStringList &Names, std::vector<std::string> &Data, QString &Dir,
                         const QString &Title, const QString &ExtraText);
// Writes Buffer to a new file beside FileName and renames it over; a failure
// is shown in an error box owned by Form and answers false.
bool SaveBufferToFile(const QString &FileName, const std::string &Buffer, QWidget *Form);

// The icons of a file's type, from the content type of its name and the icon theme.
bool GetFileTypeIcons(const QString &FileName, QIcon &Large, QIcon &Small);
// The window that holds Widget (itself when it is one), nullptr for none.
QWidget *GetOwnerForm(QWidget *Widget);
// True when Other is Control or lies inside it.
bool IsSelfOrParent(const QWidget *Control, const QWidget *Other);
// Moves every control after the first Gap pixels right of the one before.
void ArrangeControlsInRow(const std::vector<QWidget *> &Controls, int Gap);

// A tree whose node n (depth first) stands for page n of a page control.
class TTreePageLink {
public:
  TTreePageLink(QWidget *AForm, QTreeWidget *ATree, QTabWidget *ABook);
  // Marks the page of that object name; raises EDeleteMissingPage when it is no page.
  void DeletePageByName(const QString &AName);
  // Moves each marked page behind the others and deletes its tree node,
  // leaves first; raises EDeleteTreeNodeWithChildern for a node that keeps children.
  void RemoveDeletedPages();
  // The node at a depth-first position, nullptr past the end.
  static QTreeWidgetItem *NodeAt(QTreeWidget *Tree, int Index);
  static int IndexOfNode(QTreeWidget *Tree, QTreeWidgetItem *Node);
  int MarkedCount() const { return static_cast<int>(DeletedPages.size()); }

private:
  QWidget *Form;
  QTabWidget *Book;
  QTreeWidget *tvTree;
  std::map<int, QWidget *> DeletedPages;
};
