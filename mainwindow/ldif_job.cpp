/*
 * Carries out one LDIF import or export as the job's fields describe it. RunLdifJob settles the
 * book and the group first, because a group can change which book is used, and then hands both to
 * Import or Export. These two catch standard exceptions and log them, so a bad file does not end
 * the caller.
 */
#include "mainwindow/ldif_job.h"

#include <unistd.h>

#include "addrbook/addr_window_data.h"
#include "addrbook/book_ldif.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "msgbase/cmdline_data_tasks.h"
#include "platform/utf.h"

namespace {

// Compares without regard to case by raising both sides, so work.ebd equals Work.EBD.
bool SameFileText(const std::u16string &A, const std::u16string &B) { return UpperCaseW(A) == UpperCaseW(B); }

std::u16string WithoutFolder(const std::u16string &Path) {
  const std::size_t slash = Path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? Path : Path.substr(slash + 1);
}

// The first open book whose name, full file name or file name equals Name, else the default book.
TAddressBook *ChooseBook(TAddrWindowData &Data, const std::u16string &Name) {
  // An empty name goes straight to the default book. A given name is also expanded to a full path,
  // so a relative file name can match a book's stored path.
  if (!Name.empty()) {
    const std::u16string full = ExpandFileNameW(Name);
    for (TAddressBook *b : Data.AddrBooks()) {
      if (SameFileText(b->fName, Name)) return b;
      // A book without a file can be matched by its name only.
      if (b->fFileName.empty()) continue;
      if (SameFileText(b->fFileName, full) || SameFileText(WithoutFolder(b->fFileName), Name)) return b;
    }
  }
  return Data.DefaultBook;
}

TAddressGroup *ChooseGroup(TAddrWindowData &Data, TAddressBook *Book, const TLdifImpExData &Job) {
  if (Job._group.empty()) return nullptr;
  // With a book named in the job, the group is sought in the chosen book alone. Otherwise the open
  // books are searched in order and the first match wins.
  if (!Job._book.empty()) return Book ? Book->GroupByHandle(Job._group) : nullptr;
  for (TAddressBook *b : Data.AddrBooks())
    if (TAddressGroup *g = b->GroupByHandle(Job._group)) return g;
  return nullptr;
}

void Import(const TLdifImpExData &Job, TAddressBook &Book, TAddressGroup *Group, ILdifImportProgress *Progress) {
  std::vector<TAddressItem *> imported;
  TLdifImportOptions options;
  options.Progress = Progress;
  for (const std::u16string &mask : Job._Files) {
    for (const std::u16string &file : FilesOfMask(TrimW(mask))) {
      // The try block sits inside the loop, so one failing file is logged and the next is still
      // read.
      try {
        {
          // The inner block closes the stream before the file may be removed. An exception skips
          // the removal, so a file that failed to import stays on disk.
          TDosStream in(file, foRead | foShareAllowRead);
          ImportLDIF(in, Book, &imported, nullptr, options);
        }
        if (Job._Delete) ::unlink(Utf16ToUtf8(file).c_str());
      } catch (const std::exception &E) {
        WriteExLog(u"CmdLine", u"1", &E);
      }
    }
  }
  if (Group) Group->AddItems(imported);
}

void Export(const TLdifImpExData &Job, TAddressBook &Book, TAddressGroup *Group) {
  std::u16string file = Job._Dir;
  // Without a target in _Dir the first entry of _Files serves as the output name; further entries
  // are not used.
  if (file.empty() && !Job._Files.empty()) file = TrimW(Job._Files.front());
  if (file.empty()) return;
  try {
    std::vector<TAddressItem *> items;
    if (Group) {
      for (int i = 0; i < Group->Count(); ++i) items.push_back(Group->GetItem(i));
    } else {
      for (int i = 0; i < Book.Count(); ++i) items.push_back(Book.GetItem(i));
    }
    TDosStream out(ExpandFileNameW(file), foRead | foWrite | foNew);
    ExportLDIF(out, items, Book, true, Group);
  } catch (const std::exception &E) {
    WriteExLog(u"CmdLine", u"2", &E);
  }
}

}  // namespace

void RunLdifJob(const TLdifImpExData &Job, TAddrWindowData &Data, ILdifImportProgress *Progress) {
  TAddressBook *book = ChooseBook(Data, Job._book);
  TAddressGroup *group = ChooseGroup(Data, book, Job);
  // A group found without a named book may lie outside the default book, so its owner becomes the
  // book to work on.
  if (group) book = group->Owner();
  if (!book) return;
  if (Job._DoImport)
    Import(Job, *book, group, Progress);
  else
    Export(Job, *book, group);
}
