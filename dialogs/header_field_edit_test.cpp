/*
 * Checks the header field editor's rules for visibility, for the opening page and for storing. The
 * first two tests run tables of box states. The last one takes a single field through a refused,
 * an unchecked and an accepted edit in turn, so each step starts from what the one before left.
 */
#include "dialogs/header_field_edit.h"

#include <gtest/gtest.h>

#include "config/config_db_items.h"

namespace {

TEST(HeaderFieldEdit, TheEditingSheetFollowsTheKindAndTheBoxesEnableTheirOptions) {
  // The inner braces fill THeaderEdBoxes by position: AddrList, Editor, History, AddrSuggest,
  // AutocompleteAddress. Reordering those fields would change the meaning of the rows without a
  // compile error.
  const struct {
    THeaderEdBoxes B;
    bool Edit, AddrEdit, History, Suggest, Complete;
  } kCases[] = {
      {{false, true, false, false, false}, true, false, false, false, false},
      {{true, true, false, false, false}, false, true, false, false, false},
      {{true, false, false, false, false}, false, false, false, false, false},
      {{false, false, true, true, true}, false, false, true, true, true},
  };
  for (const auto &C : kCases) {
    const THeaderEdVisibility V = HeaderEdVisibility(C.B);
    EXPECT_EQ(V.EditSheet, C.Edit);
    EXPECT_EQ(V.AddrEditSheet, C.AddrEdit);
    EXPECT_EQ(V.HistoryOptions, C.History);
    EXPECT_EQ(V.SuggestSource, C.Suggest);
    EXPECT_EQ(V.CompleteSource, C.Complete);
  }
}

TEST(HeaderFieldEdit, AStandardFieldOpensOnItsEditingSheetExceptFromAndReplyTo) {
  const THeaderEdBoxes Addr{true, true}, Text{false, true}, NotEdited{true, false};
  const struct {
    bool Standard;
    THeaderEdBoxes B;
    const char *Name;
    int Page;
    bool Hidden;
  } kCases[] = {
      {true, Addr, "Reply-To", 0, true}, {true, Addr, "FROM", 0, true}, {true, Addr, "Cc", 2, false},
      {true, Text, "Subject", 1, false}, {true, NotEdited, "To", 0, false}, {false, Addr, "X-List", 0, false},
  };
  for (const auto &C : kCases) {
    // Starting from the opposite of the expected value shows that the call sets the flag on each
    // path, also when the answer is false.
    bool Hidden = !C.Hidden;
    EXPECT_EQ(HeaderEdStartPage(C.Standard, C.B, C.Name, Hidden), C.Page) << C.Name;
    EXPECT_EQ(Hidden, C.Hidden) << C.Name;
  }
}

TEST(HeaderFieldEdit, ARefusedCheckLeavesTheFieldAsItWasAndAStandardFieldSkipsTheCheck) {
  TRFCHeader H;
  H.SetAStr(TRFCHeader::rhName, "X-Old");
  H.SetWStr(TRFCHeader::rhDisplayName, u"Old");
  // The edit's Scroll stays false, so this true value shows afterwards whether the edit was
  // undone.
  H.SetBool(TRFCHeader::rhGroup, true);
  THeaderEdValues V;
  V.RfcName = "X-New";
  V.DisplayName = u"New";
  V.Boxes.Editor = true;
  V.Boxes.History = true;
  int Checked = 0;
  auto Refuse = [&](TRFCHeader &F) {
    ++Checked;
    // The check changes the field before it refuses, so the old name can return only if the copy
    // is restored after the check.
    F.SetAStr(TRFCHeader::rhName, "X-Changed-By-Check");
    return false;
  };
  EXPECT_FALSE(ApplyHeaderEdit(H, V, true, Refuse));
  EXPECT_EQ(Checked, 1);
  EXPECT_EQ(H.GetAStr(TRFCHeader::rhName), "X-Old");
  EXPECT_EQ(H.GetWStr(TRFCHeader::rhDisplayName), u"Old");
  EXPECT_TRUE(H.GetBool(TRFCHeader::rhGroup));
  EXPECT_FALSE(H.GetBool(rfcheader::History));

  // A standard field keeps its names and kind, takes the rest, and is not checked.
  EXPECT_TRUE(ApplyHeaderEdit(H, V, false, Refuse));
  // The count stays at 1: Refuse was passed again but not called.
  EXPECT_EQ(Checked, 1);
  EXPECT_EQ(H.GetAStr(TRFCHeader::rhName), "X-Old");
  EXPECT_FALSE(H.GetBool(TRFCHeader::rhGroup));
  EXPECT_TRUE(H.GetBool(rfcheader::History));
  // An address list keeps its stored history values.
  V.Boxes.AddrList = true;
  // The field holds true from the step before, so a written false would show.
  V.Boxes.History = false;
  EXPECT_TRUE(ApplyHeaderEdit(H, V, true, [](TRFCHeader &) { return true; }));
  EXPECT_EQ(H.GetAStr(TRFCHeader::rhName), "X-New");
  EXPECT_TRUE(H.GetBool(TRFCHeader::rhDecode));
  EXPECT_TRUE(H.GetBool(rfcheader::History));
}

}  // namespace
