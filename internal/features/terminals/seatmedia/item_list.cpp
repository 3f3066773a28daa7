#include "internal/features/terminals/seatmedia/item_list.h"

#include <nlohmann/json.hpp>

namespace orvella::features::terminals::seatmedia {
namespace {

std::string ItemListKind(const web::json& v) {
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

// `text` with every field name of an element's failure written as the element's path.
std::string ItemListPrefixed(std::string text, const std::string& path) {
  for (std::string_view marker : {std::string_view("Key: '"), std::string_view("into field ")}) {
    size_t at = 0;
    while ((at = text.find(marker, at)) != std::string::npos) {
      at += marker.size();
      text.insert(at, path + ".");
      at += path.size() + 1;
    }
  }
  return text;
}

}  // namespace

std::string BindItemList(web::Binder& body, std::string_view key,
                         const std::function<void(web::Binder&, size_t)>& bind_item) {
  web::json list;
  body.Raw(key, list).Required();
  if (!body.Ok()) return body.Message();
  const std::string name(key);
  if (!list.is_array()) {
    return "json: cannot unmarshal " + ItemListKind(list) + " into field " + name +
           " of type array";
  }
  if (list.empty()) {
    return "Key: '" + name + "' Error:Field validation for '" + name + "' failed on the 'min' tag";
  }
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string path = name + "[" + std::to_string(i) + "]";
    if (!list[i].is_object()) {
      return "json: cannot unmarshal " + ItemListKind(list[i]) + " into field " + path +
             " of type object";
    }
    web::Binder item(list[i].dump());
    bind_item(item, i);
    if (!item.Ok()) return ItemListPrefixed(item.Message(), path);
  }
  return "";
}

}  // namespace orvella::features::terminals::seatmedia
