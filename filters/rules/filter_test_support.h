#pragma once
// Filters for the tests of the folders that fetch mail: an account's active
// incoming filter that moves a message elsewhere.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "filters/engine/text_conditions.h"
#include "filters/rules/filter_runs.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "filters/rules/making_actions.h"
#include "filters/rules/message_filters.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_filters.h"
#include "platform/utf.h"

// Gives the account an active incoming filter named Name (its filter file
// Pop.ERB in Dir) that moves every message whose subject holds "[list]" to
// the folder Target.
inline void AddListMoveFilter(TUser &U, const std::string &Dir, const std::u16string &Name,
                              const std::u16string &Target) {
  AccountFilters(U).CreateFilterDB(Utf8ToUtf16(Dir + "Pop.ERB"));
  TFilterStorage *Store = AccountFilterStore(U);
  ASSERT_NE(Store, nullptr);
  TMsgComplexFilter Group;
  auto Subject = std::make_unique<TMsgSubjectFilter>();
  Subject->SetSearchType(tfsContain);
  Subject->SetMatchTextW(u"[list]");
  Group.Add(std::move(Subject));
  TFilterMoveAction Move;
  Move.FFolder = Target;
  const std::u16string Text = u"beginFilter\r\nName: " + Name + u"\r\nFilter: " + EscapeSpecialW(Group.GetText()) +
                              u"\r\n" + Move.GetText() + u"\r\nIsActive\r\nendFilter";
  TMessageFilter Filter(&U);
  int Pos = 1;
  Filter.SetText(Text, Pos);
  auto *Own = dynamic_cast<TMessageFilter *>(Store->UpdateItem(&Filter));
  ASSERT_NE(Own, nullptr);
  TMsgFilterList *Incoming = Store->GetFilterSet(kFilterKindIncoming);
  Incoming->AddFilter(Own);
  Store->UpdateItem(Incoming);
}
