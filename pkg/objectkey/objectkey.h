// The rules every object key that a request names, and every client file name that lends a new
// key its extension, must pass before the key reaches the object store.
#pragma once

#include <string>
#include <string_view>

namespace orvella::objectkey {

// Whether a key may name an object: not empty, and none of its "/"-separated segments is empty,
// "." or ".."; no backslash and no control character (below U+0020, or DEL) anywhere in it.
bool Safe(std::string_view key);

// Whether a key is Safe and lies inside the folder `prefix` (which ends with "/"), naming
// something below it rather than the folder itself.
bool Under(std::string_view key, std::string_view prefix);

// The extension a client file name lends a new key: scanning from the last character, the first
// "." met before any "/" or "\" starts it, letter case kept. It is used only when it is "." and
// 1 to 10 ASCII letters or digits; a name without one gives `none`, a name with any other
// ("video.", ".tar.gz" gives ".gz", "a.b c", a control character) gives `bad`.
std::string Extension(std::string_view file_name, std::string_view none, std::string_view bad);
// The same with one fallback for both cases.
std::string Extension(std::string_view file_name, std::string_view fallback);

}  // namespace orvella::objectkey
