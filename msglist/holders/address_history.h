#pragma once
// What the message lists need of the address history: the process-wide set
// of addresses being scanned, whose changes repaint the address's item in the
// history. The address book registers its history (IMailHistory) when it
// starts; without one only the set is kept.

#include <string>

class IMailHistory {
public:
  virtual ~IMailHistory() = default;
  // Repaints the history's item of the address.
  virtual void InvalidateItem(const std::u16string &AEmail) = 0;
};

// Registers the history (not owned; nullptr removes it). Any thread.
void SetMailHistory(IMailHistory *AHistory);

// Adds the address to, or removes it from, the set of addresses being
// scanned (without regard to case); a change repaints its item. Any thread.
void MarkAddressScanning(const std::u16string &AEmail);
void UnmarkAddressScanning(const std::u16string &AEmail);
bool IsAddressScanning(const std::u16string &AEmail);
