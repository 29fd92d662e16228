/*
 * Drives the event editor and its helper dialogs through their public widgets and methods, and
 * checks what comes out. Each test runs against a fresh events list installed as the global one,
 * with message boxes recorded rather than shown. The usual path is an event loaded by SetData,
 * some changes to widgets or calls such as OKClick, then a look at GetData, at the stored events
 * or at the last box. New editors enter EventEditorList by themselves, so a test may leave them
 * open and the teardown deletes them.
 */
#include "organizer/ui/event_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QComboBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "filters/rules/tag_actions.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "organizer/open_link_action.h"
#include "organizer/event_form_test_support.h"
#include "organizer/scheduler.h"
#include "organizer/ui/event_dialogs.h"
#include "platform/utf.h"
#include "foundation/startup_login.h"
#include "tests/support/login_accounts.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/temp_dir.h"

namespace {

// With std::string on both sides, a failed comparison prints as readable text.
std::string Utf8(const QString &S) { return S.toStdString(); }

// The log folder, the box presenter, the action classes and the global events list are
// process-wide, so SetUp must run in full before an editor is created. Editors have to go before
// the list they store into.
class EventEditTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetExLogFolderForTest(Utf8ToUtf16(fTemp.Path()));
    SetStoreEncrypted(false);
    fBoxes = std::make_shared<TRecordingBoxes>();
    // The presenter in use is saved before it is replaced, because TearDown puts this one back.
    // The recording one keeps the box texts, which lets a refused OK be checked without a window
    // waiting for a click.
    fSavedBoxes = GetMessageBoxPresenter();
    SetMessageBoxPresenter(fBoxes);
    TimeActFinalizer();
    // The action list test adds action 41 by this number, and the same number begins its line on
    // the clipboard.
    RegisterTimeActions({TimeActionClass<TZeroAction>(), TimeActionClass<TTextAction<41>>(),
                         TimeActionClass<TTextAction<42>>()});
    // The list's file lies in the test's own temporary folder, so events stored by one test are
    // not found by the next.
    fList = CreateDCStorage<TEventList>(Utf8ToUtf16(fTemp.Path() + "/Events.CFG"));
    fList->MainWindow = [] { return HWND(0); };
    // SetData is given an event but no list, so OK and Apply reach this list through the global
    // pointer.
    SetGlobalEventList(fList.get());
  }
  void TearDown() override {
    // The loop runs over a copy, because an editor leaves EventEditorList when it is destroyed and
    // would change the vector being walked.
    for (TEventEdit *e : std::vector<TEventEdit *>(EventEditorList())) delete e;
    // The global pointer is cleared before the list is freed, so it never points to a destroyed
    // object.
    SetGlobalEventList(nullptr);
    fList.reset();
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>()});
    SetMessageBoxPresenter(fSavedBoxes);
    SetExLogFolderForTest(u"");
  }
  // An editor on a one-hour event starting on 2026-03-04 09:00.
  TEventEdit *Editor(const std::function<void(TTimeTemplate &)> &Fill = {}) {
    TTimeTemplate e;
    e.SetStart(At(2026, 3, 4, 9));
    e.SetDuration(1);
    e.SetDurationType(tttbHours);
    // Fill runs after the defaults, so a test can override any of them. The event itself may be
    // local, since the editor works on its own copy.
    if (Fill) Fill(e);
    auto *editor = new TEventEdit();
    editor->SetData(e);
    return editor;
  }
  // The texts of the boxes shown so far, as UTF-8.
  std::string LastBox() { return fBoxes->Texts.empty() ? std::string() : Utf16ToUtf8(fBoxes->Texts.back()); }

  // Declared first and therefore destroyed last, so the folder outlives the list whose file lies
  // in it.
  TTempDir fTemp{"event-edit"};
  std::shared_ptr<TRecordingBoxes> fBoxes;
  std::shared_ptr<TMessageBoxPresenter> fSavedBoxes;
  std::unique_ptr<TEventList> fList;
};

TEST_F(EventEditTest, AnEventThroughTheWindowsPagesComesBackWhole) {
  // A slave account gives the window its Access page.
  TFakeAccount ann(u"Ann", u"Ann", true);
  const TLoginServices saved = LoginServices();
  // The lambda refers to the local account, so the saved services must be put back before this
  // test returns.
  LoginServices().Accounts = [&] { return std::vector<ILoginAccount *>{&ann}; };
  TTimeTemplate original;
  FillEveryValue(original);
  TTimeTemplate *stored = fList->UpdateEvent(&original);
  ASSERT_NE(stored, nullptr);
  // The expected values are taken from the event as stored, so the comparison measures the trip
  // through the pages and not what storing may have changed.
  original.Assign(stored);
  TEventEdit *editor = new TEventEdit();
  editor->SetData(*stored);
  std::unique_ptr<TTimeTemplate> back = editor->GetData();
  // No widget was touched between loading and reading, so a difference here means that a page lost
  // or altered a value.
  ExpectSameValues(original, *back);
  EXPECT_TRUE(editor->Book->isTabVisible(editor->Book->indexOf(editor->tsAccess)));
  EXPECT_TRUE(editor->OKClick());
  // The id survives OK. It is what makes the edited event replace the stored one instead of being
  // added beside it.
  EXPECT_EQ(editor->StoredID(), stored->StoredID);
  LoginServices() = saved;
}

// "After N" counts the repeats after the first time: the dialog says so, and
// the count it shows and stores is the one the event keeps, which gives N + 1
// occurrences.
TEST_F(EventEditTest, TheStopCountIsLabelledAsRepeatsAfterTheFirstTime) {
  for (int Count : {1, 3}) {
    SCOPED_TRACE(Count);
    TEventEdit *editor = Editor([&](TTimeTemplate &e) {
      e.SetRecur(true);
      e.SetRepeatBy(tttbDays);
      e.SetRepeatInc(1);
      e.SetStopType(ttstCount);
      e.SetStopCount(Count);
    });
    // The label is not a member of the window and is found by its object name, so renaming the
    // object breaks this lookup.
    auto *label = editor->gbStop->findChild<QLabel *>(QStringLiteral("lStopCount"));
    ASSERT_NE(label, nullptr);
    // The pieces are joined as they stand side by side in the window. For 3 they give "After 3
    // repeats after the first time", where the blank before the number has to come from the radio
    // button's own text.
    EXPECT_EQ(Utf8(editor->rbStopAfter->text() + QString::number(editor->eStopCount->value()) + QStringLiteral(" ") +
                   label->text()),
              "After " + std::to_string(Count) + " repeats after the first time");
    std::unique_ptr<TTimeTemplate> back = editor->GetData();
    EXPECT_EQ(back->GetInt(ttvStopCount), Count);
    // The start is the first occurrence; the repeats follow it.
    int occurrences = 1;
    // Each search begins one millisecond after the last hit, so the same time is not found twice.
    // With a count of 3 the loop body runs three times and NextTime then returns 0, giving 1 + 3 =
    // 4. The limit of 100 ends the loop if the stop count is ignored.
    for (std::int64_t from = back->Start(), t; (t = back->NextTime(from, back->FullStop())) != 0 && occurrences < 100;
         from = t + kFTMilliSecond)
      ++occurrences;
    EXPECT_EQ(occurrences, Count + 1);
    delete editor;
  }
}

TEST_F(EventEditTest, AWeeklyEventWithoutWeekDaysIsRefusedByOKAndSavedByApply) {
  TEventEdit *editor = Editor([](TTimeTemplate &e) {
    e.SetRecur(true);
    e.SetRepeatBy(tttbWeeks);
    e.SetWeeklyType(ttrtWeeklyDays);
  });
  editor->show();
  const int before = fList->EventCount();
  EXPECT_FALSE(editor->OKClick());
  // A refused OK does three things: it shows the reason, turns to the page that holds the faulty
  // field and puts the focus on that field. Nothing is stored.
  EXPECT_EQ(LastBox(), Utf16ToUtf8(GetLngString(2274)));
  EXPECT_EQ(editor->Book->currentWidget(), editor->tsLimit);
  EXPECT_EQ(editor->focusWidget(), editor->clbWeekDays);
  EXPECT_EQ(fList->EventCount(), before);
  // The event that OK has just refused is stored here. The working copy takes over the new id,
  // which is how the second Apply below finds the stored event and leaves the count at before + 1.
  editor->ApplyClick();
  EXPECT_EQ(fList->EventCount(), before + 1);
  EXPECT_NE(editor->StoredID(), DCS_NO_ID);
  // Without slave accounts there is no Access page, and every account may use the event.
  EXPECT_FALSE(editor->Book->isTabVisible(editor->Book->indexOf(editor->tsAccess)));
  // Events are indexed from 0, so the index equal to the old count is the event just added.
  EXPECT_EQ(fList->GetEvent(before)->GetInt(77), 0);
  // A second Apply replaces the stored event.
  editor->ApplyClick();
  EXPECT_EQ(fList->EventCount(), before + 1);
}

TEST_F(EventEditTest, AnEventLongerThanItsIntervalIsRefusedAndAnEqualOneStored) {
  TEventEdit *editor = Editor([](TTimeTemplate &e) {
    e.SetRecur(true);
    e.SetRepeatBy(tttbMin);
    // The event lasts one hour, so repeating it every 30 minutes would start the next one before
    // the last has ended.
    e.SetRepeatInc(30);
  });
  editor->show();
  const int before = fList->EventCount();
  EXPECT_FALSE(editor->OKClick());
  EXPECT_EQ(LastBox(), Utf16ToUtf8(GetLngString(1931)));
  // The window turns to the page with the duration, although the interval is set on another page.
  EXPECT_EQ(editor->Book->currentWidget(), editor->tsGeneral);
  // This is the boundary: 60 minutes between starts equals the one-hour duration, so the
  // occurrences touch without overlapping and OK accepts them.
  editor->eRepeatFreq->setValue(60);
  EXPECT_TRUE(editor->OKClick());
  ASSERT_EQ(fList->EventCount(), before + 1);
  EXPECT_EQ(fList->GetEvent(before)->GetInt(ttvRepeatInc), 60);
}

TEST_F(EventEditTest, AFiltersPatternConfirmedInTheEditorAddsNothingToTheEvents) {
  // This must come before the filter and message list hooks are called below, because it fills
  // them.
  InstallEventEditorHooks();
  TFilterCreateEventAction action;
  action.Event.Description = u"Answer the message";
  action.Event.StartIn = 2;
  action.Event.StartInType = 3;
  const int before = fList->EventCount();
  // The hook called below blocks in a modal window. The timer is queued first and fires inside
  // that window's event loop, where it makes the checks and clicks OK; without that click the call
  // would not return.
  QTimer::singleShot(0, [] {
    for (TEventEdit *e : EventEditorList())
      if (e->TemplateMode) {
        // The pattern's start is relative: the absolute start controls are hidden.
        EXPECT_FALSE(e->dtStart->isVisibleTo(e));
        EXPECT_TRUE(e->eStartIn->isVisibleTo(e));
        e->eStartIn->setValue(5);
        // Apply would store the pattern as a live event: the window offers none.
        EXPECT_FALSE(e->bApply->isVisibleTo(e));
        // Apply is called directly although its button is hidden. The unchanged event count after
        // the window closes shows that neither Apply nor OK stored the pattern.
        e->ApplyClick();
        e->bOK->click();
      }
  });
  // The call returns once the window is closed, and the confirmed values are written back into the
  // same event.
  ASSERT_TRUE(FilterEventEditHook()(action.Event));
  EXPECT_EQ(fList->EventCount(), before);
  EXPECT_EQ(action.Event.StartIn, 5);
  EXPECT_TRUE(action.Event.DynamicStart);
  EXPECT_EQ(Utf16ToUtf8(action.Event.Description), "Answer the message");

  // A reminder of the message list opens a new editor on its event, stored only by OK.
  filters::TTimeTemplate reminder;
  reminder.Description = u"This is a reminder about message";
  reminder.Start = FTToDateTime(At(2026, 3, 5, 10));
  // Its open-link action is set up in the action's own dialog.
  const auto savedSetup = TOpenLinkAction::EditHook();
  // The hook stands in for the setup dialog, which would otherwise wait for a user. It checks that
  // a new action arrives with the confirmation already on, changes one value and confirms by
  // returning true.
  TOpenLinkAction::EditHook() = [](TObject *, TOpenLinkAction &A) {
    EXPECT_TRUE(A.GetBool(taConfirmNotify));
    A.SetInt(olav::Read, 2);
    return true;
  };
  ASSERT_TRUE(MsgListWindowHooks().EditReminderAction(reminder.Actions.emplace_back()));
  TOpenLinkAction::EditHook() = savedSetup;
  EXPECT_EQ(reminder.Actions.back().Values[olav::Read], 2);
  EXPECT_EQ(reminder.Actions.back().Values[taConfirmNotify], 1);
  // Unlike the filter's window this one is modeless, so the call returns with the editor still
  // open and the test can work on it directly.
  MsgListWindowHooks().EditEvent(reminder);
  ASSERT_EQ(EventEditorList().size(), 1u);
  TEventEdit *opened = EventEditorList().front();
  EXPECT_EQ(Utf8(opened->eName->toPlainText()), "This is a reminder about message");
  // isVisibleTo asks whether the control would show if the editor did, so the answer does not
  // depend on the window being on screen.
  EXPECT_TRUE(opened->dtStart->isVisibleTo(opened));
  EXPECT_EQ(fList->EventCount(), before);
  EXPECT_TRUE(opened->OKClick());
  EXPECT_EQ(fList->EventCount(), before + 1);
}

TEST_F(EventEditTest, TheActionListsDeleteMoveCopyAndPaste) {
  TEventEdit *editor = Editor();
  QTreeWidget *list = editor->lStartActions;
  editor->AddAction(41, true);
  editor->AddAction(41, true);
  editor->AddAction(41, true);
  ASSERT_EQ(list->topLevelItemCount(), 3);
  // The three rows hold the same action, so this text marks one of them and lets the moves be
  // followed.
  list->topLevelItem(0)->setText(1, QStringLiteral("first"));

  // Move up on the first row does nothing.
  list->setCurrentItem(list->topLevelItem(0));
  editor->MoveAction(list, -1);
  EXPECT_EQ(Utf8(list->topLevelItem(0)->text(1)), "first");
  editor->MoveAction(list, 1);
  EXPECT_EQ(Utf8(list->topLevelItem(1)->text(1)), "first");
  // The moved row stays current, so repeated moves keep carrying the same action.
  EXPECT_EQ(list->currentItem(), list->topLevelItem(1));

  editor->CopyAction(list);
  const QString copied = QApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith(QStringLiteral("$$PL! Clipboard Action Format$$\r\n41,")));
  // The copied text does not tie the action to the list it came from, so a start action can be
  // pasted among the end actions.
  editor->PasteActions(editor->lEndActions);
  EXPECT_EQ(editor->lEndActions->topLevelItemCount(), 1);

  // The keys: Shift+Delete cuts, Shift+Insert pastes, Ctrl+Insert copies.
  auto key = [](QWidget *W, int Key, Qt::KeyboardModifiers Mods) {
    QKeyEvent press(QEvent::KeyPress, Key, Mods);
    // sendEvent delivers the key at once and passes through the editor's event filter, so the list
    // needs neither focus nor a visible window.
    QApplication::sendEvent(W, &press);
  };
  QTreeWidget *end = editor->lEndActions;
  end->setCurrentItem(end->topLevelItem(0));
  key(end, Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(end->topLevelItemCount(), 0);
  key(end, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(end->topLevelItemCount(), 1);
  // The clipboard still holds an action from the cut. Emptying it first makes the check below
  // prove that Ctrl+Insert wrote the text.
  QApplication::clipboard()->clear();
  end->setCurrentItem(end->topLevelItem(0));
  key(end, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_TRUE(HasActionClipboardText(QApplication::clipboard()->text().toStdU16String()));

  // Deleting the last row selects the new last; deleting all selects nothing.
  list->clearSelection();
  list->setCurrentItem(list->topLevelItem(2));
  editor->DeleteActions(list);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->currentItem(), list->topLevelItem(1));
  list->selectAll();
  editor->DeleteActions(list);
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_TRUE(list->selectedItems().isEmpty());

  std::unique_ptr<TTimeTemplate> e = editor->GetData();
  // False counts the start actions, all deleted above; true counts the end actions, where one was
  // pasted, cut and pasted again.
  EXPECT_EQ(e->ActionsCount(false), 0);
  EXPECT_EQ(e->ActionsCount(true), 1);
}

TEST_F(EventEditTest, LinksShowTheirRowsAndAddMessagesOnlyExplains) {
  TEventEdit *editor = Editor([](TTimeTemplate &e) {
    e.SetLinkDocs(u"https://example.test/agenda");
    // One link line may name several persons: this one becomes two rows.
    e.SetLinkAddrs(u"mailto:ann@example.test,bea@example.test");
  });
  ASSERT_EQ(editor->lvDocs->topLevelItemCount(), 1);
  EXPECT_TRUE(editor->lvDocs->topLevelItem(0)->text(1).isEmpty());
  EXPECT_TRUE(editor->lvDocs->topLevelItem(0)->text(2).isEmpty());
  EXPECT_EQ(Utf8(editor->lvDocs->topLevelItem(0)->text(3)), "https://example.test/agenda");
  ASSERT_EQ(editor->lvAddrs->topLevelItemCount(), 2);
  EXPECT_EQ(Utf8(editor->lvAddrs->topLevelItem(1)->text(1)), "bea@example.test");
  // Copied persons paste back as the same rows.
  editor->lvAddrs->selectAll();
  editor->CopyPersons();
  // Pasting does not merge duplicates: two rows plus the two copied ones make four, in the same
  // order, so row 3 repeats row 1.
  editor->AddPersons(QApplication::clipboard()->text().toStdU16String());
  ASSERT_EQ(editor->lvAddrs->topLevelItemCount(), 4);
  EXPECT_EQ(editor->lvAddrs->topLevelItem(3)->data(0, Qt::UserRole),
            editor->lvAddrs->topLevelItem(1)->data(0, Qt::UserRole));
  editor->lvAddrs->clearSelection();
  editor->lvAddrs->topLevelItem(3)->setSelected(true);
  editor->lvAddrs->topLevelItem(2)->setSelected(true);
  editor->EditPerson();  // two rows: nothing to edit
  const int docs = editor->lvDocs->topLevelItemCount();
  editor->AddMessagesClick();
  EXPECT_EQ(LastBox(), Utf16ToUtf8(GetLngString(3109)));
  EXPECT_EQ(editor->lvDocs->topLevelItemCount(), docs);
  std::unique_ptr<TTimeTemplate> e = editor->GetData();
  EXPECT_EQ(Utf16ToUtf8(e->LinkDocs()), "https://example.test/agenda");
  // The persons were loaded from a single line but come back as one line for each row.
  EXPECT_EQ(SplitLinesW(e->LinkAddrs()).size(), 4u);
}

TEST_F(EventEditTest, TheTimeFrameGivesBackTheUsersWeekDaysAndRelabelsItsTabs) {
  TEventEdit *editor = Editor([](TTimeTemplate &e) {
    e.SetRecur(true);
    e.SetRepeatBy(tttbHours);
    e.SetRepeatInc(2);
    e.SetDays(ttdoWeek);
    // The week days are a bit mask with one bit for each day; here only Sunday's bit is set.
    e.SetWeekDays(1u << ttwdSunday);
  });
  TTimeFramer *frame = editor->TimeFilter;
  EXPECT_TRUE(editor->Book->isTabVisible(editor->Book->indexOf(editor->tsAdvanced)));
  EXPECT_FALSE(frame->Book->isTabVisible(0));  // no Time page for a repeat within the day
  const int daysTab = frame->Book->indexOf(frame->tsDays);
  EXPECT_EQ(Utf8(frame->Book->tabText(daysTab)), "Days");
  frame->cbWDays->setChecked(true);
  // Choosing the working days replaces the mask in the data, but the user's own choice is
  // remembered and returns with the week day button below.
  EXPECT_NE(frame->Data().WeekDays, 1u << ttwdSunday);
  frame->cbWeekDays->setChecked(true);
  EXPECT_EQ(frame->Data().WeekDays, 1u << ttwdSunday);
  frame->cbAllDays->setChecked(true);
  // The tab's label tells whether the page restricts anything: "Days" while it does, "Days (any)"
  // when every day is allowed.
  EXPECT_EQ(Utf8(frame->Book->tabText(daysTab)), "Days (any)");
  // A daily event shows the Time page.
  editor->cbRepeatType->setCurrentIndex(tttbDays);
  EXPECT_TRUE(frame->Book->isTabVisible(0));
  EXPECT_TRUE(editor->Book->isTabVisible(editor->Book->indexOf(editor->tsAdvanced)));
  // A weekly one on its own week days needs no Advanced page.
  editor->cbRepeatType->setCurrentIndex(tttbWeeks);
  editor->rbWeekDays->setChecked(true);
  EXPECT_FALSE(editor->Book->isTabVisible(editor->Book->indexOf(editor->tsAdvanced)));
}

TEST_F(EventEditTest, TheCategoryEditorRefusesAndStoresCategories) {
  TEventCategory fresh;
  TCategoryEditor dialog;
  dialog.SetData(&fresh);
  dialog.eHandle->setText(QStringLiteral("WORK"));
  EXPECT_FALSE(dialog.OKClick());
  EXPECT_EQ(LastBox(), Utf16ToUtf8(GetLngString(1843)));
  dialog.eName->setText(QStringLiteral("Work"));
  // A handle made only of blanks counts as missing.
  dialog.eHandle->setText(QStringLiteral(" "));
  EXPECT_FALSE(dialog.OKClick());
  EXPECT_EQ(LastBox(), Utf16ToUtf8(GetLngString(1844)));
  // insert is checked by the field's validator as typing is, while setText bypasses it. OK
  // therefore has to look for commas again, since an event keeps its category handles in one
  // comma-separated string.
  dialog.eHandle->insert(QStringLiteral(","));  // typed: the comma is not taken
  EXPECT_FALSE(dialog.eHandle->text().contains(QLatin1Char(',')));
  dialog.eHandle->setText(QStringLiteral("W,K"));  // pasted
  EXPECT_FALSE(dialog.OKClick());
  EXPECT_EQ(LastBox(), Utf16ToUtf8(GetLngString(1846)));
  dialog.eHandle->setText(QStringLiteral("WORK"));
  ASSERT_TRUE(dialog.OKClick());
  TEventCategory *stored = EventCategories().FindCategory(u"WORK");
  ASSERT_NE(stored, nullptr);

  TEventCategory other;
  TCategoryEditor second;
  second.SetData(&other);
  second.eName->setText(QStringLiteral("Jobs"));
  // Handles are compared without regard to case, so "work" collides with the stored "WORK", and
  // the box names the category that holds it.
  second.eHandle->setText(QStringLiteral("work"));
  EXPECT_FALSE(second.OKClick());
  EXPECT_NE(LastBox().find("\"Work\""), std::string::npos);

  // An editor checks the categories of its event and gives back the checked ones.
  TEventEdit *editor = Editor([](TTimeTemplate &e) { e.SetWStr(ttvGroups, u"WORK,GONE"); });
  // Only WORK is a known category, so GONE gets no row. It is still kept with the event and comes
  // back ahead of the checked handles, even when WORK is unchecked.
  ASSERT_EQ(editor->clbCategory->count(), 1);
  EXPECT_EQ(editor->clbCategory->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(Utf16ToUtf8(editor->GetData()->GetWStr(ttvGroups)), "GONE,WORK");
  editor->clbCategory->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(Utf16ToUtf8(editor->GetData()->GetWStr(ttvGroups)), "GONE");

  // Renaming the stored one keeps its own handle.
  TCategoryEditor rename;
  // The dialog edits the stored category itself, so the duplicate check must not count that
  // category's own handle against it.
  rename.SetData(stored);
  rename.eName->setText(QStringLiteral("Office"));
  EXPECT_TRUE(rename.OKClick());
  EXPECT_EQ(Utf16ToUtf8(EventCategories().FindCategory(u"WORK")->Name()), "Office");
  fList->RemoveItem(EventCategories().FindCategory(u"WORK"));
}

TEST_F(EventEditTest, NotificationSettingsKeepASoundOfTheWorkingDirectoryByNameAndSetTheDefaults) {
  TNotificationSetup setup;
  setup.cbSound->setChecked(true);
  // A file inside the mail directory is cut down to its bare name, and SoundFilePath joins the
  // directory on again when the full path is needed.
  setup.ChooseFile(QString::fromStdU16String(AppendPathW(GetDefaultMailDir(), u"ring.wav")));
  EXPECT_EQ(Utf8(setup.eFile->text()), "ring.wav");
  EXPECT_EQ(Utf16ToUtf8(SoundFilePath(setup.eFile->text().toStdU16String(), GetDefaultMailDir())),
            Utf16ToUtf8(AppendPathW(GetDefaultMailDir(), u"ring.wav")));
  setup.eTime->setValue(7);
  setup.OKClick();
  EXPECT_NE(fList->NotifyTemplate().GetInt(73), 7);  // without "Use as default" the defaults stay
  setup.cbDefault->setChecked(true);
  setup.OKClick();
  // Value 73 of the template receives the number from eTime, and value 37 below the sound's file
  // name.
  EXPECT_EQ(fList->NotifyTemplate().GetInt(73), 7);
  EXPECT_EQ(Utf16ToUtf8(fList->NotifyTemplate().GetWStr(37)), "ring.wav");
}

TEST_F(EventEditTest, TheEditorsOfADeletedEventAreClosed) {
  TTimeTemplate e;
  e.SetStart(At(2026, 3, 4, 9));
  TTimeTemplate *stored = fList->UpdateEvent(&e);
  ASSERT_NE(stored, nullptr);
  TEventEdit *mine = OpenEventEditor(*stored);
  // This editor's event was never stored, so it has no id in common with the one being closed and
  // must stay open.
  TEventEdit *other = Editor();
  ASSERT_EQ(EventEditorList().size(), 2u);
  EXPECT_TRUE(ActivateEventEditor(*stored));
  CloseEventEditors(stored->StoredID);
  QApplication::processEvents();
  // Closing only schedules the deletion, and processEvents does not carry it out at this level, so
  // the deferred deletes are sent explicitly. The first editor is gone after this line and its
  // pointer must not be used.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(EventEditorList().size(), 1u);
  EXPECT_EQ(EventEditorList().front(), other);
  (void)mine;
}

}  // namespace
