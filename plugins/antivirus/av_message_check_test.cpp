/*
 * Runs mail and files through the anti-virus checks and compares the verdicts, the report texts
 * and the rewritten copies. The sample checker, which finds "abracadabra", stands for curable
 * infections; test libraries that recognise the EICAR test string stand for the ones without a
 * cure. Some tests install their checkers in the program-wide list, others hand a list of their
 * own to the call. Settings and list are shared by the whole process, so the fixture resets them
 * before and after a test.
 */
#include "plugins/antivirus/av_message_check.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/files_paths.h"
#include "model/account_services.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "tests/support/test_files.h"
#include "plugins/antivirus/av_settings.h"

namespace {

// The body holds the word the sample checker reports, so a clean verdict on this message means
// that no checker looking for it was asked.
const std::string kMessage =
    "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject:  plans \r\n\r\nabracadabra\r\n";

class AVMessageCheck : public ::testing::Test {
protected:
  void SetUp() override {
    // The empty record has every check switched off, so a test turns on just the setting it is
    // about.
    AVSettings() = {};
    InstallAVServiceChecker();
  }
  void TearDown() override {
    SetAVCheckers({});
    SetAntiVirusChecker(nullptr);
    AVSettings() = {};
  }
};

TEST_F(AVMessageCheck, OutgoingMessagesAreCheckedOnlyWhileTheSettingIsOn) {
  TAVCheckerList list;
  list.push_back({u"TSAMPLEAVCHECKER.", std::make_shared<TSampleAVChecker>()});
  SetAVCheckers(std::move(list));
  TMemoryStream s(kMessage);
  std::u16string report;
  // A checker is installed, yet with CheckOutgoing off the answer is kAVNoChecker, not kAVClean:
  // the message was not looked at. The same stream is then passed again with nothing changed but
  // the setting.
  EXPECT_EQ(::AVCheckMessageStream(s, report), kAVNoChecker);
  AVSettings().CheckOutgoing = true;
  EXPECT_EQ(::AVCheckMessageStream(s, report), kAVInfectedCurable);
}

TEST_F(AVMessageCheck, AJoinedMessageIsCheckedWhileFetchedMailIsAndCleanedAsTheActionSays) {
  TAVCheckerList checkers;
  checkers.push_back({u"TSAMPLEAVCHECKER.", std::make_shared<TSampleAVChecker>()});
  SetAVCheckers(std::move(checkers));
  // Ends right behind the delimiter that opens the second part, so the Part of a case supplies
  // that part's own header lines and body.
  const std::string head = "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                           "--B\r\nContent-Type: text/plain\r\n\r\nhello\r\n--B\r\n";
  const std::string infected = "Content-Type: text/plain\r\n\r\nabracadabra\r\n";
  // The cure overwrites the found word character by character: the 11 letters of "abracadabra"
  // become 11 "#", so the part keeps its length. The verdict stays kAVInfectedCurable whether the
  // copy was cured or had the part removed; what was done shows in the copy alone.
  const struct {
    const char *What;
    bool CheckMail;
    std::uint8_t Action;
    std::string Part;
    int Result;
    std::string Cleaned;  // the second part in the copy; empty: no copy
  } cases[] = {
      {"fetched mail not checked", false, avaQuarantine, infected, kAVNoChecker, ""},
      {"clean", true, avaQuarantine, "Content-Type: text/plain\r\n\r\nfine\r\n", kAVClean, ""},
      {"cured", true, avaCure, infected, kAVInfectedCurable, "Content-Type: text/plain\r\n\r\n###########\r\n"},
      {"other actions remove the part", true, avaDelete, infected, kAVInfectedCurable,
       "Content-Type: text/plain; charset=utf-8; name=\"Removed by Virus Checker MESSAGE.ATT.txt\""},
  };
  for (const auto &k : cases) {
    AVSettings().CheckMail = k.CheckMail;
    AVSettings().AVAction = k.Action;
    // The closing delimiter completes the multipart message. The second stream starts empty and
    // has to stay empty when no copy is called for.
    TMemoryStream s(head + k.Part + "--B--\r\n"), cleaned;
    std::u16string report;
    EXPECT_EQ(::AVCheckJoinedMessage(s, cleaned, report), k.Result) << k.What;
    const std::string copy = cleaned.DataString();
    if (k.Cleaned.empty()) {
      EXPECT_TRUE(copy.empty()) << k.What;
    } else {
      // rfind with position 0 can match at the start alone, so this is a prefix test. The text
      // after the prefix is left open, because the removal case lists no more than the beginning
      // of the replacement part's header.
      EXPECT_EQ(copy.rfind(head + k.Cleaned, 0), 0u) << k.What << "\n" << copy;
    }
    // The source is back at its start after every case, also when nothing was checked, so a caller
    // can read it without rewinding.
    EXPECT_EQ(s.GetPosition(), 0) << k.What;
  }
}

TEST_F(AVMessageCheck, TheFirstAnswerOtherThanCleanEndsTheLoop) {
  // In the first case the library knows nothing of "abracadabra" and says clean, so the loop goes
  // on to the sample checker, which finds it. In the second the answer kAVNotChecked already ends
  // the loop, and the infection the sample checker would have found is not reported.
  const struct {
    const char *What;
    bool FirstHasNoLibrary;
    int Result;
  } cases[] = {
      {"first clean, second finds", false, kAVInfectedCurable},
      {"first not checked", true, kAVNotChecked},
  };
  for (const auto &k : cases) {
    std::vector<std::unique_ptr<TAVChecker>> list;
    list.push_back(std::make_unique<TAVDLLPlugin>());
    // Without Initialize the plug-in has no library behind it and can give no verdict on the
    // message.
    if (!k.FirstHasNoLibrary) list.back()->Initialize(Utf8ToUtf16(std::string(PELLAM_TEST_PLUGIN_DIR) + "/pav_stream.so"));
    list.push_back(std::make_unique<TSampleAVChecker>());
    TMemoryStream s(kMessage);
    std::u16string report;
    EXPECT_EQ(AVCheckMessageStream(s, report, u"", &list), k.Result) << k.What;
  }
}

// A text with a file uuencoded in it: "abracadabra" or "harmless words".
std::string UUText(bool Infected) {
  // The first character of a uuencoded line gives its decoded length as its code less 32: "+" is
  // 43 - 32 = 11 bytes, "." is 46 - 32 = 14. The line with the lone "`" has length zero and closes
  // the data before "end".
  return std::string("see the file\r\nbegin 644 a.bin\r\n") +
         (Infected ? "+86)R86-A9&%B<F$`" : ".:&%R;6QE<W,@=V]R9',`") + "\r\n`\r\nend\r\nbye\r\n";
}

TEST_F(AVMessageCheck, FilesUuencodedInTextPartsAreCheckedAndRemovedWithTheirPart) {
  const std::string multipart =
      "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
      "--B\r\nContent-Type: text/plain\r\n\r\nhello\r\n--B\r\nContent-Type: text/plain\r\n\r\n";
  // The word does not occur in plain sight in these messages, so the infected verdicts depend on
  // the block being decoded. The last case has neither the zero-length line nor "end", and what
  // was decoded up to there must still be checked.
  const struct {
    const char *What;
    std::string Message;
    int Result;
  } cases[] = {
      {"infected block in the second part", multipart + UUText(true) + "--B--\r\n", kAVInfectedCurable},
      {"clean block", multipart + UUText(false) + "--B--\r\n", kAVClean},
      {"infected block in a message that is not multipart", "From: a@example.org\r\n\r\n" + UUText(true),
       kAVInfectedCurable},
      {"block cut short", "From: a@example.org\r\n\r\nbegin 644 a.bin\r\n+86)R86-A9&%B<F$`\r\n", kAVInfectedCurable},
  };
  std::vector<std::unique_ptr<TAVChecker>> list;
  list.push_back(std::make_unique<TSampleAVChecker>());
  for (const auto &k : cases) {
    TMemoryStream s(k.Message);
    std::u16string report;
    EXPECT_EQ(AVCheckMessageStream(s, report, u"", &list), k.Result) << k.What;
  }
  // The removal takes the text part holding the block and keeps the others.
  TMemoryStream s(cases[0].Message), out;
  std::u16string report;
  // A successful removal answers kAVMustRemove, not the kAVInfectedCurable that checking the same
  // message gives.
  EXPECT_EQ(AVRemoveInfectedParts(s, out, report, list), kAVMustRemove);
  const std::string removed = out.DataString();
  EXPECT_EQ(removed.find("begin 644"), std::string::npos) << removed;
  // The first text part has no block in it and must come through the removal.
  EXPECT_NE(removed.find("hello"), std::string::npos) << removed;
}

// The part tree of a message as Python's email module reads it: one line per
// part, indented by depth, with its content type, whether its decoded body
// holds the sample virus or its cure, and the defects Python found.
std::string PythonPartTree(const std::string &Message) {
  // Python counts message/rfc822 as multipart with the enclosed message as its child, so the walk
  // goes down into attached messages too. The infected and cured marks are put on leaves alone.
  // Defects become part of the line, so a damaged boundary in a copy makes the comparison fail.
  const std::string script =
      "import sys, email\n"
      "from email import policy\n"
      "def walk(m, d):\n"
      "    line = ' ' * d + m.get_content_type()\n"
      "    if m.defects: line += ' defects:' + ','.join(type(x).__name__ for x in m.defects)\n"
      "    if m.is_multipart():\n"
      "        print(line)\n"
      "        for p in m.get_payload(): walk(p, d + 1)\n"
      "        return\n"
      "    body = m.get_payload(decode=True) or b''\n"
      "    if b'abracadabra' in body: line += ' infected'\n"
      "    if b'#' * 11 in body: line += ' cured'\n"
      "    print(line)\n"
      "walk(email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.compat32), 0)\n";
  // Starts as a failure, so a run that sets no exit code is not taken for a success. The text
  // returned for a failed run cannot equal an expected tree.
  int rc = -1;
  std::string out = peer_tool::RunTool({"python3", "-c", script}, Message, &rc);
  return rc == 0 ? out : "python3 failed: " + out;
}

TEST_F(AVMessageCheck, CuredAndCleanedCopiesOfNestedMessagesKeepTheirStructure) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  const std::string source = test_files::ReadFile(std::string(PELLAM_TESTDATA_DIR) + "/antivirus/nested_infected.eml");
  ASSERT_FALSE(source.empty());
  // The two places that vary are the plain text inside multipart/alternative and the attachment of
  // the enclosed message; the rest of the structure is the same in all the expected trees.
  auto tree = [](const char *Infected, const char *Inner) {
    return std::string("multipart/mixed\n text/plain\n multipart/alternative\n  ") + Infected +
           "\n  text/html\n message/rfc822\n  multipart/mixed\n   text/plain\n   " + Inner +
           "\n application/octet-stream\n";
  };
  // The test data is checked first, so a later difference comes from the rewriting and not from
  // the source file.
  ASSERT_EQ(PythonPartTree(source), tree("text/plain infected", "application/octet-stream infected"));
  std::vector<std::unique_ptr<TAVChecker>> list;
  list.push_back(std::make_unique<TSampleAVChecker>());
  // Curing keeps the content type of both infected leaves. Removal puts a text/plain part in the
  // place of each, so the attachment changes its type while the number and depth of the parts stay
  // the same.
  const struct {
    const char *What;
    int (*Rewrite)(TStream &, TStream &, std::u16string &, const std::vector<std::unique_ptr<TAVChecker>> &);
    int Result;
    std::string Tree;
  } cases[] = {
      {"cure", AVCureMessageParts, kAVInfectedCurable, tree("text/plain cured", "application/octet-stream cured")},
      {"removal", AVRemoveInfectedParts, kAVMustRemove, tree("text/plain", "text/plain")},
  };
  for (const auto &k : cases) {
    TMemoryStream s(source), out;
    std::u16string report;
    EXPECT_EQ(k.Rewrite(s, out, report, list), k.Result) << k.What;
    EXPECT_EQ(PythonPartTree(out.DataString()), k.Tree) << k.What << "\n" << out.DataString();
  }
}

TEST_F(AVMessageCheck, TheReportFormatIsFilledWithSenderRecipientsAndSubject) {
  std::vector<std::unique_ptr<TAVChecker>> list;
  list.push_back(std::make_unique<TAVDLLPlugin>());
  list.back()->Initialize(Utf8ToUtf16(std::string(PELLAM_TEST_PLUGIN_DIR) + "/pav_stream.so"));
  TMemoryStream s("From: ann@example.org\r\nTo: bob@example.org\r\nSubject:  plans \r\n\r\n"
                  "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*\r\n");
  std::u16string report;
  // The four places of the format receive the sender, the recipients, the subject and the virus
  // name, in that order. The blanks around "plans" in the header are gone in the report. The
  // library offers no cure, hence kAVInfected.
  EXPECT_EQ(AVCheckMessageStream(s, report, u"%s|%s|%s|%s", &list), kAVInfected);
  EXPECT_NE(report.find(u"ann@example.org|"), std::u16string::npos) << Utf16ToUtf8(report);
  EXPECT_NE(report.find(u"bob@example.org|plans|Eicar-Test-Signature"), std::u16string::npos) << Utf16ToUtf8(report);
  EXPECT_EQ(s.GetPosition(), 0);
}

TEST_F(AVMessageCheck, FilesAreCheckedThroughWhatEachCheckerCanDo) {
  const std::u16string dir = MakeTempDir();
  const std::string file = Utf16ToUtf8(dir) + "/eicar.com";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a checker opens it.
  std::ofstream(file, std::ios::binary) << "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
  // One library at a time is installed, so the verdict and the name have to come from that one,
  // whichever way it takes its data.
  for (const char *lib : {"pav_memory.so", "pav_stream.so", "pav_memory_off.so"}) {
    auto c = std::make_shared<TAVDLLPlugin>();
    c->Initialize(Utf8ToUtf16(std::string(PELLAM_TEST_PLUGIN_DIR) + "/" + lib));
    TAVCheckerList list;
    list.push_back({AVCheckerLabel(*c), c});
    SetAVCheckers(std::move(list));
    std::u16string report;
    EXPECT_EQ(::AVCheckFile(Utf8ToUtf16(file), report), kAVInfected) << lib;
    EXPECT_EQ(report, u"Eicar-Test-Signature") << lib;
  }
  SetAVCheckers({});
  std::u16string report;
  // With an empty list even the EICAR file gives kAVNoChecker, which callers can tell from clean.
  EXPECT_EQ(::AVCheckFile(Utf8ToUtf16(file), report), kAVNoChecker);
}

}  // namespace
