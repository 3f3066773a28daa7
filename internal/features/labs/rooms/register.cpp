#include <memory>

#include "internal/features/labs/rooms/handler.h"
#include "internal/features/labs/rooms/rooms.h"

namespace orvella::features::labs {

void RegisterRoomsRows(middleware::RouteGroups& g, RoomsDeps deps) {
  using H = rooms::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});

  g.exam_people.GET("/labs", Bind(h, &H::ListLabs), "list labs failed");

  web::Group& a = g.admin;
  a.POST("/labs", Bind(h, &H::CreateLab), "create lab failed");
  a.GET("/labs/:id", Bind(h, &H::GetLab), "get lab failed");
  a.PUT("/labs/:id", Bind(h, &H::UpdateLab), "update lab failed");
  a.DELETE_("/labs/:id", Bind(h, &H::DeleteLab), "delete lab failed");
  a.GET("/labs/:id/seats", Bind(h, &H::ListSeats), "list seats failed");
  a.POST("/labs/:id/seats", Bind(h, &H::CreateSeat), "create seat failed, device_sn may duplicate");
  a.PUT("/labs/:id/seat-layout", Bind(h, &H::SaveSeatLayout), "save layout failed");
  a.PUT("/seats/:id", Bind(h, &H::UpdateSeat), "update seat failed, device_sn may duplicate");
  a.DELETE_("/seats/:id", Bind(h, &H::DeleteSeat), "delete seat failed");
  // Seat operations (allow-swap, clear-sn).
  a.POST("/seats/:id/allow-swap", Bind(h, &H::AllowSeatSwap), "allow swap failed");
  a.POST("/seats/:id/clear-sn", Bind(h, &H::ClearSeatSN), "clear sn failed");
}

}  // namespace orvella::features::labs
