#pragma once
// TMsgViewHistory: the messages the user has viewed, oldest first, with a
// current position, for the back and forward commands of the main window.
// The entries are private copies of the message records, owned by the
// history; a message viewed again moves to the newest place.

#include <cstdint>
#include <vector>

class TMailMessage;

enum TMVHistoryOrigin : int { vhoFromStart, vhoRelative, vhoFromEnd };

class TMsgViewHistory {
public:
  // Entries beyond this many are dropped, oldest unparked first.
  static constexpr int kMaxEntries = 100;

  TMsgViewHistory() = default;
  ~TMsgViewHistory();
  TMsgViewHistory(const TMsgViewHistory &) = delete;
  TMsgViewHistory &operator=(const TMsgViewHistory &) = delete;

  // Adds a copy of M (or refreshes the entry of the same message) and answers the new position.
  int AddMessage(const TMailMessage *M);
  // Moves the position and answers it, kept within the entries (-1 when there are none).
  int SetPtr(TMVHistoryOrigin Origin, int Offset);

  int Count() const { return static_cast<int>(fItems.size()); }
  TMailMessage *Items(int Idx) const {
    return Idx >= 0 && Idx < Count() ? fItems[static_cast<std::size_t>(Idx)] : nullptr;
  }
  int Index = -1;

private:
  std::vector<TMailMessage *> fItems;
};

// Whether two records are the same message for the history: the same folder
// object, and the same base identifier, or in an IMAP folder the same
// non-zero server identifier.
bool SameHistoryMessage(TMailMessage *A, TMailMessage *B);
