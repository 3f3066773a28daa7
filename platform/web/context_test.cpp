/*
 * Checks header storage, query and URL coding, and the replies a Context writes, all without a
 * server: a request is built by hand, a Context fills a local Response, and the checks read back
 * its status, headers and body. A file reply is only described there, by path, offset and length,
 * so no file bytes are compared. The file tests share a fixture that lays out a small folder
 * before each test and removes it afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/web/web.h"

namespace orvella::web {
namespace {

namespace fs = std::filesystem;

// Splits the target at its first '?'. Without one, find gives npos, substr(0, npos) takes the
// whole target and raw_query stays empty; "/x?a=1" gives raw_path "/x" and raw_query "a=1".
Request MakeRequest(std::string method, std::string target) {
  Request r;
  r.method = std::move(method);
  r.target = target;
  size_t q = target.find('?');
  r.raw_path = target.substr(0, q);
  if (q != std::string::npos) r.raw_query = target.substr(q + 1);
  // A '+' stays a plus sign in a path, hence false here; it means a space only in the query.
  r.path = UrlDecode(r.raw_path, false);
  return r;
}

TEST(HeadersTest, NamesIgnoreCaseAndSetReplacesEveryValue) {
  Headers h;
  h.Add("X-Forwarded-For", "1.1.1.1");
  h.Add("x-forwarded-for", "2.2.2.2");
  // With several values under one name, Get gives the first one added, while Values keeps the
  // order of adding.
  EXPECT_EQ(h.Get("X-FORWARDED-FOR"), "1.1.1.1");
  EXPECT_EQ(h.Values("X-Forwarded-For"), (std::vector<std::string>{"1.1.1.1", "2.2.2.2"}));
  h.Set("X-FORWARDED-FOR", "3.3.3.3");
  EXPECT_EQ(h.Values("x-forwarded-for"), (std::vector<std::string>{"3.3.3.3"}));
  h.Del("X-Forwarded-for");
  EXPECT_FALSE(h.Has("X-Forwarded-For"));
  // Get answers a missing header with "", so only Has can tell it from an empty one.
  EXPECT_EQ(h.Get("X-Forwarded-For"), "");
}

TEST(RequestTest, QueryDecodesAndTellsAbsentFromEmpty) {
  // One pair for each case: a repeated key, '+' as a space, percent-encoded UTF-8, an empty value,
  // a key without '=', a malformed escape and an escaped key.
  Request r =
      MakeRequest("GET", "/x?a=1&b=x+y&c=%E4%B8%AD%E6%96%87&empty=&flag&a=2&bad=%zz&k%20ey=v");
  EXPECT_EQ(r.Query("a"), "1");
  EXPECT_EQ(r.QueryAll("a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(r.Query("b"), "x y");
  EXPECT_EQ(r.Query("c"), "中文");
  EXPECT_EQ(r.Query("k ey"), "v");
  // "empty=" and the bare "flag" both count as present with an empty value; nullopt is kept for a
  // key without a usable pair.
  EXPECT_EQ(r.QueryOpt("empty"), std::optional<std::string>(""));
  EXPECT_EQ(r.QueryOpt("flag"), std::optional<std::string>(""));
  EXPECT_EQ(r.QueryOpt("missing"), std::nullopt);
  EXPECT_EQ(r.QueryOpt("bad"), std::nullopt);  // malformed escape: the pair is dropped
}

TEST(UrlCodingTest, RoundTripsAndKeepsMalformedEscapes) {
  EXPECT_EQ(UrlEncode("a b&c=d/中"), "a+b%26c%3Dd%2F%E4%B8%AD");
  EXPECT_EQ(UrlDecode(UrlEncode("a b&c=d/中"), true), "a b&c=d/中");
  // "%2" lacks its second hex digit and stays as text, while the '+' before it is still decoded. A
  // query pair with a bad escape is dropped instead.
  EXPECT_EQ(UrlDecode("a+b%2", true), "a b%2");
  EXPECT_EQ(UrlDecode("a+b%41", false), "a+bA");
}

TEST(ContextTest, JsonKeepsKeyOrderAndWritesUtf8) {
  Request req = MakeRequest("GET", "/");
  Response res;
  Context c(req, res);
  ojson body = ojson::object();
  body["zeta"] = "请先修改";
  body["alpha"] = 1;
  // The literal is split because a hex escape takes in all hex digits that follow, and 'b' is one.
  // The lone 0xFF is not valid UTF-8 and must come out as U+FFFD, the bytes EF BF BD.
  body["broken"] = std::string(
      "a\xff"
      "b");
  c.JSON(201, body);
  EXPECT_EQ(res.status, 201);
  EXPECT_EQ(res.headers.Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(res.body,
            "{\"zeta\":\"请先修改\",\"alpha\":1,\"broken\":\"a\xEF\xBF\xBD"
            "b\"}");
  EXPECT_TRUE(res.written);

  // A second reply on the same Response must replace the first body, not add to it.
  c.Error(400, "请求无效");
  EXPECT_EQ(res.body, R"({"error":"请求无效"})");
}

TEST(ContextTest, RedirectResolvesRelativeLocations) {
  struct Case {
    std::string method, path, location, want;
  };
  // "c" is resolved against the folder of /a/b and gives /a/c; "../x?q=1" climbs from /a/b/ to /a/
  // and keeps its query. A rooted path and a full URL stay as given.
  const std::vector<Case> cases = {
      {"GET", "/a/b", "c", "/a/c"},
      {"GET", "/a/b/", "../x?q=1", "/a/x?q=1"},
      {"POST", "/a/b", "/admin/", "/admin/"},
      {"GET", "/a", "https://example.com/y", "https://example.com/y"},
  };
  for (const auto& c : cases) {
    Request req = MakeRequest(c.method, c.path);
    Response res;
    Context ctx(req, res);
    ctx.Redirect(302, c.location);
    EXPECT_EQ(res.status, 302);
    EXPECT_EQ(res.headers.Get("Location"), c.want) << c.location;
    // The GET rows carry a short body with the redirect; the POST row must have none.
    EXPECT_EQ(res.body.empty(), c.method != "GET");
  }
  Request req = MakeRequest("GET", "/");
  Response res;
  Context ctx(req, res);
  // 200 is not a redirect status, so the call must throw.
  EXPECT_THROW(ctx.Redirect(200, "/x"), std::invalid_argument);
}

// The process id in the folder name keeps test processes running side by side apart. Tests within
// one process run in turn and reuse the name, so each one starts by clearing it.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvella-web-file-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // Must come before the writes, since an ofstream creates files but not folders.
    fs::create_directories(dir_ / "site");
    Write("app.css", "body{}");
    Write("data.bin", "0123456789");
    // The names from here to "pic" have no extension, so their type can come only from their
    // bytes.
    Write("page", "  <!DOCTYPE html><html></html>");
    Write("note", "纯文本 text");
    Write("blob", std::string("\x01\x02\x03", 3));
    // Twelve bytes: the eight of the PNG signature and four of filler.
    Write("pic", std::string("\x89PNG\r\n\x1a\n....", 12));
    Write("site/index.html", "<p>index</p>");
    // A fixed modification time makes the dates exact.
    fs::last_write_time(dir_ / "data.bin",
                        std::chrono::file_clock::from_sys(
                            std::chrono::sys_seconds(std::chrono::seconds(1700000000))));
  }
  // Deleting a file needs write permission on its folder, not on the file, so this also works
  // after a test has taken away all permissions of app.css.
  void TearDown() override { fs::remove_all(dir_); }

  // The temporary stream closes at the end of the statement, so the bytes are written before SetUp
  // stamps data.bin; a later flush would change its modification time.
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  // The file on disk and the request target are passed separately, because some answers depend on
  // the path asked for: the index.html redirect, the slash after a folder and the refusal of a
  // backslash.
  Response Serve(const std::string& file, const std::string& target,
                 std::vector<std::pair<std::string, std::string>> headers = {},
                 const std::string& method = "GET") {
    Request req = MakeRequest(method, target);
    for (auto& [k, v] : headers) req.headers.Add(k, v);
    Response res;
    Context c(req, res);
    c.File((dir_ / file).string());
    return res;
  }

  fs::path dir_;
};

constexpr const char* kMtime = "Tue, 14 Nov 2023 22:13:20 GMT";  // 1700000000

TEST_F(FileTest, WholeFileWithTypeDateAndLength) {
  Response res = Serve("data.bin", "/files/data.bin");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.headers.Get("Last-Modified"), kMtime);
  EXPECT_EQ(res.headers.Get("Accept-Ranges"), "bytes");
  EXPECT_EQ(res.headers.Get("Content-Length"), "10");
  // ASSERT stops the test here, as the lines below dereference the optional.
  ASSERT_TRUE(res.file.has_value());
  EXPECT_EQ(res.file->path, (dir_ / "data.bin").string());
  EXPECT_EQ(res.file->offset, 0u);
  EXPECT_EQ(res.file->length, 10u);
  EXPECT_EQ(res.headers.Get("Content-Type"), "application/octet-stream");
}

TEST_F(FileTest, ContentTypeByExtensionElseSniffed) {
  struct Case {
    std::string file, want;
  };
  const std::vector<Case> cases = {
      {"app.css", "text/css; charset=utf-8"},
      {"page", "text/html; charset=utf-8"},
      {"note", "text/plain; charset=utf-8"},
      {"blob", "application/octet-stream"},
      {"pic", "image/png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Serve(c.file, "/" + c.file).headers.Get("Content-Type"), c.want) << c.file;
  }
  // The extension matches whatever its case, and a dot in a folder name does not count: the last
  // segment of "/x.d/noext" has no extension.
  EXPECT_EQ(MimeTypeByExtension("/x/app.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(MimeTypeByExtension("/x.d/noext"), "");
}

TEST_F(FileTest, ByteRanges) {
  struct Case {
    std::string range;
    int status;
    uint64_t offset, length;
    std::string content_range;
  };
  // data.bin holds bytes 0 to 9. "bytes=7-" runs to the end and "bytes=-3" means the last three,
  // so both give offset 7 and length 3; 5-100 is cut to 5-9. A start at 10 is past the last byte,
  // and the reply then names the size; a backward range or another unit gets 416 without
  // Content-Range.
  const std::vector<Case> cases = {
      {"bytes=0-4", 206, 0, 5, "bytes 0-4/10"},
      {"bytes=7-", 206, 7, 3, "bytes 7-9/10"},
      {"bytes=-3", 206, 7, 3, "bytes 7-9/10"},
      {"bytes=5-100", 206, 5, 5, "bytes 5-9/10"},
      {"bytes=0-1,4-5", 200, 0, 10, ""},  // several ranges: the whole file
      {"bytes=10-", 416, 0, 0, "bytes */10"},
      {"bytes=5-2", 416, 0, 0, ""},
      {"items=0-1", 416, 0, 0, ""},
  };
  for (const auto& c : cases) {
    Response res = Serve("data.bin", "/data.bin", {{"Range", c.range}});
    EXPECT_EQ(res.status, c.status) << c.range;
    EXPECT_EQ(res.headers.Get("Content-Range"), c.content_range) << c.range;
    if (c.status == 416) {
      EXPECT_FALSE(res.file.has_value());
      // Only the first 13 characters, the length of "invalid range", are fixed; the rest of the
      // message may vary.
      EXPECT_EQ(res.body.substr(0, 13), "invalid range") << c.range;
    } else {
      ASSERT_TRUE(res.file.has_value()) << c.range;
      EXPECT_EQ(res.file->offset, c.offset) << c.range;
      EXPECT_EQ(res.file->length, c.length) << c.range;
      // The length is that of the part sent, not of the file: 3 for "bytes=7-".
      EXPECT_EQ(res.headers.Get("Content-Length"), std::to_string(c.length)) << c.range;
    }
  }
}

TEST_F(FileTest, ConditionalRequests) {
  // Not modified since the file's time (or later): 304 without a body type.
  Response res = Serve("data.bin", "/data.bin", {{"If-Modified-Since", kMtime}});
  EXPECT_EQ(res.status, 304);
  EXPECT_FALSE(res.file.has_value());
  EXPECT_FALSE(res.headers.Has("Content-Type"));
  EXPECT_EQ(res.headers.Get("Last-Modified"), kMtime);

  // One second before the file's time, so the file counts as modified and is sent.
  res = Serve("data.bin", "/data.bin", {{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:19 GMT"}});
  EXPECT_EQ(res.status, 200);
  // Only GET and HEAD are answered 304.
  res = Serve("data.bin", "/data.bin", {{"If-Modified-Since", kMtime}}, "POST");
  EXPECT_EQ(res.status, 200);

  // A stale If-Range turns the range request into a whole-file answer.
  res = Serve("data.bin", "/data.bin",
              {{"Range", "bytes=0-1"}, {"If-Range", "Mon, 13 Nov 2023 00:00:00 GMT"}});
  EXPECT_EQ(res.status, 200);
  // With the file's own date the range stays in force.
  res = Serve("data.bin", "/data.bin", {{"Range", "bytes=0-1"}, {"If-Range", kMtime}});
  EXPECT_EQ(res.status, 206);

  // The file changed on the 14th, after the date given, so the precondition fails.
  res = Serve("data.bin", "/data.bin", {{"If-Unmodified-Since", "Mon, 13 Nov 2023 00:00:00 GMT"}});
  EXPECT_EQ(res.status, 412);
}

TEST_F(FileTest, RedirectsErrorsAndFolders) {
  // A target ending in /index.html is sent to its folder with the query kept; "./" seen from
  // /admin/index.html is /admin/.
  Response res = Serve("site/index.html", "/admin/index.html?v=2");
  EXPECT_EQ(res.status, 301);
  EXPECT_EQ(res.headers.Get("Location"), "./?v=2");

  res = Serve("missing.txt", "/missing.txt");
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "404 page not found\n");
  EXPECT_EQ(res.headers.Get("Content-Type"), "text/plain; charset=utf-8");

  // The system reports this as ENOTDIR rather than ENOENT, and both must end as 404.
  res = Serve("app.css/inner", "/x");  // a file used as a folder
  EXPECT_EQ(res.status, 404);

  // %5C decodes to a backslash, so the path is refused even though app.css itself exists.
  res = Serve("app.css", "/admin/..%5Capp.css");
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(res.body, "invalid URL path\n");

  // Without the final slash a browser would resolve the page's relative links against /admin/
  // instead of /admin/site/.
  res = Serve("site", "/admin/site");
  EXPECT_EQ(res.status, 301);
  EXPECT_EQ(res.headers.Get("Location"), "site/");
  res = Serve("site", "/admin/site/");
  EXPECT_EQ(res.status, 200);
  ASSERT_TRUE(res.file.has_value());
  EXPECT_EQ(res.file->path, (dir_ / "site/index.html").string());
  EXPECT_EQ(res.headers.Get("Content-Type"), "text/html; charset=utf-8");
}

TEST_F(FileTest, UnreadableFileIsForbidden) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
  // The file can still be found, as that needs only search permission on the folder, but not
  // opened; hence 403 and not 404.
  fs::permissions(dir_ / "app.css", fs::perms::none);
  Response res = Serve("app.css", "/app.css");
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(res.body, "403 Forbidden\n");
}

}  // namespace
}  // namespace orvella::web
