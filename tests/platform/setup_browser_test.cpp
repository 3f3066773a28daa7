// The setup page in a real browser: headless Chromium, driven over the DevTools protocol, sets a
// fresh node up through the page; the API then shows the node set up and the administrator can
// sign in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/httpclient/httpclient.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Drives one set-up of a node through a chain of addresses: Browser starts Chromium and finds the
// browser's websocket address in its log, PageSocketUrl exchanges that for the address of a page,
// and DevTools opens a websocket to it. The test then polls the page with script expressions until
// it reaches a state, and afterwards asks the server's API directly. Trouble in this plumbing is
// thrown as std::runtime_error, while a page state that never comes is returned as false for the
// test to judge.
constexpr const char* kChromium = "/usr/bin/chromium";
// Limits each wait separately: the address in the log, the reply to one command, one WaitFor loop.
// The limits can add up, as the last Eval of a WaitFor has 30 seconds of its own.
constexpr auto kWait = std::chrono::seconds(30);

// A file that cannot be opened reads as an empty string. BrowserSocketUrl relies on this, since it
// may look before the child has created the log.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A headless Chromium in a process group of its own, with a throw-away profile.
class Browser {
 public:
  Browser() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/orvella-chromium-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    log_ = dir_ + "/stderr.log";
    // Built before the fork so that the child need not allocate: another thread could hold the
    // allocator's lock at the fork, and in the child nobody would release it.
    const std::string profile = "--user-data-dir=" + dir_ + "/profile";
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // Both sides of the fork call setpgid, because either may run first and the group must exist
    // before a signal is sent to -pid_. If the exec fails, _exit leaves without running the exit
    // handlers copied from the test process.
    if (pid_ == 0) {
      ::setpgid(0, 0);
      // The DevTools address is announced on standard error, so the log is the channel to
      // BrowserSocketUrl as well as the text of its error messages.
      int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 2);
        ::dup2(fd, 1);
        ::close(fd);
      }
      ::execl(kChromium, kChromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
              "--no-first-run", "--disable-background-networking", "--disable-component-update",
              "--disable-sync", profile.c_str(), "--remote-debugging-port=0", "about:blank",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
  }

  // Asks the whole group to end, allows the browser ten seconds, then kills it. The folder goes
  // last, because a running browser still writes to its profile there.
  ~Browser() {
    // After BrowserSocketUrl has reaped an exited browser pid_ is -1; without this check -pid_
    // would be 1 and the signal would go to process 1.
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      const auto until = Clock::now() + std::chrono::seconds(10);
      // With WNOHANG the result is 0 while the browser runs. Its pid (now reaped) or -1 on an
      // error both end the loop.
      while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (Clock::now() > until) {
          ::kill(-pid_, SIGKILL);
          ::waitpid(pid_, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // Helpers of the browser that outlived it.
      ::kill(-pid_, SIGKILL);
    }
    // The error_code form keeps a file that cannot be removed from throwing out of the destructor,
    // which would terminate the test program.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // "ws://127.0.0.1:<port>/devtools/browser/<id>", read from the browser's standard error.
  std::string BrowserSocketUrl() {
    // The browser is started with debugging port 0 and picks a free port itself, so the address
    // can only be learned from this line.
    static const RE2 kListening(R"(DevTools listening on (ws://\S+))");
    const auto until = Clock::now() + kWait;
    std::string url;
    while (Clock::now() < until) {
      if (RE2::PartialMatch(ReadFile(log_), kListening, &url)) return url;
      // Notices a browser that died at start within one polling step instead of after the full
      // wait. This call also reaps it, so pid_ is cleared to keep the destructor from signalling a
      // number that may be reused.
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("chromium exited:\n" + ReadFile(log_));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("chromium did not announce its DevTools address:\n" + ReadFile(log_));
  }

 private:
  std::string dir_;
  std::string log_;
  pid_t pid_ = -1;
};

// One DevTools websocket session with a page target.
class DevTools {
 public:
  explicit DevTools(const std::string& ws_url) : ws_(ioc_) {
    std::string host, port, path;
    static const RE2 kUrl(R"(ws://([^:/]+):(\d+)(/.*))");
    if (!RE2::FullMatch(ws_url, kUrl, &host, &port, &path)) {
      throw std::runtime_error("bad DevTools address " + ws_url);
    }
    net::ip::tcp::resolver resolver(ioc_);
    net::connect(beast::get_lowest_layer(ws_), resolver.resolve(host, port));
    ws_.handshake(host + ":" + port, path);
  }

  // Sends a command and waits for its reply; events in between are skipped.
  json Call(const std::string& method, const json& params = json::object()) {
    // Ids start at 1, so an event, which has no id and reads as 0 below, never passes for a reply.
    const int id = ++next_id_;
    ws_.write(net::buffer(json{{"id", id}, {"method", method}, {"params", params}}.dump()));
    // One deadline for the whole call: a steady stream of events does not extend it.
    const auto until = Clock::now() + kWait;
    while (true) {
      beast::flat_buffer buffer;
      beast::error_code ec;
      bool done = false;
      // Read asynchronously because run_until can then bound the wait. The handler writes to
      // locals of this round, so it must have run before the round is left.
      ws_.async_read(buffer, [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
      });
      // A context that has run out of work stays stopped; without the restart the next run_until
      // would return at once and look like a timeout.
      ioc_.restart();
      ioc_.run_until(until);
      if (!done) {
        // Closing the socket cancels the pending read, and run() delivers its handler while ec and
        // done still exist. The session cannot be used afterwards.
        beast::get_lowest_layer(ws_).close();
        ioc_.restart();
        ioc_.run();
        throw std::runtime_error("DevTools: no reply to " + method);
      }
      if (ec) throw std::runtime_error("DevTools read: " + ec.message());
      json msg = json::parse(beast::buffers_to_string(buffer.data()));
      if (msg.value("id", 0) != id) continue;
      if (msg.contains("error")) {
        throw std::runtime_error("DevTools " + method + ": " + msg["error"].dump());
      }
      return msg["result"];
    }
  }

  // The value of a JavaScript expression in the page.
  json Eval(const std::string& expression) {
    // Call has already removed the outer "result". For document.title what is left is like
    // {"result":{"type":"string","value":"..."}}, and an undefined value, which has no "value"
    // key, becomes null.
    json r = Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
    // A script that throws still gets a successful protocol reply, so Call does not notice it.
    if (r.contains("exceptionDetails")) {
      throw std::runtime_error("page script failed: " + r["exceptionDetails"].dump());
    }
    return r["result"].value("value", json());
  }

  // Evaluates `expression` until it yields true; false when it never does.
  bool WaitFor(const std::string& expression) {
    const auto until = Clock::now() + kWait;
    while (Clock::now() < until) {
      // Compares with JSON true, so 1 or a non-empty string does not count. An exception in the
      // page is not retried but leaves through Eval, so expressions must allow for elements that
      // do not exist yet.
      if (Eval(expression) == true) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  // Declared before ws_, which is built on it and must be destroyed first.
  net::io_context ioc_;
  beast::websocket::stream<net::ip::tcp::socket> ws_;
  int next_id_ = 0;
};

// The websocket address of the browser's first page target.
std::string PageSocketUrl(const std::string& browser_ws_url) {
  std::string host_port;
  static const RE2 kHost(R"(ws://([^/]+)/)");
  if (!RE2::PartialMatch(browser_ws_url, kHost, &host_port)) {
    throw std::runtime_error("bad DevTools address " + browser_ws_url);
  }
  httpclient::Request req;
  req.url = "http://" + host_port + "/json/list";
  req.timeout = std::chrono::seconds(10);
  // The list can hold targets of other types too; the about:blank given at start provides the
  // page.
  for (const json& target : json::parse(httpclient::Do(req).body)) {
    if (target.value("type", "") == "page") return target.at("webSocketDebuggerUrl");
  }
  throw std::runtime_error("the browser has no page");
}

// A node that is not yet set up.
class SetupBrowser : public ServerSuite {
 public:
  static void SetUpTestSuite() { StartServer({}, /*complete_setup=*/false); }
};

TEST_F(SetupBrowser, FreshNodeIsSetUpThroughThePage) {
  // Checked before Browser is made: a missing program would otherwise show up as an exited child
  // and fail the test.
  if (::access(kChromium, X_OK) != 0) GTEST_SKIP() << kChromium << " is not installed";

  // Declared before the DevTools session, so the socket is closed before the browser is ended.
  Browser browser;
  DevTools page(PageSocketUrl(browser.BrowserSocketUrl()));

  page.Call("Page.navigate", {{"url", Srv().BaseURL() + "/setup"}});
  // The blank start page may also be 'complete', so the card's existence tells the pages apart. It
  // is tested before .hidden is read, as a null element would throw.
  ASSERT_TRUE(page.WaitFor(
      "document.readyState === 'complete' && !!document.getElementById('setup-card') && "
      "!document.getElementById('setup-card').hidden"))
      << "the form never showed";
  EXPECT_EQ(page.Eval("document.title"), "Orvella 初始化向导");
  EXPECT_EQ(page.Eval("document.getElementById('mode').textContent"), "模式：school");
  // Under the page's policy its own style and script apply (the logo of a node without the admin
  // app is hidden by the script), while a script put into the page does not run.
  EXPECT_EQ(page.Eval("getComputedStyle(document.body).display"), "flex");
  EXPECT_TRUE(page.WaitFor("document.getElementById('logo').hidden"));
  // An allowed inline script runs during appendChild, so its effect can be checked in the next
  // statement without waiting.
  EXPECT_EQ(page.Eval("(function () {"
                      "  var s = document.createElement('script');"
                      "  s.textContent = 'window.injected = true;';"
                      "  document.body.appendChild(s);"
                      "  return window.injected === undefined;"
                      "})()"),
            true);

  // The keys are the ids of the page's input elements. Dumped as JSON, the object is also a valid
  // JavaScript literal, with quoting taken care of.
  const json fields = {{"site_name", "东区实验中学"},
                       {"username", "chief"},
                       {"display_name", "系统管理员"},
                       {"password", "Setup#2024"}};
  page.Eval(
      "(function (fields) {"
      "  for (const k in fields) document.getElementById(k).value = fields[k];"
      "  document.getElementById('submit').click();"
      "  return true;"
      "})(" +
      fields.dump() + ")");
  ASSERT_TRUE(
      page.WaitFor("document.getElementById('msg').textContent === '初始化完成！' && "
                   "!document.getElementById('done-card').hidden && "
                   "document.getElementById('setup-card').hidden"))
      << "page message: " << page.Eval("document.getElementById('msg').textContent");

  json status = Get("/api/v1/setup/status").Json();
  EXPECT_EQ(status["setup_completed"], true);
  EXPECT_EQ(status["site_name"], "东区实验中学");
  HttpResult login =
      Post("/api/v1/auth/login", {{"username", "chief"}, {"password", "Setup#2024"}});
  ASSERT_EQ(login.status, 200) << login.body;
  EXPECT_EQ(login.Json()["display_name"], "系统管理员");
  EXPECT_EQ(login.Json()["role"], "admin");

  // A second visit shows only the completed card.
  page.Call("Page.reload");
  // The empty message is what proves the reload: the old page meets the other conditions too, but
  // still shows '初始化完成！'.
  EXPECT_TRUE(page.WaitFor(
      "document.readyState === 'complete' && document.getElementById('msg').textContent === '' "
      "&& !document.getElementById('done-card').hidden && "
      "document.getElementById('setup-card').hidden"));
}

}  // namespace
}  // namespace orvella::testing
