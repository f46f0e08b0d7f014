// What the setup program left, read back as Windows reads it, printed as one line of JSON (UTF-8):
//
//   win32_setup_probe shortcut FILE.lnk   {"target", "arguments", "working_folder", "icon", "icon_index"}
//   win32_setup_probe values KEY          the values of HKEY_CURRENT_USER\KEY: {name: data}, REG_SZ as
//                                         a string, REG_DWORD as a number; {"": ...} is the default
//                                         value; null when the key is missing
//   win32_setup_probe resources FILE      {"version": {string name: text}, "fixed_version": "a.b.c.d",
//                                         "icons": [[width, height, bits, bytes], ...]} (first icon group)
//   win32_setup_probe windows TEXT        the visible top-level windows whose title holds TEXT:
//                                         [{"title", "texts"}], the texts of their child windows in order
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using nlohmann::json;

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

json shortcut(const wchar_t* file) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return nullptr;
  }
  json out = nullptr;
  IPersistFile* persist = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
    if (SUCCEEDED(persist->Load(file, STGM_READ))) {
      wchar_t target[MAX_PATH * 4] = {}, arguments[MAX_PATH * 4] = {}, folder[MAX_PATH * 4] = {}, icon[MAX_PATH * 4] = {};
      int icon_index = -1;
      link->GetPath(target, static_cast<int>(std::size(target)), nullptr, SLGP_RAWPATH);
      link->GetArguments(arguments, static_cast<int>(std::size(arguments)));
      link->GetWorkingDirectory(folder, static_cast<int>(std::size(folder)));
      link->GetIconLocation(icon, static_cast<int>(std::size(icon)), &icon_index);
      out = {{"target", utf8(target)}, {"arguments", utf8(arguments)}, {"working_folder", utf8(folder)},
             {"icon", utf8(icon)}, {"icon_index", icon_index}};
    }
    persist->Release();
  }
  link->Release();
  return out;
}

json values(const wchar_t* key_name) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key_name, 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  json out = json::object();
  for (DWORD index = 0;; ++index) {
    wchar_t name[16384];
    DWORD name_length = static_cast<DWORD>(std::size(name)), type = 0, bytes = 0;
    if (RegEnumValueW(key, index, name, &name_length, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(bytes + sizeof(wchar_t));
    name_length = static_cast<DWORD>(std::size(name));
    RegEnumValueW(key, index, name, &name_length, nullptr, &type, data.data(), &bytes);
    if (type == REG_DWORD) {
      DWORD number = 0;
      std::memcpy(&number, data.data(), sizeof number);
      out[utf8(name)] = number;
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
      out[utf8(name)] = utf8(std::wstring(reinterpret_cast<const wchar_t*>(data.data()), bytes / sizeof(wchar_t)).c_str());
    } else {
      out[utf8(name)] = "(type " + std::to_string(type) + ")";
    }
  }
  RegCloseKey(key);
  return out;
}

json resources(const wchar_t* file) {
  json out = json::object();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
  std::vector<BYTE> info(size);
  if (size > 0 && GetFileVersionInfoW(file, 0, size, info.data())) {
    struct Translation { WORD language, code_page; }* translations = nullptr;
    UINT length = 0;
    json strings = json::object();
    if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) &&
        length >= sizeof(Translation)) {
      wchar_t block[64];
      std::swprintf(block, std::size(block), L"%04x%04x", translations[0].language, translations[0].code_page);
      strings["(block)"] = utf8(block);
      for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"ProductName", L"ProductVersion",
                                  L"LegalCopyright"}) {
        wchar_t* text = nullptr;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + name;
        if (VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &length)) strings[utf8(name)] = utf8(text);
      }
    }
    out["version"] = strings;
    VS_FIXEDFILEINFO* fixed = nullptr;
    if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) {
      out["fixed_version"] = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
                             "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
    }
  }
  // The first icon group: the icon Explorer shows for the file.
  HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  json icons = json::array();
  if (module) {
    LPWSTR first = nullptr;
    EnumResourceNamesW(module, RT_GROUP_ICON, [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL {
      *reinterpret_cast<LPWSTR*>(found) = name;
      return FALSE;
    }, reinterpret_cast<LONG_PTR>(&first));
    if (HRSRC group = first ? FindResourceW(module, first, RT_GROUP_ICON) : nullptr) {
#pragma pack(push, 2)
      struct Entry { BYTE width, height, colors, reserved; WORD planes, bits; DWORD bytes; WORD id; };
#pragma pack(pop)
      const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
      WORD count = 0;
      std::memcpy(&count, data + 4, sizeof count);
      for (WORD i = 0; i < count; ++i) {
        Entry entry;
        std::memcpy(&entry, data + 6 + i * sizeof(Entry), sizeof entry);
        icons.push_back({entry.width ? entry.width : 256, entry.height ? entry.height : 256, entry.bits, entry.bytes});
      }
    }
    FreeLibrary(module);
  }
  out["icons"] = icons;
  return out;
}

struct WindowSearch {
  std::wstring title_part;
  json found = json::array();
};

json windows(const wchar_t* title_part) {
  WindowSearch search{title_part};
  EnumWindows([](HWND window, LPARAM context) -> BOOL {
    auto& wanted = *reinterpret_cast<WindowSearch*>(context);
    if (!IsWindowVisible(window)) return TRUE;
    wchar_t title[1024] = {};
    GetWindowTextW(window, title, static_cast<int>(std::size(title)));
    if (std::wstring_view(title).find(wanted.title_part) == std::wstring_view::npos) return TRUE;
    json texts = json::array();
    EnumChildWindows(window, [](HWND child, LPARAM list) -> BOOL {
      wchar_t text[4096] = {};
      // WM_GETTEXT reaches the controls of another process, where GetWindowTextW does not.
      SendMessageTimeoutW(child, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
      if (text[0] && IsWindowVisible(child)) reinterpret_cast<json*>(list)->push_back(utf8(text));
      return TRUE;
    }, reinterpret_cast<LPARAM>(&texts));
    wanted.found.push_back({{"title", utf8(title)}, {"texts", texts}});
    return TRUE;
  }, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring verb = argc > 1 ? argv[1] : L"";
  json out;
  if (verb == L"shortcut" && argc == 3) {
    out = shortcut(argv[2]);
  } else if (verb == L"values" && argc == 3) {
    out = values(argv[2]);
  } else if (verb == L"resources" && argc == 3) {
    out = resources(argv[2]);
  } else if (verb == L"windows" && argc == 3) {
    out = windows(argv[2]);
  } else {
    std::fputs("usage: win32_setup_probe shortcut FILE | values KEY | resources FILE | windows TEXT\n", stderr);
    return 2;
  }
  const std::string line = out.dump() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}
