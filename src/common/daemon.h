#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/error.h"

namespace hx::common {

inline constexpr const char* daemonMarkerName = "_HX_DO_DAEMON_EXEC_";
inline constexpr const char* daemonMarkerValue = "GO_GO_GO";
inline constexpr const char* daemonMarkerEntry = "_HX_DO_DAEMON_EXEC_=GO_GO_GO";

inline constexpr std::chrono::seconds daemonCommsTimeout{30};
inline constexpr std::chrono::milliseconds earlyDaemonExitCheckDelay{100};
inline constexpr int wNOHANG = 1;

// In a background copy (marker in the environment) reads the hand-off frame from
// descriptor 3 and replaces the process with it; never returns then. Otherwise returns
// at once having changed nothing.
void DaemonCheck();

// Starts a background copy of this executable that becomes executable with args
// (word 0 included). The working directory, umask and group ids must already be
// those the program is to have. Never waits for the program after a successful start.
Status Daemonize(const std::string& executable, const std::vector<std::string>& args);

// The copy's environment: env with the marker appended, or in place of the first
// entry of that name (later entries of the name are dropped).
std::vector<std::string> withDaemonMarker(const std::vector<std::string>& env);

// env without the first entry that is exactly the marker; nothing else changes.
std::vector<std::string> getCleanDaemonEnv(const std::vector<std::string>& env);

// The process environment as a list of "NAME=value" entries, in order.
std::vector<std::string> currentEnviron();

}  // namespace hx::common
