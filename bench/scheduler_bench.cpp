// Arms 10,000 events of mixed repeat rules (every few minutes within chosen
// hours, hourly, daily, on chosen weekdays, monthly by day and by n-th
// weekday, yearly) in the scheduler's watcher (RethinkQueue, as at every
// start), and in the same run lets Python's dateutil.rrule compute the next
// start of the same rules after the same moment. Both must agree on every
// start before the watcher's horizon; goal: the watcher arms them in under
// 200 ms. A smoke run arms 200 events.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_goals.h"
#include "bench/run_tool.h"
#include "config/editor_sections.h"
#include "config/store_files.h"
#include "organizer/events_file.h"
#include "organizer/file_times.h"
#include "organizer/task_watcher.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr TFileTime kNowUtc = 133500000000000000;  // 2024-01-15 (a Monday)
TFileTime Clock() { return kNowUtc; }

// The same rules for dateutil: kind, interval, start, two fields, one a line.
const char *kOracle = R"(
import sys, time
from datetime import datetime
from dateutil.rrule import rrule, MINUTELY, HOURLY, DAILY, WEEKLY, MONTHLY, YEARLY, MO, TU, WE, TH, FR, SA, SU
W = [MO, TU, WE, TH, FR, SA, SU]
now = datetime.strptime(sys.argv[2], "%Y%m%dT%H%M%S")
rules = []
for line in open(sys.argv[1]):
    kind, interval, start, a, b = line.split()
    interval, a, b = int(interval), int(a), int(b)
    s = datetime.strptime(start, "%Y%m%dT%H%M%S")
    kw = {"interval": interval, "dtstart": s, "wkst": MO}
    if kind == "MINUTEHOURS": rules.append(rrule(MINUTELY, byhour=[h for h in range(24) if a >> h & 1], **kw))
    elif kind == "HOURLY": rules.append(rrule(HOURLY, **kw))
    elif kind == "DAILY": rules.append(rrule(DAILY, **kw))
    elif kind == "WEEKLY": rules.append(rrule(WEEKLY, byweekday=[W[i] for i in range(7) if a >> i & 1], **kw))
    elif kind == "MONTHDAY": rules.append(rrule(MONTHLY, bymonthday=a, **kw))
    elif kind == "MONTHWDAY": rules.append(rrule(MONTHLY, byweekday=W[b - 1](a), **kw))
    else: rules.append(rrule(YEARLY, bymonth=a, bymonthday=b, **kw))
t0 = time.perf_counter()
nexts = [r.after(now) for r in rules]
ms = (time.perf_counter() - t0) * 1000
print("%.3f" % ms)
for n in nexts: print(n.strftime("%Y%m%dT%H%M%S") if n else "-")
)";

struct TRule {
  std::string Kind;
  int Interval = 1, A = 0, B = 0;
  std::int64_t Start = 0;
};

// A random rule whose start is its own first occurrence is not needed here:
// both sides only ask for the next start after the same moment.
TRule RandomRule(std::mt19937 &Rng, std::int64_t Now) {
  static const char *kKinds[] = {"MINUTEHOURS", "HOURLY", "DAILY", "WEEKLY", "MONTHDAY", "MONTHWDAY", "YEARLY"};
  TRule r;
  r.Kind = kKinds[Rng() % 7];
  r.Interval = 1 + static_cast<int>(Rng() % 3);
  // Whole minutes within the last 60 days.
  r.Start = DateOfFT(Now) - static_cast<std::int64_t>(Rng() % 60) * kFTDay +
            static_cast<std::int64_t>(Rng() % 1440) * kFTMinute;
  if (r.Kind == "MINUTEHOURS") {
    r.Interval = 5 + static_cast<int>(Rng() % 55);
    r.A = static_cast<int>(Rng() % 0xFFFFFF) | 1 << 9;
  } else if (r.Kind == "WEEKLY") {
    r.A = 1 + static_cast<int>(Rng() % 127);
  } else if (r.Kind == "MONTHDAY") {
    r.A = 1 + static_cast<int>(Rng() % 28);
  } else if (r.Kind == "MONTHWDAY") {
    static const int kNth[] = {1, 2, 3, 4, -1, -2};
    r.A = kNth[Rng() % 6];
    r.B = 1 + static_cast<int>(Rng() % 7);
  } else if (r.Kind == "YEARLY") {
    r.A = 1 + static_cast<int>(Rng() % 12);
    r.B = 1 + static_cast<int>(Rng() % 28);
  }
  return r;
}

void Describe(const TRule &R, TTimeTemplate &T) {
  T.SetStart(R.Start);
  T.SetRecur(true);
  T.SetRepeatInc(R.Interval);
  T.SetTimeAt(R.Start);
  T.SetRepeatBy(tttbDays);
  if (R.Kind == "MINUTEHOURS") {
    T.SetRepeatBy(tttbMin);
    T.SetHours(tthoList);
    std::u16string hours;
    for (int h = 0; h < 24; ++h)
      if ((R.A >> h) & 1) hours += Utf8ToUtf16(std::to_string(h)) + u",";
    T.SetHourList(hours);
  } else if (R.Kind == "HOURLY") {
    T.SetRepeatBy(tttbHours);
  } else if (R.Kind == "WEEKLY") {
    T.SetRepeatBy(tttbWeeks);
    T.SetWeeklyType(ttrtWeeklyDays);
    T.SetWeeklyDays(static_cast<TTTWeekDays>(R.A));
  } else if (R.Kind == "MONTHDAY") {
    T.SetRepeatBy(tttbMonths);
    T.SetMonthlyType(ttrtMonthlyDay);
    T.SetMonthlyDay(R.A);
  } else if (R.Kind == "MONTHWDAY") {
    T.SetRepeatBy(tttbMonths);
    T.SetMonthlyType(ttrtMonthlyWDay);
    T.SetMonthlyWDay(static_cast<TTTWeekDay>(R.B - 1));
    T.SetMonthlyWDayNo(R.A == -1 ? ttwtLast : R.A == -2 ? ttwtPreLast : static_cast<TTTWeekType>(R.A - 1));
  } else if (R.Kind == "YEARLY") {
    T.SetRepeatBy(tttbYears);
    T.SetYearlyType(ttrtYearlyMonthDay);
    T.SetYearlyMDMonth(R.A - 1);
    T.SetYearlyMDay(R.B);
  }
}

}  // namespace

int main() {
  const int count = bench::Size(10000, 200);
  TTempDir dir("scheduler-bench");
  SetStoreEncrypted(false);
  SetUtcClock(Clock);
  AnalyzeSettings().AnalyzeSheduler = false;
  const std::int64_t now = LocalNowFT();
  const std::int64_t horizon = DateOfFT(now) + 2 * kFTDay;

  std::mt19937 rng(20240115);
  std::vector<TRule> rules;
  const std::string rulesFile = dir.Path() + "/rules.txt";
  std::ofstream out(rulesFile);
  std::map<std::int64_t, std::size_t> byHandle;  // an event's identity stamp: the rule's index + 1
  auto list = CreateDCStorage<TEventList>(Utf8ToUtf16(dir.Path() + "/Events.CFG"));
  for (int i = 0; i < count; ++i) {
    rules.push_back(RandomRule(rng, now));
    const TRule &r = rules.back();
    out << r.Kind << ' ' << r.Interval << ' ' << FTToICalLocal(r.Start) << ' ' << r.A << ' ' << r.B << '\n';
    TTimeTemplate t;
    Describe(r, t);
    t.SetInt64(ttvHandle, i + 1);
    list->UpdateEvent(&t);
  }
  out.close();

  TTaskWatcher watcher(*list, [] { return HWND(0); });
  const double first = bench::BestMs(1, [&] { watcher.RethinkQueue(false); });
  const double ours = std::min(first, bench::BestMs(3, [&] { watcher.RethinkQueue(false); }));

  std::string oracle;
  const int rc = bench::RunTool({"python3", "-c", kOracle, rulesFile, FTToICalLocal(now)}, &oracle, true);
  if (rc != 0) {
    bench::StepFailed("scheduler_bench", "python3 with dateutil did not run (python3-dateutil installed?)");
    return 1;
  }
  std::vector<std::string> lines;
  for (std::size_t p = 0, e; p < oracle.size(); p = e + 1) {
    e = oracle.find('\n', p);
    if (e == std::string::npos) e = oracle.size();
    lines.push_back(oracle.substr(p, e - p));
  }
  if (lines.size() < rules.size() + 1) {
    bench::StepFailed("scheduler_bench", "dateutil answered " + std::to_string(lines.size()) + " lines");
    return 1;
  }
  const double theirs = std::stod(lines[0]);

  // Each rule's next start before the horizon, from the watcher's queue and from dateutil.
  std::vector<std::int64_t> armed(rules.size(), 0);
  for (const TTaskTimeRec &r : watcher.Starts()) {
    const std::int64_t h = r.e->GetInt64(ttvHandle);
    if (h >= 1 && h <= count) armed[static_cast<std::size_t>(h - 1)] = r.T;
  }
  int disagree = 0, queued = 0;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const std::string &s = lines[i + 1];
    std::int64_t want = s == "-" ? 0 : ICalToFT(s);
    if (want >= horizon) want = 0;
    queued += want != 0;
    if (armed[i] != want) {
      if (++disagree <= 5)
        std::fprintf(stderr, "rule %zu (%s): watcher %s, dateutil %s\n", i, rules[i].Kind.c_str(),
                     armed[i] ? FTToICalLocal(armed[i]).c_str() : "-", want ? FTToICalLocal(want).c_str() : "-");
    }
  }
  std::printf("%d events, %d due before the horizon: watcher %.1f ms (first run %.1f ms), dateutil.rrule %.1f ms\n",
              count, queued, ours, first, theirs);
  if (disagree) bench::StepFailed("scheduler_bench", std::to_string(disagree) + " next starts differ from dateutil");
  bench::Goal(bench::Smoke() || ours < 200, "arming %d events takes %.1f ms (under 200 ms)", count, ours);
  SetUtcClock(nullptr);
  return bench::StepFailures() ? 1 : bench::ExitCode();
}
