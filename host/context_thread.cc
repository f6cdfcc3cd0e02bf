/*
 * Runs a context builder on a new thread with a chosen stack size and blocks until it ends. The
 * Job carries the inputs in and the result back; the caller owns it throughout, and the thread
 * only borrows a pointer.
 */
#include "context_thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace tarnwell {
namespace {

struct Job {
  ContextBuilder builder;
  config::AssetMap assets;
  std::optional<config::ContextResult> result;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  pthread_setname_np(pthread_self(), kContextThreadName);
  // An exception leaving a thread's start function would end the process, so each becomes an error
  // result.
  try {
    job->result.emplace(job->builder(std::move(job->assets)));
  } catch (const std::exception& e) {
    job->result.emplace(std::string("context builder threw: ") + e.what());
  } catch (...) {
    job->result.emplace(std::string("context builder threw"));
  }
  return nullptr;
}

}  // namespace

ContextThreadOutcome build_on_context_thread(ContextBuilder builder, config::AssetMap assets, std::size_t stack_size) {
  ContextThreadOutcome out;
  auto job = std::make_unique<Job>(Job{std::move(builder), std::move(assets), std::nullopt});
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr); err != 0) {
    out.start_error = std::strerror(err);
    return out;
  }
  int err = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  // A refused stack size skips creation, and both failures share the error path below.
  if (err == 0) err = pthread_create(&thread, &attr, &run_job, job.get());
  pthread_attr_destroy(&attr);
  if (err != 0) {
    out.start_error = std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")";
    return out;
  }
  out.started = true;
  // The result may be read, and the job freed, only after the join.
  pthread_join(thread, nullptr);
  out.result = std::move(job->result);
  return out;
}

}  // namespace tarnwell
