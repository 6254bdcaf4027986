#pragma once

// The slots in which the running listeners and the mDNS announcer are kept, as far as the shared
// state needs to know them: whether they run, and on which port.

#include <cstdint>
#include <memory>
#include <mutex>

namespace tavrin::state {

class ListenerHandle {
 public:
  virtual ~ListenerHandle() = default;
  virtual std::uint16_t port() const = 0;
  virtual bool is_finished() const = 0;
};

class ServerHandles {
 public:
  void set_http(std::shared_ptr<ListenerHandle> handle);
  void set_https(std::shared_ptr<ListenerHandle> handle);
  std::shared_ptr<ListenerHandle> http() const;
  std::shared_ptr<ListenerHandle> https() const;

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
