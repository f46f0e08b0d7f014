// What a part of the host adds to each page besides its calls: an API module and a page script.
#pragma once

#include <string>

namespace sarvex::webhost {

// `api_module`, if any, is a JavaScript expression evaluated in the page's world as each document
// is created, where `invoke(cmd, args)` and `freeze(object)` are in scope; its value, frozen,
// becomes window.__SARVEX__[NAME]. It must take nothing by a global name (the page's globals may
// already be the page's own then): syntax only, async functions for promises. `page_script`, if
// any, runs in every frame once the API object is there.
struct PageModule {
  std::string name;
  std::string api_module;
  std::string page_script;
};

}  // namespace sarvex::webhost
