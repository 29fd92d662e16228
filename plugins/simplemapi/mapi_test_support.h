#pragma once
// The Simple MAPI service's test fixture: accounts in a private working
// folder, and the main window's side played on the service's own thread,
// each request answered at once by the request windows' fakes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/account_test_support.h"
#include "plugins/simplemapi/mapi_service.h"

class MapiServiceTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    fSavedUi = MapiRequestUi();
    fSavedHooks = MapiServiceHooks();
    MapiServiceHooks().ActivateMain = [this] { ++Activations; };
    MapiServiceHooks().PostRequest = [this](WPARAM Code, TMapiAutoMsg *R) {
      Codes.push_back(static_cast<int>(Code));
      MAPICmdHandler(Code, R);
      return true;
    };
  }
  void TearDown() override {
    FinalizeMAPIAuto();
    MapiRequestUi() = fSavedUi;
    MapiServiceHooks() = fSavedHooks;
    AccountFixture::TearDown();
  }

  // A request of that command (with the session identifier where the
  // command carries one) to which Args appends the arguments.
  static TMapiStream Request(std::int32_t Cmd, std::int64_t Session = 0) {
    TMapiStream s = TMapiStream::CreateCmd(Cmd);
    if (MapiCommandHasSession(Cmd)) s.WriteInt64(Session);
    return s;
  }
  // Performs it; the reply positioned after its result code, which is answered.
  static std::int32_t Perform(const TMapiStream &Req, TMapiStream *Reply = nullptr) {
    TMapiStream r(HandleMapiCall(Req.Bytes()));
    const std::int32_t code = r.ReadInt32();
    if (Reply) *Reply = std::move(r);
    return code;
  }
  static std::int32_t LogOn(const std::string &Profile, std::uint32_t Flags, std::int32_t *Session = nullptr) {
    TMapiStream req = Request(mapiLogOn);
    req.WriteInt64(0);
    req.WriteStr(Profile);
    req.WriteStr("password");
    req.WriteInt32(static_cast<std::int32_t>(Flags));
    TMapiStream reply;
    const std::int32_t code = Perform(req, &reply);
    if (Session) *Session = code == 0 ? reply.ReadInt32() : -1;
    return code;
  }
  // ResolveName: the result, and the recipient answered.
  static std::int32_t Resolve(const std::string &Name, std::uint32_t Flags, std::string &RName, std::string &RAddress,
                              std::string &REid) {
    TMapiStream req = Request(mapiResolveName);
    req.WriteInt64(0);
    req.WriteStr(Name);
    req.WriteInt32(static_cast<std::int32_t>(Flags));
    TMapiStream reply;
    const std::int32_t code = Perform(req, &reply);
    RName = RAddress = REid = "";
    if (code != 0) return code;
    std::uint32_t n = 0;
    MapiRecipDesc *r = reply.ReadMapiRecip(n);
    EXPECT_EQ(n, 1u);
    if (r) {
      RName = r->lpszName ? r->lpszName : "";
      RAddress = r->lpszAddress ? r->lpszAddress : "";
      REid = r->lpEntryID ? static_cast<char *>(r->lpEntryID) : "";
      EXPECT_EQ(r->ulRecipClass, MAPI_TO);
      EXPECT_EQ(r->ulEIDSize, REid.size());
    }
    DisposeMapiRecip(r, n);
    return code;
  }
  std::vector<int> Codes;
  int Activations = 0;

private:
  TMapiRequestUi fSavedUi;
  TMapiServiceHooks fSavedHooks;
};
