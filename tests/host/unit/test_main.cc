// The host's unit tests' main: GoogleTest, and a watchdog that ends a test
// which runs past a minute with every thread's stack, so that a hang fails
// the run at once and says where each thread waits, instead of running into
// the limit of whoever runs the tests.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr auto kTestLimit = std::chrono::seconds(60);

// What the watchdog's thread and the test thread share. Never destroyed:
// the thread waits on it until the process ends.
struct Watch {
  std::mutex mu;
  std::condition_variable cv;
  bool armed = false;
  std::chrono::steady_clock::time_point due;
  std::string name;
};

void print_stacks() {
  const std::string pid = std::to_string(::getpid());
  pid_t gdb = ::fork();
  if (gdb == 0) {
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::execlp("gdb", "gdb", "-p", pid.c_str(), "-batch", "-nx", "-ex", "thread apply all bt", nullptr);
    std::fprintf(stderr, "(gdb could not be started, so no stacks)\n");
    std::_Exit(127);
  }
  if (gdb > 0) ::waitpid(gdb, nullptr, 0);
}

// On its own thread.
[[noreturn]] void watch(Watch& w) {
  std::unique_lock lock(w.mu);
  while (true) {
    if (!w.armed) {
      w.cv.wait(lock);
      continue;
    }
    const auto due = w.due;
    if (w.cv.wait_until(lock, due) == std::cv_status::timeout && w.armed && w.due == due) break;
  }
  std::fprintf(stderr, "\n%s ran past %lld s; the stack of every thread follows.\n", w.name.c_str(),
               static_cast<long long>(kTestLimit.count()));
  std::fflush(stderr);
  print_stacks();
  std::abort();
}

// On the test thread.
class Watchdog : public ::testing::EmptyTestEventListener {
 public:
  Watchdog() : w_(*new Watch) {
    // gdb is this process's child, not its parent: let it attach wherever
    // the system restricts tracing to parents.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    std::thread([&w = w_] { watch(w); }).detach();
  }
  void OnTestStart(const ::testing::TestInfo& test) override {
    std::lock_guard lock(w_.mu);
    w_.name = std::string(test.test_suite_name()) + "." + test.name();
    w_.due = std::chrono::steady_clock::now() + kTestLimit;
    w_.armed = true;
    w_.cv.notify_all();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard lock(w_.mu);
    w_.armed = false;
    w_.cv.notify_all();
  }

 private:
  Watch& w_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
  return RUN_ALL_TESTS();
}
