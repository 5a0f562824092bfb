// --audio-out from the command line: a WAV file that cannot be created is a
// bad option (status 2, one line saying why).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

TEST(AudioOutCli, UncreatableWavFileEndsWithStatus2) {
  const std::string cmd = std::string(FELDHELL_BINARY) +
                          " --display none --audio-in none --audio-out /nonexistent-dir/out.wav 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  std::array<char, 256> buf{};
  while (fgets(buf.data(), buf.size(), p)) text += buf.data();
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(text.find("/nonexistent-dir/out.wav"), std::string::npos) << text;
}

}  // namespace
