#include "mainwindow/ui/main_panes.h"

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
  TFolderTreePane *TreePane() override { return &fFrame->Pane(); }

private:
  TFoldersFrame *fFrame;
};

}  // namespace

std::unique_ptr<IFolderPane> CreateFolderPane(QWidget *Parent) { return std::make_unique<TFolderTreePaneOfWindow>(Parent); }

