// The mDNS daemon on Linux: the Avahi daemon, reached over D-Bus by its client library on a threaded
// poll.
//
// Every call into the client library is a D-Bus round trip that blocks for up to D-Bus's default
// time-out (25 s) when the daemon hangs. So all of them run, one after another, on a request thread
// of the daemon object, and callers wait for the answers as long as they choose. A daemon released
// while its request thread still waits on D-Bus leaves that thread to finish on its own: it owns
// everything it touches.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <avahi-common/thread-watch.h>

#include "platform/avahi_publisher.h"
#include "platform/mdns_daemon.h"
#include "platform/mdns_service_check.h"

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

// How long releasing a daemon that was never asked to shut down waits for its shutdown.
constexpr std::chrono::milliseconds ReleaseShutdownWait = 300ms;

class PollLock {
 public:
  explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
  ~PollLock() { avahi_threaded_poll_unlock(poll_); }
  PollLock(const PollLock&) = delete;
  PollLock& operator=(const PollLock&) = delete;

 private:
  AvahiThreadedPoll* poll_;
};

Status refused_after_shutdown() { return Err{std::string("the mDNS daemon is shut down")}; }

MdnsReply answered(Status status) {
  std::promise<Status> promise;
  promise.set_value(std::move(status));
  return promise.get_future();
}

// The Avahi objects and the queue of requests for them. Shared by the daemon object and its request
// thread, so that a request thread left behind keeps what it works on.
class AvahiSession {
 public:
  // Queues work for the request thread; refused once the shutdown is queued.
  MdnsReply post(std::function<Status()> work) {
    std::unique_lock lock(mutex_);
    if (closing_) return answered(refused_after_shutdown());
    return push(lock, std::move(work));
  }

  // Queues the shutdown, after which the request thread ends; nothing when it is already queued.
  std::optional<MdnsReply> post_shutdown() {
    std::unique_lock lock(mutex_);
    if (closing_) return std::nullopt;
    closing_ = true;
    return push(lock, [this] { return close_avahi(); });
  }

  // The request thread's loop; it ends after the shutdown.
  void run() {
    for (;;) {
      std::packaged_task<Status()> task;
      bool last = false;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front().first);
        last = tasks_.front().second;
        tasks_.pop_front();
      }
      task();
      if (last) break;
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  bool wait_finished(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return finished_; });
  }

  // The requests, run on the request thread.
  Status open_avahi() {
    poll_ = avahi_threaded_poll_new();
    if (poll_ == nullptr) return Err{std::string("cannot create the Avahi event loop")};
    auto connected = AvahiPublisher::connect(poll_);
    if (!connected) return Err{connected.error()};
    publisher_ = std::move(*connected);
    if (avahi_threaded_poll_start(poll_) < 0) return Err{std::string("cannot start the Avahi event thread")};
    return {};
  }

  Status add(const MdnsService& service) {
    if (publisher_ == nullptr) return refused_after_shutdown();
    PollLock lock(poll_);
    return publisher_->add(service);
  }

  Status remove(const std::string& full_name) {
    if (publisher_ == nullptr) return refused_after_shutdown();
    PollLock lock(poll_);
    return publisher_->remove(full_name);
  }

 private:
  MdnsReply push(std::unique_lock<std::mutex>& /*held*/, std::function<Status()> work) {
    const bool last = closing_;
    std::packaged_task<Status()> task([work = std::move(work)]() -> Status {
      try {
        return work();
      } catch (const std::exception& error) {
        return Err{std::string(error.what())};
      } catch (...) {
        return Err{std::string("unknown failure")};
      }
    });
    auto reply = task.get_future();
    tasks_.emplace_back(std::move(task), last);
    changed_.notify_all();
    return reply;
  }

  Status close_avahi() {
    if (poll_ == nullptr) return {};
    // Stopping waits for the event thread, which may itself be inside a D-Bus call; afterwards
    // nothing else touches the client.
    avahi_threaded_poll_stop(poll_);
    publisher_.reset();
    avahi_threaded_poll_free(poll_);
    poll_ = nullptr;
    return {};
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::packaged_task<Status()>, bool>> tasks_;  // the work, and whether it is the last
  bool closing_ = false;
  bool finished_ = false;

  // Touched only by the request thread (and, under the poll's lock, by the event thread).
  AvahiThreadedPoll* poll_ = nullptr;
  std::unique_ptr<AvahiPublisher> publisher_;
};

class AvahiMdnsDaemon final : public MdnsDaemon {
 public:
  AvahiMdnsDaemon() : session_(std::make_shared<AvahiSession>()), worker_([session = session_] { session->run(); }) {}

  ~AvahiMdnsDaemon() override {
    // A shutdown someone asked for was already waited for as long as they chose: never wait again.
    const bool asked = shutdown_asked_;
    if (!asked) static_cast<void>(shutdown());
    if (session_->wait_finished(asked ? 0ms : ReleaseShutdownWait)) {
      worker_.join();
    } else {
      worker_.detach();
    }
  }

  AvahiMdnsDaemon(const AvahiMdnsDaemon&) = delete;
  AvahiMdnsDaemon& operator=(const AvahiMdnsDaemon&) = delete;

  Status open() {
    return session_->post([session = session_.get()] { return session->open_avahi(); }).get();
  }

  Status set_service_name_len_max(std::size_t length) override {
    if (auto valid = check_service_name_len_max(length); !valid) return valid;
    service_name_len_max_ = length;
    return {};
  }

  Status check_service(const MdnsService& service) const override {
    return check_mdns_service(service, service_name_len_max_);
  }

  Status register_service(const MdnsService& service) override {
    if (auto valid = check_service(service); !valid) return valid;
    return session_->post([session = session_.get(), service] { return session->add(service); }).get();
  }

  MdnsReply unregister(const std::string& full_name) override {
    return session_->post([session = session_.get(), full_name] { return session->remove(full_name); });
  }

  MdnsReply shutdown() override {
    shutdown_asked_ = true;
    auto reply = session_->post_shutdown();
    return reply ? std::move(*reply) : answered(refused_after_shutdown());
  }

 private:
  std::shared_ptr<AvahiSession> session_;
  std::thread worker_;
  std::size_t service_name_len_max_ = RegularServiceNameLenMax;
  bool shutdown_asked_ = false;
};

}  // namespace

Result<std::unique_ptr<MdnsDaemon>> start_avahi_mdns_daemon() {
  auto daemon = std::make_unique<AvahiMdnsDaemon>();
  if (auto opened = daemon->open(); !opened) return Err{opened.error()};
  return std::unique_ptr<MdnsDaemon>(std::move(daemon));
}

}  // namespace tavrin::platform
