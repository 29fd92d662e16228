#pragma once
// The list tab strip MLVTabs bound to the pane's list tabs: the tabs the
// pane builds go into the strip, and the strip's change, closing question
// and close go back to the pane's handlers.

#include "msglist/pane/list_tabs.h"

class TMxVistaTabSet;

class TMLTabStripUi : public IMLTabStrip {
public:
  TMLTabStripUi(TMxVistaTabSet &AStrip, TMsgListTabs &ATabs);
  ~TMLTabStripUi() override;
  void Clear() override;
  int AddTab(const std::u16string &Caption, std::optional<std::uint32_t> Color, bool Closable) override;
  int ActiveTab() override;
  void SetActiveTab(int Index) override;
  void SetVisible(bool Visible) override;

private:
  TMxVistaTabSet &fStrip;
  TMsgListTabs &fTabs;
};
