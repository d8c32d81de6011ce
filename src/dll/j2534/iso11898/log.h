#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "win32.h"

namespace iso11898 {

// A channel's diagnostic log. Any thread may write to it, and each line is in the file when the
// call returns. It reports no failure: without a file, or once a write has failed, lines are lost.
class Log {
 public:
  // Creates or empties the file, which others can still read and write. Call before any other use.
  void Open(const char* fileName);

  // Writes the time of day and the message, cut to 511 characters, as one line.
  [[gnu::format(printf, 2, 3)]] void LogPrintf(const char* format, ...);

  // Writes lines of the time of day, the name, and the bytes in hexadecimal and as text; then an
  // empty line. Nothing in the module calls it.
  void LogHexDump(const char* name, const void* data, int32_t count, int32_t bytesPerLine);

 private:
  static void Close(std::FILE* file) { std::fclose(file); }

  // These need lock_.
  void WriteDumpColumns(std::span<const uint8_t> bytes, size_t width);
  void Write(const char* text);
  void EndLine();

  Owner<std::FILE*, Close> file_;
  Lock lock_;  // Taken last: no other lock is taken while it is held.
};

}  // namespace iso11898
