/*
 * Checks the collection helpers without a collection or a known id, and then on a duplicated
 * collection with two recording clients, one of which makes the changes.
 */
#include "uidef/model/propcol_helpers.h"

#include <gtest/gtest.h>

#include "uidef/model/uidef_test_support.h"

namespace {

class PropColHelpersTest : public UidefTest {};

TEST_F(PropColHelpersTest, NilCollectionsAndUnknownIdsAreLeftAloneAndAnswerNeutrally) {
  PropColEnableProps(nullptr, {1, 2}, false);
  PropColAssignText(nullptr, 1, u"x");
  EXPECT_EQ(PropColGetText(nullptr, 1), u"");
  EXPECT_FALSE(PropColGetBool(nullptr, 1));
  EXPECT_EQ(PropColGetInt(nullptr, 1), 0);
  EXPECT_EQ(PropColGetDWord(nullptr, 1), 0u);
  TPropertyCollection col(nullptr, Id(u"Helpers"));
  PropColAssignInt(&col, Id(u"Absent"), 5);
  PropColSelectValues(&col, Id(u"Absent"), {1});
  // Assigning to an unknown id must not define the property on the way.
  EXPECT_EQ(col.GetPropertyCount(), 0);
}

TEST_F(PropColHelpersTest, AnAssigningClientDoesNotHearItsOwnChangeButOthersDo) {
  TPropertyCollection *root = M().CreatePropertyCollection(Id(u"HelperForm"));
  root->DefineProperty(Id(u"Zoom"))->SetType(ptInteger);
  root->DefineProperty(Id(u"Wrap"))->SetType(ptBoolean);
  // Both properties are defined before the duplicate is made, and the clients listen to the
  // duplicate, not to the root.
  std::shared_ptr<TPropertyCollection> copy = M().DuplicatePropertyCollection(root->Id());
  auto self = std::make_shared<TRecordingClient>(), other = std::make_shared<TRecordingClient>();
  copy->RegisterPropertyClient(self);
  copy->RegisterPropertyClient(other);
  PropColAssignInt(copy.get(), Id(u"Zoom"), 150, self);
  EXPECT_TRUE(self->Values.empty());
  EXPECT_EQ(other->Values.size(), 1u);
  EXPECT_EQ(PropColGetInt(copy.get(), Id(u"Zoom")), 150);
  PropColAssignBool(copy.get(), Id(u"Wrap"), true);
  // No client was passed for Wrap, so self hears that change; its single value also proves that
  // the silence ended with the Zoom assignment.
  EXPECT_EQ(self->Values.size(), 1u) << "silent only for its own assignment";
  EXPECT_TRUE(PropColGetBool(copy.get(), Id(u"Wrap")));
  // The unknown id in the list is passed over and does not keep Zoom from being disabled.
  PropColEnableProps(copy.get(), {Id(u"Zoom"), Id(u"Unknown")}, false);
  EXPECT_FALSE(copy->_GetPropEnabled(Id(u"Zoom")));
  copy->UnregisterPropertyClient(self);
  copy->UnregisterPropertyClient(other);
  M().ReleasePropertyCollection(copy);
}

}  // namespace
