/*
 * Lets staff draft, create, list and run teaching agents that answer from slices of their
 * libraries. Each endpoint passes Gate first, which yields the caller's ID; those that call the
 * model also require it to be configured before reading the body. CreateAgent stores the workflow
 * as JSON text, and RunAgent decodes it again through Nodes, carrying material and output from
 * node to node. A finished run is saved with its node results, and ListRuns returns the saved
 * runs.
 */
#include "internal/features/ai/teaching/handler.h"
#include "internal/repository/ai/teach_buddy.h"
#include "internal/runtime/config/config.h"
#include "internal/services/ai/teachbuddy/rank.h"
#include "pkg/text/json_kind.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::ai::teaching {
namespace {

using web::ojson;
using json = nlohmann::json;

// The limit given to TopSlices, which bounds how much material one retrieval adds to a prompt.
constexpr size_t kRunSlices = 4;

// An empty prompt falls back to the agent's own prompt and a library_id of 0 to the agent's
// libraries, so a field that did not decode still leaves a usable node.
struct FlowNode {
  std::string id, type, prompt;
  int64_t library_id = 0;
};

// The workflow's nodes as far as they decode; the default four when none does.
std::vector<FlowNode> Nodes(const repository::TeachAgent& a) {
  std::vector<FlowNode> out;
  // Parsing does not throw: broken text gives a discarded value, which is not an object, and so
  // ends in the default nodes.
  const json doc = json::parse(a.workflow_json, nullptr, false);
  const json* nodes = doc.is_object() ? text::MemberFold(doc, "nodes") : nullptr;
  if (nodes != nullptr && nodes->is_array()) {
    for (const json& n : *nodes) {
      // Entries that are not objects are skipped one by one: [1, {"type": "llm"}] yields a single
      // node with an empty ID.
      if (!n.is_object()) continue;
      FlowNode f;
      auto str = [&](std::string_view k) {
        const json* v = text::MemberFold(n, k);
        return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
      };
      f.id = str("id");
      f.type = str("type");
      f.prompt = str("prompt");
      // Only a JSON integer counts; "7" in quotes leaves library_id at 0.
      if (const json* v = text::MemberFold(n, "library_id");
          v != nullptr && v->is_number_integer()) {
        f.library_id = v->get<int64_t>();
      }
      out.push_back(std::move(f));
    }
  }
  // The "{}" that CreateAgent stores for an agent without a workflow arrives here and becomes
  // question, retrieve, model, output, with the agent's prompt on the model node.
  if (out.empty()) {
    out = {
        {"q", "question", ""}, {"r", "retrieve", ""}, {"l", "llm", a.prompt}, {"o", "output", ""}};
  }
  return out;
}

// A read failure is logged and becomes an empty list, so the run goes on without material instead
// of failing.
std::vector<repository::TeachSlice> SlicesOf(repository::Store& store, int64_t user,
                                             const std::vector<int64_t>& libraries) {
  try {
    return repository::ListTeachSlicesByLibraries(store, user, libraries);
  } catch (const std::exception& e) {
    log::Warn("teach buddy agent slices unreadable", {{"error", pg::ErrorMessage(e)}});
    return {};
  }
}

ojson NodeResult(const std::string& id, const std::string& type, const std::string& output) {
  return ojson{{"id", id}, {"type", type}, {"output", output}};
}

}  // namespace

// One line per chosen slice, code first: code "A1" with content "Heat slowly" becomes "A1 Heat
// slowly" and a line break. No slices give an empty string.
std::string RetrievedMaterial(std::string_view input,
                              const std::vector<repository::TeachSlice>& slices) {
  std::string material;
  for (const auto& s : TopSlices(input, slices, kRunSlices))
    material += s.code + " " + s.content + "\n";
  return material;
}

void Handler::ListAgents(web::Context& c) const {
  const int64_t me = Gate(c, false);
  ojson items = ojson::array();
  for (const auto& a : repository::ListTeachAgents(store, me))
    items.push_back(repository::ToJSON(a));
  c.JSON(200, ojson{{"items", std::move(items)}});
}

// Stores nothing: the reply is a draft, and an agent comes into being only through CreateAgent.
void Handler::SuggestAgent(web::Context& c) const {
  Gate(c, true);
  RequireModel();
  std::string description;
  web::Binder b(c);
  b.Text("description", description);
  if (!b.Ok() || text::TrimSpace(description).empty()) {
    throw web::HttpError(400, "请用自然语言描述要创建的智能体");
  }
  const std::string prompt = std::string("根据描述草拟一个实验教学智能体。只输出 JSON：") +
                             R"({"name":"","scene":"","prompt":""})" +
                             "。提示规则要求回答依据知识库，不要编造实验步骤。\n描述：" +
                             description;
  std::string reply;
  try {
    reply = ModelClient().Generate(prompt, true, c.ClientGoneCheck());
  } catch (const orvella::nlquery::ModelError& e) {
    throw web::HttpError(502, std::string("生成失败: ") + e.what());
  }
  // The model's reply is free text, so it is trimmed, narrowed by JSONObjectSpan and parsed
  // without throwing; what still is not an object is answered with 502 below.
  const json j = json::parse(text::JSONObjectSpan(text::TrimSpace(reply)), nullptr, false);
  auto str = [&](std::string_view k) {
    const json* v = j.is_object() ? text::MemberFold(j, k) : nullptr;
    return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
  };
  // A name that is missing, empty or not a string makes the draft unusable; scene and prompt may
  // come back empty.
  if (!j.is_object() || str("name").empty()) throw web::HttpError(502, "模型没有返回可用配置");
  c.JSON(200, ojson{{"name", str("name")}, {"scene", str("scene")}, {"prompt", str("prompt")}});
}

// Unknown choices fall back instead of being refused: visibility "public" is stored as "self" and
// an unknown create_mode as "llm". The owner is the caller, whatever the body says.
void Handler::CreateAgent(web::Context& c) const {
  const int64_t me = Gate(c, true);
  repository::TeachAgent a;
  json workflow;
  web::Binder b(c);
  b.Text("name", a.name);
  b.Text("scene", a.scene);
  b.Text("prompt", a.prompt);
  b.Ints("library_ids", a.library_ids);
  b.Text("visibility", a.visibility);
  b.Text("create_mode", a.create_mode);
  b.Raw("workflow", workflow);
  // Trimmed before the check, so that a name of blanks is refused and the stored name has no outer
  // spaces.
  a.name = text::TrimSpace(a.name);
  if (!b.Ok() || a.name.empty()) throw web::HttpError(400, "请填写智能体名称");
  a.visibility = a.visibility == "all" ? "all" : "self";
  a.create_mode = a.create_mode == "workflow" ? "workflow" : "llm";
  a.owner_user_id = me;
  a.workflow_json = workflow.is_null() ? "{}" : workflow.dump();
  c.JSON(200, repository::ToJSON(repository::CreateTeachAgent(store, a)));
}

// A run is either a single model call or a walk through the workflow's nodes in their stored
// order. It is saved only after all steps succeed.
void Handler::RunAgent(web::Context& c) const {
  const int64_t me = Gate(c, true);
  RequireModel();
  repository::TeachAgent agent;
  try {
    agent = repository::GetTeachAgent(store, web::PathInt(c), me);
  } catch (const std::exception& e) {
    // The code below relies on this call to end the request; if it returned, the run would go on
    // with an empty agent.
    RecordNotThere(e, "智能体不存在", "agent", web::PathInt(c));
  }
  std::string input;
  web::Binder b(c);
  b.Text("input", input);
  if (!b.Ok() || text::TrimSpace(input).empty()) throw web::HttpError(400, "请输入问题");
  // Loaded once up front, for the single call as well as for retrieve nodes that name no library.
  const std::vector<repository::TeachSlice> slices = SlicesOf(store, me, agent.library_ids);
  const orvella::nlquery::OllamaClient model = ModelClient();
  const auto cancelled = c.ClientGoneCheck();
  // Every model call carries the user's original input; an earlier node's output is not fed into
  // the next prompt, only the material is.
  auto step = [&](const std::string& prompt, const std::string& material) {
    return model.Generate(prompt + "\n\n问题：" + input + "\n\n资料：\n" + material, false,
                          cancelled);
  };
  ojson results = ojson::array();
  std::string output;
  try {
    if (agent.create_mode != "workflow") {
      try {
        output = step(agent.prompt, RetrievedMaterial(input, slices));
        results.push_back(NodeResult("llm", "llm", output));
      } catch (const orvella::nlquery::ModelError& e) {
        // The model's error text is recorded as this node's output before rethrowing, so the 502
        // reply built by the outer handler shows where the run stopped.
        results.push_back(NodeResult("llm", "llm", e.what()));
        throw;
      }
    } else {
      // Filled by a retrieve node and read by the model nodes after it, so order matters: a model
      // node placed before any retrieve node gets empty material. A second retrieve node replaces
      // the text of the first.
      std::string material;
      for (const FlowNode& n : Nodes(agent)) {
        // A node whose type matches none of the four branches is passed over and leaves no entry
        // in the results.
        if (n.type == "question") {
          results.push_back(NodeResult(n.id, n.type, input));
        } else if (n.type == "retrieve") {
          material = RetrievedMaterial(
              input,
              n.library_id > 0 ? SlicesOf(store, agent.owner_user_id, {n.library_id}) : slices);
          results.push_back(NodeResult(n.id, n.type, material));
        } else if (n.type == "llm") {
          try {
            output = step(n.prompt.empty() ? agent.prompt : n.prompt, material);
          } catch (const orvella::nlquery::ModelError& e) {
            results.push_back(NodeResult(n.id, n.type, e.what()));
            throw;
          }
          results.push_back(NodeResult(n.id, n.type, output));
        } else if (n.type == "output") {
          // Without a model node, or when the model returned nothing, the retrieved material
          // becomes the run's output.
          if (output.empty()) output = material;
          results.push_back(NodeResult(n.id, n.type, output));
        }
      }
    }
  } catch (const orvella::nlquery::ModelError& e) {
    // Returns before the insert, so a run stopped by a model error is reported with its partial
    // results but not saved.
    c.JSON(502, ojson{{"error", e.what()}, {"node_results", std::move(results)}});
    return;
  }
  c.SetFailText("保存失败");
  // The results are dumped here before the reply moves them away; the other order would store an
  // emptied value.
  const int64_t run =
      repository::InsertTeachAgentRun(store, agent.id, me, input, output, results.dump());
  c.JSON(200, ojson{{"run_id", run}, {"output", output}, {"node_results", std::move(results)}});
}

// The caller's ID is passed with the agent's ID, and a failed lookup takes the same path as in
// RunAgent.
void Handler::ListRuns(web::Context& c) const {
  const int64_t me = Gate(c, false);
  std::vector<repository::TeachAgentRun> runs;
  try {
    runs = repository::ListTeachAgentRuns(store, web::PathInt(c), me);
  } catch (const std::exception& e) {
    RecordNotThere(e, "智能体不存在", "agent", web::PathInt(c));
  }
  ojson items = ojson::array();
  for (const auto& r : runs) items.push_back(repository::ToJSON(r));
  c.JSON(200, ojson{{"items", std::move(items)}});
}

}  // namespace orvella::features::ai::teaching
