#include "state/service_slots.h"

namespace tavrin::state {

// The grace a listener gets when the program drops its state; the same as a stop from the UI.
constexpr std::chrono::milliseconds ReleaseGrace{1000};

ServerHandles::~ServerHandles() {
  // HTTPS first, as a stop from the UI does.
  if (https_) https_->stop(ReleaseGrace);
  if (http_) http_->stop(ReleaseGrace);
}

void ServerHandles::set_http(std::shared_ptr<ListenerHandle> handle) {
  std::lock_guard lock(http_mutex_);
  http_ = std::move(handle);
}

void ServerHandles::set_https(std::shared_ptr<ListenerHandle> handle) {
  std::lock_guard lock(https_mutex_);
  https_ = std::move(handle);
}

std::shared_ptr<ListenerHandle> ServerHandles::http() const {
  std::lock_guard lock(http_mutex_);
  return http_;
}

std::shared_ptr<ListenerHandle> ServerHandles::https() const {
  std::lock_guard lock(https_mutex_);
  return https_;
}

std::shared_ptr<ListenerHandle> ServerHandles::take_http() {
  std::lock_guard lock(http_mutex_);
  return std::exchange(http_, nullptr);
}

std::shared_ptr<ListenerHandle> ServerHandles::take_https() {
  std::lock_guard lock(https_mutex_);
  return std::exchange(https_, nullptr);
}

void MdnsSlot::set(std::shared_ptr<MdnsRegistration> registration) {
  std::lock_guard lock(mutex_);
  registration_ = std::move(registration);
}

bool MdnsSlot::is_running() const {
  std::lock_guard lock(mutex_);
  return registration_ && registration_->is_running();
}

}  // namespace tavrin::state
