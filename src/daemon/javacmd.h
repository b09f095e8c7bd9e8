/*
 * Declares the service launcher's Java command-line hooks. Their signatures fit the parse,
 * classpath, standard-argument, main-class and build slots of the launcher traits that
 * daemon/main.cpp fills in, so each function here can be placed in its slot as it is.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/javacmd.h"

namespace hx::daemon {

// Becomes the spec's defaultHeap; the GUI uses 1024 instead.
inline constexpr int64_t DEFAULT_MAX_HEAP_SIZE = 512;

// The service launcher's side of the shared Java command line.
const common::LauncherJavaSpec& javaSpec();

// "memory" and "jvm.args" of service.properties in configDir.
common::Result<common::JavaProperties> parseServiceProperties(const std::string& configDir);

// Has no comment because, unlike its neighbours, it reads no spec value.
common::Result<std::vector<std::string>> getClasspath(const std::string& installDir,
                                                      const std::string& workingDir);

// "-Djava.awt.headless=true".
std::vector<std::string> standardJvmArgs(const std::string& installDir);

// "com.pennaro.agentservice.Start".
const std::string& mainClass();

std::vector<std::string> buildJvmArgs(const std::string& libDir, const std::string& pidFile,
                                      const std::string& mainClass, int64_t maxHeapSize,
                                      const std::vector<std::string>& classpath,
                                      const std::vector<std::string>& standardJvmArgs,
                                      const std::vector<std::string>& customJvmArgs,
                                      const std::vector<std::string>& unparsedArgs);

}  // namespace hx::daemon
