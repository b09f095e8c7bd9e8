#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hx::common {

// Every held secret in one automaton over characters (Aho-Corasick): a state is the longest
// end of what was read that begins some secret, so a text is read once, one step a character
// (amortized), whatever the secrets; no match restarts at each position.
class SecretAutomaton {
 public:
  static constexpr uint32_t kStart = 0;

  SecretAutomaton() : SecretAutomaton(std::vector<std::u32string>{}) {}
  explicit SecretAutomaton(const std::vector<std::u32string>& secrets);

  // The state after reading c in state.
  uint32_t Next(uint32_t state, char32_t c) const;
  // How many states there are.
  size_t States() const { return nodes_.size(); }
  // How many characters of what was read the state stands for.
  uint32_t Depth(uint32_t state) const { return nodes_[state].depth; }
  // The length of the longest secret that what was read ends with, or 0.
  uint32_t Found(uint32_t state) const { return nodes_[state].found; }

 private:
  struct Node {
    uint32_t fail = 0, depth = 0, found = 0;
    uint32_t firstEdge = 0, edgeCount = 0;  // in edges_, sorted by character
  };
  std::vector<Node> nodes_;
  std::vector<std::pair<char32_t, uint32_t>> edges_;
};

}  // namespace hx::common
