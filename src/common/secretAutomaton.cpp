/*
 * Holds many secrets in one Aho-Corasick automaton. The constructor first builds a trie in
 * temporary std::map children. It then sets fallback links and inherited match lengths breadth
 * first. Finally it flattens every node's children into one edges_ array, each node owning a range
 * sorted by character. Next searches that range with lower_bound and follows fallback links until
 * an edge matches or the start is reached.
 */
#include "common/secretAutomaton.h"

#include <algorithm>
#include <map>

namespace hx::common {

SecretAutomaton::SecretAutomaton(const std::vector<std::u32string>& secrets) {
  std::vector<std::map<char32_t, uint32_t>> children(1);
  nodes_.resize(1);
  for (const std::u32string& secret : secrets) {
    uint32_t node = kStart;
    for (char32_t c : secret) {
      auto [it, added] = children[node].try_emplace(c, static_cast<uint32_t>(nodes_.size()));
      uint32_t next = it->second;
      if (added) {
        children.emplace_back();
        nodes_.push_back(Node{0, nodes_[node].depth + 1, 0, 0, 0});
      }
      node = next;
    }
    // An empty secret leaves the walk at the start, so it marks nothing. Otherwise the node
    // records the secret's length.
    if (node != kStart) nodes_[node].found = nodes_[node].depth;
  }
  // Breadth first, so that every shorter state is complete before it is a fallback.
  std::vector<uint32_t> order{kStart};
  for (size_t k = 0; k < order.size(); ++k) {
    uint32_t node = order[k];
    for (auto [c, child] : children[node]) {
      uint32_t fail = kStart;
      if (node != kStart) {
        uint32_t f = nodes_[node].fail;
        while (f != kStart && children[f].count(c) == 0) f = nodes_[f].fail;
        auto it = children[f].find(c);
        fail = it != children[f].end() ? it->second : kStart;
      }
      nodes_[child].fail = fail;
      // A node that ends no secret of its own takes the longest match of its fallback, so Found
      // also reports secrets that end the text as a shorter suffix.
      if (nodes_[child].found == 0) nodes_[child].found = nodes_[fail].found;
      order.push_back(child);
    }
  }
  for (size_t node = 0; node < nodes_.size(); ++node) {
    nodes_[node].firstEdge = static_cast<uint32_t>(edges_.size());
    nodes_[node].edgeCount = static_cast<uint32_t>(children[node].size());
    // std::map iterates in key order, which gives the sorted edge ranges that lower_bound in Next
    // needs.
    edges_.insert(edges_.end(), children[node].begin(), children[node].end());
  }
}

uint32_t SecretAutomaton::Next(uint32_t state, char32_t c) const {
  for (;;) {
    const Node& n = nodes_[state];
    auto first = edges_.begin() + n.firstEdge, last = first + n.edgeCount;
    auto it = std::lower_bound(
        first, last, c, [](const std::pair<char32_t, uint32_t>& e, char32_t v) { return e.first < v; });
    if (it != last && it->first == c) return it->second;
    // At the start there is no fallback left, so an unknown character keeps the state at the
    // start.
    if (state == kStart) return kStart;
    state = n.fail;
  }
}

}  // namespace hx::common
