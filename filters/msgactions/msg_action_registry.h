#pragma once
// The sorting office's side of the keyword registry: the content actions by
// name, the chain of registrars through which subsystems register their
// folder kinds' classes, and the start-up steps that register the standard
// actions of local folders and create and free the action lock.

#include <functional>
#include <memory>
#include <string>

class TMsgContentAction;

using TMsgContentActionClass = std::function<std::unique_ptr<TMsgContentAction>()>;

// Case-insensitive; a later registration of a name replaces the class.
void RegisterMsgContentAction(const std::u16string &Name, TMsgContentActionClass AClass);
// The class registered under the name (any case); empty when none.
TMsgContentActionClass FindMsgContentAction(const std::u16string &Name);

// One link of the registrar chain; the node is not owned by the chain.
struct TMsgActionRegistrar {
  std::function<void()> Callback;
  TMsgActionRegistrar *Next = nullptr;
};
// Links the node at the head, so the registrar linked last runs first.
void AddMsgActionRegistrar(TMsgActionRegistrar *Node);
void RunMsgActionRegistrars();

// The fourteen aliases of "load", which are also the names of its content actions.
extern const char16_t *const kLoadAliases[14];

// Start-up steps: the aliases, the standard registrar and the action lock;
// running the registrars; freeing the content actions and the lock.
void InitMsgActions();
void RegisterMsgActions();
void FinalizeStdMsgActions();
