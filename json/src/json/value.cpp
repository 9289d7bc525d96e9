/*
 * Looks up an object member without copying it, so the returned pointer is good only while that
 * member stays in the map.
 */
#include "json/value.hpp"

namespace json {

const Value* Value::find(const std::string& key) const {
  const Object* object = if_object();
  if (object == nullptr) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

}  // namespace json
