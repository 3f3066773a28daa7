/*
 * Exercises the router's matching, redirects, middleware order, error replies and request readers
 * in memory, and the JSON writer on its own. A router test fills a local Router with rows, then
 * sends a method and target through Serve, which builds the Request, runs the router on a fresh
 * Response and hands back the result. Handlers made by Label put the row's name and bound
 * variables in the body, so comparing bodies shows which row ran. Where order or side effects
 * matter, lambdas write to locals captured by reference, so those locals must live as long as the
 * router is served. Tests share no state.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/web/json_writer.h"
#include "platform/web/request.h"
#include "platform/web/web.h"

namespace orvella::web {
namespace {

// Splits the target at its first '?': "/x?q=%ff" gives raw_path "/x" and raw_query "q=%ff". The
// path is decoded here while the query stays encoded, so a query with bad escapes reaches the
// router as sent.
Request MakeRequest(std::string method, std::string target) {
  Request r;
  r.method = std::move(method);
  r.target = target;
  size_t q = target.find('?');
  r.raw_path = target.substr(0, q);
  // Without a '?', q is npos and q + 1 wraps to 0, which would make the whole target the query;
  // the check leaves raw_query empty instead.
  if (q != std::string::npos) r.raw_query = target.substr(q + 1);
  r.path = UrlDecode(r.raw_path, false);
  return r;
}

// A handler that answers with its label and the bound variables, "label a=1 b=2".
Handler Label(std::string label) {
  // The label is captured by copy because the handler lives on in the router after this call has
  // returned.
  return [label](Context& c) {
    std::string out = label;
    // Variables come out in the container's own order; the row with two of them expects id before
    // rest.
    for (const auto& [k, v] : c.req().params) out += " " + k + "=" + v;
    c.String(200, out);
  };
}

// Status and body repeat what res holds, to keep assertions short; res itself is there for the
// headers.
struct Served {
  int status;
  std::string body;
  Response res;
};

// The Response is new for each call, so headers or a body from an earlier request cannot satisfy a
// later assertion on the same router.
Served Serve(const Router& r, std::string method, std::string target) {
  Request req = MakeRequest(std::move(method), std::move(target));
  Response res;
  r.Serve(req, res);
  return {res.status, res.body, res};
}

TEST(RouterTest, MatchesStaticVariableAndCatchAllSegments) {
  Router r;
  Group g = r.Root();
  // The variable row is added before the static rows it competes with, and the catch-all before
  // "/files/readme", so the static wins expected below do not come from the order of registration.
  g.GET("/users/:id", Label("user"));
  g.GET("/users/import/template", Label("template"));
  g.GET("/users/:id/roles", Label("roles"));
  g.POST("/users/import", Label("import"));
  g.GET("/files/*path", Label("files"));
  g.GET("/files/readme", Label("readme"));
  g.GET("/a/", Label("a-slash"));
  g.GET("/", Label("root"));

  struct Case {
    std::string method, target, want;
  };
  const std::vector<Case> cases = {
      {"GET", "/users/7", "user id=7"},
      // Static wins over the variable at the same position...
      {"GET", "/users/import/template", "template"},
      // ...but the variable still matches when the static branch leads nowhere.
      {"GET", "/users/import/roles", "roles id=import"},
      {"GET", "/users/import", "user id=import"},
      {"POST", "/users/import", "import"},
      {"GET", "/files/readme", "readme"},
      {"GET", "/files/a/b.txt", "files path=/a/b.txt"},
      {"GET", "/files/", "files path=/"},
      {"GET", "/a/", "a-slash"},
      {"GET", "/", "root"},
      // Decoded path: an encoded blank is bound decoded.
      {"GET", "/users/a%20b", "user id=a b"},
      // Case-sensitive, no cleaning, empty segments are not variables.
      {"GET", "/Users/7", "404 page not found"},
      {"GET", "/users/../users/7", "404 page not found"},
      {"GET", "/users//roles", "404 page not found"},
      {"GET", "/users/7/roles/x", "404 page not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Serve(r, c.method, c.target).body, c.want) << c.method << " " << c.target;
  }

  // Find looks a row up without running its handler and returns the bound variables with it; an
  // empty result means no row, as for PUT, which has none here.
  auto m = r.Find("GET", "/users/5/roles");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->params.at("id"), "5");
  EXPECT_FALSE(r.Find("PUT", "/users/5").has_value());
}

// Covers the split between finding a row and serving it: Locate fills a RowMatch, static Router
// functions answer questions about it, and Serve takes it to spare a second lookup.
TEST(RouterTest, RowLookedUpOnceServesItsRequestAndOnlyIt) {
  Router r;
  Group g = r.Root();
  g.GET("/users/:id/files/*rest", Label("files"));
  g.Inline("GET", "/info", Label("info"));
  // The body rule is declared before the POST row of the same pattern, and the lookup below still
  // finds the two together.
  g.Body("POST", "/upload", {.limit = 10, .streamed = true});
  g.POST("/upload", Label("upload"));

  // One match object is reused throughout, so each Locate must replace what the last one left:
  // RunsInline is true after "/info" and must be false again after "/upload".
  RowMatch m;
  r.Locate("GET", "/info", m);
  EXPECT_TRUE(Router::RunsInline(m));
  EXPECT_FALSE(Router::BodyRuleFor(m));
  r.Locate("POST", "/upload", m);
  EXPECT_FALSE(Router::RunsInline(m));
  // An ASSERT, because the next line dereferences the rule and must not run without one.
  ASSERT_TRUE(Router::BodyRuleFor(m));
  EXPECT_TRUE(Router::BodyRuleFor(m)->streamed);

  // The variables are bound from the request served with its lookup.
  Request req = MakeRequest("GET", "/users/7/files/a/b");
  r.Locate(req.method, req.path, m);
  Response res;
  r.Serve(req, res, m);
  EXPECT_EQ(res.body, "files id=7 rest=/a/b");
  // A lookup of another request is not used: the request is looked up again.
  Request other = MakeRequest("GET", "/users/8/files/c");
  Response res2;
  r.Serve(other, res2, m);
  EXPECT_EQ(res2.body, "files id=8 rest=/c");
  Request none = MakeRequest("GET", "/nothing");
  Response res3;
  // The lookup passed in was made for a files row; using it here would answer with the files
  // label, so the 404 shows that the path was checked against it.
  r.Serve(none, res3, m);
  EXPECT_EQ(res3.status, 404);
}

// A path that differs from a row by its trailing slash is redirected to that row's form with the
// raw query kept. GET gets 301; POST gets 307, which tells the client to repeat the same method
// and body.
TEST(RouterTest, TrailingSlashRedirectsWithoutRunningMiddleware) {
  Router r;
  int ran = 0;
  r.Use([&](Context& c) {
    ++ran;
    c.Next();
  });
  Group g = r.Root();
  g.GET("/health", Label("health"));
  g.POST("/api/v1/auth/login", Label("login"));
  g.GET("/admin/", Label("admin"));
  // The row exists under CONNECT, so the 404 for "/tunnel/" comes from the method and not from a
  // missing row.
  g.Handle("CONNECT", "/tunnel", Label("tunnel"));

  struct Case {
    std::string method, target;
    int status;
    std::string location;
  };
  const std::vector<Case> cases = {
      {"GET", "/health/", 301, "/health"},
      {"GET", "/health/?verbose=1&x=%20", 301, "/health?verbose=1&x=%20"},
      {"POST", "/api/v1/auth/login/", 307, "/api/v1/auth/login"},
      {"GET", "/admin", 301, "/admin/"},
      // No redirect for a method whose tree lacks the other form, nor for CONNECT.
      {"POST", "/health/", 404, ""},
      {"CONNECT", "/tunnel/", 404, ""},
  };
  for (const auto& c : cases) {
    // The middleware counts into this variable by reference, so it is reset to make the count
    // belong to one case.
    ran = 0;
    Served s = Serve(r, c.method, c.target);
    EXPECT_EQ(s.status, c.status) << c.method << " " << c.target;
    // A header that is not set reads as an empty string, which is what the 404 cases expect.
    EXPECT_EQ(s.res.headers.Get("Location"), c.location) << c.target;
    // A redirect is answered before the engine chain, hence 0; an unmatched request goes through
    // the chain once, hence 1.
    EXPECT_EQ(ran, c.status == 404 ? 1 : 0) << c.target;
  }
  // A GET redirect carries the short link body; other methods none.
  EXPECT_EQ(Serve(r, "GET", "/health/").body, "<a href=\"/health\">Moved Permanently</a>.\n\n");
  EXPECT_EQ(Serve(r, "POST", "/api/v1/auth/login/").body, "");
}

TEST(RouterTest, UnmatchedRequestsRunEngineChainThen404) {
  Router r;
  std::vector<std::string> seen;
  r.Use([&](Context& c) {
    seen.push_back(c.req().path);
    c.SetHeader("Access-Control-Allow-Origin", "*");
    if (c.req().method == "OPTIONS") {
      c.Status(204);
      // Abort ends the chain, so the 204 stands instead of the 404 that an unmatched path
      // otherwise gets. For other methods the step simply returns, and the 404 follows with the
      // header set above still on it.
      c.Abort();
    }
  });
  r.Root().GET("/api/v1/auth/me", Label("me"));

  // A path known only under another method: 404, never 405.
  Served s = Serve(r, "POST", "/api/v1/auth/me");
  EXPECT_EQ(s.status, 404);
  EXPECT_EQ(s.body, "404 page not found");
  EXPECT_EQ(s.res.headers.Get("Content-Type"), "text/plain");
  EXPECT_EQ(s.res.headers.Get("Access-Control-Allow-Origin"), "*");

  // The engine chain answers for paths with no row at all.
  s = Serve(r, "OPTIONS", "/nowhere");
  EXPECT_EQ(s.status, 204);
  EXPECT_EQ(s.body, "");
  // Compared before the HEAD request below, which would add a third entry.
  EXPECT_EQ(seen, (std::vector<std::string>{"/api/v1/auth/me", "/nowhere"}));

  // HEAD is its own method.
  EXPECT_EQ(Serve(r, "HEAD", "/api/v1/auth/me").status, 404);
}

// The steps run in the order engine, outer group, inner group, handler. A step that calls Next
// gets control back after the rest has run, so its later code wraps the chain.
TEST(RouterTest, ChainRunsEngineGroupHandlerWithNextAndAbortSemantics) {
  Router r;
  std::vector<std::string> log;
  r.Use([&](Context& c) {
    log.push_back("engine>");
    c.Next();
    log.push_back("<engine");
  });
  Group api = r.Root().Sub("/api", {[&](Context&) { log.push_back("api"); }});
  // A step that neither calls Next nor aborts lets the chain go on.
  Group guarded = api.Sub("/", {[&](Context& c) {
                            log.push_back("guard");
                            if (c.req().Query("deny") == "1") c.AbortWithError(403, "forbidden");
                          }});
  guarded.GET("/items", [&](Context& c) {
    log.push_back("handler");
    c.JSON(200, json{{"ok", true}});
  });

  Served s = Serve(r, "GET", "/api/items");
  EXPECT_EQ(s.status, 200);
  EXPECT_EQ(log, (std::vector<std::string>{"engine>", "api", "guard", "handler", "<engine"}));

  log.clear();
  s = Serve(r, "GET", "/api/items?deny=1");
  EXPECT_EQ(s.status, 403);
  EXPECT_EQ(s.body, R"({"error":"forbidden"})");
  // The abort skips the handler, but the engine step is still waiting in its Next call, so its
  // closing entry is logged all the same.
  EXPECT_EQ(log, (std::vector<std::string>{"engine>", "api", "guard", "<engine"}));
}

TEST(RouterTest, GroupsCopyChainAtCreationAndJoinPrefixes) {
  Router r;
  std::string trace;
  Group parent = r.Root().Sub("/api/v1", {[&](Context&) { trace += "p"; }});
  Group child = parent.Sub("/gov", {[&](Context&) { trace += "c"; }});
  // The child took its copy of the parent's steps when Sub was called, so this one reaches rows
  // added to the parent from now on but not the child's: "pch" for the child against "p" + "late"
  // + "h" for the parent.
  parent.Use([&](Context&) { trace += "late"; });  // after the child was made
  child.GET("/profile", [&](Context& c) {
    trace += "h";
    c.Status(204);
  });
  // An empty pattern registers the group's prefix itself, here "/api/v1".
  parent.GET("", [&](Context& c) {
    trace += "h";
    c.Status(204);
  });

  EXPECT_EQ(child.prefix(), "/api/v1/gov");
  EXPECT_EQ(Serve(r, "GET", "/api/v1/gov/profile").status, 204);
  EXPECT_EQ(trace, "pch");
  trace.clear();
  EXPECT_EQ(Serve(r, "GET", "/api/v1").status, 204);
  EXPECT_EQ(trace, "plateh");
}

// The engine chain is applied when a request is served, not copied into the row at registration,
// so it differs from a group's chain: a step added after the row still sets its header.
TEST(RouterTest, EngineMiddlewareAddedLaterWrapsEarlierRows) {
  Router r;
  r.Root().GET("/x", [](Context& c) { c.String(200, "x"); });
  r.Use([](Context& c) { c.SetHeader("X-Engine", "1"); });
  EXPECT_EQ(Serve(r, "GET", "/x").res.headers.Get("X-Engine"), "1");
}

// Any adds one row per method, so the count is 9 for a single pattern. A method outside that set,
// such as PROPFIND, finds no row.
TEST(RouterTest, AnyRegistersTheNineMethods) {
  Router r;
  r.Root().Any("/go2rtc/*filepath", Label("proxy"));
  EXPECT_EQ(r.RouteCount(), 9u);
  for (const char* m :
       {"GET", "POST", "PUT", "PATCH", "HEAD", "OPTIONS", "DELETE", "CONNECT", "TRACE"}) {
    EXPECT_EQ(Serve(r, m, "/go2rtc/api/streams").body, "proxy filepath=/api/streams") << m;
  }
  EXPECT_EQ(Serve(r, "PROPFIND", "/go2rtc/x").status, 404);
}

TEST(RouterTest, ConflictingRowsThrowAndLeaveTableUnchanged) {
  struct Case {
    std::string existing, added;
  };
  const std::vector<Case> cases = {
      {"/lessons/:id", "/lessons/:id"},              // same row twice
      {"/lessons/:id", "/lessons/:lessonId/files"},  // second name at one position
      {"/lessons/:id", "/lessons/*rest"},            // variable and catch-all at one position
      {"/files/*path", "/files/:name"},
      {"/files/*path", "/files/*other"},
      {"/x", "/files/*path/more"},  // catch-all must end the pattern
      {"/x", "/files/:"},           // unnamed
      {"/x", "no-slash"},
      {"/x", "/a/:b:c"},
  };
  for (const auto& c : cases) {
    // A new router for each pair keeps one case's rows from conflicting with the next.
    Router r;
    r.Root().GET(c.existing, Label("a"));
    EXPECT_THROW(r.Add("GET", c.added, {Label("b")}), std::logic_error) << c.added;
    EXPECT_EQ(r.RouteCount(), 1u) << c.added;
    EXPECT_EQ(Serve(r, "GET", "/lessons/1").status, c.existing == "/lessons/:id" ? 200 : 404);
  }
  // The same pattern under another method is a different row.
  Router r;
  r.Root().GET("/lessons/:id", Label("a"));
  EXPECT_NO_THROW(r.Root().PUT("/lessons/:id", Label("b")));
}

// A throw after part of a reply was written discards that part: the 200, the body and its
// Content-Type go, while the header set by the engine step stays.
TEST(RouterTest, ExceptionInAnyStepAnswers500WithEmptyBody) {
  Router r;
  std::string reported;
  r.OnPanic([&](const Request& req, std::string_view what) {
    reported = req.path + ": " + std::string(what);
  });
  r.Use([](Context& c) {
    c.SetHeader("Access-Control-Allow-Origin", "*");
    if (c.req().Query("fail") == "engine") throw std::runtime_error("engine broke");
    c.Next();
  });
  r.Root().GET("/boom", [](Context& c) {
    c.JSON(200, json{{"partial", true}});
    throw std::runtime_error("handler broke");
  });
  // An int is not a std::exception, so this covers throws that a handler for that base class would
  // not catch.
  r.Root().GET("/int", [](Context&) { throw 42; });

  Served s = Serve(r, "GET", "/boom");
  EXPECT_EQ(s.status, 500);
  EXPECT_EQ(s.body, "");
  EXPECT_FALSE(s.res.headers.Has("Content-Type"));
  EXPECT_EQ(s.res.headers.Get("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(reported, "/boom: handler broke");

  EXPECT_EQ(Serve(r, "GET", "/int").status, 500);
  // Also on the unmatched path, where only the engine chain runs.
  s = Serve(r, "GET", "/missing?fail=engine");
  EXPECT_EQ(s.status, 500);
  EXPECT_EQ(s.body, "");
  EXPECT_EQ(reported, "/missing: engine broke");
}

// A domain error the mapper knows, and one it does not.
struct Missing : std::runtime_error {
  Missing() : std::runtime_error("missing thing") {}
};

// Four outcomes of a throw: an HttpError brings its own status and body; a mapped type gets the
// mapped status; another exception on a route with a fail text answers 500 with that text and is
// logged; without a fail text it answers an empty 500 and goes to OnPanic.
TEST(RouterTest, ErrorsBecomeRepliesInOnePlace) {
  Router r;
  std::vector<std::string> logged;
  bool panicked = false;
  r.OnPanic([&](const Request&, std::string_view) { panicked = true; });
  r.OnError([&](const Context& c, const std::exception& e) {
    logged.push_back(c.req().method + " " + c.RoutePattern() + " " + c.FailText() + ": " +
                     e.what());
  });
  // The what() text of a mapped type is sent to the client, here "missing thing". An unmapped one,
  // such as "db down", reaches the log but not the reply.
  r.MapError<Missing>(404);
  r.Use([](Context& c) {
    c.SetHeader("X-Engine", "1");
    c.Next();
  });
  Group g = r.Root().Sub("/api");
  g.GET(
      "/refuse/:id", [](Context&) { throw HttpError(409, "already done"); }, "get failed");
  g.GET("/extra", [](Context&) {
    throw HttpError::WithBody(400, ojson{{"error", "bad"}, {"detail", "x"}});
  });
  g.GET(
      "/missing", [](Context&) { throw Missing(); }, "get failed");
  g.POST(
      "/steps/:id",
      [](Context& c) {
        // Written before the throw so that the cases prove it is dropped: the body expected is the
        // fail text alone.
        c.JSON(200, ojson{{"partial", true}});
        // Replaces the route's own "create failed" for the rest of this request, so the reply and
        // the log name the step that broke.
        if (c.req().Query("step") == "hash") c.SetFailText("hash password");
        throw std::runtime_error("db down");
      },
      "create failed");
  g.GET("/panic", [](Context&) { throw std::runtime_error("bug"); });

  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/refuse/1", 409, R"({"error":"already done"})"},
      {"GET", "/api/extra", 400, R"({"error":"bad","detail":"x"})"},
      {"GET", "/api/missing", 404, R"({"error":"missing thing"})"},
      {"POST", "/api/steps/7", 500, R"({"error":"create failed"})"},
      {"POST", "/api/steps/7?step=hash", 500, R"({"error":"hash password"})"},
      {"GET", "/api/panic", 500, ""},
  };
  for (const Case& c : cases) {
    Served s = Serve(r, c.method, c.target);
    EXPECT_EQ(s.status, c.status) << c.target;
    EXPECT_EQ(s.body, c.body) << c.target;
    EXPECT_EQ(s.res.headers.Get("X-Engine"), "1") << c.target;
    if (!c.body.empty()) {
      EXPECT_EQ(s.res.headers.Get("Content-Type"), "application/json; charset=utf-8") << c.target;
    }
  }
  // Only the two 500s with a route text are logged, each once, naming the route and the cause.
  EXPECT_EQ(logged, (std::vector<std::string>{"POST /api/steps/:id create failed: db down",
                                              "POST /api/steps/:id hash password: db down"}));
  EXPECT_TRUE(panicked);
}

// Names are checked as well as values. %ff never occurs in UTF-8, %c3 is a lead byte with nothing
// after it, and %e4%b8 is a three-byte character cut after two.
TEST(RouterTest, QueryValuesThatAreNotUtf8Answer400BeforeAnyStep) {
  Router r;
  bool ran = false;
  r.Use([&](Context& c) {
    ran = true;
    c.Next();
  });
  r.Root().GET("/x", [](Context& c) { c.String(200, c.Query("q")); });
  EXPECT_EQ(Serve(r, "GET", "/x?q=%E4%B8%AD").body, "中");
  for (const char* target : {"/x?q=%ff", "/x?%c3=1", "/x?a=1&q=%e4%b8"}) {
    Served s = Serve(r, "GET", target);
    EXPECT_EQ(s.status, 400) << target;
    EXPECT_EQ(s.body, R"({"error":"invalid query encoding"})") << target;
  }
  // The valid request above has already set the flag, so it must be cleared before checking that a
  // refused one leaves it alone.
  ran = false;
  Serve(r, "GET", "/x?q=%ff");
  EXPECT_FALSE(ran);
}

// PathInt gives 0 for text that is not a number and for one beyond int64_t, so a handler cannot
// tell these from a real 0. The query readers return an empty optional for a missing or malformed
// value, such as "1x" or "yes", printed here as "-".
TEST(RouterTest, RequestKitReadsPathAndQueryValues) {
  Router r;
  r.Root().GET("/x/:id", [](Context& c) {
    std::optional<int64_t> days = QueryInt(c, "days");
    std::optional<bool> flag = QueryBool(c, "flag");
    c.String(200, std::to_string(PathInt(c)) + " " + (days ? std::to_string(*days) : "-") + " " +
                      (flag ? (*flag ? "true" : "false") : "-"));
  });
  struct Case {
    std::string target, want;
  };
  for (const Case& c : std::vector<Case>{{"/x/12", "12 - -"},
                                         {"/x/+3?days=-2&flag=True", "3 -2 true"},
                                         {"/x/abc?days=1x&flag=0", "0 - false"},
                                         {"/x/99999999999999999999?flag=yes", "0 - -"}}) {
    EXPECT_EQ(Serve(r, "GET", c.target).body, c.want) << c.target;
  }
}

// Whole doubles lose their fraction (2.0 becomes 2, also inside a list), where nlohmann's own dump
// would write 2.0. Small values stay decimal down to 0.000001 and turn to an exponent at 1e-7;
// 1e21 becomes 1e+21, and NaN becomes null.
TEST(JsonWriterTest, NumbersFollowTheShortestFormAndTextsStayAsNlohmannWritesThem) {
  ojson j = ojson::object();
  j["zero"] = 0.0;
  j["two"] = 2.0;
  j["half"] = 0.5;
  j["small"] = 0.000001;
  j["tiny"] = 1e-7;
  j["big"] = 1e21;
  j["int"] = -3;
  j["nan"] = std::nan("");
  j["text"] = "a\"b\n\x01中";
  // The byte 0xff is not valid UTF-8 and comes out as the replacement character U+FFFD, the bytes
  // ef bf bd. These sit in an ordinary literal below because a raw string does not process
  // escapes.
  j["bad"] = std::string("x\xff");
  j["list"] = ojson::array({1.0, "", nullptr, true});
  EXPECT_EQ(DumpJSON(j),
            R"({"zero":0,"two":2,"half":0.5,"small":0.000001,"tiny":1e-7,"big":1e+21,"int":-3,)"
            R"("nan":null,"text":"a\"b\n\u0001中","bad":"x)"
            "\xef\xbf\xbd"
            R"(","list":[1,"",null,true]})");
}

}  // namespace
}  // namespace orvella::web
