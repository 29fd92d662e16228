/*
 * Feeds in-memory transcripts through the response reader and checks the token trees, errors and
 * stream calls that come out. A buffer source stands in for the socket, one helper loops the
 * reader over a transcript, and another flattens the resulting tree into a short string, so a
 * whole parse is compared with one literal. A recording sink plays the running command task where
 * message data matter. The later tests push literals, nesting, text length and token memory past
 * the reader's bounds, and check that a large legitimate answer still fits.
 */
#include "imap/imap_responses.h"

#include <gtest/gtest.h>

#include <string>

#include "imap/imap_exceptions.h"

namespace {

// A token tree as text: N number, A atom (with its member and number when
// set), S string, (..) list, [..] bracketed list, D stored data.
std::string Dump(const TImapAnswerToken &T) {
  // Recurses through lists, so the returned text shows nesting as well as values. A token type
  // without a case here, such as ttNil, reads "?".
  switch (T.TokenType) {
    case ttNumber:
      return "N" + T.GetTextA();
    case ttAtom: {
      std::string s = "A'" + T.GetTextA() + "'";
      // The mark separates a word missing from the atom table from a known one: IDLE dumps as
      // A'IDLE'? but EXISTS as A'EXISTS'.
      if (T.GetAtom() == iaUnknown) s += "?";
      if (T.GetAtom() == iaAuth) s += "#auth";
      if (T.GetAtom() == iaBodyPart) s += "#part";
      if (T.GetAtom() == iaBodyPeek) s += "#peek" + std::to_string(T.GetNumber());
      return s;
    }
    case ttString:
      return "S'" + T.GetTextA() + "'";
    case ttStorage:
      // Shows the size, not the bytes. The token must still hold its stream, since GetStream
      // returns null once the stream has been released.
      return "D" + std::to_string(T.GetStream()->GetSize());
    case ttList:
    case ttOptionalList: {
      std::string s = T.TokenType == ttList ? "(" : "[";
      for (int i = 0; i < T.GetCount(); ++i) s += (i ? " " : "") + Dump(*T.GetSubItem(i));
      return s + (T.TokenType == ttList ? ")" : "]");
    }
    default:
      return "?";
  }
}

// Reads every response of a transcript; a nil response reads "nil".
std::vector<std::string> ReadAll(const std::string &Transcript, IImapDataStreamSink *Task = nullptr) {
  TImapBufferSource source(Transcript);
  TImapResponseReader reader(source);
  std::vector<std::string> out;
  // Every transcript must end with a complete response: the end of the buffer reads as a closed
  // connection, so a cut-off line would throw here instead of adding an entry.
  while (!source.AtEnd()) {
    auto r = reader.ReadResponse(Task);
    out.push_back(r ? Dump(*r) : "nil");
  }
  return out;
}

TEST(ImapResponses, LinesBecomeTokenTrees) {
  struct Case {
    std::string Transcript;  // after the "*" or at the tag
    std::vector<std::string> Responses;
  };
  // Some results are easy to misread. Text after OK becomes one string, while after BYE it stays
  // separate atoms. The stray ] in the SEARCH line yields no token. The literal {3} takes the
  // bytes "ab)", so that parenthesis closes nothing. 18446744073709551616 is 2^64, too large for
  // the 64-bit value, and reads as 0.
  const Case cases[] = {
      {" 12 EXISTS\r\n", {"(N12 A'EXISTS')"}},
      {"00007 OK [READ-WRITE] SELECT completed\r\n", {"(N7 A'OK' [A'READ-WRITE'] S'SELECT completed')"}},
      {" OK Dovecot ready.\r\n", {"(A'OK' S'Dovecot ready.')"}},
      {" BYE going away\r\n", {"(A'BYE' A'going'? A'away'?)"}},
      {" CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN\r\n", {"(A'CAPABILITY' A'IMAP4rev1' A'IDLE'? A'PLAIN'#auth)"}},
      {" OK [UIDVALIDITY 3] ok\r\n", {"(A'OK' [A'UIDVALIDITY' N3] S'ok')"}},
      {" 1 FETCH (BODY[TEXT]<0> BODY[0] body[1.mime] FLAGS (\\Seen NIL))\r\n",
       {"(N1 A'FETCH' (A'TEXT'#peek0 A'HEADER'#part A'1.MIME'#part A'FLAGS' (A'\\Seen' A'')))"}},
      {" LIST () \"a\\\"b\r\nc\" x\r\n", {"(A'LIST' () S'a\"b\r\nc' A'x'?)"}},
      {" SEARCH 1 2 ] 3\r\n", {"(A'SEARCH' N1 N2 N3)"}},
      {" STATUS x {3}\r\nab) (MESSAGES 2)\r\n", {"(A'STATUS' A'x'? S'ab)' (A'MESSAGES' N2))"}},
      {" 18446744073709551616 X\r\n", {"(N0 A'X'?)"}},
      // A CR without LF fails the line; the rest is read as the next response.
      {" NOOP\rX\r\n", {"nil", "nil"}},
      {"\r\n", {"nil"}},
      {" A\\\x01\r\n X\r\n", {"nil", "(A'X'?)"}},
      {" BAD \"a\\\x01\" x\r\n", {"(A'BAD' S'\"a\\\x01\" x')"}},
      {" CAPABILITY \"a\\\x01\r\n", {"nil", "nil"}},
  };
  for (const Case &c : cases) EXPECT_EQ(ReadAll(c.Transcript), c.Responses) << c.Transcript;
}

TEST(ImapResponses, ResponseKindsComeFromTheKeyword) {
  struct Case {
    std::string Line;
    TImapStdResponse Kind;
  };
  // A leading number is skipped: "00003 no nope" gives N3, then the keyword "no", matched
  // regardless of case. " 5" has no token after its number, so it falls back to isrUserDefined.
  const Case cases[] = {{" 12 EXISTS\r\n", isrExists}, {"00003 no nope\r\n", isrNO}, {" fetch x\r\n", isrFetch},
                        {" XYZZY\r\n", isrUserDefined}, {" 5\r\n", isrUserDefined}};
  for (const Case &c : cases) {
    TImapBufferSource source(c.Line);
    TImapResponseReader reader(source);
    auto r = reader.ReadResponse(nullptr);
    ASSERT_NE(r, nullptr) << c.Line;
    EXPECT_EQ(ResponseKindOf(*r), c.Kind) << c.Line;
  }
  EXPECT_EQ(LookupImapAtom("header.fields.not"), iaHeaderFieldsNot);
  // The lookup takes bare words; a text with brackets matches none of them.
  EXPECT_EQ(LookupImapAtom("BODY[]"), iaUnknown);
}

// Logs each request as command/UID/part/size; and can refuse a stream (Give) or discard a filled
// one (Keep).
struct TRecordingTask : IImapDataStreamSink {
  TStream *GetDataStream(int ACommand, std::uint32_t AMsgUID, const std::string &APartID, std::int64_t ASize) override {
    Asked += std::to_string(ACommand) + "/" + std::to_string(AMsgUID) + "/" + APartID + "/" + std::to_string(ASize) + ";";
    return Give ? new TMemoryStream() : nullptr;
  }
  void GetDataStreamProgress(int, std::uint32_t, const std::string &, TStream *&, std::int64_t AReceived,
                             std::int64_t) override {
    LastReceived = AReceived;
  }
  void DataStreamComplete(int, std::uint32_t, const std::string &, TStream *&AStream) override {
    // The cast relies on GetDataStream creating nothing but TMemoryStream. The bytes are copied
    // out before the stream may be deleted below.
    Data = static_cast<TMemoryStream *>(AStream)->DataString();
    if (!Keep) {
      delete AStream;
      // The null tells the reader that no stream is left for the response; a stale pointer would
      // make the response own freed memory.
      AStream = nullptr;
    }
  }
  bool Give = true;
  bool Keep = true;
  std::string Asked;
  std::string Data;
  std::int64_t LastReceived = 0;
};

TEST(ImapResponses, MessageDataGoesIntoTheTasksStream) {
  const std::string body(300, 'b');
  // UID comes before the literal, so the reader already knows it when it asks for a stream; FLAGS
  // after the literal shows that parsing resumes at the right byte.
  const std::string line = " 1 FETCH (UID 5 BODY[1.2] {300}\r\n" + body + " FLAGS ())\r\n";
  {
    TRecordingTask task;
    EXPECT_EQ(ReadAll(line, &task), std::vector<std::string>{"(N1 A'FETCH' (A'UID' N5 A'1.2'#part D300 A'FLAGS' ()))"});
    EXPECT_EQ(task.Asked, "2/5/1.2/300;");
    EXPECT_EQ(task.Data, body);
    EXPECT_EQ(task.LastReceived, 300);
  }
  {
    // A task that keeps nothing leaves no token; one that gives no stream too.
    TRecordingTask task;
    task.Keep = false;
    EXPECT_EQ(ReadAll(line, &task), std::vector<std::string>{"(N1 A'FETCH' (A'UID' N5 A'1.2'#part A'FLAGS' ()))"});
    TRecordingTask none;
    none.Give = false;
    EXPECT_EQ(ReadAll(line, &none), std::vector<std::string>{"(N1 A'FETCH' (A'UID' N5 A'1.2'#part A'FLAGS' ()))"});
  }
  {
    // Literal kinds by the atom before them; a bare BODY is never asked for.
    TRecordingTask task;
    ReadAll(" 2 FETCH (RFC822 {1}\r\nx RFC822.HEADER {1}\r\ny BODY[TEXT]<7> {1}\r\nz BODY {1}\r\nw)\r\n", &task);
    // Without a UID item the request carries 0. BODY[TEXT]<7> asks with command 3 and an empty
    // part.
    EXPECT_EQ(task.Asked, "1/0//1;4/0//1;3/0//1;");
  }
}

TEST(ImapResponses, HugeStringLiteralKeepsFiftyMebibytesAndParsingGoesOn) {
  // Above the 52,428,800 bytes kept of one string literal: the last 7,571,200 are read and
  // dropped, so "tail" still parses as the next token.
  const std::int64_t n = 60000000;
  std::string transcript = " LIST () {" + std::to_string(n) + "}\r\n";
  transcript.append(static_cast<std::size_t>(n), 'q');
  transcript += " tail\r\n";
  TImapBufferSource source(std::move(transcript));
  TImapResponseReader reader(source);
  auto r = reader.ReadResponse(nullptr);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->GetCount(), 4);
  EXPECT_EQ(r->GetSubItem(2)->GetTextA().size(), 52428800u);
  EXPECT_EQ(r->GetSubStringA(3), "tail");
  EXPECT_TRUE(source.AtEnd());
}

// A response of many small items, each after a blank.
std::string Repeated(const std::string &Head, const std::string &Item, std::size_t Count) {
  std::string s = Head;
  // One blank per item, plus two bytes for the closing CR LF.
  s.reserve(Head.size() + Count * (Item.size() + 1) + 2);
  for (std::size_t i = 0; i < Count; ++i) s.append(1, ' ').append(Item);
  return s + "\r\n";
}

TEST(ImapResponses, HostileResponsesEndAsParseErrors) {
  // Each input passes one bound: 200 levels against 100, 2 MiB words against 1 MiB, 20 MiB of
  // blanks against 16 MiB. The repeated atoms take 8 Mi times 2 bytes, about 16 MiB of text, yet
  // must fail on token memory first.
  const struct {
    std::string Response;
    const char16_t *Error;
  } cases[] = {
      {" X " + std::string(200, '(') + "\r\n", u"Server response nested too deeply"},
      // A list left open at the line's end never takes the next line.
      {" 2 FETCH (FLAGS (\\Seen)\r\n UID 4)\r\n", u"Server response ends inside an unclosed list"},
      {" 1 FETCH (BODY[HEADER] {3}\r\nabc\r\n", u"Server response ends inside an unclosed list"},
      {" X " + std::string(2 * 1024 * 1024, 'a') + "\r\n", u"Server sent an endless atom"},
      {" X \"" + std::string(2 * 1024 * 1024, 'a') + "\"\r\n", u"Server sent an endless string"},
      {" X {99999999999999999999}\r\n", u"Server announced a literal longer than any stream"},
      {" X " + std::string(20 * 1024 * 1024, ' ') + "\r\n", u"Server response too long"},
      // 16 MiB of one-letter atoms or of empty lists: the memory of the
      // tokens ends it long before the text's bound.
      {Repeated(" X", "a", 8 * 1024 * 1024), u"Server response holds too many items"},
      {Repeated(" X", "()", 5 * 1024 * 1024), u"Server response holds too many items"},
  };
  for (const auto &c : cases) {
    TImapBufferSource source(c.Response);
    TImapResponseReader reader(source);
    try {
      reader.ReadResponse(nullptr);
      // Without this, a reader that returned normally would pass the case. The cut to 40
      // characters keeps megabytes of input out of the report.
      ADD_FAILURE() << "no error: " << c.Response.substr(0, 40);
    } catch (const EImapUnexpectedImapIrrecoverableErrorParsing &e) {
      EXPECT_EQ(e.Message(), c.Error) << c.Response.substr(0, 40);
    }
  }
  // A SEARCH answer of a million UIDs stays within the bounds.
  {
    // About 8 MB of text, under the 16 MiB limit; the count below is the million numbers plus the
    // SEARCH atom.
    TImapBufferSource source(Repeated(" SEARCH", "4000000", 1000000));
    TImapResponseReader reader(source);
    auto r = reader.ReadResponse(nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetCount(), 1000001);
  }
  // Too little data for a literal is a closed connection, not a hang.
  TImapBufferSource source(" X {10}\r\nabc");
  TImapResponseReader reader(source);
  // Ten bytes are announced but three follow, so the source runs dry inside the literal.
  EXPECT_THROW(reader.ReadResponse(nullptr), EImapUnexpectedSocketClosedNoError);
}

}  // namespace
