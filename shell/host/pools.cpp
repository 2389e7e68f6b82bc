/*
 * Runs queued jobs on threads that share one queue under one mutex. spawn() appends a job and
 * wakes a thread, run() is the loop a thread stays in, and run_job() turns an exception into a
 * report. Destruction sets a flag, and the threads drain the queue before they are joined.
 */
#include "shell/host/pools.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <exception>

namespace vc::host {

void report_job_failure_to_stderr(const std::string& text) {
  fmt::print(stderr, "[host] {}\n", text);
}

WorkerPool::WorkerPool(std::string name, size_t start_threads, size_t max_threads,
                       JobFailureReport report)
    : name_(std::move(name)), max_threads_(max_threads), report_(std::move(report)) {
  const std::lock_guard guard(mutex_);
  for (size_t i = 0; i < start_threads && i < max_threads_; ++i) {
    threads_.emplace_back([this] { run(); });
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::jthread& thread : threads_) thread.join();
}

void WorkerPool::spawn(Job job) {
  {
    const std::lock_guard guard(mutex_);
    queue_.push_back(std::move(job));
    // Threads not running a job will take the queue; grow when they are too few.
    if (threads_.size() - busy_ < queue_.size() && threads_.size() < max_threads_) {
      // A woken thread counts as free until it takes its job. With one free thread, a first job
      // gives 1 < 1 and no growth; a second queued behind it gives 1 < 2 and a new thread.
      threads_.emplace_back([this] { run(); });
    }
  }
  wake_.notify_one();
}

size_t WorkerPool::thread_count() {
  const std::lock_guard guard(mutex_);
  return threads_.size();
}

bool WorkerPool::idle() {
  const std::lock_guard guard(mutex_);
  return queue_.empty() && busy_ == 0;
}

void WorkerPool::run() {
  // Linux refuses a thread name over 15 characters, so a longer one is cut.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, nothing left
    Job job = std::move(queue_.front());
    queue_.pop_front();
    // Raised under the same lock as the pop, so idle() cannot miss a job between queue and run.
    ++busy_;
    lock.unlock();
    run_job(job);
    // What the job held goes before it counts as done, and outside the lock,
    // as a dropped resolver may answer from its destructor.
    job = nullptr;
    lock.lock();
    --busy_;
  }
}

// An exception that left the thread's function would end the process through std::terminate.
void WorkerPool::run_job(Job& job) {
  try {
    job();
  } catch (const std::exception& error) {
    report_(fmt::format("{}: job failed: {}", name_, error.what()));
  } catch (...) {
    report_(fmt::format("{}: job failed: an exception that is not std::exception", name_));
  }
}

WorkerPool make_task_pool(JobFailureReport report) {
  // hardware_concurrency() may return 0 when the count is unknown.
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return WorkerPool("host-task", cores, cores, std::move(report));
}

WorkerPool make_blocking_pool(JobFailureReport report) {
  return WorkerPool("host-blocking", 1, 512, std::move(report));
}

}  // namespace vc::host
