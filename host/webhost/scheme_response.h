// Answering a request of one of the host's URI schemes.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "glib/owners.h"

namespace sarvex::webhost {

using SoupHeadersPtr = glib::Owned<SoupMessageHeaders, soup_message_headers_unref>;

// Response headers, to be filled and handed to finish_request.
SoupHeadersPtr response_headers();

// Finishes `request` with `body`, which the response then owns without a copy, and `headers`, if
// any.
void finish_request(WebKitURISchemeRequest* request, int status, const char* content_type, std::string&& body,
                    SoupHeadersPtr headers);

}  // namespace sarvex::webhost
