// Our WebView2 declarations against the engine's published facts: each interface's IID and the
// vtable slot of every method the host calls, typed here from the public header. A slip in an IID
// or in the order of the declarations fails here instead of calling the wrong method in the engine.
#include "win32host/webview2_api.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace sarvex::webview2;

// Gives the lower-case, hyphenated form without braces, so the published texts must be written the
// same way. The zero padding matters: a Data2 of 0x319 has to print as 0319 to match.
std::string iid_text(const GUID& id) {
  // The text takes 32 digits and 4 hyphens, 36 characters, and 37 with the terminating null.
  char text[40];
  // Data1 is cast because its type differs between GUID definitions while %08lx needs an unsigned
  // long. The first two bytes of Data4 form the fourth group, the other six the last.
  std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

// The vtable slot of a virtual method, read from its member pointer. The Itanium C++ ABI, which
// GCC follows on Windows as elsewhere, stores a virtual member pointer as 1 plus the method's byte
// offset in the vtable (and an adjustment that is 0 here, for single inheritance).
template <typename Method>
std::ptrdiff_t slot_of(Method method) {
  // The two words of a member pointer in that ABI, in their order in memory.
  struct {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  } raw;
  // An ABI whose member pointers have another size stops the build here, where the copy below
  // would otherwise read past the pointer or leave part of it out.
  static_assert(sizeof raw == sizeof method);
  // The language has no cast from a member pointer to an integer, so the bytes are copied.
  std::memcpy(&raw, &method, sizeof raw);
  // A non-virtual method is stored as its code address, which is even, so the low bit tells the
  // two apart. The result -1 equals no published slot, so a method declared without virtual shows
  // up as a failed comparison.
  if ((raw.pointer & 1) == 0 || raw.adjustment != 0) return -1;  // not a virtual method of a single base
  // With 8-byte pointers, the method in slot 3 lies at byte offset 24 and is stored as 25; (25 -
  // 1) / 8 gives 3 back.
  return static_cast<std::ptrdiff_t>((raw.pointer - 1) / sizeof(void*));
}

// One row of an IID table. The name serves the failure message alone; the comparison is between
// the other two fields.
struct IidFact {
  const char* name;
  // Written out as text and not taken from our header, so that the two sides of the comparison
  // stay independent.
  const char* published;
  GUID declared;
};

TEST(WebView2Api, EveryInterfaceHasItsPublishedIid) {
  // A COM object is asked for an interface by its IID, and a handler of ours is recognised by the
  // same means, so the handlers the host implements are listed beside the interfaces the engine
  // implements.
  const IidFact facts[] = {
      {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d",
       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::iid},
      {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler", "6c4819f3-c9b7-4260-8127-c9f5bde7f68c",
       ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::iid},
      {"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler", "b99369f3-9b11-47b5-bc6f-8e7895fcea17",
       ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler::iid},
      {"ICoreWebView2Environment", "b96d755e-0319-4e92-a296-23436f46a1fc", ICoreWebView2Environment::iid},
      {"ICoreWebView2Controller", "4d00c0d1-9434-4eb6-8078-8697a560334f", ICoreWebView2Controller::iid},
      {"ICoreWebView2Settings", "e562e4f0-d7fa-43ac-8d71-c05150499f00", ICoreWebView2Settings::iid},
      {"ICoreWebView2WebMessageReceivedEventArgs", "0f99a40c-e962-4207-9e92-e3d542eff849",
       ICoreWebView2WebMessageReceivedEventArgs::iid},
      {"ICoreWebView2WebMessageReceivedEventHandler", "57213f19-00e6-49fa-8e07-898ea01ecbd2",
       ICoreWebView2WebMessageReceivedEventHandler::iid},
      {"ICoreWebView2WebResourceRequest", "97055cd4-512c-4264-8b5f-e3f446cea6a5",
       ICoreWebView2WebResourceRequest::iid},
      {"ICoreWebView2WebResourceResponse", "aafcc94f-fa27-48fd-97df-830ef75aaec9",
       ICoreWebView2WebResourceResponse::iid},
      {"ICoreWebView2WebResourceRequestedEventArgs", "453e667f-12c7-49d4-be6d-ddbe7956f57a",
       ICoreWebView2WebResourceRequestedEventArgs::iid},
      {"ICoreWebView2WebResourceRequestedEventHandler", "ab00b74c-15f1-4646-80e8-e76341d25d71",
       ICoreWebView2WebResourceRequestedEventHandler::iid},
      {"ICoreWebView2", "76eceacb-0462-4d94-ac83-423a6793775e", ICoreWebView2::iid},
  };
  // EXPECT and not ASSERT, so one run names each interface that differs.
  for (const IidFact& fact : facts) EXPECT_EQ(iid_text(fact.declared), fact.published) << fact.name;
}

// One row of a slot table: the slot counted in the public header against the one the compiler gave
// to our declaration.
struct SlotFact {
  const char* method;
  // Slots count from 0. QueryInterface, AddRef and Release take 0 to 2, so an interface derived
  // directly from IUnknown has its first own method at 3; a later version that derives from an
  // earlier one goes on from that one's last slot.
  std::ptrdiff_t published;
  std::ptrdiff_t declared;
};

// SARVEX_SLOT(ICoreWebView2, Navigate, 5) becomes the row "ICoreWebView2::Navigate", 5,
// slot_of(&ICoreWebView2::Navigate). Naming the method once keeps the label and the pointer from
// drifting apart. The method must be public and not overloaded, or taking its address does not
// compile.
#define SARVEX_SLOT(type, method, published) {#type "::" #method, published, slot_of(&type::method)}

// The methods the host calls, and those of the web-resource request it declares for serving the
// local origin.
TEST(WebView2Api, EveryMethodCalledSitsInItsPublishedSlot) {
  // A slot depends on all the declarations before it, called or not. put_Bounds is at 6 because
  // get_IsVisible, put_IsVisible and get_Bounds fill 3 to 5 after IUnknown's three; dropping the
  // unused getters from our header would move it to 4. So the methods the host never calls must
  // stay declared, in order. When the host starts calling another method, add its row here.
  const SlotFact facts[] = {
      // IUnknown's three come first in every interface.
      SARVEX_SLOT(ICoreWebView2, AddRef, 1),
      SARVEX_SLOT(ICoreWebView2, Release, 2),
      SARVEX_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
      SARVEX_SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4),
      SARVEX_SLOT(ICoreWebView2Controller, put_IsVisible, 4),
      SARVEX_SLOT(ICoreWebView2Controller, put_Bounds, 6),
      SARVEX_SLOT(ICoreWebView2Controller, MoveFocus, 12),
      SARVEX_SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
      SARVEX_SLOT(ICoreWebView2Controller, Close, 24),
      SARVEX_SLOT(ICoreWebView2Controller, get_CoreWebView2, 25),
      SARVEX_SLOT(ICoreWebView2Settings, put_IsScriptEnabled, 4),
      SARVEX_SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 6),
      SARVEX_SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled, 18),
      SARVEX_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3),
      SARVEX_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, 4),
      SARVEX_SLOT(ICoreWebView2WebResourceRequest, get_Uri, 3),
      SARVEX_SLOT(ICoreWebView2WebResourceRequest, get_Method, 5),
      SARVEX_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3),
      SARVEX_SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5),
      SARVEX_SLOT(ICoreWebView2, get_Settings, 3),
      SARVEX_SLOT(ICoreWebView2, get_Source, 4),
      SARVEX_SLOT(ICoreWebView2, Navigate, 5),
      SARVEX_SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27),
      SARVEX_SLOT(ICoreWebView2, PostWebMessageAsJson, 32),
      SARVEX_SLOT(ICoreWebView2, add_WebMessageReceived, 34),
      SARVEX_SLOT(ICoreWebView2, add_WebResourceRequested, 55),
      SARVEX_SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 57),
  };
  // A declared value of -1 in a failure means slot_of did not see a virtual method of a single
  // base; another wrong number tells how many declarations are missing or extra before the method.
  for (const SlotFact& fact : facts) EXPECT_EQ(fact.declared, fact.published) << fact.method;
}

// The window's own behaviours: the events it follows (failed navigations, stopped processes,
// new windows, the leave-page question, navigations to dropped files) and what it calls on their
// arguments.
TEST(WebView2Api, WindowBehaviourInterfacesHaveTheirPublishedFacts) {
  // An event needs two interfaces: the handler the host implements and the arguments the engine
  // passes to it. A wrong IID on either side is caught separately.
  const IidFact iids[] = {
      {"ICoreWebView2Deferral", "c10e7f7b-b585-46f0-a623-8befbf3e4ee0", ICoreWebView2Deferral::iid},
      {"ICoreWebView2NavigationCompletedEventArgs", "30d68b7d-20d9-4752-a9ca-ec8448fbb5c1",
       ICoreWebView2NavigationCompletedEventArgs::iid},
      {"ICoreWebView2NavigationCompletedEventHandler", "d33a35bf-1c49-4f98-93ab-006e0533fe1c",
       ICoreWebView2NavigationCompletedEventHandler::iid},
      {"ICoreWebView2ProcessFailedEventArgs", "8155a9a4-1474-4a86-8cae-151b0fa6b8ca",
       ICoreWebView2ProcessFailedEventArgs::iid},
      {"ICoreWebView2ProcessFailedEventHandler", "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1",
       ICoreWebView2ProcessFailedEventHandler::iid},
      {"ICoreWebView2NewWindowRequestedEventArgs", "34acb11c-fc37-4418-9132-f9c21d1eafb9",
       ICoreWebView2NewWindowRequestedEventArgs::iid},
      {"ICoreWebView2NewWindowRequestedEventHandler", "d4c185fe-c81c-4989-97af-2d3fa7ab5651",
       ICoreWebView2NewWindowRequestedEventHandler::iid},
      {"ICoreWebView2ScriptDialogOpeningEventArgs", "7390bb70-abe0-4843-9529-f143b31b03d6",
       ICoreWebView2ScriptDialogOpeningEventArgs::iid},
      {"ICoreWebView2ScriptDialogOpeningEventHandler", "ef381bf9-afa8-4e37-91c4-8ac48524bdfb",
       ICoreWebView2ScriptDialogOpeningEventHandler::iid},
      {"ICoreWebView2NavigationStartingEventArgs", "5b495469-e119-438a-9b18-7604f25f2e49",
       ICoreWebView2NavigationStartingEventArgs::iid},
      {"ICoreWebView2NavigationStartingEventHandler", "9adbe429-f36d-432b-9ddc-f8881fbd76e3",
       ICoreWebView2NavigationStartingEventHandler::iid},
  };
  for (const IidFact& fact : iids) EXPECT_EQ(iid_text(fact.declared), fact.published) << fact.name;

  // The rows stand by use, not by slot, and their order has no effect: Accept, at 6, lies between
  // get_Message and get_DefaultText although it is listed after put_ResultText. An event takes two
  // slots, its add method and then its remove method, which is why add_NavigationCompleted at 15
  // is followed by add_FrameNavigationStarting at 17.
  const SlotFact slots[] = {
      SARVEX_SLOT(ICoreWebView2Deferral, Complete, 3),
      SARVEX_SLOT(ICoreWebView2NavigationCompletedEventHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess, 3),
      SARVEX_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus, 4),
      SARVEX_SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3),
      SARVEX_SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 3),
      SARVEX_SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6),
      SARVEX_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated, 8),
      SARVEX_SLOT(ICoreWebView2ScriptDialogOpeningEventHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_Uri, 3),
      SARVEX_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_Kind, 4),
      SARVEX_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_Message, 5),
      SARVEX_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_DefaultText, 7),
      SARVEX_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, put_ResultText, 9),
      SARVEX_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, Accept, 6),
      SARVEX_SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, GetDeferral, 10),
      SARVEX_SLOT(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled, 8),
      SARVEX_SLOT(ICoreWebView2, NavigateToString, 6),
      SARVEX_SLOT(ICoreWebView2, add_NavigationCompleted, 15),
      SARVEX_SLOT(ICoreWebView2, add_ScriptDialogOpening, 21),
      SARVEX_SLOT(ICoreWebView2, add_ProcessFailed, 25),
      SARVEX_SLOT(ICoreWebView2, add_NewWindowRequested, 44),
      SARVEX_SLOT(ICoreWebView2, add_NavigationStarting, 7),
      SARVEX_SLOT(ICoreWebView2, add_FrameNavigationStarting, 17),
      SARVEX_SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3),
      SARVEX_SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8),
  };
  for (const SlotFact& fact : slots) EXPECT_EQ(fact.declared, fact.published) << fact.method;
}

// The frame events and the frame interfaces: how a call from a frame is told apart and answered.
TEST(WebView2Api, TheFrameInterfacesHaveTheirPublishedFacts) {
  // A later version of an interface has an IID of its own, and its added methods may be called
  // only through a pointer obtained with that IID. The navigation-starting arguments are listed
  // again because a frame's navigation event hands its handler the same type as the window's.
  const IidFact iids[] = {
      {"ICoreWebView2_2", "9e8f0cf8-e670-4b5e-b2bc-73e061e3184c", ICoreWebView2_2::iid},
      {"ICoreWebView2_3", "a0d6df20-3b92-416d-aa0c-437a9c727857", ICoreWebView2_3::iid},
      {"ICoreWebView2_4", "20d02d59-6df2-42dc-bd06-f98a694b1302", ICoreWebView2_4::iid},
      {"ICoreWebView2Frame", "f1131a5e-9ba9-11eb-a8b3-0242ac130003", ICoreWebView2Frame::iid},
      {"ICoreWebView2Frame2", "7a6a5834-d185-4dbf-b63f-4a9bc43107d4", ICoreWebView2Frame2::iid},
      {"ICoreWebView2FrameCreatedEventArgs", "4d6e7b5e-9baa-11eb-a8b3-0242ac130003",
       ICoreWebView2FrameCreatedEventArgs::iid},
      {"ICoreWebView2FrameCreatedEventHandler", "38059770-9baa-11eb-a8b3-0242ac130003",
       ICoreWebView2FrameCreatedEventHandler::iid},
      {"ICoreWebView2FrameDestroyedEventHandler", "59dd7b4c-9baa-11eb-a8b3-0242ac130003",
       ICoreWebView2FrameDestroyedEventHandler::iid},
      {"ICoreWebView2FrameWebMessageReceivedEventHandler", "e371e005-6d1d-4517-934b-a8f1629c62a5",
       ICoreWebView2FrameWebMessageReceivedEventHandler::iid},
      {"ICoreWebView2FrameNavigationStartingEventHandler", "e79908bf-2d5d-4968-83db-263fea2c1da3",
       ICoreWebView2FrameNavigationStartingEventHandler::iid},
      {"ICoreWebView2NavigationStartingEventArgs", "5b495469-e119-438a-9b18-7604f25f2e49",
       ICoreWebView2NavigationStartingEventArgs::iid},
  };
  for (const IidFact& fact : iids) EXPECT_EQ(iid_text(fact.declared), fact.published) << fact.name;

  // The last method of a version is checked even where the host has no other use for it, since it
  // fixes where the next version begins: with ClearVirtualHostNameToFolderMapping at 72, the first
  // method of ICoreWebView2_4 must be at 73. A declaration missing from ICoreWebView2 would shift
  // the methods of all the versions built on it. Likewise ICoreWebView2Frame fills 3 to 10, so
  // add_NavigationStarting, the first method of ICoreWebView2Frame2, is at 11.
  const SlotFact slots[] = {
      // ICoreWebView2 ends at slot 60; _2 adds 61-67, _3 68-72.
      SARVEX_SLOT(ICoreWebView2, remove_WindowCloseRequested, 60),
      SARVEX_SLOT(ICoreWebView2_2, get_Environment, 67),
      SARVEX_SLOT(ICoreWebView2_3, ClearVirtualHostNameToFolderMapping, 72),
      SARVEX_SLOT(ICoreWebView2_4, add_FrameCreated, 73),
      SARVEX_SLOT(ICoreWebView2FrameCreatedEventArgs, get_Frame, 3),
      SARVEX_SLOT(ICoreWebView2FrameCreatedEventHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2FrameDestroyedEventHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2FrameWebMessageReceivedEventHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2FrameNavigationStartingEventHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3),
      SARVEX_SLOT(ICoreWebView2Frame, add_Destroyed, 8),
      SARVEX_SLOT(ICoreWebView2Frame2, add_NavigationStarting, 11),
      SARVEX_SLOT(ICoreWebView2Frame2, PostWebMessageAsJson, 20),
      SARVEX_SLOT(ICoreWebView2Frame2, add_WebMessageReceived, 22),
  };
  for (const SlotFact& fact : slots) EXPECT_EQ(fact.declared, fact.published) << fact.method;
}

// When a frame's new document commits, and the frames inside frames. The reference pages give each
// interface's members in alphabetical order and no IIDs; these IIDs and orders are the engine's
// type library's, as two generated listings of it print them: the IDL that a type-library importer
// wrote for the Dolphin Smalltalk WebView2 package (dolphinsmalltalk/Dolphin, ActiveX/Components/
// WebView2), whose ICoreWebView2Frame2 matches the facts above, and the interop assembly's generated
// Raw interfaces of SDK 1.0.4191.47, which leave the 27 slots after IUnknown's to
// ICoreWebView2Frame7's base (its add_FrameCreated at 30). ICoreWebView2Frame7 is the engine's from
// 1.0.3240.44 (its reference page).
TEST(WebView2Api, TheFrameCommitAndNestedFrameInterfacesHaveTheirPublishedFacts) {
  const IidFact iids[] = {
      {"ICoreWebView2FrameContentLoadingEventHandler", "0d6156f2-d332-49a7-9e03-7d8f2feeee54",
       ICoreWebView2FrameContentLoadingEventHandler::iid},
      {"ICoreWebView2FrameChildFrameCreatedEventHandler", "569e40e7-46b7-563d-83ae-1073155664d7",
       ICoreWebView2FrameChildFrameCreatedEventHandler::iid},
      {"ICoreWebView2Frame3", "b50d82cc-cc28-481d-9614-cb048895e6a0", ICoreWebView2Frame3::iid},
      {"ICoreWebView2Frame4", "188782dc-92aa-4732-ab3c-fcc59f6f68b9", ICoreWebView2Frame4::iid},
      {"ICoreWebView2Frame5", "99d199c4-7305-11ee-b962-0242ac120002", ICoreWebView2Frame5::iid},
      {"ICoreWebView2Frame6", "0de611fd-31e9-5ddc-9d71-95eda26eff32", ICoreWebView2Frame6::iid},
      {"ICoreWebView2Frame7", "3598cfa2-d85d-5a9f-9228-4dde1f59ec64", ICoreWebView2Frame7::iid},
  };
  for (const IidFact& fact : iids) EXPECT_EQ(iid_text(fact.declared), fact.published) << fact.name;

  const SlotFact slots[] = {
      SARVEX_SLOT(ICoreWebView2Frame2, add_ContentLoading, 13),
      SARVEX_SLOT(ICoreWebView2FrameContentLoadingEventHandler, Invoke, 3),
      // ICoreWebView2Frame2 ends at slot 23; each later version adds its members after it.
      SARVEX_SLOT(ICoreWebView2Frame2, remove_WebMessageReceived, 23),
      SARVEX_SLOT(ICoreWebView2Frame3, add_PermissionRequested, 24),
      SARVEX_SLOT(ICoreWebView2Frame4, PostSharedBufferToScript, 26),
      SARVEX_SLOT(ICoreWebView2Frame5, get_FrameId, 27),
      SARVEX_SLOT(ICoreWebView2Frame6, add_ScreenCaptureStarting, 28),
      SARVEX_SLOT(ICoreWebView2Frame7, add_FrameCreated, 30),
      SARVEX_SLOT(ICoreWebView2FrameChildFrameCreatedEventHandler, Invoke, 3),
  };
  for (const SlotFact& fact : slots) EXPECT_EQ(fact.declared, fact.published) << fact.method;
}

// Downloads and what a navigation's end says of its response: the host asks where a download of
// the site's page goes, refuses the others, and leaves the site's own error pages shown.
TEST(WebView2Api, TheDownloadAndHttpStatusInterfacesHaveTheirPublishedFacts) {
  // The HTTP status comes from the second version of the completed-navigation arguments, so that
  // version's IID is needed beside the first one's, which the window behaviour test checks.
  const IidFact iids[] = {
      {"ICoreWebView2NavigationCompletedEventArgs2", "fdf8b738-ee1e-4db2-a329-8d7d7b74d792",
       ICoreWebView2NavigationCompletedEventArgs2::iid},
      {"ICoreWebView2DownloadOperation", "3d6b6cf2-afe1-44c7-a995-c65117714336", ICoreWebView2DownloadOperation::iid},
      {"ICoreWebView2DownloadStartingEventArgs", "e99bbe21-43e9-4544-a732-282764eafa60",
       ICoreWebView2DownloadStartingEventArgs::iid},
      {"ICoreWebView2DownloadStartingEventHandler", "efedc989-c396-41ca-83f7-07f845a55724",
       ICoreWebView2DownloadStartingEventHandler::iid},
  };
  for (const IidFact& fact : iids) EXPECT_EQ(iid_text(fact.declared), fact.published) << fact.name;
  // The engine reports an error status as a plain number, so a wrong constant would compile and
  // simply match another error. The values are therefore written out here.
  EXPECT_EQ(kWebErrorConnectionAborted, 9);
  EXPECT_EQ(kWebErrorValidAuthenticationCredentialsRequired, 17);
  EXPECT_EQ(kWebErrorValidProxyAuthenticationRequired, 18);

  // get_HttpStatusCode is at 6 because the first version of the arguments ends with the
  // navigation's id at 5. add_DownloadStarting is at 75, after the add and remove pair of
  // FrameCreated at 73 and 74. In the download operation, three such pairs fill 3 to 8 before
  // get_Uri.
  const SlotFact slots[] = {
      SARVEX_SLOT(ICoreWebView2NavigationCompletedEventArgs2, get_HttpStatusCode, 6),
      SARVEX_SLOT(ICoreWebView2_4, add_DownloadStarting, 75),
      SARVEX_SLOT(ICoreWebView2DownloadStartingEventHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2DownloadStartingEventArgs, get_DownloadOperation, 3),
      SARVEX_SLOT(ICoreWebView2DownloadStartingEventArgs, put_Cancel, 5),
      SARVEX_SLOT(ICoreWebView2DownloadStartingEventArgs, get_ResultFilePath, 6),
      SARVEX_SLOT(ICoreWebView2DownloadStartingEventArgs, put_ResultFilePath, 7),
      SARVEX_SLOT(ICoreWebView2DownloadStartingEventArgs, put_Handled, 9),
      SARVEX_SLOT(ICoreWebView2DownloadStartingEventArgs, GetDeferral, 10),
      SARVEX_SLOT(ICoreWebView2DownloadOperation, get_Uri, 9),
  };
  for (const SlotFact& fact : slots) EXPECT_EQ(fact.declared, fact.published) << fact.method;
}

// The settings that keep the browser's own tools and shortcuts out of the program's window.
TEST(WebView2Api, TheSettingsOfTheBrowsersToolsHaveTheirPublishedFacts) {
  // With two interfaces a table would gain nothing, so the texts are compared directly; a failure
  // prints both IIDs and the expression that names the interface.
  EXPECT_EQ(iid_text(ICoreWebView2Settings2::iid), "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a");
  EXPECT_EQ(iid_text(ICoreWebView2Settings3::iid), "fdb5ab74-af33-4854-84f0-0a631deb5eba");
  const SlotFact slots[] = {
      SARVEX_SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12),
      SARVEX_SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled, 22),
  };
  for (const SlotFact& fact : slots) EXPECT_EQ(fact.declared, fact.published) << fact.method;
}

// The page's own events: a new document's listeners, events delivered by a script.
TEST(WebView2Api, ThePageEventInterfacesHaveTheirPublishedFacts) {
  // The handler's IID is ours to answer for, since the host implements this interface and the
  // engine calls it.
  EXPECT_EQ(iid_text(ICoreWebView2ContentLoadingEventHandler::iid), "364471e7-f2be-4910-bdba-d72077d51c4b");
  // add_ContentLoading directly follows the add and remove pair of NavigationStarting at 7 and 8.
  // ExecuteScript is at 29, after the two methods that add and remove a document-created script at
  // 27 and 28.
  const SlotFact slots[] = {
      SARVEX_SLOT(ICoreWebView2ContentLoadingEventHandler, Invoke, 3),
      SARVEX_SLOT(ICoreWebView2, add_ContentLoading, 9),
      SARVEX_SLOT(ICoreWebView2, ExecuteScript, 29),
  };
  for (const SlotFact& fact : slots) EXPECT_EQ(fact.declared, fact.published) << fact.method;
}

// The removal of every event handler the host registers: each handler goes with its owner.
TEST(WebView2Api, EveryHandlerRegisteredIsRemovedAtItsPublishedSlot) {
  const SlotFact slots[] = {
      SARVEX_SLOT(ICoreWebView2, remove_NavigationStarting, 8),
      SARVEX_SLOT(ICoreWebView2, remove_ContentLoading, 10),
      SARVEX_SLOT(ICoreWebView2, remove_NavigationCompleted, 16),
      SARVEX_SLOT(ICoreWebView2, remove_FrameNavigationStarting, 18),
      SARVEX_SLOT(ICoreWebView2, remove_ScriptDialogOpening, 22),
      SARVEX_SLOT(ICoreWebView2, remove_ProcessFailed, 26),
      SARVEX_SLOT(ICoreWebView2, remove_WebMessageReceived, 35),
      SARVEX_SLOT(ICoreWebView2, remove_NewWindowRequested, 45),
      SARVEX_SLOT(ICoreWebView2, remove_WebResourceRequested, 56),
      SARVEX_SLOT(ICoreWebView2_4, remove_FrameCreated, 74),
      SARVEX_SLOT(ICoreWebView2_4, remove_DownloadStarting, 76),
      SARVEX_SLOT(ICoreWebView2Frame, remove_Destroyed, 9),
      SARVEX_SLOT(ICoreWebView2Frame2, remove_NavigationStarting, 12),
      SARVEX_SLOT(ICoreWebView2Frame2, remove_ContentLoading, 14),
      SARVEX_SLOT(ICoreWebView2Frame2, remove_WebMessageReceived, 23),
      SARVEX_SLOT(ICoreWebView2Frame7, remove_FrameCreated, 31),
  };
  for (const SlotFact& fact : slots) EXPECT_EQ(fact.declared, fact.published) << fact.method;
}

// The reading of slots itself: a method of a class of ours, at a slot it cannot hide.
struct ThreeMethods {
  // No base comes first here, so the slots start at 0 and not at 3 as in the COM interfaces.
  virtual void first() {}
  virtual void second() {}
  virtual void third() {}
  // Declared last on purpose of the numbering: in the Itanium ABI a virtual destructor takes two
  // slots at its place in the declaration, so put first it would move first() to slot 2.
  virtual ~ThreeMethods() = default;
};

// Without this check, a fault in slot_of would look like a fault in the declarations. Slot 0 is
// the edge case: its offset is 0 and is stored as 1, which keeps it distinct from a null member
// pointer. With 8-byte pointers, third() is at offset 16, stored as 17, and gives 2.
TEST(WebView2Api, SlotsAreReadFromTheDeclaration) {
  EXPECT_EQ(slot_of(&ThreeMethods::first), 0);
  EXPECT_EQ(slot_of(&ThreeMethods::third), 2);
}

}  // namespace

// The controller's later versions, up to the switch that keeps the engine from taking drops from
// outside the webview: the host takes dragged files itself.
TEST(WebView2Api, TheControllersExternalDropHasItsPublishedFacts) {
  // This test stands outside the unnamed namespace, yet reaches IidFact, iid_text and the
  // interface names: an unnamed namespace is visible to the rest of its file, and so are the names
  // its using directive brings in.
  const IidFact iids[] = {
      {"ICoreWebView2Controller2", "c979903e-d4ca-4228-92eb-47ee3fa96eab", ICoreWebView2Controller2::iid},
      {"ICoreWebView2Controller3", "f9614724-5d2b-41dc-aef7-73d62b51543b", ICoreWebView2Controller3::iid},
      {"ICoreWebView2Controller4", "97d418d5-a426-4e49-a151-e1a10f327d9e", ICoreWebView2Controller4::iid},
  };
  for (const IidFact& fact : iids) EXPECT_EQ(iid_text(fact.declared), fact.published) << fact.name;

  // Each version goes on from the one before: the first controller ends with get_CoreWebView2 at
  // 25, the second at 27 and the third at 35, so the fourth's getter and setter are at 36 and 37.
  // The rows at 27 and 35 are the last slots of their versions, so a miscount shows in the version
  // where it was made and not just in the drop switch.
  const SlotFact slots[] = {
      SARVEX_SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27),
      SARVEX_SLOT(ICoreWebView2Controller3, put_BoundsMode, 35),
      SARVEX_SLOT(ICoreWebView2Controller4, get_AllowExternalDrop, 36),
      SARVEX_SLOT(ICoreWebView2Controller4, put_AllowExternalDrop, 37),
  };
  for (const SlotFact& fact : slots) EXPECT_EQ(fact.declared, fact.published) << fact.method;
}

// What a page posts along with a message: the File objects of a drop, whose paths the host reads.
// The IIDs are those of the SDK's type library, as its public imports into other languages give
// them; the methods' order is the reference pages' (and the same imports'), the base's third
// method, TryGetWebMessageAsString, included.
TEST(WebView2Api, TheObjectsPostedWithAMessageHaveTheirPublishedFacts) {
  const IidFact iids[] = {
      {"ICoreWebView2WebMessageReceivedEventArgs2", "06fc7ab7-c90c-4297-9389-33ca01cf6d5e",
       ICoreWebView2WebMessageReceivedEventArgs2::iid},
      {"ICoreWebView2ObjectCollectionView", "0f36fd87-4f69-4415-98da-888f89fb9a33",
       ICoreWebView2ObjectCollectionView::iid},
      {"ICoreWebView2File", "f2c19559-6bc1-4583-a757-90021be9afec", ICoreWebView2File::iid},
  };
  for (const IidFact& fact : iids) EXPECT_EQ(iid_text(fact.declared), fact.published) << fact.name;

  const SlotFact slots[] = {
      SARVEX_SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5),
      SARVEX_SLOT(ICoreWebView2WebMessageReceivedEventArgs2, get_AdditionalObjects, 6),
      SARVEX_SLOT(ICoreWebView2ObjectCollectionView, get_Count, 3),
      SARVEX_SLOT(ICoreWebView2ObjectCollectionView, GetValueAtIndex, 4),
      SARVEX_SLOT(ICoreWebView2File, get_Path, 3),
  };
  for (const SlotFact& fact : slots) EXPECT_EQ(fact.declared, fact.published) << fact.method;
}
