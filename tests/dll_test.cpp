// The DLL as a file, and its dealings with the Windows loader and the C run-time.
#include <fcntl.h>
#include <io.h>

#include <array>
#include <atomic>
#include <fstream>

#include "host_test.h"

namespace {

class Dll : public HostTest {
 protected:
  static HMODULE Loaded() { return GetModuleHandleA("vqj2534c.dll"); }

  template <typename T>
  static const T* At(ptrdiff_t offset) {
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(Loaded()) + offset);
  }

  template <typename T>
  static const T* Directory(int entry) {
    const auto* headers = At<IMAGE_NT_HEADERS64>(At<IMAGE_DOS_HEADER>(0)->e_lfanew);
    return At<T>(headers->OptionalHeader.DataDirectory[entry].VirtualAddress);
  }
};

TEST_F(Dll, ExportsSixFunctionsWithTheirOrdinals) {
  EXPECT_EQ(Directory<IMAGE_EXPORT_DIRECTORY>(IMAGE_DIRECTORY_ENTRY_EXPORT)->NumberOfFunctions, 6U);
  WORD ordinal = 0;
  for (const char* name : {"ISO11898_Connect", "ISO11898_Disconnect", "ISO11898_GetHardwareStatus",
                           "ISO11898_Ioctl", "ISO11898_Read", "ISO11898_Write"}) {
    EXPECT_EQ(GetProcAddress(Loaded(), name), GetProcAddress(Loaded(), MAKEINTRESOURCEA(++ordinal)))
        << name;
  }
}

TEST_F(Dll, ImportsOnlyWindowsAndTheDriver) {
  Lines names;
  for (const auto* import = Directory<IMAGE_IMPORT_DESCRIPTOR>(IMAGE_DIRECTORY_ENTRY_IMPORT);
       import->Name != 0; ++import) {
    names.emplace_back(At<char>(import->Name));
  }
  EXPECT_THAT(names, testing::UnorderedElementsAre("ADVAPI32.dll", "KERNEL32.dll", "msvcrt.dll",
                                                   "fendra32.dll"));
}

TEST_F(Dll, UnloadsUntilItIsUsedAndNeverAfter) {
  ExpectInvalid(0);
  FreeLibrary(Loaded());
  EXPECT_EQ(Loaded(), nullptr);

  dll = LoadModule();
  const int32_t handle = Connect();
  FreeLibrary(Loaded());
  ASSERT_NE(Loaded(), nullptr);
  WriteAll(handle, {1});
  EXPECT_TRUE(AwaitSent(1));
}

TEST_F(Dll, DisconnectsUnderTheLoaderLock) {
  const auto find = [](const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name));
  };
  const auto lock =
      reinterpret_cast<LONG (*)(ULONG, ULONG*, ULONG_PTR*)>(find("LdrLockLoaderLock"));
  const auto unlock = reinterpret_cast<LONG (*)(ULONG, ULONG_PTR)>(find("LdrUnlockLoaderLock"));
  const int32_t handle = Connect();

  ULONG_PTR cookie = 0;
  ASSERT_EQ(lock(0, nullptr, &cookie), 0);
  EXPECT_EQ(dll.Disconnect(handle), 0);
  unlock(0, cookie);
}

TEST_F(Dll, RunsItsWorkerAboveNormalPriority) {
  Connect();
  static std::atomic<int> priority = THREAD_PRIORITY_ERROR_RETURN;
  driver.On("fenRead", [] {
    priority = GetThreadPriority(GetCurrentThread());
    return std::nullopt;
  });
  AwaitPass();
  EXPECT_EQ(priority, THREAD_PRIORITY_ABOVE_NORMAL);
}

TEST_F(Dll, ItsLogIsTextWhateverTheHostsDefaultAndIsNotInherited) {
  _fmode = _O_BINARY;
  const int descriptor = _dup(0);  // The lowest free one, which the log gets next.
  _close(descriptor);
  Connect();

  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  std::array<char, 1024> path{};
  GetFinalPathNameByHandleA(file, path.data(), path.size(), 0);
  ASSERT_THAT(path.data(), testing::EndsWith(LogName()));
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(file, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0U);

  std::string line;
  std::getline(std::ifstream(LogName(), std::ios::binary), line);
  EXPECT_THAT(line, testing::EndsWith("\r"));
}

}  // namespace
