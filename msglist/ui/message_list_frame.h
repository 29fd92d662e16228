#pragma once
// The message list pane as a widget: the list control XMLV over the pane's
// list model with the list tab strip MLVTabs below it, and the message view. Until the message viewer's own
// frame exists, the view is a read-only text browser that shows the loaded
// message's text (no scripts, no remote content).

#include <QTextBrowser>
#include <QWidget>

#include <memory>

#include "msglist/pane/msglist_pane.h"

class TAccountInfoView;
class TMLTabStripUi;
class TQSearchEditBox;
class TMsgListColumns;
class TMsgListInput;
class TMxVistaTabSet;
class TXTreeView;
class TXTreeMsgListView;

// The stand-in message view: the content's text, plain, read-only.
class TMsgViewStandIn : public QTextBrowser, public IMsgViewFrame {
public:
  explicit TMsgViewStandIn(QWidget *Parent = nullptr);
  ~TMsgViewStandIn() override;
  bool Visible() override { return !isHidden(); }
  TMsgContent *Content() override { return fContent; }
  void LoadMessage(TMsgContent *C) override;
  void Clear() override;
  TMsgTextSelection *Selection() override;
  // Reading through messages: pages and scrolls the text (msglist::TVFScrollCode).
  bool ScrollView(int Code) override;

protected:
  // Links and pictures of the message are never fetched.
  QVariant loadResource(int Type, const QUrl &Name) override;

private:
  TMsgContent *fContent = nullptr;  // one use held
};

class TMessageListFrame : public QWidget {
public:
  // AViewTag as for TMsgListPane.
  explicit TMessageListFrame(std::int32_t AViewTag, QWidget *Parent = nullptr);
  ~TMessageListFrame() override;

  TMsgListPane &Pane() { return *fPane; }
  TXTreeView &XMLV() { return *fXMLV; }
  TMsgViewStandIn &Viewer() { return *fViewer; }
  TMxVistaTabSet &MLVTabs() { return *fMLVTabs; }
  TMsgListColumns &Columns() { return *fColumns; }
  // Quick search, list tabs and the account information page.
  TQSearchEditBox &QSearchEdit() { return *fQSearchEdit; }
  // The page is made the first time it is shown or asked for.
  TAccountInfoView &InfoView();

protected:
  // The list's size decides between the columns and the summary view.
  bool eventFilter(QObject *Watched, QEvent *E) override;

private:
  // Tells the columns the list's client size.
  void ListResized();
  // The list control's part of the pane's update notices.
  void UpdateControl(TMsgListFrameUpdateItem Item);
  TMsgListColumns *fColumns = nullptr;
  TXTreeView *fXMLV = nullptr;
  TMsgViewStandIn *fViewer = nullptr;
  TMxVistaTabSet *fMLVTabs = nullptr;
  std::unique_ptr<TXTreeMsgListView> fAdapter;
  std::unique_ptr<TMsgListPane> fPane;
  // Quick search, list tabs and the account information page.
  void AttachQuickSearchAndTabs(QWidget *ListPanel);
  void ShowInfoView(bool Show);
  QWidget *fQSearchPanel = nullptr;
  TQSearchEditBox *fQSearchEdit = nullptr;
  TAccountInfoView *fInfoView = nullptr;
  std::unique_ptr<TMLTabStripUi> fTabStrip;
  // The keys and the mouse of the list and the view (a child of the frame).
  TMsgListInput *fInput = nullptr;
};
