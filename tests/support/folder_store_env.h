#pragma once
// Included by the tests of folders above the message base: before the first
// test their folders read and write through the message base's folder store,
// as the program's do once its start-up registered it. A test that registers
// a store of its own puts the one before it back.

#include <gtest/gtest.h>

#include "msgbase/unix_folder_store.h"

class TUnixFolderStoreEnvironment : public ::testing::Environment {
public:
  void SetUp() override { InstallUnixFolderStore(); }
};

inline ::testing::Environment *const gUnixFolderStoreEnvironment =
    ::testing::AddGlobalTestEnvironment(new TUnixFolderStoreEnvironment);
