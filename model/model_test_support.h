#pragma once
// Fakes shared by the model tests: a protocol handler that counts its calls,
// an online task, and a fixture that empties the accounts list and puts the
// hook tables back to their defaults afterwards.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/account.h"
#include "model/model_services.h"

struct TFakeHandlerLog {
  int Fetches = 0, Dispatches = 0, Urls = 0, Branches = 0;
};

class TFakeHandler : public TProtocolHandler {
public:
  TFakeHandler(TUser *U, TUserProtocolType T, TFakeHandlerLog *L) : TProtocolHandler(U), fType(T), fLog(L) {}
  TUserProtocolType ProtocolID() const override { return fType; }
  void Fetch(bool) override { ++fLog->Fetches; }
  void DispatchMail(bool) override { ++fLog->Dispatches; }
  void OpenURL(const std::u16string &) override { ++fLog->Urls; }
  TMailFolder *CreateFolderBranch(std::uint32_t, const std::u16string &, std::int32_t, TMailFolder *Parent,
                                  std::int32_t) override {
    ++fLog->Branches;
    return Parent;
  }

private:
  TUserProtocolType fType;
  TFakeHandlerLog *fLog;
};

class TFakeTask : public TMailConnectionCentreTask {
public:
  TMailTaskState State() const override { return St; }
  void GetOnline() override { ++OnlineCalls; }
  TMailTaskState St = mtsIdle;
  int OnlineCalls = 0;
};

class ModelTest : public ::testing::Test {
protected:
  void TearDown() override {
    UsersList().clear();
    RootUser() = nullptr;
    ProtocolHandlerClasses().clear();
    MsgBaseServices() = TMsgBaseServices();
    MainWindowServices() = TMainWindowServices();
    OnlineTaskServices() = TOnlineTaskServices();
    NetworkTaskServices() = TNetworkTaskServices();
    ModelOrganizerServices() = TModelOrganizerServices();
    PluginModelServices() = TPluginModelServices();
  }
  // A new account of the protocol, as the account-list loader makes one.
  std::unique_ptr<TUser> NewUser(const std::u16string &Name, TUserProtocolType T = uptPop) {
    auto U = std::make_unique<TUser>();
    U->AfterConstruction();
    U->SetName(Name);
    U->SetProtocolType(T);
    return U;
  }
  // Adds a folder named Name under Parent.
  static TMailFolder *Sub(TUser *U, TMailFolder *Parent, const std::u16string &Name) {
    TMailFolder *F = U->NewFolderObject();
    F->SetData(U, Parent, Name);
    Parent->AddSubFolder(F);
    return F;
  }
};
