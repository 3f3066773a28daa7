// Binding a body key that holds a list of objects, each checked like a body of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/web/bind.h"

namespace orvella::features::terminals::seatmedia {

// Binds `key` of `body` as a required list of at least one object and hands each element, as a
// Binder of its own, to `bind_item` with its index. Returns the first failure's text ("" when
// every element bound and passed its checks). A failure inside an element names the element:
//   Key: 'items[1].role' Error:Field validation for 'role' failed on the 'required' tag
std::string BindItemList(web::Binder& body, std::string_view key,
                         const std::function<void(web::Binder&, size_t)>& bind_item);

}  // namespace orvella::features::terminals::seatmedia
