// Start-up wiring of the message editors into the main window's close: the
// close query asks every open editor in turn (one that refuses stops it),
// and the close has them save their messages for a restart and close.

#include <QPointer>

#include <memory>
#include <vector>

#include "composer/ui/msg_editor.h"
#include "mainwindow/main_close.h"

namespace {

// The close's view of one open editor. An editor gone in the meantime
// answers as closed: it may close and has nothing to save.
class TEditorCloseAnswer : public IMainCloseEditor {
public:
  QPointer<TMsgEditor> Editor;

  bool FormCloseQuery() override { return !Editor || Editor->Closed || Editor->FormCloseQuery(); }
  void SaveForRestart() override {
    if (!Editor) return;
    std::uint32_t uid = 0;
    std::u16string data;
    if (Editor->SaveForRestart(uid, data)) Editor->SavedForRestart = true;
  }
  bool SavedForRestart() override { return !Editor || Editor->SavedForRestart; }
  void PostClose() override {
    if (Editor) Editor->PostCloseUnasked();
  }
};

// The answers, one per open editor. An answer is never freed while the
// program runs, as a caller may still hold it: the answer of a closed editor
// serves the next editor that opens.
std::vector<IMainCloseEditor *> OpenEditorAnswers() {
  static std::vector<std::unique_ptr<TEditorCloseAnswer>> pool;
  const std::vector<TMsgEditor *> open = TMsgEditor::OpenEditorList();
  std::vector<IMainCloseEditor *> result;
  for (TMsgEditor *e : open) {
    TEditorCloseAnswer *answer = nullptr;
    for (auto &a : pool)
      if (a->Editor == e) answer = a.get();
    if (!answer)
      for (auto &a : pool)
        if (!a->Editor) {
          answer = a.get();
          break;
        }
    if (!answer) answer = pool.emplace_back(std::make_unique<TEditorCloseAnswer>()).get();
    answer->Editor = e;
    result.push_back(answer);
  }
  return result;
}

struct TEditorCloseWiring {
  TEditorCloseWiring() { MainCloseHooks().MsgEditors = &OpenEditorAnswers; }
};
TEditorCloseWiring gEditorCloseWiring;

}  // namespace
