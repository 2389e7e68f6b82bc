// The host's worker pools: a fixed task pool for short work and a blocking
// pool that grows a thread whenever every thread is busy, for work that waits
// on disks and networks. A job that throws is caught at the pool's edge and
// reported with its text; the pool goes on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vc::host {

using Job = std::function<void()>;
// Hears "<pool>: job failed: <what>" for a job that threw.
using JobFailureReport = std::function<void(const std::string&)>;

// The default report: one line on stderr.
void report_job_failure_to_stderr(const std::string& text);

class WorkerPool {
 public:
  // `max_threads` threads at most; `start_threads` of them from the start.
  // A pool that starts fewer grows one thread when a job finds none idle.
  WorkerPool(std::string name, size_t start_threads, size_t max_threads,
             JobFailureReport report = report_job_failure_to_stderr);
  ~WorkerPool();  // runs the queued jobs, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(Job job);
  size_t thread_count();
  // No job queued and none running.
  bool idle();

 private:
  void run();
  void run_job(Job& job);

  std::string name_;
  size_t max_threads_;
  JobFailureReport report_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  size_t busy_ = 0;  // threads running a job
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

// As many threads as cores, all from the start.
WorkerPool make_task_pool(JobFailureReport report = report_job_failure_to_stderr);
// One thread at first, growing to 512.
WorkerPool make_blocking_pool(JobFailureReport report = report_job_failure_to_stderr);

// The application's two pools. The task pool ends first: its jobs hand work
// to the blocking pool.
struct HostPools {
  WorkerPool blocking = make_blocking_pool();
  WorkerPool tasks = make_task_pool();
  bool idle() { return tasks.idle() && blocking.idle(); }
};

}  // namespace vc::host
