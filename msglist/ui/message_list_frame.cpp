#include "msglist/ui/message_list_frame.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <limits>

#include "config/workplace_settings.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "widgets/ui/vista_tab_set.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/list/ml_columns.h"
#include "msglist/list/ui/xt_messages_view.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/list_tabs.h"
#include "msglist/pane/msglist_mouse.h"
#include "msglist/pane/quick_search.h"
#include "msglist/ui/account_info_view.h"
#include "msglist/ui/list_tab_dialog.h"
#include "msglist/ui/list_tabs_ui.h"
#include "msglist/ui/msglist_input_ui.h"
#include "msglist/ui/msglist_commands_ui.h"
#include "msglist/ui/quick_search_box.h"
#include "msglist/ui/set_msg_filter_dlg.h"
#include "platform/utf.h"
#include "search/tags/tag_services.h"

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

namespace {

// The plain text selected in the stand-in view.
class TStandInSelection : public TMsgTextSelection {
public:
  TStandInSelection(std::u16string AText, std::int32_t AStart, std::int32_t AEnd)
      : fText(std::move(AText)), fStart(AStart), fEnd(AEnd) {}
  std::string GetText() override { return Utf16ToUtf8(fText); }
  std::u16string GetTextW() override { return fText; }
  std::string GetCharset() override { return "utf-8"; }
  TSelRange GetSelection() override { return {fStart, fEnd}; }
  std::string GetSelectedHtmlA() override { return PlainTextToHtmlA(fText); }

private:
  std::u16string fText;
  std::int32_t fStart, fEnd;
};

}  // namespace

TMsgTextSelection *TMsgViewStandIn::Selection() {
  const QTextCursor Cursor = textCursor();
  if (!Cursor.hasSelection()) return nullptr;
  // Qt writes paragraph breaks as U+2029 in a selection.
  std::u16string Text = Cursor.selectedText().replace(QChar(0x2029), QStringLiteral("\r\n")).toStdU16String();
  auto *S = new TStandInSelection(std::move(Text), Cursor.selectionStart(), Cursor.selectionEnd());
  S->IncUse();
  return S;
}

// Pages (codes 0 and 1) or steps (2 to 5) the text; false when it is at its end already.
bool TMsgViewStandIn::ScrollView(int Code) {
  QScrollBar *Bar = Code == 4 || Code == 5 ? horizontalScrollBar() : verticalScrollBar();
  if (!Bar) return false;
  const int Before = Bar->value();
  switch (Code) {
    case 0: Bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case 1: Bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case 2:
    case 5: Bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case 3:
    case 4: Bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    default: return false;
  }
  return Bar->value() != Before;
}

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
  // The columns until a view mode gives its own: status, From, To, Subject,
  // Received, the thread's total and unread messages, Size.
  auto Columns = std::make_unique<TMsgListColumns>();
  for (const auto &[Id, Width] : std::initializer_list<std::pair<std::int32_t, std::int32_t>>{
           {1, -1}, {2, 150}, {3, 150}, {4, 200}, {6, 100}, {10, 50}, {11, 50}, {9, 100}})
    Columns->Add(Id, Width);  // -1: the column's default width
  fColumns = Columns.get();
  fColumns->ForceSummaryView = [&M] { return M.ForceSummaryView(); };
  fColumns->NarrowForColumns = [this](int Width) {
    const TWorkplaceSettings &S = WorkplaceSettings();
    const QScreen *Screen = screen();
    return MsgListNarrowForColumns(Width, window()->width(), Screen ? Screen->geometry().width() : 0, S.AutoSummary,
                                   S.AutoSummaryUnits);
  };
  // Rows in their colour group's look, tags as their labels.
  ConnectMsgListColumns(*fColumns);
  fColumns->ShowHeader = [X = fXMLV](bool Shown) {
    if (X->Core().ShowHeader() != Shown) X->Core().SetShowHeader(Shown);
  };
  fXMLV->SetNodes(fPane->TakeMessages());
  fXMLV->SetColumns(std::move(Columns));
  fAdapter = std::make_unique<TXTreeMsgListView>(*fXMLV);
  M.SetListView(fAdapter.get());
  M.SetMultiSelect(true);
  fXMLV->Core().SetShowHeader(true);
  // Dragging rows drags the selected messages (the model's drag source).
  fXMLV->AutoDrag = true;
  fXMLV->RightExpandAndGo = true;
  fXMLV->OnFocusItem = [this](TXTreeView *, TObject *Data) {
    auto *Item = dynamic_cast<TMsgListItem *>(Data);
    fPane->FocusItem(Item ? Item->GetMessage() : nullptr);
  };
  fPane->SetVFrame(fViewer);
  M.StartControlTimer = [X = fXMLV](std::uint32_t Id, std::uint32_t Ms) { X->StartTimer(Id, Ms); };
  // A holder that forces the summary view switches to it at once.
  M.OnHolderChanged = [this, Prev = M.OnHolderChanged](TXTMessages *Sender) {
    if (Prev) Prev(Sender);
    if (Sender->ForceSummaryView()) ListResized();
  };
  // While Alt is held, the summary's part under the mouse (the one an
  // Alt+click would filter by) is underlined.
  fXMLV->OnHover = [this](TXTreeView *V, TShiftState Shift, std::int32_t Node, TObject *, int Index, bool &Hot) {
    int Item = -1;
    if (fColumns->SingleColumn() && Index == TMsgListColumns::kSummaryColumn && (Shift & ssAlt)) {
      const QPoint P = V->viewport()->mapFromGlobal(QCursor::pos());
      int RowOffset = 0, Row = 0, ColOffset = 0, Col = 0;
      V->Core().ItemAtPos(P.x(), P.y(), RowOffset, Row, ColOffset, Col);
      Item = XMLVMouseMoveHotItem(Shift, Index, fColumns->GetCellItem(Node, Index, ColOffset, RowOffset));
    }
    fColumns->SetHotTrackItem(Item);
    if (Item >= 0) Hot = true;
  };
  fXMLV->viewport()->installEventFilter(this);
  fPane->UpdateControl = [this](TMsgListFrameUpdateItem Item) { UpdateControl(Item); };
  // The row contrast and the expansion limit of the preferences.
  UpdateControl(fuiRowContrast);
  UpdateControl(fuiMaxExpandLevel);
  // The message commands: the list's popup menu and the message toolbar.
  AttachMsgListCommands(*this);
  AttachQuickSearchAndTabs(ListPanel);
  // Keys and mouse: installed last, so that they see the list's keys before the quick search.
  fInput = new TMsgListInput(*this);
}

// ---- quick search, list tabs and the account information page

void TMessageListFrame::AttachQuickSearchAndTabs(QWidget *ListPanel) {
  auto *ListLayout = static_cast<QVBoxLayout *>(ListPanel->layout());
  // The search box above the list, the page beside the list in its place.
  fQSearchPanel = new QWidget(ListPanel);
  auto *QLayout = new QHBoxLayout(fQSearchPanel);
  QLayout->setContentsMargins(2, 2, 2, 2);
  fQSearchEdit = new TQSearchEditBox(fPane->QuickSearch(), fQSearchPanel);
  QLayout->addWidget(fQSearchEdit);
  ListLayout->insertWidget(0, fQSearchPanel);

  TMsgListQuickSearch &QS = fPane->QuickSearch();
  QS.ListControl = [X = fXMLV] { return static_cast<TXTVControl *>(&X->Core()); };
  QS.Beep = [] { QApplication::beep(); };
  QS.FocusList = [X = fXMLV] {
    if (X->isVisible() && X->isEnabled()) X->setFocus(Qt::OtherFocusReason);
  };
  QS.SetQSearchEdit(fQSearchEdit);
  // Keys typed into the list open the search.
  fXMLV->installEventFilter(this);

  TMsgListTabs &Tabs = fPane->Tabs();
  fTabStrip = std::make_unique<TMLTabStripUi>(*fMLVTabs, Tabs);
  Tabs.OnShowInfoView = [this](bool Show) { ShowInfoView(Show); };
  Tabs.SetMsgFilterDlg = [this](std::u16string &Text) { return EditMsgListFilter(this, Text); };
  Tabs.EditMessageListTab = [this](TMessageListTab &T) { return EditMessageListTab(this, &T, nullptr); };
  Tabs.UpdateTabs();
  if (Tabs.FolderInfoView()) ShowInfoView(true);
}

// The page's viewer is made when an account's page is first shown: a window
// that shows only folders, as a mail check's does, never pays for it.
TAccountInfoView &TMessageListFrame::InfoView() {
  if (!fInfoView) {
    QWidget *ListPanel = fXMLV->parentWidget();
    auto *ListLayout = static_cast<QVBoxLayout *>(ListPanel->layout());
    fInfoView = new TAccountInfoView(ListPanel);
    fInfoView->hide();
    ListLayout->insertWidget(ListLayout->indexOf(fXMLV) + 1, fInfoView);
  }
  return *fInfoView;
}

void TMessageListFrame::ShowInfoView(bool Show) {
  if (Show) {
    TAccountInfoView &Info = InfoView();
    Info.LoadInfoViewContent(fPane->CurUser(), fPane->CurFolder(), fPane->Tabs().InfoTabOn());
    Info.show();
    fXMLV->hide();
  } else {
    fXMLV->show();
    if (fInfoView) fInfoView->hide();
  }
}

void TMessageListFrame::UpdateControl(TMsgListFrameUpdateItem Item) {
  TXTreeViewCore &Core = fXMLV->Core();
  switch (Item) {
    case fuiMaxExpandLevel: {
      // A limit of 0 or less (the box unticked) is none.
      const int Limit = WorkplaceSettings().AutoColumnLimit;
      Core.SetMaxAutoLevel(Limit > 0 ? Limit : std::numeric_limits<int>::max());
      break;
    }
    case fuiRowContrast:
      Core.RowContrast = WorkplaceSettings().MsgRowContrast;
      fXMLV->viewport()->update();
      break;
    case fuiColors:
      fPane->Messages().InvalidateHeights();
      fXMLV->viewport()->update();
      break;
    case fuiAutoSummary: ListResized(); break;
    case fuiRefresh: fXMLV->viewport()->update(); break;
    default: break;
  }
}

bool TMessageListFrame::eventFilter(QObject *Watched, QEvent *E) {
  // Quick search: a character typed into the list goes to the search box.
  if (Watched == fXMLV && E->type() == QEvent::KeyPress && fQSearchEdit) {
    const QString T = static_cast<QKeyEvent *>(E)->text();
    try {
      if (T.size() == 1 && fPane->QuickSearch().XMLVKeyPress(T.at(0).unicode())) return true;
    } catch (const std::exception &e) {
      WriteExLog(u"QuickSearch", u"XMLVKeyPress", &e);
    }
  }
  if (Watched == fXMLV->viewport() && (E->type() == QEvent::Resize || E->type() == QEvent::Show)) ListResized();
  return QWidget::eventFilter(Watched, E);
}

void TMessageListFrame::ListResized() {
  const QSize Size = fXMLV->viewport()->size();
  fColumns->ViewResized(TRect{0, 0, Size.width(), Size.height()});
}

TMessageListFrame::~TMessageListFrame() {
  // Keys and mouse go before the hooks they use.
  delete fInput;
  fInput = nullptr;
  fXMLV->viewport()->removeEventFilter(this);
  // The columns' and the model's hooks call into this frame.
  fColumns->ForceSummaryView = nullptr;
  fColumns->NarrowForColumns = nullptr;
  fColumns->ShowHeader = nullptr;
  fXMLV->OnHover = nullptr;
  fPane->Messages().OnHolderChanged = nullptr;
  fPane->UpdateControl = nullptr;
  // Quick search, list tabs and the account information page.
  fXMLV->removeEventFilter(this);
  fQSearchEdit->Detach();
  fPane->QuickSearch().SetQSearchEdit(nullptr);
  fPane->QuickSearch().ListControl = nullptr;
  fPane->QuickSearch().FocusList = nullptr;
  fPane->Tabs().OnShowInfoView = nullptr;
  fPane->Tabs().SetMsgFilterDlg = [](std::u16string &) { return false; };
  fPane->Tabs().EditMessageListTab = [](TMessageListTab &) { return false; };
  fTabStrip.reset();
  // The pane lets go of the holder and the view before the control frees the model.
  fPane.reset();
}
