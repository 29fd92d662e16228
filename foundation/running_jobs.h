#pragma once
// Orderly shutdown, the parts that need no window: the process-wide list of
// running jobs (long work that is no Connection Centre task, named by a text
// and registered exactly while it runs), and the list of free-standing forms
// that the step "CloseFormsOnExit" closes and frees after the message loop.

#include <string>
#include <vector>

// Appends a job text (duplicates are kept as separate entries).
void AddRunningImport(const std::u16string &Job);
// Removes the first entry equal to the text, ignoring case; nothing when absent.
void RemoveRunningImport(const std::u16string &Job);
bool HasRunningImports();
// A copy of the job texts in list order, taken under the jobs lock.
std::vector<std::u16string> RunningImports();

// Registers a job for the lifetime of the object.
class TRunningImportScope {
public:
  explicit TRunningImportScope(std::u16string Job) : fJob(std::move(Job)) { AddRunningImport(fJob); }
  ~TRunningImportScope() { RemoveRunningImport(fJob); }
  TRunningImportScope(const TRunningImportScope &) = delete;
  TRunningImportScope &operator=(const TRunningImportScope &) = delete;

private:
  std::u16string fJob;
};

// A window that lives outside the main window's ownership. CloseForm runs the
// window's own closing (it unregisters itself there); FreeForm destroys it.
class TFormToClose {
public:
  virtual ~TFormToClose() = default;
  virtual void CloseForm() = 0;
  virtual void FreeForm() = 0;
};

// GUI thread only. Registering a form twice keeps one entry.
void RegisterFormToClose(TFormToClose *Form);
void UnregisterFormToClose(TFormToClose *Form);
bool IsFormToClose(const TFormToClose *Form);
// The step "CloseFormsOnExit": closes and frees every registered form, the
// most recently registered first, then forgets the list.
void CloseFormsOnExit();
