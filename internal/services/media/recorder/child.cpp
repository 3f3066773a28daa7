/*
 * Starts programs as child processes and follows them to their end. Start packs the whole fork and
 * exec into a task, queues it for the thread running Loop and blocks on its future, so the forking
 * happens on that one thread. The new process sets itself up in ExecChild and reports a failed
 * exec through a pipe; on success Start returns a Child and leaves a detached watcher to reap it.
 * The watcher sets exited_ under the Child's mutex, which Kill, WaitExit and Exited then read.
 */
#include "internal/services/media/recorder/child.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <stdexcept>

namespace orvella::recorder {
namespace {

std::string SysError(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

bool IsExecutableFile(const std::string& path, int* err) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *err = errno;
    return false;
  }
  // Directories usually carry the x bit too, where it means search, so access alone would accept
  // them.
  if (S_ISDIR(st.st_mode) || access(path.c_str(), X_OK) != 0) {
    *err = EACCES;
    return false;
  }
  return true;
}

// In the child between fork and exec: only async-signal-safe calls.
// `report` is a close-on-exec pipe: a failed exec writes its errno there.
[[noreturn]] void ExecChild(pid_t parent, int stdin_read, int report, char* const* argv) {
  // Die with the launcher thread, and so with the server; a parent already gone means no start.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  // The server blocks its stop signals and ignores SIGPIPE; the child starts clean.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  // A copy made by dup2 lacks the close-on-exec flag, so this end of the pipe survives the exec as
  // standard input.
  if (dup2(stdin_read, 0) < 0) _exit(127);
  int devnull = open("/dev/null", O_WRONLY);
  if (devnull < 0 || dup2(devnull, 1) < 0 || dup2(devnull, 2) < 0) _exit(127);
  // No descriptor of the server (sockets, files) may live on in the child.
  if (dup2(report, 3) < 0) _exit(127);
  // The report pipe moves to 3 so that everything from 4 up can be closed in one sweep. dup2
  // dropped its close-on-exec flag, and without that flag a successful exec would leave the pipe
  // open and the launcher waiting in read.
  report = 3;
  fcntl(report, F_SETFD, FD_CLOEXEC);
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 4U, ~0U, 0U) != 0)
#endif
  {
    // Reached when the kernel refuses close_range or the headers do not know it.
    for (int fd = 4; fd < 65536; ++fd) close(fd);
  }
  execv(argv[0], argv);
  int err = errno;
  (void)!write(report, &err, sizeof err);
  _exit(127);
}

}  // namespace

std::string LookPath(const std::string& program) {
  int err = ENOENT;
  if (program.find('/') != std::string::npos) {
    if (IsExecutableFile(program, &err)) return program;
    throw std::runtime_error("exec: \"" + program + "\": " + std::strerror(err));
  }
  if (!program.empty()) {
    const char* env = std::getenv("PATH");
    std::string rest = env != nullptr ? env : "";
    std::size_t start = 0;
    // An empty entry stands for the current directory. With "/bin::/usr" the rounds give "/bin",
    // then "." and then "/usr", after which start is 11, past the size of 10, and the loop ends.
    while (start <= rest.size()) {
      std::size_t colon = rest.find(':', start);
      if (colon == std::string::npos) colon = rest.size();
      std::string dir = rest.substr(start, colon - start);
      if (dir.empty()) dir = ".";
      std::string full = dir + "/" + program;
      int e = 0;
      if (IsExecutableFile(full, &e)) return full;
      start = colon + 1;
    }
  }
  throw std::runtime_error("exec: \"" + program + "\": executable file not found in $PATH");
}

Child::~Child() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
}

// Closing sets stdin_fd_ to -1, so a second call does nothing.
void Child::WriteAndCloseStdin(const std::string& data) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stdin_fd_ < 0) return;
  // A child that has gone makes the write fail with EPIPE; its SIGPIPE, raised in this thread,
  // is held back and taken away so that it never ends the process.
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE that was pending before the write is not ours and must stay pending; only one raised
  // here is taken away below.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const char* p = data.data();
  std::size_t left = data.size();
  bool broken = false;
  while (left > 0) {
    // A pipe may accept only part of the data, so the loop goes on from where the last write
    // stopped.
    ssize_t n = write(stdin_fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = n < 0 && errno == EPIPE;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (broken && !was_pending) {
    struct timespec zero {};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(stdin_fd_);
  stdin_fd_ = -1;
}

void Child::CloseStdin() {
  std::lock_guard<std::mutex> lock(mu_);
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
}

void Child::Kill() {
  std::lock_guard<std::mutex> lock(mu_);
  // Once reaped the PID may belong to another process.
  if (!exited_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

bool Child::WaitExit(std::chrono::steady_clock::duration timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return exited_; });
}

bool Child::Exited() {
  std::lock_guard<std::mutex> lock(mu_);
  return exited_;
}

void Child::MarkExited(int status) {
  std::lock_guard<std::mutex> lock(mu_);
  exited_ = true;
  status_ = status;
  cv_.notify_all();
}

// thread_ is declared last in the class, so the mutex, the queue and stop_ exist before Loop first
// touches them.
Launcher::Launcher() : thread_([this] { Loop(); }) {}

Launcher::~Launcher() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Launcher::Loop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // The wait ends with an empty queue only when stop_ is set. Tasks still queued at the stop
      // are run first, so no caller of Start is left waiting on its future.
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.erase(queue_.begin());
    }
    // Runs without the lock, so other callers can queue their tasks while a child is being
    // started.
    fn();
  }
}

std::shared_ptr<Child> Launcher::Start(const std::string& program,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> argv_s;
  argv_s.push_back(program);
  argv_s.insert(argv_s.end(), args.begin(), args.end());

  std::packaged_task<std::shared_ptr<Child>()> task([&argv_s]() -> std::shared_ptr<Child> {
    // Built before the fork: allocating memory is not async-signal-safe in the child. The pointers
    // lead into argv_s, which must not change until the exec.
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    // Close-on-exec keeps these ends out of programs started elsewhere in the process; a stray
    // copy of the write end would keep the child from seeing end of input.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(SysError("pipe", errno));
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
      const int err = errno;
      close(fds[0]);
      close(fds[1]);
      throw std::runtime_error(SysError("pipe", err));
    }
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) ExecChild(parent, fds[0], report[1], argv.data());
    // Saved at once, because the closes below may overwrite errno.
    const int fork_err = errno;
    close(fds[0]);
    // The child must hold the only write end, or the read below would never see end of file.
    close(report[1]);
    if (pid < 0) {
      close(fds[1]);
      close(report[0]);
      throw std::runtime_error(SysError(("fork/exec " + argv_s[0]).c_str(), fork_err));
    }
    // The report pipe closes without a word when the exec succeeded.
    int exec_err = 0;
    ssize_t got;
    do {
      got = read(report[0], &exec_err, sizeof exec_err);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // A full int means that the exec failed, for example ENOENT for a missing file; a successful
    // exec gives 0 bytes.
    if (got == static_cast<ssize_t>(sizeof exec_err)) {
      close(fds[1]);
      int status = 0;
      // No watcher exists yet, so the failed child is reaped here and leaves no zombie.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      throw std::runtime_error(SysError(("fork/exec " + argv_s[0]).c_str(), exec_err));
    }
    // The constructor is private and open to Launcher as a friend; std::make_shared could not call
    // it.
    auto child = std::shared_ptr<Child>(new Child());
    child->pid_ = pid;
    child->stdin_fd_ = fds[1];
    // The watcher reaps the child whenever it ends and tells every waiter.
    std::thread([child] {
      // The captured shared_ptr keeps the Child alive until it is reaped, even when its other
      // owners have let go.
      int status = 0;
      while (waitpid(child->pid_, &status, 0) < 0) {
        if (errno != EINTR) break;
      }
      child->MarkExited(status);
    }).detach();
    return child;
  });
  std::future<std::shared_ptr<Child>> result = task.get_future();
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) throw std::runtime_error("recorder stopped");
    queue_.push_back([&task] { task(); });
  }
  cv_.notify_all();
  // Blocks until the launcher thread has run the task; an exception thrown in the task comes out
  // here, in the caller's thread.
  return result.get();
}

}  // namespace orvella::recorder
