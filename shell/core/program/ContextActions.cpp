#include "ContextActions.h"

#include <atomic>

namespace velmora::shell {

namespace {

IContextActions g_defaults;
std::atomic<IContextActions*> g_actions{&g_defaults};

}  // namespace

void SetContextActions(IContextActions* actions) { g_actions = actions ? actions : &g_defaults; }

IContextActions& ContextActions() { return *g_actions; }

}  // namespace velmora::shell
