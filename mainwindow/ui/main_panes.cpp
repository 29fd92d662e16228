#include "mainwindow/ui/main_panes.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

#include <map>

#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"

namespace {

constexpr int kDataRole = Qt::UserRole + 1;

// Until the folder tree pane of the message lists is here: a plain tree of
// the accounts and their folders.
class TFolderTreeStandIn : public IFolderPane {
public:
  explicit TFolderTreeStandIn(QWidget *Parent) : fView(new QTreeView(Parent)), fModel(new QStandardItemModel(fView)) {
    fView->setObjectName(QStringLiteral("xtFolders"));
    fView->setModel(fModel);
    fView->setHeaderHidden(true);
    fView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fView->setSelectionMode(QAbstractItemView::SingleSelection);
    fFocus = QObject::connect(fView->selectionModel(), &QItemSelectionModel::currentChanged, fView,
                     [this](const QModelIndex &Current) {
                       if (OnFolderFocus) OnFolderFocus(DataOf(Current));
                     });
  }
  ~TFolderTreeStandIn() override { QObject::disconnect(fFocus); }
  QWidget *Widget() override { return fView; }

  void Refill() override {
    TObject *selected = GetSelectedData();
    fRows.clear();
    fModel->clear();
    for (TUser *U : UsersList()) {
      if (!U) continue;
      auto *row = Add(fModel->invisibleRootItem(), U, U->Name());
      if (U->Folders)
        for (int i = 0; i < U->Folders->Count(); ++i) AddFolder(row, U->Folders->GetSubfolder(i));
    }
    fView->expandToDepth(0);
    if (selected) SetSelectedDataEx(selected);
  }

  void SetSelectedDataEx(TObject *Data) override {
    auto it = fRows.find(Data);
    if (it == fRows.end()) return;
    const QModelIndex index = it->second->index();
    fView->scrollTo(index);
    fView->setCurrentIndex(index);
  }

  TObject *GetSelectedData() override { return DataOf(fView->currentIndex()); }

private:
  QStandardItem *Add(QStandardItem *Parent, TObject *Data, const std::u16string &Text) {
    auto *item = new QStandardItem(QString::fromStdU16String(Text));
    item->setData(QVariant::fromValue(static_cast<void *>(Data)), kDataRole);
    Parent->appendRow(item);
    fRows[Data] = item;
    return item;
  }
  void AddFolder(QStandardItem *Parent, TMailFolder *F) {
    if (!F) return;
    QStandardItem *row = Add(Parent, F, F->DisplayName());
    for (int i = 0; i < F->Count(); ++i) AddFolder(row, F->GetSubfolder(i));
  }
  static TObject *DataOf(const QModelIndex &Index) {
    return Index.isValid() ? static_cast<TObject *>(Index.data(kDataRole).value<void *>()) : nullptr;
  }

  QTreeView *fView;
  QStandardItemModel *fModel;
  std::map<TObject *, QStandardItem *> fRows;
  QMetaObject::Connection fFocus;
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

std::unique_ptr<IFolderPane> CreateFolderPane(QWidget *Parent) { return std::make_unique<TFolderTreeStandIn>(Parent); }

IViewFrame *CreateViewFrame(QWidget *Parent) { return new TViewFrameStandIn(Parent); }
