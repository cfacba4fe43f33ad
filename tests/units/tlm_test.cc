// The tlm module's command line: byte for byte, and as a shell reads it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tlm.h"

namespace {

// Pins the zabbix_sender command line that tlm_command_line builds from IMSI, name and value, and
// checks that tlmSend prints it with a line feed on standard error. The tables compare the text
// byte for byte, between the fixed kStart and kEnd. The last test instead lets a real shell split
// the words and compares the arguments that come out with those put in.
const std::string kStart = "/usr/bin/zabbix_sender -z " EXPECTED_TLM_SERVER " -s ";
const std::string kEnd = " >/dev/null 2>&1";

TEST(TlmCommandLine, OrdinaryArgumentsPrintUnquotedOnStandardError) {
  testing::internal::CaptureStderr();
  int result = tlmSend("001010000000001", "InternetGatewayDevice.DeviceInfo.UpTime", "3600");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(err, kStart + "IMSI-001010000000001 -k InternetGatewayDevice.DeviceInfo.UpTime -o 3600" +
                     kEnd + "\n");
}

TEST(TlmCommandLine, Arguments) {
  const struct {
    const char *why;
    std::string imsi, name, value, line;
  } kCases[] = {
      {"plain", "1", "k", "a@b%c+d=e:f,g./_-", "IMSI-1 -k k -o a@b%c+d=e:f,g./_-"},
      {"empty value is one empty word", "1", "k", "", "IMSI-1 -k k -o ''"},
      {"blanks stay in one word", "1", "k", "a b  c", "IMSI-1 -k k -o 'a b  c'"},
      {"blank in the IMSI quotes the host word", "1 2", "k", "v", "'IMSI-1 2' -k k -o v"},
      {"command substitution is not run", "1", "k", "$(id)`id`", "IMSI-1 -k k -o '$(id)`id`'"},
      {"separators and redirections", "1", "k;x", "a;b|c&d>e<f", "IMSI-1 -k 'k;x' -o 'a;b|c&d>e<f'"},
      {"single quote", "1", "k", "it's", "IMSI-1 -k k -o 'it'\\''s'"},
      {"globs and tilde", "1", "k", "*?[a]~", "IMSI-1 -k k -o '*?[a]~'"},
      {"line feed", "1", "k", "a\nb", "IMSI-1 -k k -o 'a\nb'"},
      {"double quote and backslash", "1", "k", "\"\\", "IMSI-1 -k k -o '\"\\'"},
      {"UTF-8 is quoted", "1", "k", "caf\xC3\xA9", "IMSI-1 -k k -o 'caf\xC3\xA9'"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(tlm_command_line(c.imsi, c.name, c.value), kStart + c.line + kEnd);
  }
}

TEST(TlmCommandLine, NulEndsTheLine) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a NUL in the inputs. The expected text lacks everything
  // after that NUL, kEnd included: the IMSI "00\0 1" leaves only "IMSI-00", with no -k or -o.
  const struct {
    const char *why;
    std::string imsi, name, value, printed;
  } kCases[] = {
      {"in the value", "1", "k", "36\0 00"s, kStart + "IMSI-1 -k k -o 36"},
      {"in a quoted value: the quote is closed", "1", "k", "a b\0c"s, kStart + "IMSI-1 -k k -o 'a b'"},
      {"first byte of the value", "1", "k", "\0x"s, kStart + "IMSI-1 -k k -o ''"},
      {"in the IMSI", "00\0 1"s, "k", "v", kStart + "IMSI-00"},
      {"in the name", "1", "a\0b"s, "v", kStart + "IMSI-1 -k a"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(tlm_command_line(c.imsi, c.name, c.value), c.printed);
    testing::internal::CaptureStderr();
    tlmSend(c.imsi, c.name, c.value);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed + "\n") << "the line feed follows";
  }
}

// What /bin/sh makes of `words`: the arguments printf receives, each ended
// by a NUL.
std::string shell_arguments(const std::string &words) {
  // printf repeats its format for each argument, so an empty one still shows as a lone NUL: the
  // words a '' give "a\0\0".
  std::string script = "printf '%s\\0' " + words;
  // popen starts a shell of its own, which removes this outer quoting and passes the script as one
  // argument to the inner /bin/sh; the inner one then splits `words`.
  std::string quoted_script = shell_word(script);
  FILE *pipe = ::popen(("/bin/sh -c " + quoted_script).c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  return out;
}

TEST(TlmCommandLine, ShellReadsEachArgumentAsGiven) {
  const std::vector<std::string> kValues = {
      "3600", "", "a b  c", "$(id)`id` $HOME", "a;b|c&d>e<f", "it's", "''", "*?[a]~",
      "a\nb", "\"\\", "caf\xC3\xA9", "-o x", "\t\r",
  };
  for (const std::string &value : kValues) {
    SCOPED_TRACE(value);
    // The blank in the IMSI and the semicolon in the name make both need quoting in every round.
    std::string line = tlm_command_line("001 01", "Device.Key;", value);
    ASSERT_EQ(line.rfind("/usr/bin/zabbix_sender", 0), 0u);
    ASSERT_EQ(line.substr(line.size() - kEnd.size()), kEnd);
    // Without the program path the words can follow printf, and without kEnd its output reaches
    // the pipe and not /dev/null. The two assertions above make sure that exactly these parts are
    // cut off.
    std::string words = line.substr(std::string("/usr/bin/zabbix_sender").size(),
                                    line.size() - kEnd.size() - std::string("/usr/bin/zabbix_sender").size());
    using namespace std::string_literals;
    // Adjacent literals join into one std::string, NULs included; escapes are read before joining,
    // so a digit at the start of the server text can not extend "\0".
    EXPECT_EQ(shell_arguments(words), "-z\0"s EXPECTED_TLM_SERVER "\0-s\0IMSI-001 01\0-k\0Device.Key;\0-o\0"s +
                                          value + "\0"s);
  }
}

}  // namespace
