#pragma once

// Heavy work that must not compete with the rest of the machine: it runs on a thread of its
// own, pinned to the first processor the process may use, at the lowest priority (nice 19),
// and the caller waits for it. The caller's own priority and processor mask stay as they are:
// lowering them in place would need a privilege to undo.

#include <functional>

namespace omra_zast::mira_plugin {

// Exceptions of `work` reach the caller.
void run_at_lowest_priority(const std::function<void()>& work);

}  // namespace omra_zast::mira_plugin
