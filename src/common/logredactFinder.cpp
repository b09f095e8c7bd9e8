// The held secrets of the run, and the finder of where a text writes one.

#include <algorithm>
#include <mutex>

#include "common/logredact.h"
#include "common/logredactInternal.h"
#include "common/utf8.h"

namespace hx::common {
namespace redact {
namespace {

std::mutex registryMutex;

std::shared_ptr<const SecretSet>& registry() {
  static auto* held = new std::shared_ptr<const SecretSet>(std::make_shared<SecretSet>());
  return *held;
}

}  // namespace

std::shared_ptr<const SecretSet> heldSecrets() {
  std::lock_guard<std::mutex> lock(registryMutex);
  return registry();
}

const std::vector<Range>& SecretFinder::Find(std::string_view s, bool inString) {
  found_.clear();
  if (set_->values.empty()) return found_;
  Reader reader(s, inString);
  for (size_t i = 0; i < s.size(); ++i) {
    auto byte = static_cast<unsigned char>(s[i]);
    // Nothing under way, and no secret starts here in any form.
    bool starts = byte < 0x80 ? startsAnEncoding(byte) || set_->firstAscii[byte] : set_->firstOther;
    if (used_ == 0 && !starts) continue;
    takeWaiting(i);
    if (here_.empty() && !starts) continue;
    const std::vector<Reading>& readings = reader.At(i);
    int n = static_cast<int>(readings.size());
    for (Track& t : here_) {
      // A copy only for a second reading that goes on too, so that a track is not copied
      // at every encoded character it does not continue through.
      int last = n - 1;
      while (last > 0 && !goesOn(t.state, readings[last])) --last;
      for (int k = 0; k <= last; ++k) {
        if (k == last) {
          step(t, readings[k], i);
        } else if (goesOn(t.state, readings[k])) {
          Track copied = copy(t);
          step(copied, readings[k], i);
        }
      }
    }
    // A secret may begin here too. A track already here reads on through the same
    // readings, and its state holds every secret that begins here, so only a byte no track
    // waits at starts one.
    if (here_.empty()) {
      for (int k = 0; k < n; ++k) {
        Track fresh{SecretAutomaton::kStart, spare()};
        step(fresh, readings[k], i);
      }
    }
    here_.clear();
  }
  for (size_t k = 0; k < used_; ++k) {
    for (Track& t : slots_[k].tracks) {
      slots_[k].byState[t.state] = 0;
      drop(t);
    }
    slots_[k].tracks.clear();
  }
  used_ = 0;
  if (inString) wholeEscapes(s);
  return found_;
}

// A string's bytes are read too, so a range may begin or end inside one of its escapes (or
// characters): each grows to hold those whole, so that the string stays valid as shown.
void SecretFinder::wholeEscapes(std::string_view s) {
  size_t unit = 0, unitEnd = 0, kept = 0;
  auto reach = [&](size_t at) {  // the unit that holds byte at
    while (unitEnd <= at) {
      unit = unitEnd;
      CodePoint e = s[unit] == '\\' ? jsonEscapeAt(s, unit) : CodePoint{-1, 0};
      size_t n = Utf8SequenceLength(s, unit);
      unitEnd = e.cp >= 0 ? e.end : unit + (n == 0 ? 1 : n);
    }
  };
  for (Range r : found_) {
    reach(r.begin);
    r.begin = unit;
    reach(r.end - 1);
    r.end = unitEnd;
    if (kept != 0 && found_[kept - 1].end >= r.begin) {
      found_[kept - 1].end = std::max(found_[kept - 1].end, r.end);
    } else {
      found_[kept++] = r;
    }
  }
  found_.resize(kept);
}


std::vector<size_t> SecretFinder::spare() {
  if (spare_.empty()) return {};
  std::vector<size_t> v = std::move(spare_.back());
  spare_.pop_back();
  v.clear();
  return v;
}

void SecretFinder::drop(Track& t) {
  if (t.starts.capacity() != 0) spare_.push_back(std::move(t.starts));
}

SecretFinder::Track SecretFinder::copy(const Track& t) {
  Track c{t.state, spare()};
  c.starts.assign(t.starts.end() - automaton().Depth(t.state), t.starts.end());
  return c;
}

// The tracks waiting at byte i, moved to here_ (which is empty).
void SecretFinder::takeWaiting(size_t i) {
  for (size_t k = 0; k < used_; ++k) {
    if (slots_[k].at != i) continue;
    std::swap(here_, slots_[k].tracks);
    for (const Track& t : here_) slots_[k].byState[t.state] = 0;
    std::swap(slots_[k], slots_[--used_]);
    return;
  }
}

// Reads one character of the track that begins at byte begin; a reading ending at end
// holds it.
void SecretFinder::advance(Track& t, utf8proc_int32_t cp, size_t begin, size_t end) {
  uint32_t next = nextState(t.state, cp);
  t.state = next;
  if (next == SecretAutomaton::kStart) {
    t.starts.clear();
    return;
  }
  t.starts.push_back(begin);
  uint32_t length = automaton().Found(next);
  if (length != 0) addFound(t.starts[t.starts.size() - length], end);
  // What no state can reach back to goes, now and then, so that a track costs its depth.
  size_t depth = automaton().Depth(next);
  if (t.starts.size() >= 2 * depth + 64) t.starts.erase(t.starts.begin(), t.starts.end() - depth);
}

// Whether reading r in state finds a secret or leaves a secret begun.
uint32_t SecretFinder::nextState(uint32_t state, utf8proc_int32_t cp) const {
  Step& cached = steps_[(state * 31u + static_cast<uint32_t>(cp)) % kCachedSteps];
  if (cached.state != state || cached.cp != cp) {
    cached = {state, cp, automaton().Next(state, static_cast<char32_t>(cp))};
  }
  return cached.next;
}

// Joins the range to those found: whatever touches it was found while this was read, and
// begins before it ends, so it can only be at the back. Held so, the ranges cost what they
// show, not how often a secret matches.
void SecretFinder::addFound(size_t begin, size_t end) {
  while (!found_.empty() && found_.back().end >= begin) {
    begin = std::min(begin, found_.back().begin);
    end = std::max(end, found_.back().end);
    found_.pop_back();
  }
  found_.push_back({begin, end});
}

bool SecretFinder::goesOn(uint32_t state, const Reading& r) const {
  uint32_t first = nextState(state, r.cp);
  if (r.second < 0) return first != SecretAutomaton::kStart;
  return automaton().Found(first) != 0 ||
         nextState(first, r.second) != SecretAutomaton::kStart;
}

void SecretFinder::step(Track& t, const Reading& r, size_t begin) {
  advance(t, r.cp, begin, r.end);
  if (r.second >= 0) advance(t, r.second, begin, r.end);
  if (t.state == SecretAutomaton::kStart) {
    drop(t);
  } else {
    wait(std::move(t), r.end);
  }
}

// Holds the track until its next character; one in the same state already waiting there
// takes the earlier start of each character, so that a range covers both readings.
void SecretFinder::wait(Track&& t, size_t at) {
  Slot* slot = nullptr;
  for (size_t k = 0; k < used_ && slot == nullptr; ++k) {
    if (slots_[k].at == at) slot = &slots_[k];
  }
  if (slot == nullptr) {
    if (used_ == slots_.size()) slots_.emplace_back();
    slot = &slots_[used_++];
    slot->at = at;
  }
  if (slot->byState.empty()) slot->byState.assign(automaton().States(), 0);
  uint32_t& index = slot->byState[t.state];
  if (index != 0) {
    Track& other = slot->tracks[index - 1];
    size_t depth = automaton().Depth(t.state);
    auto mine = t.starts.end() - static_cast<std::ptrdiff_t>(depth);
    auto theirs = other.starts.end() - static_cast<std::ptrdiff_t>(depth);
    for (size_t k = 0; k < depth; ++k) theirs[k] = std::min(theirs[k], mine[k]);
    drop(t);
    return;
  }
  slot->tracks.push_back(std::move(t));
  index = static_cast<uint32_t>(slot->tracks.size());
}

}  // namespace redact

using redact::decodeAt;
using redact::registry;
using redact::registryMutex;
using redact::SecretSet;

void RegisterSecret(std::string_view value) {
  std::u32string cps;
  for (size_t i = 0; i < value.size();) {
    size_t n = Utf8SequenceLength(value, i);
    cps += static_cast<char32_t>(n == 0 ? 0xFFFD : decodeAt(value, i, n));
    i += n == 0 ? 1 : n;
  }
  if (value.size() < kShortestHeldSecret) return;
  std::lock_guard<std::mutex> lock(registryMutex);
  auto set = std::make_shared<SecretSet>(*registry());
  if (std::find(set->values.begin(), set->values.end(), cps) != set->values.end()) return;
  set->values.push_back(cps);
  set->automaton = SecretAutomaton(set->values);
  if (cps[0] < 0x80) {
    set->firstAscii.set(cps[0]);
  } else {
    set->firstOther = true;
  }
  registry() = std::move(set);
}

void ForgetSecrets() {
  std::lock_guard<std::mutex> lock(registryMutex);
  registry() = std::make_shared<SecretSet>();
}

}  // namespace hx::common
