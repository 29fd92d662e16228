/*
 * Lets the content loader read stored messages through a folder's own base.
 * InstallContentLoaderAccess puts a factory into the shared service table, and the startup
 * registration runs it. Each object the factory makes holds its base, and ReadMessage hands over
 * one record's stream together with its index values.
 */
#include "msgbase/content_loader_access.h"

#include "foundation/startup_mgr.h"
#include "model/message_record.h"
#include "msgbase/base_index_api.h"
#include "platform/utf.h"

bool TUnixStoredMessageBase::ReadMessage(std::int32_t Idx, TStoredMessageRead &Out) {
  if (!fMB.fIndex || Idx < 0 || Idx >= fMB.Count()) return false;
  std::int64_t Off = 0;
  std::unique_ptr<TMemoryStream> S = fMB.GetStreamDirectEx(Idx, Off);
  // Out is filled only after the stream exists, so a false result leaves the caller's structure as
  // it was.
  if (!S) return false;
  const TUNewBaseIndex &Ix = *fMB.fIndex;
  Out.Stream = std::move(S);
  Out.Offset = Off;
  Out.BaseFileName = fMB.FFileName;
  Out.Encrypted = !fMB.Plain;
  Out.ServerUID = Ix.GetServerUID(Idx);
  Out.BaseUID = Ix.GetBaseUID(Idx);
  Out.Flags = Ix.GetFlags(Idx);
  Out.UserFlags = Ix.GetUserFlags(Idx);
  Out.Priority = Ix.GetPriority(Idx);
  Out.XLT = Ix.GetXLT(Idx);
  Out.RcvTimeUnix = Ix.GetMsgRcvTimeUnixUTC(Idx);
  // Bit 0x10000000 of the flags: the record carries tags (its item 60).
  if (Out.Flags & 0x10000000u) {
    if (TMailMessage *M = fMB.GetMsgHeader(Idx)) {
      // The extra count holds the header while item 60 is copied out; DecUse gives it back.
      M->IncUse();
      Out.TagText = Utf8ToUtf16(M->GetItem(60));
      M->DecUse();
    }
  }
  return true;
}

void InstallContentLoaderAccess() {
  MsgBaseServices().CreateStoredMessageBase = [](TMailFolder *F) -> std::unique_ptr<TStoredMessageBase> {
    if (!F) return nullptr;
    return std::make_unique<TUnixStoredMessageBase>(F);
  };
}

namespace {
TStartupRegistration gInitContentLoaderAccess(InstallContentLoaderAccess, slmStartImmediately, 1,
                                              u"InitContentLoaderAccess");
}  // namespace
