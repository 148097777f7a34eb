#include "virtualpc/host/host_thread.h"

#include <pthread.h>
#include <signal.h>

#include "virtualpc/cpu/power.h"

namespace pc {

void HostThread::Start(std::function<void(std::stop_token)> body) {
  // The new thread inherits the creator's mask: block everything around its creation, so
  // that no signal can land in it before it runs, then give the creator its mask back.
  sigset_t all, previous;
  FillHostThreadMask(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  thread_ = std::jthread([body = std::move(body)](std::stop_token stop) { body(stop); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void HostThread::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

bool SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration) {
  std::mutex lock;
  std::condition_variable_any wake;
  std::unique_lock guard(lock);
  wake.wait_for(guard, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace pc
