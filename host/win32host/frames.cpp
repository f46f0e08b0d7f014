#include "win32host/frames.h"

#include <utility>

#include "win32host/engine_strings.h"

namespace sarvex::win32host {

namespace wv = webview2;

HRESULT Frames::follow(wv::ICoreWebView2* webview, MessageFromFrame on_message) {
  const auto with_frames = com::query<wv::ICoreWebView2_4>(webview);
  if (!with_frames) return S_OK;
  on_message_ = std::move(on_message);
  created_ = com::subscribe(
      with_frames, &wv::ICoreWebView2_4::add_FrameCreated, &wv::ICoreWebView2_4::remove_FrameCreated,
      [this](wv::ICoreWebView2*, wv::ICoreWebView2FrameCreatedEventArgs* args) { return frame_created(args); });
  return created_.added();
}

HRESULT Frames::frame_created(wv::ICoreWebView2FrameCreatedEventArgs* created) {
  com::Ref<wv::ICoreWebView2Frame> reported;
  if (FAILED(created->get_Frame(reported.receive())) || !reported) return S_OK;
  auto frame = std::make_unique<Frame>();
  // A frame without the second version's messages cannot call: it is not followed.
  frame->engine = reported.query<wv::ICoreWebView2Frame2>();
  if (!frame->engine) return S_OK;
  const FrameNumber number = next_++;
  Frame& followed = *frame;
  frames_.emplace(number, std::move(frame));
  listen_to(number, followed);
  return S_OK;
}

// The frame's navigations and the documents they commit, its messages, the frames created inside
// it, and its end. The handlers go with the frame, whose end (its own event) forgets it.
void Frames::listen_to(FrameNumber number, Frame& frame) {
  using Frame2 = wv::ICoreWebView2Frame2;
  Frame2* engine = frame.engine.get();
  com::Subscriptions& events = frame.events;
  events.keep(com::subscribe(
      engine, &Frame2::add_NavigationStarting, &Frame2::remove_NavigationStarting,
      [this, number](wv::ICoreWebView2Frame*, wv::ICoreWebView2NavigationStartingEventArgs* args) {
        if (const auto found = frames_.find(number); found != frames_.end()) {
          found->second->uri = engine_string(args, &wv::ICoreWebView2NavigationStartingEventArgs::get_Uri);
        }
        return S_OK;
      }));
  events.keep(com::subscribe(engine, &Frame2::add_ContentLoading, &Frame2::remove_ContentLoading,
                             [this, number](wv::ICoreWebView2Frame*, IUnknown*) {
                               if (const auto found = frames_.find(number); found != frames_.end()) {
                                 ++found->second->document;
                               }
                               return S_OK;
                             }));
  events.keep(com::subscribe(
      engine, &Frame2::add_WebMessageReceived, &Frame2::remove_WebMessageReceived,
      [this, number](wv::ICoreWebView2Frame*, wv::ICoreWebView2WebMessageReceivedEventArgs* args) {
        using Message = wv::ICoreWebView2WebMessageReceivedEventArgs;
        on_message_(BridgeMessage{.source = engine_string(args, &Message::get_Source),
                                  .json = engine_string(args, &Message::get_WebMessageAsJson)},
                    number);
        return S_OK;
      }));
  events.keep(com::subscribe(engine, &wv::ICoreWebView2Frame::add_Destroyed, &wv::ICoreWebView2Frame::remove_Destroyed,
                             [this, number](wv::ICoreWebView2Frame*, IUnknown*) {
                               frames_.erase(number);
                               return S_OK;
                             }));
  if (const auto with_children = frame.engine.query<wv::ICoreWebView2Frame7>()) {
    events.keep(com::subscribe(
        with_children, &wv::ICoreWebView2Frame7::add_FrameCreated, &wv::ICoreWebView2Frame7::remove_FrameCreated,
        [this](wv::ICoreWebView2Frame*, wv::ICoreWebView2FrameCreatedEventArgs* args) { return frame_created(args); }));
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
