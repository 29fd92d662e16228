#pragma once
// Background spell checking: clients derive from TWMESpellRequester and hand
// strings to the centre under identifiers of their own; one low-priority
// spell thread checks them word by word and posts the misspelled words as a
// TWMESpellReport (message 1226) to the centre's window, which hands each
// live requester its results on the main thread. The centre's idle timer
// ticks every requester so that clients can feed the next strings.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/object.h"
#include "texteditor/spell/spell_centre.h"
#include "texteditor/text_lines.h"

class TWMESpellReport;

class TWMESpellRequester : public TObject {
public:
  TWMESpellRequester();
  // Unregisters from the centre (main thread).
  ~TWMESpellRequester() override;

  virtual int GetLngID(int Idx);
  // Checks S into the report: quoted lines and e-mail addresses are skipped.
  virtual void CheckString(TWMESpellReport &R, int ID, const std::u16string &S);
  // The misspelled words of the string sent under ID (main thread).
  virtual void GotString(int ID, const TWMESpellWords &Words) = 0;
  virtual void SetLanguages(const TWMEIntArray &ALngIDs);
  // The periodic hook of the centre's timer (main thread).
  virtual void Idle() {}
  // True when no language has the word as misspelled: a language accepting it, or none set.
  virtual bool IsWordOK(const char16_t *AWord, int ALen);
  virtual int Count();
  // Whether languages are set; on the main thread OnGetLanguages is asked
  // while none are, and a non-empty answer kept.
  bool HasLanguages();
  TWMEIntArray LngIDs();

  TWMEGetLngEvent OnGetLanguages;

private:
  TWMEIntArray fLngIDs;
};

// The lock around every requester's languages and each word check.
std::recursive_mutex &SpellRequesterLock();

// Gives up a requester: through the centre when it exists, else at once; R becomes nullptr.
void FreeSpellRequester(TWMESpellRequester *&R);

// The misspelled words of a batch of strings, one item per string.
class TWMESpellReport : public TObject {
public:
  struct TRecord {
    TWMESpellRequester *R = nullptr;
    int ID = 0;
    int Len = 0;  // words of this item in Words
  };
  // Appends an item for (R, ID) and lets R check S into it.
  void Add(TWMESpellRequester *R, int ID, const std::u16string &S);
  // A word at the 1-based APos.
  void AddWord(int APos, int ALen);
  int Count() const { return static_cast<int>(fItems.size()); }
  int WordCount() const { return static_cast<int>(fWords.size()); }

  TWMESpellWords fWords;
  std::vector<TRecord> fItems;
};
// Posts a report with items to Wnd as message 1226 and answers a new empty
// one; an empty report comes back as it is.
std::unique_ptr<TWMESpellReport> SendSpellReport(std::unique_ptr<TWMESpellReport> R, HWND Wnd);

// One queued string.
struct TWMESpellRq {
  TWMESpellRequester *R = nullptr;  // nullptr once withdrawn
  int ID = 0;
  TWMEIntArray LndIDs;
  std::u16string S;
};

class TWMESpellThread {
public:
  TWMESpellThread(TWMESpellCentre *aSpellCentre, HWND aWnd, TSpellEvents *aEvents);
  // Frees the requesters still waiting to be freed. Join first (Terminate, WaitFor).
  ~TWMESpellThread();
  void Start();
  void AddString(TWMESpellRequester *AReq, int AID, const TWMEIntArray &ALngIDs, std::u16string Text);
  // Withdraws AReq: its queued strings are dropped, and it is freed once no batch uses it.
  void RemoveRequester(TWMESpellRequester *AReq);
  void Terminate() { fTerminated = true; }
  void WaitFor();
  // Strings queued and not yet taken (tests).
  int QueueCount();

private:
  void Execute();
  void FreeWithdrawn();

  TWMESpellCentre *fSpellCentre;
  HWND hWnd;
  TSpellEvents *fEvents;
  std::mutex fLock;
  std::vector<TWMESpellRq> fQueue;
  std::vector<TWMESpellRq> fInProcess;
  std::vector<std::unique_ptr<TWMESpellRequester>> fToFree;
  std::atomic<bool> fTerminated{false};
  std::thread fThread;
};

// What the word walks of background and manual checking share: whether a
// word-break class starts a word worth checking, and one byte per character
// of S, 1 to check, another value inside an e-mail address or link.
bool IsSpellWordClass(int Cls);
std::string SpellAddressMask(const std::u16string &S);
