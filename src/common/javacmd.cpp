/*
 * Builds the Java command line for a launcher. ParseJavaProperties reads the heap size and extra
 * JVM arguments from one or two properties files in configDir, and a missing file leaves the
 * defaults. GetClasspath lists the jar files of installDir/lib as paths relative to workingDir.
 * BuildJvmArgs then puts the JVM options first, then the main class, then the arguments passed
 * through. Bad configuration values end in a fatal ExitError that names the file.
 */
#include "common/javacmd.h"

#include <cerrno>
#include <charconv>
#include <optional>

#include "common/dirnames.h"
#include "common/fatalError.h"
#include "common/filepath.h"
#include "common/properties.h"
#include "common/words.h"

namespace hx::common {

namespace {

// A load of configDir/file; nullopt when the file does not exist.
Result<std::optional<Properties>> loadIfPresent(const std::string& configDir, const std::string& file) {
  auto props = LoadProperties(JoinPath({configDir, file}));
  if (props.ok()) return std::optional<Properties>(std::move(props).value());
  // A missing file is not an error and yields an empty optional; any other load failure is passed
  // back to the caller.
  if (IsErrno(props.error(), ENOENT)) return std::optional<Properties>();
  return props.error();
}

// Decimal with an optional sign and nothing else; from_chars itself takes no "+".
std::optional<int64_t> parseHeapSize(const std::string& text) {
  size_t start = !text.empty() && text[0] == '+' ? 1 : 0;
  // Once the '+' is skipped, from_chars would accept a following minus, so "+-5" is refused here;
  // a plain "-5" still parses.
  if (start == 1 && text.size() > 1 && text[1] == '-') return std::nullopt;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  int64_t value = 0;
  auto [end, ec] = std::from_chars(first, last, value, 10);
  // Trailing text fails the check, so "512m" is refused because parsing stops at 'm'.
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

Status readHeapSize(const LauncherJavaSpec& launcher, const Properties& props, int64_t& heap) {
  std::string value = props.Get(launcher.heapKey);
  // An absent or empty key keeps the heap already in place, which is the launcher's default.
  if (value.empty()) return {};
  auto parsed = parseHeapSize(value);
  if (!parsed) return Fatalf(ExitError, "Invalid heap size '%s' in %s", value, launcher.heapFile);
  heap = *parsed;
  return {};
}

Status readJvmArgs(const LauncherJavaSpec& launcher, const Properties& props, std::vector<std::string>& args) {
  std::string value = props.Get(launcher.argsKey);
  if (value.empty()) return {};
  auto words = SplitWords(value);
  // A value that SplitWords cannot split is fatal and is quoted whole in the message.
  if (!words.ok()) return Fatalf(ExitError, "Invalid JVM args '%s' in %s", value, launcher.argsFile);
  args = std::move(words).value();
  return {};
}

bool isJarName(const std::string& name) {
  static const std::string suffix = ".jar";
  if (name.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = name[name.size() - suffix.size() + i];
    // Only the suffix is lowered, as ASCII, so "APP.JAR" counts as a jar.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

Result<std::vector<std::string>> listJars(const std::string& libDir, const std::string& workingDir) {
  HX_ASSIGN_OR_RETURN(Fd dir, OpenFolder(libDir));
  HX_ASSIGN_OR_RETURN(std::vector<std::string> names, ReadDirNames(dir, libDir));
  std::vector<std::string> jars;
  for (const auto& name : names) {
    if (!isJarName(name)) continue;
    // A jar path that cannot be made relative aborts the whole listing.
    HX_ASSIGN_OR_RETURN(std::string rel, RelPath(workingDir, JoinPath({libDir, name})));
    jars.push_back(std::move(rel));
  }
  return jars;
}

std::string joinColon(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ':';
    out += items[i];
  }
  return out;
}

}  // namespace

Result<JavaProperties> ParseJavaProperties(const LauncherJavaSpec& launcher, const std::string& configDir) {
  JavaProperties out{launcher.defaultHeap, {}};
  HX_ASSIGN_OR_RETURN(std::optional<Properties> heapProps, loadIfPresent(configDir, launcher.heapFile));
  if (heapProps) HX_RETURN_IF_ERROR(readHeapSize(launcher, *heapProps, out.maxHeapSize));
  // When both keys live in the same file, it is loaded once and read twice.
  std::optional<Properties> argsProps = heapProps;
  if (launcher.argsFile != launcher.heapFile) {
    HX_ASSIGN_OR_RETURN(argsProps, loadIfPresent(configDir, launcher.argsFile));
  }
  if (argsProps) HX_RETURN_IF_ERROR(readJvmArgs(launcher, *argsProps, out.customJvmArgs));
  return out;
}

Result<std::vector<std::string>> GetClasspath(const std::string& installDir, const std::string& workingDir) {
  auto jars = listJars(JoinPath({installDir, "lib"}), workingDir);
  if (!jars.ok()) return Wrap(jars.error(), "Error building classpath");
  return jars;
}

std::vector<std::string> StandardJvmArgs(const LauncherJavaSpec& launcher, const std::string& installDir) {
  // A splash image replaces standardJvmArg rather than adding to it.
  if (launcher.splashImage.empty()) return {launcher.standardJvmArg};
  return {"-splash:" + JoinPath({installDir, launcher.splashImage})};
}

std::vector<std::string> BuildJvmArgs(const std::string& libDir, const std::string& pidFile,
                                      const std::string& mainClass, int64_t maxHeapSize,
                                      const std::vector<std::string>& classpath,
                                      const std::vector<std::string>& standardJvmArgs,
                                      const std::vector<std::string>& customJvmArgs,
                                      const std::vector<std::string>& unparsedArgs) {
  std::vector<std::string> args = standardJvmArgs;
  // Custom arguments come before the fixed options below, so a custom -Xmx appears ahead of the
  // computed one.
  args.insert(args.end(), customJvmArgs.begin(), customJvmArgs.end());
  // The heap is in megabytes: 2048 gives "-Xmx2048m".
  args.push_back("-Xmx" + std::to_string(maxHeapSize) + "m");
  args.push_back("-Dcom.corvane.pidFile=" + pidFile);
  args.push_back("-Djava.library.path=" + libDir);
  args.push_back("-classpath");
  args.push_back(joinColon(classpath));
  args.push_back(mainClass);
  // These follow the main class, so they reach the program, not the JVM.
  args.insert(args.end(), unparsedArgs.begin(), unparsedArgs.end());
  return args;
}

}  // namespace hx::common
