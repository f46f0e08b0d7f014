#include "win32host/frames.h"

#include <utility>

#include "win32host/com_callback.h"
#include "win32host/engine_strings.h"

namespace sarvex::win32host {

namespace wv = webview2;

namespace {

using FrameCreated =
    ComCallback<wv::ICoreWebView2FrameCreatedEventHandler, wv::ICoreWebView2*, wv::ICoreWebView2FrameCreatedEventArgs*>;
using FrameDestroyed = ComCallback<wv::ICoreWebView2FrameDestroyedEventHandler, wv::ICoreWebView2Frame*, IUnknown*>;
using FrameMessage = ComCallback<wv::ICoreWebView2FrameWebMessageReceivedEventHandler, wv::ICoreWebView2Frame*,
                                 wv::ICoreWebView2WebMessageReceivedEventArgs*>;
using FrameNavigating = ComCallback<wv::ICoreWebView2FrameNavigationStartingEventHandler, wv::ICoreWebView2Frame*,
                                    wv::ICoreWebView2NavigationStartingEventArgs*>;
using FrameCommitted = ComCallback<wv::ICoreWebView2FrameContentLoadingEventHandler, wv::ICoreWebView2Frame*, IUnknown*>;
using ChildFrameCreated = ComCallback<wv::ICoreWebView2FrameChildFrameCreatedEventHandler, wv::ICoreWebView2Frame*,
                                      wv::ICoreWebView2FrameCreatedEventArgs*>;

// Registers `handler` with `add` and gives up the creator's reference to it.
template <typename Object, typename Add, typename Handler>
HRESULT listen(Object* object, Add add, Handler* handler) {
  wv::EventRegistrationToken token;
  const HRESULT added = (object->*add)(handler, &token);
  handler->Release();
  return added;
}

}  // namespace

HRESULT Frames::follow(wv::ICoreWebView2* webview, MessageFromFrame on_message) {
  ComRef<wv::ICoreWebView2_4> with_frames;
  if (FAILED(webview->QueryInterface(wv::ICoreWebView2_4::iid, reinterpret_cast<void**>(with_frames.receive())))) {
    return S_OK;
  }
  on_message_ = std::move(on_message);
  return listen(with_frames.get(), &wv::ICoreWebView2_4::add_FrameCreated,
                new FrameCreated([this](wv::ICoreWebView2*, wv::ICoreWebView2FrameCreatedEventArgs* args) {
                  return frame_created(args);
                }));
}

HRESULT Frames::frame_created(wv::ICoreWebView2FrameCreatedEventArgs* created) {
  ComRef<wv::ICoreWebView2Frame> reported;
  if (FAILED(created->get_Frame(reported.receive())) || !reported) return S_OK;
  auto frame = std::make_unique<Frame>();
  // A frame without the second version's messages cannot call: it is not followed.
  if (FAILED(reported->QueryInterface(wv::ICoreWebView2Frame2::iid, reinterpret_cast<void**>(frame->engine.receive())))) {
    return S_OK;
  }
  const FrameNumber number = next_++;
  wv::ICoreWebView2Frame2* engine = frame->engine.get();
  frames_.emplace(number, std::move(frame));
  listen_to(number, engine);
  return S_OK;
}

// The frame's navigations and the documents they commit, its messages, the frames created inside
// it, and its end.
void Frames::listen_to(FrameNumber number, wv::ICoreWebView2Frame2* engine) {
  listen(engine, &wv::ICoreWebView2Frame2::add_NavigationStarting,
         new FrameNavigating([this, number](wv::ICoreWebView2Frame*, wv::ICoreWebView2NavigationStartingEventArgs* args) {
           if (const auto found = frames_.find(number); found != frames_.end()) {
             found->second->uri = engine_string(args, &wv::ICoreWebView2NavigationStartingEventArgs::get_Uri);
           }
           return S_OK;
         }));
  listen(engine, &wv::ICoreWebView2Frame2::add_ContentLoading,
         new FrameCommitted([this, number](wv::ICoreWebView2Frame*, IUnknown*) {
           if (const auto found = frames_.find(number); found != frames_.end()) ++found->second->document;
           return S_OK;
         }));
  listen(engine, &wv::ICoreWebView2Frame2::add_WebMessageReceived,
         new FrameMessage([this, number](wv::ICoreWebView2Frame*, wv::ICoreWebView2WebMessageReceivedEventArgs* args) {
           on_message_(BridgeMessage{
                           .source = engine_string(args, &wv::ICoreWebView2WebMessageReceivedEventArgs::get_Source),
                           .json = engine_string(args, &wv::ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson),
                       },
                       number);
           return S_OK;
         }));
  listen(engine, &wv::ICoreWebView2Frame::add_Destroyed, new FrameDestroyed([this, number](wv::ICoreWebView2Frame*, IUnknown*) {
           frames_.erase(number);
           return S_OK;
         }));
  ComRef<wv::ICoreWebView2Frame7> with_children;
  if (SUCCEEDED(
          engine->QueryInterface(wv::ICoreWebView2Frame7::iid, reinterpret_cast<void**>(with_children.receive())))) {
    listen(with_children.get(), &wv::ICoreWebView2Frame7::add_FrameCreated,
           new ChildFrameCreated([this](wv::ICoreWebView2Frame*, wv::ICoreWebView2FrameCreatedEventArgs* args) {
             return frame_created(args);
           }));
  }
}

bool Frames::started_navigation_to(const std::string& uri) const {
  for (const auto& [number, frame] : frames_) {
    if (frame->uri == uri) return true;
  }
  return false;
}

DocumentToken Frames::document_of(FrameNumber frame) const {
  const auto found = frames_.find(frame);
  return found == frames_.end() ? kNoDocument : found->second->document;
}

void Frames::post(FrameNumber frame, const std::string& json, DocumentToken document) {
  const auto found = frames_.find(frame);
  if (found == frames_.end() || document == kNoDocument || found->second->document != document) return;
  found->second->engine->PostWebMessageAsJson(wide(json).c_str());
}

}  // namespace sarvex::win32host
