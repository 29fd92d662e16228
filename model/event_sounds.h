#pragma once
// Event sounds and message reminders. Program events play the wave file
// named after the event from the "sounds" folder beside the program, through
// one background thread so that no caller waits for a sound. Reminder
// presets are the choices offered when the user asks to be reminded of a
// message later.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/data_container.h"

class TUser;

// Sound flags: play synchronously (the sound thread waits for its end); always queue
// (otherwise a sound is dropped while another one plays or waits).
constexpr std::uint32_t kSoundSync = 0x01;
constexpr std::uint32_t kSoundAlwaysQueue = 0x02;

struct TEventSoundServices {
  // The folder of the sound files (unset: the program's folder followed by "sounds/").
  std::function<std::u16string()> SoundsDir;
  // Plays one existing file (unset: PlaySoundDyn by file name, asynchronously unless Sync).
  std::function<void(const std::u16string &File, bool Sync)> Play;
};
TEventSoundServices &EventSoundServices();

// Queues the sound of an event (the account is not used). May be called from any thread.
void QueueEventSound(TUser *U, const std::u16string &EventName, std::uint32_t Flags);
void PlayEventSound(TUser *U, const std::u16string &EventName);
// Ends the sound thread, dropping what is still queued (shutdown).
void StopImportantSound();

// A reminder preset: values 1 title (empty: made from the others), 2
// recurring, 3 repeat count, 4 repeat unit, 5 delay count, 6 delay unit.
// Units: 1 hours, 2 days, 3 weeks, 4 months, 5 years, any other minutes.
class TMessageReminder : public TDataContainer {
public:
  const char *ClassName() const override { return "TMessageReminder"; }
  std::u16string TitleW();
};
std::vector<std::unique_ptr<TMessageReminder>> &MsgReminderPresets();
void AddMsgReminderPreset(bool Recurring, std::int32_t DelayCount, std::int32_t DelayUnit, std::int32_t RepeatUnit,
                          std::int32_t RepeatCount);
// The start-up step "LoadMsgReminders": the five default presets when there are none.
void LoadMsgReminders();
