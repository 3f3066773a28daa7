// The streaming writer against DumpJSON of the tree it stands for, and the tree writer against
// the tree itself: the same bytes for texts that need escaping or replacing, every number form,
// times, nested and empty containers, and the list bodies.
#include "platform/web/json_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "pkg/text/text.h"

namespace orvella::web {
namespace {

using ojson = nlohmann::ordered_json;

// One record written through either writer, with every kind of member.
template <class W>
void WriteSample(W& w, const std::string& text, double real, std::optional<int64_t> opt,
                 std::optional<TimePoint> at) {
  w.BeginObject();
  w.Field("text", text);
  w.Field("real", real);
  w.Field("int", int64_t{-42});
  w.Field("unsigned", uint64_t{18446744073709551615ULL});
  w.Field("small", 7);
  w.Field("flag", true);
  w.Opt("opt", opt);
  w.NonEmpty("maybe", text);
  w.OptTime("at", at);
  w.OptNanoTime("at_nano", at);
  w.Key("nothing");
  w.Null();
  w.Field("tree", ojson{{"b", 1}, {"a", {1.5, "x", nullptr}}});
  w.Field("names", std::vector<std::string>{"一", "二"});
  w.Key("empty_list");
  w.BeginArray();
  w.EndArray();
  w.Key("empty_object");
  w.BeginObject();
  w.EndObject();
  w.Key("nested");
  w.BeginArray();
  w.BeginObject();
  w.Field("k", "v");
  w.EndObject();
  w.BeginArray();
  w.Int(1);
  w.Int(2);
  w.EndArray();
  w.EndArray();
  w.EndObject();
}

// The same record as a tree built key by key, as reply forms were built.
ojson SampleTree(const std::string& text, double real, std::optional<int64_t> opt,
                 std::optional<TimePoint> at) {
  ojson j;
  j["text"] = text;
  j["real"] = real;
  j["int"] = -42;
  j["unsigned"] = uint64_t{18446744073709551615ULL};
  j["small"] = 7;
  j["flag"] = true;
  if (opt) j["opt"] = *opt;
  if (!text.empty()) j["maybe"] = text;
  if (at) j["at"] = text::FormatRFC3339(*at);
  if (at) j["at_nano"] = text::FormatRFC3339Nano(*at);
  j["nothing"] = nullptr;
  j["tree"] = ojson{{"b", 1}, {"a", {1.5, "x", nullptr}}};
  j["names"] = std::vector<std::string>{"一", "二"};
  j["empty_list"] = ojson::array();
  j["empty_object"] = ojson::object();
  j["nested"] = ojson::array({ojson{{"k", "v"}}, ojson::array({1, 2})});
  return j;
}

TEST(JSONWriter, WritesWhatDumpJSONWritesOfTheTree) {
  const TimePoint at = std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} +
                       std::chrono::hours{10} + std::chrono::seconds{56} +
                       std::chrono::microseconds{250};
  struct Case {
    std::string text;
    double real;
    std::optional<int64_t> opt;
    std::optional<TimePoint> at;
  };
  const std::vector<Case> cases = {
      {"plain", 2, 5, at},
      {"", 0.5, std::nullopt, std::nullopt},
      {"quote \" backslash \\ tab \t newline \n", 1e-7, 0, at},
      {std::string("nul \0 inside", 12), 1e21, -1, std::nullopt},
      {"bad \xff\xfe utf-8", 0.000001, std::nullopt, at},
      {"中文 and \u3000 wide", 123456.789, 1, std::nullopt},
      {"x", std::numeric_limits<double>::infinity(), 1, std::nullopt},
      {"x", std::nan(""), 1, std::nullopt},
      {"x", -0.0, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = "prefix:";  // appends to what the string holds
    JSONWriter w(out);
    WriteSample(w, c.text, c.real, c.opt, c.at);
    const ojson tree = SampleTree(c.text, c.real, c.opt, c.at);
    EXPECT_EQ(out, "prefix:" + DumpJSON(tree));

    JSONTreeWriter t;
    WriteSample(t, c.text, c.real, c.opt, c.at);
    const ojson built = t.Take();
    EXPECT_EQ(DumpJSON(built), DumpJSON(tree));
    if (std::isfinite(c.real)) {
      EXPECT_EQ(built, tree);
    }
  }
}

TEST(JSONWriter, TextsWithASpecialByteAnywhere) {
  // Texts of 1 to 19 bytes with one byte of each kind at each place: escaped, replaced or copied
  // as DumpJSON of the text writes them.
  const std::string specials[] = {"\"", "\\",   "\n",       "\x01",         "\x1f", "\x7f",
                                  " ",  "\xc3", "\xc3\xa9", "\xe4\xb8\xad", "\xff"};
  for (size_t len = 1; len < 20; ++len) {
    for (size_t at = 0; at < len; ++at) {
      for (const std::string& sp : specials) {
        std::string text(len, 'a');
        text.replace(at, 1, sp);
        std::string out;
        JSONWriter w(out);
        w.String(text);
        EXPECT_EQ(out, DumpJSON(ojson(text))) << len << " " << at;
        // The same text as the second key of an object.
        std::string object;
        JSONWriter k(object);
        k.BeginObject();
        k.Field("a", 1);
        k.Field(text, 2);
        k.EndObject();
        EXPECT_EQ(object, DumpJSON(ojson{{"a", 1}, {text, 2}})) << len << " " << at;
      }
    }
  }
}

TEST(JSONWriter, ListBodies) {
  auto each = [](JSONWriter& w, int v) {
    w.BeginObject();
    w.Field("v", v);
    w.EndObject();
  };
  EXPECT_EQ(WriteItems(std::vector<int>{}, each), R"({"items":[]})");
  EXPECT_EQ(WriteItems(std::vector<int>{1, 2}, each), R"({"items":[{"v":1},{"v":2}]})");
  EXPECT_EQ(WriteItemsPage(std::vector<int>{}, 0, 1, 20, each),
            R"({"items":[],"total":0,"page":1,"page_size":20})");
  EXPECT_EQ(WriteItemsPage(std::vector<int>{3}, 41, 3, 20, each),
            R"({"items":[{"v":3}],"total":41,"page":3,"page_size":20})");
}

}  // namespace
}  // namespace orvella::web
