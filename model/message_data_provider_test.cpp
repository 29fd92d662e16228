/*
 * Checks the numbered message views that MessageDataProvider serves through
 * TRFCMessage::GetDataByID. Each test parses a message from memory, asks for a view's size without
 * a buffer and then copies it into a buffer with guard bytes behind it. What a copy answers
 * depends on the view: raw data and texts give the number of bytes, while attachment lists and the
 * decoded sender and subject give 0. The handler is process-wide, so the fixture installs it
 * before each test and removes it afterwards.
 */
#include "model/message_data_provider.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/streams.h"
#include "msgformat/message_parser.h"
#include "msgformat/rfc_message.h"

namespace {

// One text part and two attachments with five-character names, which the expected list sizes rely
// on. Sender differs from From and is an encoded word, so its decoding can be seen.
const char kTwoAttachments[] =
    "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: two files\r\n"
    "Sender: =?utf-8?Q?J=C3=BCrgen?= <j@example.de>\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"BB\"\r\n\r\n"
    "--BB\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nhello there\r\n"
    "--BB\r\nContent-Type: text/plain; name=\"a.txt\"\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\n"
    "AAA\r\n"
    "--BB\r\nContent-Type: text/plain; name=\"b.txt\"\r\nContent-Disposition: attachment; filename=\"b.txt\"\r\n\r\n"
    "BBB\r\n"
    "--BB--\r\n";

const char kPlain[] = "From: a@example.com\r\nSubject: plain\r\n\r\nbody text\r\n";
// Nothing follows the blank line, so the loaded text is empty.
const char kEmptyBody[] = "From: a@example.com\r\nSubject: nothing\r\n\r\n";

class MessageData : public ::testing::Test {
protected:
  void SetUp() override { InstallMessageDataProvider(); }
  void TearDown() override { MessageDataHandler() = nullptr; }
  // The message reads from the stream later too, so the fixture keeps both. A second Load frees
  // the earlier message, and a reference returned before it must no longer be used.
  TRFCMessage &Load(const std::string &Src) {
    Stream = std::make_unique<TMemoryStream>(Src);
    Msg = ParseRFCMessageFromStream(Stream.get());
    Msg->DecodeParams();
    return *Msg;
  }
  std::string Get(std::int32_t ID, std::int32_t BSize, std::int32_t *Answer) {
    // The 8 extra bytes of 0x7f show a write past BSize. A slightly negative BSize works as well:
    // -3 leaves a buffer of 5 bytes.
    std::string B(static_cast<std::size_t>(BSize) + 8, '\x7f');
    *Answer = Msg->GetDataByID(ID, B.data(), BSize);
    return B;
  }
  std::unique_ptr<TMemoryStream> Stream;
  std::unique_ptr<TRFCMessage> Msg;
};

TEST_F(MessageData, AttachmentListsEndInZeros) {
  auto &M = Load(kTwoAttachments);
  // Two names of 5 bytes with a zero each make 12, one more zero ends the list and two follow: 15.
  EXPECT_EQ(M.GetDataByID(msg_data_id::AttachListA, nullptr, 0), 15);
  std::int32_t R = -1;
  std::string B = Get(msg_data_id::AttachListA, 15, &R);
  EXPECT_EQ(R, 0);
  // The guard bytes are compared along with the list, so one byte too many would fail here.
  EXPECT_EQ(B, std::string("a.txt\0b.txt\0\0\0\0", 15) + std::string(8, '\x7f'));
  // A short buffer gets only what fits, never more.
  B = Get(msg_data_id::AttachListA, 7, &R);
  EXPECT_EQ(R, 0);
  EXPECT_EQ(B.substr(0, 8), std::string("a.txt\0b\x7f", 8));

  // UTF-16: "a.txt\rb.txt\r\r" (13 units) and two zero units, 30 bytes.
  EXPECT_EQ(M.GetDataByID(msg_data_id::AttachListW, nullptr, 0), 30);
  B = Get(msg_data_id::AttachListW, 30, &R);
  EXPECT_EQ(R, 0);
  std::u16string W(15, u'?');
  std::memcpy(W.data(), B.data(), 30);
  // The wide list keeps the carriage returns between the names; only the narrow one turns them
  // into zeros.
  EXPECT_EQ(W, std::u16string(u"a.txt\rb.txt\r\r\0\0", 15));
  EXPECT_EQ(B.substr(30), std::string(8, '\x7f'));

  Load(kPlain);
  for (std::int32_t ID : {msg_data_id::AttachListA, msg_data_id::AttachListW}) {
    EXPECT_EQ(Msg->GetDataByID(ID, nullptr, 0), 0);
    B = Get(ID, 16, &R);
    EXPECT_EQ(R, 0);
    // Without attachments the buffer stays as it was, with no closing zeros written: 16 bytes and
    // the 8 guards.
    EXPECT_EQ(B, std::string(24, '\x7f'));
  }
}

TEST_F(MessageData, RawHeaderAndMessage) {
  auto &M = Load(kPlain);
  const std::string Header = "From: a@example.com\r\nSubject: plain\r\n\r\n";
  std::int32_t HL = M.GetDataByID(msg_data_id::RawHeader, nullptr, 0);
  ASSERT_EQ(HL, M.Structure()->fHeaderSize);
  ASSERT_GT(HL, 0);
  std::int32_t R = 0;
  std::string B = Get(msg_data_id::RawHeader, 1000, &R);
  EXPECT_EQ(R, HL);
  EXPECT_EQ(B.substr(0, static_cast<std::size_t>(R)), std::string(kPlain).substr(0, static_cast<std::size_t>(HL)));
  B = Get(msg_data_id::RawHeader, 4, &R);
  // A short buffer limits the copy, and the answer is the number of bytes copied, not the full
  // size.
  EXPECT_EQ(R, 4);
  EXPECT_EQ(B.substr(0, 5), "From\x7f");

  EXPECT_EQ(M.GetDataByID(msg_data_id::RawMessage, nullptr, 0), static_cast<std::int32_t>(std::strlen(kPlain)));
  Stream->SetPosition(10);  // the copy starts at the beginning wherever the stream stands
  B = Get(msg_data_id::RawMessage, 1000, &R);
  EXPECT_EQ(B.substr(0, static_cast<std::size_t>(R)), kPlain);
  B = Get(msg_data_id::RawMessage, 0, &R);
  // A buffer of size 0 is still a copy request, so it answers 0 where a null buffer would get the
  // size.
  EXPECT_EQ(R, 0);
}

TEST_F(MessageData, TextsAreLoadedOnceAndCached) {
  auto &M = Load(kPlain);
  std::int32_t R = 0;
  std::int32_t LenA = M.GetDataByID(msg_data_id::TextA, nullptr, 0);
  std::string B = Get(msg_data_id::TextA, 100, &R);
  EXPECT_EQ(R, LenA);
  EXPECT_EQ(B.substr(0, static_cast<std::size_t>(R)).find("body text"), 0u);
  // The first request stored the text as the message's own item, and later ones read it from
  // there.
  EXPECT_EQ(M.GetItem(msg_data_id::TextA), B.substr(0, static_cast<std::size_t>(R)));
  B = Get(msg_data_id::TextA, 4, &R);
  EXPECT_EQ(R, 4);
  EXPECT_EQ(B.substr(0, 5), "body\x7f");
  B = Get(msg_data_id::TextA, -3, &R);
  EXPECT_EQ(R, -3);  // no copy; the size comes back as given

  std::int32_t LenW = M.GetDataByID(msg_data_id::TextW, nullptr, 0);
  // The text is plain ASCII, so each one-byte character becomes one two-byte unit.
  EXPECT_EQ(LenW, 2 * LenA);
  B = Get(msg_data_id::TextW, 8, &R);
  EXPECT_EQ(R, 8);
  EXPECT_EQ(B.substr(0, 9), std::string("b\0o\0d\0y\0\x7f", 9));

  // The cached items answer from now on, whatever the message holds.
  M.SetItem(msg_data_id::TextA, "cached");
  EXPECT_EQ(M.GetDataByID(msg_data_id::TextA, nullptr, 0), 6);
  // The two-character marker means "loaded and empty", so the size must be 0 and not 2.
  M.SetItem(msg_data_id::TextA, "\x01\x01");
  EXPECT_EQ(M.GetDataByID(msg_data_id::TextA, nullptr, 0), 0);
  M.SetWStr(msg_data_id::TextW, u"\x01\x01");
  EXPECT_EQ(M.GetDataByID(msg_data_id::TextW, nullptr, 0), 0);
}

TEST_F(MessageData, EmptyTextStoresTheMarker) {
  auto &M = Load(kEmptyBody);
  std::int32_t R = -1;
  // Asking for the size alone already loads the text and stores the marker.
  EXPECT_EQ(M.GetDataByID(msg_data_id::TextA, nullptr, 0), 0);
  EXPECT_EQ(M.GetItem(msg_data_id::TextA), "\x01\x01");
  std::string B = Get(msg_data_id::TextA, 10, &R);
  EXPECT_EQ(R, 0);
  EXPECT_EQ(M.GetDataByID(msg_data_id::TextW, nullptr, 0), 0);
  EXPECT_EQ(M.GetWStr(msg_data_id::TextW), u"\x01\x01");
  // Once marked, the text is not loaded again: without a source it would still be empty.
  M.SetStream(nullptr);
  EXPECT_EQ(M.GetDataByID(msg_data_id::TextW, nullptr, 0), 0);
}

TEST_F(MessageData, ReceiveDateAsSystemTime) {
  auto &M = Load(kPlain);
  // A receive date of 0 means there is none: the size is 0 and a copy writes nothing.
  EXPECT_EQ(M.GetDataByID(msg_data_id::ReceiveDate, nullptr, 0), 0);
  std::int32_t R = -1;
  std::string B = Get(msg_data_id::ReceiveDate, 16, &R);
  EXPECT_EQ(R, 0);
  EXPECT_EQ(B, std::string(24, '\x7f'));

  TSystemTime T;
  // The day of the week is left out here; the provider derives it from the date, and the expected
  // bytes contain it.
  T.wYear = 2024;
  T.wMonth = 2;
  T.wDay = 29;
  T.wHour = 13;
  T.wMinute = 5;
  T.wSecond = 9;
  M.fRcvDate = SystemTimeToDateTime(T);
  EXPECT_EQ(M.GetDataByID(msg_data_id::ReceiveDate, nullptr, 0), 16);
  B = Get(msg_data_id::ReceiveDate, 8, &R);
  // Less than 16 bytes gets no partial date. The needed size comes back and the buffer stays
  // untouched, so a caller must compare the answer with its own size.
  EXPECT_EQ(R, 16);
  EXPECT_EQ(B, std::string(16, '\x7f'));
  B = Get(msg_data_id::ReceiveDate, 16, &R);
  EXPECT_EQ(R, 16);
  // Eight 16-bit fields, low byte first: 0xE8, 0x07 is 0x07E8, or 2024. The day of the week stands
  // between month and day and counts from Sunday as 0, so Thursday is 4.
  const unsigned char Want[16] = {0xE8, 0x07, 2, 0, 4, 0, 29, 0, 13, 0, 5, 0, 9, 0, 0, 0};  // a Thursday
  EXPECT_EQ(std::memcmp(B.data(), Want, 16), 0);
}

TEST_F(MessageData, SenderSubjectAndOwnItems) {
  auto &M = Load(kTwoAttachments);
  std::int32_t R = 0;
  for (std::int32_t ID : {msg_data_id::SenderA, msg_data_id::SubjectA}) {
    // These two numbers are other names for the message's own items 70 and 72, so size and copy
    // must match those items.
    std::int32_t Item = ID == msg_data_id::SenderA ? 70 : 72;
    EXPECT_EQ(M.GetDataByID(ID, nullptr, 0), M.InheritedGetDataByID(Item, nullptr, 0));
    std::string B = Get(ID, 3, &R);
    EXPECT_EQ(R, 3);
    EXPECT_EQ(B.substr(0, 3), M.GetItem(Item).substr(0, 3));
  }
  EXPECT_EQ(M.GetItem(72), "two files");

  // Sender header decoded to UTF-16.
  EXPECT_EQ(M.GetDataByID(msg_data_id::SenderHeaderW, nullptr, 0), 2 * 21);  // "Jürgen <j@example.de>"
  // 12 bytes hold exactly the six letters of the name; the next byte must still be a guard.
  std::string B = Get(msg_data_id::SenderHeaderW, 12, &R);
  EXPECT_EQ(R, 0);
  EXPECT_EQ(B.substr(0, 13), std::string("J\0\xFC\0r\0g\0e\0n\0\x7f", 13));
  // "two files" has 9 characters, which gives 18 bytes.
  EXPECT_EQ(M.GetDataByID(msg_data_id::SubjectW, nullptr, 0), 18);
  B = Get(msg_data_id::SubjectW, 18, &R);
  EXPECT_EQ(R, 0);
  EXPECT_EQ(B.substr(0, 4), std::string("t\0w\0", 4));

  Load(kPlain);
  // This message has From but no Sender header, and the view does not fall back to From.
  EXPECT_EQ(Msg->GetDataByID(msg_data_id::SenderHeaderW, nullptr, 0), 0);
  // Any other number is the message's own item.
  EXPECT_EQ(Msg->GetDataByID(1, nullptr, 0), 5);
  B = Get(1, 5, &R);
  EXPECT_EQ(R, 5);
  EXPECT_EQ(B.substr(0, 6), "plain\x7f");
}

}  // namespace
