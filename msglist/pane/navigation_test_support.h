#pragma once
// What the tests of reading, the mouse and links share: a message view that
// pages a message of a given number of pages and records its scroll codes,
// with a text selection when the test gives one, over the pane commands'
// fixture.

#include <string>
#include <vector>

#include "config/workplace_settings.h"
#include "model/content_loader.h"
#include "msglist/pane/commands_test_support.h"
#include "msglist/pane/msglist_navigation.h"

using namespace msglist;

class TFixedSelection : public TMsgTextSelection {
public:
  explicit TFixedSelection(std::u16string T) : fText(std::move(T)) {}
  std::string GetText() override { return Utf16ToUtf8(fText); }
  std::u16string GetTextW() override { return fText; }
  std::string GetCharset() override { return "utf-8"; }
  TSelRange GetSelection() override { return {0, static_cast<std::int32_t>(fText.size())}; }
  std::string GetSelectedHtmlA() override { return Utf16ToUtf8(fText); }

private:
  std::u16string fText;
};

class TPagingMsgView : public TRecordingMsgView {
public:
  ~TPagingMsgView() override {
    if (fSel) fSel->DecUse();
  }
  // Pages down until Pages pages were shown; up until the first.
  bool ScrollView(int Code) override {
    Codes.push_back(Code);
    if (Code == vfscPgDown) {
      if (Page + 1 >= Pages) return false;
      ++Page;
      return true;
    }
    if (Code == vfscPgUp) {
      if (Page == 0) return false;
      --Page;
      return true;
    }
    return true;
  }
  TMsgTextSelection *Selection() override {
    if (!fSel) return nullptr;
    fSel->IncUse();
    return fSel;
  }
  void Select(const std::u16string &T) {
    if (fSel) fSel->DecUse();
    fSel = new TFixedSelection(T);
    fSel->IncUse();
  }
  void Unselect() {
    if (fSel) fSel->DecUse();
    fSel = nullptr;
  }
  bool SearchBarShown() override { return SearchBar; }
  void ShowSearchBar(bool Show) override { SearchBar = Show; }
  bool FocusInViewOrFindText() override { return FocusInView; }
  void NextPartTab(bool Previous) override { PartTabs.push_back(Previous); }

  int Pages = 1, Page = 0;
  std::vector<int> Codes;
  std::vector<bool> PartTabs;
  bool SearchBar = false, FocusInView = false;

private:
  TMsgTextSelection *fSel = nullptr;
};

class PaneNavigationTest : public PaneCommandsTest {
protected:
  void SetUp() override {
    PaneCommandsTest::SetUp();
    fSettings = WorkplaceSettings();
  }
  void TearDown() override {
    WorkplaceSettings() = fSettings;
    PaneCommandsTest::TearDown();
  }
  // A pane on F showing its messages in the paging view.
  TMsgListPane &OpenPaging(TMailFolder *F, std::int32_t Count) {
    TMsgListPane &P = Open(F, Count);
    P.SetVFrame(&View);
    return P;
  }
  // Shows a content for the focused message (the view pages it).
  void ShowFocused(std::int32_t Pages) {
    TMailMessage *M = Pane->LastMessage();
    ASSERT_NE(M, nullptr);
    TMsgContent *C = new TMsgContent();
    C->IncUse();
    C->Folder = M->Folder;
    C->BaseIndex = M->BaseIdx;
    C->BaseUID = M->BaseUID();
    View.LoadMessage(C);
    C->DecUse();
    View.Pages = Pages;
    View.Page = 0;
  }
  TPagingMsgView View;
  TWorkplaceSettings fSettings;
};
