/*
 * Answers a custom-scheme request from a string in memory, passing the string's own buffer on
 * through a bytes object and a stream rather than copying it.
 */
#include "webhost/scheme_response.h"

#include "glib/owners.h"

namespace sarvex::webhost {

using namespace glib;  // the GLib owners, by their short names

namespace {

GBytesPtr bytes_of(std::string&& text) {
  // The bytes object points into this heap string, so the string must outlive it; the free
  // function deletes it when the last reference goes.
  auto* owned = new std::string(std::move(text));
  return GBytesPtr(g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer data) { delete static_cast<std::string*>(data); }, owned));
}

}  // namespace

SoupHeadersPtr response_headers() { return SoupHeadersPtr(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE)); }

void finish_request(WebKitURISchemeRequest* request, int status, const char* content_type, std::string&& body,
                    SoupHeadersPtr headers) {
  // Taken before bytes_of moves the body away, after which its size could no longer be relied on.
  const gint64 length = static_cast<gint64>(body.size());
  const GBytesPtr bytes = bytes_of(std::move(body));
  const auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  if (headers) webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());  // taken over
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace sarvex::webhost
