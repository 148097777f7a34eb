// Host threads of the virtual PC (front-end, key script, timeout). Each blocks every
// signal but the processor's faults from its first instruction on, so the interrupt
// signals and termination requests reach only the CPU thread, and each can be asked to
// stop from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace pc {

class HostThread {
 public:
  HostThread() = default;
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;
  ~HostThread() { Stop(); }

  // Run body on a new thread; body should return soon after its token asks it to stop.
  void Start(std::function<void(std::stop_token)> body);
  // Ask the thread to stop and wait until it has.
  void Stop();
  bool Running() const { return thread_.joinable(); }

 private:
  std::jthread thread_;
};

// Sleep for the given time unless stop is requested first; false when it was.
bool SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration);

}  // namespace pc
