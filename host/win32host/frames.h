// The frames of the main window's webview, as the engine reports them (its frame events), frames
// inside frames included: each frame's messages reach the bridge with that frame's own document as
// the caller, and a reply goes back to that frame only, while it still shows the document that
// called (no new document of it has committed since).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/win32/com.h"
#include "win32host/bridge.h"
#include "win32host/webview2_api.h"

namespace sarvex::win32host {

// A frame, by the number the host gives it when the engine reports it; 0 is the main document.
using FrameNumber = std::uint64_t;
inline constexpr FrameNumber kMainDocument = 0;

// A document of the main frame or of a frame, by the number of documents it had before, from 1:
// a reply goes to the document that called, not to whatever the frame shows by then.
using DocumentToken = std::uint64_t;
inline constexpr DocumentToken kNoDocument = 0;  // a caller whose reply goes nowhere

class Frames {
 public:
  // A frame's message, with the engine's word for its sender already in `message.source`.
  using MessageFromFrame = std::function<void(BridgeMessage message, FrameNumber frame)>;

  Frames() = default;
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  // Follows the frames `webview` creates from now on, and the frames created inside them, until
  // this goes. An
  // engine without frame events (before ICoreWebView2_4) gives frames no bridge: S_OK, and none is
  // followed; one without a frame's own FrameCreated (ICoreWebView2Frame7) gives none to the frames
  // inside frames.
  HRESULT follow(webview2::ICoreWebView2* webview, MessageFromFrame on_message);

  // Whether a frame's last navigation started for `uri` (a download that frame asked for).
  bool started_navigation_to(const std::string& uri) const;

  // The document `frame` shows now (kNoDocument for a frame not followed).
  DocumentToken document_of(FrameNumber frame) const;

  // Posts a reply to `frame`, if it still exists and shows `document`.
  void post(FrameNumber frame, const std::string& json, DocumentToken document);

 private:
  struct Frame {
    com::Ref<webview2::ICoreWebView2Frame2> engine;
    std::string uri;  // the address of the navigation it started last, as the engine reported it
    // The frame's document: a new one when the engine says its content starts loading (the
    // commit), not when a navigation starts, which may end as a download or be cancelled and leave
    // the caller shown. None before its first commit.
    DocumentToken document = kNoDocument;
    com::Subscriptions events;  // its handlers, which go with it
  };
  HRESULT frame_created(webview2::ICoreWebView2FrameCreatedEventArgs* created);
  void listen_to(FrameNumber number, Frame& frame);
  std::map<FrameNumber, std::unique_ptr<Frame>> frames_;
  FrameNumber next_ = 1;
  MessageFromFrame on_message_;
  com::Subscription created_;  // declared last: its handler goes first
};

}  // namespace sarvex::win32host
