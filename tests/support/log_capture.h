#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "base/logging.h"

namespace tavrin::testing {

// The one sink of ours on a log target, installed with its first capture and never removed: the
// logger's own sink list may not change while another thread logs, but what this sink passes its
// messages on to may.
class CaptureHub final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static std::shared_ptr<CaptureHub> of(const std::shared_ptr<spdlog::logger>& logger) {
    static std::mutex installing;
    const std::lock_guard lock(installing);
    for (const auto& sink : logger->sinks()) {
      if (auto hub = std::dynamic_pointer_cast<CaptureHub>(sink)) return hub;
    }
    auto hub = std::make_shared<CaptureHub>();
    logger->sinks().push_back(hub);
    return hub;
  }

  void attach(const std::shared_ptr<spdlog::sinks::sink>& target) {
    const std::lock_guard lock(mutex_);
    targets_.push_back(target);
  }
  void detach(const std::shared_ptr<spdlog::sinks::sink>& target) {
    const std::lock_guard lock(mutex_);
    targets_.erase(std::remove(targets_.begin(), targets_.end(), target), targets_.end());
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    for (const auto& target : targets_) target->log(message);
  }
  void flush_() override {}

 private:
  std::vector<std::shared_ptr<spdlog::sinks::sink>> targets_;
};

// Records what one log target writes while it lives, as "<level> <text>" lines. Other threads may
// go on logging to the target while it is attached and detached; attach the first capture of a
// target before its threads start.
class LogCapture {
 public:
  explicit LogCapture(const std::string& target)
      : hub_(CaptureHub::of(tavrin::base::logger(target))),
        sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
    sink_->set_pattern("%l %v");
    hub_->attach(sink_);
  }
  ~LogCapture() { hub_->detach(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    auto lines = sink_->last_formatted();
    for (auto& line : lines) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    }
    return lines;
  }

 private:
  std::shared_ptr<CaptureHub> hub_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace tavrin::testing
