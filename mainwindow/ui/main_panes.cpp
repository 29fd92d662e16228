#include "mainwindow/ui/main_panes.h"

#include "model/message_record.h"
#include "msglist/foldertree/folder_tree_rows.h"
#include "msglist/ui/folders_frame.h"

namespace {

// The folder tree pane of the message lists: the folder sets of the main
// window with their tab strip.
class TFolderTreePaneOfWindow : public IFolderPane {
public:
  explicit TFolderTreePaneOfWindow(QWidget *Parent) : fFrame(new TFoldersFrame(Parent)) {
    fFrame->setObjectName(QStringLiteral("ffFolders"));
    fFrame->OnTreeFocus() = [this](TFolderTreePane *, TFolderTreeItem *Item, bool) {
      if (OnFolderFocus) OnFolderFocus(Item ? Item->DataObject() : nullptr);
    };
  }
  ~TFolderTreePaneOfWindow() override { fFrame->OnTreeFocus() = nullptr; }
  QWidget *Widget() override { return fFrame; }
  void Setup() override {
    std::u16string form;  // the main window's sets have no form name
    fFrame->Setup(form);
  }
  void Refill() override { fFrame->Refill(false, nullptr, u""); }
  void SetSelectedDataEx(TObject *Data) override {
    if (Data && fFrame->FindData(Data) > 0) fFrame->SetSelectedObject(Data);
  }
  TObject *GetSelectedData() override { return fFrame->SelectedObject(); }
  void SetShowTabs(bool Show) override { fFrame->SetShowTabs(Show); }
  void SetPropertyCollection(TPropertyCollection *Col) override { fFrame->Pane().SetPropertyCollection(Col); }

private:
  TFoldersFrame *fFrame;
};

// Until the message viewer's frame is here: the message's decoded text,
// plain and read-only.
class TViewFrameStandIn : public QPlainTextEdit, public IViewFrame {
public:
  explicit TViewFrameStandIn(QWidget *Parent) : QPlainTextEdit(Parent) {
    setObjectName(QStringLiteral("VFrame"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
  }
  ~TViewFrameStandIn() override {
    if (fContent) fContent->DecUse();
  }
  QWidget *Widget() override { return this; }
  void Setup(TMsgListPane *ListFrame) override { fList = ListFrame; }
  void LoadHdrData() override {}
  void SaveHdrData() override {}
  bool Visible() override { return isVisibleTo(window()) && !isHidden(); }
  TMsgContent *Content() override { return fContent; }
  void LoadMessage(TMsgContent *C) override {
    if (C) C->IncUse();
    if (fContent) fContent->DecUse();
    fContent = C;
    setPlainText(C ? QString::fromStdU16String(HeaderLines() + C->TextW()) : QString());
  }
  void Clear() override { LoadMessage(nullptr); }

private:
  // The sender, the recipient and the subject of the list's focused message
  // (the one whose content comes), then an empty line.
  std::u16string HeaderLines() {
    TMailMessage *M = fList ? fList->LastMessage() : nullptr;
    if (!M) return {};
    auto person = [](const std::u16string &Name, const std::u16string &Addr) {
      if (Name.empty() || Name == Addr) return Addr;
      return Addr.empty() ? Name : Name + u" <" + Addr + u">";
    };
    return u"From: " + person(M->FromName(), M->FromAddrW()) + u"\nTo: " + person(M->ToNameW(), M->ToAddrW()) +
           u"\nSubject: " + M->SubjW() + u"\n\n";
  }

  TMsgContent *fContent = nullptr;  // one use held
  TMsgListPane *fList = nullptr;
};

}  // namespace

std::unique_ptr<IFolderPane> CreateFolderPane(QWidget *Parent) { return std::make_unique<TFolderTreePaneOfWindow>(Parent); }

IViewFrame *CreateViewFrame(QWidget *Parent) { return new TViewFrameStandIn(Parent); }
