/*
 * Fills the sorting office's hooks and books three start-up steps while static objects are
 * constructed; the real work happens when those steps run. The init step links the standard
 * registrar into the chain and the register step walks the chain, so a registrar has to be linked
 * before that walk to be called by it. The finalize step drops the content actions, the copy
 * classes and the action lock. The content map and the chain head sit in function-local statics,
 * so they can be used during static construction elsewhere.
 */
#include "filters/msgactions/msg_action_registry.h"

#include <map>

#include "filters/msgactions/message_actions.h"
#include "filters/msgactions/attach_actions.h"
#include "filters/msgactions/export_actions.h"
#include "filters/msgactions/filter_actions.h"
#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/reply_actions.h"
#include "filters/msgactions/std_msg_actions.h"
#include "model/after_store.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "model/msg_actions.h"
#include "msgformat/mail_services.h"

namespace {

// Two names of which neither compares less count as one key, which is what makes registration and
// lookup ignore case.
struct TNameLess {
  bool operator()(const std::u16string &A, const std::u16string &B) const { return CompareTextW(A, B) < 0; }
};
using TContentActions = std::map<std::u16string, TMsgContentActionClass, TNameLess>;

// Null until the first registration and again after the finalize step, so readers test the pointer
// before they use the map.
std::unique_ptr<TContentActions> &ContentActions() {
  static std::unique_ptr<TContentActions> L;
  return L;
}

TMsgActionRegistrar *&RegistrarHead() {
  static TMsgActionRegistrar *Head = nullptr;
  return Head;
}

// The classes of local message-base folders.
void RegisterStdMsgActions() {
  RegisterMsgAction(u"load", fcidStandard,
                    [](const std::u16string &K) { return std::make_unique<TStdMessageActionLoad>(K); });
  RegisterStdMsgKeywordActions();
  RegisterAttachMsgActions();
  RegisterExportMsgActions();
  RegisterFilterMsgActions();
}

// The delete action as the message makers see it: messages are added, then it runs.
class TMsgDeleteActionHandle : public IMsgDeleteAction {
public:
  explicit TMsgDeleteActionHandle(std::unique_ptr<TMailMessageAction> A) : fAction(std::move(A)) {}
  void AddMsg(TObject *Message) override {
    if (auto *M = dynamic_cast<TMailMessage *>(Message); M && fAction) fAction->AddMsg(M);
  }
  // Releasing gives the action up to the runner and leaves fAction null, so a second Run, or an
  // AddMsg after it, does nothing.
  void Run() override {
    if (fAction) StdActionRunner()(fAction.release(), 0);
  }

private:
  std::unique_ptr<TMailMessageAction> fAction;
};

// Answers nullptr for an object that is no mail folder as well as when no delete action is made,
// so a handle starts out with an action.
std::unique_ptr<IMsgDeleteAction> CreateDeleteActionHook(TObject *Folder, int Mode) {
  auto *F = dynamic_cast<TMailFolder *>(Folder);
  std::unique_ptr<TMailMessageAction> A = F ? CreateMsgDeleteAction(F, Mode) : nullptr;
  if (!A) return nullptr;
  return std::make_unique<TMsgDeleteActionHandle>(std::move(A));
}

TMsgActionRegistrar gStdRegistrar{RegisterStdMsgActions, nullptr};

// The hooks of the sorting office are these steps; the start-up stages call them.
struct THookFiller {
  THookFiller() {
    TSortingOfficeServices &S = SortingOfficeServices();
    S.InitMsgActions = InitMsgActions;
    S.RegisterMsgActions = RegisterMsgActions;
    S.FinalizeStdMsgActions = FinalizeStdMsgActions;
    S.CreateMsgDeleteAction = CreateDeleteActionHook;
    AfterStoreServices().AfterStore = RunAfterStore;
  }
} gHookFiller;

// The hook is looked up when the stage runs, not here, so a hook replaced in the meantime is the
// one called.
TStartupRegistration gInitStep([] { SortingOfficeServices().InitMsgActions(); }, slmStartImmediately, 150,
                               u"InitMsgActions");
TStartupRegistration gRegisterStep([] { SortingOfficeServices().RegisterMsgActions(); }, slmStartImmediately, 330,
                                   u"RegisterMsgActions");
TStartupRegistration gFinalizeStep([] { SortingOfficeServices().FinalizeStdMsgActions(); }, slmShutdown, 19975,
                                   u"FinalizeStdMsgActions");

}  // namespace

const char16_t *const kLoadAliases[14] = {u"reply",          u"reply.all",         u"reply.no-quote",
                                          u"reply.all.no-quote", u"reply.sender",   u"reply.selection",
                                          u"reply.all.selection", u"reply.link",    u"edit",
                                          u"forward.text",   u"redirect",          u"edit.as.new",
                                          u"reply.quick",    u"reply.quick.send"};

void RegisterMsgContentAction(const std::u16string &Name, TMsgContentActionClass AClass) {
  // An empty class is ignored; it does not remove an earlier registration.
  if (!AClass) return;
  if (!ContentActions()) ContentActions() = std::make_unique<TContentActions>();
  (*ContentActions())[Name] = std::move(AClass);
}

// Returns a copy, which outlives the map; test it before the call, since calling an empty
// std::function throws.
TMsgContentActionClass FindMsgContentAction(const std::u16string &Name) {
  if (!ContentActions()) return {};
  auto it = ContentActions()->find(Name);
  return it == ContentActions()->end() ? TMsgContentActionClass() : it->second;
}

// The chain keeps just the pointer, so the node must outlive it, and the node's Next is
// overwritten here.
void AddMsgActionRegistrar(TMsgActionRegistrar *Node) {
  if (!Node) return;
  for (TMsgActionRegistrar *N = RegistrarHead(); N; N = N->Next)
    if (N == Node) return;  // linked already: a second link would close the chain into a ring
  Node->Next = RegistrarHead();
  RegistrarHead() = Node;
}

// A node linked by a callback lands at the head, behind the walk, and is not reached in this run.
void RunMsgActionRegistrars() {
  for (TMsgActionRegistrar *N = RegistrarHead(); N; N = N->Next)
    if (N->Callback) N->Callback();
}

void InitMsgActions() {
  RegisterMsgActionAliases(u"load", std::vector<std::u16string>(std::begin(kLoadAliases), std::end(kLoadAliases)));
  RegisterReplyContentActions();
  AddMsgActionRegistrar(&gStdRegistrar);
  RegisterMsgCopyAction(LocalMsgCopyActionClass());
  if (!TaskDoneCS()) TaskDoneCS() = std::make_unique<TPellamCriticalSection>(u"TaskDoneCS");
}

void RegisterMsgActions() { RunMsgActionRegistrars(); }

void FinalizeStdMsgActions() {
  ContentActions().reset();
  ClearMsgCopyActions();
  TaskDoneCS().reset();
}
