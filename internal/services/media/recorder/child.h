// Child processes of the recorder: started from one long-lived launcher thread so that every
// child dies with the server process (PR_SET_PDEATHSIG follows the thread that forked it), each
// reaped by a watcher thread as soon as it ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvella::recorder {

// One running (or ended) child. Its standard input is a pipe held here; its standard output and
// error go to /dev/null.
class Child {
 public:
  ~Child();
  pid_t pid() const { return pid_; }
  // Writes `data` to the child's standard input and closes it; a child that has gone is no error.
  void WriteAndCloseStdin(const std::string& data);
  void CloseStdin();
  // SIGKILL, unless it has already been reaped.
  void Kill();
  // Waits until the child has ended and was reaped, at most `timeout`; returns whether it has.
  bool WaitExit(std::chrono::steady_clock::duration timeout);
  bool Exited();

 private:
  friend class Launcher;
  Child() = default;
  void MarkExited(int status);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::mutex mu_;
  std::condition_variable cv_;
  bool exited_ = false;
  int status_ = 0;
};

// Starts children from its own thread, which lives as long as the launcher.
class Launcher {
 public:
  Launcher();
  // Stops the thread; children still running then receive SIGKILL from the kernel.
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Runs `program` (a path) with `args` (without the program name). Throws std::runtime_error
  // with the system's reason when the pipe cannot be made or the child cannot start.
  std::shared_ptr<Child> Start(const std::string& program, const std::vector<std::string>& args);

 private:
  void Loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::function<void()>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

// The full path of `program` as a command: a name with a "/" must be an executable file; a bare
// name is searched on PATH. Throws std::runtime_error with an explanation when none is found.
std::string LookPath(const std::string& program);

}  // namespace orvella::recorder
