// Route table: one segment tree per method, groups and the request chain.
#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/web/internal.h"
#include "platform/web/web.h"

namespace orvella::web {
// The route table's records (fields of Router::Impl, so not file-local).
namespace detail {

// A registered row. own is kept apart from chain so that Router::Use can rebuild chain when an
// engine-wide step is added later. The tree's nodes own the Route; Impl::routes and RowMatch refer
// to it by plain pointer, so a row must stay in the tree as long as they are used.
struct Route {
  std::string method;
  std::string pattern;
  RowOrigin origin;       // for the route dump
  std::string fail_text;  // the route's 500 text; empty: an unknown error is a panic
  bool run_inline = false;
  Handler ahead;                 // the row's look-ahead step, if any
  std::optional<BodyRule> body;  // the row's own body rule, if any
  std::vector<Handler> own;      // group chain + handler, as registered
  std::vector<Handler> chain;    // engine-wide chain + own
};

// One path segment position. Static children win over the variable, which wins over the
// catch-all; a failed deeper match falls back to the next kind.
struct Node {
  // AddStatic keeps the order that Static's binary search needs. Nodes sit behind unique_ptr, so
  // inserting a sibling moves pointers and not nodes, and the addresses held in Params stay valid.
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> statics;  // sorted by name
  std::unique_ptr<Node> param;
  std::string param_name;
  // A Route and not a Node, because nothing can follow a catch-all in a pattern.
  std::unique_ptr<Route> catch_all;
  std::string catch_all_name;
  std::unique_ptr<Route> route;

  Node* Static(std::string_view name) const {
    auto it = std::lower_bound(statics.begin(), statics.end(), name,
                               [](const auto& e, std::string_view n) { return e.first < n; });
    return it != statics.end() && it->first == name ? it->second.get() : nullptr;
  }
  Node* AddStatic(std::string_view name) {
    auto it = std::lower_bound(statics.begin(), statics.end(), name,
                               [](const auto& e, std::string_view n) { return e.first < n; });
    if (it != statics.end() && it->first == name) return it->second.get();
    it = statics.emplace(it, std::string(name), std::make_unique<Node>());
    return it->second.get();
  }
};

}  // namespace detail

namespace {

using detail::Node;
using detail::Route;

// Lookup writes to items without a bounds check. It relies on Add refusing patterns with more than
// 32 variables, and on giving back the variables of a branch that failed.
constexpr size_t kMaxParams = 32;

// The variables of one lookup, held without allocating. Names point into the tree's nodes and
// values are views of the path searched, so both must outlive this.
struct Params {
  std::array<std::pair<const std::string*, std::string_view>, kMaxParams> items;
  size_t n = 0;
};

// `rest` is empty or begins with '/': the part of the path not yet matched.
const Route* Lookup(const Node& node, std::string_view rest, Params& params) {
  // The path ends at this node. route is null when the node only leads to longer patterns, and
  // that null sends the caller on to its next kind.
  if (rest.empty()) return node.route.get();
  size_t end = rest.find('/', 1);
  // For "/users/42" seg is "users" and next "/42". A final slash makes one more, empty segment:
  // after "users", "/users/" leaves "/", whose seg is "". So "/users" and "/users/" are different
  // rows.
  std::string_view seg =
      rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
  std::string_view next = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (const Node* child = node.Static(seg)) {
    if (const Route* r = Lookup(*child, next, params)) return r;
  }
  // A variable needs at least one character: "/users/:id" does not match "/users/".
  if (node.param && !seg.empty()) {
    size_t mark = params.n;
    params.items[params.n++] = {&node.param_name, seg};
    if (const Route* r = Lookup(*node.param, next, params)) return r;
    // The branch failed deeper down, so its variable and those added below it are dropped before
    // the catch-all is tried.
    params.n = mark;
  }
  if (node.catch_all) {
    params.items[params.n++] = {&node.catch_all_name, rest};
    return node.catch_all.get();
  }
  return nullptr;
}

// Lookup skips the first character as a slash without looking at it, so a path such as "*" has to
// be turned away here.
const Route* LookupPath(const Node& root, std::string_view path, Params& params) {
  if (path.empty() || path[0] != '/') return nullptr;
  return Lookup(root, path, params);
}

std::string JoinPaths(std::string_view absolute, std::string_view relative) {
  if (absolute.empty()) absolute = "/";
  if (relative.empty()) return std::string(absolute);
  std::string joined(absolute);
  joined.push_back('/');
  joined.append(relative);
  std::string out = detail::CleanPath(joined);
  // A final slash tells two rows apart, so it is put back if cleaning dropped it. A result that
  // already ends in one, such as "/", gets no second.
  if (relative.back() == '/' && out.back() != '/') out.push_back('/');
  return out;
}

std::vector<Handler> Concat(const std::vector<Handler>& a, const std::vector<Handler>& b) {
  std::vector<Handler> out;
  out.reserve(a.size() + b.size());
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

constexpr std::string_view kAnyMethods[] = {"GET",     "POST",   "PUT",     "PATCH", "HEAD",
                                            "OPTIONS", "DELETE", "CONNECT", "TRACE"};

}  // namespace

// The trees own the nodes and through them the routes; routes lists the same rows in registration
// order, for the methods that walk all of them.
struct Router::Impl {
  struct Tree {
    std::string method;
    Node root;
  };
  std::vector<std::unique_ptr<Tree>> trees;
  std::vector<Route*> routes;
  PanicHook on_panic;
  ErrorHook on_error;
  std::vector<ErrorMapper> mappers;
  // Look-ahead steps by "METHOD pattern", for rows not registered yet.
  std::map<std::string, Handler> aheads;
  std::map<std::string, BodyRule> bodies;  // the rows' own body rules, by "METHOD pattern"

  const Tree* FindTree(std::string_view method) const {
    for (const auto& t : trees) {
      if (t->method == method) return t.get();
    }
    return nullptr;
  }
};

Router::Router() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr can delete Impl only where the type is complete.
Router::~Router() = default;

void Router::Use(Handler middleware) {
  global_.push_back(std::move(middleware));
  // Rows registered earlier get the new step too: the engine-wide chain wraps every row.
  for (Route* r : impl_->routes) r->chain = Concat(global_, r->own);
}

void Router::OnPanic(PanicHook hook) { impl_->on_panic = std::move(hook); }
void Router::OnError(ErrorHook hook) { impl_->on_error = std::move(hook); }
// Answer tries mappers in the order they were added and stops at the first that takes the error,
// so narrow ones belong before broad ones.
void Router::MapErrors(ErrorMapper mapper) { impl_->mappers.push_back(std::move(mapper)); }

// Registers one row: checks the arguments, cuts the pattern into segments, tests them against the
// tree and then inserts the nodes. A malformed or clashing row throws std::logic_error with the
// method and pattern in its text.
void Router::Add(std::string_view method, std::string_view pattern, std::vector<Handler> chain,
                 std::string_view fail_text, bool run_inline, RowOrigin origin) {
  const std::string where = std::string(method) + " " + std::string(pattern);
  if (method.empty()) throw std::logic_error("route " + where + ": empty method");
  if (pattern.empty() || pattern[0] != '/') {
    throw std::logic_error("route " + where + ": path must begin with '/'");
  }
  if (chain.empty()) throw std::logic_error("route " + where + ": no handler");

  Impl::Tree* tree = nullptr;
  for (auto& t : impl_->trees) {
    if (t->method == method) tree = t.get();
  }
  if (tree == nullptr) {
    impl_->trees.push_back(std::make_unique<Impl::Tree>());
    tree = impl_->trees.back().get();
    tree->method = std::string(method);
  }

  auto route = std::make_unique<Route>();
  route->method = std::string(method);
  route->pattern = std::string(pattern);
  route->origin = std::move(origin);
  route->fail_text = std::string(fail_text);
  route->run_inline = run_inline;
  route->own = std::move(chain);
  route->chain = Concat(global_, route->own);
  // SetAhead and SetBodyRule may run before the row exists; what they stored waits under this same
  // "METHOD pattern" key.
  if (auto a = impl_->aheads.find(where); a != impl_->aheads.end()) route->ahead = a->second;
  if (auto b = impl_->bodies.find(where); b != impl_->bodies.end()) route->body = b->second;
  // Taken now, since the unique_ptr is moved into the tree before routes gets its pointer.
  Route* raw = route.get();

  // Check the whole pattern before changing the tree, so a rejected row leaves no trace.
  std::vector<std::string_view> segs;
  // "/a/:id" is cut into "a" and ":id", "/a/" into "a" and "", and "/" into a single empty
  // segment, so segs is never empty.
  for (size_t i = 1;;) {
    size_t end = pattern.find('/', i);
    segs.push_back(
        pattern.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  size_t vars = 0;
  for (size_t k = 0; k < segs.size(); ++k) {
    std::string_view s = segs[k];
    // A marker counts only at the start of a segment: "a:b" is plain static text.
    if (s.empty() || (s[0] != ':' && s[0] != '*')) continue;
    if (s.size() == 1) {
      throw std::logic_error("route " + where + ": wildcards must be named with a non-empty name");
    }
    if (s.substr(1).find_first_of(":*") != std::string_view::npos) {
      throw std::logic_error("route " + where + ": only one wildcard per path segment is allowed");
    }
    if (s[0] == '*' && k + 1 != segs.size()) {
      throw std::logic_error("route " + where +
                             ": catch-all is only allowed at the end of the path");
    }
    ++vars;
  }
  if (vars > kMaxParams) throw std::logic_error("route " + where + ": too many path variables");

  // Dry run for conflicts.
  {
    const Node* n = &tree->root;
    // n follows nodes that already exist and turns null at the first that does not; past that
    // point nothing can clash.
    for (size_t k = 0; k < segs.size() && n != nullptr; ++k) {
      std::string_view s = segs[k];
      std::string_view name = s.size() > 1 ? s.substr(1) : std::string_view();
      if (!s.empty() && s[0] == ':') {
        // A position has one variable name, so "/a/:id" and "/a/:key/b" clash although they differ
        // further on. A variable and a catch-all cannot share a position either, while static
        // names may sit beside both.
        if ((n->param && n->param_name != name) || n->catch_all) {
          throw std::logic_error("route " + where + ": '" + std::string(s) +
                                 "' conflicts with the existing variable '" +
                                 (n->param ? ":" + n->param_name : "*" + n->catch_all_name) + "'");
        }
        n = n->param.get();
      } else if (!s.empty() && s[0] == '*') {
        if (n->param || (n->catch_all && n->catch_all_name != name)) {
          throw std::logic_error("route " + where + ": '" + std::string(s) +
                                 "' conflicts with the existing variable '" +
                                 (n->param ? ":" + n->param_name : "*" + n->catch_all_name) + "'");
        }
        if (n->catch_all) {
          throw std::logic_error("route " + where +
                                 ": handlers are already registered for this path");
        }
        n = nullptr;
      } else {
        n = n->Static(s);
      }
      if (n != nullptr && k + 1 == segs.size() && n->route) {
        throw std::logic_error("route " + where +
                               ": handlers are already registered for this path");
      }
    }
  }

  // The same walk again, now creating what is missing. The dry run has ruled out occupied places,
  // so no row is overwritten; route is moved once, into the catch-all or the last segment's node.
  Node* n = &tree->root;
  for (size_t k = 0; k < segs.size(); ++k) {
    std::string_view s = segs[k];
    if (!s.empty() && s[0] == ':') {
      if (!n->param) {
        n->param = std::make_unique<Node>();
        n->param_name = std::string(s.substr(1));
      }
      n = n->param.get();
    } else if (!s.empty() && s[0] == '*') {
      n->catch_all_name = std::string(s.substr(1));
      n->catch_all = std::move(route);
      break;
    } else {
      n = n->AddStatic(s);
    }
    if (k + 1 == segs.size()) n->route = std::move(route);
  }
  impl_->routes.push_back(raw);
}

std::optional<Match> Router::Find(std::string_view method, std::string_view path) const {
  const Impl::Tree* tree = impl_->FindTree(method);
  if (tree == nullptr) return std::nullopt;
  Params params;
  const Route* r = LookupPath(tree->root, path, params);
  if (r == nullptr) return std::nullopt;
  Match m;
  // Points into the Route, so it may be used only while the Router lives, and a later Use changes
  // the chain it shows.
  m.chain = &r->chain;
  m.pattern = r->pattern;
  m.fail_text = r->fail_text;
  for (size_t i = 0; i < params.n; ++i) {
    m.params.emplace(*params.items[i].first, std::string(params.items[i].second));
  }
  return m;
}

size_t Router::RouteCount() const { return impl_->routes.size(); }

bool Router::RunsInline(std::string_view method, std::string_view path) const {
  RowMatch m;
  Locate(method, path, m);
  return RunsInline(m);
}

namespace {

// Drops whatever the failing step had chosen: headers set before it stay.
void ResetReply(Response& res) {
  res.body.clear();
  res.file.reset();
  res.stream = nullptr;
  res.headers.Del("Content-Type");
  res.headers.Del("Content-Length");
}

}  // namespace

// Runs the chain and turns whatever it throws into a reply. HttpError brings its own status and
// body; any other std::exception goes to Answer. What Answer declines, and throws of other types,
// count as a panic: a 500 reported to the hook, or to stderr when there is none.
void Router::Run(Context& ctx, const std::vector<Handler>& chain) const {
  ctx.SetChain(&chain);
  std::string what;
  try {
    ctx.Next();
    return;
  } catch (const HttpError& e) {
    ResetReply(ctx.res());
    ctx.Data(e.status(), "application/json; charset=utf-8", e.body());
    ctx.Abort();
    return;
  } catch (const std::exception& e) {
    if (Answer(ctx, e)) return;
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  // A panic answers 500 with an empty body.
  Response& res = ctx.res();
  ResetReply(res);
  res.status = 500;
  res.written = true;
  ctx.Abort();
  // The reply is set before the hook is called, so the client's 500 does not depend on the hook
  // succeeding.
  try {
    if (impl_->on_panic) {
      impl_->on_panic(ctx.req(), what);
    } else {
      std::fprintf(stderr, "web: panic serving %s %s: %s\n", ctx.req().method.c_str(),
                   ctx.req().path.c_str(), what.c_str());
    }
  } catch (...) {
    // The panic hook is the report: if it fails too, the 500 above and this line are what is left.
    std::fprintf(stderr, "web: panic hook failed serving %s %s: %s\n", ctx.req().method.c_str(),
                 ctx.req().path.c_str(), what.c_str());
  }
}

// Returns true once a reply is set, from a mapper or from the row's fail text, and false to have
// Run treat the error as a panic.
bool Router::Answer(Context& ctx, const std::exception& e) const {
  for (const ErrorMapper& map : impl_->mappers) {
    // Done before each mapper, so a body or content header left by one that then declined or threw
    // does not reach the next.
    ResetReply(ctx.res());
    bool mapped = false;
    try {
      mapped = map(e, ctx);
    } catch (const std::exception& failed) {
      // A mapper that throws counts as one that declined: the original error goes on to the next
      // mapper.
      std::fprintf(stderr, "web: error mapper failed on %s: %s\n", e.what(), failed.what());
      mapped = false;
    } catch (...) {
      std::fprintf(stderr, "web: error mapper failed on %s\n", e.what());
      mapped = false;
    }
    if (mapped) {
      ctx.Abort();
      return true;
    }
  }
  // Rows without a fail text stop here, among them those registered through Group::Inline or
  // Group::Any.
  if (ctx.FailText().empty()) return false;
  ResetReply(ctx.res());
  ctx.Error(500, ctx.FailText());
  ctx.Abort();
  try {
    if (impl_->on_error) impl_->on_error(ctx, e);
  } catch (...) {
    // The error hook is the report: a failing hook must not change the answer already set.
    std::fprintf(stderr, "web: error hook failed serving %s %s: %s\n", ctx.req().method.c_str(),
                 ctx.req().path.c_str(), e.what());
  }
  return true;
}

// Records the row for a method and path, so that Serve can use it without searching again. A miss
// is a result too: valid_ is true and route_ null.
void Router::Locate(std::string_view method, std::string_view path, RowMatch& out) const {
  out.valid_ = true;
  out.method_.assign(method);
  out.path_.assign(path);
  out.route_ = nullptr;
  // Emptied before the early returns, so a reused RowMatch keeps no variables of its last path.
  out.params_.clear();
  const Impl::Tree* tree = impl_->FindTree(method);
  if (tree == nullptr) return;
  Params params;
  // Searches out's own copy of the path and not the argument, so the subtraction below is between
  // pointers into one string. Variables are stored as offsets, which stay right when the RowMatch
  // is copied: "/users/42" under "/users/:id" gives offset 7 and size 2.
  const Route* r = LookupPath(tree->root, out.path_, params);
  out.route_ = r;
  if (r == nullptr) return;
  for (size_t i = 0; i < params.n; ++i) {
    const std::string_view v = params.items[i].second;
    out.params_.push_back(
        {params.items[i].first, static_cast<size_t>(v.data() - out.path_.data()), v.size()});
  }
}

bool Router::RunsInline(const RowMatch& m) {
  const auto* r = static_cast<const Route*>(m.route_);
  return r != nullptr && r->run_inline;
}

std::optional<BodyRule> Router::BodyRuleFor(const RowMatch& m) {
  const auto* r = static_cast<const Route*>(m.route_);
  // nullopt stands both for a miss and for a row with no rule of its own.
  return r != nullptr ? r->body : std::nullopt;
}

void Router::Serve(Request& req, Response& res) const {
  RowMatch m;
  Locate(req.method, req.path, m);
  Serve(req, res, m);
}

void Router::Serve(Request& req, Response& res, const RowMatch& found) const {
  RowMatch again;
  const RowMatch* m = &found;
  // The offsets are applied to req.path, so a match found for another path would cut out the wrong
  // text. In that case the row is looked up again into a local RowMatch.
  if (!found.Matches(req.method, req.path)) {
    Locate(req.method, req.path, again);
    m = &again;
  }
  const auto* route = static_cast<const Route*>(m->route_);
  if (route != nullptr) {
    for (const RowMatch::Param& p : m->params_) {
      req.params.insert_or_assign(*p.name, req.path.substr(p.at, p.size));
    }
    Context ctx(req, res);
    ctx.SetRoute(route->pattern, route->fail_text);
    if (route->ahead) ctx.SetAhead(&route->ahead);
    // Query values are text: bytes that are not UTF-8 are the client's mistake.
    if (!req.QueryIsText()) {
      ctx.Error(400, "invalid query encoding");
      return;
    }
    Run(ctx, route->chain);
    return;
  }

  const Impl::Tree* tree = impl_->FindTree(req.method);
  Params params;
  // "/" is left out, as nothing would remain of it without its slash.
  if (tree != nullptr && req.method != "CONNECT" && req.path.size() > 1) {
    // The same path with or without its final slash: redirect there, no middleware runs.
    std::string alt = req.path;
    bool strip = alt.back() == '/';
    if (strip) {
      alt.pop_back();
    } else {
      alt.push_back('/');
    }
    // Only whether a row exists matters; the variables collected are not used.
    if (LookupPath(tree->root, alt, params) != nullptr) {
      std::string location;
      const std::string& raw = req.raw_path;
      // The raw path keeps the client's escaping, so it is edited directly when it ends the way
      // the path does. With path "/a/" and raw path "/a%2F" there is no literal slash to cut, and
      // alt is escaped instead.
      if (!raw.empty() && (raw.back() == '/') == strip) {
        location = strip ? raw.substr(0, raw.size() - 1) : raw + "/";
      } else {
        location = detail::EscapePath(alt);
      }
      if (!req.raw_query.empty()) location += "?" + req.raw_query;
      // 307 has the client repeat the method and body, while clients may turn a redirected POST
      // into a GET on 301, so 301 is kept for GET.
      detail::WriteRedirect(req, res, req.method == "GET" ? 301 : 307, location);
      return;
    }
  }

  // Set before the engine-wide steps run, so they see a 404. One of them may write a reply or
  // change the status; the plain text below is used only if neither happened.
  res.status = 404;
  Context ctx(req, res);
  Run(ctx, global_);
  if (!res.written) {
    if (res.status == 404) {
      res.headers.Set("Content-Type", "text/plain");
      res.body = "404 page not found";
    }
    res.written = true;
  }
}

// ---- groups ----

Group Group::Sub(std::string_view prefix, std::vector<Handler> middleware) const {
  return Group(router_, JoinPaths(prefix_, prefix), Concat(chain_, middleware), name_);
}

Group Group::Named(std::string_view name) const {
  return Group(router_, prefix_, chain_, std::string(name));
}

void Group::Handle(std::string_view method, std::string_view path, Handler handler,
                   std::string_view fail_text, std::source_location where) {
  // Copied, so the group can register more rows. The handler goes last, after the group's steps,
  // and Add puts the engine-wide ones in front.
  std::vector<Handler> chain = chain_;
  chain.push_back(std::move(handler));
  router_->Add(method, JoinPaths(prefix_, path), std::move(chain), fail_text, false,
               {.group = name_, .file = where.file_name()});
}

void Group::Inline(std::string_view method, std::string_view path, Handler handler,
                   std::source_location where) {
  std::vector<Handler> chain = chain_;
  chain.push_back(std::move(handler));
  // The empty fail text means that an error no mapper takes, other than HttpError, ends as a
  // panic.
  router_->Add(method, JoinPaths(prefix_, path), std::move(chain), {}, true,
               {.group = name_, .file = where.file_name()});
}

std::vector<RouteRow> Router::Rows() const {
  std::vector<RouteRow> out;
  out.reserve(impl_->routes.size());
  for (const Route* r : impl_->routes) {
    out.push_back({r->method, r->pattern, r->origin.group, r->origin.file});
  }
  return out;
}

void Router::SetAhead(std::string_view method, std::string_view pattern, Handler ahead) {
  const std::string where = std::string(method) + " " + std::string(pattern);
  // Kept for a row that Add registers later; the loop below serves a row that is already there.
  impl_->aheads[where] = ahead;
  for (Route* r : impl_->routes) {
    if (r->pattern == pattern) {
      const Impl::Tree* tree = impl_->FindTree(method);
      Params params;
      // Rows of several methods can share a pattern. Looking the pattern up as if it were a path,
      // where ":id" is taken by the variable itself, finds this method's row, and the others are
      // passed over.
      if (tree != nullptr && LookupPath(tree->root, pattern, params) == r) r->ahead = ahead;
    }
  }
}

void Router::SetBodyRule(std::string_view method, std::string_view pattern, BodyRule rule) {
  const std::string where = std::string(method) + " " + std::string(pattern);
  impl_->bodies[where] = rule;
  for (Route* r : impl_->routes) {
    if (r->pattern == pattern) {
      const Impl::Tree* tree = impl_->FindTree(method);
      Params params;
      // Picks the row by method in the same way as SetAhead.
      if (tree != nullptr && LookupPath(tree->root, pattern, params) == r) r->body = rule;
    }
  }
}

void Group::Body(std::string_view method, std::string_view path, BodyRule rule) {
  // Joined as in Handle, so the key equals the one Add looks up.
  router_->SetBodyRule(method, JoinPaths(prefix_, path), rule);
}

void Group::Ahead(std::string_view method, std::string_view path, Handler ahead) {
  router_->SetAhead(method, JoinPaths(prefix_, path), std::move(ahead));
}

void Group::Any(std::string_view path, Handler h, std::source_location where) {
  // Makes a separate row for each method, with its own copy of the handler. where is passed on so
  // that the rows carry the file given to Any and not this one.
  for (std::string_view m : kAnyMethods) Handle(m, path, h, {}, where);
}

}  // namespace orvella::web
