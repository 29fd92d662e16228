#pragma once
// What the tests of the plug-in objects share: a plug-in's streams (one that
// keeps what is written, one that reads from a text), a store with one
// account whose folders hold messages the tests put there, taking over the
// reference an out parameter carries, an object as the string provider its
// table begins with, a stand-alone address list of a header value, and the
// To list of a parsed message.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filters/msgactions/msgactions_test_support.h"
#include "msgformat/address_lists.h"
#include "msgformat/rfc_message.h"
#include "plugins/objects/plx_addresses.h"
#include "plugins/objects/plx_message.h"

namespace plxtest {

// A plug-in's stream: reads from Data at its position, appends what is written.
struct TStream {
  TStream();
  explicit TStream(std::string AData) : TStream() { Data = std::move(AData); }
  IPLXStream Intf;
  std::string Data;
  std::size_t Pos = 0;
  int Writes = 0;
  int Refs = 0;
};
inline TStream &StreamOf(IPLXStream *S) { return *reinterpret_cast<TStream *>(S); }
inline const IPLXStreamVtbl kStreamVtbl = {
    [](IPLXStream *, const PLXGUID *, void **Out) {
      *Out = nullptr;
      return PLX_E_NOINTERFACE;
    },
    [](IPLXStream *S) -> std::uint32_t { return static_cast<std::uint32_t>(++StreamOf(S).Refs); },
    [](IPLXStream *S) -> std::uint32_t { return static_cast<std::uint32_t>(--StreamOf(S).Refs); },
    [](IPLXStream *S, void *B, std::uint32_t N, std::uint32_t *Done) {
      auto &s = StreamOf(S);
      const std::size_t n = std::min<std::size_t>(N, s.Data.size() - std::min(s.Pos, s.Data.size()));
      if (n) std::memcpy(B, s.Data.data() + s.Pos, n);
      s.Pos += n;
      if (Done) *Done = static_cast<std::uint32_t>(n);
      return PLX_S_OK;
    },
    [](IPLXStream *S, const void *B, std::uint32_t N, std::uint32_t *Done) {
      auto &s = StreamOf(S);
      s.Data.append(static_cast<const char *>(B), N);
      ++s.Writes;
      if (Done) *Done = N;
      return PLX_S_OK;
    },
    [](IPLXStream *S, std::int64_t Offset, std::uint32_t Origin, std::uint64_t *Pos) {
      auto &s = StreamOf(S);
      const std::int64_t base = Origin == 0 ? 0 : Origin == 1 ? std::int64_t(s.Pos) : std::int64_t(s.Data.size());
      if (base + Offset < 0) return PLX_E_INVALIDARG;
      s.Pos = static_cast<std::size_t>(base + Offset);
      if (Pos) *Pos = s.Pos;
      return PLX_S_OK;
    },
};
inline TStream::TStream() : Intf{&kStreamVtbl} {}

// One account "a" with the folders src and dst, the root account; the
// records the tests store are let go at the end.
class StoreTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fPrevServices = PLXMessageServices();
    // Actions run at once in the test's thread, and are kept to be looked at.
    PLXMessageServices().RunAction = [this](std::unique_ptr<TMailMessageAction> A) {
      A->MainAction();
      Ran.push_back(std::move(A));
    };
    U = NewUser(u"a");
    UsersList().push_back(U);
    RootUser() = U;
    Src = NewTreeFolder(U, u"src");
    Dst = NewTreeFolder(U, u"dst");
  }
  void TearDown() override {
    for (TMailMessage *M : fRecs) M->DecUse();
    Ran.clear();
    PLXMessageServices() = fPrevServices;
    MsgActionsBaseTest::TearDown();
  }
  // The record of a message stored in F (Src by default) with the base flags
// Flags, with a use the test lets go.
  TMailMessage *Stored(const std::string &Payload, TMailFolder *F = nullptr, std::uint32_t Flags = 0) {
    if (!F) F = Src;
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    TMemoryStream S(Payload);
    const std::int32_t idx = MB.StoreMsgExMemo(&S, "uid" + std::to_string(fRecs.size()), Flags, 0, u"");
    MB.EndWrite();
    for (TMailMessage *M : Records(F)) {
      if (M->BaseIdx == idx) fRecs.push_back(M);
      else M->DecUse();
    }
    return fRecs.back();
  }
  // The record's message object with the reference of the caller.
  TPLXRef<IPLXMailMessage> Obj(TMailMessage *M) { return TPLXRef<IPLXMailMessage>::Adopt(PLXMessageOf(M)); }

  TUser *U = nullptr;
  TMailFolder *Src = nullptr, *Dst = nullptr;
  std::vector<std::unique_ptr<TMailMessageAction>> Ran;
  std::vector<TMailMessage *> fRecs;
  TPLXMessageServices fPrevServices;
};

}  // namespace plxtest

template <class I>
TPLXRef<I> Adopt(I *P) {
  return TPLXRef<I>::Adopt(P);
}
template <class I>
IPLXStringProvider *Strings(I *P) {
  return reinterpret_cast<IPLXStringProvider *>(P);
}

// A new stand-alone list of the addresses of Addresses.
inline TPLXRef<IPLXAddressListObj> NewAddressList(const char16_t *Addresses) {
  IPLXAddressListObj *l = nullptr;
  EXPECT_EQ(PLXCreateAddressList(&l), PLX_S_OK);
  if (l && Addresses && *Addresses) {
    EXPECT_EQ(l->lpVtbl->AddFromWStr(l, Addresses), PLX_S_OK);
  }
  return Adopt(l);
}

// The To list of a parsed message of the addresses of Addresses, with its
// object over a context object of its own (Ctx).
struct TParsedToList {
  explicit TParsedToList(const char *Addresses) {
    To = Msg.EnsureAddresses(TRFCMessage::alTo);
    To->AddFromString(std::string_view(Addresses));
    IPLXStringProvider *ctx = nullptr;
    EXPECT_EQ(CreatePLXStringProvider(&ctx), PLX_S_OK);
    Ctx = Adopt(ctx);
    IPLXAddressListObj *l = nullptr;
    EXPECT_EQ(NewPLXAddressListIntf(To, &Msg, reinterpret_cast<IPLXUnknown *>(ctx), &l), PLX_S_OK);
    List = Adopt(l);
  }
  TRFCMessage Msg;
  TRFCAddressList *To = nullptr;
  TPLXRef<IPLXStringProvider> Ctx;
  TPLXRef<IPLXAddressListObj> List;
};
