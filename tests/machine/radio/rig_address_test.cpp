// The two forms of --rig, their defaults, and what is refused.
#include <gtest/gtest.h>

#include "machine/radio/rig_address.h"

namespace {

using Kind = machine::RigAddress::Kind;

TEST(RigAddress, ReadsARigctldOrAModelOnADevice) {
  struct Case {
    const char* text;
    Kind kind;
    const char* host;
    int port;
    int model;
    const char* device;
    std::optional<int> baud;
    const char* described;
  };
  // Brackets keep an IPv6 address's own colons apart from the one before the port: "[::1]:4600"
  // gives host "::1" and port 4600, and describe() puts the brackets back. Without a port, 4532 is
  // expected.
  const Case cases[] = {
      {"rigctld", Kind::rigctld, "127.0.0.1", 4532, 0, "", {}, "rigctld at 127.0.0.1:4532"},
      {"rigctld:shack.local", Kind::rigctld, "shack.local", 4532, 0, "", {}, "rigctld at shack.local:4532"},
      {"rigctld:127.0.0.1:4600", Kind::rigctld, "127.0.0.1", 4600, 0, "", {}, "rigctld at 127.0.0.1:4600"},
      {"rigctld:[::1]:4600", Kind::rigctld, "::1", 4600, 0, "", {}, "rigctld at [::1]:4600"},
      {"rigctld:[::1]", Kind::rigctld, "::1", 4532, 0, "", {}, "rigctld at [::1]:4532"},
      {"3073@/dev/ttyUSB0:19200", Kind::direct, "127.0.0.1", 4532, 3073, "/dev/ttyUSB0", 19200,
       "model 3073 on /dev/ttyUSB0 at 19200 baud"},
      {"1@/dev/null", Kind::direct, "127.0.0.1", 4532, 1, "/dev/null", {}, "model 1 on /dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const auto a = machine::parse_rig_address(c.text, why);
    // Stops the test here, since the lines below dereference the result.
    ASSERT_TRUE(a) << why;
    EXPECT_EQ(a->kind, c.kind);
    // Only the fields of the form that was read are compared; the host and port in the direct
    // rows, and the model and device in the rigctld rows, are fillers.
    if (c.kind == Kind::rigctld) {
      EXPECT_EQ(a->host, c.host);
      EXPECT_EQ(a->port, c.port);
    } else {
      EXPECT_EQ(a->model, c.model);
      EXPECT_EQ(a->device, c.device);
      // Compared as optionals, so "1@/dev/null" must leave the baud rate unset and not fill in a
      // default.
      EXPECT_EQ(a->baud, c.baud);
    }
    EXPECT_EQ(a->describe(), c.described);
  }
}

TEST(RigAddress, RefusesWhatIsNeitherFormWithAReason) {
  struct Case {
    const char* text;
    const char* why_has;
  };
  // Ports 0 and 65536 lie just outside the range 1 to 65535, and "45x" must not pass as 45. A
  // colon with nothing after it is refused too, not taken as a request for the default.
  const Case cases[] = {
      {"", "expected rigctld"},          {"rigctl", "expected rigctld"},      {"rigctld:", "host"},
      {"rigctld::4532", "host"},         {"rigctld:host:", "port"},           {"rigctld:host:0", "port from 1"},
      {"rigctld:host:65536", "port"},    {"rigctld:host:45x", "port"},        {"rigctld:[::1", "IPv6"},
      {"rigctld:[::1]4532", "port"},     {"@/dev/ttyUSB0", "model number"},   {"IC7300@/dev/ttyUSB0", "model"},
      {"3073@", "serial device"},        {"3073@/dev/ttyUSB0:fast", "baud"},  {"3073@/dev/ttyUSB0:", "baud"},
      {"3073@:19200", "serial device"},  {"/dev/ttyUSB0", "expected rigctld"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(machine::parse_rig_address(c.text, why)) << c.text;
    // Looks for a fragment only, so the message may be reworded as long as it still names the part
    // that was wrong.
    EXPECT_NE(why.find(c.why_has), std::string::npos) << c.text << ": " << why;
  }
}

}  // namespace
