#include "log.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <mutex>

namespace iso11898 {
namespace {

using TimeText = std::array<char, 256>;
using MessageText = std::array<char, 512>;

TimeText TimePrefix() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  TimeText text{};
  std::snprintf(text.data(), text.size(), "%.2u:%.2u:%.2u.%.3hu ", now.wHour, now.wMinute,
                now.wSecond, now.wMilliseconds);
  return text;
}

char AsText(uint8_t byte) {
  return byte >= 0x20 && byte <= 0x7F ? static_cast<char>(byte) : '.';
}

}  // namespace

void Log::Open(const char* fileName) {
  // t: text, whatever default the host has given the C run-time that we share with it.
  // N: the host's child processes do not inherit the file.
  file_.reset(std::fopen(fileName, "wtN"));
}

void Log::LogPrintf(const char* format, ...) {
  if (!file_) {
    return;
  }
  const TimeText time = TimePrefix();
  MessageText message{};
  va_list values;
  va_start(values, format);
  std::vsnprintf(message.data(), message.size(), format, values);
  va_end(values);

  const std::lock_guard guard(lock_);
  Write(time.data());
  Write(message.data());
  EndLine();
}

void Log::LogHexDump(const char* name, const void* data, int32_t count, int32_t bytesPerLine) {
  if (!file_ || count < 0 || bytesPerLine <= 0) {
    return;
  }
  const std::span bytes(static_cast<const uint8_t*>(data), static_cast<size_t>(count));
  const auto width = static_cast<size_t>(bytesPerLine);

  const std::lock_guard guard(lock_);
  for (size_t offset = 0; offset < bytes.size(); offset += width) {
    Write(TimePrefix().data());
    Write(name);
    Write(" ");
    WriteDumpColumns(bytes.subspan(offset, std::min(width, bytes.size() - offset)), width);
    EndLine();
  }
  EndLine();
}

void Log::WriteDumpColumns(std::span<const uint8_t> bytes, size_t width) {
  for (const uint8_t byte : bytes) {
    std::array<char, sizeof "ff "> hex{};
    std::snprintf(hex.data(), hex.size(), "%02x ", byte);
    Write(hex.data());
  }
  for (size_t column = bytes.size(); column < width; ++column) {
    Write("   ");
  }
  for (const uint8_t byte : bytes) {
    Write(std::array{AsText(byte), '\0'}.data());
  }
}

void Log::Write(const char* text) {
  if (std::ferror(file_.get()) == 0) {
    std::fputs(text, file_.get());
  }
}

void Log::EndLine() {
  Write("\n");
  std::fflush(file_.get());
}

}  // namespace iso11898
