#include <filesystem>
#include <fstream>

#include "host_test.h"

namespace {

using namespace std::string_literals;

// Settings are read when an index is first used, so each case takes the next index.
class Settings : public HostTest {
 protected:
  // What the module puts before the extension of the next index's log.
  std::string Tag() const { return Format("_%x_%03u", ProcessId(), index); }

  // Uses the next index, and gives the names of the files that appear.
  Lines NewFiles() {
    const std::string folder = std::to_string(index);
    std::filesystem::create_directory(folder);
    std::filesystem::current_path(folder);
    PassAllFrames(index++);
    Lines names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      names.push_back(entry.path().filename().string());
    }
    std::filesystem::current_path("..");
    return names;
  }

  uint32_t index = 0;
};

TEST_F(Settings, NumbersAreTakenByTheirBytesWhateverTheirType) {
  const struct {
    DWORD type;
    std::string bytes;
    bool on;
  } cases[] = {
      {REG_DWORD, "\0\0\0\0"s, false}, {REG_DWORD, "\0\0\0\1"s, true},
      {REG_BINARY, "\0"s, false},      {REG_BINARY, "\0\1"s, true},
      {REG_SZ, "0\0"s, true},          {REG_BINARY, "\1\0\0\0\0"s, false},
  };
  for (const auto& [type, bytes, on] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    SetRegistryValue(kSettingsKey, "EnableLog", type, bytes);
    SetRegistryValue(kSettingsKey, "fenOPEN_ACCEPT_VIRTUAL", type, bytes);
    const uint32_t used = index;
    EXPECT_EQ(NewFiles().size(), on ? 1U : 0U);
    Connect(used);
    EXPECT_THAT(driver.TakeCalls(),
                Contains(Format("fenOpenChannel(%u, %d)", used + 3, on ? 0x20 : 0)));
  }
}

TEST_F(Settings, TheLogNameCarriesTheProcessAndTheIndex) {
  const struct {
    const char *path, *stem, *extension;
  } cases[] = {
      {"bus.log", "bus", ".log"}, {"buslog", "bu", "slog"},     {".log", "", ".log"},
      {"abc", "abc", ""},         {"%s%n.txt", "%s%n", ".txt"},
  };
  for (const auto& [path, stem, extension] : cases) {
    SetRegistryText(kSettingsKey, "Logfile11898", path);
    const std::string expected = stem + Tag() + extension;
    EXPECT_THAT(NewFiles(), ElementsAre(expected));
  }
}

TEST_F(Settings, ALogNameThatDoesNotFitIsNeverCut) {
  const auto setPathForNameOf = [this](size_t length) {
    const std::string file = "bus.log";
    const size_t padding = length - Tag().size() - file.size();
    SetRegistryText(kSettingsKey, "Logfile11898", "." + std::string(padding - 1, '/') + file);
  };
  setPathForNameOf(511);
  const std::string expected = LogName(index);
  EXPECT_THAT(NewFiles(), ElementsAre(expected));
  setPathForNameOf(512);
  EXPECT_THAT(NewFiles(), IsEmpty());
}

TEST_F(Settings, WithNoUsablePathTheChannelWorksWithoutALog) {
  for (const std::string& path : {""s, "no/such/folder.log"s, std::string(512, 'a')}) {
    SetRegistryText(kSettingsKey, "Logfile11898", path);
    EXPECT_THAT(NewFiles(), IsEmpty());
    Connect(index - 1);
  }
}

TEST_F(Settings, AreReadOnceAndAnOldLogIsEmptiedOnce) {
  std::ofstream(LogName()) << "00:00:00.000 from an earlier process\n";
  Set(1, 0);
  EXPECT_THAT(TakeLog(), IsEmpty());

  SetRegistryNumber(kSettingsKey, "EnableLog", 0);
  SetRegistryNumber(kSettingsKey, "fenOPEN_ACCEPT_VIRTUAL", 1);
  EXPECT_EQ(dll.Disconnect(Connect()), 0);
  Connect();
  EXPECT_THAT(driver.TakeCalls(), Contains("fenOpenChannel(3, 0)").Times(2));
  EXPECT_THAT(TakeLog(), Contains("Port 3 open").Times(2));
}

}  // namespace
