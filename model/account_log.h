#pragma once
// The accounts' protocol logs. One log thread collects the log events of all
// accounts (each account's event watcher signals it), turns each into a line
// with its type character and hands it to XAddLogW, which keeps the last
// lines in the account's memory list, appends the line to the account's log
// file and cuts the file from the front when it passes the account's limit.

#include <cstdint>
#include <functional>
#include <string>

#include "model/account.h"

// To the main window after each pass for each account (0, the account).
inline constexpr std::uint32_t WM_ACCOUNT_LOG_WRITTEN = 3013;

// Starts the log thread (once); StopLogThread tells it to end, wakes it and
// waits for it. Accounts made while it runs register with it.
void CreateLogThread();
void StopLogThread();
bool LogThreadRunning();
// The registration of an account (its construction) and its removal (its destruction).
void AttachAccountLog(TUser &U);
void DetachAccountLog(TUser &U);

// The type character of an event's line: "!" for type bits 0x11; else, with
// bit 2, "<" for event 41 and ">" for event 70; else "*" for bit 1; else Given.
char16_t LogLineTypeChar(int EventType, int EventID, char16_t Given);
// Appends one line (its first character the type character) to the account's
// memory list, its log file and the log window.
void XAddLogW(TUser &U, const std::u16string &MsgW);
// The type character of line I of LogW (under LogCS).
char16_t LogLineType(const TUser &U, int I);
// The account's log file and the temporary file of a cut.
std::u16string AccountLogFileName(TUser &U);
std::u16string AccountLogCutFileName(TUser &U);
// One string line (kind 9) to the log of every account of the list.
void LogToEveryAccount(int Type, int ID, int Category, const std::u16string &Text);

struct TAccountLogServices {
  // The account's home directory; unset: that of its account files.
  std::function<std::u16string(TUser &)> HomeDir;
  // The beeps of error and warning lines (styles 48 and 64) and their options; unset: the workplace settings.
  std::function<void(unsigned Style)> MessageBeep;
  std::function<bool()> LogBeepOnError;
  std::function<bool()> LogBeepOnWarning;
  // Called before each write of a cut (copied blocks, flush, rename) with its
  // number from 0, and once after the rename: tests end the process there.
  std::function<void(int Step)> CutStep;
};
TAccountLogServices &AccountLogServices();
