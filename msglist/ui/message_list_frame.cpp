#include "msglist/ui/message_list_frame.h"

#include <QSplitter>
#include <QVBoxLayout>

#include "mainwindow/controls/ui/vista_tab_set.h"
#include "msglist/control/ui/xtree_view.h"
#include "msglist/list/ml_columns.h"
#include "msglist/list/ui/xt_messages_view.h"
#include "msglist/list/xt_messages.h"

// ---- TMsgViewStandIn

TMsgViewStandIn::TMsgViewStandIn(QWidget *Parent) : QTextBrowser(Parent) {
  setReadOnly(true);
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setUndoRedoEnabled(false);
}

TMsgViewStandIn::~TMsgViewStandIn() {
  if (fContent) fContent->DecUse();
}

void TMsgViewStandIn::LoadMessage(TMsgContent *C) {
  if (C) C->IncUse();
  if (fContent) fContent->DecUse();
  fContent = C;
  // Plain text only: the message's markup is never interpreted here.
  setPlainText(C ? QString::fromStdU16String(C->TextW()) : QString());
}

void TMsgViewStandIn::Clear() {
  if (fContent) fContent->DecUse();
  fContent = nullptr;
  clear();
}

QVariant TMsgViewStandIn::loadResource(int, const QUrl &) { return QVariant(); }

// ---- TMessageListFrame

TMessageListFrame::TMessageListFrame(std::int32_t AViewTag, QWidget *Parent) : QWidget(Parent) {
  auto *Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  auto *Split = new QSplitter(Qt::Vertical, this);
  Layout->addWidget(Split);
  auto *ListPanel = new QWidget(Split);
  auto *ListLayout = new QVBoxLayout(ListPanel);
  ListLayout->setContentsMargins(0, 0, 0, 0);
  ListLayout->setSpacing(0);
  fXMLV = new TXTreeView(ListPanel);
  fMLVTabs = new TMxVistaTabSet(ListPanel);
  ListLayout->addWidget(fXMLV);
  ListLayout->addWidget(fMLVTabs);
  fViewer = new TMsgViewStandIn(Split);
  Split->addWidget(ListPanel);
  Split->addWidget(fViewer);

  fPane = std::make_unique<TMsgListPane>(AViewTag);
  TXTMessages &M = fPane->Messages();
  auto Columns = std::make_unique<TMsgListColumns>();
  std::int32_t Sort = 0;
  for (const TMLVDefaultColumn &C : GetDefaultColumnSetup(0, Sort)) Columns->Add(C.Id, C.Width);
  fXMLV->SetNodes(fPane->TakeMessages());
  fXMLV->SetColumns(std::move(Columns));
  fAdapter = std::make_unique<TXTreeMsgListView>(*fXMLV);
  M.SetListView(fAdapter.get());
  M.SetMultiSelect(true);
  fXMLV->Core().SetShowHeader(true);
  fXMLV->OnFocusItem = [this](TXTreeView *, TObject *Data) {
    auto *Item = dynamic_cast<TMsgListItem *>(Data);
    fPane->FocusItem(Item ? Item->GetMessage() : nullptr);
  };
  fPane->SetVFrame(fViewer);
}

TMessageListFrame::~TMessageListFrame() {
  // The pane lets go of the holder and the view before the control frees the model.
  fPane.reset();
}
