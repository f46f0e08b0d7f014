// Answering a request of one of the host's URI schemes.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

namespace sarvex::webhost {

// Finishes `request` with `body`, which the response then owns without a copy. `headers`, if
// any, is taken over by the response.
void finish_request(WebKitURISchemeRequest* request, int status, const char* content_type, std::string&& body,
                    SoupMessageHeaders* headers);

}  // namespace sarvex::webhost
