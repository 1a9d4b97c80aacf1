#pragma once

#include <functional>
#include <optional>

namespace velk_test {

// Runs `init` in a child that is the first process of a pid namespace of its own: pid 1
// there, the process that every orphan in the namespace is left to, as init is on a system
// without subreapers. Gives its exit status (128 + signal when a signal ended it); nothing
// when this system lets the test make no pid namespace, neither as root nor inside a user
// namespace of its own.
std::optional<int> run_as_namespace_init(const std::function<int()>& init);

}  // namespace velk_test
