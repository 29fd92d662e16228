#include "model/message_data_provider.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "foundation/charsets.h"
#include "foundation/date_time.h"
#include "foundation/startup_mgr.h"
#include "foundation/streams.h"
#include "model/content_loader.h"
#include "msgformat/encoded_words.h"
#include "msgformat/rfc_message.h"

namespace {

// A cached text item holding this marker was computed and is empty; an empty
// item was not computed yet.
const std::string kEmptyMarkerA("\x01\x01");
const std::u16string kEmptyMarkerW(u"\x01\x01");

std::int32_t ClampToInt32(std::int64_t N) {
  if (N < 0) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(N, std::numeric_limits<std::int32_t>::max()));
}

// The main text of the message, loaded through a content loader.
std::u16string LoadMessageText(TRFCMessage &Msg) {
  TMsgContentLoader Loader;
  Loader.User = static_cast<TUser *>(Msg.fGetDataByID_User);
  auto Content = std::make_unique<TMsgContent>();
  if (!Loader.LoadContent(Msg, *Content)) return {};
  return Content->TextW();
}

std::string CachedTextA(TRFCMessage &Msg) {
  std::string T = Msg.GetItem(msg_data_id::TextA);
  if (T.empty()) {
    T = UnicodeToCodePage(LoadMessageText(Msg), LegacyAnsiCodePage());
    Msg.SetItem(msg_data_id::TextA, T.empty() ? kEmptyMarkerA : T);
  }
  return T == kEmptyMarkerA ? std::string() : T;
}

std::u16string CachedTextW(TRFCMessage &Msg) {
  std::u16string T = Msg.GetWStr(msg_data_id::TextW);
  if (T.empty()) {
    T = LoadMessageText(Msg);
    Msg.SetWStr(msg_data_id::TextW, T.empty() ? kEmptyMarkerW : T);
  }
  return T == kEmptyMarkerW ? std::u16string() : T;
}

// UTF-16 as little-endian bytes.
std::string Utf16Bytes(const std::u16string &W) {
  std::string Out(W.size() * 2, '\0');
  for (std::size_t i = 0; i < W.size(); ++i) {
    Out[2 * i] = static_cast<char>(W[i] & 0xFF);
    Out[2 * i + 1] = static_cast<char>(W[i] >> 8);
  }
  return Out;
}

// The stream's first Count bytes into B; answers the number read.
std::int32_t ReadFromStart(TStream *S, std::int64_t Count, void *B, std::int32_t BSize) {
  if (!S) return 0;
  std::int64_t N = std::min<std::int64_t>(Count, BSize);
  if (N <= 0) return 0;
  S->SetPosition(0);
  return ClampToInt32(S->Read(B, N));
}

// Copies min(size, BSize) bytes of Data; answers the number copied (at least 0).
std::int32_t CopyOut(const std::string &Data, void *B, std::int32_t BSize) {
  std::int64_t N = std::min<std::int64_t>(static_cast<std::int64_t>(Data.size()), BSize);
  if (N <= 0) return 0;
  std::memcpy(B, Data.data(), static_cast<std::size_t>(N));
  return static_cast<std::int32_t>(N);
}

// A view whose size is answered without a buffer and whose copy answers 0.
std::int32_t SizedView(const std::string &Data, void *B, std::int32_t BSize) {
  if (Data.empty()) return 0;
  if (!B) return ClampToInt32(static_cast<std::int64_t>(Data.size()));
  CopyOut(Data, B, BSize);
  return 0;
}

// A text view: the length without a buffer, else min(length, BSize) bytes
// copied when above 0 and that number answered (a BSize of 0 or below comes back).
std::int32_t TextView(const std::string &Data, void *B, std::int32_t BSize) {
  std::int32_t Len = ClampToInt32(static_cast<std::int64_t>(Data.size()));
  if (!B) return Len;
  std::int32_t N = std::min(Len, BSize);
  if (N > 0) std::memcpy(B, Data.data(), static_cast<std::size_t>(N));
  return N;
}

std::int32_t ReceiveDate(TRFCMessage &Msg, void *B, std::int32_t BSize) {
  if (Msg.fRcvDate == 0) return 0;
  constexpr std::int32_t kSize = 16;
  if (!B || BSize < kSize) return kSize;
  TSystemTime T = DateTimeToSysTime(Msg.fRcvDate);
  const std::uint16_t Fields[8] = {T.wYear, T.wMonth, T.wDayOfWeek, T.wDay,
                                   T.wHour, T.wMinute, T.wSecond, T.wMilliseconds};
  auto *P = static_cast<unsigned char *>(B);
  for (int i = 0; i < 8; ++i) {
    P[2 * i] = static_cast<unsigned char>(Fields[i] & 0xFF);
    P[2 * i + 1] = static_cast<unsigned char>(Fields[i] >> 8);
  }
  return kSize;
}

TStartupRegistration gInstallStep(InstallMessageDataProvider, slmStartImmediately, 160, u"InstallMessageDataProvider");

}  // namespace

std::int32_t MessageDataProvider(TRFCMessage &Message, std::int32_t ID, void *B, std::int32_t BSize) {
  switch (ID) {
    case msg_data_id::RawHeader: {
      std::int32_t Len = std::max<std::int32_t>(Message.Structure() ? Message.Structure()->fHeaderSize : 0, 0);
      return B ? ReadFromStart(Message.Stream(), Len, B, BSize) : Len;
    }
    case msg_data_id::RawMessage: {
      TStream *S = Message.Stream();
      std::int64_t Size = S ? S->GetSize() : 0;
      return B ? ReadFromStart(S, Size, B, BSize) : ClampToInt32(Size);
    }
    case msg_data_id::TextA:
      return TextView(CachedTextA(Message), B, BSize);
    case msg_data_id::TextW:
      return TextView(Utf16Bytes(CachedTextW(Message)), B, BSize);
    case msg_data_id::AttachListA: {
      std::string L = Message.GetAttachListA(u'\r');
      if (L.empty()) return 0;
      // Each name ends with a zero byte, the list with one more, then two zero bytes.
      L += "\r\r";
      std::replace(L.begin(), L.end(), '\r', '\0');
      L.append(2, '\0');
      return SizedView(L, B, BSize);
    }
    case msg_data_id::AttachListW: {
      std::u16string L = Message.GetAttachListW(u'\r');
      if (L.empty()) return 0;
      L += u"\r\r";
      L.append(2, u'\0');
      return SizedView(Utf16Bytes(L), B, BSize);
    }
    case msg_data_id::SenderA:
      return Message.InheritedGetDataByID(70, B, BSize);
    case msg_data_id::SubjectA:
      return Message.InheritedGetDataByID(72, B, BSize);
    case msg_data_id::ReceiveDate:
      return ReceiveDate(Message, B, BSize);
    case msg_data_id::SenderHeaderW: {
      std::string A;
      std::u16string W;
      DecodeHeaderA(Message.GetItem(79), kNoCharsetIndex, false, A, &W);
      return SizedView(Utf16Bytes(W), B, BSize);
    }
    case msg_data_id::SubjectW:
      return SizedView(Utf16Bytes(Message.SubjectW()), B, BSize);
    default:
      return Message.InheritedGetDataByID(ID, B, BSize);
  }
}

void InstallMessageDataProvider() { MessageDataHandler() = MessageDataProvider; }
