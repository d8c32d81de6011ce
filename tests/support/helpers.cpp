#include "helpers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform.h"

unsigned ProcessId() {
  return GetCurrentProcessId();
}

bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    Sleep(1);
  }
  return true;
}

std::string Format(const char* format, ...) {
  std::array<char, 1024> text{};
  va_list values;
  va_start(values, format);
  std::vsnprintf(text.data(), text.size(), format, values);
  va_end(values);
  return text.data();
}

void SetRegistryText(const std::string& key, const std::string& name, const std::string& text) {
  SetRegistryValue(key, name, REG_SZ, text + '\0');
}

void SetRegistryNumber(const std::string& key, const std::string& name, uint32_t number) {
  SetRegistryValue(key, name, REG_DWORD, {reinterpret_cast<const char*>(&number), sizeof number});
}

void EnterScratchFolder() {
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  const auto folder =
      std::filesystem::path(SCRATCH_FOLDER) / test->test_suite_name() / test->name();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
}

Lines ReadLog(const std::string& fileName) {
  const std::string shape = "00:00:00.000 ";
  Lines lines;
  std::ifstream file(fileName);
  // A last line with no end is still being written.
  for (std::string line; std::getline(file, line) && !file.eof();) {
    if (!line.empty()) {
      std::string prefix = line.substr(0, shape.size());
      std::ranges::replace_if(
          prefix, [](char c) { return c >= '0' && c <= '9'; }, '0');
      EXPECT_EQ(prefix, shape) << line;
    }
    lines.push_back(line.erase(0, shape.size()));
  }
  return lines;
}
