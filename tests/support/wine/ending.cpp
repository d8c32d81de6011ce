// Prints its arguments, and ends as the first one says: "crash", "kill" or an exit code.
#include <cstdio>
#include <string>

namespace {

// Wine lets a program make Linux's system calls.
long long LinuxCall(long long number, long long first = 0, long long second = 0) {
  asm volatile("syscall" : "+a"(number) : "D"(first), "S"(second) : "rcx", "r11", "memory");
  return number;
}

}  // namespace

int main(int count, char** arguments) {
  for (int index = 1; index < count; ++index) {
    std::printf("[%s]", arguments[index]);
  }
  std::fflush(stdout);

  const std::string ending = arguments[1];
  if (ending == "crash") {
    __builtin_trap();
  }
  if (ending == "kill") {
    enum { kGetPid = 39, kKill = 62, kSigKill = 9 };
    LinuxCall(kKill, LinuxCall(kGetPid), kSigKill);
  }
  return std::stoi(ending);
}
