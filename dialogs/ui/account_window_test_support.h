#pragma once
// The fixture of the account window's tests: accounts with folders of their
// own, message boxes recorded rather than shown, and no tree node
// remembered from an earlier window.

#include <QApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <string>

#include "dialogs/account_properties.h"
#include "foundation/message_boxes.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_test_support.h"
#include "tests/support/recording_boxes.h"

// Runs the event loop until Done answers true, or for 30 seconds.
inline bool WaitFor(const std::function<bool()> &Done) {
  QElapsedTimer t;
  t.start();
  while (!Done() && t.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return Done();
}

class AccountWindow : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    fBoxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(fBoxes);
    RememberedAccountNode() = -1;
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    AccountFixture::TearDown();
  }
  // A new account of kind T with its standard folders stored.
  TUser *Account(const std::u16string &Name, TUserProtocolType T) {
    TUser *U = AddWithDir(Name, T);
    AccountFiles(*U).LoadFolders(false);
    U->FillStdFolders();
    AccountFiles(*U).StoreChanges();
    return U;
  }
  std::shared_ptr<TRecordingBoxes> fBoxes;
};
