// Building message records from parsed headers: 100,000 records made from
// 1,000 parsed messages of varied headers (each parsed once beforehand), kept
// alive together as a message list keeps them. Reports the time per record
// and the heap bytes each record holds (malloc statistics before and after),
// and, separately, the cost of the first reads of the decoded values the
// message list draws.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "model/message_record.h"
#include "msgformat/message_parser.h"
#include "msgformat/rfc_message.h"
#include "bench/bench_goals.h"
#include "bench/gbench_goals.h"

namespace {

const int kRecords = bench::Size(100000, 2000);
constexpr int kParsed = 1000;

std::string HeaderText(int i) {
  const std::string n = std::to_string(i);
  return "From: =?UTF-8?Q?J=C3=BCrgen_" + n + "?= <sender" + n + "@xn--mller-kva.example>\r\n"
         "To: \"Doe, Jane\" <jane" + n + "@example.org>, Bob <bob@example.org>\r\n"
         "Cc: team" + n + "@example.org\r\n"
         "Subject: Re: =?ISO-8859-1?Q?Gr=FC=DFe_Nr._" + n + "?=\r\n"
         "Message-ID: <m" + n + "@example>\r\n"
         "In-Reply-To: <p" + n + "@example>\r\n"
         "References: <r" + n + "@example> <p" + n + "@example>\r\n"
         "X-Priority: " + std::to_string(1 + i % 5) + "\r\n"
         "Date: Tue, 14 Nov 2023 22:13:20 +0100\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=iso-8859-1\r\n"
         "\r\n"
         "body\r\n";
}

struct TParsedSet {
  std::vector<std::unique_ptr<TMemoryStream>> Streams;
  std::vector<std::unique_ptr<TRFCMessage>> Messages;
  TParsedSet() {
    for (int i = 0; i < kParsed; ++i) {
      Streams.push_back(std::make_unique<TMemoryStream>(HeaderText(i)));
      Messages.push_back(ParseRFCMessageFromStream(Streams.back().get()));
    }
  }
};

const TParsedSet &Parsed() {
  static const TParsedSet S;
  return S;
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

void BM_BuildRecordsFromParsedHeaders(benchmark::State &state) {
  const TParsedSet &P = Parsed();
  double bytesPerRecord = 0;
  for (auto _ : state) {
    std::vector<TMailMessage *> list;
    list.reserve(kRecords);
    const std::size_t before = HeapInUse();
    for (int i = 0; i < kRecords; ++i) {
      auto *R = new TMailMessage();
      R->Assign(P.Messages[static_cast<std::size_t>(i % kParsed)].get());
      R->IncUse();
      list.push_back(R);
    }
    const std::size_t after = HeapInUse();
    bytesPerRecord = static_cast<double>(after - before) / kRecords;
    state.PauseTiming();
    ReleaseMsgList(&list);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["bytes_per_record"] = bytesPerRecord;
  state.counters["ns_per_record"] =
      benchmark::Counter(static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildRecordsFromParsedHeaders)->Unit(benchmark::kMillisecond);

// First reads of the decoded subject, names and addresses, as the message list draws them.
void BM_FirstDecodedReads(benchmark::State &state) {
  const TParsedSet &P = Parsed();
  std::vector<TMailMessage *> list;
  for (int i = 0; i < kRecords; ++i) {
    auto *R = new TMailMessage();
    R->Assign(P.Messages[static_cast<std::size_t>(i % kParsed)].get());
    R->IncUse();
    list.push_back(R);
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (TMailMessage *R : list) R->ResetAll();
    std::vector<TMailMessage *> fresh;
    fresh.reserve(list.size());
    for (TMailMessage *R : list) {
      TMailMessage *C = R->Duplicate();
      C->IncUse();
      fresh.push_back(C);
    }
    state.ResumeTiming();
    for (TMailMessage *R : fresh) {
      benchmark::DoNotOptimize(R->SubjW());
      benchmark::DoNotOptimize(R->FromName());
      benchmark::DoNotOptimize(R->FromAddrW());
      benchmark::DoNotOptimize(R->ToNameW());
      benchmark::DoNotOptimize(R->CutResSubj());
    }
    state.PauseTiming();
    ReleaseMsgList(&fresh);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  ReleaseMsgList(&list);
}
BENCHMARK(BM_FirstDecodedReads)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  return bench::RunWithGoals(argc, argv, [](const bench::TRunTimes &T) {
    // No peer: within twice the recorded times.
    bench::GoalRecorded(T, "BM_BuildRecordsFromParsedHeaders", 439e6, 2);
    bench::GoalRecorded(T, "BM_FirstDecodedReads", 177e6, 2);
  });
}
