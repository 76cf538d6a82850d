#include "ContextActions.h"

#include <atomic>

namespace velmora::shell {

namespace {

std::atomic<IContextActions*> g_actions{nullptr};

}  // namespace

void SetContextActions(IContextActions* actions) { g_actions = actions; }

IContextActions& ContextActions() {
  static auto* const defaults = new IContextActions;  // never destroyed: a late message may still ask
  IContextActions* actions = g_actions;
  return actions ? *actions : *defaults;
}

}  // namespace velmora::shell
