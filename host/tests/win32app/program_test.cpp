// velkrand_sarvex.exe read back as Windows reads it: the application icon group, the version
// information, the manifest and the subsystem; and the program run to its start-up failure, with
// and without a WebView2 runtime where the platform's loader looks for one.
// SARVEX_PROGRAM and SARVEX_ICON_ICO give the Windows paths of the program and of the icon file.
#include <windows.h>
#include <shellapi.h>  // SHFileOperationW

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <vector>

namespace {

// Gives an empty string both when the variable is unset and when its value does not fit. On a
// short buffer GetEnvironmentVariableW returns the size it needs, which is at least the buffer's,
// so the upper test is what keeps a truncated path out.
std::wstring env_path(const wchar_t* name) {
  wchar_t value[MAX_PATH * 4];
  const DWORD size = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  return size > 0 && size < std::size(value) ? std::wstring(value, size) : std::wstring();
}

std::wstring program_path() { return env_path(L"SARVEX_PROGRAM"); }

// A file that cannot be opened and an empty file both come back as an empty vector, so callers
// check for emptiness or a minimum size before reading. Binary mode matters: text mode would alter
// line ends and stop at a Ctrl-Z byte.
std::vector<unsigned char> read_file(const std::wstring& path) {
  std::vector<unsigned char> bytes;
  if (FILE* file = _wfopen(path.c_str(), L"rb")) {
    unsigned char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
  }
  return bytes;
}

struct FreeModule {
  // unique_ptr does not call this for a null handle, so a failed load is simply an empty Module
  // that the tests can assert on.
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeModule>;

// The program file loaded for its resources only, as Explorer loads it.
Module load_program() {
  return Module(LoadLibraryExW(program_path().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

// The span points into the module's own mapping and owns nothing: it is valid only while the
// Module it came from is alive. A missing resource gives an empty span.
std::span<const unsigned char> resource(HMODULE module, const wchar_t* type, const wchar_t* name) {
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) return {};
  return {static_cast<const unsigned char*>(LockResource(loaded)), SizeofResource(module, found)};
}

// The icon directory as an .ico file stores it, and as a resource group stores it.
#pragma pack(push, 2)
struct IcoEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bit_count;
  DWORD bytes, offset;
};
// The same as the file's entry except for the end, where a 2-byte resource id replaces the 4-byte
// file offset: 14 bytes against 16. Without the packing this struct would be padded to 16, and the
// second entry would be read at byte 22 instead of 6 + 14 = 20.
struct GroupEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
struct IconHeader {
  WORD reserved, type, count;
};
#pragma pack(pop)

template <typename T>
T read_at(std::span<const unsigned char> bytes, size_t offset) {
  T value{};
  // Copied rather than cast, because entries can lie at offsets not aligned for T. When too few
  // bytes remain the value stays zero: a 6-byte header read from 4 bytes has a count of 0.
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

TEST(Win32Program, IconGroup32512HoldsTheImagesOfIconIco) {
  Module module = load_program();
  ASSERT_TRUE(module) << "LoadLibraryExW failed: " << GetLastError();
  auto group = resource(module.get(), RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  ASSERT_GE(group.size(), sizeof(IconHeader));
  const auto header = read_at<IconHeader>(group, 0);
  EXPECT_EQ(header.type, 1);

  // 32, 16, 24, 48, 64 and 256 pixels square (256 is stored as 0), 32 bits per pixel, in this order.
  const int expected_sizes[] = {32, 16, 24, 48, 64, 256};
  ASSERT_EQ(header.count, std::size(expected_sizes));
  // Six images make 6 + 6 * 14 = 90 bytes. An exact size also guarantees that each entry read in
  // the loop lies within the group.
  ASSERT_EQ(group.size(), sizeof(IconHeader) + header.count * sizeof(GroupEntry));

  const std::vector<unsigned char> ico = read_file(env_path(L"SARVEX_ICON_ICO"));
  ASSERT_FALSE(ico.empty()) << "cannot read the icon file";
  // The loop pairs entries by index, so both directories must hold the same number of images.
  ASSERT_EQ(read_at<IconHeader>(ico, 0).count, header.count);

  for (size_t i = 0; i < header.count; ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    const auto entry = read_at<GroupEntry>(group, sizeof(IconHeader) + i * sizeof(GroupEntry));
    const auto file_entry = read_at<IcoEntry>(ico, sizeof(IconHeader) + i * sizeof(IcoEntry));
    // The directory keeps a side in one byte: 48 stays 48, while 256 % 256 gives the 0 that stands
    // for 256.
    EXPECT_EQ(entry.width, expected_sizes[i] % 256);
    EXPECT_EQ(entry.height, expected_sizes[i] % 256);
    EXPECT_EQ(entry.bit_count, 32);
    EXPECT_EQ(entry.planes, 1);
    EXPECT_EQ(entry.bytes, file_entry.bytes);
    // The image itself is the file's, byte for byte.
    auto image = resource(module.get(), RT_ICON, MAKEINTRESOURCEW(entry.id));
    ASSERT_EQ(image.size(), entry.bytes);
    // The offset is widened first so that, in a 64-bit build, the sum of two 32-bit values cannot
    // wrap round and pass the test.
    ASSERT_LE(size_t{file_entry.offset} + file_entry.bytes, ico.size());
    EXPECT_EQ(0, std::memcmp(image.data(), ico.data() + file_entry.offset, image.size()));
  }

  // Windows picks the 48-pixel image when asked for 48 pixels.
  const int id = LookupIconIdFromDirectoryEx(const_cast<BYTE*>(group.data()), TRUE, 48, 48, LR_DEFAULTCOLOR);
  // Index 3 is the 48-pixel image in expected_sizes. The lookup returns an icon's resource id, not
  // its index, hence the comparison with the entry's id.
  EXPECT_EQ(id, read_at<GroupEntry>(group, sizeof(IconHeader) + 3 * sizeof(GroupEntry)).id);
}

std::wstring version_string(const std::vector<unsigned char>& info, const std::wstring& query) {
  void* value = nullptr;
  UINT length = 0;
  // The placeholder differs from all the expected strings, so an absent entry fails the comparison
  // with a readable message.
  if (!VerQueryValueW(info.data(), query.c_str(), &value, &length) || length == 0) return L"(missing)";
  // For a string entry the length is in characters and can include the terminating null, which
  // would make the text unequal to a plain literal; the loop below strips it.
  std::wstring text(static_cast<const wchar_t*>(value), length);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::vector<unsigned char> version_info() {
  const std::wstring path = program_path();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<unsigned char> info(size);
  // Clearing the buffer on failure leaves one thing for the caller to check: an empty result means
  // no version information was read.
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, info.data())) info.clear();
  return info;
}

TEST(Win32Program, VersionInformation) {
  const std::vector<unsigned char> info = version_info();
  ASSERT_FALSE(info.empty()) << "no version information: " << GetLastError();

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The pointer returned leads into info, so the buffer must stay alive and unchanged while the
  // fields are read.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // 0.1.0.0: major and minor in the high word, patch and build in the low word.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  // MAKELONG takes the low word first: MAKELONG(1, 0) is 0x00000001, major 0 and minor 1. A
  // version 2.5 would be MAKELONG(5, 2).
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));

  // One translation: language neutral, Unicode.
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &length));
  // The length is in bytes here: one language and code page pair takes 4, and a second translation
  // would make it 8.
  ASSERT_EQ(length, 2 * sizeof(WORD));
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 0x04b0);

  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } strings[] = {
      {L"CompanyName", L"velkrand"},   {L"FileDescription", L"Velkrand Sarvex"}, {L"FileVersion", L"0.1.0"},
      {L"ProductName", L"Velkrand Sarvex"}, {L"ProductVersion", L"0.1.0"},
  };
  for (const auto& [name, value] : strings) {
    // The folder name 000004b0 is the translation pair checked above, 0x0000 then 0x04b0, written
    // in hexadecimal. A change of language or code page has to be made in both places.
    EXPECT_EQ(version_string(info, std::wstring(L"\\StringFileInfo\\000004b0\\") + name), value)
        << "string " << std::string(name, name + std::wcslen(name));
  }
}

TEST(Win32Program, ManifestAsksForCommonControls6) {
  Module module = load_program();
  ASSERT_TRUE(module) << "LoadLibraryExW failed: " << GetLastError();
  auto manifest = resource(module.get(), RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
  ASSERT_FALSE(manifest.empty()) << "no manifest for the process";
  const std::string text(manifest.begin(), manifest.end());

  std::smatch identity;
  // Requiring the surrounding dependentAssembly element passes over the program's own
  // assemblyIdentity. Only the first dependency matched is examined, so another one placed before
  // the common controls would fail this test.
  ASSERT_TRUE(std::regex_search(text, identity,
                                std::regex(R"(<dependentAssembly>\s*<assemblyIdentity([^>]*)/>\s*</dependentAssembly>)")))
      << text;
  const std::string attributes = identity[1];
  // Each attribute is searched for separately, so their order in the manifest does not matter.
  for (const char* expected : {R"(name="Microsoft.Windows.Common-Controls")", R"(version="6.0.0.0")",
                               R"(type="win32")", R"(publicKeyToken="6595b64144ccf1df")"}) {
    EXPECT_NE(attributes.find(expected), std::string::npos) << expected << " in " << attributes;
  }

  // The system accepts it as the program's activation context.
  const std::wstring path = program_path();
  ACTCTXW context{};
  context.cbSize = sizeof context;
  // Without this flag CreateActCtxW ignores lpResourceName.
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = path.c_str();
  context.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
  HANDLE activation = CreateActCtxW(&context);
  ASSERT_NE(activation, INVALID_HANDLE_VALUE) << "CreateActCtxW failed: " << GetLastError();
  ReleaseActCtx(activation);
}

TEST(Win32Program, IsAWindowedProgram) {
  const std::vector<unsigned char> file = read_file(program_path());
  ASSERT_GE(file.size(), sizeof(IMAGE_DOS_HEADER));
  const auto dos = read_at<IMAGE_DOS_HEADER>(file, 0);
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  // e_lfanew is the file offset of the NT headers. The file is read raw here, so file offsets
  // apply and no section mapping is involved.
  const auto nt = read_at<IMAGE_NT_HEADERS64>(file, static_cast<size_t>(dos.e_lfanew));
  ASSERT_EQ(nt.Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
  EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// Runs the program with its standard streams on pipes, as a parent process that captures them
// does; returns the exit code and what it wrote to each stream.
struct ProgramRun {
  // The tests expect 101, so a run that never filled this in cannot pass as a success.
  DWORD exit_code = 0;
  std::string out, err;
};

std::string drain(HANDLE pipe) {
  std::string text;
  char chunk[4096];
  // ReadFile fails with a broken pipe once no write handle is left open, and that is the normal
  // end of the loop. While anyone still holds a write end, this call waits.
  for (DWORD n; ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0;) text.append(chunk, n);
  return text;
}

bool run_program(ProgramRun& run, const std::wstring& program = program_path()) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return false;
  if (!CreatePipe(&err_read, &err_write, &inherit, 0)) return false;
  // The pipes were created with both ends inheritable. Only the write ends are meant for the
  // child, so the read ends are taken out of the inheritance.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  // The quotes keep a path with spaces in one piece. The string is a local variable because
  // CreateProcessW may write to the command line it is given.
  std::wstring command = L"\"" + program + L"\"";
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // The parent's copies of the write ends must go before draining: with them open, the pipes would
  // never report their end and drain would wait forever.
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (started) {
    // The program writes one short line: the pipes' buffers hold it while it runs.
    WaitForSingleObject(process.hProcess, 30000);
    GetExitCodeProcess(process.hProcess, &run.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.out = drain(out_read);
    run.err = drain(err_read);
  }
  CloseHandle(out_read);
  CloseHandle(err_read);
  return started;
}

TEST(Win32Program, StopsAtStartUpWithTheLaunchError) {
  ProgramRun run;
  ASSERT_TRUE(run_program(run)) << "CreateProcessW failed: " << GetLastError();
  EXPECT_EQ(run.exit_code, 101u);
  EXPECT_EQ(run.out, "");
  // regex_match covers the whole stream, so exactly one line is allowed, ended by LF or CR LF. Any
  // cause is accepted after the prefix; the runtime tests below check which one it is.
  EXPECT_TRUE(std::regex_match(run.err, std::regex("Erreur lors du lancement de l'application: [^\r\n]+\r?\n")))
      << run.err;
}

// A scratch folder of the test's own, removed with what it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"sarvex-runtime-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64());
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~ScratchFolder() {
    std::wstring from = path_ + L'\0';  // SHFileOperationW takes a list ended by an empty name
    SHFILEOPSTRUCTW remove{};
    remove.wFunc = FO_DELETE;
    remove.pFrom = from.c_str();
    // No dialogs or prompts, which would leave an unattended test run waiting.
    remove.fFlags = FOF_NO_UI;
    SHFileOperationW(&remove);
  }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// An empty file where a runtime's library is looked for: found by the lookup, refused by the loader.
bool place_fake_library(const std::wstring& folder, const std::wstring& relative) {
  std::wstring path = folder;
  // Creates one folder for each part that a backslash ends: for
  // EBWebView\x64\EmbeddedBrowserWebView.dll, first EBWebView and then EBWebView\x64. The last
  // part is left for CreateFileW, and a bare file name skips the loop.
  for (size_t start = 0, slash; (slash = relative.find(L'\\', start)) != std::wstring::npos; start = slash + 1) {
    path += L"\\" + relative.substr(start, slash - start);
    CreateDirectoryW(path.c_str(), nullptr);
  }
  const HANDLE file = CreateFileW((folder + L"\\" + relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The file was opened without sharing, so it has to be closed before the program runs, or the
  // load would fail for a sharing violation instead of for the file's content.
  CloseHandle(file);
  return true;
}

constexpr wchar_t kRuntimeKey[] = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kEngineLibrary[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// The Evergreen runtime's registration, as its installer writes it (in the registry's 32-bit
// view), for the life of the object.
class RuntimeRegistration {
 public:
  RuntimeRegistration(HKEY root, const std::wstring& version_folder) : root_(root) {
    HKEY key;
    if (RegCreateKeyExW(root, kRuntimeKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      return;
    }
    // The registry wants the size in bytes with the terminating null: a folder name of 10
    // characters gives (10 + 1) * 2 = 22.
    written_ = RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(version_folder.c_str()),
                              static_cast<DWORD>((version_folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  // The key was created in the 32-bit view, so the deletion must name that view too; a 64-bit
  // process would otherwise look in the other one.
  ~RuntimeRegistration() { RegDeleteKeyExW(root_, kRuntimeKey, KEY_WOW64_32KEY, 0); }
  bool written() const { return written_; }

 private:
  HKEY root_;
  bool written_ = false;
};

std::string utf8(const std::wstring& text) {
  // With a length of -1 the count includes the terminating null, which pop_back removes at the
  // end: "é" is measured as 3 bytes and returned as 2.
  std::string bytes(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
  bytes.pop_back();
  return bytes;
}

// Depends on the machine: it passes only where the program finds no registered runtime and no
// loader library of its own.
TEST(Win32ProgramRuntime, WithoutAnyRuntimeStopsNamingTheMissingRuntime) {
  ProgramRun run;
  ASSERT_TRUE(run_program(run)) << "CreateProcessW failed: " << GetLastError();
  EXPECT_EQ(run.exit_code, 101u);
  EXPECT_TRUE(std::regex_match(
      run.err, std::regex("Erreur lors du lancement de l'application: the WebView2 runtime is missing: [^\r\n]+\r?\n")))
      << run.err;
}

// The runtime registered per machine or per user is the one the program loads: an empty file in
// its place proves it by the loader's refusal, which names the library.
TEST(Win32ProgramRuntime, LoadsTheRuntimeRegisteredPerMachineOrPerUser) {
  // Each pass removes its registration and then its folder before the next begins, so the per-user
  // pass cannot be answered by the per-machine key. Writing under HKEY_LOCAL_MACHINE normally
  // needs elevated rights; without them written() is false and the test stops there.
  for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    ScratchFolder version_folder;
    ASSERT_TRUE(place_fake_library(version_folder.path(), kEngineLibrary));
    const RuntimeRegistration registration(root, version_folder.path());
    ASSERT_TRUE(registration.written());
    ProgramRun run;
    ASSERT_TRUE(run_program(run));
    EXPECT_EQ(run.exit_code, 101u);
    const std::string library = utf8(version_folder.path() + L"\\" + kEngineLibrary);
    // The scratch folder's path in the message shows that the program followed this registration.
    // The text after the colon is left unchecked.
    EXPECT_NE(run.err.find("the WebView2 runtime " + library + " cannot be loaded: "), std::string::npos)
        << (root == HKEY_LOCAL_MACHINE ? "per machine: " : "per user: ") << run.err;
  }
}

TEST(Win32ProgramRuntime, LoadsTheLoaderBesideTheProgramFirst) {
  ScratchFolder program_folder, version_folder;
  // The program is copied so that a library can be put beside it without touching the folder of
  // the original.
  const std::wstring program = program_folder.path() + L"\\velkrand_sarvex.exe";
  ASSERT_TRUE(CopyFileW(program_path().c_str(), program.c_str(), FALSE));
  ASSERT_TRUE(place_fake_library(program_folder.path(), L"WebView2Loader.dll"));
  ASSERT_TRUE(place_fake_library(version_folder.path(), kEngineLibrary));
  // A registered runtime is offered as well, so the error tells which lookup came first: it names
  // the library beside the program, or the one in version_folder if the order were reversed.
  const RuntimeRegistration registration(HKEY_CURRENT_USER, version_folder.path());
  ASSERT_TRUE(registration.written());
  ProgramRun run;
  ASSERT_TRUE(run_program(run, program));
  EXPECT_EQ(run.exit_code, 101u);
  const std::string loader = utf8(program_folder.path() + L"\\WebView2Loader.dll");
  EXPECT_NE(run.err.find("the WebView2 runtime " + loader + " cannot be loaded: "), std::string::npos) << run.err;
}

// A variable of this process, and so of the program it starts, for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
};

// Before the registered runtime: the fixed version the loader's variable names, else the one in
// the WebView2Runtime folder beside the program; a variable that names no runtime leaves none.
TEST(Win32ProgramRuntime, LoadsTheFixedVersionTheVariableNamesElseTheOneBesideTheProgram) {
  ScratchFolder program_folder, pinned, installed;
  const std::wstring program = program_folder.path() + L"\\velkrand_sarvex.exe";
  ASSERT_TRUE(CopyFileW(program_path().c_str(), program.c_str(), FALSE));
  const std::wstring beside = program_folder.path() + L"\\WebView2Runtime";
  ASSERT_TRUE(CreateDirectoryW(beside.c_str(), nullptr));
  for (const std::wstring& folder : {beside, pinned.path(), installed.path()}) {
    ASSERT_TRUE(place_fake_library(folder, kEngineLibrary));
  }
  const RuntimeRegistration registration(HKEY_CURRENT_USER, installed.path());
  ASSERT_TRUE(registration.written());
  struct Case {
    const char* name;
    std::wstring variable;  // empty: not set
    std::string said;
  };
  const std::string missing = utf8(pinned.path() + L"\\absent");
  const Case cases[] = {
      {"beside the program", L"", "the WebView2 runtime " + utf8(beside + L"\\" + kEngineLibrary) + " cannot be loaded: "},
      {"named by the variable", pinned.path(),
       "the WebView2 runtime " + utf8(pinned.path() + L"\\" + kEngineLibrary) + " cannot be loaded: "},
      {"the variable naming no runtime", pinned.path() + L"\\absent",
       "the WebView2 runtime is missing: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names " + missing + ", which holds no runtime"},
  };
  for (const Case& c : cases) {
    std::optional<ScopedVariable> variable;
    if (!c.variable.empty()) variable.emplace(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", c.variable);
    ProgramRun run;
    ASSERT_TRUE(run_program(run, program)) << c.name;
    EXPECT_EQ(run.exit_code, 101u) << c.name;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.name << ": " << run.err;
  }
}

}  // namespace
