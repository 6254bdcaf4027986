#pragma once

// The in-memory mirror of the stored jobs: what the status record counts and the UI lists. Anyone
// may read it; only the queue's job transitions write it, each together with the job's stored row
// and its event, so that the three never disagree.

#include <utility>
#include <vector>

#include "model/records.h"
#include "state/guarded.h"

namespace tavrin::queue {
class JobTransitions;
}

namespace tavrin::state {

class JobMirror {
 public:
  std::vector<model::PrintJob> copy() const { return jobs_.copy(); }

  // Runs fn(const list&) under the read lock; fn must not wait on anything.
  template <class Fn>
  decltype(auto) read(Fn&& fn) const {
    return jobs_.read(std::forward<Fn>(fn));
  }

 private:
  friend class queue::JobTransitions;

  template <class Fn>
  decltype(auto) write(Fn&& fn) {
    return jobs_.write(std::forward<Fn>(fn));
  }

  Guarded<std::vector<model::PrintJob>> jobs_;
};

}  // namespace tavrin::state
