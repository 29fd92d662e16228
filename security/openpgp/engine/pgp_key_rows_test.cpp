// The key lists' rows: expansion, connector glyphs, the selection level, deletion and the command rules.
#include "security/openpgp/engine/pgp_key_rows.h"

#include <gtest/gtest.h>

#include "security/openpgp/engine/pgp_test_support.h"

using namespace pgp_test;

namespace {

class PgpKeyRows : public TEngineFixture {
protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    // Key 0 the own pair with two user IDs, key 1 someone else's.
    WriteRings(PublicRingEntry(Key(0), "Me <me@example.org>") + PublicRingEntry(Key(1), "Bob <bob@example.org>"),
               SecretRingEntry(Key(0), "Me <me@example.org>", "pw"));
  }
  static std::string Title(const TPgpKeyRows &R, int Row) { return R.Rows[static_cast<std::size_t>(Row)].Item->Title(); }
};

TEST_F(PgpKeyRows, ExpandingInsertsUserIdsAndSignaturesWithTheirConnectors) {
  TPgpKeyRows rows(2);
  rows.Fill(PgpKeyList(), nullptr);
  ASSERT_EQ(rows.Count(), 2);
  // First key with children, collapsed: 2 + 3; the last key: 1 + 3.
  EXPECT_EQ(rows.Connectors(0), (std::vector<TPgpRowGlyph>{{5, 0}}));
  EXPECT_EQ(rows.Connectors(1), (std::vector<TPgpRowGlyph>{{4, 0}}));
  rows.Expand(0);
  rows.Expand(1);  // the user ID row
  ASSERT_EQ(rows.Count(), 4);
  EXPECT_EQ(rows.Rows[1].Level, 1);
  EXPECT_EQ(rows.Rows[2].Level, 2);
  EXPECT_EQ(Title(rows, 3), "Bob <bob@example.org>");
  EXPECT_EQ(rows.Connectors(0), (std::vector<TPgpRowGlyph>{{8, 0}}));
  // The user ID: the key above has a sibling below (line), itself last with an open child.
  EXPECT_EQ(rows.Connectors(1), (std::vector<TPgpRowGlyph>{{9, 0}, {7, 1}}));
  EXPECT_EQ(rows.Connectors(2), (std::vector<TPgpRowGlyph>{{9, 0}, {1, 2}}));
  // Collapsing the key removes both lower rows; expanding again brings the signature back too.
  rows.Collapse(0);
  EXPECT_EQ(rows.Count(), 2);
  rows.Expand(0);
  EXPECT_EQ(rows.Count(), 4);
}

TEST_F(PgpKeyRows, OnlyKeyIsDrawnAsFirstAndLast) {
  WriteRings(PublicRingEntry(Key(1), "Bob <bob@example.org>"), "");
  TPgpKeyRows rows(2);
  rows.Fill(PgpKeyList(), nullptr);
  EXPECT_EQ(rows.Connectors(0), (std::vector<TPgpRowGlyph>{{10, 0}}));
  rows.Expand(0);
  EXPECT_EQ(rows.Connectors(0), (std::vector<TPgpRowGlyph>{{11, 0}}));
  // Under a last key no line runs down column 0.
  EXPECT_EQ(rows.Connectors(1), (std::vector<TPgpRowGlyph>{{4, 1}}));
}

TEST_F(PgpKeyRows, CtrlClickOnKeyKeepsOnlyTheSelectedUserId) {
  TPgpKeyRows rows(2);
  rows.Fill(PgpKeyList(), nullptr);
  rows.Expand(0);
  rows.SelectOnly(1);
  rows.UpdateSelectionLevel();
  EXPECT_EQ(rows.SelectionLevel, 1);
  rows.Rows[0].Selected = true;  // Ctrl-click on the key row
  rows.UpdateSelectionLevel();
  EXPECT_EQ(rows.SelectionLevel, 1);
  EXPECT_EQ(rows.SelectedRows(), (std::vector<int>{1}));
  // A plain click on the key moves the selection to keys; the import dialog's rows stay at level 0.
  rows.SelectOnly(0);
  rows.UpdateSelectionLevel();
  EXPECT_EQ(rows.SelectionLevel, 0);
  TPgpKeyRows import(0);
  import.Fill(PgpKeyList(), nullptr);
  import.Expand(0);
  import.SelectOnly(1);
  import.UpdateSelectionLevel();
  EXPECT_EQ(import.SelectionLevel, 0);
  EXPECT_TRUE(import.SelectedRows().empty());
}

TEST_F(PgpKeyRows, DeletingTheOnlyUserIdLeavesTheKeySaved) {
  TPgpKeyRows rows(2);
  rows.Fill(PgpKeyList(), nullptr);
  rows.Expand(1);  // Bob's user ID becomes row 2
  rows.SelectOnly(2);
  rows.UpdateSelectionLevel();
  EXPECT_EQ(rows.DeleteSelected(PgpKeyList()), 1);
  ASSERT_TRUE(PgpSaveKeyRings());
  rows.Fill(PgpKeyList(), nullptr);
  ASSERT_EQ(rows.Count(), 2);
  EXPECT_FALSE(rows.Rows[1].Item->HasItems);
  EXPECT_TRUE(PgpShownUids(*static_cast<TpgpKey *>(rows.Rows[1].Item)).empty());
  EXPECT_EQ(rows.Connectors(1), (std::vector<TPgpRowGlyph>{{1, 0}}));
}

TEST_F(PgpKeyRows, RefillRestoresExpandedKeysAndCaret) {
  TPgpKeyRows rows(2);
  rows.Fill(PgpKeyList(), nullptr);
  rows.Expand(1);
  rows.Caret = 2;
  const TPgpKeyListState state = rows.State();
  ASSERT_TRUE(PgpSaveKeyRings());  // the items are new objects after the reload
  rows.Fill(PgpKeyList(), &state);
  ASSERT_EQ(rows.Count(), 3);
  EXPECT_EQ(rows.Caret, 2);
  EXPECT_EQ(rows.SelectionLevel, 1);
  EXPECT_EQ(rows.SelectedRows(), (std::vector<int>{2}));
}

TEST_F(PgpKeyRows, CommandsFollowTheCaretKey) {
  TPgpKeyRows rows(2);
  rows.Fill(PgpKeyList(), nullptr);
  TpgpKey *me = static_cast<TpgpKey *>(rows.Rows[0].Item);
  TpgpKey *bob = static_cast<TpgpKey *>(rows.Rows[1].Item);
  struct TCase {
    const char *Name;
    int Row;
    std::uint8_t BobTrust;
    const TpgpKey *Default;
    bool SetDefault, Enable, Disable, Revoke;
  };
  const TCase cases[] = {
      {"own pair, default", 0, 0, me, false, false, false, false},
      {"own pair, not default", 0, 0, nullptr, true, false, false, true},
      {"someone else's key", 1, 0, me, false, false, true, false},
      {"disabled key", 1, PgpTrustDisabled, me, false, true, false, false},
      {"revoked and disabled key", 1, PgpTrustRevoked | PgpTrustDisabled, me, false, false, false, false},
  };
  for (const TCase &c : cases) {
    bob->Trust = c.BobTrust;
    rows.SelectOnly(c.Row);
    rows.UpdateSelectionLevel();
    const TPgpKeyCommands k = PgpKeyCommandsFor(rows, c.Default);
    EXPECT_EQ(k.SetDefault, c.SetDefault) << c.Name;
    EXPECT_EQ(k.Enable, c.Enable) << c.Name;
    EXPECT_EQ(k.Disable, c.Disable) << c.Name;
    EXPECT_EQ(k.Revoke, c.Revoke) << c.Name;
    EXPECT_TRUE(k.Copy && k.Export && k.Properties && k.Sign) << c.Name;
  }
  // A revoked own pair can be neither default nor revoked again.
  me->Trust |= PgpTrustRevoked;
  rows.SelectOnly(0);
  EXPECT_FALSE(PgpKeyCommandsFor(rows, nullptr).SetDefault);
  EXPECT_FALSE(PgpKeyCommandsFor(rows, nullptr).Revoke);
  // At the signature level nothing but the always-on commands.
  rows.Expand(0);
  rows.Expand(1);
  rows.SelectOnly(2);
  rows.UpdateSelectionLevel();
  const TPgpKeyCommands s = PgpKeyCommandsFor(rows, me);
  EXPECT_FALSE(s.Copy || s.Sign || s.Export || s.SetDefault);
}

TEST_F(PgpKeyRows, SelectAllMovesTheSelectionToKeys) {
  TPgpKeyRows rows(2);
  rows.Fill(PgpKeyList(), nullptr);
  rows.Expand(0);
  rows.SelectOnly(1);
  rows.UpdateSelectionLevel();
  rows.SelectAllKeys();
  EXPECT_EQ(rows.SelectionLevel, 0);
  EXPECT_EQ(rows.SelectedRows(), (std::vector<int>{0, 2}));
}

}  // namespace
