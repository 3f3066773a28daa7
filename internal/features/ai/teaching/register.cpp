/*
 * Binds the teaching assistant's handler methods to their routes below /teach-buddy in the
 * signed-in group. Permissions are not checked here but in the methods, through Gate.
 */
#include <memory>

#include "internal/features/ai/teaching/handler.h"
#include "internal/features/ai/teaching/teaching.h"

namespace orvella::features::ai {

// The text beside each route is its default failure message; a method may replace it with
// SetFailText as it goes on.
void RegisterTeachingRows(middleware::RouteGroups& g, TeachingDeps deps) {
  using H = teaching::Handler;
  using middleware::Bind;
  // One constant handler serves all the routes, and shared ownership lets it outlive this
  // function. It holds only references, so the configuration, store and object client must live as
  // long as the routes.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group tb = g.authed.Sub("/teach-buddy");
  tb.GET("/status", Bind(h, &H::Status), "status failed");
  tb.GET("/libraries", Bind(h, &H::ListLibraries), "list libraries failed");
  tb.POST("/libraries", Bind(h, &H::CreateLibrary), "create library failed");
  tb.GET("/libraries/:id/documents", Bind(h, &H::ListDocuments), "list documents failed");
  tb.POST("/libraries/:id/documents", Bind(h, &H::UploadDocument), "保存文档失败");
  tb.GET("/documents/:id/slices", Bind(h, &H::ListSlices), "list slices failed");
  tb.PUT("/slices/:id", Bind(h, &H::UpdateSlice), "切片不存在");
  tb.POST("/documents/:id/quiz", Bind(h, &H::CreateQuiz), "保存测评失败");
  tb.POST("/quizzes/:id/submit", Bind(h, &H::SubmitQuiz), "保存失败");
  tb.POST("/documents/:id/ask", Bind(h, &H::Ask), "ask failed");
  tb.GET("/agents", Bind(h, &H::ListAgents), "list agents failed");
  tb.POST("/agents/suggest", Bind(h, &H::SuggestAgent), "suggest failed");
  tb.POST("/agents", Bind(h, &H::CreateAgent), "保存智能体失败");
  tb.POST("/agents/:id/run", Bind(h, &H::RunAgent), "保存失败");
  tb.GET("/agents/:id/runs", Bind(h, &H::ListRuns), "list runs failed");
}

}  // namespace orvella::features::ai
