#pragma once
// The scheduler of the running program: the global events list with its task
// watcher, started once the main window exists and stopped at shutdown; the
// main window's part of the scheduler's messages; and the events that message
// filters create, stored as events of the list.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/message_loop.h"

namespace filters {
class TTimeTemplate;
}
class TTaskWatcher;
class TTimeTemplate;

// Opens the events file, arms its events and starts the watcher, which posts
// to the window MainWindow answers.
void StartScheduler(const std::u16string &FileName, std::function<HWND()> MainWindow);
// Stops the watcher and the action threads, then closes the events file.
void StopScheduler();
TTaskWatcher *GlobalTaskWatcher();
// Whether the global events list still holds E (a one-shot event leaves it
// once its actions are handed over, maybe before a notice about it arrives).
bool IsListedEvent(const TTimeTemplate *E);

// Messages 3118 (an event was stored: re-arm it), 3119 (started: store it so
// that its last start is kept; a reminder or an end: the entry is freed) and
// 3120 (delete the event); false for any other message.
bool HandleSchedulerMessage(TWindowMessage &M);

// Stores the event a filter made from a message as a new event of the global list.
void StoreFilterEvent(const filters::TTimeTemplate &Event);
// The filters' form of an event as a scheduler event (its dynamic start
// kept), and back: the values the filters' form holds, its open-link
// actions from the start list.
void FilterEventToTemplate(const filters::TTimeTemplate &Event, TTimeTemplate &Into);
void TemplateToFilterEvent(TTimeTemplate &From, filters::TTimeTemplate &Event);
