/*
 * Plays a scoring service over loopback HTTP: it takes multipart submissions apart, records them,
 * and answers them and the status polls that follow. The runner thread accepts, and a thread per
 * connection runs Serve, which has Handle record the request and choose the reply, then waits out
 * the delay and sends it. Queued replies are used up before the defaults. The queues, settings and
 * records in State are shared with the test's thread under `mu`.
 */
#include "tests/fakes/ai_scoring.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "platform/web/web.h"
#include "platform/zip/reader.h"

namespace orvella::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The value of `key` in a header line's parameters ("form-data; name=\"a\"; filename=\"b\"").
std::string HeaderParam(const std::string& line, const std::string& key) {
  const std::string needle = key + "=\"";
  size_t at = 0;
  while ((at = line.find(needle, at)) != std::string::npos) {
    // Not the tail of a longer key ("filename" when "name" is asked for).
    if (at == 0 || line[at - 1] == ' ' || line[at - 1] == ';') {
      const size_t from = at + needle.size();
      // Without a closing quote the value runs to the end of the line, as substr cuts the huge
      // length down to what is left.
      return line.substr(from, line.find('"', from) - from);
    }
    at += needle.size();
  }
  return "";
}

std::vector<FakeAIScoring::Part> ParseMultipart(const std::string& content_type,
                                                const std::string& body) {
  std::vector<FakeAIScoring::Part> parts;
  const size_t b = content_type.find("boundary=");
  if (b == std::string::npos) return parts;
  // All that follows "boundary=" is taken as the boundary, so it must be the last parameter and
  // unquoted.
  const std::string delim = "--" + content_type.substr(b + 9);
  size_t pos = body.find(delim);
  // At the top of each round `pos` is at a delimiter. With boundary B and the body
  // "--B\r\nH\r\n\r\ndata\r\n--B--", `pos` goes from 0 to 3 to 5, the head "H" ends at 6 and
  // `next` is 14, so the data is 14 - 6 - 4 = 4 bytes. The next round starts at 16, sees "--" at
  // 19 and stops.
  while (pos != std::string::npos) {
    pos += delim.size();
    if (body.compare(pos, 2, "--") == 0) break;
    pos += 2;  // CRLF
    const size_t head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string::npos) break;
    const std::string head = body.substr(pos, head_end - pos);
    const size_t next = body.find("\r\n" + delim, head_end + 4);
    // A part with no delimiter after it is dropped, while the parts before it are kept.
    if (next == std::string::npos) break;
    FakeAIScoring::Part part;
    part.data = body.substr(head_end + 4, next - head_end - 4);
    size_t line_start = 0;
    while (line_start < head.size()) {
      size_t line_end = head.find("\r\n", line_start);
      if (line_end == std::string::npos) line_end = head.size();
      const std::string line = head.substr(line_start, line_end - line_start);
      // Lowered just to recognise the header's name; the values are read from `line`, which keeps
      // their case.
      const std::string lower = [&] {
        std::string l = line;
        for (char& ch : l) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return l;
      }();
      if (lower.starts_with("content-disposition:")) {
        part.name = HeaderParam(line, "name");
        part.filename = HeaderParam(line, "filename");
      } else if (lower.starts_with("content-type:")) {
        part.content_type = line.substr(line.find(':') + 1);
        while (!part.content_type.empty() && part.content_type.front() == ' ') {
          part.content_type.erase(0, 1);
        }
      }
      line_start = line_end + 2;
    }
    parts.push_back(std::move(part));
    // Skips the CRLF before the delimiter, which belongs to neither the data nor the boundary.
    pos = next + 2;
  }
  return parts;
}

constexpr char kDefaultResult[] =
    R"({"markdown_report":"# 实验评分","steps":[{"step_id":1,"score_awarded":6,"start_sec":0,"end_sec":6},{"step_id":2,"score_awarded":4,"start_sec":6,"end_sec":12}]})";

}  // namespace

struct FakeAIScoring::State {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  uint16_t port = acceptor.local_endpoint().port();
  std::thread runner;
  std::list<std::thread> servers;

  mutable std::mutex mu;
  std::deque<Reply> submit_replies;
  std::deque<Reply> status_replies;
  std::string result = kDefaultResult;
  std::chrono::milliseconds delay{0};
  std::vector<Submission> submissions;
  std::vector<std::string> status_queries;
  std::vector<std::string> status_targets;
  int accepted = 0;

  void Accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket sock) {
      if (ec) return;
      timeval limit{10, 0};
      setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      servers.emplace_back(
          [this, s = std::make_shared<tcp::socket>(std::move(sock))] { Serve(*s); });
      Accept();
    });
  }

  void Serve(tcp::socket& sock) {
    beast::flat_buffer buf;
    http::request_parser<http::string_body> parser;
    // 256 MiB, as the archive arrives whole in memory. A larger body fails the read, and the
    // connection then closes with no reply and no record.
    parser.body_limit(256u << 20);
    boost::system::error_code ec;
    http::read(sock, buf, parser, ec);
    if (!ec) {
      // The request is recorded and its reply taken from the queue before the delay, so a client
      // that gives up waiting has still used up a scripted reply and shows in the records.
      Reply r = Handle(parser.get());
      std::chrono::milliseconds wait;
      {
        std::lock_guard<std::mutex> lock(mu);
        wait = delay;
      }
      // Sleeps without the lock, so other connections and the test's own calls go on meanwhile.
      if (wait.count() > 0) std::this_thread::sleep_for(wait);
      http::response<http::string_body> res{static_cast<http::status>(r.status),
                                            parser.get().version()};
      res.set(http::field::content_type, "application/json");
      res.keep_alive(false);
      res.body() = std::move(r.body);
      res.prepare_payload();
      http::write(sock, res, ec);
    }
    sock.shutdown(tcp::socket::shutdown_both, ec);
  }

  Reply Handle(const http::request<http::string_body>& req) {
    const std::string target(req.target());
    if (req.method() == http::verb::post && target == "/api/score") {
      Submission s;
      s.content_type = std::string(req[http::field::content_type]);
      s.parts = ParseMultipart(s.content_type, req.body());
      for (const Part& p : s.parts) {
        // The first exp_id that isn't empty wins; repeats remain visible in `parts`.
        if (p.name == "exp_id" && s.exp_id.empty()) s.exp_id = p.data;
        if (p.name == "zip_file") {
          try {
            zip::StreamEntries(
                p.data, {}, [](const std::string&) { return true; },
                [&](const std::string& name, std::string_view piece) {
                  // A name is added on a call with an empty piece, so calls that carry data don't
                  // repeat it.
                  if (piece.empty()) s.zip_entries.push_back(name);
                });
          } catch (const std::exception&) {
            // Drops the names read before the failure, so a broken archive doesn't pass for a
            // shorter one. The submission is still recorded.
            s.zip_entries.clear();
          }
        }
      }
      std::lock_guard<std::mutex> lock(mu);
      submissions.push_back(s);
      if (!submit_replies.empty()) {
        Reply r = submit_replies.front();
        submit_replies.pop_front();
        return r;
      }
      // Counts default acceptances, not submissions: after one scripted reply, the second
      // submission gets "task-1".
      ++accepted;
      return {200, R"({"status":"submitted","task_id":"task-)" + std::to_string(accepted) +
                       R"(","message":"ok"})"};
    }
    const std::string prefix = "/api/task_status?task_id=";
    if (req.method() == http::verb::get && target.starts_with(prefix)) {
      // Everything after the prefix is the ID, so "task_id" must be the first parameter and the
      // last. The raw target is kept beside the decoded ID so that a test can check the encoding
      // too.
      std::string id = web::UrlDecode(target.substr(prefix.size()), true);
      std::lock_guard<std::mutex> lock(mu);
      status_queries.push_back(id);
      status_targets.push_back(target);
      if (!status_replies.empty()) {
        Reply r = status_replies.front();
        status_replies.pop_front();
        return r;
      }
      return {200, R"({"status":"completed","task_id":")" + id +
                       R"(","message":"","elapsed_sec":12.5,"result":)" + result + "}"};
    }
    return {404, R"({"error":"not found"})"};
  }
};

FakeAIScoring::FakeAIScoring() : state_(std::make_shared<State>()) {
  state_->Accept();
  state_->runner = std::thread([st = state_] { st->io.run(); });
}

FakeAIScoring::~FakeAIScoring() {
  asio::post(state_->io, [st = state_] {
    boost::system::error_code ec;
    st->acceptor.close(ec);
  });
  state_->runner.join();
  // Waits for replies still being delayed, so a long SetDelay can hold up destruction. The threads
  // use State through a plain `this`, so they must end before it goes.
  for (std::thread& t : state_->servers) t.join();
}

std::string FakeAIScoring::BaseURL() const {
  return "http://127.0.0.1:" + std::to_string(state_->port);
}

void FakeAIScoring::PushSubmit(int status, std::string body) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->submit_replies.push_back({status, std::move(body)});
}

void FakeAIScoring::PushStatus(int status, std::string body) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->status_replies.push_back({status, std::move(body)});
}

void FakeAIScoring::SetResult(std::string result_json) {
  std::lock_guard<std::mutex> lock(state_->mu);
  // Placed in the status reply as it is, so it must be valid JSON text; a plain string needs its
  // own quotes.
  state_->result = std::move(result_json);
}

void FakeAIScoring::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->delay = delay;
}

std::vector<FakeAIScoring::Submission> FakeAIScoring::Submissions() const {
  // Held until the returned copy is made, so a submission arriving meanwhile can't change the
  // vector halfway.
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->submissions;
}

std::vector<std::string> FakeAIScoring::StatusQueries() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->status_queries;
}

std::vector<std::string> FakeAIScoring::StatusTargets() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->status_targets;
}

}  // namespace orvella::testing
