/*
 * Connects a tab strip widget with the list tabs of a pane, in both directions. Calls from the
 * pane's side clear, fill and select the tabs in the strip's core, while three callbacks set on
 * that core carry a change, a closing question and a finished close back to the pane's handlers.
 * Both sides are held by reference and must outlive this object, whose destructor unhooks them
 * again.
 */
#include "msglist/ui/list_tabs_ui.h"

#include "foundation/report_except.h"
#include "widgets/ui/vista_tab_set.h"
#include "widgets/vista_tabs.h"

TMLTabStripUi::TMLTabStripUi(TMxVistaTabSet &AStrip, TMsgListTabs &ATabs) : fStrip(AStrip), fTabs(ATabs) {
  TMxVistaTabSetCore &C = fStrip.Core();
  // An exception from the pane's handler is logged here, so it does not unwind through the strip's
  // code.
  C.OnChange = [this](TMxVistaTabSetCore *, int NewTab, bool &) {
    try {
      fTabs.MLVTabsChange(NewTab);
    } catch (const std::exception &e) {
      WriteExLog(u"MsgListTabs", u"MLVTabsChange", &e);
    }
  };
  C.OnTabClosing = [this](TMxVistaTabSetCore *, int Tab, bool &Allow) { Allow = fTabs.MLVTabsTabClosing(Tab); };
  C.OnTabClosed = [this](TMxVistaTabSetCore *, int Tab) {
    try {
      fTabs.MLVTabsTabClosed(Tab);
    } catch (const std::exception &e) {
      WriteExLog(u"MsgListTabs", u"MLVTabsTabClosed", &e);
    }
  };
  fTabs.SetStrip(this);
}

TMLTabStripUi::~TMLTabStripUi() {
  fTabs.SetStrip(nullptr);
  TMxVistaTabSetCore &C = fStrip.Core();
  C.OnChange = nullptr;
  C.OnTabClosing = nullptr;
  C.OnTabClosed = nullptr;
}

void TMLTabStripUi::Clear() {
  TMxVistaTabSetCore &C = fStrip.Core();
  C.Tabs.clear();
  C.SetTabIndex(-1);
  fStrip.update();
}

int TMLTabStripUi::AddTab(const std::u16string &Caption, std::optional<std::uint32_t> Color, bool Closable) {
  // A tab with a colour (a stored tab's own, the quick-search tabs' preference)
  // is tinted with it; the others keep the theme's colours.
  TMxVistaTabSetCore &C = fStrip.Core();
  const int I = C.AddTab(Caption);
  if (I >= 0 && I < static_cast<int>(C.Tabs.size())) {
    TMxVistaTab &T = C.Tabs[static_cast<std::size_t>(I)];
    T.CanClose = Closable;
    T.Color = Color.value_or(clDefault);
  }
  // After Clear the index is -1, so the first tab added becomes active; later ones leave the
  // selection alone.
  if (C.TabIndex() < 0) C.SetTabIndex(I);
  C.UpdateLayout();
  fStrip.update();
  return I;
}

int TMLTabStripUi::ActiveTab() { return fStrip.Core().TabIndex(); }

void TMLTabStripUi::SetActiveTab(int Index) {
  fStrip.Core().SetTabIndex(Index);
  fStrip.update();
}

void TMLTabStripUi::SetVisible(bool Visible) { fStrip.setVisible(Visible); }
