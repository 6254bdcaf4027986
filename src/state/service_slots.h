#pragma once

// The slots in which the running listeners and the mDNS announcer are kept, as far as the shared
// state needs to know them: whether they run, and on which port.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace tavrin::state {

class ListenerHandle {
 public:
  virtual ~ListenerHandle() = default;
  virtual std::uint16_t port() const = 0;
  virtual bool is_finished() const = 0;
  // Asks the listener to stop accepting and to close its connections once their current exchange
  // is answered, forcing them closed after `grace`. Never waits; a finished listener ignores it.
  virtual void stop(std::chrono::milliseconds grace) { static_cast<void>(grace); }
};

class ServerHandles {
 public:
  ServerHandles() = default;
  // Whatever the slots still hold is stopped: dropping the last state ends its listeners.
  ~ServerHandles();
  ServerHandles(const ServerHandles&) = delete;
  ServerHandles& operator=(const ServerHandles&) = delete;

  void set_http(std::shared_ptr<ListenerHandle> handle);
  void set_https(std::shared_ptr<ListenerHandle> handle);
  std::shared_ptr<ListenerHandle> http() const;
  std::shared_ptr<ListenerHandle> https() const;

  // Empties the slot and gives what it held.
  std::shared_ptr<ListenerHandle> take_http();
  std::shared_ptr<ListenerHandle> take_https();

  // Runs fn(slot) under the slot's mutex, so that a start can check the slot, bind and store its
  // entry without a second start slipping in between. fn must not wait on anything.
  template <class Fn>
  decltype(auto) update_http(Fn&& fn) {
    std::lock_guard lock(http_mutex_);
    return std::forward<Fn>(fn)(http_);
  }
  template <class Fn>
  decltype(auto) update_https(Fn&& fn) {
    std::lock_guard lock(https_mutex_);
    return std::forward<Fn>(fn)(https_);
  }

 private:
  mutable std::mutex http_mutex_;
  std::shared_ptr<ListenerHandle> http_;
  mutable std::mutex https_mutex_;
  std::shared_ptr<ListenerHandle> https_;
};

class MdnsRegistration {
 public:
  virtual ~MdnsRegistration() = default;
  virtual bool is_running() const = 0;
};

class MdnsSlot {
 public:
  void set(std::shared_ptr<MdnsRegistration> registration);
  // Whether a registration is held and running, asked under the slot's mutex.
  bool is_running() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<MdnsRegistration> registration_;
};

}  // namespace tavrin::state
