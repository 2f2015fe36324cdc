// The words a message uses for the switch that is the way out of what it reports: "it exists
// already (--force replaces it)". Each such message is made once, in the code every front-end
// shares, and names the switch through these, so that the command line says "--force" and
// the Python module, where the same switch is a keyword argument, "force=True".
//
// One front-end runs in a process, so the words are the process's: the command line's,
// unless a front-end names its own once at its start (UseSwitchNames), before it makes
// anything that could report a message.
#pragma once

#include <atomic>
#include <string_view>

namespace varlo::text {

struct SwitchNames {
  std::string_view force;     // an output that exists already is replaced
  std::string_view channels;  // the list of channels to take
  // The outputs are named by the record rather than by their inputs; empty for a front-end
  // that has no such switch, whose messages then leave that way out unsaid.
  std::string_view name_by_record;
};

inline constexpr SwitchNames kCommandLineSwitches{"--force", "--channels", "--name record"};

namespace detail {
inline std::atomic<const SwitchNames*> g_switch_names{&kCommandLineSwitches};
}  // namespace detail

// The words of this process's front-end.
inline const SwitchNames& Switches() {
  return *detail::g_switch_names.load(std::memory_order_acquire);
}

// `names` must outlive every message made after the call (a constant, in practice).
inline void UseSwitchNames(const SwitchNames& names) {
  detail::g_switch_names.store(&names, std::memory_order_release);
}

}  // namespace varlo::text
